#include "builder/content_steps.h"
#include "core/program_settings.h"

#include "builder/boot_files.h"
#include "builder/build_steps.h"
#include "builder/drive_intent.h"
#include "builder/drive_record.h"
#include "builder/extract_ahead.h"
#include "builder/rules.h"
#include "core/catalog_readers.h"
#include "core/drive_files.h"
#include "core/file_primitives.h"
#include "core/logs.h"
#include "core/utils.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QThread>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>

using namespace buildmsg;

namespace contentsteps {

namespace {

// Below this many free bytes the target counts as full: the last write of an
// entry failed, and the rest of the job would only repeat that.
constexpr qint64 FullDiskThreshold = 64 * 1024;

bool IsWindowsEntry(const Software& e) { return e.CatalogFile == WindowsCatalogName; }

void ContiguityNote(const QString& appDir, const Software& e, qint64 size)
{
    if (size < 999999)
        return;
    const QString path = appDir + "/CheckContiguous.txt";
    QFile f(path);
    if (!f.open(QIODevice::Append)) {
        LogCritical("File handling error occurred. Reason: " + f.errorString());
        return;
    }
    f.write((e.Name + " : \n" + e.IsoFileName + "\n").toUtf8());
}

void WindowsDefaultSetup(RuleContext& ctx, const Software& e)
{
    const QString B = ctx.DirectExtraction ? ctx.DriveRoot() : ctx.TempFolder + "/";
    if (QFileInfo(B + "sources").isDir())
        return;
    LogLine("Set as default windows ISO");
    // Every name is reached from the root's handle without a link at any
    // step, and moved, removed or written relative to the handle of its
    // folder. A name taken through a link (a linked folder from the image or
    // put on the drive), or that is a link itself, is left alone: the move
    // or delete would act outside B.
    const UniqueFd root = OpenFolder(B);
    using Place = PlaceBeneath;
    const auto place = [&](const QString& rel) {
        Place p = FindBeneath(root.Get(), rel);
        p.refused = p.refused || p.type == S_IFLNK;
        if (p.refused) {
            LogLine("Windows default setup: " + B + rel + " is outside or reached through a link, left alone");
            p.folder.Reset();
        }
        return p;
    };
    const auto at = [&B](const QString& rel) { return QDir::cleanPath(B + rel); };
    const auto move = [](const Place& from, const Place& to) {
        return ::renameat(from.folder.Get(), from.name.constData(), to.folder.Get(), to.name.constData()) == 0;
    };
    MakeFoldersBeneath(root.Get(), QStringLiteral("boot"));
    ctx.Laid(at("boot"));
    QStringList lines;
    const Place bcdNamed = e.NomeBCD.isEmpty() ? Place() : place("boot/" + e.NomeBCD);
    const Place bcd = place(QStringLiteral("boot/BCD"));
    if (bcdNamed.folder.Valid() && bcdNamed.type == S_IFREG && bcd.folder.Valid()) {
        lines << "BCD:c:\\boot\\" + e.NomeBCD;
        if (bcd.type != 0 && bcd.type != S_IFDIR && ::unlinkat(bcd.folder.Get(), bcd.name.constData(), 0) == 0)
            ctx.Cleared(at("boot/BCD"));
        if (move(bcdNamed, bcd)) {
            ctx.Cleared(at("boot/" + e.NomeBCD));
            ctx.Laid(at("boot/BCD"));
        }
    } else {
        lines << "BCD:NotFound";
    }
    const Place sources = place(QStringLiteral("sources"));
    const Place from = e.DirEstrazione.isEmpty() ? Place() : place(e.DirEstrazione);
    if (from.folder.Valid() && from.type == S_IFDIR && sources.folder.Valid()) {
        lines << "SRC:c:\\" + e.DirEstrazione;
        if (move(from, sources)) {
            ctx.Cleared(at(e.DirEstrazione));
            ctx.Laid(at("sources"), true);
        }
    } else {
        lines << "SRC:NotFound";
    }
    const Place efiFrom = e.NomeSoftware.isEmpty() ? Place() : place("efi/" + e.NomeSoftware);
    const Place microsoft = efiFrom.folder.Valid() ? place(QStringLiteral("EFI/microsoft")) : Place();
    const bool efiMissing = !microsoft.folder.Valid() && !microsoft.refused;
    if (efiFrom.folder.Valid() && efiFrom.type == S_IFDIR && (microsoft.folder.Valid() || efiMissing)) {
        lines << "EFI:c:\\efi\\" + e.NomeSoftware;
        Place to;
        to.folder = MakeFoldersBeneath(root.Get(), QStringLiteral("EFI"));
        to.name = "microsoft";
        ctx.Laid(at("EFI"));
        if (to.folder.Valid() && move(efiFrom, to)) {
            ctx.Cleared(at("efi/" + e.NomeSoftware));
            ctx.Laid(at("EFI/microsoft"), true);
        }
    } else {
        lines << "EFI:NotFound";
    }
    const Place tivanel = place(QStringLiteral("boot/TIVANEL.COM"));
    if (tivanel.folder.Valid() &&
        SaveFileAt(tivanel.folder.Get(), tivanel.name, (lines.join("\r\n") + "\r\n").toUtf8()))
        ctx.Laid(at("boot/TIVANEL.COM"));
}

// A Windows entry joins the drive's Windows boot list (also when skipped).
// The boot-sector tool the list would then run is a Windows program that a
// Linux system does not have: the step says so instead of pretending.
void WindowsBootList(RuleContext& ctx, const Software& e, bool usbJob, const QString& root)
{
    if (!usbJob || !IsWindowsEntry(e))
        return;
    if (e.Derivata == "WindowsPE_2_DER" || e.Derivata == "Windows_installer_DER")
        AddSoftwareWin(root, e.ID, ctx.ValoreDevice, ctx.ValoreIdentifier, e.NomeMenuPE);
    LogLine("Executing BootSect in " + root);
    LogLine("Bootsect not available on this system: the drive keeps its boot sector");
}

QString PrepareBaseValue(const Software& e, const Rule& r, const QString& dirExtr, const QString& dirIso,
                         const QString& dirUsb, bool windows)
{
    QString v = FillPlaceholders(r.Value, {{"DirEstrazione", dirExtr}});
    if (!windows)
        return v;
    v = FillPlaceholders(v, {{"NomeSoftware", e.NomeSoftware},
                             {"NomeBCD", e.NomeBCD},
                             {"NomeWim", e.NomeWim},
                             {"NomeMenuPE", e.NomeMenuPE},
                             {"DirEfi", e.NomeSoftware}});
    if (r.Name == "DirMovei386")
        v += "|" + dirExtr;
    if (v.contains("DirEstrISO"))
        v.replace("DirEstrISO", dirIso);
    if (v.contains("DirEstrUSB"))
        v.replace("DirEstrUSB", dirUsb);
    return v;
}

// The entry's first rule, when it is an Extract, goes ahead of its turn
// (ExtractAheadOfTurn). Only entries whose rules run in the plain order: no
// Windows entry (its names change as it goes), no IsoHybrid rule first.
void StartFirstExtractAhead(RuleContext& ctx, const Software& e, const SoftwareList& catalogDer, bool isoJob)
{
    if (IsWindowsEntry(e))
        return;
    std::optional<std::pair<QString, QString>> first;
    if (e.IsDerived) {
        for (const Rule& r : e.Rules)
            if (r.Name == "IsoHybrid")
                return;
        QString dirExtr = e.DirEstrazione, dirIso, dirUsb;
        if (e.DirEstrazione.contains('|')) {
            dirIso = IsoHalf(e.DirEstrazione);
            dirUsb = UsbHalf(e.DirEstrazione);
            dirExtr = isoJob ? dirIso : dirUsb;
        }
        for (const SoftwarePtr& base : catalogDer)
            if (base->Name == e.Derivata && !base->Rules.isEmpty()) {
                first = std::make_pair(base->Rules[0].Name,
                                       PrepareBaseValue(e, base->Rules[0], dirExtr, dirIso, dirUsb, false));
                break;
            }
    }
    if (!first && !e.Rules.isEmpty())
        first = std::make_pair(e.Rules[0].Name, e.Rules[0].Value);
    if (!first || first->first != "Extract")
        return;
    const PreparedRule r = PrepareRule(ctx, e, first->first, first->second);
    if (r.runs && r.name == "Extract" && r.args.size() == 4)
        ExtractAheadOfTurn(ctx, r.args[0], r.args[1], r.args[2], r.args[3]);
}

} // namespace

namespace {

// Ends the job with its error event: the line goes to the report, the day
// log and error.log of the build root.
StepEnd Fail(RuleContext& ctx, const Said& line)
{
    ctx.Report(line, ErrorLog::Append);
    return StepEnd::Fail;
}

// Nothing of a failed staging build reaches the record, so nothing it put
// straight onto the drive may stay there either.
StepEnd FailAndRemove(RuleContext& ctx, ContentRecord& rec, const Said& line, const QStringList& buildLeftovers = {},
                      const QStringList& driveLeftovers = {})
{
    QStringList left;
    if (!buildLeftovers.isEmpty())
        left << RemoveCreatedPaths(ctx.BuildRoot(), buildLeftovers);
    QStringList drive = driveLeftovers;
    if (rec.StagingUsb)
        for (const InstalledEntry& done : rec.Installed)
            drive << done.DrivePaths;
    if (!drive.isEmpty())
        left << RemoveCreatedPaths(rec.Root, drive);
    if (rec.StagingUsb)
        rec.Installed.clear();
    rec.Left = left;
    for (const QString& path : left)
        ctx.Report(Say(buildmsg::rsnotremoved, "%s", {path}));
    return Fail(ctx, line);
}

// Waits for the boot files; their reason when they could not be laid.
Said BootFilesFailure(const RuleContext& ctx)
{
    try {
        ctx.AwaitBootFiles();
    } catch (const bootfiles::BootFilesFault& fault) {
        return fault.Why();
    }
    return {};
}

// The entry failed: what it made goes again. Boot files that could not be
// laid beside the entry are the build's failure, as when they came first
// (a full drive fails both), and nothing of the entry is left behind.
StepEnd FailEntry(RuleContext& ctx, ContentRecord& rec, const Said& why)
{
    const QString buildRoot = ctx.BuildRoot();
    const QStringList madeOnDrive = rec.StagingUsb ? rec.Track->Made(rec.Root) : QStringList{};
    Said bootWhy;
    if (ctx.BootFiles && !ctx.BootFiles->Finish(&bootWhy))
        return FailAndRemove(ctx, rec, bootWhy, rec.Track->Made(buildRoot), madeOnDrive);
    return FailAndRemove(ctx, rec, rec.Entry().Name + ": " + why, rec.Track->Made(buildRoot), madeOnDrive);
}

void AddToTotal(RuleContext& ctx)
{
    ctx.TotalDone += qMax<qint64>(ctx.ItemSize, 0);
    ctx.RaiseTotalProgress(ctx.TotalDone / 1000);
}

// A derived entry: its own IsoHybrid rules, then the base entry's rules
// with its folders filled in. False when a Windows entry's rule failed.
bool RunBaseRules(const ContentJob& job, RuleContext& ctx, ContentRecord& rec, QString* failedRule)
{
    Software& e = rec.Entry();
    const bool usbJob = rec.UsbJob, isoJob = !usbJob;
    const bool windows = IsWindowsEntry(e);
    if (usbJob && job.TivanelOnFat32 && ctx.FileSystem == "FAT32" &&
        (e.Derivata == "Windows_installer_DER" || e.Derivata == "WindowsPE_2_DER"))
        e.Derivata += "_tivanel";
    if (isoJob && e.Derivata.contains("Windows_XP", Qt::CaseInsensitive))
        e.Derivata += "_ISO";
    QString dirIso, dirUsb;
    if (e.DirEstrazione.contains('|')) {
        dirIso = IsoHalf(e.DirEstrazione);
        dirUsb = UsbHalf(e.DirEstrazione);
        rec.DirExtr = isoJob ? dirIso : dirUsb;
    }
    for (const Rule& r : QList<Rule>(e.Rules))
        if (r.Name == "IsoHybrid")
            ExecuteRule(ctx, e, r.Name, r.Value);
    for (const SoftwarePtr& base : job.CatalogDer) {
        if (base->Name != e.Derivata)
            continue;
        const QList<Rule> rules = base->Rules;
        for (int k = 0; k < rules.size(); ++k) {
            const Rule& r = rules[k];
            if (r.Name == "CopyFilesDaCartellaISO")
                ContiguityNote(ctx.AppFolder(), e, ctx.ItemSize);
            const QString value = PrepareBaseValue(e, r, rec.DirExtr, dirIso, dirUsb, windows);
            if (windows) {
                if ((r.Name == "EseguiBatch1" && rec.WindowsFlag) || (r.Name == "EseguiBatch2" && !rec.WindowsFlag))
                    continue;
                if (!ExecuteRule(ctx, e, r.Name, value)) {
                    *failedRule = r.Name;
                    return false;
                }
            } else {
                ExecuteRule(ctx, e, r.Name, value);
            }
            if (k == rules.size() - 1)
                AddToTotal(ctx);
            else if (r.Name == "Extract" && rules[k + 1].Name != "Extract")
                ctx.RaiseItemProgress(ctx.ItemSize);
        }
    }
    return true;
}

// The entry's own rules (a derived entry's IsoHybrid rules ran already).
void RunOwnRules(RuleContext& ctx, Software& e)
{
    const QList<Rule> own = e.Rules;
    for (int k = 0; k < own.size(); ++k) {
        const Rule& r = own[k];
        if (e.IsDerived && r.Name == "IsoHybrid")
            continue;
        if (!e.IsDerived && r.Name == "CopyFilesDaCartellaISO")
            ContiguityNote(ctx.AppFolder(), e, ctx.ItemSize);
        ExecuteRule(ctx, e, r.Name, r.Value);
        const bool last = k == own.size() - 1;
        if (!e.IsDerived && last)
            AddToTotal(ctx);
        else if (r.Name == "Extract" && (last || own[k + 1].Name != "Extract"))
            ctx.RaiseItemProgress(ctx.ItemSize);
    }
}

// Why the entry's menu would boot nothing: none of the files its lines
// name came out of its image. Empty when one did, or it names none.
Said MissingBootFiles(const ContentJob& job, const RuleContext& ctx, const ContentRecord& rec)
{
    const Software& e = rec.Entry();
    const QStringList boots = MenuBootFiles(e, job.CatalogDer, ctx.BuildRoot(), rec.DirExtr, !rec.UsbJob);
    bool anyBoots = boots.isEmpty();
    for (const QString& b : boots)
        anyBoots = anyBoots || QFileInfo(b).isFile();
    if (anyBoots)
        return {};
    return Say(rsnobootfiles, "%s %s", {e.IsoPath + e.IsoFileName, boots.join(", ")});
}

} // namespace

ContentRecord::ContentRecord(const ContentJob& job)
    : List(job.IsoList), UsbJob(job.Ctx->Mode() == "USB"), StagingUsb(UsbJob && !job.Ctx->DirectExtraction),
      Root(UsbJob ? job.Ctx->DriveRoot() : QString()), TotalSize(job.TotalSize), Installed(job.Installed),
      Left(job.Left)
{}

bool RunSteps(const QList<NamedStep>& steps, const ContentJob& job, RuleContext& ctx, ContentRecord& rec)
{
    for (const NamedStep& step : steps) {
        const StepEnd end = step.Run(job, ctx, rec);
        if (end == StepEnd::Fail)
            return false;
        if (end == StepEnd::Skip)
            break;
    }
    return true;
}

const QList<NamedStep>& ContentSteps()
{
    static const QList<NamedStep> steps{
        {"staging folder", PrepareStaging},    {"boot files", StartBootFiles},     {"total gauge", SetTotalGauge},
        {"drive record", ReadDriveRecord},     {"drive intent", BeginDriveIntent}, {"Extra items", LayExtraItems},
        {"tracking", StartTracking},           {"entries", InstallEntries},        {"boot files end", FinishBootFiles},
        {"plain Extra items", AddPlainExtras},
    };
    return steps;
}

const QList<NamedStep>& EntrySteps()
{
    static const QList<NamedStep> steps{
        {"entry start", BeginEntry},  {"next entry ahead", ExtractNextAhead}, {"entry rules", RunEntryRules},
        {"entry checks", CheckEntry}, {"entry record", RecordEntry},
    };
    return steps;
}

StepEnd PrepareStaging(const ContentJob&, RuleContext& ctx, ContentRecord& rec)
{
    if (!ctx.DirectExtraction) {
        Said why;
        if (QFileInfo(ctx.TempFolder).exists()) {
            ctx.RaisePanel(Tr(rsremovingtemp), 1);
            LogLine("Removing temp files: " + ctx.TempFolder);
        }
        if (!buildsteps::EmptyStagingFolder(ctx.AppFolder(), ctx.TempFolder, rec.UsbJob ? rec.Root : QString(), &why))
            return Fail(ctx, Say(rsstagingrefused, "%s", {ctx.TempFolder}) + " (" + why + ")");
        LogLine(ctx.TempFolder + " removed");
        QDir().mkpath(ctx.TempFolder + "/VELKO");
        LogLine("Create temp " + ctx.TempFolder);
    }
    ctx.ItemDone = 0;
    ctx.TotalDone = 0;
    return StepEnd::Next;
}

// The images' disc checks start, and the boot files are laid beside the
// first entry's extraction; every other step waits for them
// (RuleContext::AwaitBootFiles).
StepEnd StartBootFiles(const ContentJob& job, RuleContext& ctx, ContentRecord& rec)
{
    QStringList images;
    for (const SoftwareList* l : {static_cast<const SoftwareList*>(rec.List), &job.ExtraList})
        for (const SoftwarePtr& e : *l)
            if (!e->IsoFileName.isEmpty())
                images << e->IsoPath + e->IsoFileName;
    StartDiscImageChecks(ctx, images);
    LogLine("Start extract " + ctx.AppFolder() + "/VELKO_1 files");

    bootfiles::BootFilesJob boot;
    boot.ProgramFolder = ctx.AppFolder();
    boot.SevenZip = ctx.Program.sevenZip;
    boot.BuildRoot = ctx.BuildRoot();
    boot.EfiMenu = ctx.EfiMenu;
    boot.FileSystem = ctx.FileSystem;
    boot.DirectExtraction = ctx.DirectExtraction;
    boot.Events.MainReport = job.MainReport ? job.MainReport : ctx.Events.Report;
    ctx.BootFiles = std::make_shared<bootfiles::BootFilesBeside>(boot);
    return StepEnd::Next;
}

StepEnd SetTotalGauge(const ContentJob&, RuleContext& ctx, ContentRecord& rec)
{
    rec.TotalSize = 0;
    for (const SoftwarePtr& e : *rec.List)
        rec.TotalSize += IsoFileSize(*e);
    ctx.RaiseTotalProgress(0);
    ctx.RaiseTotalMax(TotalGaugeMax(rec.TotalSize));
    return StepEnd::Next;
}

// Read now rather than after every entry was extracted: a record that
// cannot be read could not be updated, and the drive's memory must not be
// lost.
StepEnd ReadDriveRecord(const ContentJob&, RuleContext& ctx, ContentRecord& rec)
{
    const QString record = rec.Root + "VELKO/software.xml";
    if (rec.UsbJob && QFileInfo::exists(record)) {
        LogLine("Loading list of software from " + rec.Root);
        try {
            rec.OnDrive = ReadSoftwareXmlIds(rec.Root);
        } catch (const SaidFault& fault) {
            return Fail(ctx, Say(rsrecordunreadable, "%s", {record}) + " (" + fault.Text() + ")");
        }
        LogLine("Loaded list of software from " + rec.Root);
    }
    // Without a word from the starter, an absent switch means no rewrite.
    const QString appDir = ctx.AppFolder();
    rec.Rewrite = ctx.RewriteIso ? *ctx.RewriteIso
                                 : QFileInfo::exists(ProgramSettings::PathIn(appDir)) &&
                                       ProgramSettings(appDir).Read(Setting::RewriteIso, false);
    rec.Installed.clear();
    rec.Left.clear();
    return StepEnd::Next;
}

// Before the first write to the drive: what this job will add there.
StepEnd BeginDriveIntent(const ContentJob& job, RuleContext& ctx, ContentRecord& rec)
{
    if (!rec.UsbJob)
        return StepEnd::Next;
    SoftwareList coming = *rec.List;
    coming << job.ExtraList;
    // The intent file's path and the system's reason.
    if (const QString why = driveintent::BeginInstall(rec.Root, coming, rec.OnDrive); !why.isEmpty())
        return Fail(ctx, Said(why));
    return StepEnd::Next;
}

// Derived Extra items join the entries; the others are laid now.
StepEnd LayExtraItems(const ContentJob& job, RuleContext& ctx, ContentRecord& rec)
{
    if (job.ExtraList.isEmpty())
        return StepEnd::Next;
    try {
        if (const Said why = BootFilesFailure(ctx); !why.isEmpty())
            return FailAndRemove(ctx, rec, why);
        LogLine("Extracting iso extra");
        for (const SoftwarePtr& x : job.ExtraList) {
            if (x->IsDerived) {
                rec.List->append(x);
            } else {
                rec.PlainExtras.append(x);
                if (x->ID.contains("s-ex-AUT-", Qt::CaseInsensitive))
                    BuildAutoExtraItem(ctx, x->IsoPath + x->IsoFileName);
                else
                    CopyExtraIso(ctx, x->IsoPath + x->IsoFileName);
            }
        }
        LogLine("Iso extra extracted");
    } catch (const RuleFault& fault) {
        return FailAndRemove(ctx, rec, fault.Text());
    }
    return StepEnd::Next;
}

// What the entries lay down is told by the writers as they go; what stood
// in the build root and on the drive before them is listed once. The next
// entry's first 7z run may go ahead while an entry is installed.
StepEnd StartTracking(const ContentJob&, RuleContext& ctx, ContentRecord& rec)
{
    rec.LeftToInstall = 0;
    for (const SoftwarePtr& e : *rec.List)
        rec.LeftToInstall += qMax<qint64>(IsoFileSize(*e), 0);
    ctx.Ahead = std::make_shared<ExtractAhead>(ctx.BuildRoot());
    rec.Track = std::make_shared<BuildTrack>();
    rec.Track->Watch(ctx.BuildRoot());
    if (rec.StagingUsb)
        rec.Track->Watch(rec.Root);
    ctx.Track = rec.Track;
    return StepEnd::Next;
}

StepEnd InstallEntries(const ContentJob& job, RuleContext& ctx, ContentRecord& rec)
{
    if (!rec.List->isEmpty())
        LogLine("Extracting software");
    const int count = int(rec.List->size());
    for (rec.Index = 0; rec.Index < count; ++rec.Index)
        if (!RunSteps(EntrySteps(), job, ctx, rec))
            return StepEnd::Fail;
    return StepEnd::Next;
}

StepEnd FinishBootFiles(const ContentJob&, RuleContext& ctx, ContentRecord& rec)
{
    if (const Said why = BootFilesFailure(ctx); !why.isEmpty())
        return FailAndRemove(ctx, rec, why);
    return StepEnd::Next;
}

// Extra items that are no entry come last: their files are no entry's.
StepEnd AddPlainExtras(const ContentJob&, RuleContext&, ContentRecord& rec)
{
    for (const SoftwarePtr& x : rec.PlainExtras) {
        rec.List->append(x);
        InstalledEntry done;
        done.Entry = x;
        if (rec.UsbJob) {
            done.UninstallPending = true;
            LogLine("I'll add uninstall extra not derived " + x->Name);
        }
        rec.Installed << done;
    }
    return StepEnd::Next;
}

// The entry's gauges and lines; an entry the drive holds already (and that
// is not to be installed again) is skipped.
StepEnd BeginEntry(const ContentJob& job, RuleContext& ctx, ContentRecord& rec)
{
    Software& e = rec.Entry();
    ctx.RaiseStatus({});
    ctx.RaisePanel({}, 1);
    ctx.RaisePanel(QStringLiteral("%1/%2").arg(rec.Index + 1).arg(rec.List->size()), 3);
    ctx.ValoreDevice.clear();
    ctx.ValoreIdentifier = "default";
    ctx.ItemDone = 0;
    ctx.ItemSize = IsoFileSize(e);
    ctx.RaiseItemProgress(0);
    ctx.RaiseItemMax(ctx.ItemSize);
    ctx.AlreadyOnUsb = rec.OnDrive.contains(e.ID);
    rec.WindowsFlag = IsWindowsEntry(e) && rec.UsbJob && HasSoftwareWin(rec.Root);
    rec.DirExtr = e.DirEstrazione;
    rec.NoBootFiles = {};

    if (ctx.AlreadyOnUsb && !rec.Rewrite) {
        if (const Said why = BootFilesFailure(ctx); !why.isEmpty())
            return FailAndRemove(ctx, rec, why);
        WindowsBootList(ctx, e, rec.UsbJob, rec.Root);
        if (auto t = FormatResStrict(rssoftpresent, "%s %s", {e.Name, rec.Root}))
            ctx.RaiseReport(*t);
        AddToTotal(ctx);
        return StepEnd::Skip;
    }
    if (rec.UsbJob && job.RefreshDrive)
        job.RefreshDrive();
    LogLine("Extracting " + e.Name);
    const QString dashes(99, '-');
    ctx.RaiseReport(dashes);
    ctx.RaiseReport(e.Name + " : " + e.IsoFileName);
    ctx.RaiseReport(dashes);
    rec.Track->StartEntry();
    rec.LeftToInstall -= qMax<qint64>(ctx.ItemSize, 0);
    return StepEnd::Next;
}

// The next entries' first 7z runs go ahead while this one is installed, as
// many as there are cores, while there is room for the rest of the selection
// twice over and for what goes ahead; 7z reads and writes one image per
// process, so small images are extracted side by side instead of one after
// another. One per core, not per spare core: a 7z extracting an image waits
// on its reads and writes as much as it computes, and on two cores three
// images side by side end sooner than two and then the third.
StepEnd ExtractNextAhead(const ContentJob& job, RuleContext& ctx, ContentRecord& rec)
{
    const SoftwareList& list = *rec.List;
    const int last = qMin<int>(list.size() - 1, rec.Index + qMax(1, QThread::idealThreadCount()));
    const int first = qMax(rec.Index + 1, rec.AheadUpTo + 1);
    if (first > last)
        return StepEnd::Next;
    const std::optional<qint64> room = BytesAvailable(ctx.BuildRoot());
    qint64 ahead = 0;
    for (int j = first; j <= last; ++j) {
        if (rec.OnDrive.contains(list[j]->ID) && !rec.Rewrite)
            continue;
        ahead += qMax<qint64>(IsoFileSize(*list[j]), 0);
        if (!room || *room <= FullDiskThreshold + 2 * (rec.LeftToInstall + ctx.ItemSize) + ahead)
            break;
        StartFirstExtractAhead(ctx, *list[j], job.CatalogDer, !rec.UsbJob);
        rec.AheadUpTo = j;
    }
    return StepEnd::Next;
}

StepEnd RunEntryRules(const ContentJob& job, RuleContext& ctx, ContentRecord& rec)
{
    Software& e = rec.Entry();
    rec.LinksRefusedBefore = ctx.LinksRefused;
    try {
        QString failedRule;
        if (e.IsDerived && !RunBaseRules(job, ctx, rec, &failedRule))
            return FailEntry(ctx, rec, Say(rsrulefailed, "%s %s", {failedRule, e.Name}));
        RunOwnRules(ctx, e);
        ctx.AwaitBootFiles();
        // Looked at before the Windows default setup gives the folders
        // their Windows names.
        if (!IsWindowsEntry(e))
            rec.NoBootFiles = MissingBootFiles(job, ctx, rec);
        if (e.Derivata.contains("DER_tivanel", Qt::CaseInsensitive))
            WindowsDefaultSetup(ctx, e);
    } catch (const RuleFault& fault) {
        return FailEntry(ctx, rec, fault.Text());
    } catch (const bootfiles::BootFilesFault& fault) {
        return FailEntry(ctx, rec, fault.Why());
    }
    return StepEnd::Next;
}

// An entry that filled the disk, gave nothing, boots nothing or lost links
// fails the job, which names it.
StepEnd CheckEntry(const ContentJob&, RuleContext& ctx, ContentRecord& rec)
{
    const Software& e = rec.Entry();
    const QString buildRoot = ctx.BuildRoot();
    if (const auto free = BytesAvailable(buildRoot); free && *free < FullDiskThreshold) {
        ctx.NoteFull(buildRoot);
        return FailEntry(ctx, rec, Say(rsnospaceinstalling, "%s %s", {buildRoot, e.Name}));
    }
    const bool wroteSomething = rec.Track->Touched(buildRoot) || (rec.StagingUsb && rec.Track->Touched(rec.Root));
    if (!wroteSomething)
        return FailEntry(ctx, rec, Say(rsnothingextracted, "%s", {e.Name + " (" + e.IsoPath + e.IsoFileName + ")"}));
    if (!rec.NoBootFiles.isEmpty())
        return FailEntry(ctx, rec, rec.NoBootFiles);
    if (ctx.LinksRefused > rec.LinksRefusedBefore)
        return FailEntry(ctx, rec, Say(rslinksleftout));
    return StepEnd::Next;
}

// The uninstall lines name what is on the drive: in a direct build now, in
// a staging build once the copy brought the files there. A failed entry
// never adds to the drive's uninstall counts.
StepEnd RecordEntry(const ContentJob&, RuleContext& ctx, ContentRecord& rec)
{
    InstalledEntry done;
    done.Entry = (*rec.List)[rec.Index];
    done.BuildPaths = rec.Track->Made(ctx.BuildRoot());
    if (rec.StagingUsb)
        done.DrivePaths = rec.Track->Made(rec.Root);
    if (rec.UsbJob && !ctx.AlreadyOnUsb)
        done.UninstallPending = true;
    rec.Installed << done;
    LogLine("End extraction of " + done.Entry->Name);
    WindowsBootList(ctx, *done.Entry, rec.UsbJob, rec.Root);
    return StepEnd::Next;
}

} // namespace contentsteps
