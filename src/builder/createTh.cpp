#include "builder/createTh.h"
#include "builder/drive_intent.h"
#include "builder/bootable.h"
#include "builder/boot_files.h"
#include "builder/build_steps.h"
#include "builder/copy_side_by_side.h"
#include "builder/rule_messages.h"
#include "builder/rules.h"
#include "builder/staging_marker.h"
#include "core/drive_files.h"
#include "core/leftover_sweep.h"
#include "core/logs.h"
#include "core/privileged.h"
#include "core/sudo_mount.h"
#include "core/utils.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QScopeGuard>
#include <QSet>
#include <QThread>
#include <sys/stat.h>
#include <algorithm>
#include <limits>

namespace {
constexpr qint64 Int32Max = std::numeric_limits<qint32>::max();

int ToInt32(qint64 v) { return int(std::clamp<qint64>(v, std::numeric_limits<qint32>::min(), Int32Max)); }
} // namespace

CreateTh::CreateTh(const ProgramContext& program, const CreateJob& job) : Job(program)
{
    Program = program;
    static_cast<RuleJobFields&>(*this) = job;
    static_cast<BuildTarget&>(*this) = job;
    Events.Status = [this](const QString& t) { SyncStatus(t); };
    Events.Panel = [this](const QString& t, int p) { SyncPanel(t, p); };
    Events.Report = [this](const QString& t) { SyncReport(t); };
    Events.ItemProgress = [this](qint64 v) { SyncItemProgress(v); };
    Events.ItemMax = [this](qint64 v) { SyncItemMax(v); };
    Events.TotalProgress = [this](qint64 v) { SyncTotalProgress(v); };
    Events.TotalMax = [this](qint64 v) { SyncTotalMax(v); };
    Events.DirectBytes = [this](qint64 v) { SyncDirectBytes(v); };
    Events.AskPassword = [this] { SyncPasswordNeeded(); };
    ShouldStop = StopTest();
}

CreateTh::~CreateTh() = default;

// The payload goes with each delivery: the fields change on while the window
// catches up.
void CreateTh::SyncStatus(const QString& text)
{
    Text = text;
    Post([this, text] { emit OnStatus(text); });
}

void CreateTh::SyncPanel(const QString& text, int panel)
{
    Text = text;
    Panel = panel;
    Post([this, text, panel] { emit OnPanel(text, panel); });
}

void CreateTh::SyncReport(const QString& text)
{
    Text = text;
    if (!text.trimmed().isEmpty())
        lastLine_ = Said(text);
    Post([this, text] { emit OnReport(text); });
}

void CreateTh::Report(const Said& line, ErrorLog errorLog) const
{
    RuleContext::Report(line, errorLog);
    if (!line.shown.trimmed().isEmpty())
        lastLine_ = line;
}

// The gauge events carry 32-bit values: an item of more than 2 GiB is shown
// in larger units, chosen when its maximum is set.
void CreateTh::SyncItemMax(qint64 value)
{
    itemScale_ = value > Int32Max ? value / Int32Max + 1 : 1;
    Value = value;
    const int v = ToInt32(value / itemScale_);
    PostLatest(ItemMaxGauge, [this, v] { emit OnItemMax(v); });
}

void CreateTh::SyncItemProgress(qint64 value)
{
    Value = value;
    const int v = ToInt32(value / itemScale_);
    PostLatest(ItemGauge, [this, v] { emit OnItemProgress(v); });
}

void CreateTh::SyncTotalProgress(qint64 value)
{
    Value = value;
    const int v = ToInt32(value);
    PostLatest(TotalGauge, [this, v] { emit OnTotalProgress(v); });
}

void CreateTh::SyncTotalMax(qint64 value)
{
    Value = value;
    const int v = ToInt32(value);
    PostLatest(TotalMaxGauge, [this, v] { emit OnTotalMax(v); });
}

