/*
 * Builds the Downloader page and relays its widgets to the download queue. The constructor lays
 * out the queue buttons and the parallel downloads spin box, then one grid row per slot inside a
 * sideways-scrolling box, then the wait list. Each user gesture becomes a signal carrying a
 * 0-based slot or wait-list row index, and the Show... methods write back what the queue decides.
 * The settingNum_ flag keeps ShowNumDL from echoing numDLChanged back, and a font change
 * re-applies the wait list's design column widths.
 */
#include "mainwindow/pages/downloads_page.h"

#include "mainwindow/pages/main_pages.h"
#include "mainwindow/pages/shape_image.h"

#include <QEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSpinBox>
#include <QStyle>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <algorithm>

namespace {
QString N(const char* s) { return QString::fromLatin1(s); }

// The running downloads' table scrolls sideways on its own when a long
// caption at a large font makes it wider than the window (the window's
// pages take the width of the widest one, shown or not); it always has the
// height of the whole table.
class SideScroll : public TContentScroll {
public:
    // The content is the group box of slot rows; only the horizontal bar may ever appear.
    explicit SideScroll(QWidget* content, QWidget* parent) : TContentScroll(content, parent)
    {
        setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        // A fixed vertical policy makes the page give this area exactly Height(), never more or
        // less.
        setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    }
    // The least width comes from QScrollArea, so the area can be narrower than its content and
    // scroll; the height is always the whole table.
    QSize minimumSizeHint() const override { return QSize(QScrollArea::minimumSizeHint().width(), Height()); }
    QSize sizeHint() const override { return QSize(widget()->sizeHint().width(), Height()); }

protected:
    // Whether the bar shows changes with the width: the height follows.
    void resizeEvent(QResizeEvent* e) override
    {
        QScrollArea::resizeEvent(e);
        // Showing or hiding the bar changes Height(), so the layout must ask for the hints again.
        updateGeometry();
    }

private:
    // Example: content needing 700 px in a 600 px viewport lays out at 700, so the bar shows and
    // its height is added on top of the taller of the table's size hint and its height at 700.
    int Height() const
    {
        // The table at the width it is laid out at: a heading that wraps
        // there makes it taller than its size hint says.
        const int least = widget()->minimumSizeHint().width();
        const bool side = least > viewport()->width();
        const int across = std::max(least, viewport()->width());
        const int table = widget()->hasHeightForWidth() ? std::max(widget()->heightForWidth(across), 0) : 0;
        return std::max(widget()->sizeHint().height(), table) + (side ? horizontalScrollBar()->sizeHint().height() : 0);
    }
};

// Slot fields are display-only: read-only and left out of the focus chain. A width of 0 leaves the
// field unfixed, as the name field is, so it takes the grid's stretch.
QLineEdit* Field(QWidget* parent, const QString& name, int width = 0)
{
    auto* edit = new QLineEdit(parent);
    edit->setObjectName(name);
    edit->setReadOnly(true);
    edit->setFocusPolicy(Qt::NoFocus);
    if (width > 0)
        edit->setFixedWidth(width);
    return edit;
}
} // namespace

