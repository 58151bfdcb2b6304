/*
 * Holds the disc burner's user-facing texts as ResString constants, each pairing a key with its
 * English text. The query code fills their "%s" slots through FormatRes or Say and shows fixed
 * ones through Tr. Which text applies is decided by the query and job code, not here.
 */
#pragma once
#include "core/messages.h"

// Messages of the disc burner: the search, the media query and the burn and
// erase jobs.
inline constexpr ResString rsburnernf{"rsburnernf", "Burner not found"};
// Its "%s" takes the reason the speed read did not happen: the missing-password text, or the line
// LastErrorLine picked from the tool's output.
inline constexpr ResString rsspeedsnotread{"rsspeedsnotread", "Write speeds not read: %s"};
// Its "%s" takes the address that failed BurnerDeviceAllowed, as it came from the scan or the
// caller, so the rejected text is shown and logged unchanged.
inline constexpr ResString rsaddressnotused{"rsaddressnotused", "Address not used: %s"};
// The search's report lines and its outcome: "Burner found in %s" is the
// report's line and the status bar's text alike.
inline constexpr ResString rsburnerpresence{"rsburnerpresence", " ...Check presence burner:"};
inline constexpr ResString rsburnercheck{"rsburnercheck", " ...Check if CD-Reader is burner:"};
// Its "%s" takes the scanned address: "1,0,0" gives "Burner found in 1,0,0". The vendor and model
// lines follow it, each on its own line.
inline constexpr ResString rsburnerfoundin{"rsburnerfoundin", "Burner found in %s"};
inline constexpr ResString rsburnervendor{"rsburnervendor", "Vendor: %s"};
inline constexpr ResString rsburnermodel{"rsburnermodel", "Model: %s"};
inline constexpr ResString rsdrivenotburner{"rsdrivenotburner", "Drive found in %s, not confirmed as a burner"};
inline constexpr ResString rsmediacheck{"rsmediacheck", " ...Check Media Info:"};
// The media lines take the value ParseMediaInfo read; the parser puts a blank before each report
// line.
inline constexpr ResString rsmediaclass{"rsmediaclass", "Class: %s"};
inline constexpr ResString rsmediatype{"rsmediatype", "Type: %s"};
inline constexpr ResString rsmediasize{"rsmediasize", "Size: %s"};
inline constexpr ResString rsmediastatus{"rsmediastatus", "Status: %s"};
inline constexpr ResString rsspeedcheck{"rsspeedcheck", " ...Check for burning speed:"};
inline constexpr ResString rserasedisk{"rserasedisk", "...Start format disk..."};
inline constexpr ResString rsburndisk{"rsburndisk", "...Start burn disk..."};
inline constexpr ResString rsburnfailed{"rsburnfailed", "Burn failed"};
inline constexpr ResString rserasefailed{"rserasefailed", "Erase failed"};
inline constexpr ResString rsmediaerased{"rsmediaerased", "%s Erased"};
inline constexpr ResString rsmediaburned{"rsmediaburned", "%s Burned"};
inline constexpr ResString rsnoburnerfound{"rsnoburnerfound", "no burner was found"};
inline constexpr ResString rsnotburneraddress{"rsnotburneraddress", "not a burner address: %s"};
inline constexpr ResString rsnotfullpath{"rsnotfullpath", "not a full path: %s"};
inline constexpr ResString rsimagegone{"rsimagegone", "the image is gone: %s"};
inline constexpr ResString rsnotreadablefile{"rsnotreadablefile", "not a readable file: %s"};
inline constexpr ResString rsimagechanged{"rsimagechanged", "the image changed while it was opened: %s"};
// The first "%s" is the count the burner took and the second is the image's full size, in that
// order.
inline constexpr ResString rsimageshort{"rsimageshort", "the burner took %s of the image's %s bytes"};
inline constexpr ResString rsstoppedbyuser{"rsstoppedbyuser", "stopped by the user"};
inline constexpr ResString rstoolstatus{"rstoolstatus", "the tool ended with status %d"};
inline constexpr ResString rserasetitle{"rserasetitle", "Erase disc"};
inline constexpr ResString rseraseconfirm{"rseraseconfirm", "Erase the disc in %s?\nEverything on it will be lost."};
// This becomes the single speed item when no speed converts to a whole X, so a blank disc's speed
// list is never empty once the speeds were read.
inline constexpr ResString rsburnauto{"rsburnauto", "Auto"};
inline constexpr ResString rsimagerefused{"rsimagerefused", "The image cannot be burnt: %s"};
