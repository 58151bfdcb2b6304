/*
 * Turns row ticks, list loads, the file dialog and dropped files into changes of the selection
 * totals. Each entry added or removed is mirrored into charger.xml, and each image file bound to
 * an entry into iso_loaded.xml, both written with the program's data key. A tick passes through
 * Toggle, then WinVerifyCheck for Windows rows only, then ItemChecked, which picks TickBound,
 * TickUnbound or Untick. The file is written before the totals change, so a failed write leaves
 * the totals as they were. Binding goes through Bind, which writes iso_loaded.xml before it
 * touches the row; Rebind then refreshes the totals' copy.
 */
#include "mainwindow/controllers/selection.h"

#include "builder/rules.h"
#include "core/file_primitives.h"
#include "core/catalog_lookups.h"
#include "core/iso_lists.h"
#include "core/logs.h"
#include "core/messages.h"
#include "core/utils.h"
#include "core/write_behind.h"
#include "downloads/download_messages.h"
#include "mainwindow/controllers/choice_messages.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {
// The filters of an entry's image chooser: the entry's own image names first.
constexpr ResString rsdiskimagenamed{"rsdiskimagenamed", "Disk Image (%s)"};
constexpr ResString rsexefilter{"rsexefilter", "Executable (*.exe)"};
constexpr ResString rsusefulisofilter{"rsusefulisofilter", "Disk image (*.iso)"};
constexpr ResString rsanyfilefilter{"rsanyfilefilter", "File (*)"};
constexpr ResString rsuseperst{"rsuseperst", "Use persistence"};
constexpr ResString rsusepers{"rsusepers", "Do you want add persistence file to %s?"};
constexpr ResString rsmsgisoselected{
    "rsmsgisoselected",
    "ISO %s selected,\nnow you can choose more ISOs or built your VELKO USB/ISO unit.\nThe operation will be carried "
    "out by pressing the relative button (USB or ISO icon) at the right of GUI"};
constexpr ResString rsisoni{"rsisoni", "ISO NOT IMPORTED"};
constexpr ResString rsisona{"rsisona", "ISO NOT ASSIGNED"};
constexpr ResString rspleaseselectyouriso{"rspleaseselectyouriso", "Please select or download your ISO"};
constexpr ResString rsmicrosoftsoftware{"rsmicrosoftsoftware", "Microsoft software aren't redistributable"};
constexpr ResString rsisowinlimit{"rsisowinlimit", "Only one ISO of %s without Tivanel"};
constexpr ResString rsopenfile{"rsopenfile", "Open file %s"};
constexpr ResString rsincorrectff{"rsincorrectff", "Incorrect file format: %s"};
constexpr ResString rspathiso{"rspathiso", "Path ISO"};
constexpr ResString rsaddiso{"rsaddiso", "Do you want add ISO of %s ?"};
constexpr ResString rsmodifyiso{"rsmodifyiso", "Do you want change ISO of %s ?"};
constexpr ResString rsbindingsunreadable{"rsbindingsunreadable", "The ISO bindings in %s cannot be read: %s"};

// The two Derivata values the Windows gate counts; any other Derivata is never refused.
const QString WindowsInstaller = QStringLiteral("Windows_installer_DER");
const QString WindowsPe2 = QStringLiteral("WindowsPE_2_DER");

// An entry counts as useful software when its catalog file name holds QEB_SOF in any letter case.
// Such entries get the executable and image filters in the file dialog, and their own message when
// ticked without a file.
bool IsUsefulSoftware(const Software& entry)
{
    return entry.CatalogFile.contains(QLatin1String("QEB_SOF"), Qt::CaseInsensitive);
}

// The folder of a path with its "/", and its file name.
void SplitPath(const QString& path, QString& folder, QString& name)
{
    // Only '/' is looked for. With no slash, lastIndexOf gives -1, so the folder is empty and the
    // name is the whole path; "/a/b.iso" gives "/a/" and "b.iso".
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    folder = path.left(slash + 1);
    name = path.mid(slash + 1);
}

