/*
 * Builds and runs the program's main window: the constructor creates the menus and the scrolled
 * frame, then wires each area and controller in turn, and finally resets the status display.
 * Widget pointers copied from the built frame are shared by every handler here, and the status
 * panels, gauges and report are the common output of the jobs, downloads and updates. Each
 * activation refits the layout, then runs a connectivity check that may emit updateExchangeDue,
 * guarded so only one exchange is pending at a time. Closing confirms first, and stops a running
 * QEMU test or job before the window actually goes. TBannerView sizes itself to its HTML, and the
 * hooks near the end post their updates to the window's thread.
 */
#include "mainwindow/formmain.h"

#include "bootmenu/grub_menu.h"
#include "bootmenu/menu_common.h"
#include "bootmenu/syslinux_menu.h"
#include "builder/createTh_execute.h"
#include "mainwindow/controllers/qemu_test_controller.h"
#include "core/file_primitives.h"
#include "core/appversion.h"
#include "downloads/update_messages.h"
#include "core/cipher.h"
#include "core/logs.h"
#include "core/sudo_mount.h"
#include "core/ui_prompts.h"
#include "core/utils.h"
#include "core/write_behind.h"
#include "dialogs/content_scroll.h"
#include "dialogs/formsd.h"
#include "mainwindow/controllers/catalog_tabs.h"
#include "mainwindow/controllers/download_controller.h"
#include "mainwindow/controllers/drive_controller.h"
#include "mainwindow/controllers/job_display.h"
#include "mainwindow/pages/selectors.h"
#include "mainwindow/controllers/settings_controller.h"
#include "mainwindow/formmain_startup.h"
#include "mainwindow/controllers/update_controller.h"
#include "mainwindow/formmain_build.h"
#include "mainwindow/formmain_extra.h"
#include "mainwindow/formmain_file.h"
#include "mainwindow/formmain_popups.h"
#include "mainwindow/formmain_settings.h"
#include "mainwindow/formmain_updates.h"
#include "mainwindow/pages/catalog_block.h"
#include "mainwindow/pages/downloads_page.h"
#include "mainwindow/pages/main_pages.h"
#include "mainwindow/pages/report_page.h"
#include "mainwindow/pages/shape_image.h"
#include "mainwindow/controllers/build_messages.h"

namespace {
constexpr ResString rsstarting{"rsstarting", "Starting VELKO Tallimor ..."};
constexpr ResString rsnohomepage{"rsnohomepage", "No home page is set in the catalogs."};
constexpr ResString rsexitquestion{"rsexitquestion", "Exit from VELKO?"};
// ConfirmQuit fills %s with the running job's name and puts this line above the exit question.
constexpr ResString rsstillrunning{"rsstillrunning", "%s is still running and will be stopped."};
constexpr ResString rsexittitle{"rsexittitle", "Exit"};
} // namespace

#include <QAbstractButton>
#include <QScreen>
#include <QScrollArea>
#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QFile>
#include <QFont>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QAbstractTextDocumentLayout>
#include <QMenu>
#include <QResizeEvent>
#include <QShowEvent>
#include <QTextDocument>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QStackedWidget>
#include <QStatusBar>
#include <QThread>
#include <QTimer>
#include <QTreeView>
#include <algorithm>
#include <cmath>

// Clicks only emit anchorClicked, which WireWindow filters. The vertical scroll bar stays off
// because FitToText sets the height.
TBannerView::TBannerView(QWidget* parent) : QTextBrowser(parent)
{
    setObjectName(QStringLiteral("HTMLPro"));
    setOpenLinks(false);
    setOpenExternalLinks(false);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setFixedHeight(StartHeight);
    // Any relayout of the document, such as new HTML or a change of wrapping, refits the banner.
    connect(document()->documentLayout(), &QAbstractTextDocumentLayout::documentSizeChanged, this,
            &TBannerView::FitToText);
}

void TBannerView::changeEvent(QEvent* e)
{
    QTextBrowser::changeEvent(e);
    // A font change alters the average character width and the line spacing, which set the least
    // width and the height cap.
    if (e->type() == QEvent::FontChange)
        FitToText();
}

void TBannerView::resizeEvent(QResizeEvent* e)
{
    QTextBrowser::resizeEvent(e);
    // Only a width change rewraps the text, so a height-only resize (such as the one FitToText
    // makes) starts no new fit.
    if (e->size().width() != e->oldSize().width())
        FitToText();
}

