/*
 * Fills and serves the catalog tabs. Each list gets one CatalogListModel behind one
 * CatalogFilterProxy, both made in the constructor. Loaders read the ISO bindings file, load a
 * catalog into its member of CatalogLists, apply the bindings and gather categories in
 * FillCategories, then write the bindings back if they changed. Check marks are derived from the
 * shared selection by ID. Toggles and double clicks are handed to the controllers in Controllers,
 * each call skipped when that controller is unset. Source maps each of the five table tabs to its
 * file, target member and texts, so they share LoadTab, while the useful-software tab has
 * LoadSoftware.
 */
#include "mainwindow/controllers/catalog_tabs.h"

#include "core/catalog_lookups.h"
#include "core/iso_lists.h"
#include "core/logs.h"
#include "core/messages.h"
#include "core/program_context.h"
#include "core/ui_prompts.h"
#include "mainwindow/models/catalog_icons.h"

#include <QFileInfo>
#include <algorithm>

namespace {
// This is the title of every message box the tabs show.
const QString kTitle = QStringLiteral("VELKO Tallimor");
// The text takes two "%s": first the file's path, then the reason it could not be read.
constexpr ResString rsbindingsunreadableshown{
    "rsbindingsunreadableshown", "The ISO bindings in %s cannot be read: %s.\nThe catalogs are shown without their "
                                 "ISO files; the file is left as it is."};
} // namespace

struct CatalogTabs::TabSource {
    CatalogList list;
    QString file;
    // This pointer to member picks which list of CatalogLists a load replaces, for example
    // &CatalogLists::CatalogAVR for the antivirus tab.
    SoftwareList CatalogLists::*catalog;
    // This is the word put into the searching hint; a null pointer means no hint is shown.
    const char* hintWord;
    const char* missingWord; // nullptr: a missing file is no news
    const char* logLine;     // the day-log line after it, before the date
};

CatalogTabs::CatalogTabs(ProgramContext& program, CatalogLists& catalogs, const SoftwareList& selected, QObject* parent)
    : QObject(parent), program_(program), catalogs_(catalogs), selected_(selected)
{
    setObjectName(QStringLiteral("CatalogTabs"));
    Controllers = standIn_.All();
    // Entries match by ID, not by pointer, so a row counts as selected when any non-null entry of
    // the selection has the same ID.
    auto isSelected = [this](const QString& id) {
        return std::any_of(selected_.cbegin(), selected_.cend(),
                           [&id](const SoftwarePtr& clone) { return clone && clone->ID == id; });
    };
    // The model and proxy at index i belong to CatalogList(i), and both are children of this
    // object.
    for (int i = 0; i < CatalogListCount; ++i) {
        const auto list = CatalogList(i);
        models_[size_t(i)] = new CatalogListModel(list, this);
        filters_[size_t(i)] = new CatalogFilterProxy(models_[size_t(i)], this);
        filters_[size_t(i)]->SetSelectedTest(isSelected);
        TabFilter f;
        // The rules test is on only for the Utility, Linux and Windows lists.
        f.rulesTest = list == CatalogList::Utility || list == CatalogList::Linux || list == CatalogList::Windows;
        f.categoryText = Tr(rscat);
        filters_[size_t(i)]->SetFilter(f);
        // list is captured by value, so each model's toggle reports the list it belongs to.
        connect(models_[size_t(i)], &CatalogListModel::checkToggled, this,
                [this, list](int row) { OnCheckToggled(list, row); });
    }
}

// ---- loaders -----------------------------------------------------------------

IsoLoadedBindings CatalogTabs::ReadBindings()
{
    const QString path = program_.CfgPath(QStringLiteral("iso_loaded.xml"));
    Said why;
    IsoLoadedBindings b = IsoLoadedBindings::Read(path, program_.keys.dataKey, program_.appDir, &why);
    // An unreadable bindings file is logged in English and shown in the user's language, and
    // loading goes on with whatever Read returned.
    if (!why.isEmpty()) {
        LogLine(FormatEnglish(rsbindingsunreadableshown, {path, why.english}));
        program_.Prompts().message(kTitle, FormatRes(rsbindingsunreadableshown, "%s %s", {path, why.shown}),
                                   Severity::Warning);
    }
    return b;
}

void CatalogTabs::SaveBindings(IsoLoadedBindings& bindings)
{
    QString why;
    // A failed write is only logged; the load that called this still counts as done.
    if (!bindings.SaveIfChanged(&why))
        LogLine("The ISO bindings were not written back: " + why);
}

