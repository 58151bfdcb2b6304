/*
 * Handles the actions on a drive that already holds a build: starting an uninstall job, rebuilding
 * the drive's menus from its software.xml record, and the two repair items. Each action gets the
 * chosen drive through the hooks. It accepts the drive only while its folder is a live mount
 * point. Then driveintent::Recover repairs what an ended run left, before any menu is made from
 * the record. StartUninstall gathers the entry's Uninstall rule values into one TUninstall job
 * that holds cloned catalogs, and tracks that job in job_. The job's OnUninstalled signal clears
 * job_, restores the window and reads the drive again, then jobEnded is emitted.
 */
#include "mainwindow/controllers/uninstall_controller.h"

#include "bootmenu/grub_menu.h"
#include "bootmenu/syslinux_menu.h"
#include "builder/drive_intent.h"
#include "builder/build_steps.h"
#include "builder/createTh_execute.h"
#include "builder/rule_messages.h"
#include "builder/rules.h"
#include "core/catalog_readers.h"
#include "core/drive_files.h"
#include "core/logs.h"
#include "core/sudo_mount.h"
#include "core/utils.h"
#include "mainwindow/controllers/build_messages.h"

#include <QFileInfo>
#include <QThread>

using namespace uninstallmsg;
using namespace buildfront;

namespace {
// Report lines written by FixTivanel and FixBootsect. Each pairs a lookup key with its English
// text.
inline constexpr ResString rsnotivanel{
    "rsnotivanel", "The program's payload holds no Tivanel programs (tivanel.exe, efi/boot/tivanel*.efi): only the "
                   "Tivanel configuration and the Windows folder names were reset"};
inline constexpr ResString rsnobootsect{
    "rsnobootsect", "The Windows tools BOOTSECT.exe and syslinux.exe are not available on this system: the boot "
                    "sector was not changed"};
inline constexpr ResString rsfixtivanelstart{"rsfixtivanelstart", "Starting fixing tivanel"};
inline constexpr ResString rsfixtivanelend{"rsfixtivanelend", "Ending fixing tivanel"};
inline constexpr ResString rsfixbootsectstart{"rsfixbootsectstart", "Starting fixing bootsect"};
inline constexpr ResString rsfixbootsectend{"rsfixbootsectend", "Ending fixing bootsect"};

// Makes deep copies of the non-null entries, so the job never shares catalog objects with the
// window. Null entries are dropped, so the result can be shorter than the input.
SoftwareList Clones(const SoftwareList& list)
{
    SoftwareList out;
    out.reserve(list.size());
    for (const SoftwarePtr& e : list)
        if (e)
            out << CloneSoftware(*e);
    return out;
}
} // namespace

UninstallController::UninstallController(const ProgramContext& program, BuildWindow& window, DriveJobHooks hooks,
                                         QObject* parent)
    : QObject(parent), program_(program), window_(window), hooks_(std::move(hooks))
{}

// Returns the mount point with a trailing slash. It returns empty when no drive is chosen, the
// drive has no mount point, the path is not a folder, or the machine no longer reports it as
// mounted. Every caller treats empty as "no USB drive".
QString UninstallController::MountedRoot(const UsbInfoPtr& drive) const
{
    // The folder must be the drive's mount point now: a folder left behind
    // by an unmounted drive holds nothing of it.
    if (!drive || drive->MountPoint.isEmpty() || !QFileInfo(drive->MountPoint).isDir() ||
        !IsMountPoint(program_.Machine(), drive->MountPoint))
        return {};
    return WithSlash(drive->MountPoint);
}

// Starts from MakeRebuildContext and adds what only the window knows. The file system is taken
// from the chosen drive only when that drive's mount point, with a slash added, equals ctx.usb.
// Unlike the job's copy, the catalogs here are the window's own and are not cloned. The callbacks
// capture this, so the context must not outlive the controller.
MenuContext UninstallController::RebuildContext(const QString& mountPoint) const
{
    MenuContext ctx = MakeRebuildContext(program_, mountPoint);
    if (const UsbInfoPtr drive = hooks_.chosenDrive ? hooks_.chosenDrive() : nullptr;
        drive && WithSlash(drive->MountPoint) == ctx.usb)
        ctx.fileSystem = drive->PartitionType;
    ctx.programVersion = GetVersionString();
    ctx.catalogs = window_.Catalogs();
    ctx.callbacks.panel = [this](const QString& t) { window_.SetPanel(1, t); };
    ctx.callbacks.report = [this](const QString& t) { window_.AddReportLine(t); };
    return ctx;
}

