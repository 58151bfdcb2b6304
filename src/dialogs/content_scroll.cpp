#include "dialogs/content_scroll.h"

#include <QCoreApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

QSize ScreenRoom(const QWidget& window)
{
    const QScreen* screen = window.screen();
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    if (!screen)
        return QSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    const auto frameOf = [](const QWidget* w) { return w->frameGeometry().size() - w->geometry().size(); };
    QSize frame = frameOf(&window);
    if (frame.height() <= 0 && window.parentWidget())
        frame = frameOf(window.parentWidget()->window());
    if (frame.height() <= 0)
        frame = QSize(0, UnframedTitleHeight);
    return screen->availableGeometry().size() - frame;
}

TContentScroll::TContentScroll(QWidget* content, QWidget* parent) : QScrollArea(parent)
{
    setFrameShape(QFrame::NoFrame);
    setWidgetResizable(true);
    setWidget(content);
    content->installEventFilter(this);
}

bool TContentScroll::event(QEvent* e)
{
    const bool handled = QScrollArea::event(e);
    // The content's layout asks its parent, the viewport, to lay out again
    // once its own hints changed; the viewport passes that on to here.
    if (e->type() == QEvent::LayoutRequest) {
        updateGeometry();
        ContentChanged();
    }
    return handled;
}

bool TContentScroll::eventFilter(QObject* watched, QEvent* e)
{
    // A child of the content shown or hidden (a red note) asks the content's
    // layout again, which may not reach the viewport: once the content has
    // laid itself out, this area lays out again too.
    if (watched == widget() && e->type() == QEvent::LayoutRequest)
        QCoreApplication::postEvent(this, new QEvent(QEvent::LayoutRequest));
    return QScrollArea::eventFilter(watched, e);
}