void CatalogTabs::FillCategories(CatalogList list, const SoftwareList& entries, IsoLoadedBindings& bindings)
{
    QStringList categories;
    for (const SoftwarePtr& e : entries) {
        // Every entry gets its bindings applied. Its categories are gathered once each, in the
        // order first seen, and its installed flag is reset.
        bindings.Apply(*e);
        if (e->HasCategory)
            for (const QString& c : *e->Categories)
                if (!categories.contains(c))
                    categories << c;
        e->Installed = false;
    }
    // The sort is case-insensitive and stable: "linux", "Antivirus", "av" become "Antivirus",
    // "av", "linux", and names equal apart from case keep their first-seen order.
    std::stable_sort(categories.begin(), categories.end(),
                     [](const QString& a, const QString& b) { return a.compare(b, Qt::CaseInsensitive) < 0; });
    categories_[size_t(list)] = categories;
    Model(list)->SetEntries(entries);
    // Checks are set after the entries, because SetEntries replaces the rows the checks apply to.
    Model(list)->SetCheckedIds(SelectedIds());
    Filter(list)->SetCategories(categories);
    emit categoriesLoaded(list, categories);
}

void CatalogTabs::ShowSearchHint(const TabSource& source)
{
    // The hint is sent only when the source has a word and the strict format succeeds.
    if (source.hintWord)
        if (const auto hint = FormatResStrict(rssearchingiso, "%s", {QString::fromLatin1(source.hintWord)}))
            emit searchHintChanged(source.list, *hint);
}

void CatalogTabs::ShowSearchHints()
{
    for (CatalogList list :
         {CatalogList::Antivirus, CatalogList::Utility, CatalogList::Linux, CatalogList::Windows, CatalogList::Extra})
        ShowSearchHint(Source(list));
}

void CatalogTabs::LoadTab(const TabSource& source, IsoLoadedBindings& bindings, CatalogReadStatus* status)
{
    // The tab and its CatalogLists member are emptied first, so a tab with no file, a missing file
    // or a failed load shows no stale rows.
    ShowSearchHint(source);
    Model(source.list)->Clear();
    categories_[size_t(source.list)].clear();
    Filter(source.list)->SetCategories({});
    catalogs_.*source.catalog = SoftwareList();
    // The Windows source has no file, so its tab is only cleared here.
    if (source.file.isEmpty())
        return;
    if (QFileInfo::exists(program_.CfgPath(source.file))) {
        catalogs_.*source.catalog = LoadCatalog(program_, source.file, catalogs_.CatalogDER, status);
        FillCategories(source.list, catalogs_.*source.catalog, bindings);
    } else if (source.missingWord) {
        if (const auto text = FormatResStrict(rsnurabsent, "%s", {QString::fromLatin1(source.missingWord)}))
            program_.Prompts().message(kTitle, *text, Severity::Warning);
    }
}

void CatalogTabs::LoadSoftware(IsoLoadedBindings& bindings, CatalogReadStatus* status)
{
    Model(CatalogList::SoftEng)->Clear();
    categories_[size_t(CatalogList::SoftEng)].clear();
    catalogs_.CatalogSOF = SoftwareList();
    CatalogReadStatus mine = CatalogReadStatus::Ok;
    // The main catalog is read first and the user's file is appended to it. The user's file status
    // replaces status only when status is still Ok, so the first failure is the one reported; with
    // a null status nothing is reported.
    if (QFileInfo::exists(program_.CfgPath(QStringLiteral("QEB_SOF.xml"))))
        catalogs_.CatalogSOF = LoadSoftwareCatalog(program_, QStringLiteral("QEB_SOF.xml"), status);
    if (QFileInfo::exists(program_.CfgPath(QStringLiteral("QEB_SOF_my.xml")))) {
        catalogs_.CatalogSOF.append(LoadSoftwareCatalog(program_, QStringLiteral("QEB_SOF_my.xml"), &mine));
        if (status && mine != CatalogReadStatus::Ok && *status == CatalogReadStatus::Ok)
            *status = mine;
    }
    FillCategories(CatalogList::SoftEng, catalogs_.CatalogSOF, bindings);
}

namespace {
const QString kAVR = QStringLiteral("QEB_AVR.xml");
const QString kUTI = QStringLiteral("QEB_UTI.xml");
const QString kLNX = QStringLiteral("QEB_LNX.xml");
} // namespace

// The loaders differ only in these items; the useful-software tab has its own.
const CatalogTabs::TabSource& CatalogTabs::Source(CatalogList list)
{
    // Source indexes this array with int(list), so its order must stay that of CatalogList values
    // 0 to 4.
    static const TabSource sources[] = {
        {CatalogList::Antivirus, kAVR, &CatalogLists::CatalogAVR, "antivirus", "Antivirus", "Load Antivirus "},
        {CatalogList::Utility, kUTI, &CatalogLists::CatalogUTI, "utility", "Utility", "Load Utility "},
        {CatalogList::Linux, kLNX, &CatalogLists::CatalogLNX, "linux", "Linux", "Load Linux "},
        {CatalogList::Windows, QString(), &CatalogLists::CatalogWIN, "windows", nullptr, "Load Windows "},
        {CatalogList::Extra, ExtraCatalogName, &CatalogLists::CatalogEXT, "extra", nullptr, "Load Extra"},
    };
    // Any value above 4 is clamped to index 4 and gets the Extra source.
    return sources[std::min(int(list), 4)];
}

