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