// Returns true when LinkedProgramFolder finds no linked folder under the mount point. Otherwise
// the reason, naming the link and the mount point, goes to the day log in English and to the
// report and panel 1 as shown text. The caller then stops.
bool UninstallController::DriveFoldersAreOwn(const QString& mountPoint)
{
    const QString linked = LinkedProgramFolder(mountPoint);
    if (linked.isEmpty())
        return true;
    const Said why = Say(buildmsg::rsdrivefolderlink, "%s %s", {linked, mountPoint});
    LogLine(why.english);
    window_.AddReportLine(why.shown);
    window_.SetPanel(1, why.shown);
    return false;
}

// The && keeps the writer from running when a folder is a link. Either failure returns false.
bool UninstallController::UpdateSyslinuxMenu(const QString& mountPoint)
{
    // The writers show their own outcome on panel 1 and in the report.
    return DriveFoldersAreOwn(mountPoint) && WriteSyslinuxMenu(RebuildContext(mountPoint)).ok();
}

bool UninstallController::UpdateEfiMenu(const QString& mountPoint)
{
    return DriveFoldersAreOwn(mountPoint) && WriteEfiMenu(RebuildContext(mountPoint)).ok();
}

void UninstallController::StartUninstall(const SoftwarePtr& entry)
{
    // A null entry, or a job already running, makes this a no-op. So job_ never holds two jobs.
    if (!entry || Running())
        return;
    const UsbInfoPtr drive = hooks_.chosenDrive ? hooks_.chosenDrive() : nullptr;
    LogLine("Start uninstall " + entry->Name);
    window_.ShowReportTab();
    // A rule of 99 dashes separates this run from earlier report lines.
    window_.AddReportLine(QString(99, QLatin1Char('-')));
    // FormatResStrict gives nothing when the text cannot be formatted, and then no start line is
    // shown at all.
    if (const auto start = FormatResStrict(rsstartuninstall, "%s", {entry->Name})) {
        window_.AddReportLine(*start);
        window_.SetPanel(1, *start);
    }
    const QString root = MountedRoot(drive);
    // What an ended run left on the drive is put right before the menus are
    // made from its record.
    if (!root.isEmpty())
        driveintent::Recover(root, [this](const QString& l) { window_.AddReportLine(l); });
    // Without a mounted drive the user is told, and a drive search starts if that hook is set. No
    // job starts.
    if (root.isEmpty()) {
        program_.Prompts().message(Tr(rsinfotitlebox), Tr(rsnousb), Severity::Information);
        if (hooks_.searchDrives)
            hooks_.searchDrives();
        return;
    }
    if (!DriveFoldersAreOwn(root))
        return;
    // For a derived entry whose Derivata names either Windows derivative (compared
    // case-insensitively), the Windows boot names are restored before anything is removed.
    if (entry->IsDerived && (entry->Derivata.contains(QLatin1String("Windows_installer_DER"), Qt::CaseInsensitive) ||
                             entry->Derivata.contains(QLatin1String("WindowsPE_2_DER"), Qt::CaseInsensitive)))
        RecoverWindowsBootNames(root, TivanelKey(program_.keys));

    // One job runs every rule in order: two jobs at once would work on the
    // same records.
    QStringList values;
    for (const Rule& rule : entry->Rules) {
        if (rule.Name != QLatin1String("Uninstall"))
            continue;
        LogLine(QStringLiteral("Found rule \"Uninstall\""));
        // A rule counts only when SplitWords finds words in its value. For example, a value naming
        // two folders logs 2 and is kept whole, while a blank value logs 0 and is dropped.
        const qsizetype paths = SplitWords(rule.Value).size();
        LogLine(QStringLiteral("Found %1 folder to remove").arg(paths));
        if (paths > 0)
            values << rule.Value;
    }
    // With no usable Uninstall rule, nothing starts and the controls stay enabled.
    if (values.isEmpty())
        return;

    // The controls are disabled here, before the job exists. OnThreadEnded enables them again.
    window_.ResetJobGauges();
    window_.DisableJobControls(QStringLiteral("USB"));
    window_.ResetStatusDisplay();

    UninstallJob job;
    job.Entry = CloneSoftware(*entry);
    job.Root = root;
    job.Device = drive->Device;
    job.RuleValues = values;
    // The job reads copies: the window may reload its catalogs meanwhile.
    job.Menus = MakeRebuildContext(program_, drive->MountPoint);
    job.Menus.fileSystem = drive->PartitionType;
    job.Menus.programVersion = GetVersionString();
    const MenuCatalogs c = window_.Catalogs();
    job.Menus.catalogs = MenuCatalogs{Clones(c.AVR), Clones(c.UTI), Clones(c.LNX),
                                      Clones(c.WIN), Clones(c.EXT), Clones(c.DER)};
    // PrepareJob sees the finished job last, so whatever it changes is what the worker receives.
    if (PrepareJob)
        PrepareJob(job);

    // job_ is a QPointer, so Running() also turns false by itself once the worker object is
    // deleted.
    auto* worker = new TUninstall(program_, std::move(job));
    if (hooks_.bindJob)
        hooks_.bindJob(*worker);
    // Connected before Start, so the end cannot be missed. The handler clears job_ first, so
    // Running() is already false while the window is restored and when jobEnded is emitted.
    connect(worker, &TUninstall::OnUninstalled, this, [this](const QString& text, bool removed) {
        job_.clear();
        OnThreadEnded(text);
        emit jobEnded(removed);
    });
    job_ = worker;
    // The job cannot be stopped half way: a close waits for its end.
    window_.SetRunningJob(Tr(rsjobuninstall), [] {});
    program_.Jobs().Start(worker);
    emit jobStarted();
}