void CatalogTabs::LoadOne(CatalogList list)
{
    // A single-tab load also reads the bindings first and writes any change back after.
    IsoLoadedBindings b = ReadBindings();
    if (list == CatalogList::SoftEng)
        LoadSoftware(b, nullptr);
    else
        LoadTab(Source(list), b, nullptr);
    SaveBindings(b);
}

void CatalogTabs::LoadAntivirusTab() { LoadOne(CatalogList::Antivirus); }
void CatalogTabs::LoadUtilityTab() { LoadOne(CatalogList::Utility); }
void CatalogTabs::LoadLinuxTab() { LoadOne(CatalogList::Linux); }
void CatalogTabs::LoadWindowsTab() { LoadOne(CatalogList::Windows); }
void CatalogTabs::LoadExtraTab() { LoadOne(CatalogList::Extra); }
void CatalogTabs::LoadSoftwareTab() { LoadOne(CatalogList::SoftEng); }

bool CatalogTabs::LoadAllTabs()
{
    const CatalogDates& d = program_.catalogDates;
    IsoLoadedBindings b = ReadBindings();
    // Only these two statuses stop the load; every other status lets it go on to the next tab.
    auto failed = [](CatalogReadStatus s) {
        // A missing catalog reads as empty; one that cannot be read stops.
        return s == CatalogReadStatus::Undecipherable || s == CatalogReadStatus::Unreadable;
    };
    // dates[i] lines up with CatalogList(i); Extra has none, so its log line ends with no date.
    const QString* dates[] = {&d.AVR, &d.UTI, &d.LNX, &d.WIN, nullptr};
    for (int i = 0; i < 5; ++i) {
        const TabSource& source = Source(CatalogList(i));
        CatalogReadStatus status = CatalogReadStatus::Ok;
        LoadTab(source, b, &status);
        // Returning here skips the later tabs and SaveBindings, so binding changes made so far are
        // not written.
        if (failed(status))
            return false;
        LogLine(QString::fromLatin1(source.logLine) + (dates[i] ? *dates[i] : QString()));
    }
    CatalogReadStatus status = CatalogReadStatus::Ok;
    LoadSoftware(b, &status);
    if (failed(status))
        return false;
    LogLine("Load Useful Softwares " + d.SOF);
    SaveBindings(b);
    return true;
}

// ---- rows ----------------------------------------------------------------------

CatalogList CatalogTabs::ListOfKind(int rowKind, const Software& entry)
{
    // Kinds 0 to 3 are the list numbers themselves. Kind 4, and any other value, splits by the
    // entry's catalog file: the extra file goes to Extra, anything else to SoftEng.
    if (rowKind >= 0 && rowKind <= 3)
        return CatalogList(rowKind);
    return entry.CatalogFile == ExtraCatalogName ? CatalogList::Extra : CatalogList::SoftEng;
}

CatalogList CatalogTabs::ListOfCatalogFile(const QString& catalogFile)
{
    if (catalogFile == kAVR)
        return CatalogList::Antivirus;
    if (catalogFile == kUTI)
        return CatalogList::Utility;
    if (catalogFile == kLNX)
        return CatalogList::Linux;
    if (catalogFile == WindowsCatalogName)
        return CatalogList::Windows;
    if (catalogFile == ExtraCatalogName)
        return CatalogList::Extra;
    // An unrecognised file name is treated as the useful-software catalog.
    return CatalogList::SoftEng;
}

void CatalogTabs::AddListItem(int rowKind, const SoftwarePtr& entry)
{
    // A null entry or a kind outside 0 to 4 adds nothing.
    if (!entry || rowKind < 0 || rowKind > 4)
        return;
    Model(ListOfKind(rowKind, *entry))->Append(entry);
}

CatalogRow CatalogTabs::FindListItem(int rowKind, const Software& entry) const
{
    QList<CatalogList> lists;
    // Kind 4 searches Extra, then SoftEng; any other value outside 0 to 3 searches nothing and
    // returns an empty row.
    if (rowKind >= 0 && rowKind <= 3)
        lists << CatalogList(rowKind);
    else if (rowKind == 4)
        lists << CatalogList::Extra << CatalogList::SoftEng;
    // The very record first, on whichever list of the kind holds it.
    for (CatalogList list : lists) {
        CatalogListModel* m = Model(list);
        const int row = m->RowOfRecord(entry);
        if (row >= 0)
            return {m, row, m->Entry(row)};
    }
    // The RowOf pass runs only after RowOfRecord has failed on every list, so a match of the
    // record itself on a later list wins over a RowOf match on an earlier one.
    for (CatalogList list : lists) {
        CatalogListModel* m = Model(list);
        const int row = m->RowOf(entry);
        if (row >= 0)
            return {m, row, m->Entry(row)};
    }
    return {};
}