// The drive-space gauge adds up what each event passes: the bytes written
// meanwhile go over in one event.
void CreateTh::SyncDirectBytes(qint64 value)
{
    Value = value;
    directPending_ += value;
    PostLatest(DirectGauge, [this] {
        if (const qint64 bytes = directPending_.exchange(0))
            emit OnDirectBytes(bytes);
    });
}

void CreateTh::SyncJobStart()
{
    Post([this] { emit OnJobStart(); });
}

void CreateTh::SyncJobStop(bool success)
{
    Post([this, success] { emit OnJobStop(success); });
}

// The one event the worker waits on: whatever came before it is shown first.
// The boxes then show on the window's thread while sudo checks each answer
// here, so the window never waits on sudo.
void CreateTh::SyncPasswordNeeded()
{
    Ask<bool>([this](UiPrompts&) {
        emit OnPasswordNeeded();
        return true;
    });
    // No password came (the prompt was cancelled): the step that needed it
    // ends here, and the job with its error event.
    if (!PrivilegesReady(Program.Password(), [this] { AskSudoPassword(Program, false); }))
        throw RuleStopped(Say(rsbuildnopassword));
}

void CreateTh::SyncFinished()
{
    finalRaised_ = true;
    if (Failed)
        final_ = [this] { emit OnBuildError(); };
    else if (Mode() == "USB")
        final_ = [this, direct = DirectExtraction] { emit OnUsbDone(direct); };
    else
        final_ = [this, file = IsoFile] { emit OnIsoDone(file); };
}

// A job stopped before it began, or one whose failure ending failed itself,
// settled nothing: it ends as a failed one, so the window leaves its job
// state all the same.
void CreateTh::Finished(const JobResult&)
{
    if (final_)
        final_();
    else
        emit OnBuildError();
    emit OnEnableUsbMenu();
}

JobResult CreateTh::Run()
{
    // Why the job stopped: the critical log keeps the English, the report
    // (unless the job already said its last word) the language.
    const auto sayStopped = [this](const Said& line) {
        LogCritical(line.english);
        NoteIfFull(line);
        if (!finalRaised_)
            SyncReport(line.shown);
    };
    // The IsoHybrid rules' work folders go at the job's end, however it ends.
    const auto workFoldersEnd = qScopeGuard([this] { IsoHybridWork.reset(); });
    try {
        Execute();
        return Failed ? JobResult::Failure(Text) : JobResult::Success();
    } catch (const RuleFault& fault) {
        sayStopped(Say(rsbuildjobstopped, "%s", {fault.Text()}));
    } catch (const bootfiles::BootFilesFault& fault) {
        sayStopped(Say(rsbuildjobstopped, "%s", {fault.Why()}));
    } catch (const std::exception& e) {
        // A fault of the system (memory, a library): its own words.
        sayStopped(Say(rsbuildjobstopped, "%s", {QString::fromUtf8(e.what())}));
    } catch (...) {
        sayStopped(Say(rsbuildjobunknown));
    }
    // Whatever went wrong, the window leaves its job state.
    if (!finalRaised_)
        FailureEnding();
    return StopRequested() ? JobResult::Stop() : JobResult::Failure(Text);
}

bool CreateTh::RunStep(const std::function<bool(CreateTh&)>& step, const char* name)
{
    if (step)
        return step(*this);
    const Said line = Say(rsErrNotAvailable, "%s", {QString::fromLatin1(name)});
    RaiseReport(line.shown);
    LogCritical(line.english);
    return false;
}

void CreateTh::FillGauges()
{
    SyncItemProgress(0);
    SyncItemMax(100);
    SyncItemProgress(100);
    SyncTotalMax(100);
    SyncTotalProgress(100);
}

void CreateTh::SettleDrive()
{
    if (Mode() != "USB")
        return;
    try {
        const QString root = DriveRoot();
        // The job's own end: what it finishes here goes to the day log only,
        // the report already told what the job did.
        driveintent::Recover(root, {});
    } catch (const std::exception& e) {
        LogLine("The drive's intent file stays: " + QString::fromUtf8(e.what()));
    }
}