// Restores the window in a fixed order. Gauges, status text, panel 1, controls, caption and the
// drive refresh come first. Only then is the job's closing text put on panel 1, so nothing earlier
// overwrites it.
void UninstallController::OnThreadEnded(const QString& text)
{
    window_.ResetJobGauges();
    if (hooks_.setStatusText)
        hooks_.setStatusText(QString());
    window_.SetPanel(1, QString());
    window_.EnableJobControls(QStringLiteral("USB"));
    window_.SetCaption(window_.WindowTitle());
    if (hooks_.refreshDrive)
        hooks_.refreshDrive();
    window_.SetPanel(1, text);
    // The drive is read again: its record decides the rows' marks.
    if (hooks_.reloadDrive)
        hooks_.reloadDrive();
}

// Has three outcomes: no mounted drive, a missing record, or a record that must parse before any
// writer runs. From a parsed record the syslinux menu is attempted. The EFI menu is attempted only
// when its item is both enabled and checked and the partition, upper-cased, is not NTFS. Panel 1
// ends with the finish text in every case.
void UninstallController::UpdateMenu()
{
    const UsbInfoPtr drive = hooks_.chosenDrive ? hooks_.chosenDrive() : nullptr;
    const QString root = MountedRoot(drive);
    // What an ended run left on the drive is put right before the menus are
    // made from its record.
    if (!root.isEmpty())
        driveintent::Recover(root, [this](const QString& l) { window_.AddReportLine(l); });
    if (root.isEmpty()) {
        program_.Prompts().message(Tr(rsinfotitlebox), Tr(rsnousb), Severity::Information);
    } else if (QFileInfo::exists(root + "VELKO/software.xml")) {
        LogLine(QStringLiteral("start update menu"));
        pugi::xml_document doc;
        Said why;
        // No menu is written from a record that does not parse.
        if (!LoadSoftwareXml(root, doc, &why)) {
            const Said line = Say(rsrecordrefused, "%s %s", {QStringLiteral("VELKO/software.xml"), why});
            LogLine(line.english);
            window_.AddReportLine(line.shown);
            program_.Prompts().message(QStringLiteral("VELKO Tallimor"), line.shown, Severity::Warning);
        } else {
            UpdateSyslinuxMenu(drive->MountPoint);
            const bool efi = window_.ItemEnabled(MenuId::MenuUSBEFI) && window_.ItemChecked(MenuId::MenuUSBEFI);
            if (efi && drive->PartitionType.toUpper() != QLatin1String("NTFS"))
                UpdateEfiMenu(drive->MountPoint);
        }
    } else {
        LogLine(QStringLiteral("File list to update software not found"));
        program_.Prompts().message(QStringLiteral("VELKO Tallimor"),
                                   FormatRes(rsfilespnotfound, "%s", {QStringLiteral("software.xml")}),
                                   Severity::Information);
    }
    window_.SetPanel(1, Tr(rsfinish));
}

// Needs only a mounted drive. Between its start and end lines it says the payload has no programs,
// resets the configuration, and restores the Windows boot names, both with the same key.
void UninstallController::FixTivanel()
{
    window_.AddReportLine(Tr(rsfixtivanelstart));
    const QString root = MountedRoot(hooks_.chosenDrive ? hooks_.chosenDrive() : nullptr);
    if (root.isEmpty()) {
        program_.Prompts().message(Tr(rsinfotitlebox), Tr(rsnousb), Severity::Information);
        return;
    }
    LogLine("Fix tivanel on " + root + " start");
    window_.AddReportLine(Tr(rsnotivanel));
    const QString key = TivanelKey(program_.keys);
    ResetTivanelConfig(root, key);
    RecoverWindowsBootNames(root, key);
    LogLine(QStringLiteral("Tivanel fixed"));
    window_.AddReportLine(Tr(rsfixtivanelend));
}

// Only writes three report lines. The drive's boot sector is left untouched.
void UninstallController::FixBootsect()
{
    window_.AddReportLine(Tr(rsfixbootsectstart));
    window_.AddReportLine(Tr(rsnobootsect));
    window_.AddReportLine(Tr(rsfixbootsectend));
}
