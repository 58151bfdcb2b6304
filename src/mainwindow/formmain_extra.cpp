/*
 * Runs the main window's Extra menu and the tabs' Add buttons for entries the user makes. Wire
 * binds fixed menu items and Add buttons to member handlers through member-function pointers.
 * LoadExtraFiles then fills three sub-menus with run-time entries read from the extra ini file.
 * Each run-time entry is a QAction that carries its raw text in a dynamic property; that property
 * marks it as run-time and is what the removal handlers act on. Changes go to the ini file first
 * and are checked by the writer's result or by reading the file back; only then do the menus
 * change. The editor openers run a dialog, then reload and refilter the matching tab.
 */
#include "mainwindow/formmain_extra.h"

#include "bootmenu/extra_ini.h"
#include "core/logs.h"
#include "core/ui_prompts.h"
#include "dialogs/formextra.h"
#include "dialogs/formextraitem.h"
#include "dialogs/formother.h"
#include "dialogs/formwin.h"
#include "dialogs/insertText.h"
#include "dialogs/user_entries.h"
#include "mainwindow/controllers/catalog_tabs.h"
#include "mainwindow/formmain.h"
#include "mainwindow/pages/catalog_block.h"

#include <QAction>
#include <QFileInfo>
#include <QMenu>
#include <QPushButton>

namespace {
// The three sub-menus below hold run-time entries. The two reset items that follow are enabled or
// disabled to match what the file holds.
constexpr MenuId kItems = MenuId::MenuExtraItemMenu;
constexpr MenuId kFolders = MenuId::MenuExtraFolder;
constexpr MenuId kFiles = MenuId::MenuExtraFile;
constexpr MenuId kResetMenu = MenuId::MenuExtraResetmenu;
constexpr MenuId kResetFile = MenuId::MenuExtraResetFile;
// Name of the dynamic property that holds an entry's raw text. Only AddRunTimeEntry sets it, so
// its presence is what tells a run-time entry from a fixed item.
const char* kText = "extraText";

// A caption shows "&" as typed, not as a mnemonic.
QString Caption(const QString& text)
{
    // For example, "C:/A&B" becomes "C:/A&&B" for the caption. The unescaped text stays in the
    // property, so lookups never see the doubled form.
    QString c = text;
    return c.replace(QLatin1Char('&'), QStringLiteral("&&"));
}

// Fills the single %s of a resource string with the entry's text. The result serves as both
// tooltip and status tip.
QString Hint(const ResString& rs, const QString& text) { return FormatRes(rs, "%s", {text}); }
} // namespace

// The object is parented to the form, so Qt deletes it with the window. This keeps the form_
// reference valid for its whole life.
TUserEntries::TUserEntries(TFormMain& form) : QObject(&form), form_(form) {}

// Recomputed from the program folder on each call, not cached.
QString TUserEntries::IniPath() const { return ExtraIniPath(form_.Program().appDir); }

