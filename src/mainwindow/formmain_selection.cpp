// The window side of the selection: the controller's hooks from the menus and
// the drive, what a change of the selection shows (ticks, badges, the size
// box, panel 4), the rows a binding refreshes, drops on the window and the
// opening of the lists' popups with their selection items.
#include "core/program_settings.h"
#include "core/messages.h"
#include "dialogs/setpersistence.h"
#include "mainwindow/controllers/catalog_tabs.h"
#include "mainwindow/controllers/download_controller.h"
#include "mainwindow/controllers/drive_controller.h"
#include "mainwindow/controllers/selection.h"
#include "mainwindow/controllers/settings_controller.h"
#include "mainwindow/controllers/build_controller.h"
#include "mainwindow/formmain.h"
#include "mainwindow/pages/catalog_block.h"
#include "mainwindow/pages/shape_image.h"

#include <QAction>
#include <QComboBox>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QLabel>
#include <QMenu>
#include <QMimeData>
#include <QTreeView>

namespace {
// PopupSelectISO's caption: Change ISO for an entry already bound to an image, Search ISO
// otherwise.
constexpr ResString rschangeiso{"rschangeiso", "Change ISO"};
constexpr ResString rssearchiso{"rssearchiso", "Search ISO"};
// The row menu's first item: what a click does to the row's tick.
constexpr ResString rspopupselect{"rspopupselect", "Select"};
constexpr ResString rspopupdeselect{"rspopupdeselect", "Deselect"};

// The lists with a selector badge.
constexpr CatalogList BadgedLists[] = {CatalogList::Antivirus, CatalogList::Utility, CatalogList::Linux,
                                       CatalogList::Windows, CatalogList::Extra};

// Picks one list's count from the totals; an out-of-range value gives 0.
int CountOf(const TabCounts& c, CatalogList list)
{
    switch (list) {
    case CatalogList::Antivirus:
        return c.antivirus;
    case CatalogList::Utility:
        return c.utility;
    case CatalogList::Linux:
        return c.linuxCount;
    case CatalogList::Windows:
        return c.windows;
    case CatalogList::Extra:
        return c.extra;
    case CatalogList::SoftEng:
        return c.software;
    }
    return 0;
}

// The row kind of FindListItem and RefreshListItem for an entry's list.
int RowKind(CatalogList list) { return list == CatalogList::SoftEng ? 4 : int(list); }
} // namespace

void TFormMain::WireSelection()
{
    // The hooks are how the controller reads the window's menu ticks, chosen drive and ISO folder,
    // and opens its dialogs.
    SelectionHooks hooks;
    hooks.efiMenu = [this] { return Item(MenuId::MenuUSBEFI)->isChecked(); };
    hooks.persistenceOn = [this] { return Item(MenuId::MenuUSBPersistenceOn)->isChecked(); };
    // In use means the item that disables it is enabled and unticked.
    hooks.tivanelInUse = [this] {
        const QAction* a = Item(MenuId::MenuUSBDisabTivanel);
        return a->isEnabled() && !a->isChecked();
    };
    // Read from the settings file on each call, not from a cached copy.
    hooks.restorePersistence = [this] { return ProgramSettings(program_.appDir).Read(Setting::Persistence); };
    hooks.chosenDrive = [this] { return ChosenDrive(); };
    hooks.isoDirectory = [this] { return settings_->Config().isoDirectory; };
    hooks.downloadColumnClick = [this](const SoftwarePtr& entry, bool askConfirm) {
        // Download requests do nothing while downloads_ is null.
        if (downloads_)
            downloads_->DownloadColumnClick(entry, askConfirm);
    };
    // Application-modal: the window takes no input while it is open.
    hooks.askPersistence = [this](const Software& entry) {
        TSetPersistence::Ask(program_.appDir, entry, Prompts(), this);
    };
    selection_ = new SelectionController(program_, catalogs_, std::move(hooks), this);
    // The one selection controller serves the tabs both as the selection and as the binding
    // controller.
    tabs_->Controllers.selection = selection_;
    tabs_->Controllers.binding = selection_;
    connect(selection_, &SelectionController::selectionChanged, this, &TFormMain::ShowSelection);
    connect(selection_, &SelectionController::repeatCopyInvalidated, this, [this] { build_->ForgetRepeatCopy(); });
    connect(selection_, &SelectionController::entryChanged, this, [this](const SoftwarePtr& entry) {
        // The entry's list is worked out from its catalog file name; if a row is found for it,
        // that row is redrawn, otherwise nothing happens.
        const int kind = RowKind(CatalogTabs::ListOfCatalogFile(entry->CatalogFile));
        if (const CatalogRow row = FindListItem(kind, *entry))
            RefreshListItem(kind, row, *entry);
    });
    connect(selection_, &SelectionController::reportLine, this, &TFormMain::AddReportLine);

    // Drops are taken on the whole window; dragEnterEvent narrows them to URL drops.
    setAcceptDrops(true);
    for (int i = 0; i < CatalogListCount; ++i) {
        const auto list = CatalogList(i);
        QTreeView* view = Block(list)->View();
        view->setContextMenuPolicy(Qt::CustomContextMenu);
        connect(view, &QWidget::customContextMenuRequested, this, [this, list, view](const QPoint& pos) {
            const QModelIndex index = view->indexAt(pos);
            // The view shows a filter proxy, so the index is mapped to the source model's row; a
            // click on empty space gives -1, and the menu opens only when OpenPopupList finds an
            // entry for the row.
            const int row = index.isValid() ? Block(list)->Filter()->mapToSource(index).row() : -1;
            if (OpenPopupList(list, row))
                Menu(list == CatalogList::SoftEng ? MenuId::PopupSOFENG : MenuId::PopupList)
                    ->popup(view->viewport()->mapToGlobal(pos));
        });
    }
    // The selection items of both popups act on the row the menu opened on.
    auto onRow = [this](MenuId id, const CatalogRow& row, std::function<void(const SoftwarePtr&)> act) {
        // The handler holds a reference to popupItem_ or popupItemSE_, so it acts on whichever row
        // the last popup opened on, and does nothing once that row has been cleared, as after a
        // delete.
        Wire(id, [&row, act] {
            if (row)
                act(row.entry);
        });
    };
    // Flips the tick of the row's entry, judged by its ID.
    auto toggle = [this](const SoftwarePtr& e) { selection_->Toggle(e, !selection_->IsSelected(e->ID)); };
    auto choose = [this](const SoftwarePtr& e) { selection_->setISOfolder(e); };
    auto remove = [this](const SoftwarePtr& e) { selection_->removeISOfolder(e); };
    onRow(MenuId::PopupItemCheck, popupItem_, toggle);
    onRow(MenuId::PopupItemCheckSE, popupItemSE_, toggle);
    onRow(MenuId::PopupSelectISO, popupItem_, choose);
    onRow(MenuId::PopupSelectISOSE, popupItemSE_, choose);
    onRow(MenuId::PopupRemove, popupItem_, remove);
    onRow(MenuId::PopupRemoveSE, popupItemSE_, remove);
    // Called once while wiring so the badges and the size box start in step with the loaded
    // selection.
    ShowSelection();
}

