#include "builder/content_build.h"

#include "builder/boot_files.h"
#include "builder/build_steps.h"
#include "builder/drive_intent.h"
#include "builder/extract_ahead.h"
#include "builder/drive_record.h"
#include "builder/rules.h"
#include "core/drive_files.h"
#include "core/catalog_readers.h"
#include "core/ini.h"
#include "core/logs.h"
#include "core/utils.h"

#include <QDir>
#include <algorithm>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QStorageInfo>

using namespace buildmsg;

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
    // Names taken through a link (a linked folder from the image or put on
    // the drive) are left alone: the move or delete would act outside B.
    const auto below = [&B](const QString& rel) {
        const QString path = DrivePathNoLinks(B, rel);
        if (path.isEmpty())
            LogLine("Windows default setup: " + B + rel + " is outside or reached through a link, left alone");
        return path;
    };
    const auto isDirBelow = [&below](const QString& rel) {
        const QString path = below(rel);
        return !path.isEmpty() && QFileInfo(path).isDir();
    };
    QDir().mkpath(B + "boot");
    ctx.Laid(B + "boot");
    QStringList lines;
    const QString bcdNamed = e.NomeBCD.isEmpty() ? QString() : below("boot/" + e.NomeBCD);
    const QString bcd = below(QStringLiteral("boot/BCD"));
    if (!bcdNamed.isEmpty() && QFileInfo(bcdNamed).isFile() && !bcd.isEmpty()) {
        lines << "BCD:c:\\boot\\" + e.NomeBCD;
        if (QFile::remove(bcd))
            ctx.Cleared(bcd);
        if (QFile::rename(bcdNamed, bcd)) {
            ctx.Cleared(bcdNamed);
            ctx.Laid(bcd);
        }
    } else {
        lines << "BCD:NotFound";
    }
    const QString sources = below(QStringLiteral("sources"));
    if (!e.DirEstrazione.isEmpty() && isDirBelow(e.DirEstrazione) && !sources.isEmpty()) {
        lines << "SRC:c:\\" + e.DirEstrazione;
        const QString from = below(e.DirEstrazione);
        if (QDir().rename(from, sources)) {
            ctx.Cleared(from);
            ctx.Laid(sources, true);
        }
    } else {
        lines << "SRC:NotFound";
    }
    const QString microsoft = below(QStringLiteral("EFI/microsoft"));
    if (!e.NomeSoftware.isEmpty() && isDirBelow("efi/" + e.NomeSoftware) && !microsoft.isEmpty()) {
        lines << "EFI:c:\\efi\\" + e.NomeSoftware;
        QDir().mkpath(B + "EFI");
        ctx.Laid(B + "EFI");
        const QString from = below("efi/" + e.NomeSoftware);
        if (QDir().rename(from, microsoft)) {
            ctx.Cleared(from);
            ctx.Laid(microsoft, true);
        }
    } else {
        lines << "EFI:NotFound";
    }
    const QString tivanel = below(QStringLiteral("boot/TIVANEL.COM"));
    QFile f(tivanel);
    if (!tivanel.isEmpty() && f.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        f.write((lines.join("\r\n") + "\r\n").toUtf8());
        f.close();
        ctx.Laid(tivanel);
    }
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

struct Fail {
    RuleContext& ctx;
    bool operator()(const QString& line) const
    {
        ctx.RaiseReport(line);
        LogLine(line);
        AppendErrorLog(ctx.BuildRoot(), line);
        return false;
    }
};

} // namespace

qint64 TotalGaugeMax(qint64 totalSize) { return totalSize > 1000 ? totalSize / 1000 : 100; }

qint64 IsoFileSize(const Software& e)
{
    const QFileInfo fi(e.IsoPath + e.IsoFileName);
    return (!e.IsoFileName.isEmpty() && fi.isFile()) ? fi.size() : -1;
}

QSet<QString> TreePaths(const QString& folder)
{
    QSet<QString> out;
    const QString top = QDir::cleanPath(folder);
    if (!QFileInfo(top).isDir())
        return out;
    QDirIterator it(top, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        const QFileInfo fi = it.fileInfo();
        const QString rel = fi.filePath().mid(top.size() + 1);
        out.insert(fi.isDir() && !fi.isSymLink() ? rel + "/" : rel);
    }
    return out;
}

