#pragma once
// Whether a user can see every widget a window shows: each visible widget
// must lie within every widget it stands in (a parent clips its children),
// or, inside a scroll area, within what the scroll bars the user has can
// bring into view. A widget laid out past its parent's edge, or past a
// scroll area's edge where that area has no scroll bar that way, is cut.
// Elided or shortened text is not looked at here: a widget that is whole
// shows what it shows.
#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QList>
#include <QRect>
#include <QScrollArea>
#include <QScrollBar>
#include <QString>
#include <QStringList>
#include <QTest>
#include <QWidget>
#include <ostream>

struct CutWidget {
    QString path;   // object names (else class names) from the root down
    QRect geometry; // the widget, in the coordinates of the widget that cuts it
    QRect room;     // what that widget shows of its children (or can scroll to)
    QString cutBy;  // the name of that widget
};

inline std::ostream& operator<<(std::ostream& out, const CutWidget& c)
{
    const auto text = [](const QRect& r) {
        return QStringLiteral("%1,%2 %3x%4").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height()).toStdString();
    };
    return out << c.path.toStdString() << " at " << text(c.geometry) << " outside " << text(c.room) << " of "
               << c.cutBy.toStdString();
}

namespace widget_reach {
inline QString NameOf(const QWidget* w)
{
    return w->objectName().isEmpty() ? QString::fromLatin1(w->metaObject()->className()) : w->objectName();
}

inline QString PathOf(const QWidget* w, const QWidget* root)
{
    QStringList names;
    for (const QWidget* at = w; at && at != root; at = at->parentWidget())
        names.prepend(NameOf(at));
    return names.join(QLatin1Char('/'));
}

// What of a scroll area's content its scroll bars can bring into view, in the
// content's coordinates. A direction whose bar is always off cannot be
// scrolled by the user, whatever range the bar holds.
inline QRect ScrollRoom(const QScrollArea* area)
{
    const QSize view = area->viewport()->size();
    const QScrollBar* across = area->horizontalScrollBar();
    const QScrollBar* down = area->verticalScrollBar();
    const bool acrossOn = area->horizontalScrollBarPolicy() != Qt::ScrollBarAlwaysOff;
    const bool downOn = area->verticalScrollBarPolicy() != Qt::ScrollBarAlwaysOff;
    const int left = acrossOn ? across->minimum() : 0;
    const int right = (acrossOn ? across->maximum() : 0) + view.width();
    const int top = downOn ? down->minimum() : 0;
    const int bottom = (downOn ? down->maximum() : 0) + view.height();
    return QRect(QPoint(left, top), QPoint(right - 1, bottom - 1));
}
} // namespace widget_reach

// Every visible widget below root (root's own windows, such as menus and
// pop-ups, left out) that the user cannot see whole, each with where it
// stands and what cuts it. Empty when everything is shown or can be
// scrolled to.
inline QList<CutWidget> CutWidgets(QWidget* root)
{
    using namespace widget_reach;
    QList<CutWidget> cut;
    for (QWidget* w : root->findChildren<QWidget*>()) {
        if (w->isWindow() || !w->isVisibleTo(root))
            continue;
        // Up from the widget to the root; r stands in the coordinates of at.
        QRect r(QPoint(0, 0), w->size());
        for (QWidget* at = w; at != root && at->parentWidget();) {
            QWidget* parent = at->parentWidget();
            auto* area = qobject_cast<QScrollArea*>(parent->parentWidget());
            if (area && area->viewport() == parent && area->widget() == at) {
                // Scrolled content: reachable where the scroll bars reach;
                // from here on it is the viewport that must be seen.
                const QRect room = ScrollRoom(area).intersected(at->rect());
                if (!room.contains(r)) {
                    cut << CutWidget{PathOf(w, root), r, room, PathOf(area, root)};
                    break;
                }
                r = parent->geometry();
                at = area;
                continue;
            }
            r.translate(at->pos());
            if (!parent->rect().contains(r)) {
                cut << CutWidget{PathOf(w, root), r, parent->rect(),
                                 parent == root ? NameOf(root) : PathOf(parent, root)};
                break;
            }
            at = parent;
        }
    }
    return cut;
}

// The same once the window has laid itself out: a change reaches the
// layouts through posted events, each layout asking the one it stands in, so
// the event loop runs until nothing is cut or ms have passed; what is cut
// then is the finding.
inline QList<CutWidget> CutWidgetsOnceLaidOut(QWidget* root, int ms = 5000)
{
    QList<CutWidget> cut;
    (void)QTest::qWaitFor([&] { return (cut = CutWidgets(root)).isEmpty(); }, ms);
    return cut;
}

// Every visible widget below root whose text is drawn in less room than it
// needs: a label, button, field or list box laid out lower than its text
// (a layout squeezed into a window too small for it cuts the descenders
// off), or a label or button narrower than its one line of text. Such a
// widget lies whole within its parent, so CutWidgets does not see it. Each
// as "path: what it has < what it needs".
inline QStringList SqueezedWidgets(QWidget* root)
{
    QStringList squeezed;
    for (QWidget* w : root->findChildren<QWidget*>()) {
        // The field inside an editable list box is the box's to size.
        if (w->isWindow() || !w->isVisibleTo(root) || qobject_cast<QComboBox*>(w->parentWidget()))
            continue;
        auto* label = qobject_cast<QLabel*>(w);
        const bool text = label || qobject_cast<QAbstractButton*>(w) || qobject_cast<QLineEdit*>(w) ||
                          qobject_cast<QComboBox*>(w);
        auto* button = qobject_cast<QAbstractButton*>(w);
        if (!text || (label && label->text().isEmpty()) || (button && button->text().isEmpty()))
            continue;
        const bool wraps = label && label->wordWrap();
        const int high = wraps ? label->heightForWidth(w->width()) : w->minimumSizeHint().height();
        const int wide = wraps || qobject_cast<QLineEdit*>(w) || qobject_cast<QComboBox*>(w)
                             ? w->minimumSizeHint().width()
                             : w->sizeHint().width();
        const QString path = widget_reach::PathOf(w, root);
        if (w->height() < high)
            squeezed << QStringLiteral("%1: %2 px high < %3").arg(path).arg(w->height()).arg(high);
        if (w->width() < wide)
            squeezed << QStringLiteral("%1: %2 px wide < %3").arg(path).arg(w->width()).arg(wide);
    }
    return squeezed;
}

inline std::ostream& operator<<(std::ostream& out, const QList<CutWidget>& list)
{
    for (const CutWidget& c : list)
        out << "\n  " << c;
    return out;
}