// The catalog list whose rows hold a catalog file's entries.
const SoftwareList* ListOfCatalog(const CatalogLists& c, const QString& catalogFile)
{
    // The tab index of the catalog file picks the list, in the order AVR, UTI, LNX, WIN, EXT, SOF;
    // any other index gives null, and LoadSelectionList skips that item.
    switch (CountingTab(catalogFile)) {
    case 0:
        return &c.CatalogAVR;
    case 1:
        return &c.CatalogUTI;
    case 2:
        return &c.CatalogLNX;
    case 3:
        return &c.CatalogWIN;
    case 4:
        return &c.CatalogEXT;
    case 5:
        return &c.CatalogSOF;
    default:
        return nullptr;
    }
}

} // namespace

SelectionController::SelectionController(const ProgramContext& program, CatalogLists& catalogs, SelectionHooks hooks,
                                         QObject* parent)
    : QObject(parent), program_(program), catalogs_(catalogs), hooks_(std::move(hooks))
{
    // The base size is passed twice; the second figure is 0 when the chosen drive already holds a
    // build, so the base is not counted again as still to copy there.
    const qint64 base = BaseSize(Efi());
    totals_.Reset(base, DriveHoldsBuild(Drive().get()) ? 0 : base);
}

SpazioDisplay SelectionController::Spazio() const
{
    const UsbInfoPtr drive = Drive();
    return SpazioFor(totals_, GetExtraFilesSize(program_.appDir), drive.get());
}

// An exact match on the catalog file name, unlike the substring tests used for useful and QEB_WIN
// entries.
bool SelectionController::IsWindows(const Software& entry) const { return entry.CatalogFile == WindowsCatalogName; }

void SelectionController::ListFailed(const QString& text)
{
    program_.Prompts().message(Tr(rserrortitle), text, Severity::Error);
}

// ---- ticks ------------------------------------------------------------------

void SelectionController::Toggle(const SoftwarePtr& entry, bool checked)
{
    if (!entry)
        return;
    if (IsWindows(*entry))
        WinVerifyCheck(entry, checked, true);
    else
        ItemChecked(entry, checked);
}

void SelectionController::ItemChecked(const SoftwarePtr& entry, bool checked)
{
    if (!entry)
        return;
    // All three branches end in selectionChanged, even when the tick did not take, so the window
    // marks its rows again from the selected IDs and a refused or failed tick shows unticked.
    if (checked && entry->IsBound())
        TickBound(entry);
    else if (checked)
        TickUnbound(entry);
    else
        Untick(entry);
    emit selectionChanged();
}

void SelectionController::AskPersistence(Software& entry)
{
    const QString name = entry.Name;
    // The hook shows the dialog; its answer is then read back from CFG/persistence.txt for this
    // entry's ID. Declining, or a missing answer file, leaves the persistence fields as they were.
    if (!program_.Prompts().confirm(Tr(rsuseperst), FormatRes(rsusepers, "%s", {name})))
        return;
    if (hooks_.askPersistence)
        hooks_.askPersistence(entry);
    const QString answerFile = program_.CfgPath(QStringLiteral("persistence.txt"));
    if (!QFileInfo::exists(answerFile))
        return;
    if (const std::optional<PersistenceAnswer> answer = ReadPersistenceAnswer(answerFile, entry.ID)) {
        // The size later becomes the count of a privileged dd: only a size
        // the build takes is kept.
        if (ValidPersistenceSize(answer->size)) {
            entry.PersistenceSize = answer->size;
            entry.PersistenceOverwrite = answer->overwrite;
        } else {
            LogLine("Persistence size \"" + answer->size + "\" of " + entry.ID + " ignored");
        }
    }
    // Removed once read, so the next entry cannot pick up this answer.
    RemoveBeneath(program_.appDir, QStringLiteral("CFG/persistence.txt"), Removing::File);
}

