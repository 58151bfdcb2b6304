#pragma once
#include "core/messages.h"

// The main window's fixed captions: its pages, panels, list headers and
// status filters are built with these English texts, and Retranslate puts
// them in the current language; the catalog lists' headers are looked up here.
extern const CaptionTable WindowCaptions;

// The hint under the mouse on a catalog row: the first line ends with a
// blank before the image's name; the second has none, the join puts one
// before the entry's name.
inline constexpr ResString rsdragfile{"rsdragfile", "Drag the file "};
inline constexpr ResString rsassigniso{"rsassigniso", "To assign ISO at"};