void TBannerView::FitToText()
{
    // Its least width holds about thirty characters, or its widest line
    // when that is shorter; beyond it the text wraps and the banner grows.
    std::unique_ptr<QTextDocument> unwrapped(document()->clone());
    // A text width of -1 lays the clone out without wrapping, so its width is the widest line.
    // With an average character width of 7 px, thirty characters take 210 px. A widest line of 150
    // px wins that comparison, and a frame width of 1 gives a least width of 152.
    unwrapped->setTextWidth(-1);
    const int frame = 2 * frameWidth();
    const int least = std::min(int(std::ceil(unwrapped->size().width())), 30 * fontMetrics().averageCharWidth());
    if (minimumWidth() != least + frame)
        setMinimumWidth(least + frame);
    // The wrapped document's height plus the frame, held between StartHeight and six line
    // spacings. For example, a spacing of 16 gives a cap of 96 px unless StartHeight is larger, so
    // a 130 px text gets 96.
    const int text = int(std::ceil(document()->size().height())) + frame;
    const int most = std::max(StartHeight, 6 * fontMetrics().lineSpacing());
    const int height = std::clamp(text, StartHeight, most);
    // Sets the height only on a change, so a refit that finds nothing new triggers no further
    // layout.
    if (height != this->height() || minimumHeight() != height)
        setFixedHeight(height);
}

// An empty variant for every resource means the browser itself never fetches images or other files
// the banner's HTML refers to.
QVariant TBannerView::loadResource(int, const QUrl&) { return {}; }

// BuildFrame must come before the Wire calls because they connect to the widgets it stores.
// settings_ exists before UpdateController and before any activation, since FormActivate uses it.
TFormMain::TFormMain(const ProgramContext& program, QWidget* parent) : QMainWindow(parent), program_(program)
{
    setObjectName(QStringLiteral("FormMain"));
    // Settings, lists and log lines the window writes go to the writer
    // thread: its event loop never waits on the disk.
    writebehind::DeferOnThisThread(true);
    programVersion_ = GetVersionString();
    ShowWindowTitle();
    tabs_ = new CatalogTabs(program_, catalogs_, selected_, this);
    BuildMenus();
    BuildFrame();
    WireWindow();
    WireDrive();
    WireBuild();
    WireMediaTools();
    WireBurner();
    WireQemu();
    settings_ = new SettingsController(std::make_unique<FormMainSettingsWindow>(*this), this);
    settings_->Wire();
    WireDownloads();
    userEntries_ = new TUserEntries(*this);
    userEntries_->Wire();
    popups_ = new TListPopups(*this);
    popups_->Wire();
    fileMenu_ = new TFileMenu(*this);
    fileMenu_->Wire();
    WireUninstall();
    // The controller reaches the window only through the FormMainUpdateWindow adapter. It is
    // parented to this window, so Qt deletes it along with the window.
    updates_ = new UpdateController(std::make_unique<FormMainUpdateWindow>(*this), this);
    updates_->Wire();
    ResetStatusDisplay();
    ImageAVClick();
}

TFormMain::~TFormMain()
{
    // Stops deferring and flushes, so writes still queued reach the disk before the window is
    // gone.
    writebehind::DeferOnThisThread(false);
    writebehind::Flush();
}

void TFormMain::BuildFrame()
{
    MainFrame frame = BuildMainFrame(this);
    pageControl_ = frame.pageControl;
    pageShapes_ = frame.pageShapes;
    pageImages_ = frame.pageImages;
    toolImages_ = frame.toolImages;
    tools_ = frame.tools;
    badgeShapes_ = frame.badgeShapes;
    badgeLabels_ = frame.badgeLabels;
    searchAll_ = frame.searchAll;
    reportEdit_ = frame.reportEdit;
    reportPage_ = frame.reportPage;
    downloadsPage_ = frame.downloadsPage;
    htmlPro_ = frame.banner;
    status_ = frame.status;
    itemGauge_ = frame.itemGauge;
    totalGauge_ = frame.totalGauge;
    driveGauge_ = frame.driveGauge;
    spazioIso_ = frame.spazioIso;
    usbCombo_ = frame.usbCombo;
    blocks_ = frame.catalogBlocks;
    // A larger font needs more room than the screen may have: the content
    // scrolls instead of pushing the window past the screen's edge.
    auto* scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("MainScroll"));
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    // With a resizable widget the content fills the viewport, and scroll bars appear only when the
    // viewport is smaller than the content's minimum size.
    scroll->setWidget(frame.central);
    setCentralWidget(scroll);

    statusBar()->setObjectName(QStringLiteral("StatusBar1"));
    statusBar()->setSizeGripEnabled(true);
    // Five status panels. Panel 1 gets stretch 1 and takes the spare width. The code here uses
    // panel 0 for "ready", panel 1 for progress text, panel 2 for elapsed time and panel 3 for the
    // download counters.
    const int widths[] = {60, 565, 75, 40, 50};
    for (int i = 0; i < 5; ++i) {
        auto* label = new QLabel(this);
        label->setObjectName(QStringLiteral("StatusPanel%1").arg(i));
        label->setMinimumWidth(widths[i]);
        label->setContentsMargins(4, 0, 4, 0);
        statusBar()->addWidget(label, i == 1 ? 1 : 0);
        panels_ << label;
    }
    timer1_ = new QTimer(this);
    timer1_->setObjectName(QStringLiteral("Timer1"));
    // Every 200 ms tick refreshes the elapsed time and the spinner (Timer1Timer).
    timer1_->setInterval(200);
    connect(timer1_, &QTimer::timeout, this, &TFormMain::Timer1Timer);
    resize(1100, 760);
}