void SelectionController::TickBound(const SoftwarePtr& entry)
{
    // A second tick of an already selected ID changes nothing: no list write and no end of the
    // repeat copy.
    if (totals_.Contains(entry->ID))
        return;
    emit repeatCopyInvalidated();
    // Asked only when the persistence menu is on and the entry can persist; the selected message
    // is shown only on this path.
    if (hooks_.persistenceOn && hooks_.persistenceOn() && entry->CanPersist) {
        AskPersistence(*entry);
        program_.Prompts().message(Tr(rsinfotitlebox), FormatRes(rsmsgisoselected, "%s", {entry->Name}),
                                   Severity::Information);
    }
    const qint64 bytes = IsoFileBytes(*entry);
    // The list file first: when it cannot be written the tick does not take.
    try {
        // On failure the persistence just asked is cleared and the totals stay untouched;
        // ItemChecked still emits selectionChanged, so the row goes back to unticked.
        AddToIsoList(ChargerPath(), *entry, bytes, program_.keys.dataKey);
    } catch (const IsoListError& e) {
        entry->PersistenceSize.clear();
        ListFailed(e.Text());
        return;
    }
    totals_.Add(*entry, bytes);
}

void SelectionController::TickUnbound(const SoftwarePtr& entry)
{
    const Software& s = *entry;
    // Checked in order: a download link wins, then useful software, then any entry with a catalog
    // file. An entry with none of these gets no message. The row is always unticked afterwards.
    if (!s.LinkDownload.isEmpty()) {
        if (hooks_.downloadColumnClick)
            hooks_.downloadColumnClick(entry, true);
    } else if (IsUsefulSoftware(s)) {
        program_.Prompts().message(Tr(rsinfotitlebox), Tr(rsisoni), Severity::Information);
    } else if (!s.CatalogFile.isEmpty()) {
        QString text = s.Name + " --> ISO " + Tr(rsisona) + "\n" + Tr(rspleaseselectyouriso);
        if (s.CatalogFile.contains(QLatin1String("QEB_WIN")))
            text += "\n\n" + Tr(rsmicrosoftsoftware);
        program_.Prompts().message(Tr(rsinfotitlebox), text, Severity::Information);
    }
    Untick(entry);
}

void SelectionController::Untick(const SoftwarePtr& entry)
{
    emit repeatCopyInvalidated();
    // Removal is tried only when charger.xml exists. A failed removal returns before the totals
    // change, so the entry stays selected; removeISOfolder relies on this to stop.
    if (writebehind::Exists(ChargerPath())) {
        try {
            RemoveFromIsoList(ChargerPath(), *entry, program_.keys.dataKey);
        } catch (const IsoListError& e) {
            ListFailed(e.Text());
            return;
        }
    }
    totals_.Remove(entry->ID);
    entry->PersistenceSize.clear();
    entry->PersistenceOverwrite = false;
}

QString SelectionController::WindowsRefusal(const Software& entry) const
{
    int installers = 0;
    int secondStage = 0;
    // Counts the other Windows entries that are selected or installed on the drive, skipping the
    // entry itself, so that ticking it again never counts it against itself.
    for (const SoftwarePtr& other : catalogs_.CatalogWIN) {
        if (!other || other->ID == entry.ID)
            continue;
        if (!totals_.Contains(other->ID) && !other->Installed)
            continue;
        if (other->Derivata == WindowsInstaller)
            ++installers;
        else if (other->Derivata == WindowsPe2)
            ++secondStage;
    }
    // Without the Windows boot tool a drive takes one installer or
    // second-stage PE only.
    const bool tivanel = hooks_.tivanelInUse && hooks_.tivanelInUse();
    // Example: one installer already selected and a second-stage PE ticked gives installers 1, so
    // the PE is refused with "Windows PE/Installer". When the tool is in use, or nothing is
    // counted, every entry passes.
    if (tivanel || installers + secondStage == 0)
        return {};
    if (entry.Derivata == WindowsInstaller)
        return QStringLiteral("Windows Installer/PE");
    if (entry.Derivata == WindowsPe2)
        return QStringLiteral("Windows PE/Installer");
    return {};
}