TDownloadsPage::TDownloadsPage(QWidget* parent) : QWidget(parent)
{
    setObjectName(N("TabDL"));
    auto* lay = new QVBoxLayout(this);
    lay->addWidget(PageTitle(QStringLiteral("Downloads"), this));

    auto* row = new QHBoxLayout;
    start_ = Named(new QPushButton(QStringLiteral("START"), this), "startDL");
    start_->setIcon(ThemeIcon(N("media-playback-start"), QStyle::SP_MediaPlay));
    start_->setMinimumWidth(110);
    clear_ = Named(new QPushButton(QStringLiteral("CLEAR"), this), "clearDL");
    clear_->setIcon(ThemeIcon(N("edit-clear"), QStyle::SP_DialogResetButton));
    clear_->setToolTip(QStringLiteral("Stop download and clear list"));
    clear_->setMinimumWidth(110);
    numDL_ = Named(new QSpinBox(this), "NumDL");
    // At least one download at a time, at most one per slot row.
    numDL_->setRange(1, DownloadController::SlotCount);
    numDL_->setToolTip(QStringLiteral("Number of simultaneous download"));
    row->addWidget(start_);
    row->addWidget(clear_);
    row->addStretch(1);
    row->addWidget(new QLabel(QStringLiteral("Simultaneous downloads:"), this));
    row->addWidget(numDL_);
    lay->addLayout(row);

    auto* box = new QGroupBox(QStringLiteral("Running downloads"), this);
    auto* grid = new QGridLayout(box);
    grid->setHorizontalSpacing(6);
    // Five captions over six grid columns: the Stop buttons' column has no heading.
    const char* heads[] = {"Name", "Size", "Progress", "Speed", "Time left"};
    for (int c = 0; c < 5; ++c) {
        auto* head = new QLabel(QString::fromLatin1(heads[c]), box);
        QFont f = head->font();
        f.setBold(true);
        head->setFont(f);
        // A long caption ("Tempo rimanente" at a large font) goes on in a
        // second line instead of widening the page past the window.
        head->setWordWrap(true);
        grid->addWidget(head, 0, c, Qt::AlignBottom);
    }
    for (int s = 0; s < DownloadController::SlotCount; ++s) {
        // Object names count from 1 (slot 0 gives NameFile1 .. StopDL1), while the signals use the
        // 0-based index.
        const QString n = QString::number(s + 1);
        SlotWidgets& w = slots_[size_t(s)];
        w.name = Field(box, "NameFile" + n);
        w.size = Field(box, "SizeFile" + n, 90);
        w.gauge = new QProgressBar(box);
        w.gauge->setObjectName("ProgressBar" + n + "C");
        w.gauge->setRange(0, 100);
        w.gauge->setValue(0);
        w.gauge->setMinimumWidth(160);
        w.speed = Field(box, "SpeedDownload" + n, 100);
        w.time = Field(box, "Time" + n, 80);
        w.stop = new QPushButton(QStringLiteral("Stop"), box);
        w.stop->setObjectName("StopDL" + n);
        w.stop->setToolTip(QStringLiteral("Stop single download"));
        w.stop->setIcon(ThemeIcon(N("process-stop"), QStyle::SP_BrowserStop));
        // Stop stays disabled until ShowSlot reports a download in this slot.
        w.stop->setEnabled(false);
        grid->addWidget(w.name, s + 1, 0);
        grid->addWidget(w.size, s + 1, 1);
        grid->addWidget(w.gauge, s + 1, 2);
        grid->addWidget(w.speed, s + 1, 3);
        grid->addWidget(w.time, s + 1, 4);
        grid->addWidget(w.stop, s + 1, 5);
        connect(w.stop, &QPushButton::clicked, this, [this, s] { emit stopClicked(s); });
    }
    // Only the name column takes spare width; the others keep their fixed or least widths.
    grid->setColumnStretch(0, 1);
    lay->addWidget(new SideScroll(box, this));

    lay->addWidget(new QLabel(QStringLiteral("Waiting list"), this));
    list_ = Named(new QTreeWidget(this), "ListDownload");
    list_->setHeaderLabels(
        {QStringLiteral("Name"), QStringLiteral("Size"), QStringLiteral("Version"), QStringLiteral("Link"), QString()});
    list_->setRootIsDecorated(false);
    list_->header()->setStretchLastSection(true);
    ShowDesignWidths();
    list_->setContextMenuPolicy(Qt::CustomContextMenu);
    SetRowColours(list_);
    lay->addWidget(list_, 1);

    connect(start_, &QPushButton::clicked, this, &TDownloadsPage::startClicked);
    connect(clear_, &QPushButton::clicked, this, &TDownloadsPage::clearClicked);
    connect(numDL_, &QSpinBox::valueChanged, this, [this](int v) {
        // Programmatic changes from ShowNumDL set this flag, so only the user's edits reach the
        // queue.
        if (!settingNum_)
            emit numDLChanged(v);
    });
    connect(list_, &QTreeWidget::itemDoubleClicked, this,
            [this](QTreeWidgetItem* item) { emit rowDoubleClicked(list_->indexOfTopLevelItem(item)); });
    connect(list_, &QWidget::customContextMenuRequested, this, [this](const QPoint& pos) {
        QTreeWidgetItem* item = list_->itemAt(pos);
        // -1 when the click is off any row; pos is in viewport coordinates, hence the viewport's
        // mapping to global.
        emit rowMenuRequested(item ? list_->indexOfTopLevelItem(item) : -1, list_->viewport()->mapToGlobal(pos));
    });
}