void TFormMain::WireWindow()
{
    WireCatalogTabs();
    WireSelection();
    for (int k = 0; k < pageImages_.size(); ++k) {
        TImage* image = pageImages_[k];
        // Index 5 is the downloads selector: ImageDLClick clears the RunDownloads tool's fill,
        // then selects page 5 like the others.
        connect(image, &TImage::clicked, this, [this, k] { k == 5 ? ImageDLClick() : ImageClick(k); });
        connect(image, &TImage::mouseEntered, this, [image] { SelectorMouseEnter(image->shape()); });
        connect(image, &TImage::mouseLeft, this, [image] { SelectorMouseLeave(image->shape()); });
    }
    for (TImage* image : toolImages_) {
        connect(image, &TImage::mouseEntered, this, [image] { ToolMouseEnter(image->shape()); });
        connect(image, &TImage::mouseLeft, this, [image] { ToolMouseLeave(image->shape()); });
    }
    connect(Tool(ToolImage::Logo), &TImage::clicked, this, &TFormMain::LogoImageClick);
    connect(Tool(ToolImage::CloseAll), &TImage::clicked, this, [this] { closeAllClick(); });
    connect(reportPage_->clearButton(), &QAbstractButton::clicked, this, &TFormMain::btnClearReportClick);
    Wire(MenuId::MenuFileExit, [this] { closeAllClick(); });
    Wire(MenuId::MenuFileRefresh, [this] { refreshListClick(); });
    connect(Tool(ToolImage::Refresh), &TImage::clicked, this, &TFormMain::refreshListClick);
    connect(htmlPro_, &QTextBrowser::anchorClicked, this, [this](const QUrl& url) {
        // Banner links lead only to the banner's own host, over http(s).
        const QUrl banner(program_.endpoints.bannerUrl);
        if ((url.scheme() == "http" || url.scheme() == "https") && !banner.host().isEmpty() &&
            url.host().compare(banner.host(), Qt::CaseInsensitive) == 0)
            Prompts().openUrl(url);
    });
}

void TFormMain::WireCatalogTabs()
{
    // One block per catalog list. The lambda binds the list, so a double-click reaches tabs_ with
    // the list and the row.
    for (int i = 0; i < CatalogListCount; ++i) {
        const auto list = CatalogList(i);
        CatalogListBlock* block = blocks_[size_t(i)];
        block->SetFilter(tabs_->Filter(list));
        connect(block, &CatalogListBlock::rowDoubleClicked, tabs_,
                [this, list](int row) { tabs_->DoubleClick(list, row); });
    }
    connect(tabs_, &CatalogTabs::searchHintChanged, this,
            [this](CatalogList list, const QString& hint) { Block(list)->SetSearchHint(hint); });
    connect(tabs_, &CatalogTabs::categoriesLoaded, this,
            [this](CatalogList list, const QStringList& categories) { Block(list)->SetCategoryItems(categories); });
    // Only the Windows block reports row selection to the tabs.
    connect(Block(CatalogList::Windows), &CatalogListBlock::rowSelected, tabs_, &CatalogTabs::WindowsRowSelected);
    connect(searchAll_, &QLineEdit::textChanged, tabs_, &CatalogTabs::SearchAllChange);
}

void TFormMain::AddListItem(int rowKind, const SoftwarePtr& entry) { tabs_->AddListItem(rowKind, entry); }

CatalogRow TFormMain::FindListItem(int rowKind, const Software& entry) const
{
    return tabs_->FindListItem(rowKind, entry);
}

void TFormMain::RefreshListItem(int rowKind, const CatalogRow& row, const Software& entry)
{
    tabs_->RefreshListItem(rowKind, row, entry);
}

void TFormMain::UncheckAll(CatalogList list) { tabs_->UncheckAll(list); }

void TFormMain::AddInstalledStatus(int rowKind)
{
    // Row kinds 0 to 4 map directly to a CatalogList, and any other kind is ignored.
    if (rowKind >= 0 && rowKind <= 4)
        Block(CatalogList(rowKind))->AddInstalledStatus();
}

void TFormMain::RemoveInstalledStatus()
{
    // Only these four lists' blocks lose the installed status.
    for (CatalogList list : {CatalogList::Antivirus, CatalogList::Utility, CatalogList::Linux, CatalogList::Windows})
        Block(list)->RemoveInstalledStatus();
}

void TFormMain::Timer1Timer()
{
    // Panel 2 shows the elapsed job time, and the status label shows the saved hint followed by
    // the next spinner frame.
    panels_[2]->setText(ElapsedText(jobClock_.elapsed()));
    status_->setText(statusHint_ + " " + spinner_.Next());
}

// ---- selectors ------------------------------------------------------------