void TUserEntries::Wire()
{
    // Each pair is wrapped in a lambda that copies the member pointer, because the loop's binding
    // does not outlive the loop.
    const QList<std::pair<MenuId, void (TUserEntries::*)()>> items = {
        {MenuId::MenuExtraAdd, &TUserEntries::EXAddClick},
        {MenuId::MenuExtraLoadMenuCFG, &TUserEntries::MenuExtraLoadMenuCFGClick},
        {MenuId::MenuExtraLoadMenuLST, &TUserEntries::MenuExtraLoadMenuLSTClick},
        {MenuId::MenuExtraResetmenu, &TUserEntries::MenuExtraResetmenuClick},
        {MenuId::MenuExtraAddItemMenu, &TUserEntries::MenuExtraAddItemMenuClick},
        {MenuId::MenuExtraAddFolder, &TUserEntries::MenuExtraAddFolderClick},
        {MenuId::MenuExtraAddFile, &TUserEntries::MenuExtraAddFileClick},
        {MenuId::MenuExtraResetFile, &TUserEntries::MenuExtraResetFileClick},
        {MenuId::PopupModifyExtra, &TUserEntries::PopupModifyExtraClick},
    };
    for (const auto& [id, handler] : items)
        form_.Wire(id, [this, h = handler] { (this->*h)(); });
    // QMenu hides action tooltips by default. They are turned on so each run-time entry shows its
    // removal hint.
    for (MenuId sub : {kItems, kFolders, kFiles})
        form_.Menu(sub)->setToolTipsVisible(true);
    const std::pair<CatalogList, void (TUserEntries::*)()> buttons[] = {
        {CatalogList::Extra, &TUserEntries::EXAddClick},
        {CatalogList::Windows, &TUserEntries::WINAddClick},
        {CatalogList::SoftEng, &TUserEntries::SOFTENGAddClick},
    };
    // A block without an Add button returns null and is skipped. Connecting with this as context
    // ends the connection when this object is destroyed.
    for (const auto& [list, handler] : buttons)
        if (QPushButton* add = form_.Block(list)->AddButton()) {
            add->setEnabled(true);
            connect(add, &QPushButton::clicked, this, [this, h = handler] { (this->*h)(); });
        }
}

// ---- the run-time entries --------------------------------------------------------

QString TUserEntries::EntryText(const QAction* entry) { return entry ? entry->property(kText).toString() : QString(); }

QList<QAction*> TUserEntries::RunTimeEntries(MenuId submenu) const
{
    // Only actions carrying the property are kept, so fixed items such as the Add entries never
    // appear. The order is the menu's own order.
    QList<QAction*> list;
    for (QAction* a : form_.Menu(submenu)->actions())
        if (a->property(kText).isValid())
            list << a;
    return list;
}

QList<QAction*> TUserEntries::RunTimeEntries(const QString& submenu) const
{
    // An unknown name, or a name whose menu is missing, gives an empty list instead of a null
    // dereference.
    const std::optional<MenuId> id = MenuIdNamed(submenu);
    return id && form_.Menu(*id) ? RunTimeEntries(*id) : QList<QAction*>();
}

QAction* TUserEntries::AddRunTimeEntry(MenuId submenu, const QString& text, const QString& hint,
                                       void (TUserEntries::*remove)(QAction*))
{
    QMenu* menu = form_.Menu(submenu);
    // The action is parented to the menu, which owns it. The caption is escaped while the property
    // keeps the raw text.
    auto* entry = new QAction(Caption(text), menu);
    entry->setProperty(kText, text);
    entry->setToolTip(hint);
    entry->setStatusTip(hint);
    menu->addAction(entry);
    // The entry pointer is captured, so the chosen removal member receives exactly the action that
    // was clicked.
    connect(entry, &QAction::triggered, this, [this, entry, remove] { (this->*remove)(entry); });
    return entry;
}

void TUserEntries::ClearRunTimeEntries(MenuId submenu)
{
    // RunTimeEntries returns its own list, so detaching entries inside the loop does not disturb
    // the iteration.
    for (QAction* a : RunTimeEntries(submenu))
        DetachEntry(a);
}

void TUserEntries::DetachEntry(QAction* entry)
{
    // Its own click may be running: it goes once control is back in the loop.
    if (auto* menu = qobject_cast<QMenu*>(entry->parent()))
        menu->removeAction(entry);
    // Clearing the property drops the action from RunTimeEntries at once, even though the object
    // itself lives until deleteLater runs.
    entry->setProperty(kText, QVariant());
    entry->deleteLater();
}

void TUserEntries::LoadExtraFiles()
{
    // The file is read once. Entries are appended in the order folders, items, files, without
    // clearing the sub-menus first.
    const ExtraMenuState st = ReadExtraMenuState(IniPath());
    form_.SetItemEnabled(kResetMenu, st.resetMenuEnabled);
    for (const QString& f : st.folders)
        AddRunTimeEntry(kFolders, f, Hint(rsremovefolderhint, f), &TUserEntries::MenuExtraRemFolClick);
    for (const QString& name : st.itemNames)
        AddRunTimeEntry(kItems, name, Hint(rsremoveitemmenuhint, name), &TUserEntries::MenuExtraRemItemClick);
    for (const QString& f : st.files)
        AddRunTimeEntry(kFiles, f, Hint(rsremovefilehint, f), &TUserEntries::MenuExtraRemFileClick);
    form_.SetItemEnabled(kResetFile, st.resetFilesEnabled);
}

