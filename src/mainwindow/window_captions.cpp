/*
 * Writes the bold name line and the translated tagline, unless the banner's text differs from what
 * it last wrote, which means other content replaced it.
 */
#include "mainwindow/window_captions.h"

#include <QTextBrowser>

void ShowBannerLine(QTextBrowser* banner)
{
    const QVariant shown = banner->property("velkoBannerLine");
    if (shown.isValid() && banner->toPlainText() != shown.toString())
        return; // the maker's banner is there
    banner->setHtml("<b>VELKO Tallimor</b><br>" + Tr(rsbannerline).toHtmlEscaped());
    banner->setProperty("velkoBannerLine", banner->toPlainText());
}