void TFormMain::ImageClick(int page)
{
    // Clicking page 3 forgets the selected Windows item before the page comes forward.
    if (page == 3)
        tabs_->SelectedWinItem.reset();
    SelectPage(pageControl_, pageShapes_, page, 3);
    // When the report page comes forward while it follows the newest line, the view is scrolled to
    // that line.
    if (pageControl_->currentWidget() == reportPage_ && reportPage_->FollowsNewestLine())
        ScrollToNewestReportLine();
}

void TFormMain::ImageDLClick()
{
    Tool(ToolImage::RunDownloads)->shape()->setBrushStyle(Qt::NoBrush);
    ImageClick(5);
}

void TFormMain::ChangeNSelect(QLabel* countLabel, TShape* badgeShape, QLabel* badgeLabel, int count)
{
    // Null pointers are skipped. A count of 0 still writes "0" but hides the badge, while 3 shows
    // it with "3".
    const QString text = QString::number(count);
    if (countLabel)
        countLabel->setText(text);
    if (badgeLabel) {
        badgeLabel->setText(text);
        badgeLabel->setVisible(count != 0);
    }
    if (badgeShape)
        badgeShape->setVisible(count != 0);
}

void TFormMain::ShowWindowsTabUnavailable()
{
    // Page 3's selector is crossed out in red and disabled, its badge is hidden, and the
    // Windows-only drive items are hidden.
    pageShapes_[3]->setBrush(Qt::red, Qt::DiagCrossPattern);
    pageImages_[3]->setEnabled(false);
    badgeShapes_[size_t(CatalogList::Windows)]->hide();
    badgeLabels_[size_t(CatalogList::Windows)]->hide();
    for (MenuId id :
         {MenuId::MenuUSBDisabTivanel, MenuId::MenuUSBFixTivanel, MenuId::MenuUSBFixBootsect, MenuId::MenuUSBSeparator9,
          MenuId::MenuUSBHideHD, MenuId::MenuBlackList, MenuId::MenuUSBSeparator2})
        Item(id)->setVisible(false);
}

// ---- configuration ----------------------------------------------------------

void TFormMain::LoadConfig()
{
    // The combo text "USB" counts as no drive chosen (EnableJobControls treats it like an empty
    // text), so testing the drive is turned off.
    if (usbCombo_->currentText() == QLatin1String("USB")) {
        SetItemEnabled(MenuId::MenuTestUSB, false);
        Tool(ToolImage::TestUsb)->setEnabled(false);
        Tool(ToolImage::TestUsb)->shape()->setBrushStyle(Qt::NoBrush);
    }
    // With no burner device, burning and erasing are turned off and the burner and speed boxes are
    // emptied and disabled.
    if (burnerDevice_.isEmpty()) {
        SetItemEnabled(MenuId::eraseDisk, false);
        SetItemEnabled(MenuId::BurnISO, false);
        Tool(ToolImage::Burn)->setEnabled(false);
        Tool(ToolImage::Burn)->shape()->setBrushStyle(Qt::NoBrush);
        for (QComboBox* combo : {reportPage_->burners(), reportPage_->speeds()}) {
            combo->clear();
            combo->setEnabled(false);
        }
    }
    // Runs after the defaults above, so an enabled state stored in the file can turn those items
    // back on.
    ApplyConfig(::LoadConfig(program_.appDir, program_.keys.dataKey));
}

void TFormMain::ApplyConfig(const ConfigState& state)
{
    // The stored maps are keyed by item name. KnownItem turns each name into a menu item before it
    // is checked or enabled.
    for (auto it = state.checked.cbegin(); it != state.checked.cend(); ++it)
        Item(KnownItem(it.key()))->setChecked(it.value());
    for (auto it = state.enabled.cbegin(); it != state.enabled.cend(); ++it)
        SetItemEnabled(KnownItem(it.key()), it.value());
    // Shown without its change signal: a value read from the file is never
    // written back.
    downloadsPage_->ShowNumDL(state.numDL);
    // The downloads controller learns the value the box now shows, since showing it emitted no
    // change signal.
    Downloads().NumDLShown(downloadsPage_->NumDLBox()->value());
    if (!state.warning.isEmpty())
        Prompts().message(QStringLiteral("VELKO Tallimor"), state.warning, Severity::Warning);
    // The settings controller gets the state last, after the menus and downloads page have taken
    // theirs.
    settings_->ConfigLoaded(state);
}

// ---- activation, layout -----------------------------------------------------

void TFormMain::changeEvent(QEvent* event)
{
    QMainWindow::changeEvent(event);
    // ActivationChange fires on losing focus too, so only gaining activation runs FormActivate.
    if (event->type() == QEvent::ActivationChange && isActiveWindow())
        FormActivate();
}