void TUserEntries::RebuildItems()
{
    // The whole items sub-menu is rebuilt from the file, because the dialog may have added or
    // removed several items.
    ClearRunTimeEntries(kItems);
    for (const ExtraMenuItem& item : ReadExtraItems(IniPath()))
        AddRunTimeEntry(kItems, item.name, Hint(rsremoveitemmenuhint, item.name), &TUserEntries::MenuExtraRemItemClick);
}

void TUserEntries::UpdateTotal() { form_.ShowSelection(); }

void TUserEntries::WriteFailed()
{
    // The log line is English; the user sees the translated text.
    LogLine(QStringLiteral("Extra menu: ") + IniPath() + " not written");
    form_.Prompts().message(QStringLiteral("VELKO Tallimor"), Tr(rsextranotwritten), Severity::Error);
}

bool TUserEntries::KeepablePath(const QString& path)
{
    // A "|" would cut the path in two in the list; a name that does not
    // exist as given (one that did not survive decoding) would be copied as
    // nothing.
    const bool ok = !path.contains(QLatin1Char('|')) && !HasControlChars(path) && QFileInfo::exists(path);
    // For example, "a|b" or a path that is missing on disk is refused with a warning, and the
    // caller stops.
    if (!ok)
        form_.Prompts().message(QStringLiteral("VELKO Tallimor"), FormatRes(rspathrefused, "%s", {path}),
                                Severity::Warning);
    return ok;
}

bool TUserEntries::ConfirmRemoval(const QString& text)
{
    return form_.Prompts().confirm(FormatRes(rsremoveex, "%s", {text}), FormatRes(rsremoveexa, "%s", {text}));
}

// ---- the handlers ----------------------------------------------------------------------

void TUserEntries::LoadMenuFile(const QString& key, const ResString& title, const ResString& filter)
{
    const QString ini = IniPath();
    const auto chosen = form_.Prompts().chooseFile(
        {Tr(title), ExtraMenuDialogFolder(ini, key, form_.Program().appDir), {Tr(filter)}});
    if (!chosen || !KeepablePath(*chosen))
        return;
    StoreExtraMenuFile(ini, key, *chosen);
    // The read-back must be exactly a one-element list holding the chosen path. Any other value,
    // such as an empty list or an older path, counts as a failed write, and the reset item is left
    // as it was.
    if (ReadExtraPathList(ini, key) != QStringList{*chosen}) {
        WriteFailed();
        return;
    }
    // The reset item is enabled only after the write has been confirmed.
    form_.SetItemEnabled(kResetMenu, true);
    // Kept as asked, but the user learns now, not at boot time, that no
    // build will give it an entry.
    if (key == ExtraKey::MenuGrub4dos)
        form_.Prompts().message(Tr(title), FormatRes(rsgrub4dosnotbooted, "%s", {*chosen}), Severity::Warning);
    // Offers to go straight on to adding a personal folder, through the same handler as the menu
    // item.
    if (form_.Prompts().confirm(Tr(rsaddfolder), Tr(rsaddfolder2)))
        MenuExtraAddFolderClick();
}

void TUserEntries::MenuExtraLoadMenuCFGClick()
{
    LoadMenuFile(ExtraKey::MenuIsolinux, rsloadmenuisolinux, rsextrafiltercfg);
}

void TUserEntries::MenuExtraLoadMenuLSTClick()
{
    LoadMenuFile(ExtraKey::MenuGrub4dos, rsloadmenugrub4dos, rsextrafilterlst);
}

