#pragma once
#include "dialogs/captions.h"
#include "mainwindow/models/window_caption_table.h"

class QTextBrowser;
// The banner's own line, shown until the maker's banner arrives; put in the
// current language again while it is still shown.
inline constexpr ResString rsbannerline{"rsbannerline", "Multi-boot USB drives and bootable ISO images"};
void ShowBannerLine(QTextBrowser* banner);