void CreateTh::FailureEnding()
{
    // A full disk is the build's reason, whatever the write that met it
    // said: its last line names the folder.
    if (!FullFolder.isEmpty()) {
        const Said full = Say(rsnospaceon, "%s", {FullFolder});
        if (lastLine_.shown != full.shown)
            Report(full);
    }
    SettleDrive();
    Failed = true;
    Success = false;
    FillGauges();
    SyncJobStop(false);
    SyncFinished();
}

const QList<CreateTh::JobStep>& CreateTh::JobStepList()
{
    static const QList<JobStep> steps{
        {"job start", &CreateTh::BeginJob},
        {"drive folders", &CreateTh::CheckDriveFolders},
        {"UEFI loader", &CreateTh::CheckUefiLoader},
        {"recovery", &CreateTh::RecoverDrive},
        {"staging tree", &CreateTh::CheckStagingForRepeat},
        {"content", &CreateTh::RunContent},
        {"useful software", &CreateTh::RunUsefulSoftware},
        {"Extra files", &CreateTh::RunExtraFiles},
        {"copy", &CreateTh::CopyToDrive},
        {"drive record", &CreateTh::RecordDrive},
        {"syslinux menu", &CreateTh::RunSyslinuxMenu},
        {"EFI menu", &CreateTh::RunEfiMenu},
        {"disk marker", &CreateTh::MarkDisk},
        {"sync", &CreateTh::SyncDrive},
        {"bootable step", &CreateTh::MakeBootable},
        {"job end", &CreateTh::EndJob},
    };
    return steps;
}

void CreateTh::Execute()
{
    JobRecord rec;
    for (const JobStep& step : JobStepList()) {
        switch ((this->*step.Run)(rec)) {
        case StepEnd::Next:
            break;
        case StepEnd::Fail:
            return FailureEnding();
        case StepEnd::FailAfterDriveWrites:
            return FailAfterDriveWrites();
        }
    }
}

// A step whose run failed: its ending when it failed, else the next step.
CreateTh::StepEnd CreateTh::Outcome(bool ok, StepEnd failure) { return ok ? StepEnd::Next : failure; }

// A failure said before anything was written. The steps' report lines go
// through the rule events (the job's trampolines), so a test of one step
// can take them.
CreateTh::StepEnd CreateTh::Refuse(const Said& why)
{
    Report(why);
    return StepEnd::Fail;
}

CreateTh::StepEnd CreateTh::BeginJob(JobRecord& rec)
{
    Failed = false;
    rec.Usb = Mode() == "USB";
    TotalSize = 0;
    Installed.clear();
    ToRecord.clear();
    SyncJobStart();
    // A USB job without a drive folder stops here (RuleFault) instead of
    // copying onto "/".
    rec.Root = rec.Usb ? DriveRoot() : MountPoint + "/";
    if (rec.Usb)
        LogLine("Create USB: " + Partition + " " + Model + " serial: " + Uuid + " filesystem: " + FileSystem +
                " space: " + FormatSize(FreeBytes) + " of " + FormatSize(TotalBytes));
    else
        LogLine("Create ISO in " + IsoFile);
    LogLine("Softwares loading:");
    for (const auto& e : IsoList)
        LogLine(e->Name);
    for (const auto& e : UsefulList)
        LogLine(e->Name);
    return StepEnd::Next;
}

// A drive whose own folders are links would take the build's files
// wherever the links lead.
CreateTh::StepEnd CreateTh::CheckDriveFolders(JobRecord& rec)
{
    if (!rec.Usb)
        return StepEnd::Next;
    if (const QString linked = LinkedProgramFolder(rec.Root); !linked.isEmpty())
        return Refuse(Say(buildmsg::rsdrivefolderlink, "%s %s", {linked, rec.Root}));
    return StepEnd::Next;
}

