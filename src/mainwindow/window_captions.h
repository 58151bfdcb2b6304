#pragma once
#include "dialogs/captions.h"

// The main window's fixed captions: its pages, panels, list headers and
// status filters are built with these English texts, and Retranslate puts
// them in the current language.
extern const CaptionTable WindowCaptions;

class QTextBrowser;
// The banner's own line, shown until the maker's banner arrives; put in the
// current language again while it is still shown.
inline constexpr ResString rsbannerline{"rsbannerline", "Multi-boot USB drives and bootable ISO images"};
void ShowBannerLine(QTextBrowser* banner);
// The hint under the mouse on a catalog row: the first line ends with a
// blank before the image's name; the second has none, the join puts one
// before the entry's name.
inline constexpr ResString rsdragfile{"rsdragfile", "Drag the file "};
inline constexpr ResString rsassigniso{"rsassigniso", "To assign ISO at"};