void TUserEntries::MenuExtraResetmenuClick()
{
    // On failure the reset item stays enabled and the status panel is left unchanged.
    if (!ResetExtraMenu(IniPath())) {
        WriteFailed();
        return;
    }
    form_.SetItemEnabled(kResetMenu, false);
    form_.SetStatusPanelText(Tr(rsresetmenu), 1);
}

void TUserEntries::MenuExtraAddItemMenuClick()
{
    TFormExtraItem::Run(form_.Program().appDir, form_.Prompts(), &form_);
    // Runs after the dialog's Run returns.
    RebuildItems();
}

void TUserEntries::AddPersonalPath(bool folder)
{
    const QString ini = IniPath();
    // The flag picks the ini key, the dialog, the sub-menu and the hint, so folders and files
    // share one path through the code.
    const QString key = folder ? ExtraKey::PersonalFolders : ExtraKey::PersonalFiles;
    const QString start = ExtraPathDialogFolder(ini, key, form_.Program().appDir);
    const auto title = folder ? FormatRes(rschoosefolder, "%s", {QStringLiteral("Extra")})
                              : FormatRes(rschoosefile, "%s", {QStringLiteral("Extra")});
    const auto chosen = folder ? form_.Prompts().chooseFolder(title, start)
                               : form_.Prompts().chooseFile({title, start, {}});
    if (!chosen || !KeepablePath(*chosen))
        return;
    // A path already in the list is neither written nor given a second entry. The reset item is
    // still enabled below, since the list is not empty.
    if (!ReadExtraPathList(ini, key).contains(*chosen)) {
        if (!AddExtraPath(ini, key, *chosen)) {
            WriteFailed();
            return;
        }
        if (folder)
            AddRunTimeEntry(kFolders, *chosen, Hint(rsremovefolderhint, *chosen), &TUserEntries::MenuExtraRemFolClick);
        else
            AddRunTimeEntry(kFiles, *chosen, Hint(rsremovefilehint, *chosen), &TUserEntries::MenuExtraRemFileClick);
        UpdateTotal();
    }
    form_.SetItemEnabled(kResetFile, true);
}

void TUserEntries::MenuExtraAddFolderClick() { AddPersonalPath(true); }
void TUserEntries::MenuExtraAddFileClick() { AddPersonalPath(false); }

void TUserEntries::MenuExtraResetFileClick()
{
    if (!ResetExtraPersonal(IniPath())) {
        WriteFailed();
        return;
    }
    // Both sub-menus are cleared only after the file reset succeeds, so a failed write leaves the
    // menus matching the file.
    ClearRunTimeEntries(kFiles);
    ClearRunTimeEntries(kFolders);
    form_.SetItemEnabled(kResetFile, false);
    form_.SetStatusPanelText(Tr(rsresetfiles), 1);
    UpdateTotal();
}

void TUserEntries::MenuExtraRemItemClick(QAction* entry)
{
    // The raw text from the property is used, not the escaped caption. If RemoveExtraItem returns
    // false, the entry stays and no message is shown.
    const QString name = EntryText(entry);
    if (!ConfirmRemoval(name))
        return;
    if (RemoveExtraItem(IniPath(), name))
        DetachEntry(entry);
}

void TUserEntries::RemovePersonalPath(QAction* entry, bool folder)
{
    const QString path = EntryText(entry);
    if (!ConfirmRemoval(path))
        return;
    const QString ini = IniPath();
    const QString key = folder ? ExtraKey::PersonalFolders : ExtraKey::PersonalFiles;
    // The write is checked by counting occurrences of the path. If it was there once before and is
    // still there once after, nothing was written. If the path was not in the file at all (before
    // is 0), the entry is detached whatever happened.
    const qsizetype before = ReadExtraPathList(ini, key).count(path);
    const bool empty = RemoveExtraPath(ini, key, path);
    if (before > 0 && ReadExtraPathList(ini, key).count(path) == before) {
        WriteFailed();
        return;
    }
    DetachEntry(entry);
    // A true result from RemoveExtraPath disables the reset item.
    if (empty)
        form_.SetItemEnabled(kResetFile, false);
    UpdateTotal();
}