// An EFI drive or image whose loader is not in the payload would not start
// on a UEFI computer: said before a single file is written.
CreateTh::StepEnd CreateTh::CheckUefiLoader(JobRecord&)
{
    if (RepeatCopy || !EfiMenu || FileSystem.toUpper() == "NTFS")
        return StepEnd::Next;
    if (const Said missing = bootfiles::MissingUefiLoader(AppFolder(), SevenZipProgram(), DirectExtraction);
        !missing.isEmpty())
        return Refuse(missing);
    return StepEnd::Next;
}

// What an ended run left (a killed one included) is put right first.
CreateTh::StepEnd CreateTh::RecoverDrive(JobRecord& rec)
{
    const auto tell = [this](const QString& line) { RaiseReport(line); };
    const leftovers::Report said = [this](const Said& line) { RaiseReport(line.shown); };
    leftovers::Swept kept;
    if (rec.Usb) {
        const driveintent::Intent unfinished = driveintent::HasIntent(rec.Root) ? driveintent::ReadIntent(rec.Root)
                                                                                : driveintent::Intent{};
        if (!driveintent::Recover(rec.Root, tell))
            return StepEnd::Fail;
        if (JobSteps.RepairUseCounts)
            JobSteps.RepairUseCounts(*this);
        kept << leftovers::SweepFolder(rec.Root, said);
        // The menus, the boot files, the drive's marker and the Extra files
        // are rewritten in the program's own trees, a copy side by side in
        // any of their folders; an entry's files where its rules put them.
        for (const char* folder : {"VELKO", "boot", "efi", ".disk", "Extra"})
            kept << leftovers::SweepTree(rec.Root + folder, said);
        QStringList items;
        for (const QStringList& entryItems : unfinished.Entries)
            items << entryItems;
        kept << leftovers::SweepAround(rec.Root, items, said);
    } else if (!IsoFile.isEmpty()) {
        kept << leftovers::SweepFolder(QFileInfo(IsoFile).absolutePath(), said);
    }
    // The staging tree stays from one build to the next (a repeat copy takes
    // it onto another drive): every folder of it, the folder the user chose
    // reached as named.
    if (!DirectExtraction && !TempFolder.isEmpty())
        kept << leftovers::SweepTree(QFileInfo(TempFolder).canonicalFilePath(), said);
    leftovers::TellSwept(kept, said);
    return StepEnd::Next;
}

// Only the tree the last good build left goes onto another drive.
CreateTh::StepEnd CreateTh::CheckStagingForRepeat(JobRecord& rec)
{
    if (!RepeatCopy)
        return StepEnd::Next;
    if (const Said why = CheckStagingTree(TempFolder, StagingToken); !why.isEmpty()) {
        StagingRefused = true;
        return Refuse(why);
    }
    if (rec.Usb && QFileInfo::exists(rec.Root + "VELKO/software.xml")) {
        try {
            rec.HeldBefore = ReadSoftwareXmlIds(rec.Root);
        } catch (const SaidFault& fault) {
            LogLine("Repeat copy: the drive's record is not readable: " + fault.Text().english);
        }
    }
    return StepEnd::Next;
}

CreateTh::StepEnd CreateTh::RunContent(JobRecord&)
{
    if (RepeatCopy)
        return StepEnd::Next;
    return Outcome(RunStep(JobSteps.BuildContent, "BuildContent"), StepEnd::FailAfterDriveWrites);
}

CreateTh::StepEnd CreateTh::RunUsefulSoftware(JobRecord&)
{
    if (RepeatCopy || UsefulList.isEmpty())
        return StepEnd::Next;
    return Outcome(RunStep(JobSteps.CopyUsefulSoftware, "CopyUsefulSoftware"), StepEnd::FailAfterDriveWrites);
}

CreateTh::StepEnd CreateTh::RunExtraFiles(JobRecord&)
{
    return Outcome(RunStep(JobSteps.CopyExtraFiles, "CopyExtraFiles"), StepEnd::FailAfterDriveWrites);
}

