#pragma once
// What the report page shows of the report: whether its newest line is in
// view, as a user sees it, and a report long enough that the memo must be
// scrolled to reach that line.
#include "mainwindow/formmain.h"

#include <QApplication>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QTextBlock>
#include <QTextCursor>

// Lines enough that the memo cannot show them all at once, read on the
// report page from the top as a user reads it (its scroll bar dragged up);
// the page stays in front.
inline void FillReport(TFormMain& form, int lines = 300)
{
    form.ImageREPClick();
    QApplication::processEvents();
    for (int i = 1; i <= lines; ++i)
        form.AddReportLine(QStringLiteral("an older line %1").arg(i));
    QScrollBar* bar = form.findChild<QPlainTextEdit*>(QStringLiteral("ReportEdit"))->verticalScrollBar();
    bar->setSliderPosition(bar->minimum());
    bar->triggerAction(QAbstractSlider::SliderMove);
}

// The report page is the one shown, and its memo's last line with text
// stands within the memo's view and within the window's scrolled view.
inline bool NewestReportLineShown(TFormMain& form)
{
    auto* pages = form.findChild<QStackedWidget*>(QStringLiteral("PageControl"));
    auto* memo = form.findChild<QPlainTextEdit*>(QStringLiteral("ReportEdit"));
    auto* scroll = form.findChild<QScrollArea*>(QStringLiteral("MainScroll"));
    if (!pages || !memo || !scroll || !pages->currentWidget()->isAncestorOf(memo) || !memo->isVisible())
        return false;
    QTextBlock block = memo->document()->lastBlock();
    while (block.isValid() && block.text().trimmed().isEmpty())
        block = block.previous();
    if (!block.isValid())
        return false;
    const QRect line = memo->cursorRect(QTextCursor(block));
    if (!memo->viewport()->rect().contains(line))
        return false;
    const QRect seen(memo->viewport()->mapToGlobal(line.topLeft()), line.size());
    const QRect view(scroll->viewport()->mapToGlobal(QPoint(0, 0)), scroll->viewport()->size());
    return view.contains(seen);
}
