#pragma once
// Room on the screen for the program's windows, and the scroll area that
// holds a window's or a page's content whole, so that nothing a larger font
// or a longer translation grows is cut off where the screen ends.
#include <QScrollArea>
#include <QSize>

class QWidget;

// The height kept free for a title bar while the window manager has not
// framed the window yet (the frame is known only once it is shown).
inline constexpr int UnframedTitleHeight = 40;

// The most a top-level window may measure so that its frame stays on the
// free area of its screen (the desktop's panels left out): its own frame
// where the window manager has drawn one, else the frame of the window it
// belongs to, else a title bar's height.
QSize ScreenRoom(const QWidget& window);

// A scroll area that holds its content whole (resized with it) and tells the
// layout it stands in when the content's size hints change. A plain one
// reads its content's hints only when that layout is invalidated from
// outside, which a change inside the content (its captions put in another
// language, a heading that wraps at a new font size, a red note that shows)
// never does: the layout would keep the area at the content's old size and
// cut off what has grown past it.
class TContentScroll : public QScrollArea {
public:
    TContentScroll(QWidget* content, QWidget* parent);

protected:
    bool event(QEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* e) override;
    // Called once the content's hints changed (after the layout was told).
    virtual void ContentChanged() {}
};
