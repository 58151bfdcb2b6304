#pragma once
#include <QColor>
#include <QIcon>
#include <QWidget>

// A square shape drawn under an image: an outline, filled with its brush
// colour when the brush is solid, hatched when it carries a pattern, and
// showing the window's background when the brush is clear (Qt::NoBrush).
class TShape : public QWidget {
    Q_OBJECT
public:
    explicit TShape(const QString& name, QWidget* parent = nullptr);

    QColor brushColor() const { return color_; }
    Qt::BrushStyle brushStyle() const { return style_; }
    void setBrush(const QColor& color, Qt::BrushStyle style);
    void setBrushColor(const QColor& color) { setBrush(color, style_); }
    void setBrushStyle(Qt::BrushStyle style) { setBrush(color_, style); }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QColor color_ = Qt::white;
    Qt::BrushStyle style_ = Qt::NoBrush;
};

// A clickable picture lying on its shape. It says when the mouse enters and
// leaves it, so the window can colour the shape.
class TImage : public QWidget {
    Q_OBJECT
public:
    TImage(const QString& name, const QIcon& icon, const QString& caption, TShape* shape);
    TShape* shape() const { return shape_; }
    QString caption() const { return caption_; }
    // A new caption (the window's language changed).
    void setCaption(const QString& caption)
    {
        caption_ = caption;
        FitShapeToCaption();
        update();
    }
    QSize sizeHint() const override;
    // The font the caption is drawn in, and the width the caption needs in it.
    QFont CaptionFont() const;
    int CaptionWidth() const;
    // Where the caption is drawn, below the picture.
    QRect CaptionRect() const;
    // A caption wider or taller than its tile widens or heightens the tile (a
    // longer translation, a larger font).
    void FitShapeToCaption();

signals:
    void clicked();
    void mouseEntered();
    void mouseLeft();

protected:
    void paintEvent(QPaintEvent*) override;
    void mouseReleaseEvent(QMouseEvent*) override;
    void enterEvent(QEnterEvent*) override;
    void leaveEvent(QEvent*) override;
    void changeEvent(QEvent*) override;

private:
    int MadeSide() const;
    int IconSide() const;

    QIcon icon_;
    QString caption_;
    TShape* shape_;
};

// An image on a square shape of the given side, as one widget for layouts.
TImage* MakeShapedImage(const QString& imageName, const QString& shapeName, const QIcon& icon, const QString& caption,
                        int side, QWidget* parent);

// A theme icon, else the style's standard one.
QIcon ThemeIcon(const QString& name, int fallback);

class QLineEdit;
// A field whose hint is its only caption keeps the hint whole: its minimum
// width follows the hint and the field's font (a translation, a font size).
void KeepPlaceholderWhole(QLineEdit* edit);

class QTreeView;
// A list's header captions stay whole: a section narrower than its caption
// widens, now and whenever the captions or the list's font change.
void KeepHeadersWhole(QTreeView* view);

// The widget, given its component name (the name tests and the window find
// it by).
template <class W>
W* Named(W* widget, const char* name)
{
    widget->setObjectName(QString::fromLatin1(name));
    return widget;
}