void TFormMain::FormActivate()
{
    FixMainFormLayout();
    // The start size, or the size the user chose (which the whole window
    // follows, so an activation must not undo it).
    QFont windowFont = font();
    // Re-applies the chosen point size on every activation, so the window's font always matches
    // the settings.
    windowFont.setPointSize(settings_->WindowPointSize());
    setFont(windowFont);
    KeepStartRoom();
    setWindowTitle(programVersion_);
    panels_[1]->setText(Tr(rsstarting));
    ShowWindowTitle();
    settings_->UpdateLanguage();
    panels_[1]->setText(Tr(rscheckingupdates) + QStringLiteral("..."));
    // The exchange goes online only when the connectivity check says so; the
    // check runs beside the event loop.
    const bool exchange = !exchangeRunning_;
    if (exchange)
        exchangeRunning_ = true;
    // If the window is deleted before the check answers, the guarded pointer is null and the
    // callback does nothing.
    QPointer<TFormMain> self(this);
    settings_->CheckConnectivity(600, true, true, [self, exchange](bool online) {
        if (!self || !exchange)
            return;
        if (!online) {
            // Offline: the flag is cleared so the next activation tries again.
            self->exchangeRunning_ = false;
            return;
        }
        // The signal carries a done callback that clears the flag once the exchange has ended.
        // Until then, no second exchange is requested.
        emit self->updateExchangeDue([self] {
            if (self)
                self->exchangeRunning_ = false;
        });
    });
    emit activated();
}

void TFormMain::SetProgramVersion(const QString& version)
{
    programVersion_ = version;
    ShowWindowTitle();
}

void TFormMain::ShowWindowTitle()
{
    // windowTitle_ holds the plain caption, which SetTotalProgress decorates with a percentage.
    windowTitle_ = "VELKO Tallimor " + programVersion_;
    setWindowTitle(windowTitle_);
}

void TFormMain::KeepStartRoom()
{
    // At the start size the whole content shows without scrolling where the
    // screen has the room; only a larger font, or a smaller screen, makes it
    // scroll.
    // Measured once the window is laid out at that size: the window's least
    // size holds the menu bar, the content and the status bar; a larger
    // font grows the bars, which then take room from the scrolled content,
    // not from the screen.
    if (startRoomTaken_ || settings_->WindowPointSize() != SettingsController::StartPointSize)
        return;
    // Deferred to the event loop so the layout has settled. The conditions are checked again
    // because they may have changed before the timer fires.
    QTimer::singleShot(0, this, [this] {
        auto* scroll = qobject_cast<QScrollArea*>(centralWidget());
        if (startRoomTaken_ || !scroll || !scroll->widget() || !isVisible() ||
            settings_->WindowPointSize() != SettingsController::StartPointSize)
            return;
        startRoomTaken_ = true;
        // The minimum is the content's minimum plus what surrounds the viewport (menu bar, status
        // bar, frame), capped by the screen. For example, content 1000x650 plus 20x70 gives
        // 1020x720, which becomes 1020x700 on a screen room of 1366x700.
        const QSize content = scroll->widget()->minimumSizeHint();
        const QSize around = size() - scroll->viewport()->size();
        const QSize room = ScreenRoom(*this);
        setMinimumSize((content + around).boundedTo(room));
        // Tall enough for every page to show whole, the drive and burner
        // boxes too, where the screen has the room.
        const int whole = scroll->widget()->sizeHint().height() + around.height();
        if (height() < whole)
            resize(width(), std::min(whole, room.height()));
        FitToScreen();
    });
}

void TFormMain::showEvent(QShowEvent* event)
{
    QMainWindow::showEvent(event);
    // Never opens taller or wider than the screen's free area; where it
    // opens is the window manager's choice.
    if (!event->spontaneous() && !(windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen))) {
        const QSize room = ScreenRoom(*this);
        if (!room.isEmpty() && (width() > room.width() || height() > room.height()))
            resize(size().boundedTo(room).expandedTo(minimumSize().boundedTo(room)));
    }
}

void TFormMain::FitToScreen()
{
    QScreen* s = screen();
    if (!s || !isVisible() || (windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen)))
        return;
    const QRect avail = s->availableGeometry();
    const QSize room = ScreenRoom(*this);
    // The same shrink as in showEvent, but using the minimum size hint as the floor.
    const QSize want = size().boundedTo(room).expandedTo(minimumSizeHint().boundedTo(room));
    if (want != size())
        resize(want);
    // Wholly on the screen: the bottom row (gauges, status bar) included.
    if (!avail.contains(frameGeometry())) {
        // Bottom and right are pulled in first, then top and left, so a frame taller than the area
        // keeps its top edge visible. For example, top 100 and bottom 859 in an area of 0 to 699
        // moves up to top -60, then back to top 0.
        QRect g = frameGeometry();
        g.moveBottom(std::min(g.bottom(), avail.bottom()));
        g.moveRight(std::min(g.right(), avail.right()));
        g.moveTop(std::max(g.top(), avail.top()));
        g.moveLeft(std::max(g.left(), avail.left()));
        move(g.topLeft());
    }
}

void TFormMain::FixMainFormLayout()
{
    // Repeated on each activation: the repository item shows and the Windows block's view stays
    // hidden.
    Item(MenuId::MenuDownRepo)->setVisible(true);
    Block(CatalogList::Windows)->View()->hide();
}