void CatalogTabs::RefreshListItem(int rowKind, const CatalogRow& row, const Software& entry)
{
    // The row is refreshed only when its model is the list the kind maps to, so a row taken from
    // another model is ignored.
    if (!row || rowKind < 0 || rowKind > 4)
        return;
    CatalogListModel* m = Model(ListOfKind(rowKind, entry));
    if (row.list == m)
        m->RefreshRow(row.row);
}

void CatalogTabs::UncheckAll(CatalogList list) { Model(list)->UncheckAll(); }

QSet<QString> CatalogTabs::SelectedIds() const
{
    // Null entries in the selection are skipped.
    QSet<QString> ids;
    for (const SoftwarePtr& clone : selected_)
        if (clone)
            ids.insert(clone->ID);
    return ids;
}

void CatalogTabs::RemarkSelection()
{
    const QSet<QString> ids = SelectedIds();
    // Marks are reset on every model, the useful-software list included.
    for (CatalogListModel* m : models_)
        m->SetCheckedIds(ids);
}

void CatalogTabs::InstalledChanged()
{
    for (CatalogListModel* m : models_)
        m->InstalledChanged();
}

// ---- filters --------------------------------------------------------------------

void CatalogTabs::SearchAllChange(const QString& text)
{
    // The search text reaches the five table tabs but not the useful-software list.
    for (CatalogList list :
         {CatalogList::Antivirus, CatalogList::Utility, CatalogList::Linux, CatalogList::Windows, CatalogList::Extra})
        Filter(list)->SetSearchAll(text);
}

void CatalogTabs::RunAllFilters()
{
    // Setting each proxy's own filter again makes it run the filter once more.
    for (CatalogFilterProxy* f : filters_)
        f->SetFilter(f->Filter());
}

// ---- gestures ---------------------------------------------------------------------

void CatalogTabs::OnCheckToggled(CatalogList list, int row)
{
    const CatalogRow r{Model(list), row, Model(list)->Entry(row)};
    // A row with no entry behind it is ignored.
    if (!r)
        return;
    // Windows rows go to WinVerifyCheck with true, and all other lists go to ItemChecked.
    if (list == CatalogList::Windows) {
        if (Controllers.selection)
            Controllers.selection->WinVerifyCheck(r, true);
    } else if (Controllers.selection) {
        Controllers.selection->ItemChecked(r);
    }
}

void CatalogTabs::DoubleClick(CatalogList list, int row)
{
    CatalogListModel* m = Model(list);
    const SoftwarePtr entry = m->Entry(row);
    if (!entry)
        return;
    const CatalogRow r{m, row, entry};
    UiPrompts& prompts = program_.Prompts();
    // On any list but useful software, a row marked installed asks to uninstall first, ahead of
    // the Windows and download handling.
    if (list != CatalogList::SoftEng && m->IconIndex(row, m->InstalledColumn()) == IconInstalled) {
        AskUninstall(entry);
        return;
    }
    // A Windows double click only opens its folder binding; it never queues a download.
    if (list == CatalogList::Windows) {
        if (Controllers.binding)
            Controllers.binding->setISOfolder(r);
        return;
    }
    // With no download link nothing happens. An entry already in d_list.xml gets an information
    // box instead of a second download.
    if (entry->LinkDownload.isEmpty())
        return;
    if (IsInIsoList(*entry, program_.CfgPath(QStringLiteral("d_list.xml")), program_.keys.dataKey))
        prompts.message(kTitle, Tr(rsdlexist), Severity::Information);
    else if (Controllers.downloads)
        Controllers.downloads->AddDownload(entry, false);
}

void CatalogTabs::AskUninstall(const SoftwarePtr& entry)
{
    // The entry's name fills both the title and the question text.
    const QString caption = entry->Name;
    const QString text = FormatRes(rsremoveusba, "%s", {caption});
    const QString title = FormatRes(rsremoveusb, "%s", {caption});
    // The row keeps its installed mark: the drive's record decides it once
    // the job has run.
    if (program_.Prompts().confirm(title, text) && Controllers.uninstall)
        Controllers.uninstall->StartUninstall(entry);
}

void CatalogTabs::WindowsRowSelected(int row) { SelectedWinItem = Model(CatalogList::Windows)->Entry(row); }
