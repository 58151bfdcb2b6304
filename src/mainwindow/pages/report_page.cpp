/*
 * Builds the Report page and keeps the state it shows. A grid holds the title, the search row, the
 * read-only memo and, beside the memo, a scrolling column with the USB drive box and the burner
 * box; AddJobRow appends further rows below. ShowDrive and ClearDrive fill or empty the six drive
 * fields in the order MakeDriveBox created them. followEnd_ is set by ShowNewestLine and cleared
 * when the user scrolls the memo, and while it is set every resize or show of the memo scrolls it
 * back to its end.
 */
#include "mainwindow/pages/report_page.h"

#include "core/usb_detect.h"
#include "mainwindow/controllers/report_tools.h"
#include "mainwindow/pages/main_pages.h"
#include "mainwindow/pages/shape_image.h"
#include "mainwindow/pages/tool_row.h"

#include <QComboBox>
#include <QFontDatabase>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyle>
#include <QTextBlock>
#include <QTextCursor>
#include <QVBoxLayout>
#include <tuple>

namespace {
QString N(const char* s) { return QString::fromLatin1(s); }

// The drive and burner boxes beside the memo: on a short screen they scroll
// down within their column, so the page needs no more height than the memo
// does; across they keep their whole width, the scroll bar's room beside it.
class ColumnScroll : public TContentScroll {
public:
    explicit ColumnScroll(QWidget* content, QWidget* parent) : TContentScroll(content, parent)
    {
        setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    }
    // The least height is QScrollArea's own, so the column can shrink below its content and
    // scroll.
    QSize minimumSizeHint() const override
    {
        return QSize(Across(widget()->minimumSizeHint().width()), QScrollArea::minimumSizeHint().height());
    }
    QSize sizeHint() const override
    {
        return QSize(Across(widget()->sizeHint().width()), widget()->sizeHint().height());
    }

private:
    // The vertical bar's width is always reserved, so the boxes are never cut across when the bar
    // appears.
    int Across(int content) const { return content + verticalScrollBar()->sizeHint().width(); }
};
} // namespace

TCopiesSpin::TCopiesSpin(QWidget* parent) : QSpinBox(parent)
{
    // One to five copies, one by default.
    setRange(1, 5);
    setValue(1);
}

QValidator::State TCopiesSpin::validate(QString& input, int& pos) const
{
    // Anything may be typed; the end of the edit decides.
    const QValidator::State state = QSpinBox::validate(input, pos);
    // Turning Invalid into Intermediate lets any keystroke stand; QSpinBox calls fixup on text
    // that is not Acceptable when the edit ends.
    return state == QValidator::Invalid ? QValidator::Intermediate : state;
}

// The text is replaced by the number CopiesFromText derives from it.
void TCopiesSpin::fixup(QString& input) const { input = QString::number(CopiesFromText(input)); }