QStringList RemoveCreatedPaths(const QString& root, const QStringList& created)
{
    const QString top = QDir::cleanPath(root) + "/";
    QStringList files, folders, left;
    for (const QString& rel : created)
        (rel.endsWith('/') ? folders : files) << rel;
    for (const QString& rel : files) {
        const QFileInfo fi(top + rel);
        if ((fi.exists() || fi.isSymLink()) && !QFile::remove(top + rel))
            left << top + rel;
    }
    // Deepest first, so each folder is empty when its turn comes.
    std::sort(folders.begin(), folders.end(),
              [](const QString& a, const QString& b) { return a.count('/') > b.count('/'); });
    for (const QString& rel : folders) {
        const QString path = QDir::cleanPath(top + rel);
        if (QFileInfo(path).isDir() && !QDir().rmdir(path))
            left << path;
    }
    return left;
}

namespace {
bool IsMenuLineRule(const QString& name, bool isoJob)
{
    return name == (isoJob ? "PathMenuISO" : "PathMenuUSB");
}
} // namespace

QStringList MenuBootFiles(const Software& entry, const SoftwareList& catalogDer, const QString& buildRoot,
                          const QString& dirExtr, bool isoJob)
{
    QList<Rule> rules = entry.Rules;
    if (entry.IsDerived)
        for (const SoftwarePtr& base : catalogDer)
            if (base->Name == entry.Derivata) {
                rules += base->Rules;
                break;
            }
    QStringList out;
    const QString own = dirExtr.isEmpty() ? QString() : "/" + dirExtr + "/";
    for (const Rule& r : rules) {
        if (!IsMenuLineRule(r.Name, isoJob))
            continue;
        const QString text = ReplaceAllNoCase(r.Value, "DirEstrazione", dirExtr);
        for (const QString& field : text.split('|'))
            for (QString word : field.split(' ', Qt::SkipEmptyParts)) {
                if (word.startsWith("initrd=", Qt::CaseInsensitive))
                    word = word.mid(7);
                for (const QString& path : word.split(',', Qt::SkipEmptyParts)) {
                    // The program's own boot files (/memdisk, /linux.c32)
                    // are no proof that the entry's image gave anything.
                    if (!path.startsWith('/') || (!own.isEmpty() && !path.startsWith(own)))
                        continue;
                    const QString abs = QDir::cleanPath(buildRoot + path.mid(1));
                    if (!out.contains(abs))
                        out << abs;
                }
            }
    }
    return out;
}

