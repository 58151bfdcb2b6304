/*
 * Runs the window's USB and ISO build commands from the first check to the job's end. A command
 * first checks its preconditions, then RunChecks starts the self-tests and keeps a PendingBuild.
 * OnTestFinished and OnChecksFinished then report the results and hand over to ContinueUsb or
 * ContinueIso. Those split the selection, build a CreateJob and give it to Start, which wires the
 * job's signals to the end handlers. pending_ marks a test run and running_/job_ a live job, and
 * both keep new commands out. repeat_ remembers the drive size, UUID and staging token of the last
 * good staged build so the tree can be copied again.
 */
#include "mainwindow/controllers/build_controller.h"
#include "core/file_primitives.h"
#include "core/program_settings.h"

#include "bootmenu/syslinux_menu.h"
#include "builder/createTh_execute.h"
#include "builder/rule_messages.h"
#include "builder/staging_marker.h"
#include "core/cipher.h"
#include "core/logs.h"
#include "core/sudo_mount.h"
#include "mainwindow/controllers/build_messages.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStorageInfo>

using namespace buildfront;

// Decides how a USB build goes on from the last staging record. Direct extraction, or no record
// (Size <= 0), means a full build. A drive whose total bytes and UUID (case-insensitive) both
// match the record asks whether the device was changed. Any other drive gets a repeat copy.
// Example: record {16000000000, "AB12"} and drive {16000000000, "ab12"} gives AskChangeDevice,
// while a 32000000000-byte drive gives RepeatCopy.
RepeatChoice ChooseRepeat(const RepeatCopyTarget& last, const USB_info& drive, bool directExtraction)
{
    if (directExtraction || last.Size <= 0)
        return RepeatChoice::FullBuild;
    // Size is a double; it is cast to qint64 before the exact comparison with the drive's byte
    // count.
    const bool sameSize = qint64(last.Size) == drive.TotalBytes;
    const bool sameUuid = last.Uuid.compare(drive.Uuid, Qt::CaseInsensitive) == 0;
    return sameSize && sameUuid ? RepeatChoice::AskChangeDevice : RepeatChoice::RepeatCopy;
}

// The repeat record to keep once a build ends, with an empty token that Start fills in. A good
// full staging build or repeat copy records this drive. A failed full staging build clears the
// record. Direct and ISO builds always clear it.
RepeatCopyTarget RepeatTargetAfter(BuildKind kind, bool success, const RepeatCopyTarget& before, const USB_info& drive)
{
    switch (kind) {
    case BuildKind::FullStaging:
        return success ? RepeatCopyTarget{double(drive.TotalBytes), drive.Uuid, {}} : RepeatCopyTarget{};
    case BuildKind::RepeatCopy:
        // The staging tree is the one of the last good build, whatever
        // happened on this drive.
        return success ? RepeatCopyTarget{double(drive.TotalBytes), drive.Uuid, {}} : before;
    case BuildKind::Direct:
    case BuildKind::Iso:
        break;
    }
    return {};
}

// Sorts the selection into the three job lists. Null entries are skipped. An entry whose ID reads
// exactly refusal in the given section of isoIni is only named in Refused. Every other entry goes
// in as a clone from CloneSoftware.
SelectionSplit SplitSelection(const SoftwareList& selected, const IniFile& isoIni, const QString& section,
                              const QString& refusal)
{
    SelectionSplit out;
    for (const SoftwarePtr& e : selected) {
        if (!e)
            continue;
        if (isoIni.ReadString(section, e->ID) == refusal) {
            out.Refused << e->Name;
            continue;
        }
        SoftwarePtr clone = CloneSoftware(*e);
        // The catalog test comes first, so an entry whose catalog file holds QEB_SOF and whose ID
        // holds s-ex- goes to UsefulList.
        if (e->CatalogFile.contains(QLatin1String("QEB_SOF"), Qt::CaseInsensitive))
            out.UsefulList << clone;
        else if (e->ID.contains(QLatin1String("s-ex-"), Qt::CaseInsensitive))
            out.ExtraList << clone;
        else
            out.IsoList << clone;
    }
    return out;
}

// Day, month, four-digit year, hour and minute are joined by underscores. Two builds proposed in
// the same minute therefore get the same name.
QString DefaultIsoName(const QDateTime& when)
{
    return "velko_" + when.toString(QStringLiteral("dd_MM_yyyy_hh_mm")) + ".iso";
}