void SelectionController::WinVerifyCheck(const SoftwarePtr& entry, bool checked, bool messages)
{
    if (!entry)
        return;
    // Unticking is never refused.
    const QString refusal = checked ? WindowsRefusal(*entry) : QString();
    if (refusal.isEmpty()) {
        ItemChecked(entry, checked);
        return;
    }
    // With messages false the refusal stays silent. If FormatResStrict yields nothing, no message
    // is shown. selectionChanged is still emitted so the row's mark reverts.
    if (messages)
        if (const std::optional<QString> text = FormatResStrict(rsisowinlimit, "%s", {refusal}))
            program_.Prompts().message(Tr(rsinfotitlebox), *text, Severity::Information);
    emit selectionChanged();
}

void SelectionController::EfiMenuSwitched(bool efiOn)
{
    // The second argument is true when the chosen drive does not hold a build, the same rule the
    // constructor and ClearSelection apply to the base.
    totals_.SwitchEfi(efiOn, !DriveHoldsBuild(Drive().get()));
    emit selectionChanged();
}

void SelectionController::DriveChanged() { emit selectionChanged(); }

void SelectionController::DriveLoaded(const QStringList& installedIds, bool recordFound)
{
    // When the drive's record was found the base is already there, so 0 is still needed for it.
    totals_.SetDrive(installedIds, recordFound ? 0 : BaseSize(Efi()));
    emit selectionChanged();
}

// ---- lists --------------------------------------------------------------------

void SelectionController::ClearSelection()
{
    const qint64 base = BaseSize(Efi());
    totals_.Reset(base, DriveHoldsBuild(Drive().get()) ? 0 : base);
    emit selectionChanged();
}

void SelectionController::LoadSelectionList(const QString& path)
{
    QList<IsoListItem> items;
    try {
        // A list that cannot be read leaves the current selection as it was.
        items = ReadIsoList(path, {program_.keys.dataKey});
    } catch (const IsoListError& e) {
        ListFailed(e.Text());
        return;
    }
    emit repeatCopyInvalidated();
    const qint64 base = BaseSize(Efi());
    totals_.Reset(base, DriveHoldsBuild(Drive().get()) ? 0 : base);
    // Loading charger.xml itself only refills the totals. Any other file's entries are also added
    // to charger.xml.
    const bool intoCharger = QFileInfo(path).absoluteFilePath() != QFileInfo(ChargerPath()).absoluteFilePath();
    // With no hook set, persistence is restored.
    const bool withPersistence = !hooks_.restorePersistence || hooks_.restorePersistence();
    for (const IsoListItem& item : items) {
        // value(1) gives an empty string when the lookup returns fewer than two items.
        const QStringList found = GetNameAndCatalogByID(catalogs_, item.id);
        const SoftwareList* list = ListOfCatalog(catalogs_, found.value(1));
        if (!list)
            continue;
        QString persistence;
        if (withPersistence && !item.persistence.isEmpty()) {
            if (ValidPersistenceSize(item.persistence))
                persistence = item.persistence;
            else
                LogLine("Persistence size \"" + item.persistence + "\" of " + item.id + " in " + path + " ignored");
        }
        // By ID, not by caption: a renamed entry or two entries of one name
        // must not swap.
        for (const SoftwarePtr& entry : *list) {
            // Skips duplicates, entries whose bound file is not a file on disk, and Windows
            // entries the gate refuses; no message is shown for any of them.
            if (!entry || entry->ID != item.id || totals_.Contains(entry->ID))
                continue;
            if (!QFileInfo(entry->IsoPath + entry->IsoFileName).isFile())
                continue;
            // The Windows gate, silent here.
            if (IsWindows(*entry) && !WindowsRefusal(*entry).isEmpty())
                continue;
            entry->PersistenceSize = persistence;
            // Overwrite is kept only together with a size, so a dropped or invalid size also drops
            // overwrite.
            entry->PersistenceOverwrite = !persistence.isEmpty() && item.overwrite;
            const qint64 bytes = IsoFileBytes(*entry);
            // On a write failure, loading stops. The entries added so far stay in the totals, and
            // selectionChanged tells the window.
            if (intoCharger) {
                try {
                    AddToIsoList(ChargerPath(), *entry, bytes, program_.keys.dataKey);
                } catch (const IsoListError& e) {
                    ListFailed(e.Text());
                    emit selectionChanged();
                    return;
                }
            }
            totals_.Add(*entry, bytes);
        }
    }
    emit selectionChanged();
}