void TFormMain::LoadSelectionList(const QString& path) { selection_->LoadSelectionList(path); }

void TFormMain::ShowSelection()
{
    selected_ = selection_->SelectedSoftware();
    tabs_->RemarkSelection();
    const SpazioDisplay spazio = selection_->Spazio();
    spazioIso_->setText(spazio.caption);
    QPalette pal = spazioIso_->palette();
    // Red and Green map to fixed colours (green is 0,128,0); any other value keeps the window's
    // own text colour.
    pal.setColor(QPalette::WindowText, spazio.colour == SpazioColour::Red     ? QColor(255, 0, 0)
                                       : spazio.colour == SpazioColour::Green ? QColor(0, 0x80, 0)
                                                                              : palette().color(QPalette::WindowText));
    spazioIso_->setPalette(pal);
    const TabCounts counts = selection_->Totals().Counts();
    // Five lists get a badge; SoftEng has only its count label, and panel 4 shows the overall
    // count.
    for (CatalogList list : BadgedLists)
        ChangeNSelect(Block(list)->CountLabel(), badgeShapes_[size_t(list)], badgeLabels_[size_t(list)],
                      CountOf(counts, list));
    Block(CatalogList::SoftEng)->CountLabel()->setText(QString::number(counts.software));
    panels_[4]->setText(QString::number(selection_->Totals().Count()));
}

// Empties the popup row for that side: the SE row for SoftEng, the shared row for every other
// list.
void TFormMain::ForgetPopupItem(CatalogList list) { (list == CatalogList::SoftEng ? popupItemSE_ : popupItem_) = {}; }

bool TFormMain::OpenPopupList(CatalogList list, int modelRow)
{
    CatalogListModel* model = tabs_->Model(list);
    const CatalogRow row{model, modelRow, model->Entry(modelRow)};
    // A row with no entry opens no menu.
    if (!row)
        return false;
    const bool bound = row.entry->IsBound();
    // The first item reads Deselect when the entry is already selected and Select otherwise;
    // ticking, removing and, for the general lists, opening the folder need a bound image.
    const QString check = Tr(selection_->IsSelected(row.entry->ID) ? rspopupdeselect : rspopupselect);
    const QString select = bound ? Tr(rschangeiso) : Tr(rssearchiso);
    if (list == CatalogList::SoftEng) {
        popupItemSE_ = row;
        Item(MenuId::PopupItemCheckSE)->setText(check);
        SetItemEnabled(MenuId::PopupItemCheckSE, bound);
        SetItemEnabled(MenuId::PopupRemoveSE, bound);
        // Only the user's own useful software can be deleted.
        SetItemEnabled(MenuId::PopupDeleteSE, row.entry->CatalogFile == QLatin1String("QEB_SOF_my.xml"));
        Item(MenuId::PopupSelectISOSE)->setText(select);
        return true;
    }
    popupItem_ = row;
    // page is the list's enum value: Download hides on page 3, Modify Extra shows only on page 4,
    // and Delete shows on both.
    const int page = int(list);
    Item(MenuId::PopupItemCheck)->setText(check);
    SetItemEnabled(MenuId::PopupItemCheck, bound);
    Item(MenuId::PopupOpenISO)->setVisible(bound);
    Item(MenuId::PopupRemove)->setVisible(bound);
    Item(MenuId::PopupSelectISO)->setText(select);
    SetItemEnabled(MenuId::PopupUninstall, row.entry->Installed);
    Item(MenuId::PopupDownload)->setVisible(page != 3);
    Item(MenuId::PopupModifyExtra)->setVisible(page == 4);
    Item(MenuId::PopupDelete)->setVisible(page == 3 || page == 4);
    return true;
}

void TFormMain::dragEnterEvent(QDragEnterEvent* event)
{
    // Only drags that carry URLs are accepted.
    if (event->mimeData()->hasUrls())
        event->acceptProposedAction();
}

void TFormMain::dropEvent(QDropEvent* event)
{
    if (!event->mimeData()->hasUrls())
        return;
    event->acceptProposedAction();
    // The dropped URLs are handed to the selection controller as one list.
    selection_->DropUrls(event->mimeData()->urls());
}