bool BuildContent(ContentJob& job)
{
    RuleContext& ctx = *job.Ctx;
    SoftwareList& list = *job.IsoList;
    const Fail fail{ctx};
    const bool usbJob = ctx.Mode() == "USB";
    const bool isoJob = !usbJob;
    const QString root = usbJob ? ctx.DriveRoot() : QString();

    // Preparation.
    if (!ctx.DirectExtraction) {
        QString why;
        if (QFileInfo(ctx.TempFolder).exists()) {
            ctx.RaisePanel(Tr(rsremovingtemp), 1);
            LogLine("Removing temp files: " + ctx.TempFolder);
        }
        if (!buildsteps::EmptyStagingFolder(ctx.AppFolder(), ctx.TempFolder, usbJob ? root : QString(), &why))
            return fail(FormatRes(rsstagingrefused, "%s", {ctx.TempFolder}) + " (" + why + ")");
        LogLine(ctx.TempFolder + " removed");
        QDir().mkpath(ctx.TempFolder + "/VELKO");
        LogLine("Create temp " + ctx.TempFolder);
    }
    ctx.ItemDone = 0;
    ctx.TotalDone = 0;
    // The images' disc checks run while the boot files are laid.
    QStringList images;
    for (const SoftwareList* l : {&list, &job.ExtraList})
        for (const SoftwarePtr& e : *l)
            if (!e->IsoFileName.isEmpty())
                images << e->IsoPath + e->IsoFileName;
    StartDiscImageChecks(ctx, images);
    struct ChecksEnd {
        RuleContext& ctx;
        ~ChecksEnd() { ctx.DiscChecks.reset(); }
    } checksEnd{ctx};
    LogLine("Start extract " + ctx.AppFolder() + "/VELKO_1 files");

    bootfiles::BootFilesJob boot;
    boot.ProgramFolder = ctx.AppFolder();
    boot.SevenZip = ctx.Program.sevenZip;
    boot.BuildRoot = ctx.BuildRoot();
    boot.EfiMenu = ctx.EfiMenu;
    boot.FileSystem = ctx.FileSystem;
    boot.DirectExtraction = ctx.DirectExtraction;
    boot.Events.MainReport = job.MainReport ? job.MainReport : ctx.Events.Report;
    // Laid beside the first entry's extraction; every other step waits for
    // them (RuleContext::AwaitBootFiles).
    ctx.BootFiles = std::make_shared<bootfiles::BootFilesBeside>(boot);
    struct BootFilesEnd {
        RuleContext& ctx;
        ~BootFilesEnd() { ctx.BootFiles.reset(); }
    } bootFilesEnd{ctx};
    // Waits for the boot files; their reason when they could not be laid.
    const auto bootFilesFailure = [&ctx]() -> QString {
        try {
            ctx.AwaitBootFiles();
        } catch (const bootfiles::BootFilesFault& fault) {
            return fault.Why();
        }
        return {};
    };

    job.TotalSize = 0;
    for (const SoftwarePtr& e : list)
        job.TotalSize += IsoFileSize(*e);
    ctx.RaiseTotalProgress(0);
    ctx.RaiseTotalMax(TotalGaugeMax(job.TotalSize));

    QStringList installed;
    const QString record = root + "VELKO/software.xml";
    if (usbJob && QFileInfo::exists(record)) {
        LogLine("Loading list of software from " + root);
        // Found now rather than after every entry was extracted: the record
        // could not be updated, and the drive's memory must not be lost.
        try {
            installed = ReadSoftwareXmlIds(root);
        } catch (const std::runtime_error& e) {
            LogLine(QString::fromUtf8(e.what()));
            return fail(FormatRes(rsrecordunreadable, "%s", {record}) + " (" + QString::fromUtf8(e.what()) + ")");
        }
        LogLine("Loaded list of software from " + root);
    }

    const QString iniPath = ctx.AppFolder() + "/CFG/VELKO.ini";
    const bool rewrite = ctx.RewriteIso ? *ctx.RewriteIso
                                        : QFileInfo::exists(iniPath) && IniFile(iniPath).ReadBool("USB", "RWiso", false);

    const bool stagingUsb = usbJob && !ctx.DirectExtraction;
    job.Installed.clear();
    job.Left.clear();
    // Nothing of a failed staging build reaches the record, so nothing it
    // put straight onto the drive may stay there either.
    const auto failed = [&](const QString& line, const QStringList& buildLeftovers,
                            const QStringList& driveLeftovers) {
        QStringList left;
        if (!buildLeftovers.isEmpty())
            left << RemoveCreatedPaths(ctx.BuildRoot(), buildLeftovers);
        QStringList drive = driveLeftovers;
        if (stagingUsb)
            for (const InstalledEntry& done : job.Installed)
                drive << done.DrivePaths;
        if (!drive.isEmpty())
            left << RemoveCreatedPaths(root, drive);
        if (stagingUsb)
            job.Installed.clear();
        job.Left = left;
        for (const QString& path : left) {
            const QString l = FormatRes(buildmsg::rsnotremoved, "%s", {path});
            ctx.RaiseReport(l);
            LogLine(l);
        }
        return fail(line);
    };

    // Before the first write to the drive: what this job will add there.
    if (usbJob) {
        SoftwareList coming = list;
        coming << job.ExtraList;
        if (const QString why = driveintent::BeginInstall(root, coming, installed); !why.isEmpty())
            return fail(why);
    }

    SoftwareList plainExtras;
    try {
        if (!job.ExtraList.isEmpty()) {
            if (const QString why = bootFilesFailure(); !why.isEmpty())
                return failed(why, {}, {});
            LogLine("Extracting iso extra");
            for (const SoftwarePtr& x : job.ExtraList) {
                if (x->IsDerived) {
                    list.append(x);
                } else {
                    plainExtras.append(x);
                    if (x->ID.contains("s-ex-AUT-", Qt::CaseInsensitive))
                        BuildAutoExtraItem(ctx, x->IsoPath + x->IsoFileName);
                    else
                        CopyExtraIso(ctx, x->IsoPath + x->IsoFileName);
                }
            }
            LogLine("Iso extra extracted");
        }
    } catch (const RuleFault& fault) {
        return failed(QString::fromStdString(fault.what()), {}, {});
    }

    // The next entry's first 7z run goes ahead while an entry is installed,
    // when there is room for the rest of the selection twice over.
    qint64 leftToInstall = 0;
    for (const SoftwarePtr& e : list)
        leftToInstall += qMax<qint64>(IsoFileSize(*e), 0);
    ctx.Ahead = std::make_shared<ExtractAhead>(ctx.BuildRoot());
    struct AheadEnds {
        RuleContext& ctx;
        ~AheadEnds() { ctx.Ahead.reset(); }
    } aheadEnds{ctx};

    // What the entries lay down is told by the writers as they go; what
    // stood in the build root and on the drive before them is listed once.
    const auto track = std::make_shared<BuildTrack>();
    track->Watch(ctx.BuildRoot());
    if (stagingUsb)
        track->Watch(root);
    ctx.Track = track;
    struct TrackEnds {
        RuleContext& ctx;
        ~TrackEnds() { ctx.Track.reset(); }
    } trackEnds{ctx};

    if (!list.isEmpty())
        LogLine("Extracting software");
    const int count = int(list.size());
    for (int i = 0; i < count; ++i) {
        Software& e = *list[i];
        ctx.RaiseStatus({});
        ctx.RaisePanel({}, 1);
        ctx.RaisePanel(QStringLiteral("%1/%2").arg(i + 1).arg(count), 3);
        ctx.ValoreDevice.clear();
        ctx.ValoreIdentifier = "default";
        ctx.ItemDone = 0;
        ctx.ItemSize = IsoFileSize(e);
        ctx.RaiseItemProgress(0);
        ctx.RaiseItemMax(ctx.ItemSize);
        ctx.AlreadyOnUsb = installed.contains(e.ID);
        const bool windows = IsWindowsEntry(e);
        const bool windowsFlag = windows && usbJob && HasSoftwareWin(root);

        if (ctx.AlreadyOnUsb && !rewrite) {
            if (const QString why = bootFilesFailure(); !why.isEmpty())
                return failed(why, {}, {});
            WindowsBootList(ctx, e, usbJob, root);
            if (auto t = FormatResStrict(rssoftpresent, "%s %s", {e.Name, root}))
                ctx.RaiseReport(*t);
            ctx.TotalDone += qMax<qint64>(ctx.ItemSize, 0);
            ctx.RaiseTotalProgress(ctx.TotalDone / 1000);
            continue;
        }
        if (usbJob && job.RefreshDrive)
            job.RefreshDrive();
        LogLine("Extracting " + e.Name);
        const QString dashes(99, '-');
        ctx.RaiseReport(dashes);
        ctx.RaiseReport(e.Name + " : " + e.IsoFileName);
        ctx.RaiseReport(dashes);

        // What the entry's rules must change: the build root, and in a
        // USB staging build the drive too ("." members).
        const QString buildRoot = ctx.BuildRoot();
        track->StartEntry();
        leftToInstall -= qMax<qint64>(ctx.ItemSize, 0);
        if (i + 1 < count && !(installed.contains(list[i + 1]->ID) && !rewrite)) {
            const QStorageInfo room(buildRoot);
            const qint64 next = qMax<qint64>(IsoFileSize(*list[i + 1]), 0);
            if (room.isValid() && room.bytesAvailable() > FullDiskThreshold + 2 * (leftToInstall + ctx.ItemSize) + next)
                StartFirstExtractAhead(ctx, *list[i + 1], job.CatalogDer, isoJob);
        }
        const auto failEntry = [&](const QString& why) {
            const QStringList madeOnDrive = stagingUsb ? track->Made(root) : QStringList{};
            // Boot files that could not be laid beside the entry are the
            // build's failure, as when they came first (a full drive fails
            // both), and nothing of the entry is left behind.
            QString bootWhy;
            if (ctx.BootFiles && !ctx.BootFiles->Finish(&bootWhy))
                return failed(bootWhy, track->Made(buildRoot), madeOnDrive);
            return failed(e.Name + ": " + why, track->Made(buildRoot), madeOnDrive);
        };

        QString dirExtr = e.DirEstrazione;
        QString noBootFiles;
        const int linksRefusedBefore = ctx.LinksRefused;
        try {
            if (e.IsDerived) {
                if (usbJob && job.TivanelOnFat32 && ctx.FileSystem == "FAT32" &&
                    (e.Derivata == "Windows_installer_DER" || e.Derivata == "WindowsPE_2_DER"))
                    e.Derivata += "_tivanel";
                if (isoJob && e.Derivata.contains("Windows_XP", Qt::CaseInsensitive))
                    e.Derivata += "_ISO";
                QString dirIso, dirUsb;
                if (e.DirEstrazione.contains('|')) {
                    dirIso = IsoHalf(e.DirEstrazione);
                    dirUsb = UsbHalf(e.DirEstrazione);
                    dirExtr = isoJob ? dirIso : dirUsb;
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
                        const QString value = PrepareBaseValue(e, r, dirExtr, dirIso, dirUsb, windows);
                        if (windows) {
                            if ((r.Name == "EseguiBatch1" && windowsFlag) || (r.Name == "EseguiBatch2" && !windowsFlag))
                                continue;
                            if (!ExecuteRule(ctx, e, r.Name, value))
                                return failEntry("Build stopped: rule " + r.Name + " of " + e.Name + " failed");
                        } else {
                            ExecuteRule(ctx, e, r.Name, value);
                        }
                        if (k == rules.size() - 1) {
                            ctx.TotalDone += qMax<qint64>(ctx.ItemSize, 0);
                            ctx.RaiseTotalProgress(ctx.TotalDone / 1000);
                        } else if (r.Name == "Extract" && rules[k + 1].Name != "Extract") {
                            ctx.RaiseItemProgress(ctx.ItemSize);
                        }
                    }
                }
            }
            const QList<Rule> own = e.Rules;
            for (int k = 0; k < own.size(); ++k) {
                const Rule& r = own[k];
                if (e.IsDerived && r.Name == "IsoHybrid")
                    continue;
                if (!e.IsDerived && r.Name == "CopyFilesDaCartellaISO")
                    ContiguityNote(ctx.AppFolder(), e, ctx.ItemSize);
                ExecuteRule(ctx, e, r.Name, r.Value);
                const bool last = k == own.size() - 1;
                if (!e.IsDerived && last) {
                    ctx.TotalDone += qMax<qint64>(ctx.ItemSize, 0);
                    ctx.RaiseTotalProgress(ctx.TotalDone / 1000);
                } else if (r.Name == "Extract" && (last || own[k + 1].Name != "Extract")) {
                    ctx.RaiseItemProgress(ctx.ItemSize);
                }
            }
            ctx.AwaitBootFiles();
            // Looked at before the Windows default setup gives the folders
            // their Windows names.
            if (!windows) {
                const QStringList boots = MenuBootFiles(e, job.CatalogDer, buildRoot, dirExtr, isoJob);
                bool anyBoots = boots.isEmpty();
                for (const QString& b : boots)
                    anyBoots = anyBoots || QFileInfo(b).isFile();
                if (!anyBoots)
                    noBootFiles = "none of the files its menu boots came out of " + e.IsoPath + e.IsoFileName +
                                  " (" + boots.join(", ") + ")";
            }
            if (e.Derivata.contains("DER_tivanel", Qt::CaseInsensitive))
                WindowsDefaultSetup(ctx, e);
        } catch (const RuleFault& fault) {
            return failEntry(QString::fromStdString(fault.what()));
        } catch (const bootfiles::BootFilesFault& fault) {
            return failEntry(fault.Why());
        }

        const QStorageInfo storage(buildRoot);
        if (storage.isValid() && storage.bytesAvailable() < FullDiskThreshold)
            return failEntry("No space left on " + buildRoot + " while installing " + e.Name);
        const bool wroteSomething = track->Touched(buildRoot) || (stagingUsb && track->Touched(root));
        if (!wroteSomething)
            return failEntry(FormatRes(rsnothingextracted, "%s", {e.Name + " (" + e.IsoPath + e.IsoFileName + ")"}));
        if (!noBootFiles.isEmpty())
            return failEntry(noBootFiles);
        // Left out on every road alike: the job fails and names the entry.
        if (ctx.LinksRefused > linksRefusedBefore)
            return failEntry(QStringLiteral("links that lead out of its folder were not installed; the entry is left out"));

        InstalledEntry done;
        done.Entry = list[i];
        done.BuildPaths = track->Made(buildRoot);
        if (stagingUsb)
            done.DrivePaths = track->Made(root);
        // The uninstall lines name what is on the drive: in a direct build
        // now, in a staging build once the copy brought the files there. A
        // failed entry never adds to the drive's uninstall counts.
        if (usbJob && !ctx.AlreadyOnUsb)
            done.UninstallPending = true;
        job.Installed << done;
        LogLine("End extraction of " + e.Name);
        WindowsBootList(ctx, e, usbJob, root);
    }
    if (const QString why = bootFilesFailure(); !why.isEmpty())
        return failed(why, {}, {});
    for (const SoftwarePtr& x : plainExtras) {
        list.append(x);
        InstalledEntry done;
        done.Entry = x;
        if (usbJob) {
            done.UninstallPending = true;
            LogLine("I'll add uninstall extra not derived " + x->Name);
        }
        job.Installed << done;
    }
    return true;
}