bool SelectionController::SaveSelectionList(const QString& path)
{
    try {
        ::SaveSelectionList(path, totals_.List(), program_.keys.dataKey);
    } catch (const IsoListError& e) {
        ListFailed(e.Text());
        return false;
    }
    return true;
}

// ---- binding ------------------------------------------------------------------

bool SelectionController::Bind(const SoftwarePtr& entry, const QString& path)
{
    QString folder, name;
    SplitPath(path, folder, name);
    // Works on a copy, so the row keeps its old binding when iso_loaded.xml cannot be written. The
    // file's version is taken from the entry's Version.
    Software bound = *entry;
    bound.IsoFileName = name;
    bound.IsoPath = folder;
    bound.IsoVersion = entry->Version;
    try {
        SaveIsoLoaded(IsoLoadedPath(), bound, program_.keys.dataKey);
    } catch (const IsoListError& e) {
        ListFailed(e.Text());
        return false;
    }
    entry->IsoFileName = bound.IsoFileName;
    entry->IsoPath = bound.IsoPath;
    entry->IsoVersion = bound.IsoVersion;
    return true;
}

void SelectionController::setISOfolder(const SoftwarePtr& entry)
{
    if (!entry)
        return;
    Software& s = *entry;
    LogLine(QStringLiteral("Start select ISO"));
    FileChoice choice;
    choice.title = FormatRes(rsopenfile, "%s", {s.NameISO});
    // Starts in the bound file's folder, or the hook's folder. A specific expected name, anything
    // but "*.iso", is joined to it so the dialog proposes that file.
    const QString folder = s.IsBound() ? s.IsoPath : (hooks_.isoDirectory ? hooks_.isoDirectory() : QString());
    choice.start = folder;
    if (s.NameISO != QLatin1String("*.iso") && !s.NameISO.isEmpty())
        choice.start = QDir(folder).filePath(s.NameISO);
    if (IsUsefulSoftware(s)) {
        QStringList filters{Tr(rsexefilter), Tr(rsusefulisofilter), Tr(rsdiskimgfilter), Tr(rsanyfilefilter)};
        const QString tail = s.NameISO.right(3);
        // Moves the filter matching the expected name to the front: "tool.img" gives 2, so the
        // disk image filter leads; "x.exe" gives 0 and the order stays.
        const int first = tail == QLatin1String("iso") ? 1 : tail == QLatin1String("img") ? 2 : 0;
        filters.move(first, 0);
        choice.filters = filters;
    } else {
        choice.filters << FormatRes(rsdiskimagenamed, "%s", {s.NameISO});
        if (!s.IsoFileName.isEmpty())
            choice.filters << FormatRes(rsdiskimagenamed, "%s", {s.IsoFileName});
        choice.filters << Tr(rsdiskimagefilter);
    }
    const std::optional<QString> chosen = program_.Prompts().chooseFile(choice);
    if (!chosen || chosen->isEmpty())
        return;
    const QString path = *chosen;
    LogLine("Iso selected " + path);
    QString chosenFolder, fileName;
    SplitPath(path, chosenFolder, fileName);
    // A file whose name does not fit the expected pattern is taken only after confirmation.
    if (!MatchWildcard(s.NameISO, fileName) &&
        !program_.Prompts().confirm(Tr(rsconfirm), FormatRes(rsconfirma, "%s", {fileName})))
        return;
    // Choosing the file already bound skips the write but still refreshes the totals and the row.
    if (path != s.IsoPath + s.IsoFileName && !Bind(entry, path))
        return;
    totals_.Rebind(s);
    emit entryChanged(entry);
    emit selectionChanged();
    if (IsoFileBytes(s) == 0)
        program_.Prompts().message(Tr(rsinfotitlebox), Tr(rsunknownsize) + "  0,00 Kb", Severity::Information);
    LogLine(QStringLiteral("End select ISO"));
}

