/*
 * Builds the square tiles used for tools and page selectors, and fits widgets to their text.
 * MakeShapedImage puts a TImage inside a TShape through a margined layout and records the tile's
 * made side in the velkoSide property. FitShapeToCaption reads that property to grow the tile when
 * the caption needs more room, and changeEvent refits on font changes. KeepHeadersWhole and
 * KeepPlaceholderWhole install one event filter per widget, guarded by a dynamic property.
 */
#include "mainwindow/pages/shape_image.h"

#include <QApplication>
#include <QHeaderView>
#include <QLineEdit>
#include <QTreeView>
#include <QFontMetrics>
#include <QMouseEvent>
#include <QPainter>
#include <QStyle>
#include <QVBoxLayout>

TShape::TShape(const QString& name, QWidget* parent) : QWidget(parent) { setObjectName(name); }

void TShape::setBrush(const QColor& color, Qt::BrushStyle style)
{
    // Skips the repaint when nothing changes, so hover handlers may call it on every event.
    if (color == color_ && style == style_)
        return;
    color_ = color;
    style_ = style;
    update();
}

void TShape::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // Inset by one pixel so the antialiased one-pixel outline is not clipped at the widget's edge.
    const QRectF r = QRectF(rect()).adjusted(1, 1, -1, -1);
    if (style_ != Qt::NoBrush) {
        // A pattern brush paints only its lines, so the window colour goes down first and the
        // hatch lies on it; a solid fill covers everything.
        if (style_ != Qt::SolidPattern)
            p.fillRect(r, palette().window());
        p.setPen(Qt::NoPen);
        p.setBrush(QBrush(color_, style_));
        p.drawRoundedRect(r, 6, 6);
    }
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(palette().color(QPalette::Mid), 1));
    p.drawRoundedRect(r, 6, 6);
}

TImage::TImage(const QString& name, const QIcon& icon, const QString& caption, TShape* shape)
    : QWidget(shape), icon_(icon), caption_(caption), shape_(shape)
{
    setObjectName(name);
    setCursor(Qt::PointingHandCursor);
    setAttribute(Qt::WA_Hover);
}

QSize TImage::sizeHint() const { return shape_->size(); }

QFont TImage::CaptionFont() const
{
    QFont f = font();
    // Seven tenths of the widget font, never under 6.5 pt: 10 pt gives 7.2 pt, while 8 pt gives
    // 5.76 and so 6.5.
    f.setPointSizeF(qMax(6.5, f.pointSizeF() * 0.72));
    return f;
}

int TImage::CaptionWidth() const
{
    return caption_.isEmpty() ? 0 : QFontMetrics(CaptionFont()).horizontalAdvance(caption_);
}

int TImage::MadeSide() const
{
    // The side MakeShapedImage recorded; a shape made elsewhere has no such property and uses its
    // smaller side.
    const int side = shape_->property("velkoSide").toInt();
    return side > 0 ? side : qMin(shape_->width(), shape_->height());
}

int TImage::IconSide() const
{
    // With a caption the picture keeps the size the tile was made with; the
    // caption's room grows with the font.
    if (caption_.isEmpty())
        return qMin(width(), height()) * 6 / 10;
    const QMargins m = shape_->layout() ? shape_->layout()->contentsMargins() : QMargins();
    // Half the made side less the layout's top and bottom margins: side 48 with margins 3 gives
    // (48 - 6) * 5 / 10 = 21, however wide the tile has grown.
    return (MadeSide() - m.top() - m.bottom()) * 5 / 10;
}

QRect TImage::CaptionRect() const
{
    const int top = 5 + IconSide();
    return QRect(0, top, width(), height() - top - 1);
}