void TUserEntries::MenuExtraRemFolClick(QAction* entry) { RemovePersonalPath(entry, true); }
void TUserEntries::MenuExtraRemFileClick(QAction* entry) { RemovePersonalPath(entry, false); }

// ---- the entry editors ---------------------------------------------------------------------

QStringList TUserEntries::BaseEntryNames() const
{
    QStringList names;
    // Null entries and names containing "Windows" in any case are skipped. For example, "windows
    // PE" is left out.
    for (const SoftwarePtr& base : form_.Catalogs().CatalogDER)
        if (base && !base->Name.contains(QLatin1String("Windows"), Qt::CaseInsensitive))
            names << base->Name;
    return names;
}

void TUserEntries::ReloadExtraTab()
{
    // The tab is reloaded from the catalog, then the filter is reapplied so the new rows follow
    // the current filter.
    form_.Tabs().LoadExtraTab();
    form_.Block(CatalogList::Extra)->RunFilter();
}

void TUserEntries::EXAddClick()
{
    const ProgramContext& p = form_.Program();
    TFormExtra::Run(TFormExtra::CreateAdd(p.appDir, p.keys.dataKey, form_.Prompts(), BaseEntryNames(), &form_));
    ReloadExtraTab();
}

void TUserEntries::PopupModifyExtraClick()
{
    const CatalogRow row = form_.PopupItem();
    // Only rows from the Extra catalog can be modified. An empty row or a row from any other
    // catalog returns without a message.
    if (!row || row.entry->CatalogFile != ExtraCatalogName)
        return;
    const ProgramContext& p = form_.Program();
    TFormExtra::Run(
        TFormExtra::CreateModify(p.appDir, p.keys.dataKey, form_.Prompts(), BaseEntryNames(), *row.entry, &form_));
    ReloadExtraTab();
}

void TUserEntries::WINAddClick()
{
    UiPrompts& ui = form_.Prompts();
    const QString title = QStringLiteral("VELKO Tallimor");
    const SoftwarePtr selected = form_.Tabs().SelectedWinItem;
    if (!selected) {
        ui.message(title, Tr(rsselectwin), Severity::Information);
        return;
    }
    // Two fixed IDs are refused with a message: one matched exactly, the other as a substring.
    if (selected->ID == QLatin1String("s-win-Ins-0002-06") ||
        selected->ID.contains(QLatin1String("s-win-PE2-0100-0"))) {
        ui.message(title, Tr(rsdisabled) + " " + Tr(rsincomparam), Severity::Information);
        return;
    }
    SoftwarePtr templ;
    // The template is the CatalogWIN entry whose ID equals the stem of the selected ID; if several
    // match, the last one wins. A selection that is not derived, or that has no template, is
    // refused.
    const QString stem = WindowsIdStem(selected->ID);
    for (const SoftwarePtr& e : form_.Catalogs().CatalogWIN)
        if (e && e->ID == stem)
            templ = e;
    if (!selected->IsDerived || !templ) {
        ui.message(title, Tr(rswinnoadd), Severity::Information);
        return;
    }
    const ProgramContext& p = form_.Program();
    TFormWIN::Run(p.appDir, p.keys.dataKey, ui, *templ, &form_);
    form_.Tabs().LoadWindowsTab();
    form_.Block(CatalogList::Windows)->RunFilter();
    // The selection is cleared after the reload, so the next click needs a fresh choice.
    form_.Tabs().SelectedWinItem.reset();
}

void TUserEntries::SOFTENGAddClick()
{
    const ProgramContext& p = form_.Program();
    TFormOther::Run(p.appDir, p.keys.dataKey, form_.Prompts(), &form_);
    // Reloads and refilters the software tab.
    form_.Tabs().LoadSoftwareTab();
    form_.Block(CatalogList::SoftEng)->RunFilter();
}
