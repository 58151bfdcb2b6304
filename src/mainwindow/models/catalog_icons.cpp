/*
 * Draws the catalog list's status icons with QPainter instead of loading image files. Picture
 * paints one icon into a transparent pixmap at a given scale, and Draw picks the shape by index.
 * Tile and DownArrow are pieces shared by several icons. IconList builds the whole set once; each
 * icon holds a 1x and a 2x pixmap for normal and high-density screens.
 */
#include "mainwindow/models/catalog_icons.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

namespace {
const QColor Blue(36, 104, 178);
const QColor Red(200, 40, 40);
const QColor LightArrow(214, 238, 255);
const QColor RedArrow(232, 52, 44);

// A rounded tile of 16 x 16 in the middle of the 18 x 16 image.
void Tile(QPainter& p, const QColor& color)
{
    p.setPen(QPen(color.darker(130), 1));
    p.setBrush(color);
    // Half-pixel offsets put the 1-pixel pen on pixel centres so the edges stay sharp. The tile
    // runs from x 1.5 to 16.5 and from y 0.5 to 15.5.
    p.drawRoundedRect(QRectF(1.5, 0.5, 15, 15), 3, 3);
}

void DownArrow(QPainter& p, const QColor& fill, const QColor& outline)
{
    QPainterPath arrow;
    // The shaft runs from x 7.5 to 10.5; the head widens to 4.5–13.5 at y 7.5 and ends at the tip
    // (9, 12).
    arrow.moveTo(7.5, 2.5);
    arrow.lineTo(10.5, 2.5);
    arrow.lineTo(10.5, 7.5);
    arrow.lineTo(13.5, 7.5);
    arrow.lineTo(9, 12);
    arrow.lineTo(4.5, 7.5);
    arrow.lineTo(7.5, 7.5);
    arrow.closeSubpath();
    p.setPen(QPen(outline, 1, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(fill);
    p.drawPath(arrow);
    p.setPen(QPen(fill, 1.6, Qt::SolidLine, Qt::RoundCap));
    // A bar under the arrow, in the fill colour.
    p.drawLine(QPointF(5, 13.6), QPointF(13, 13.6));
}

void Draw(QPainter& p, int index)
{
    // An index with no case leaves the pixmap transparent.
    switch (index) {
    case IconUnbound:
        Tile(p, Red);
        p.setBrush(Qt::NoBrush);
        p.setPen(QPen(Qt::white, 1.8));
        p.drawEllipse(QPointF(9, 8), 4.6, 4.6);
        p.drawLine(QPointF(5.8, 11.2), QPointF(12.2, 4.8));
        break;
    case IconLink:
        Tile(p, Blue);
        DownArrow(p, LightArrow, Blue.darker(140));
        break;
    case IconInstalled: {
        Tile(p, Red);
        p.setPen(Qt::NoPen);
        p.setBrush(Qt::white);
        p.drawRect(QRectF(5, 4, 8, 1.4));     // lid
        p.drawRect(QRectF(7.5, 2.8, 3, 1.4)); // handle
        QPainterPath body;
        body.moveTo(5.8, 6);
        body.lineTo(12.2, 6);
        body.lineTo(11.5, 13);
        body.lineTo(6.5, 13);
        body.closeSubpath();
        p.drawPath(body);
        p.setPen(QPen(Red, 0.9));
        for (double x : {7.8, 9.0, 10.2})
            p.drawLine(QPointF(x, 7.2), QPointF(x, 11.8));
        break;
    }
    case IconGlobe:
        Tile(p, Blue);
        p.setBrush(Qt::NoBrush);
        p.setPen(QPen(Qt::white, 1.2));
        p.drawEllipse(QPointF(9, 8), 5.0, 5.0);
        p.drawEllipse(QPointF(9, 8), 2.1, 5.0);
        p.drawLine(QPointF(4.0, 8), QPointF(14.0, 8));
        break;
    case IconNoLink:
        Tile(p, Blue);
        DownArrow(p, RedArrow, Qt::white);
        break;
    case IconBound:
        Tile(p, Blue);
        p.setBrush(Qt::NoBrush);
        p.setPen(QPen(Qt::white, 2.2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.drawPolyline(QPolygonF({QPointF(5.2, 8.4), QPointF(7.9, 11.1), QPointF(12.8, 4.9)}));
        break;
    default:
        break;
    }
}

QPixmap Picture(int index, int scale)
{
    // Draw works in 1x units and p.scale multiplies them. setDevicePixelRatio then gives the 2x
    // pixmap the same logical size as the 1x one.
    QPixmap pm(CatalogIconWidth * scale, CatalogIconHeight * scale);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.scale(scale, scale);
    Draw(p, index);
    p.end();
    pm.setDevicePixelRatio(scale);
    return pm;
}
} // namespace

const QList<QIcon>& IconList()
{
    // Built on the first call, with C++ static initialisation guarding it, and reused afterwards.
    static const QList<QIcon> icons = [] {
        QList<QIcon> list;
        // Covers indexes 0 through IconBound, so IconBound must be the last icon value and a
        // position in the list equals the icon code.
        for (int i = 0; i <= IconBound; ++i) {
            QIcon icon;
            icon.addPixmap(Picture(i, 1));
            icon.addPixmap(Picture(i, 2));
            list << icon;
        }
        return list;
    }();
    return icons;
}