// The drive record and the menus describe what is on the drive: they are
// written once the files are there.
CreateTh::StepEnd CreateTh::CopyToDrive(JobRecord& rec)
{
    if (!rec.Usb)
        return StepEnd::Next;
    if (DirectExtraction) {
        ToRecord = Installed;
        return StepEnd::Next;
    }
    if (RepeatCopy) {
        SoftwareList coming;
        for (const SoftwarePtr& e : IsoList)
            coming << e;
        if (const QString why = driveintent::BeginInstall(rec.Root, coming, rec.HeldBefore); !why.isEmpty())
            return Refuse(Said(why));
    }
    if (!CopyStagingTree(rec.Root))
        return StepEnd::FailAfterDriveWrites;
    if (RepeatCopy)
        RecordRepeatedEntries(rec.HeldBefore);
    return StepEnd::Next;
}

CreateTh::StepEnd CreateTh::RecordDrive(JobRecord& rec)
{
    if (!rec.Usb)
        return StepEnd::Next;
    return Outcome(RunStep(JobSteps.UpdateSoftwareXml, "UpdateSoftwareXml"), StepEnd::Fail);
}

CreateTh::StepEnd CreateTh::RunSyslinuxMenu(JobRecord&)
{
    return Outcome(RunStep(JobSteps.BuildSyslinuxMenu, "BuildSyslinuxMenu"), StepEnd::Fail);
}

CreateTh::StepEnd CreateTh::RunEfiMenu(JobRecord&)
{
    if (!EfiMenu || FileSystem.toUpper() == "NTFS")
        return StepEnd::Next;
    return Outcome(RunStep(JobSteps.BuildEfiMenu, "BuildEfiMenu"), StepEnd::Fail);
}

CreateTh::StepEnd CreateTh::MarkDisk(JobRecord& rec)
{
    WriteDiskMarker(rec.Root);
    return StepEnd::Next;
}

// Copies and extractions leave their data in the page cache: it goes to the
// drive once, here, and a drive that cannot take it fails the job before
// anything says it is done.
CreateTh::StepEnd CreateTh::SyncDrive(JobRecord& rec)
{
    if (!rec.Usb)
        return StepEnd::Next;
    return Outcome(SyncDriveData(rec.Root), StepEnd::Fail);
}

// The drive made bootable, or the image written; its result is the job's.
CreateTh::StepEnd CreateTh::MakeBootable(JobRecord& rec)
{
    const auto& lastStep = rec.Usb ? JobSteps.MakeUsbBootable : JobSteps.BuildIsoImage;
    if (!lastStep) {
        RunStep(lastStep, rec.Usb ? "MakeUsbBootable" : "BuildIsoImage");
        return StepEnd::Fail;
    }
    SettleDrive();
    Success = lastStep(*this);
    if (Success && rec.Usb && !DirectExtraction)
        MarkerToken = RepeatCopy ? StagingToken : WriteStagingMarker(TempFolder);
    return StepEnd::Next;
}

CreateTh::StepEnd CreateTh::EndJob(JobRecord& rec)
{
    FillGauges();
    SyncPanel(Tr(rsready), 0);
    SyncPanel(QString(), 3);
    if (Success) {
        Text = " " + Tr(rsfinish);
        LogLine("Creation VELKO ended!");
    } else if (rec.Usb) {
        Text = Tr(rsusberr);
        LogLine("Creation USB VELKO ended with error");
    } else {
        Text = Tr(rsisoerr);
        LogLine("Creation ISO VELKO ended with error");
    }
    SyncStatus(Text);
    SyncJobStop(Success);
    SyncFinished();
    return StepEnd::Next;
}

