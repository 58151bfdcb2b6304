#pragma once
#include "core/drive_messages.h"
#include "core/messages.h"

// The messages of the update exchange, the package import and the update check.
inline constexpr ResString rscheckingupdates{"rscheckingupdates", "Checking for updates"};
inline constexpr ResString rsdownloadedupdates{"rsdownloadedupdates", "Downloaded updates"};
inline constexpr ResString rsupdatecomplete{"rsupdatecomplete", "VELKO updated!"};
inline constexpr ResString rsnoupdateav{"rsnoupdateav", "No update available"};
inline constexpr ResString rsnewupdate{"rsnewupdate", "Update available"};
inline constexpr ResString rsnewupdate2{"rsnewupdate2", "Update %s is available. Do you want to download it?"};
inline constexpr ResString rsnewupdateplain{"rsnewupdateplain", "Update is available. Do you want download it?"};
inline constexpr ResString rsupdatezipfilter{"rsupdatezipfilter", "archive file format (*.zip)"};
inline constexpr ResString rsbrokenlinkscontact{"rsbrokenlinkscontact",
                                                "If you find broken links please send us your report by email to %s"};
inline constexpr ResString rsreplynotpackage{"rsreplynotpackage",
                                             "the reply holds something else than a package and its signature"};
inline constexpr ResString rsreplyunpacked{"rsreplyunpacked", "the reply could not be unpacked"};
inline constexpr ResString rsforceqebupdates{"rsforceqebupdates", "Force Qeb Updates"};
inline constexpr ResString rsloadupdatefile{"rsloadupdatefile", "Load update file"};
inline constexpr ResString rsnoupdateservice{"rsnoupdateservice", "No update service is configured"};
inline constexpr ResString rsupdatebusy{"rsupdatebusy", "An update is already under way"};
inline constexpr ResString rsupdateunreachable{"rsupdateunreachable", "The update service could not be reached"};
inline constexpr ResString rsupdaterefused{"rsupdaterefused",
                                           "The update service answered with an error: nothing was imported"};
inline constexpr ResString rsupdatenokey{"rsupdatenokey",
                                         "No key to check update packages is configured: nothing was applied"};
inline constexpr ResString rsupdatebadsig{"rsupdatebadsig",
                                          "The update package has no valid signature: nothing was applied"};
inline constexpr ResString rsupdatenotpackage{"rsupdatenotpackage", "%s is not an update package"};
inline constexpr ResString rsupdateunsafe{"rsupdateunsafe",
                                          "The update package holds an unsafe member (%s): nothing was applied"};
inline constexpr ResString rsupdatenotinstalled{"rsupdatenotinstalled", "Not installed: %s"};
inline constexpr ResString rsupdatenothing{"rsupdatenothing", "Nothing of the update package was installed"};
inline constexpr ResString rsnoaddress{"rsnoaddress", "No address is configured for this item"};
inline constexpr ResString rspayloadkept{"rspayloadkept", "VELKO_1 was kept as it was: %s"};