void TImage::FitShapeToCaption()
{
    // The tile keeps the side it was made with while the caption fits in it;
    // a wider caption (a translation, a larger font) widens it, a taller one
    // makes it taller.
    const int side = shape_->property("velkoSide").toInt();
    // Only a tile made by MakeShapedImage has a made side; any other shape is left as sized.
    if (side <= 0)
        return;
    const QMargins m = shape_->layout() ? shape_->layout()->contentsMargins() : QMargins();
    // Example: a 60 px caption in a tile with side margins of 3 needs 60 + 4 + 6 = 70, so a 48
    // tile becomes 70 wide.
    const int width = caption_.isEmpty() ? 0 : CaptionWidth() + 4 + m.left() + m.right();
    const int height = caption_.isEmpty()
                           ? 0
                           : 5 + IconSide() + QFontMetrics(CaptionFont()).height() + 1 + m.top() + m.bottom();
    shape_->setFixedSize(qMax(side, width), qMax(side, height));
}

void TImage::changeEvent(QEvent* e)
{
    QWidget::changeEvent(e);
    // A new font changes both the caption's width and its height, so the tile is refitted.
    if (e->type() == QEvent::FontChange)
        FitShapeToCaption();
}

void TImage::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    const bool withCaption = !caption_.isEmpty();
    const int iconSide = IconSide();
    const QIcon::Mode mode = isEnabled() ? QIcon::Normal : QIcon::Disabled;
    // Without a caption the picture is centred vertically; with one it sits 5 px from the top,
    // above CaptionRect.
    const int top = withCaption ? 5 : (height() - iconSide) / 2;
    const QRect iconRect((width() - iconSide) / 2, top, iconSide, iconSide);
    icon_.paint(&p, iconRect, Qt::AlignCenter, mode);
    if (withCaption) {
        // The tile fits its caption (FitShapeToCaption); should a layout still
        // give it less, the caption shrinks rather than spill over the next tool.
        QFont f = CaptionFont();
        const int room = width() - 2;
        // Steps down by a quarter point until the caption fits or 6 pt is reached; anything still
        // too wide is elided with an ellipsis.
        while (f.pointSizeF() > 6.0 && QFontMetrics(f).horizontalAdvance(caption_) > room)
            f.setPointSizeF(f.pointSizeF() - 0.25);
        p.setFont(f);
        p.setPen(palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::WindowText));
        p.drawText(CaptionRect(), Qt::AlignHCenter | Qt::AlignTop,
                   QFontMetrics(f).elidedText(caption_, Qt::ElideRight, room));
    }
}

void TImage::mouseReleaseEvent(QMouseEvent* e)
{
    // Only a left release inside the image counts, so pressing and then dragging off it cancels
    // the click.
    if (e->button() == Qt::LeftButton && rect().contains(e->position().toPoint()))
        emit clicked();
}

void TImage::enterEvent(QEnterEvent*) { emit mouseEntered(); }
void TImage::leaveEvent(QEvent*) { emit mouseLeft(); }

TImage* MakeShapedImage(const QString& imageName, const QString& shapeName, const QIcon& icon, const QString& caption,
                        int side, QWidget* parent)
{
    auto* shape = new TShape(shapeName, parent);
    shape->setFixedSize(side, side);
    auto* image = new TImage(imageName, icon, caption, shape);
    auto* lay = new QVBoxLayout(shape);
    lay->setContentsMargins(3, 3, 3, 3);
    lay->addWidget(image);
    // Set before FitShapeToCaption, which does nothing on a shape without it.
    shape->setProperty("velkoSide", side);
    image->FitShapeToCaption();
    return image;
}

namespace {
class PlaceholderFit : public QObject {
public:
    using QObject::QObject;
    static void Fit(QLineEdit* e)
    {
        // The field's frame and text margins, and the room of each icon in it.
        const int icons = int(e->actions().size()) + (e->isClearButtonEnabled() ? 1 : 0);
        // Example: a 100 px hint with one action and the clear button needs 100 + 16 + 48 = 164
        // px.
        const int needed = e->fontMetrics().horizontalAdvance(e->placeholderText()) + 16 + 24 * icons;
        e->setMinimumWidth(needed);
    }

protected:
    bool eventFilter(QObject* o, QEvent* ev) override
    {
        if (ev->type() == QEvent::FontChange || ev->type() == QEvent::DynamicPropertyChange)
            Fit(static_cast<QLineEdit*>(o));
        return false;
    }
};
} // namespace