namespace {

// Each ResString pairs a key with its English text; the %s in some of them is filled by FormatRes
// or Say.
constexpr ResString rsusbbuilt{"rsusbbuilt", " ...USB Built"};
constexpr ResString rsisobuilt{"rsisobuilt", " ...ISO Built"};
constexpr ResString rsattention{"rsattention", "Attention please!"};
constexpr ResString rswincontig{"rswincontig",
                                "Please check with the tool WinContig if the following files are contiguous: %s"};
constexpr ResString rsusbbuiltnote{"rsusbbuiltnote",
                                   "USB Built!\n\nVELKO generates incremental memory units:\nas soon as the drive "
                                   "is ready, it can be updated by adding more ISOs.\nIf you do this, please "
                                   "remember to uncheck the old ones ISOs selected!"};
constexpr ResString rsrepeatcopy{"rsrepeatcopy",
                                 "If you want to repeat the copy in another USB click on USB -> repeat copy"};
constexpr ResString rsrepeatcopyor{"rsrepeatcopyor", "or click on 'Create USB'"};
constexpr ResString rsisobuiltline{"rsisobuiltline", "ISO Built!"};
constexpr ResString rsbuildstopped{"rsbuildstopped", "The build stopped."};
constexpr ResString rsbuildfailedpanel{"rsbuildfailedpanel", "Build failed: %s"};
constexpr ResString rsbuildfailedline{"rsbuildfailedline", "The build failed: %s"};

inline constexpr ResString rsrepeatrefused{
    "rsrepeatrefused", "The staging folder %s no longer holds the tree of the last build: the repeat copy is not "
                       "possible. Build the drive with \"Create USB\"."};

// A drive is chosen in the combo and mounted where its record says.
bool MountedDriveChosen(const MachineSeams& machine, const BuildRequest& request)
{
    // An empty combo, or the bare text USB, counts as no drive chosen, even when a drive record
    // exists.
    const QString& combo = request.DriveComboText;
    return request.Drive && !combo.isEmpty() && combo != QLatin1String("USB") &&
           IsMountPoint(machine, request.Drive->MountPoint);
}

// The free bytes of the file system that holds folder (or, while it does not
// exist yet, its nearest existing parent); 0 when unknown.
qint64 FreeBytesAt(const QString& folder)
{
    // Walks up the path until a directory exists, stopping at an empty path or the root. Example:
    // for /tmp/velko/stage with only /tmp present, it tries /tmp/velko and then /tmp.
    QString dir = QDir::cleanPath(folder);
    while (!dir.isEmpty() && !QFileInfo(dir).isDir() && dir != QLatin1String("/"))
        dir = QFileInfo(dir).path();
    const QStorageInfo storage(dir);
    // The 0 for an invalid volume makes CreateUsb skip its space test rather than refuse.
    return storage.isValid() ? storage.bytesAvailable() : 0;
}

} // namespace

BuildController::BuildController(const ProgramContext& program, BuildWindow& window, QObject* parent)
    : QObject(parent), program_(program), window_(window), selfTests_(program)
{
    // The self-test signals are wired once here; both handlers drop any result that arrives while
    // no build is pending.
    connect(&selfTests_, &SelfTestRunner::testFinished, this, &BuildController::OnTestFinished);
    connect(&selfTests_, &SelfTestRunner::finished, this, &BuildController::OnChecksFinished);
}

// Snapshots the menu switches for one job. The USB-only switches keep their defaults for an ISO
// job. EfiMenu needs its item both enabled and checked. TivanelOnFat32 is on when its item is
// enabled but unchecked.
BuildSwitches BuildController::ReadSwitches(const QString& jobMode) const
{
    const bool usb = jobMode == QLatin1String("USB");
    BuildSwitches s;
    s.EfiMenu = window_.ItemEnabled(MenuId::MenuUSBEFI) && window_.ItemChecked(MenuId::MenuUSBEFI);
    s.RewriteIso = window_.ItemChecked(MenuId::MenuUSBRWiso);
    s.Shutdown = window_.ItemChecked(usb ? MenuId::MenuUSBShutd : MenuId::MenuISOShutd);
    if (usb) {
        s.DirectExtraction = window_.ItemChecked(MenuId::MenuUSBEstDir);
        s.Persistence = window_.ItemChecked(MenuId::MenuUSBPersistenceOn);
        s.OldGrub = window_.ItemChecked(MenuId::MenuUSBuseoldgrub);
        s.TivanelOnFat32 = window_.ItemEnabled(MenuId::MenuUSBDisabTivanel) &&
                           !window_.ItemChecked(MenuId::MenuUSBDisabTivanel);
    }
    MenuContext menu;
    menu.appDir = program_.appDir;
    menu.tree = usb ? MenuTree::Usb : MenuTree::Iso;
    // The timeout comes from the USB or the ISO boot menu tree under the program folder.
    s.MenuTimeout = MainMenuTimeout(menu);
    return s;
}

