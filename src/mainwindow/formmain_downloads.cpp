// The window side of the download queue: the Downloader page, the toolbar's
// runDL, the highlight shapes, panel 3's counters, the download list's popup
// and the Downloader menu's list items.
#include "core/ini.h"
#include "core/secret_store.h"
#include "mainwindow/controllers/catalog_tabs.h"
#include "mainwindow/controllers/download_controller.h"
#include "mainwindow/controllers/job_display.h"
#include "mainwindow/pages/selectors.h"
#include "mainwindow/formmain.h"
#include "mainwindow/pages/downloads_page.h"
#include "mainwindow/pages/shape_image.h"

#include <QAction>
#include <QLabel>
#include <QMenu>
#include <QStackedWidget>
#include <QTreeWidget>

namespace {
// Highlight colour for active downloads, also compared against a shape's current colour to tell
// whether that shape is still lit.
const QColor Lime(0x00, 0xFF, 0x00);

int RowKindOf(const Software& entry)
{
    const CatalogList list = CatalogTabs::ListOfCatalogFile(entry.CatalogFile);
    // Maps an entry to the row kind of its catalog list, with SoftEng folded into kind 4. For
    // example, an entry from the SoftEng catalog gives 4.
    return list == CatalogList::SoftEng ? 4 : int(list);
}
} // namespace

void TFormMain::WireDownloads()
{
    // The hooks let the controller reset the window's status display and ask for the proxy
    // password, which returns through the callback.
    DownloadHooks hooks;
    hooks.resetStatusDisplay = [this] { ResetStatusDisplay(); };
    hooks.proxyPassword = [](std::function<void(const QString&)> then) { ProxyPassword(std::move(then)); };
    downloads_ = new DownloadController(program_, catalogs_, std::move(hooks), this);
    DownloadController* dl = downloads_;
    TDownloadsPage* page = downloadsPage_;
    // Registers the controller with the catalog tabs.
    tabs_->Controllers.downloads = dl;

    // The page redraws from the controller's current rows and slots rather than from the signal's
    // arguments.
    connect(dl, &DownloadController::rowsChanged, page, [dl, page] { page->ShowRows(dl->Rows()); });
    connect(dl, &DownloadController::slotChanged, page, [dl, page](int slot) { page->ShowSlot(slot, dl->Slot(slot)); });
    TImage* runImage = Tool(ToolImage::RunDownloads);
    TShape* runShape = runImage->shape();
    TShape* dlShape = pageShapes_[5];
    // While lime is on, the run tool and the Downloader page shape are both lit.
    connect(dl, &DownloadController::buttonsChanged, this, [this, dl, page, runShape, dlShape, runImage] {
        const DownloadController::ButtonState& b = dl->Buttons();
        page->ShowButtons(b);
        runImage->setEnabled(b.runEnabled);
        // When lime goes off, a run shape still lime returns to the rest colour, any other colour
        // stays, and runShapeSolid decides the fill.
        if (b.lime)
            runShape->setBrush(Lime, Qt::SolidPattern);
        else
            runShape->setBrush(runShape->brushColor() == Lime ? ToolRestColor : runShape->brushColor(),
                               b.runShapeSolid ? Qt::SolidPattern : Qt::NoBrush);
        // The page shape returns to the chosen-page colour only if it was lime. It is solid only
        // while page 5 is current; otherwise it is left untouched.
        if (b.lime)
            dlShape->setBrush(Lime, Qt::SolidPattern);
        else if (dlShape->brushColor() == Lime)
            dlShape->setBrush(ChosenPageColor, pageControl_->currentIndex() == 5 ? Qt::SolidPattern : Qt::NoBrush);
    });
    connect(dl, &DownloadController::countersChanged, this,
            [this](int done, int queued) { panels_[3]->setText(DownloadCountersText(done, queued)); });
    connect(dl, &DownloadController::reportLine, this, &TFormMain::AddReportLine);
    connect(dl, &DownloadController::statusPanel, this,
            [this](int panel, const QString& text) { SetStatusPanelText(text, panel); });
    connect(dl, &DownloadController::statusText, this, &TFormMain::SetStatusText);
    connect(dl, &DownloadController::downloadEnded, this, &TFormMain::ShowNewestReportLine);
    // Switches to page 5, the Downloader page.
    connect(dl, &DownloadController::showPage, this, [this] { ImageClick(5); });
    connect(dl, &DownloadController::entryBound, this, [this](const SoftwarePtr& entry) {
        SyncSelectedEntry(*entry);
        const int kind = RowKindOf(*entry);
        // The row is refreshed under the entry's own kind even when it was found in the SoftEng
        // list.
        CatalogRow row = FindListItem(kind, *entry);
        // The Extra row kind stands for the useful software too.
        if (!row && kind == 4)
            row = tabs_->FindListItem(int(CatalogList::SoftEng), *entry);
        if (row)
            RefreshListItem(kind, row, *entry);
        // The selection is shown again whether or not a row was found.
        ShowSelection();
    });

    connect(page, &TDownloadsPage::startClicked, dl, &DownloadController::startDLClick);
    connect(page, &TDownloadsPage::clearClicked, dl, &DownloadController::clearDLClick);
    connect(page, &TDownloadsPage::numDLChanged, dl, &DownloadController::NumDLChange);
    connect(page, &TDownloadsPage::stopClicked, dl, &DownloadController::closeSingleThread);
    connect(page, &TDownloadsPage::rowDoubleClicked, dl, &DownloadController::ListDownloadDblClick);
    // The popup opens only when the row index is valid for the current rows.
    connect(page, &TDownloadsPage::rowMenuRequested, this, [this](int row, const QPoint& global) {
        if (OpenPopupDownloadList(row))
            Menu(MenuId::PopupDownloadList)->popup(global);
    });
    connect(runImage, &TImage::clicked, dl, &DownloadController::startDLClick);
    page->ShowNumDL(dl->NumDL());

    // Each of these acts on the row that OpenPopupDownloadList saved when the popup opened.
    Wire(MenuId::PopupUp, [this] { downloads_->PopupUp(popupItemDown_); });
    Wire(MenuId::PopupDown, [this] { downloads_->PopupDown(popupItemDown_); });
    Wire(MenuId::PopupDeleteDown, [this] { downloads_->PopupDeleteDown(popupItemDown_); });
    Wire(MenuId::MenuDownSaveList, [this] { downloads_->MenuDownSaveListClick(); });
    Wire(MenuId::MenuDownLoadList, [this] { downloads_->MenuDownLoadListClick(); });
    // The catalog popups' download items act on the row their menu opened on.
    Wire(MenuId::PopupDownload, [this] {
        if (popupItem_)
            downloads_->DownloadColumnClick(popupItem_.entry, false);
    });
    Wire(MenuId::PopupDownloadSE, [this] {
        if (popupItemSE_)
            downloads_->DownloadColumnClick(popupItemSE_.entry, false);
    });
    Wire(MenuId::PopupTestLink, [this] {
        if (popupItem_)
            downloads_->testLinkDown(popupItem_.entry);
    });
}

// With 3 rows, row 0 disables Up, row 2 disables Down, and row 3 returns false without opening the
// menu and leaves popupItemDown_ unchanged.
bool TFormMain::OpenPopupDownloadList(int row)
{
    const int count = int(downloads_->Rows().size());
    if (row < 0 || row >= count)
        return false;
    popupItemDown_ = row;
    SetItemEnabled(MenuId::PopupUp, row > 0);
    SetItemEnabled(MenuId::PopupDown, row < count - 1);
    return true;
}