void CreateTh::FailAfterDriveWrites()
{
    const bool usb = Mode() == "USB";
    if (usb && DirectExtraction)
        ToRecord = Installed;
    if (usb && !ToRecord.isEmpty()) {
        // The entries finished before the failure are on the drive: the
        // record lists them, and the menus are rebuilt from the record.
        QStringList names;
        for (const InstalledEntry& d : ToRecord)
            names << d.Entry->Name;
        Report(Say(buildmsg::rskeptondrive, "%s", {names.join(", ")}));
        if (RunStep(JobSteps.UpdateSoftwareXml, "UpdateSoftwareXml")) {
            RunStep(JobSteps.BuildSyslinuxMenu, "BuildSyslinuxMenu");
            if (EfiMenu && FileSystem.toUpper() != "NTFS")
                RunStep(JobSteps.BuildEfiMenu, "BuildEfiMenu");
        }
    } else if (usb) {
        Report(Say(buildmsg::rsnothingkept));
    }
    FailureEnding();
}

namespace {
// The folders above a file that do not exist yet, deepest first, up to root.
QStringList MissingFolders(const QString& file, const QString& root)
{
    QStringList out;
    QString dir = QFileInfo(file).path();
    const QString top = QDir::cleanPath(root);
    while (dir.size() > top.size() && dir.startsWith(top) && !QFileInfo::exists(dir)) {
        out << dir;
        dir = QFileInfo(dir).path();
    }
    return out;
}
} // namespace