void BuildController::BackToIdle(const QString& jobMode)
{
    // Nothing was started: whatever the command had turned off comes back,
    // and a close that waited for the self-tests goes on.
    window_.EnableJobControls(jobMode);
    if (jobMode == QLatin1String("USB")) {
        window_.SetUsbMenuEnabled(true);
        // A staging tree worth copying again outlives a job that never started.
        if (repeat_.Size > 0)
            window_.SetRepeatCopyEnabled(true);
    }
    // Drops the percentage prefix a started job puts in the caption.
    window_.SetCaption(window_.WindowTitle());
}

void BuildController::CheckLine(const QString& text)
{
    // Each check line goes both to status panel 1 and to the report.
    window_.SetPanel(1, text);
    window_.AddReportLine(text);
}

void BuildController::RunChecks(PendingBuild pending, const SelfTestJob& tests)
{
    // The window is in its job state while the tests run: no second build,
    // no drive search under them. A close asks, then waits for their end.
    const QString mode = pending.jobMode;
    jobMode_ = mode;
    window_.DisableJobControls(mode);
    window_.SetRunningJob(Tr(mode == QLatin1String("USB") ? rsjobusbbuild : rsjobisobuild), [this] { Stop(); });
    // Set before the tests start, because the handlers ignore results while pending_ is empty.
    pending_ = std::move(pending);
    selfTests_.Start(tests);
}

void BuildController::OnTestFinished(const SelfTestResult& result)
{
    // Each message from a test becomes an error prompt, and its report lines go to the panel and
    // the report.
    if (!pending_)
        return;
    for (const QString& m : result.messages)
        program_.Prompts().message(QStringLiteral("VELKO Tallimor"), m, Severity::Error);
    for (const QString& line : result.reportLines)
        CheckLine(line);
    // Only the two tool tests (Syslinux for USB, Genisoimage for ISO) get a verdict line. A
    // passing one is followed by the line that opens the file tests.
    if (result.test != SelfTest::Syslinux && result.test != SelfTest::Genisoimage)
        return;
    // The tool's verdict, then the file tests that follow it.
    const ResString& verdict = result.ok ? rschecksofok : rschecksofko;
    // FormatResStrict gives no value when the text does not fit the format; the verdict line is
    // then left out.
    if (const auto t = FormatResStrict(verdict, "%s", {SelfTestName(result.test)}))
        CheckLine(*t);
    if (result.ok)
        CheckLine(Tr(rscheckcopy));
}

void BuildController::OnChecksFinished(const SelfTestReport& report)
{
    if (!pending_)
        return;
    // The pending build is taken and cleared first. From here on Stop no longer cancels tests, and
    // new commands pass the pending_ guard again.
    const PendingBuild p = std::move(*pending_);
    pending_.reset();
    window_.SetRunningJob({}, nullptr);
    // A stop during the tests, or a cancelled run, returns the window to idle without any prompt.
    if (p.stopped || report.cancelled)
        return BackToIdle(p.jobMode);
    UiPrompts& ui = program_.Prompts();
    const bool usb = p.jobMode == QLatin1String("USB");
    const SelfTest tool = usb ? SelfTest::Syslinux : SelfTest::Genisoimage;
    const std::optional<SelfTestResult> toolResult = report.Result(tool);
    // A missing tool result counts as a failed one: a warning naming the job mode is shown, and
    // nothing is built.
    if (!toolResult || !toolResult->ok) {
        if (const auto m = FormatResStrict(rserrorfirew, "%s", {p.jobMode}))
            ui.message(QStringLiteral("VELKO Tallimor"), *m, Severity::Warning);
        return BackToIdle(p.jobMode);
    }
    if (report.ok()) {
        CheckLine(Tr(rscheckok));
    } else {
        CheckLine(Tr(rscheckko));
        // A drive that fails the file tests is not built on; an image may
        // still be made when the user says so.
        if (usb) {
            ui.message(QStringLiteral("VELKO Tallimor"), Tr(rswarningcmc), Severity::Warning);
            return BackToIdle(p.jobMode);
        }
        if (!ui.confirm(Tr(rscreateiso2), Tr(rscreateiso) + "\n" + Tr(rswarningcmc)))
            return BackToIdle(p.jobMode);
    }
    if (usb)
        ContinueUsb(p);
    else
        ContinueIso(p);
}

void BuildController::Prepare(const QString& jobMode, const BuildRequest& request)
{
    // Clears the gauges and the report, disables the job controls and writes the report header.
    // The header is the totals lines, a blank line, the start line and a rule of 99 dashes.
    window_.ResetJobGauges();
    jobMode_ = jobMode;
    window_.DisableJobControls(jobMode);
    window_.ShowReportTab();
    window_.SetPanel(0, " " + jobMode);
    window_.ClearReport();
    for (const QString& line : request.TotalsReport)
        window_.AddReportLine(line);
    if (!request.TotalsLogLine.isEmpty())
        LogLine(request.TotalsLogLine);
    window_.AddReportLine(QString());
    if (const auto start = FormatResStrict(rsstartvelko, "%s", {jobMode}))
        window_.AddReportLine(*start);
    window_.AddReportLine(QString(99, QLatin1Char('-')));
    window_.HideStatusLabel();
}