// ---- status display ---------------------------------------------------------

void TFormMain::ResetStatusDisplay()
{
    // The resting color replaces a job's success or failure color. Panels 0 to 2 are cleared, and
    // panel 3 shows counters of 0 while no downloads controller exists.
    QPalette pal = status_->palette();
    pal.setColor(QPalette::Window, StatusRestColor);
    status_->setPalette(pal);
    status_->clear();
    statusHint_.clear();
    for (int i = 0; i < 3; ++i)
        panels_[i]->clear();
    panels_[3]->setText(downloads_ ? DownloadCountersText(downloads_->DownloadsDone(), downloads_->DownloadsQueued())
                                   : DownloadCountersText(0, 0));
    // Only the item and total gauges are reset, and the drive gauge keeps its value.
    for (QProgressBar* g : {itemGauge_, totalGauge_}) {
        g->setMaximum(100);
        g->setValue(0);
    }
}

void TFormMain::HideStatusLabel()
{
    status_->clear();
    status_->hide();
}

void TFormMain::ResetJobGauges()
{
    itemGauge_->setValue(0);
    totalGauge_->setValue(0);
}

void TFormMain::SetStatusText(const QString& text)
{
    status_->setText(text);
    // statusHint_ is kept because Timer1Timer rebuilds the label from it on every tick.
    statusHint_ = text;
    status_->setToolTip(text);
}

void TFormMain::SetStatusPanelText(const QString& text, int panel)
{
    // A panel index outside 0 to 4 is ignored. StatusPanelText returns an empty string for such an
    // index.
    if (panel >= 0 && panel < panels_.size())
        panels_[panel]->setText(text);
}

QString TFormMain::StatusPanelText(int panel) const
{
    return panel >= 0 && panel < panels_.size() ? panels_[panel]->text() : QString();
}

void TFormMain::AddReportLine(const QString& text) { reportEdit_->appendPlainText(text); }

QString TFormMain::ReportText() const { return reportEdit_->toPlainText(); }

void TFormMain::ShowNewestReportLine()
{
    reportPage_->ShowNewestLine();
    if (pageControl_->currentWidget() == reportPage_)
        ScrollToNewestReportLine();
}

void TFormMain::ScrollToNewestReportLine()
{
    // Once the page is laid out (it may have just come forward): on a short
    // screen the memo's foot may stand below the window's scrolled view.
    QTimer::singleShot(0, this, [this] {
        auto* scroll = qobject_cast<QScrollArea*>(centralWidget());
        const QRect line = reportPage_->NewestLineRect();
        if (!scroll || line.isEmpty() || pageControl_->currentWidget() != reportPage_)
            return;
        // The line's center is mapped from the editor's viewport into the scrolled content.
        // ensureVisible then scrolls the outer area so the whole line height is in view.
        const QPoint at = reportEdit_->viewport()->mapTo(scroll->widget(), line.center());
        scroll->ensureVisible(at.x(), at.y(), 0, line.height());
    });
}

void TFormMain::SetItemProgress(int value) { itemGauge_->setValue(ClampGauge(value, itemGauge_->maximum())); }
// A negative maximum becomes 0, and values set later are clamped to the current maximum.
void TFormMain::SetItemMax(int value) { itemGauge_->setMaximum(qMax(0, value)); }
void TFormMain::SetTotalMax(int value) { totalGauge_->setMaximum(qMax(0, value)); }

void TFormMain::SetTotalProgress(int value)
{
    totalGauge_->setValue(ClampGauge(value, totalGauge_->maximum()));
    // When a percentage can be derived from the total gauge, the title shows it together with the
    // plain caption.
    if (const auto percent = GaugePercent(totalGauge_->value(), totalGauge_->maximum()))
        setWindowTitle(CaptionWithPercent(*percent, windowTitle_));
}

// A non-empty name marks a job as running for ConfirmQuit and closeEvent, and closeEvent calls
// stop to end it on a close.
void TFormMain::SetRunningJob(const QString& name, std::function<void()> stop)
{
    runningJob_ = name;
    stopRunningJob_ = std::move(stop);
}

void TFormMain::OnJobStarted()
{
    // Restarts the clock and spinner for each job, so the elapsed time counts from this start.
    jobClock_.start();
    timer1_->setInterval(200);
    spinner_ = Spinner{};
    timer1_->start();
}

void TFormMain::OnJobStopped(bool success)
{
    timer1_->stop();
    QPalette pal = status_->palette();
    // The status label keeps the success or failure color until ResetStatusDisplay restores the
    // resting color.
    pal.setColor(QPalette::Window, success ? StatusSuccessColor : StatusFailureColor);
    status_->setPalette(pal);
    panels_[1]->clear();
}

void TFormMain::OnUsbBytesWritten(qint64 bytes)
{
    drive_->AddWrittenBytes(bytes);
    // DriveGaugeFor turns the drive's used and total bytes into the gauge's range, position and
    // tooltip.
    const DriveGauge g = DriveGaugeFor(drive_->UsedBytes(), drive_->TotalBytes());
    driveGauge_->setMaximum(g.max);
    driveGauge_->setValue(ClampGauge(g.position, g.max));
    driveGauge_->setToolTip(g.hint);
}