namespace {
// The staged files in the order the copy takes them, each with its group:
// each file goes with the first entry that made it (group k + 1 for
// entries[k]); the rest (boot files, Extra, useful software: group 0) come
// first, as every entry needs them.
QList<QPair<int, QString>> StagedFilesInOrder(const QString& tempFolder, const QList<InstalledEntry>& entries,
                                              bool repeatCopy)
{
    const QString staging = tempFolder + "/";
    QHash<QString, int> owner;
    for (int k = 0; k < entries.size(); ++k)
        for (const QString& rel : entries[k].BuildPaths)
            if (!rel.endsWith('/') && !owner.contains(rel))
                owner.insert(rel, k + 1);
    QList<QPair<int, QString>> files;
    for (const QString& f : ListFilesNoLinks(tempFolder)) {
        // The drive keeps its own uninstall records: the staged ones are
        // the first drive's.
        if (repeatCopy && f.mid(staging.size()) == QLatin1String("VELKO/_uninstall"))
            continue;
        files << qMakePair(owner.value(f.mid(staging.size()), 0), f);
    }
    std::stable_sort(files.begin(), files.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    return files;
}

// The missing folders above target, relative to the drive root, as
// RemoveCreatedPaths takes them.
QStringList NewFolders(const QString& target, const QString& root)
{
    QStringList out;
    for (const QString& f : MissingFolders(target, root))
        out << f.mid(root.size()) + "/";
    return out;
}
// The staged files with their targets on the drive. The folders the targets
// need are made here, in the copy's order, so that each new folder belongs
// to the first group that needs it (created, per group).
struct StagedPlan {
    QList<sidebyside::FileCopy> Pairs;
    QList<bool> Existed;        // per pair: its target stood before the copy
    QList<qsizetype> ListIndex; // per pair: its place in the copy's list
    qint64 Bytes = 0;
};

StagedPlan PlanStagedCopy(const QList<QPair<int, QString>>& files, const QString& staging, const QString& root,
                          QList<QStringList>& created)
{
    StagedPlan plan;
    QSet<QString> standing;
    for (qsizetype i = 0; i < files.size(); ++i) {
        const int group = files[i].first;
        const QString& file = files[i].second;
        struct stat staged {};
        if (::stat(QFile::encodeName(file).constData(), &staged) != 0 || file.contains("ldlinux", Qt::CaseInsensitive))
            continue;
        QString target = file;
        const qsizetype at = target.indexOf(staging, 0, Qt::CaseInsensitive);
        if (at >= 0)
            target.replace(at, staging.size(), root);
        struct stat old {};
        plan.Existed << (::lstat(QFile::encodeName(target).constData(), &old) == 0);
        // Hundreds of files share a few dozen folders: each is looked for
        // and made once.
        if (const QString folder = target.left(target.lastIndexOf('/')); !standing.contains(folder)) {
            created[group] << NewFolders(target, root);
            QDir().mkpath(folder);
            standing.insert(folder);
        }
        plan.Pairs << sidebyside::FileCopy{file, target, qint64(staged.st_size), group};
        plan.ListIndex << i;
        plan.Bytes += qint64(staged.st_size);
    }
    return plan;
}
} // namespace

bool CreateTh::CopyStagingTree(const QString& root)
{
    SyncReport(Tr(rscopyjob));
    LogLine("Start copy files from " + TempFolder + " in " + root);
    SyncPanel(" ..." + Tr(rscopyjob), 1);
    // The entries the copy brings: those this job installed, or for a
    // repeat copy the whole selection, whose files are not told apart.
    QList<InstalledEntry> entries = Installed;
    if (RepeatCopy)
        for (const SoftwarePtr& e : IsoList)
            entries << InstalledEntry{e, {}, {}, false};
    StagingCopy copy;
    copy.Files = StagedFilesInOrder(TempFolder, entries, RepeatCopy);
    copy.Created.resize(entries.size() + 1);
    SyncTotalProgress(0);
    SyncTotalMax(copy.Files.size());
    if (CopyStagedFolders(root, copy) && CopyStagedFiles(root, copy)) {
        LogLine("Ending copying files");
        ToRecord = entries;
        return true;
    }
    UndoStagingCopy(root, entries, copy);
    return false;
}

// Folders that hold nothing yet (Extra/ waits for the user's files) are made
// with the shared files: copying files alone would never make them.
bool CreateTh::CopyStagedFolders(const QString& root, StagingCopy& copy)
{
    const QString staging = TempFolder + "/";
    for (const QString& dir : ListEmptyFoldersNoLinks(TempFolder)) {
        const QString target = root + dir.mid(staging.size());
        const QStringList newFolders = NewFolders(target + "/.", root);
        if (!QDir().mkpath(target)) {
            copy.FailedGroup = 0;
            copy.Reason = Say(rsfoldernotmade, "%s", {target});
            return false;
        }
        copy.Created[0] << newFolders;
    }
    return true;
}

bool CreateTh::CopyStagedFiles(const QString& root, StagingCopy& copy)
{
    const QString staging = TempFolder + "/";
    const auto& files = copy.Files;
    const qsizetype total = files.size();
    if (Stopped()) {
        copy.FailedGroup = total > 0 ? files[0].first : 0;
        copy.Reason = Say(rscopywasstopped);
        return false;
    }
    const StagedPlan plan = PlanStagedCopy(files, staging, root, copy.Created);
    const QList<sidebyside::FileCopy>& pairs = plan.Pairs;
    // A few threads copy the files side by side. With room to spare on the
    // drive the groups go together: a failure is then the file's own and
    // the outcome is the one of a copy group by group. A drive the copy may
    // fill takes the groups one after another, so that the earlier ones get
    // the room first.
    const int threads = std::clamp(QThread::idealThreadCount(), 1, 4);
    const std::optional<qint64> room = BytesAvailable(root);
    const bool together = room && *room >= plan.Bytes + pairs.size() * 65536 + (16 << 20);
    // The window hears of each file as it is taken up, in the order the
    // copy takes them; the item gauge follows the file last taken up.
    qsizetype shownFile = -1;
    qsizetype partStart = 0;
    const auto shown = [&](const sidebyside::Progress& p) {
        for (const qsizetype k : p.Taken)
            SyncCopying(plan.ListIndex[partStart + k], total, pairs[partStart + k].Target);
        if (p.Shown < 0)
            return;
        if (partStart + p.Shown != shownFile) {
            shownFile = partStart + p.Shown;
            SyncItemProgress(0);
            if (pairs[shownFile].Size != 0)
                SyncItemMax(pairs[shownFile].Size);
        }
        SyncItemProgress(p.ShownBytes);
    };
    for (qsizetype a = 0; a < pairs.size();) {
        qsizetype b = pairs.size();
        if (!together)
            for (b = a; b < pairs.size() && pairs[b].Group == pairs[a].Group;)
                ++b;
        const QList<sidebyside::FileCopy> part = pairs.mid(a, b - a);
        partStart = a;
        const sidebyside::Outcome done = sidebyside::CopyFiles(part, threads, StopTest(), shown);
        for (qsizetype k = 0; k < part.size(); ++k) {
            if (done.Done[size_t(k)] && !plan.Existed[a + k])
                copy.Created[part[k].Group] << part[k].Target.mid(root.size());
        }
        if (done.FailedGroup >= 0) {
            copy.FailedGroup = done.FailedGroup;
            copy.Reason = done.Failure;
            return false;
        }
        a = b;
    }
    return true;
}

// The window hears of the file the copy takes up: the i-th of total.
void CreateTh::SyncCopying(qsizetype i, qsizetype total, const QString& target)
{
    if (const auto text = FormatResStrict(rscopyingfile, "%d %d %s",
                                          {qint64(i), qint64(total), target.mid(target.lastIndexOf('/') + 1)}))
        SyncStatus(" " + *text);
    SyncTotalProgress(i);
    SyncPanel(QString::asprintf("- %d", int(total - i)), 3);
}

// An entry is on the drive when all of its files are; the copy of the
// shared files comes first, so its failure leaves no entry whole. What the
// copy made for the others goes again.
void CreateTh::UndoStagingCopy(const QString& root, const QList<InstalledEntry>& entries, const StagingCopy& copy)
{
    Report(Say(buildmsg::rscopystopped, "%s", {copy.Reason}));
    QSet<int> groupsWithFiles;
    for (const auto& f : copy.Files)
        groupsWithFiles.insert(f.first);
    const int failedGroup = copy.FailedGroup;
    QStringList remove;
    for (int g = 0; g <= entries.size(); ++g) {
        const bool whole = failedGroup > 0 && g > 0 && (g < failedGroup || !groupsWithFiles.contains(g));
        if (g == 0 ? failedGroup != 0 : whole) {
            if (g > 0)
                ToRecord << entries[g - 1];
            continue;
        }
        remove << copy.Created[g];
        if (g > 0)
            remove << entries[g - 1].DrivePaths;
    }
    remove.removeDuplicates();
    for (const QString& path : RemoveCreatedPaths(root, remove))
        Report(Say(buildmsg::rsnotremoved, "%s", {path}));
}

void CreateTh::RecordRepeatedEntries(const QStringList& heldBefore)
{
    // Entries the first drive held from earlier builds are not in the
    // staging tree, so they are not added here either.
    for (const InstalledEntry& d : ToRecord)
        if (d.Entry && !heldBefore.contains(d.Entry->ID))
            AddUninstallEntries(*this, *d.Entry);
}

bool CreateTh::SyncDriveData(const QString& root)
{
    const auto sync = bootable::CurrentDriveOps(Program).SyncFileSystem;
    if (!sync)
        return true;
    SyncPanel(Tr(buildmsg::rswritingcache), 1);
    LogLine("Writing cached data to " + root);
    QString why;
    if (sync(root, &why))
        return true;
    Report(Say(buildmsg::rsdrivesyncfailed, "%s %s", {root, why}));
    return false;
}

void CreateTh::WriteDiskMarker(const QString& root)
{
    LogLine("Create folder .disk");
    const QString folder = Mode() == "USB" ? root + ".disk" : TempFolder + "/.disk";
    if (!QDir().mkpath(folder))
        throw RuleFault(Say(rsfoldernotcreated, "%s", {folder}));
    SaveTextLines(folder + "/info", {"VELKO"});
    LogLine("Folder .disk created");
}
