#pragma once
#include "core/messages.h"

// The messages of the check of all download links.
inline constexpr ResString rsverifylink{"rsverifylink", "Check status of link in verifica_link.txt"};
inline constexpr ResString rslistcheck{"rslistcheck", "Check list of %s"};
// What follows a list's title and its number of entries in the heading.
inline constexpr ResString rslistcheckisos{"rslistcheckisos", " ISOs)"};
inline constexpr ResString rsaskvert{"rsaskvert", "Stop verify link"};
inline constexpr ResString rsaskver{"rsaskver", "Do you want stop to verify the links?"};
inline constexpr ResString rsbrokenlinkpanel{"rsbrokenlinkpanel", " broken link --> %s"};
inline constexpr ResString rsbrokenlinkline{"rsbrokenlinkline", "%s %s broken link --> %s"};
