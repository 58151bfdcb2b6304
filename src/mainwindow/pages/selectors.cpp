/*
 * Colours page selector and tool shapes: choosing a page fills its shape and clears the others
 * except the Windows shape, selector hover fills only a clear shape, and tool hover changes colour
 * alone.
 */
#include "mainwindow/pages/selectors.h"

#include "mainwindow/pages/shape_image.h"

#include <QStackedWidget>

void SelectPage(QStackedWidget* pages, const QList<TShape*>& shapes, int k, int windowsIndex)
{
    pages->setCurrentIndex(k);
    for (int i = 0; i < shapes.size(); ++i) {
        if (i == k)
            shapes[i]->setBrush(ChosenPageColor, Qt::SolidPattern);
        else if (i != windowsIndex || k == windowsIndex)
            shapes[i]->setBrushStyle(Qt::NoBrush);
    }
}

void SelectorMouseEnter(TShape* shape)
{
    if (shape->brushStyle() == Qt::NoBrush)
        shape->setBrush(HoverColor, Qt::SolidPattern);
}

void SelectorMouseLeave(TShape* shape)
{
    // Compared by colour, so a chosen shape filled in ChosenPageColor stays filled when the mouse
    // leaves.
    if (shape->brushColor() == HoverColor)
        shape->setBrushStyle(Qt::NoBrush);
}

void ToolMouseEnter(TShape* shape) { shape->setBrushColor(HoverColor); }
void ToolMouseLeave(TShape* shape) { shape->setBrushColor(ToolRestColor); }