TReportPage::TReportPage(QList<TImage*>& tools, QWidget* parent) : QWidget(parent)
{
    setObjectName(N("TabREP"));
    // Grid rows: 0 title, 1 search row, 2 memo and boxes, then any rows added by AddJobRow.
    auto* grid = new QGridLayout(this);
    grid->addWidget(PageTitle(QStringLiteral("Report"), this), 0, 0);

    // At a large font the search image and the clear button go below the field.
    auto* searchRow = new TToolRowLayout;
    searchRow->setContentsMargins(0, 0, 0, 0);
    searchRow->setSpacing(6);
    search_ = Named(new QLineEdit(this), "TextSearchAll");
    search_->setPlaceholderText(QStringLiteral("Search every catalog"));
    KeepPlaceholderWhole(search_);
    search_->setClearButtonEnabled(true);
    searchRow->AddFlexible(search_);
    searchAll_ = MakeShapedImage(N("ImageSearchAll"), N("ShapeSearchAll"),
                                 ThemeIcon(N("edit-find"), QStyle::SP_FileDialogContentsView), QStringLiteral("Search"),
                                 40, this);
    searchAll_->setToolTip(QStringLiteral("Search"));
    searchAll_->shape()->setBrush(Qt::white, Qt::SolidPattern);
    // Appended to the shared tool list so it is handled like the header's images.
    tools << searchAll_;
    searchRow->addWidget(searchAll_->shape());
    auto* clear = Named(new QPushButton(QStringLiteral("Clear Report"), this), "btnClearReport");
    clear->setIcon(ThemeIcon(N("edit-clear"), QStyle::SP_DialogResetButton));
    searchRow->addWidget(clear);
    clear_ = clear;
    grid->addLayout(searchRow, 1, 0);

    report_ = Named(new QPlainTextEdit(this), "ReportEdit");
    report_->setReadOnly(true);
    // A fixed-width family at the window's size, so the memo follows the
    // size the user chooses like every other widget.
    QFont fixed = report_->font();
    fixed.setFamilies(QFontDatabase::systemFont(QFontDatabase::FixedFont).families());
    fixed.setStyleHint(QFont::Monospace);
    report_->setFont(fixed);
    grid->addWidget(report_, 2, 0);
    // The filter is needed to catch the memo's Resize and Show events.
    report_->installEventFilter(this);
    // The user scrolling the memo (bar, wheel) takes it off its end.
    connect(report_->verticalScrollBar(), &QAbstractSlider::actionTriggered, this, [this] { followEnd_ = false; });

    auto* boxes = new QWidget(this);
    auto* column = new QVBoxLayout(boxes);
    column->setContentsMargins(0, 0, 0, 0);
    column->addWidget(MakeDriveBox(boxes));
    column->addWidget(MakeBurnerBox(tools, boxes), 1);
    grid->addWidget(new ColumnScroll(boxes, this), 2, 1);
    grid->setColumnStretch(0, 3);
    grid->setColumnStretch(1, 1);
    // The memo takes three quarters of the width and all spare height.
    grid->setRowStretch(2, 1);
}

QGroupBox* TReportPage::MakeDriveBox(QWidget* parent)
{
    drive_ = Named(new QGroupBox(QStringLiteral("USB"), parent), "LabelGroupUSB");
    auto* form = new QFormLayout(drive_);
    // Field order matters: ShowDrive fills fields_ by index, and DriveLabelText reads index 1, the
    // label field.
    for (const auto& [label, name] :
         {std::pair{"Device:", "DeviceUSB_Edit"}, std::pair{"Label:", "LabelUSB_Edit"},
          std::pair{"UUID:", "SerialUSB_Edit"}, std::pair{"Serial:", "SerialPNP_Edit"},
          std::pair{"Total space:", "SpazioTotaleUsb_Edit"}, std::pair{"Free space:", "SpazioLiberoUsb_Edit"}}) {
        auto* edit = Named(new QLineEdit(drive_), name);
        edit->setReadOnly(true);
        edit->setMinimumWidth(150);
        form->addRow(QString::fromLatin1(label), edit);
        fields_ << edit;
    }
    copies_ = Named(new TCopiesSpin(drive_), "copieUSB");
    form->addRow(QStringLiteral("USB copies:"), copies_);
    return drive_;
}