namespace {
void FitHeaderSections(QTreeView* view)
{
    QHeaderView* header = view->header();
    QAbstractItemModel* model = view->model();
    if (!model)
        return;
    const QFontMetrics fm(header->font());
    // The caption, the section's margins and room for the sort mark.
    const int room = 2 * header->style()->pixelMetric(QStyle::PM_HeaderMargin, nullptr, header) +
                     header->style()->pixelMetric(QStyle::PM_HeaderMarkSize, nullptr, header) + 8;
    // The section that takes the spare width (the path) is squeezed when the
    // others leave too little for its caption (a long translation at a large
    // font): it then keeps its caption's width and the list scrolls sideways,
    // until the list is wide enough again.
    const QVariant stretchMark = view->property("velkoStretchSection");
    for (int c = 0; c < model->columnCount(); ++c) {
        const QString caption = model->headerData(c, Qt::Horizontal).toString();
        const bool stretch = header->sectionResizeMode(c) == QHeaderView::Stretch ||
                             (stretchMark.isValid() && stretchMark.toInt() == c);
        // Empty captions need no room, and the last section, when the header stretches it, takes
        // the rest anyway.
        if (caption.isEmpty() || (header->stretchLastSection() && c == model->columnCount() - 1))
            continue;
        const int needed = fm.horizontalAdvance(caption) + room;
        if (stretch) {
            view->setProperty("velkoStretchSection", c);
            const int others = header->length() - header->sectionSize(c);
            // Example: viewport 500, other sections 380, caption needing 140: 500 - 380 = 120 is
            // short, so the column turns Interactive at 140 and the list scrolls.
            const bool fits = header->viewport()->width() - others >= needed;
            header->setSectionResizeMode(c, fits ? QHeaderView::Stretch : QHeaderView::Interactive);
            if (!fits)
                header->resizeSection(c, needed);
            continue;
        }
        // Other sections only widen, so a width the user dragged larger stays.
        if (header->sectionSize(c) < needed)
            header->resizeSection(c, needed);
    }
}

class HeaderFit : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* o, QEvent* ev) override
    {
        auto* view = static_cast<QTreeView*>(o);
        if (ev->type() == QEvent::FontChange)
            FitHeaderSections(view);
        // The list lays out its new width after the filters have seen it.
        if (ev->type() == QEvent::Resize)
            QMetaObject::invokeMethod(
                view, [view] { FitHeaderSections(view); }, Qt::QueuedConnection);
        return false;
    }
};
} // namespace

void KeepHeadersWhole(QTreeView* view)
{
    // The property marks the view, so repeated calls install one filter.
    if (!view->property("velkoHeaderFit").toBool()) {
        view->setProperty("velkoHeaderFit", true);
        view->installEventFilter(new HeaderFit(view));
    }
    QAbstractItemModel* model = view->model();
    // A model is connected once; a view given a new model connects the new one too.
    if (model && view->property("velkoHeaderFitModel").value<QObject*>() != model) {
        view->setProperty("velkoHeaderFitModel", QVariant::fromValue<QObject*>(model));
        QObject::connect(model, &QAbstractItemModel::headerDataChanged, view, [view] { FitHeaderSections(view); });
    }
    FitHeaderSections(view);
}

void KeepPlaceholderWhole(QLineEdit* edit)
{
    if (!edit->property("velkoPlaceholderFit").toBool()) {
        edit->setProperty("velkoPlaceholderFit", true);
        edit->installEventFilter(new PlaceholderFit(edit));
    }
    PlaceholderFit::Fit(edit);
}

QIcon ThemeIcon(const QString& name, int fallback)
{
    const QIcon themed = QIcon::fromTheme(name);
    if (!themed.isNull())
        return themed;
    // fallback is a QStyle::StandardPixmap passed as int, used when the theme has no icon of that
    // name.
    return QApplication::style()->standardIcon(static_cast<QStyle::StandardPixmap>(fallback));
}