void BuildController::RefuseMessages(const SelectionSplit& split, const QString& kind)
{
    // One error prompt for each refused name, each naming the job kind it does not fit.
    for (const QString& name : split.Refused)
        program_.Prompts().message(Tr(rserrorbuildiso), name + "\n" + FormatRes(rsisonotcompatible, "%s", {kind}),
                                   Severity::Error);
}

QString BuildController::IsoFolder() const
{
    // A saved folder that is no longer a directory is replaced by the default one, which is
    // created and saved back.
    ProgramSettings settings(program_.appDir);
    QString folder = settings.Read(Setting::IsoVelko);
    if (!QFileInfo(folder).isDir()) {
        folder = settings.Default(Setting::IsoVelko);
        QDir().mkpath(folder);
        settings.Write(Setting::IsoVelko, folder);
    }
    return folder;
}

const USB_info* BuildController::OpenUsbCommand(const BuildRequest& request, bool showNoDrive)
{
    // Refuses while a job or a test run is in progress, when no mounted drive is chosen, or when
    // the drive lacks room. Example: 4e9 free bytes against 1e9 of extra files plus 3.5e9 to copy
    // is refused.
    if (running_ || pending_)
        return nullptr;
    UiPrompts& ui = program_.Prompts();
    window_.ResetStatusDisplay();
    if (!MountedDriveChosen(program_.Machine(), request)) {
        ui.message(Tr(rsinfotitlebox), Tr(rsnousb), Severity::Information);
        // RepeatCopy passes false and gets only the prompt, without the no-drive panel sequence.
        if (showNoDrive) {
            window_.SetPanel(0, Tr(rswarning));
            window_.SetPanel(1, Tr(rsnoremovableconnected));
            window_.SetPanel(1, QString());
            window_.ShowNoDrive();
            window_.SetPanel(0, Tr(rsready));
            window_.SetPanel(1, QString());
        }
        return nullptr;
    }
    if (request.Drive->FreeBytes < request.ExtraFilesSize + request.BytesToCopy) {
        ui.message(Tr(rserrorspace), Tr(rsnospace), Severity::Information);
        return nullptr;
    }
    // The pointer is into request.Drive, so it is valid only while that request lives.
    return &*request.Drive;
}

SelectionSplit BuildController::PrepareUsb(const BuildRequest& request)
{
    Prepare(QStringLiteral("USB"), request);
    // The VELKO folder exists on the drive before any job runs.
    QDir().mkpath(request.Drive->MountPoint + "/VELKO");
    // For USB, an entry is refused when its ID reads i in the NotUSB section of ISO.ini.
    return SplitSelection(request.Selected, IniFile(program_.CfgPath(QStringLiteral("ISO.ini"))),
                          QStringLiteral("NotUSB"), QStringLiteral("i"));
}

void BuildController::CreateUsb(const BuildRequest& request)
{
    const USB_info* opened = OpenUsbCommand(request, true);
    if (!opened)
        return;
    const USB_info& drive = *opened;
    UiPrompts& ui = program_.Prompts();
    const BuildSwitches sw = ReadSwitches(QStringLiteral("USB"));
    const QString temp = window_.TempFolder();
    // The temp folder only needs room when the tree is staged there. Its free bytes are checked
    // against the extra files plus the selected size.
    if (!sw.DirectExtraction) {
        const qint64 free = FreeBytesAt(temp);
        if (free > 0 && free < request.ExtraFilesSize + request.SelectedSize) {
            ui.message(Tr(rserrorspace), Tr(rsnospacepc), Severity::Information);
            return;
        }
    }
    const QString root = drive.MountPoint + "/";
    // An existing VELKO/software.xml on the drive turns the question into an overwrite question.
    QString question = QFileInfo::exists(root + "VELKO/software.xml") ? Tr(rsoverwriteusb) : Tr(rscreateusb);
    // Only a drive on the USB bus goes without the warning: an unknown bus
    // may well be a hard disk.
    if (drive.Bus.compare(QLatin1String("usb"), Qt::CaseInsensitive) != 0)
        question += "\n" + Tr(rswarninghd);
    if (!ui.confirm(Tr(rscreateusb2), question))
        return;

    LogLine(QString(41, QLatin1Char('=')));
    LogLine(QString(41, QLatin1Char('*')));
    LogLine(QStringLiteral("--------------GO USB CREATE--------------"));
    LogLine(QString(41, QLatin1Char('*')));
    LogLine(QString(41, QLatin1Char('=')));
    // The USB menu stays off until BackToIdle or OnUsbBuilt turns it back on.
    window_.SetUsbMenuEnabled(false);

    SelfTestJob tests;
    // The boot tool is tested first and the run stops at the first failure, so a broken tool skips
    // both file tests.
    tests.tests = {SelfTest::Syslinux, SelfTest::TempFolderOps, SelfTest::UsbFileOps};
    tests.tempFolder = temp;
    tests.mountPoint = drive.MountPoint;
    tests.target = bootable::UsbTarget{drive.MountPoint,       drive.Label,         drive.Device,
                                       request.DriveComboText, drive.PartitionType, drive.Uuid};
    tests.stopAtFirstFailure = true;
    // The switches and temp folder read now travel with the pending build; a USB build has no ISO
    // folder.
    RunChecks(PendingBuild{QStringLiteral("USB"), request, sw, temp, {}}, tests);
}

