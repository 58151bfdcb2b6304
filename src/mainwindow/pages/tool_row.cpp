/*
 * Lays the header's tools out in rows. Arrange walks the visible items, fills each row while the
 * next one fits, gives the spare width to the flexible item's row, and returns the height used.
 * setGeometry stores the width and places the items. minimumSize reports the height of the rows at
 * that stored width; when placing yields a different height, a queued invalidate makes the window
 * ask again.
 */
#include "mainwindow/pages/tool_row.h"

#include <QWidget>
#include <algorithm>

TToolRowLayout::TToolRowLayout(QWidget* parent) : QLayout(parent) {}

TToolRowLayout::~TToolRowLayout() { qDeleteAll(items_); }

void TToolRowLayout::addItem(QLayoutItem* item) { items_ << item; }

void TToolRowLayout::AddFlexible(QWidget* w)
{
    addWidget(w);
    // addWidget goes through addItem, so the new item is the last one.
    flexible_ = items_.last();
}

QLayoutItem* TToolRowLayout::takeAt(int index)
{
    if (index < 0 || index >= items_.size())
        return nullptr;
    QLayoutItem* item = items_.takeAt(index);
    // Cleared so a taken item is no longer treated as the flexible one.
    if (item == flexible_)
        flexible_ = nullptr;
    return item;
}

int TToolRowLayout::Width(const QLayoutItem* item) const
{
    return item == flexible_ ? item->minimumSize().width() : item->sizeHint().width();
}

int TToolRowLayout::Arrange(const QRect& rect, bool apply) const
{
    const QRect r = rect.marginsRemoved(contentsMargins());
    // A negative spacing is taken as 6 px.
    const int gap = spacing() < 0 ? 6 : spacing();
    QList<QLayoutItem*> items;
    for (QLayoutItem* item : items_)
        if (!item->isEmpty())
            items << item;
    int y = r.top();
    int first = 0;
    while (first < items.size()) {
        // As many items as the row holds, at least one.
        int used = Width(items[first]);
        int end = first + 1;
        // Example: width 300, gap 6, items 100 wide: 100 + 6 + 100 = 206 fits, and another 106
        // gives 312, so the third item starts a new row. An over-wide item still gets a row.
        while (end < items.size() && used + gap + Width(items[end]) <= r.width())
            used += gap + Width(items[end++]);
        int height = 0;
        bool flexibleHere = false;
        for (int i = first; i < end; ++i) {
            height = std::max(height, items[i]->sizeHint().height());
            flexibleHere = flexibleHere || items[i] == flexible_;
        }
        // Only the row holding the flexible item spreads; other rows keep their items' widths and
        // leave the rest empty.
        const int spare = flexibleHere ? std::max(0, r.width() - used) : 0;
        int x = r.left();
        for (int i = first; i < end && apply; ++i) {
            QLayoutItem* item = items[i];
            const int w = Width(item) + (item == flexible_ ? spare : 0);
            const int h = std::min(height, std::max(item->sizeHint().height(), item->minimumSize().height()));
            item->setGeometry(QRect(x, y + (height - h) / 2, w, h));
            x += w + gap;
        }
        y += height + gap;
        first = end;
    }
    // The gap after the last row is taken off, and the margins are added back.
    return y - (items.isEmpty() ? 0 : gap) - r.top() + contentsMargins().top() + contentsMargins().bottom();
}

int TToolRowLayout::OneRowHeight() const
{
    int height = 0;
    for (const QLayoutItem* item : items_)
        if (!item->isEmpty())
            height = std::max(height, item->sizeHint().height());
    return height + contentsMargins().top() + contentsMargins().bottom();
}

QSize TToolRowLayout::minimumSize() const
{
    int width = 0;
    for (const QLayoutItem* item : items_)
        if (!item->isEmpty())
            width = std::max(width, Width(item));
    const QMargins m = contentsMargins();
    // The rows at the width last given, with the items' sizes of now. A
    // hidden row keeps a width it may not get again (a page not shown at
    // another font size): it counts as one row until it is shown.
    const bool shown = parentWidget() && parentWidget()->isVisible();
    // Without a width from setGeometry, or while hidden, the layout reports one row; the height is
    // stored so setGeometry can compare.
    reported_ = width_ >= 0 && shown ? Arrange(QRect(0, 0, width_, 0), false) : OneRowHeight();
    return QSize(width + m.left() + m.right(), reported_);
}

QSize TToolRowLayout::sizeHint() const
{
    const int gap = spacing() < 0 ? 6 : spacing();
    int width = 0;
    for (const QLayoutItem* item : items_) {
        if (item->isEmpty())
            continue;
        width += (width ? gap : 0) + Width(item);
    }
    const QMargins m = contentsMargins();
    return QSize(width + m.left() + m.right(), minimumSize().height());
}

void TToolRowLayout::setGeometry(const QRect& rect)
{
    QLayout::setGeometry(rect);
    width_ = rect.width();
    // The rows came out differently from the height reported: the queued invalidate lets this
    // layout pass finish before the size is asked again.
    if (Arrange(rect, true) != reported_)
        QMetaObject::invokeMethod(
            this, [this] { invalidate(); }, Qt::QueuedConnection);
}