QGroupBox* TReportPage::MakeBurnerBox(QList<TImage*>& tools, QWidget* parent)
{
    auto* burner = Named(new QGroupBox(QStringLiteral("Burner"), parent), "GroupBurner");
    auto* bform = new QFormLayout(burner);
    burners_ = Named(new QComboBox(burner), "ComboBurner");
    burners_->setMinimumWidth(150);
    bform->addRow(QStringLiteral("Burner:"), burners_);
    // Each tuple holds the address of the member to set, so the loop fills vendor_ and model_.
    for (auto [edit, name, label] :
         {std::tuple{&vendor_, "VendorBR", "Vendor:"}, std::tuple{&model_, "ModelBR", "Model:"}}) {
        *edit = Named(new QLineEdit(burner), name);
        (*edit)->setReadOnly(true);
        bform->addRow(QString::fromLatin1(label), *edit);
    }
    speeds_ = Named(new QComboBox(burner), "ComboVelox");
    bform->addRow(QStringLiteral("Speed:"), speeds_);
    auto* toolsRow = new QHBoxLayout;
    readSet_ = MakeShapedImage(N("ImageReadSet"), N("ShapeReadSet"),
                               ThemeIcon(N("document-properties"), QStyle::SP_FileDialogDetailedView),
                               QStringLiteral("Settings"), 58, burner);
    readSet_->setToolTip(QStringLiteral("Read Settings"));
    searchBurn_ = MakeShapedImage(N("ImageSearchBurn"), N("ShapeSearchBurn"),
                                  ThemeIcon(N("media-optical"), QStyle::SP_DriveCDIcon), QStringLiteral("Burner"), 58,
                                  burner);
    searchBurn_->setToolTip(QStringLiteral("Search burner"));
    for (TImage* t : {readSet_, searchBurn_}) {
        t->shape()->setBrush(Qt::white, Qt::SolidPattern);
        toolsRow->addWidget(t->shape());
        tools << t;
    }
    toolsRow->addStretch(1);
    bform->addRow(toolsRow);
    return burner;
}

void TReportPage::ShowDrive(const UsbDisplay& d)
{
    const QString values[] = {d.Device, d.Label, d.Uuid, d.SerialPnp, d.TotalText, d.FreeText};
    for (int i = 0; i < fields_.size(); ++i) {
        fields_[i]->setText(values[i]);
        // Starts each field's view at the beginning of a value longer than the field.
        fields_[i]->setCursorPosition(0);
    }
    SetDriveCaption(d.GroupCaption);
}

void TReportPage::ClearDrive()
{
    for (QLineEdit* e : fields_)
        e->clear();
    // An empty caption leaves the group box untitled.
    SetDriveCaption(QString());
}

QString TReportPage::DriveLabelText() const { return fields_[1]->text(); }

void TReportPage::SetDriveCaption(const QString& caption) { drive_->setTitle(caption); }

void TReportPage::ShowNewestLine()
{
    // Set first, so layout passes that follow also keep the memo at its end.
    followEnd_ = true;
    ScrollToEnd();
}

void TReportPage::ScrollToEnd()
{
    QScrollBar* bar = report_->verticalScrollBar();
    bar->setValue(bar->maximum());
}

QRect TReportPage::NewestLineRect() const
{
    // Trailing blank lines are skipped: with a last block that is empty after one reading "done",
    // the rectangle is that of "done".
    QTextBlock block = report_->document()->lastBlock();
    while (block.isValid() && block.text().trimmed().isEmpty())
        block = block.previous();
    if (!block.isValid())
        return {};
    QTextCursor at(block);
    at.movePosition(QTextCursor::EndOfBlock);
    const QRect end = report_->cursorRect(at);
    at.movePosition(QTextCursor::StartOfBlock);
    // The union of the block's start and end cursor rectangles, in viewport coordinates, covers
    // every line a wrapped block takes.
    return report_->cursorRect(at).united(end);
}

bool TReportPage::eventFilter(QObject* watched, QEvent* event)
{
    // Laid out anew, the memo keeps its first line where it was: back to
    // its end once its size is known.
    if (followEnd_ && watched == report_ && (event->type() == QEvent::Resize || event->type() == QEvent::Show))
        QMetaObject::invokeMethod(
            this,
            [this] {
                // Checked again, since the user may have scrolled away before the queued call
                // runs.
                if (followEnd_)
                    ScrollToEnd();
            },
            Qt::QueuedConnection);
    // The event still goes on to the memo; the filter only watches.
    return QWidget::eventFilter(watched, event);
}

void TReportPage::AddJobRow(QWidget* row)
{
    if (auto* grid = qobject_cast<QGridLayout*>(layout()))
        grid->addWidget(row, grid->rowCount(), 0, 1, 2);
}