void BuildController::ContinueUsb(const PendingBuild& p)
{
    const BuildRequest& request = p.request;
    const USB_info& drive = *request.Drive;
    const BuildSwitches& sw = p.switches;
    const QString& temp = p.tempFolder;
    UiPrompts& ui = program_.Prompts();
    // Asked before the window goes into its job state: a No leaves it idle.
    RepeatChoice repeat = ChooseRepeat(repeat_, drive, sw.DirectExtraction);
    // A staging tree that is not the last build's is built anew.
    if (repeat == RepeatChoice::RepeatCopy && !StagingMarkerCurrent(temp, repeat_.Token))
        repeat = RepeatChoice::FullBuild;
    // Answering no here happens before PrepareUsb, so the report and the drive folder are
    // untouched.
    if (repeat == RepeatChoice::AskChangeDevice && !ui.confirm(Tr(rschangedevice), Tr(rschangedevice2)))
        return BackToIdle(QStringLiteral("USB"));

    const SelectionSplit split = PrepareUsb(request);
    RefuseMessages(split, QStringLiteral("USB"));
    // The Windows setup records of a FAT32 drive are rebuilt only when the
    // Windows boot tool may be used; this platform keeps that switch off
    // (the loader disables MenuUSBDisabTivanel), so no entry qualifies.
    window_.SetCaption("0% " + window_.WindowTitle());

    // The job uses the switches captured when the command began, not the menu's current state.
    CreateJob job = UsbJob(request, sw, split);
    job.RepeatCopy = repeat == RepeatChoice::RepeatCopy;
    // Direct extraction wins over a repeat copy; anything else is a full staging build.
    const BuildKind kind = sw.DirectExtraction ? BuildKind::Direct
                           : job.RepeatCopy    ? BuildKind::RepeatCopy
                                               : BuildKind::FullStaging;
    Start(job, kind, drive, sw);
}

// Copies the drive record and switches into a USB job. The partition is the combo text, and the
// token is the current repeat record's.
CreateJob BuildController::UsbJob(const BuildRequest& request, const BuildSwitches& sw,
                                  const SelectionSplit& split) const
{
    const USB_info& drive = *request.Drive;
    CreateJob job;
    job.JobMode = QStringLiteral("USB");
    job.MountPoint = drive.MountPoint;
    job.TempFolder = window_.TempFolder();
    job.DirectExtraction = sw.DirectExtraction;
    job.FileSystem = drive.PartitionType;
    job.EfiMenu = sw.EfiMenu;
    job.Persistence = sw.Persistence;
    job.RewriteIso = sw.RewriteIso;
    job.Uuid = drive.Uuid;
    job.UsbLabel = drive.Label;
    job.Device = drive.Device;
    job.Partition = request.DriveComboText;
    job.Model = drive.Model;
    job.FreeBytes = double(drive.FreeBytes);
    job.TotalBytes = double(drive.TotalBytes);
    job.IsoList = split.IsoList;
    job.UsefulList = split.UsefulList;
    job.ExtraList = split.ExtraList;
    job.TivanelOnFat32 = sw.TivanelOnFat32;
    job.OldGrub = sw.OldGrub;
    job.MenuTimeout = sw.MenuTimeout;
    job.StagingToken = repeat_.Token;
    return job;
}

