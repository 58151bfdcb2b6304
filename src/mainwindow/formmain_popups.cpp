/*
 * Carries out the catalog lists' right-click items for opening an entry's home page or image
 * folder, renaming it through the single-text dialog and deleting the user's own entries. Wire
 * gives each popup item a lambda that reads the window's popup row (the general one or the SoftEng
 * one) at click time, so the item acts on the row the menu last opened on. Delete runs in a fixed
 * order: confirm, update the files through DeleteFromFiles, then the selection, the list model and
 * the window's catalogs, and last clear the popup row.
 */
#include "mainwindow/formmain_popups.h"
#include "core/write_behind.h"

#include "bootmenu/extra_ini.h"
#include "core/catalog_readers.h"
#include "core/ini.h"
#include "core/iso_lists.h"
#include "core/logs.h"
#include "dialogs/insertText_entry.h"
#include "downloads/download_messages.h"
#include "mainwindow/controllers/catalog_tabs.h"
#include "mainwindow/controllers/selection.h"
#include "mainwindow/formmain.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUrl>

namespace {
const QString kUserSoftware = QStringLiteral("QEB_SOF_my.xml");

// Returns the catalog set's member for a list; a value outside the six cases falls back to the
// antivirus catalog.
SoftwareList& CatalogOf(CatalogLists& c, CatalogList list)
{
    switch (list) {
    case CatalogList::Windows:
        return c.CatalogWIN;
    case CatalogList::Extra:
        return c.CatalogEXT;
    case CatalogList::SoftEng:
        return c.CatalogSOF;
    case CatalogList::Antivirus:
        return c.CatalogAVR;
    case CatalogList::Utility:
        return c.CatalogUTI;
    case CatalogList::Linux:
        return c.CatalogLNX;
    }
    return c.CatalogAVR;
}
} // namespace

TListPopups::TListPopups(TFormMain& form) : QObject(&form), form_(form) {}

void TListPopups::Wire()
{
    const CatalogRow& item = form_.PopupItem();
    const CatalogRow& itemSE = form_.PopupItemSE();
    // Evaluated at click time, so the rename mode follows the list of the row the menu opened on;
    // Extra entries use the _Ex keys.
    const auto extra = [this, &item] { return ListOf(item) == CatalogList::Extra; };
    const QList<std::pair<MenuId, std::function<void()>>> items = {
        {MenuId::PopupHome, [this, &item] { OpenHome(item); }},
        {MenuId::PopupHomeSE, [this, &itemSE] { OpenHome(itemSE); }},
        {MenuId::PopupOpenISO, [this, &item] { OpenIsoPath(item); }},
        {MenuId::PopupChangeName,
         [this, &item, extra] {
             Rename(item, extra() ? QStringLiteral("NAME_TEXT_Ex") : QStringLiteral("NAME_TEXT"));
         }},
        {MenuId::PopupChangeTextHelp,
         [this, &item, extra] {
             Rename(item, extra() ? QStringLiteral("Text_help_Ex") : QStringLiteral("Text_help"));
         }},
        {MenuId::PopupChangeNameSE, [this, &itemSE] { Rename(itemSE, QStringLiteral("NAME_TEXT_SofEng")); }},
        {MenuId::PopupDelete, [this, &item] { Delete(item); }},
        {MenuId::PopupDeleteSE, [this, &itemSE] { Delete(itemSE); }},
    };
    for (const auto& [id, handler] : items)
        form_.Wire(id, handler);
}

// Compares the row's model pointer with each tab's model; a row whose model matches none counts as
// Antivirus, which Delete then ignores.
CatalogList TListPopups::ListOf(const CatalogRow& row) const
{
    for (int i = 0; i < CatalogListCount; ++i)
        if (form_.Tabs().Model(CatalogList(i)) == row.list)
            return CatalogList(i);
    return CatalogList::Antivirus;
}