namespace {
// The tools a job turns off while it runs.
constexpr ToolImage JobTools[] = {ToolImage::RunDownloads, ToolImage::SearchUsb, ToolImage::CreateIso,
                                  ToolImage::CreateUsb};
// The drive's items a USB job turns off while it runs, and back on after.
constexpr MenuId UsbJobItems[] = {MenuId::MenuUSBSearch,     MenuId::MenuUSBHideHD,     MenuId::MenuUSBEstDir,
                                  MenuId::MenuUSBFormat,     MenuId::MenuUSBRWiso,      MenuId::MenuUSBUpdateMenu,
                                  MenuId::MenuUSBFixTivanel, MenuId::MenuUSBFixBootsect};
} // namespace

// Every job turns off the job tools, the drive box, ISO and USB creation and Help. A USB job also
// turns off the drive items and the USB test.
void TFormMain::DisableJobControls(const QString& jobMode)
{
    const bool usb = jobMode == QLatin1String("USB");
    for (ToolImage tool : JobTools)
        Tool(tool)->setEnabled(false);
    Tool(ToolImage::RunDownloads)->shape()->setBrushStyle(Qt::NoBrush);
    usbCombo_->setEnabled(false);
    for (MenuId id : {MenuId::MenuISOCrea, MenuId::MenuUSBCrea, MenuId::MenuHelp})
        SetItemEnabled(id, false);
    if (!usb)
        return;
    SetItemEnabled(MenuId::MenuUSBrepeatCopy, false);
    for (MenuId id : UsbJobItems)
        SetItemEnabled(id, false);
    SetItemEnabled(MenuId::MenuTestUSB, false);
    Tool(ToolImage::TestUsb)->setEnabled(false);
    Tool(ToolImage::TestUsb)->shape()->setBrushStyle(Qt::NoBrush);
}

void TFormMain::EnableJobControls(const QString& jobMode)
{
    const bool usb = jobMode == QLatin1String("USB");
    for (ToolImage tool : JobTools)
        Tool(tool)->setEnabled(true);
    Tool(ToolImage::RunDownloads)->shape()->setBrushStyle(Qt::SolidPattern);
    usbCombo_->setEnabled(true);
    for (MenuId id : {MenuId::MenuISOCrea, MenuId::MenuHelp})
        SetItemEnabled(id, true);
    const QString drive = usbCombo_->currentText();
    // An empty text or the placeholder "USB" means no drive is chosen.
    const bool driveChosen = !drive.isEmpty() && drive != QLatin1String("USB");
    if (usb) {
        SetItemEnabled(MenuId::MenuUSBCrea, true);
        for (MenuId id : UsbJobItems)
            SetItemEnabled(id, true);
        TImage* testUsb = Tool(ToolImage::TestUsb);
        // The USB test comes back only when the ISO test is available and a drive is chosen.
        if (Tool(ToolImage::TestIso)->isEnabled() && driveChosen) {
            testUsb->setEnabled(true);
            testUsb->shape()->setBrushStyle(Qt::SolidPattern);
            SetItemEnabled(MenuId::MenuTestUSB, true);
        }
    } else if (driveChosen) {
        SetItemEnabled(MenuId::MenuUSBCrea, true);
    }
    // Clearing the name means ConfirmQuit no longer mentions a job and closeEvent no longer waits
    // for one.
    SetRunningJob({});
    // A close that waited for the job's final event goes on now.
    if (closeAfterJob_) {
        closeAfterJob_ = false;
        // Queued, so the close runs after this handler returns. closeEvent then finds no running
        // job and, with quitting_ already set, asks nothing.
        QMetaObject::invokeMethod(this, &QWidget::close, Qt::QueuedConnection);
    }
}

// A job is about to ask: the job itself shows the boxes through the prompts
// and has sudo check each answer on its own thread, so the window goes on
// drawing meanwhile; a cancelled box ends the job (with its error event), not
// the program in the middle of a write.
void TFormMain::AskSudoPassword() {}

void TFormMain::EnableUSBMenu() { SetItemEnabled(MenuId::MenuUSB, true); }

// ---- hooks callable from any thread ----------------------------------------

void TFormMain::SetMainStatusText(const QString& text)
{
    // AutoConnection runs the call directly on the window's thread and queues it from any other
    // thread. Only the label changes here, not statusHint_, so while Timer1 runs its next tick
    // puts the hint back.
    QMetaObject::invokeMethod(
        this, [this, text] { status_->setText(text); }, Qt::AutoConnection);
}

void TFormMain::SetMainStatusPanelText(int panel, const QString& text)
{
    QMetaObject::invokeMethod(
        this, [this, panel, text] { SetStatusPanelText(text, panel); }, Qt::AutoConnection);
}