void BuildController::RepeatCopy(const BuildRequest& request)
{
    // Asks for no drive panel sequence; only the prompt shows when no drive is chosen.
    const USB_info* opened = OpenUsbCommand(request, false);
    if (!opened)
        return;
    const USB_info& drive = *opened;
    UiPrompts& ui = program_.Prompts();
    // Before anything is asked: only the tree the last good build left goes
    // (its marker here; the job counts the tree's files before it copies).
    if (!StagingMarkerCurrent(window_.TempFolder(), repeat_.Token)) {
        const Said why = Say(rsrepeatrefused, "%s", {window_.TempFolder()});
        LogLine("Repeat copy refused: " + why.english);
        // A refused copy forgets the record and disables the menu item. The log takes the English
        // text, while the user sees the translated one.
        repeat_ = {};
        window_.SetRepeatCopyEnabled(false);
        ui.message(Tr(rscreateusb2), why.shown, Severity::Warning);
        return;
    }
    if (!ui.confirm(Tr(rscreateusb2), Tr(rscreateusb)))
        return;

    const SelectionSplit split = PrepareUsb(request);
    window_.SetCaption("0% " + window_.WindowTitle());
    BuildSwitches sw = ReadSwitches(QStringLiteral("USB"));
    // The tree is copied as it was staged: never straight onto the drive,
    // never with persistence files.
    sw.DirectExtraction = false;
    // These overrides come after ReadSwitches, so the menu state cannot turn them back on for a
    // repeat copy.
    sw.Persistence = false;
    CreateJob job = UsbJob(request, sw, split);
    job.RepeatCopy = true;
    // The kind is always RepeatCopy, so a good copy keeps the last build's token.
    Start(job, BuildKind::RepeatCopy, drive, sw);
}

void BuildController::CreateIso(const BuildRequest& request)
{
    if (running_ || pending_)
        return;
    window_.ResetStatusDisplay();
    // The ISO folder is settled before the tests so the save dialog can start in it.
    const QString isoFolder = IsoFolder();
    const QString temp = window_.TempFolder();
    SelfTestJob tests;
    // No drive is involved, so only the image tool and the temp folder are tested.
    tests.tests = {SelfTest::Genisoimage, SelfTest::TempFolderOps};
    tests.tempFolder = temp;
    tests.stopAtFirstFailure = true;
    RunChecks(PendingBuild{QStringLiteral("ISO"), request, {}, temp, isoFolder}, tests);
}

void BuildController::ContinueIso(const PendingBuild& p)
{
    const BuildRequest& request = p.request;
    const QString& temp = p.tempFolder;
    FileChoice save;
    save.title = Tr(rssavevelkoiso);
    save.start = p.isoFolder + "/" + DefaultIsoName(QDateTime::currentDateTime());
    save.filters = {Tr(rsdiskimagefilter)};
    save.save = true;
    window_.SetPanel(1, save.title);
    const std::optional<QString> chosen = program_.Prompts().chooseFile(save);
    // A cancelled dialog, or a blank name, leaves the report untouched and returns to idle.
    if (!chosen || chosen->trimmed().isEmpty()) {
        window_.SetPanel(1, QString());
        return BackToIdle(QStringLiteral("ISO"));
    }
    const QString isoFile = *chosen;
    // Remembers the chosen file's folder for next time: /home/u/isos/a.iso stores /home/u/isos.
    ProgramSettings(program_.appDir).Write(Setting::IsoVelko, isoFile.left(isoFile.lastIndexOf('/')));

    // The switches as they are when the image is named: the job's snapshot.
    const BuildSwitches sw = ReadSwitches(QStringLiteral("ISO"));
    // Prepare runs only after a name is chosen, so a cancel never clears the report.
    Prepare(QStringLiteral("ISO"), request);
    const SelectionSplit split = SplitSelection(request.Selected, IniFile(program_.CfgPath(QStringLiteral("ISO.ini"))),
                                                QStringLiteral("NotISO"), QStringLiteral("u"));
    RefuseMessages(split, QStringLiteral("ISO"));
    window_.SetCaption("0% " + window_.WindowTitle());

    CreateJob job;
    job.JobMode = QStringLiteral("ISO");
    job.TempFolder = temp;
    job.EfiMenu = sw.EfiMenu;
    job.RewriteIso = sw.RewriteIso;
    job.IsoFile = isoFile;
    job.IsoList = split.IsoList;
    job.UsefulList = split.UsefulList;
    job.ExtraList = split.ExtraList;
    job.MenuTimeout = sw.MenuTimeout;
    // The empty drive record is not used for an ISO job, because RepeatTargetAfter returns an
    // empty record for that kind.
    Start(job, BuildKind::Iso, USB_info{}, sw);
}