void TDownloadsPage::ShowDesignWidths()
{
    // Only the first four columns get a width; the fifth, captionless one is the stretched last
    // section.
    const int widths[] = {238, 90, 70, 180};
    for (int c = 0; c < int(std::size(widths)); ++c)
        list_->setColumnWidth(c, widths[c]);
    KeepHeadersWhole(list_);
}

void TDownloadsPage::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    // A smaller font gives back the width a larger one took.
    if (event->type() == QEvent::FontChange)
        ShowDesignWidths();
}

// The list is rebuilt from scratch each call, so its row index always equals the index in rows.
void TDownloadsPage::ShowRows(const QList<DownloadController::Row>& rows)
{
    list_->clear();
    const QIcon link = ThemeIcon(N("emblem-web"), QStyle::SP_ArrowDown);
    for (const DownloadController::Row& r : rows) {
        auto* item = new QTreeWidgetItem(list_, {r.entry->Name, r.sizeText, r.entry->Version, r.entry->LinkDownload,
                                                 QString()});
        // The entry's ID rides on column 0 so a row can be traced back to its catalog entry.
        item->setData(0, Qt::UserRole, r.entry->ID);
        item->setIcon(3, link);
        // The full link as tool-tip, since the column may cut it short.
        item->setToolTip(3, r.entry->LinkDownload);
    }
}

void TDownloadsPage::ShowSlot(int slot, const DownloadController::SlotView& view)
{
    // An out-of-range slot is ignored rather than indexing past the array.
    if (slot < 0 || slot >= DownloadController::SlotCount)
        return;
    SlotWidgets& w = slots_[size_t(slot)];
    w.name->setText(view.name);
    w.size->setText(view.size);
    w.speed->setText(view.speed);
    w.time->setText(view.remaining);
    w.gauge->setValue(view.percent);
    w.stop->setEnabled(view.stopEnabled);
}

void TDownloadsPage::ShowButtons(const DownloadController::ButtonState& state)
{
    start_->setEnabled(state.startEnabled);
    start_->setText(state.startCaption);
    // Only the exact caption START gets the play icon; any other caption is shown with the pause
    // icon.
    start_->setIcon(state.startCaption == QLatin1String("START")
                        ? ThemeIcon(N("media-playback-start"), QStyle::SP_MediaPlay)
                        : ThemeIcon(N("media-playback-pause"), QStyle::SP_MediaPause));
    clear_->setEnabled(state.clearEnabled);
}

void TDownloadsPage::SetHints(const QString& start, const QString& numDL, const QString& stop)
{
    start_->setToolTip(start);
    numDL_->setToolTip(numDL);
    // Every slot's Stop shares the same hint.
    for (SlotWidgets& w : slots_)
        w.stop->setToolTip(stop);
}

void TDownloadsPage::ShowNumDL(int value)
{
    // valueChanged fires synchronously inside setValue, so the flag covers it; an unchanged value
    // emits nothing anyway.
    settingNum_ = true;
    numDL_->setValue(value);
    settingNum_ = false;
}
