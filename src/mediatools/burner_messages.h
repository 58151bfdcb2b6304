#pragma once
#include "core/messages.h"

// Messages of the disc burner: the search, the media query and the burn and
// erase jobs.
inline constexpr ResString rsburnernf{"rsburnernf", "Burner not found"};
inline constexpr ResString rserasedisk{"rserasedisk", "...Start format disk..."};
inline constexpr ResString rsburndisk{"rsburndisk", "...Start burn disk..."};
inline constexpr ResString rsburnfailed{"rsburnfailed", "Burn failed"};
inline constexpr ResString rserasefailed{"rserasefailed", "Erase failed"};
inline constexpr ResString rserasetitle{"rserasetitle", "Erase disc"};
inline constexpr ResString rseraseconfirm{"rseraseconfirm",
                                          "Erase the disc in %s?\nEverything on it will be lost."};
inline constexpr ResString rsburnauto{"rsburnauto", "Auto"};
inline constexpr ResString rsimagerefused{"rsimagerefused", "The image cannot be burnt: %s"};