void BuildController::Start(CreateJob description, BuildKind kind, const USB_info& drive, const BuildSwitches& switches)
{
    const QString mode = description.JobMode;
    // Step functions come from UseProgramBuildSteps; the optional PrepareJob hook can still adjust
    // the job before it starts.
    auto* job = new CreateTh(program_, description);
    BuildJobSetup setup;
    setup.Catalogs = window_.Catalogs();
    setup.RefreshDrive = RefreshDrive;
    UseProgramBuildSteps(*job, setup);
    if (PrepareJob)
        PrepareJob(*job);

    // The repeat target is settled before the final handler runs (which may
    // clear it when the last copy is done).
    const RepeatCopyTarget before = repeat_;
    // Shared so that every lambda sees the one verdict that OnJobStop sets.
    auto success = std::make_shared<bool>(false);
    connect(job, &CreateTh::OnJobStop, this, [success](bool ok) { *success = ok; });
    // QPointer reads as null once the job object is gone, so settle then skips MarkerToken and
    // StagingRefused.
    const QPointer<CreateTh> watched = job;
    const auto settle = [this, kind, before, drive, success, watched](bool failed) {
        RepeatCopyTarget after = RepeatTargetAfter(kind, *success && !failed, before, drive);
        if (after.Size > 0)
            after.Token = kind == BuildKind::FullStaging && watched ? watched->MarkerToken : before.Token;
        // A staging tree found changed is never offered again.
        if (watched && watched->StagingRefused) {
            after = {};
            window_.SetRepeatCopyEnabled(false);
        }
        repeat_ = after;
    };
    // Connected before Bind: Qt calls the slots of one signal in connection order, so repeat_ is
    // settled before OnUsbBuilt may zero its size.
    connect(job, &CreateTh::OnUsbDone, this, [settle] { settle(false); });
    connect(job, &CreateTh::OnIsoDone, this, [settle] { settle(false); });
    connect(job, &CreateTh::OnBuildError, this, [settle] { settle(true); });
    Bind(*job);
    // Connected after Bind, so running_ and job_ are cleared only after the window's end handlers
    // have run.
    const auto ended = [this, success](bool failed) {
        running_ = false;
        job_.clear();
        emit jobEnded(*success && !failed);
    };
    connect(job, &CreateTh::OnUsbDone, this, [ended] { ended(false); });
    connect(job, &CreateTh::OnIsoDone, this, [ended] { ended(false); });
    connect(job, &CreateTh::OnBuildError, this, [ended] { ended(true); });

    job_ = job;
    running_ = true;
    // The shutdown choice is fixed at start; TakeShutdownSwitch reads it when the job ends.
    shutdownAfterJob_ = switches.Shutdown;
    window_.SetRunningJob(Tr(mode == QLatin1String("USB") ? rsjobusbbuild : rsjobisobuild), [this] { Stop(); });
    program_.Jobs().Start(job);
    emit jobStarted(mode);
}

void BuildController::Stop()
{
    // During the tests, the pending build is marked stopped so OnChecksFinished returns to idle.
    // During a job, the job itself is asked to stop.
    if (pending_) {
        pending_->stopped = true;
        selfTests_.Cancel();
    }
    if (job_)
        job_->Stop();
}

void BuildController::ForgetRepeatCopy(bool treeGone)
{
    // Size 0 is what turns the repeat choice off. The token is kept unless the tree is gone, since
    // it names the staging tree and not the drive.
    repeat_.Size = 0;
    repeat_.Uuid.clear();
    if (treeGone)
        repeat_.Token.clear();
    window_.SetRepeatCopyEnabled(false);
}

void BuildController::Bind(CreateTh& job)
{
    window_.BindJob(job);
    connect(&job, &CreateTh::OnJobStart, this, &BuildController::OnJobStarted);
    // lastJobLine_ keeps the last non-blank report line, trimmed; OnIsoBuilt and OnBuildFailed use
    // it as the reason.
    connect(&job, &CreateTh::OnReport, this, [this](const QString& text) {
        if (!text.trimmed().isEmpty())
            lastJobLine_ = text.trimmed();
    });
    connect(&job, &CreateTh::OnJobStop, this, &BuildController::OnJobStopped);
    connect(&job, &CreateTh::OnUsbDone, this, &BuildController::OnUsbBuilt);
    connect(&job, &CreateTh::OnIsoDone, this, &BuildController::OnIsoBuilt);
    connect(&job, &CreateTh::OnBuildError, this,
            [this, watched = QPointer<CreateTh>(&job)] { OnBuildFailed(watched ? watched->LastLine() : Said()); });
}

void BuildController::OnJobStarted()
{
    // File times have whole-second precision on some file systems.
    jobStartedAt_ = QDateTime::currentDateTime().addSecs(-2);
    jobFailed_ = false;
    lastJobLine_.clear();
}

void BuildController::OnJobStopped(bool success) { jobFailed_ = !success; }

bool BuildController::TakeShutdownSwitch(MenuId item)
{
    // The value captured by Start wins; without one, the item's current check decides. Clearing it
    // makes the switch count once per job.
    const bool on = shutdownAfterJob_.value_or(window_.ItemChecked(item));
    shutdownAfterJob_.reset();
    return on;
}