void TFormMain::AddMainReportLine(const QString& text)
{
    QMetaObject::invokeMethod(
        this, [this, text] { AddReportLine(text); }, Qt::AutoConnection);
}

void TFormMain::SetUSBMenuEnabled(bool on)
{
    QMetaObject::invokeMethod(
        this, [this, on] { SetItemEnabled(MenuId::MenuUSB, on); }, Qt::AutoConnection);
}

// ---- window-level handlers ------------------------------------------------

void TFormMain::LogoImageClick()
{
    const QString home = program_.endpoints.homePageUrl;
    // A blank home page gives an information box instead of an empty link.
    if (home.trimmed().isEmpty()) {
        Prompts().message(QStringLiteral("VELKO Tallimor"), Tr(rsnohomepage), Severity::Information);
        return;
    }
    const QUrl url(TrackedAddress(home, programVersion_, QStringLiteral("/index.php")));
    // Only an http or https address from TrackedAddress is opened.
    if (url.scheme() == "http" || url.scheme() == "https")
        Prompts().openUrl(url);
}

void TFormMain::refreshListClick()
{
    // Reloads every catalog and the selection list from charger.xml in CFG, then restarts the
    // downloads.
    LoadAllCatalogs(*this);
    LoadSelectionList(program_.CfgPath(QStringLiteral("charger.xml")));
    Downloads().StartUp();
    SetItemEnabled(MenuId::MenuUSB, true);
    ResetStatusDisplay();
    // The reloaded catalogs know nothing of the chosen drive: its installed
    // marks and its "Installed" filter item come from the drive again.
    USBComboChange();
    // Each block filters its reloaded rows again.
    for (CatalogListBlock* block : blocks_)
        block->RunFilter();
    panels_[0]->setText(Tr(rsready));
    // The banner comes again when the internet answers; the check runs
    // beside the event loop, so the catalogs do not wait for it.
    QPointer<TFormMain> self(this);
    // Same guard as in FormActivate: a deleted window, or no update controller, does nothing when
    // the check answers.
    settings_->CheckConnectivity(600, true, true, [self](bool online) {
        if (self && online && self->updates_)
            self->updates_->StartBanner();
    });
}

void TFormMain::btnClearReportClick() { reportEdit_->clear(); }

void TFormMain::OnBannerLoaded(const QStringList& lines) { htmlPro_->setHtml(lines.join('\n')); }

bool TFormMain::ConfirmQuit(bool exitCommand)
{
    QString text = Tr(rsexitquestion);
    if (!runningJob_.isEmpty())
        text = FormatRes(rsstillrunning, "%s", {runningJob_}) + "\n" + text;
    if (qemu_ && qemu_->Busy())
        text = FormatRes(rsqemurunningatclose, "%s", {qemu_->RunningTest()}) + "\n" + text;
    if (!Prompts().confirm(Tr(rsexittitle), text))
        return false;
    // The "1" marks a quit from the exit command in the log, as opposed to a closed window.
    LogLine(exitCommand ? QStringLiteral("Closing VELKO 1") : QStringLiteral("Closing VELKO"));
    return true;
}

bool TFormMain::closeAllClick()
{
    if (!ConfirmQuit(true))
        return false;
    // These four working files under appDir are removed only on the exit command, not on a plain
    // window close.
    for (const char* file : {"CheckContiguous.txt", "CFG/TestoNomeISO.txt", "CFG/uninstalled.ini", "CFG/VociMenu.ini"})
        RemoveBeneath(program_.appDir, QString::fromLatin1(file), Removing::File);
    // Set before close() so closeEvent does not ask a second time.
    quitting_ = true;
    close();
    return true;
}

void TFormMain::closeEvent(QCloseEvent* event)
{
    // A close from the title bar asks here, while closeAllClick has already asked.
    if (!quitting_ && !ConfirmQuit(false)) {
        event->ignore();
        return;
    }
    // The QEMU test is handled before a running job. In either case the event is ignored and
    // quitting_ keeps the later retry from asking again.
    if (qemu_ && qemu_->Busy()) {
        // QEMU goes first; the window closes once the test has ended.
        qemu_->Stop();
        event->ignore();
        quitting_ = true;
        closeAfterQemu_ = true;
        return;
    }
    // The job's final event reaches EnableJobControls, which queues the close again because
    // closeAfterJob_ is set.
    if (!runningJob_.isEmpty() && stopRunningJob_) {
        // Stop the job and let its final event arrive before the window goes.
        stopRunningJob_();
        event->ignore();
        quitting_ = true;
        closeAfterJob_ = true;
        return;
    }
    Downloads().closeThDownload();
    // Separator lines are logged only for a close that did not come through closeAllClick or a
    // wait for QEMU or a job. The result is five lines of 41 characters made of "=", "*", "-", "*"
    // and "=".
    if (!quitting_) {
        for (const char* line : {"=", "*", "-", "*", "="})
            LogLine(QString(41, QLatin1Char(line[0])));
    }
    event->accept();
}