void SelectionController::removeISOfolder(const SoftwarePtr& entry)
{
    if (!entry)
        return;
    // Unticks first so charger.xml and the totals drop the entry before its file is forgotten.
    if (totals_.Contains(entry->ID))
        ItemChecked(entry, false);
    if (totals_.Contains(entry->ID))
        return; // charger.xml could not be written; the message was shown
    // The row is cleared only after iso_loaded.xml accepted the removal.
    Software unbound = *entry;
    unbound.IsoFileName.clear();
    unbound.IsoPath.clear();
    unbound.IsoVersion.clear();
    try {
        RemoveFromIsoList(IsoLoadedPath(), unbound, program_.keys.dataKey);
    } catch (const IsoListError& e) {
        ListFailed(e.Text());
        return;
    }
    *entry = unbound;
    emit entryChanged(entry);
}

void SelectionController::setISOname(const SoftwarePtr& entry)
{
    if (!entry)
        return;
    QString why;
    if (!ApplyIsoLoaded(program_, *entry, &why)) {
        ListFailed(FormatRes(rsbindingsunreadable, "%s %s", {IsoLoadedPath(), why}));
        return;
    }
    // The selected copy of the entry takes the names and binding just read.
    totals_.Sync(*entry);
    emit entryChanged(entry);
    emit selectionChanged();
}

void SelectionController::DropUrls(const QList<QUrl>& urls)
{
    for (const QUrl& url : urls) {
        // Only local files can be bound; any other URL gets the wrong-format message.
        const QString path = url.isLocalFile() ? url.toLocalFile() : QString();
        if (path.isEmpty()) {
            program_.Prompts().message(Tr(rsinfotitlebox), FormatRes(rsincorrectff, "%s", {url.toDisplayString()}),
                                       Severity::Information);
            continue;
        }
        FormDropFiles({path});
    }
}

void SelectionController::FormDropFiles(const QStringList& paths)
{
    for (const QString& path : paths) {
        // The extension runs from the last dot and is compared case-sensitively. So ".ISO" is
        // refused, and "/a.b/file" yields ".b/file" and is refused too.
        const qsizetype dot = path.lastIndexOf(QLatin1Char('.'));
        const QString extension = dot >= 0 ? path.mid(dot) : QString();
        const QFileInfo info(path);
        // Only an image that is a file here: no folder, device or pipe.
        if ((extension != QLatin1String(".iso") && extension != QLatin1String(".img")) || !info.isFile()) {
            program_.Prompts().message(Tr(rsinfotitlebox), FormatRes(rsincorrectff, "%s", {path}),
                                       Severity::Information);
            continue;
        }
        QString folder, name;
        SplitPath(path, folder, name);
        SoftwarePtr match;
        // Only these four catalogs are searched, in this order; the first entry whose expected
        // name fits wins.
        for (const SoftwareList* list :
             {&catalogs_.CatalogAVR, &catalogs_.CatalogUTI, &catalogs_.CatalogLNX, &catalogs_.CatalogWIN}) {
            for (const SoftwarePtr& entry : *list)
                if (entry && MatchWildcard(entry->NameISO, name)) {
                    match = entry;
                    break;
                }
            if (match)
                break;
        }
        // A file no entry expects is skipped without a message.
        if (!match)
            continue;
        const ResString& question = match->IsBound() ? rsmodifyiso : rsaddiso;
        if (!program_.Prompts().confirm(Tr(rspathiso), FormatRes(question, "%s", {match->Name})))
            continue;
        // Dropping the file already bound is skipped, and a failed Bind has already shown its
        // message.
        if (path == match->IsoPath + match->IsoFileName || !Bind(match, path))
            continue;
        totals_.Rebind(*match);
        emit entryChanged(match);
        emit selectionChanged();
    }
}