void BuildController::OnUsbBuilt(bool directExtraction)
{
    window_.SetUsbMenuEnabled(true);
    IncrementUsageCounter(program_, QStringLiteral("USB"));
    window_.EnableJobControls(jobMode_);
    window_.SetCaption(window_.WindowTitle());
    window_.ShowChosenDrive();
    window_.SetPanel(1, Tr(rsusbbuilt));
    // Only a staged tree can be copied again. Example: copiesLeft_ 3 drops to 2 and the count is
    // shown; at 1 or below, the record's size is zeroed instead.
    if (!directExtraction) {
        window_.AddReportLine(QString());
        window_.AddReportLine(Tr(rsrepeatcopy));
        window_.SetRepeatCopyEnabled(true);
        if (copiesLeft_ <= 1) {
            // This runs after settle, so it overrides the size that settle stored.
            repeat_.Size = 0;
        } else {
            --copiesLeft_;
            window_.ShowCopiesLeft(copiesLeft_);
            window_.AddReportLine(Tr(rsrepeatcopyor));
        }
    }
    if (RefreshDrive)
        RefreshDrive();
    UiPrompts& ui = program_.Prompts();
    const QString contiguous = program_.appDir + "/CheckContiguous.txt";
    // Each line of the file is shown after a "\n\r", together with the tool's path. The file is
    // removed so the note appears once.
    if (QFile::exists(contiguous)) {
        QString lines;
        QFile f(contiguous);
        if (f.open(QIODevice::ReadOnly | QIODevice::Text))
            for (const QString& line : QString::fromUtf8(f.readAll()).split('\n', Qt::SkipEmptyParts))
                lines += "\n\r" + line;
        f.close();
        ui.message(Tr(rsattention),
                   FormatRes(rswincontig, "%s",
                             {"\r\n" + lines + "\r\n\r\n" + program_.appDir + "/tools/WinContig/wincontig.exe"}),
                   Severity::Information);
        window_.AddReportLine(Tr(rsattention));
        RemoveBeneath(program_.appDir, QStringLiteral("CheckContiguous.txt"), Removing::File);
    }
    ui.message(QStringLiteral("VELKO Tallimor"), Tr(rsusbbuiltnote), Severity::Information);
    // ShutdownCountdown is optional; a switched-on shutdown without it does nothing.
    if (TakeShutdownSwitch(MenuId::MenuUSBShutd) && ShutdownCountdown)
        ShutdownCountdown();
}

void BuildController::OnIsoBuilt(const QString& isoFile)
{
    IncrementUsageCounter(program_, QStringLiteral("ISO"));
    window_.EnableJobControls(jobMode_);
    window_.SetCaption(window_.WindowTitle());
    // The job's own verdict and a real image, not any file of that name.
    const QFileInfo image(isoFile);
    // The image must be a non-empty file modified since the job started. An older file with the
    // chosen name counts as a failure, and an invalid start time skips the time test.
    const bool built = !jobFailed_ && image.isFile() && image.size() > 0 &&
                       (!jobStartedAt_.isValid() || image.lastModified() >= jobStartedAt_);
    if (built) {
        window_.SetPanel(1, Tr(rsisobuilt));
        window_.AddReportLine(Tr(rsisobuiltline));
        window_.AddReportLine(QString());
        window_.AddReportLine(isoFile);
    } else {
        window_.AddReportLine(Tr(rserrorbuildiso));
        // Without a report line from the job, the reason falls back to the generic image error.
        ShowFailure(lastJobLine_.isEmpty() ? Tr(rserrorbuildiso) : lastJobLine_);
    }
    if (TakeShutdownSwitch(MenuId::MenuISOShutd) && ShutdownCountdown)
        ShutdownCountdown();
}

void BuildController::OnBuildFailed(const Said& lastLine)
{
    // A failed build never leads to a shutdown, and the switch does not carry over to the next
    // job.
    shutdownAfterJob_.reset();
    window_.EnableJobControls(jobMode_);
    window_.SetCaption(window_.WindowTitle());
    window_.ShowChosenDrive();
    // The job's own reason, not a guess at the file system; the critical
    // log takes its English.
    Said reason = Say(rsbuildstopped);
    // The job's last report line is the reason. Its English is taken from lastLine only when both
    // texts match; otherwise that line stands for both.
    if (!lastJobLine_.isEmpty())
        reason = lastLine.shown.trimmed() == lastJobLine_ ? Said(lastJobLine_, lastLine.english.trimmed())
                                                          : Said(lastJobLine_);
    ShowFailure(reason.shown);
    window_.AddReportLine(QString());
    window_.AddReportLine(FormatRes(rsbuildfailedline, "%s", {reason.shown}));
    LogCritical("The build failed: " + reason.english);
}

// A failed build's last word in the status bar. The job fills its gauges
// whatever its end: a failed one leaves them empty, so nothing looks done.
void BuildController::ShowFailure(const QString& reason)
{
    window_.ResetJobGauges();
    // Example: with a last report line "copy error", panel 1 shows Build failed: copy error.
    window_.SetPanel(1, FormatRes(rsbuildfailedpanel, "%s", {reason}));
}
