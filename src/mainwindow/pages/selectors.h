#pragma once
#include <QColor>
#include <QList>

class QStackedWidget;
class TShape;

// Colours of the page selectors and tool images.
inline const QColor ChosenPageColor(187, 165, 70);
inline const QColor HoverColor(210, 201, 109);
inline const QColor ToolRestColor(Qt::white);

// Page k of the stack with its shape solid; the other page shapes clear,
// except the Windows shape (index windowsIndex), whose pattern only its own
// selector clears.
void SelectPage(QStackedWidget* pages, const QList<TShape*>& shapes, int k, int windowsIndex);
// Hover of a page selector: only a clear shape shows the hover colour.
void SelectorMouseEnter(TShape* shape);
void SelectorMouseLeave(TShape* shape);
// Hover of a tool image: the colour changes, the brush style does not, so a
// cleared shape shows nothing.
void ToolMouseEnter(TShape* shape);
void ToolMouseLeave(TShape* shape);