void TListPopups::OpenHome(const CatalogRow& row)
{
    if (!row)
        return;
    UiPrompts& ui = form_.Prompts();
    const QString link = row.entry->LinkHome.trimmed();
    if (link.isEmpty()) {
        ui.message(QStringLiteral("VELKO Tallimor"), Tr(rsmissinglink), Severity::Information);
        return;
    }
    // Catalog data: only a web page goes to the desktop.
    const QUrl url(link, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    // A link is opened only when it parses strictly, names a host and uses http or https; a file,
    // mailto or scheme-less link fails here and is logged and reported instead.
    if (!url.isValid() || url.host().isEmpty() ||
        (scheme != QLatin1String("http") && scheme != QLatin1String("https"))) {
        LogLine("Home page not opened: " + link);
        ui.message(QStringLiteral("VELKO Tallimor"), FormatRes(rshomerefused, "%s", {link}), Severity::Warning);
        return;
    }
    ui.openUrl(url);
}

void TListPopups::OpenIsoPath(const CatalogRow& row)
{
    // Needs an entry bound to an image; an IsoPath that is not an existing directory gets a
    // message instead of a folder window.
    if (!row || !row.entry->IsBound())
        return;
    const QString folder = row.entry->IsoPath;
    if (!QFileInfo(folder).isDir()) {
        form_.Prompts().message(QStringLiteral("VELKO Tallimor"), FormatRes(rsnofolder, "%s", {folder}),
                                Severity::Information);
        return;
    }
    form_.Prompts().openFolder(QDir::cleanPath(folder));
}

void TListPopups::Rename(const CatalogRow& row, const QString& mode)
{
    if (!row)
        return;
    const ProgramContext& p = form_.Program();
    const InsertTextResult result = openChangeName(p.appDir, mode, row.entry, {p.keys.dataKey}, form_.Prompts(),
                                                   &form_);
    // Only a saved dialog passes the new name to the selection; a cancelled one changes nothing.
    if (result.saved)
        form_.Selection().setISOname(row.entry);
}

void TListPopups::NotUserEntry(const Software& entry)
{
    form_.Prompts().message(Tr(rsinfotitlebox), FormatRes(rsnotuserentry, "%s", {entry.Name}), Severity::Information);
}

bool TListPopups::DeleteFromFiles(const CatalogRow& row, CatalogList list)
{
    const ProgramContext& p = form_.Program();
    const Software& e = *row.entry;
    const QString key = p.keys.dataKey;
    const QString isoLoaded = p.CfgPath(QStringLiteral("iso_loaded.xml"));
    const QString uninstalled = p.CfgPath(QStringLiteral("uninstalled.ini"));
    // Windows entries: after marking, uninstalled.ini must hold True for this ID; any other value,
    // or a missing file (read as False), ends with the already-assigned message and nothing is
    // removed.
    if (list == CatalogList::Windows) {
        // The user's own Windows images live in iso_loaded.xml.
        MarkUninstalled(isoLoaded, e.ID, {key}, uninstalled);
        // Written through the window's writer thread: asked of it, removed by it.
        const QString state =
            writebehind::Exists(uninstalled)
                ? IniFile(uninstalled).ReadString(QStringLiteral("Uninstalled"), e.ID, QStringLiteral("False"))
                : QStringLiteral("False");
        if (state != QLatin1String("True")) {
            form_.Prompts().message(Tr(rsinfotitlebox),
                                    FormatRes(rstypeass, "%s", {QStringLiteral("Windows")}) + " - VELKO",
                                    Severity::Information);
            return false;
        }
        writebehind::Remove(uninstalled);
        RemoveFromIsoList(isoLoaded, e, key);
        return true;
    }
    // A maker's entry is not in the user's file: nothing to delete there.
    const QString file = list == CatalogList::Extra ? ExtraCatalogName : kUserSoftware;
    // The entry must come from its list's user file (the Extra catalog or QEB_SOF_my.xml) and be
    // marked there, otherwise the user is told it is not theirs; its image binding is removed only
    // when one exists.
    if (e.CatalogFile != file || !MarkUninstalled(p.CfgPath(file), e.ID, {key}, uninstalled)) {
        NotUserEntry(e);
        return false;
    }
    if (e.IsBound())
        RemoveFromIsoList(isoLoaded, e, key);
    return true;
}

void TListPopups::Delete(const CatalogRow& row)
{
    if (!row)
        return;
    const CatalogList list = ListOf(row);
    // Only Windows, Extra and SoftEng entries can be deleted; the other lists return without
    // asking.
    if (list != CatalogList::Windows && list != CatalogList::Extra && list != CatalogList::SoftEng)
        return;
    const QString caption = row.entry->Name;
    if (!form_.Prompts().confirm(FormatRes(rsremoveex, "%s", {caption}), FormatRes(rsremoveexa, "%s", {caption})))
        return;
    // An IsoListError from the file updates becomes a warning and stops the delete before the
    // selection or the list is touched.
    try {
        if (!DeleteFromFiles(row, list))
            return;
    } catch (const IsoListError& e) {
        form_.Prompts().message(QStringLiteral("VELKO Tallimor"), e.Text(), Severity::Warning);
        return;
    }
    LogLine(caption + " deleted from the list");
    // Held locally for the steps below; the catalogs are matched by pointer identity, not by ID.
    const SoftwarePtr entry = row.entry;
    if (form_.Selection().IsSelected(entry->ID))
        form_.Selection().ItemChecked(entry, false);
    row.list->RemoveRow(row.list->RowOfRecord(*entry));
    // The window's catalogs are copied, edited and set back whole.
    CatalogLists catalogs = form_.Catalogs();
    CatalogOf(catalogs, list).removeIf([&](const SoftwarePtr& e) { return e == entry; });
    form_.SetCatalogs(catalogs);
    // The menu's row is gone with it.
    form_.ForgetPopupItem(list);
}
