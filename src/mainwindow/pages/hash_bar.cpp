/*
 * Drives the report tab's digest progress row: a caption, a 0..1000 gauge and a Stop action
 * exposed through stopAction(). Started shows the row, SetProgress moves the gauge, and Ended
 * hides it again; the constructor ends by calling Ended, so the row starts hidden with Stop
 * disabled.
 */
#include "mainwindow/pages/hash_bar.h"

#include "mainwindow/pages/shape_image.h"

#include <QAction>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QStyle>
#include <QToolButton>

THashBar::THashBar(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("HashBar"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    caption_ = Named(new QLabel(QStringLiteral("Computing MD5 and SHA-1:"), this), "HashCaption");
    gauge_ = Named(new QProgressBar(this), "ProgressHash");
    // A thousand steps give tenth-of-a-percent resolution while the text still shows whole
    // percents.
    gauge_->setRange(0, 1000);
    gauge_->setFormat(QStringLiteral("%p%"));
    stop_ = new QAction(ThemeIcon(QStringLiteral("process-stop"), QStyle::SP_BrowserStop), QStringLiteral("Stop"),
                        this);
    stop_->setObjectName(QStringLiteral("HashStop"));
    stop_->setToolTip(QStringLiteral("Stop computing the digests"));
    auto* button = Named(new QToolButton(this), "BtnHashStop");
    button->setDefaultAction(stop_);
    button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    row->addWidget(caption_);
    row->addWidget(gauge_, 1);
    row->addWidget(button);
    Ended();
}

void THashBar::Started()
{
    gauge_->setValue(0);
    stop_->setEnabled(true);
    show();
}

void THashBar::SetProgress(qint64 done, qint64 total)
{
    // Example: 250 of 1000 bytes gives 250, shown as 25%. done past total is clamped to 1000, and
    // a zero or negative total gives 0 instead of dividing by zero.
    gauge_->setValue(total > 0 ? int(std::min<qint64>(done, total) * 1000 / total) : 0);
}

void THashBar::Ended()
{
    stop_->setEnabled(false);
    hide();
}
