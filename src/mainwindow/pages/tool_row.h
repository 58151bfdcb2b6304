#pragma once
#include <QLayout>
#include <QList>

// The header's row of tools: the items stand side by side as in a box
// layout while the row holds them, and go on in a further row when a larger
// font makes them wider than the window. One item (the banner) takes the
// spare width of its row. Items keep their sizes, centred in their row.
// (A height-for-width layout would make a scroll area above it use the
// preferred heights of everything else on the page.)
class TToolRowLayout : public QLayout {
public:
    explicit TToolRowLayout(QWidget* parent = nullptr);
    ~TToolRowLayout() override;

    void addItem(QLayoutItem* item) override;
    // w takes the spare width of the row it stands in; it stands there with
    // its least width.
    void AddFlexible(QWidget* w);
    int count() const override { return int(items_.size()); }
    QLayoutItem* itemAt(int index) const override { return items_.value(index); }
    QLayoutItem* takeAt(int index) override;
    Qt::Orientations expandingDirections() const override { return {}; }
    // The height is that of the rows at the width last given; rows that
    // come out otherwise ask the window for a new layout once this one is done.
    QSize minimumSize() const override;
    QSize sizeHint() const override;
    void setGeometry(const QRect& rect) override;

private:
    // The height the rows take within rect; apply: places the items too.
    int Arrange(const QRect& rect, bool apply) const;
    int Width(const QLayoutItem* item) const;

    int OneRowHeight() const;

    QList<QLayoutItem*> items_;
    QLayoutItem* flexible_ = nullptr;
    int width_ = -1;
    mutable int reported_ = -1;
};
