/*
 * Runs the QEmu menu's two test boots. TestUsb and TestIso first check through Prepare that QEMU
 * exists and that its settings allow a run. They then gather what the run needs into an immutable
 * Job, and Start hands that Job to the program's job runner. The runner calls the static Run on a
 * worker and passes the QemuTestOutcome back to a completion callback. Run resolves the disk
 * format, the accelerator and the window display; a USB test also needs sudo, the drive checks and
 * an unmount. Run then starts QEMU and keeps its last output lines. Finish reports any error and
 * then emits finished. worker_ is the shared state: while it is set, no other test starts.
 */
#include "mainwindow/controllers/qemu_test_controller.h"
#include "core/program_settings.h"

#include "builder/bootable.h"
#include "builder/rule_messages.h"
#include "core/drive_messages.h"
#include "core/listing.h"
#include "core/logs.h"
#include "core/messages.h"
#include "core/privileged.h"
#include "core/process.h"
#include "core/qemu_accel.h"
#include "core/qemu_messages.h"
#include "core/sudo_mount.h"
#include "core/tools.h"
#include "core/ui_prompts.h"
#include "core/usb_detect.h"
#include "core/utils.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

namespace {
constexpr ResString rsopenvelkoiso{"rsopenvelkoiso", "Open VELKO ISO"};
const QString QemuTitle = QStringLiteral("QEMU");
constexpr ResString rsfilenotexist{"rsfilenotexist", "The file %s does not exist"};
// How much of QEMU's own output a failure report shows.
constexpr int LastLineCount = 12;

// Keeps the last lines of a child's output, chunk by chunk.
class LastLines {
public:
    // Lines can be split across chunks, so an incomplete tail stays in partial_ until its newline
    // arrives. For example, the chunks "ab\ncd" and then "e\n" push "ab" and then "cde".
    void Add(const QByteArray& chunk)
    {
        partial_ += chunk;
        qsizetype nl;
        while ((nl = partial_.indexOf('\n')) >= 0) {
            Push(partial_.left(nl));
            partial_.remove(0, nl + 1);
        }
    }
    // Called once the child has ended: a last line without a newline still counts if it is not
    // blank.
    QStringList Take()
    {
        if (!partial_.trimmed().isEmpty())
            Push(partial_);
        partial_.clear();
        return lines_;
    }

private:
    // Drops carriage returns and surrounding blanks, skips lines left empty, and keeps at most
    // LastLineCount lines by dropping the oldest. A 13th line removes the first.
    void Push(const QByteArray& line)
    {
        const QString text = QString::fromUtf8(line).remove(QLatin1Char('\r')).trimmed();
        if (text.isEmpty())
            return;
        lines_ << text;
        while (lines_.size() > LastLineCount)
            lines_.removeFirst();
    }
    QByteArray partial_;
    QStringList lines_;
};
} // namespace

// Everything Run reads, copied on the GUI thread so the worker never touches the controller's own
// members. drive is filled only for a USB run and iso only for an ISO run.
struct QemuTestController::Job {
    QemuTestKind kind = QemuTestKind::Iso;
    QemuSettings settings;
    QString iso;
    USB_info drive;
    QList<QPair<QString, QString>> displayEnv; // the session's, taken when the run was asked
    ProgramContext program;
};

QemuTestController::QemuTestController(const ProgramContext& program, QObject* parent)
    : QObject(parent), program_(program)
{}

// Stops a running job and waits for it, so the worker's Run is not left emitting through a
// destroyed controller.
QemuTestController::~QemuTestController()
{
    if (worker_)
        program_.Jobs().StopAndWait(worker_);
}

// Returns false, without a message, while a test is already running. Otherwise it tells the user
// why QEMU cannot run, or fills settings for the caller. settings is read before the refusal
// check, so on that refusal it already holds the stored values.
bool QemuTestController::Prepare(QemuSettings& settings)
{
    if (worker_)
        return false;
    if (!QemuAvailable(program_.appDir)) {
        LogLine(QStringLiteral("QEMU not found"));
        program_.Prompts().message(QemuTitle,
                                   FormatRes(rssoftnfl, "%s %s", {QStringLiteral("Qemu"), QStringLiteral("qemu")}),
                                   Severity::Warning);
        return false;
    }
    settings = ReadQemuSettings(program_.appDir);
    if (const Said why = QemuSettingsRefusal(settings); !why.isEmpty()) {
        LogLine(QStringLiteral("QEMU test not started: ") + why.english);
        program_.Prompts().message(QemuTitle, why.shown, Severity::Warning);
        return false;
    }
    return true;
}

// Does nothing for a null drive or one without a device name. The whole disk under the partition's
// device is what gets booted.
void QemuTestController::TestUsb(const UsbInfoPtr& drive)
{
    QemuSettings settings;
    if (!drive || drive->Device.isEmpty() || !Prepare(settings))
        return;
    // Set before Start, and read by RunningTest only while worker_ is set, so an old text never
    // shows after a run ends.
    running_ = FormatRes(rsqemutestof, "%s", {QStringLiteral("/dev/") + DiskNameOf(drive->Device)});
    auto job = std::make_shared<Job>();
    job->kind = QemuTestKind::Usb;
    job->settings = settings;
    job->drive = *drive;
    job->displayEnv = DesktopDisplayEnvironment();
    job->program = program_;
    Start(job);
}

void QemuTestController::TestIso()
{
    QemuSettings settings;
    if (!Prepare(settings))
        return;
    // Nothing stored yet: the program folder is offered, not the ISO folder.
    ProgramSettings stored(program_.appDir);
    // The stored ISO folder, or the program folder when none is stored. A value that is not an
    // existing folder is replaced by the default, which is created and stored at once so the
    // dialog opens somewhere real.
    QString folder = stored.Read(Setting::IsoVelko, program_.appDir);
    if (!QFileInfo(folder).isDir()) {
        folder = stored.Default(Setting::IsoVelko);
        QDir().mkpath(folder);
        stored.Write(Setting::IsoVelko, folder);
    }
    FileChoice choice;
    choice.title = Tr(rsopenvelkoiso);
    choice.start = folder;
    choice.filters = {Tr(rsdiskimagefilter)};
    const std::optional<QString> chosen = program_.Prompts().chooseFile(choice);
    if (!chosen || chosen->isEmpty())
        return;
    const QFileInfo file(*chosen);
    if (!file.isFile()) {
        program_.Prompts().message(QemuTitle, FormatRes(rsfilenotexist, "%s", {*chosen}), Severity::Warning);
        return;
    }
    const QString chosenFolder = file.absolutePath() + QLatin1Char('/');
    // Compares cleaned paths, so "/iso/" and "/iso" count as the same folder and nothing is
    // written again.
    if (QDir::cleanPath(chosenFolder) != QDir::cleanPath(folder))
        stored.Write(Setting::IsoVelko, chosenFolder);
    running_ = FormatRes(rsqemutestof, "%s", {file.absoluteFilePath()});
    auto job = std::make_shared<Job>();
    job->kind = QemuTestKind::Iso;
    job->settings = settings;
    job->iso = file.absoluteFilePath();
    job->program = program_;
    Start(job);
}

void QemuTestController::Stop()
{
    if (worker_)
        worker_->Stop();
}

// finished is always emitted from here via Finish, also when Run returned an error.
void QemuTestController::Start(std::shared_ptr<const Job> job)
{
    emit started(job->kind);
    worker_ = program_.Jobs().Run<QemuTestOutcome>(
        program_, this,
        [this, job](OnceJob<QemuTestOutcome>& runner) {
            return Run(*job, this, [&runner] { return runner.StopRequested(); });
        },
        [this](QemuTestOutcome result) {
            // worker_ is cleared before Finish, so Busy() is already false when finished is
            // emitted and a new test can be started from that signal.
            worker_ = nullptr;
            Finish(result);
        });
}

// Static and run on the worker: self is used only to emit signals. The early returns before the
// drive is unmounted leave the drive as it was, so nothing has to be mounted again.
QemuTestOutcome QemuTestController::Run(const Job& job, QemuTestController* self, const std::function<bool()>& stop)
{
    QemuTestOutcome out;
    out.kind = job.kind;
    const bool usb = job.kind == QemuTestKind::Usb;
    QemuTestRun run;
    run.kind = job.kind;
    run.iso = job.iso;
    run.machineArgs = job.program.Machine().qemuTestDisplay;
    const QString program = QemuProgramName(job.program.appDir);
    // A virtual disk whose format cannot be determined stops the run with the reason
    // DiskImageFormat gave.
    if (job.settings.enableVHD) {
        Said why;
        run.vhdFormat = DiskImageFormat(job.settings.virtualHD, &why);
        if (run.vhdFormat.isEmpty()) {
            out.error = why;
            return out;
        }
    }
    // The accelerator probe gets QEMU's full path when PATH holds it, otherwise just the program
    // name.
    if (job.settings.kvm) {
        const QString path = QStandardPaths::findExecutable(program);
        const QemuAccelChoice accel = ChooseQemuAccelerator(path.isEmpty() ? program : path, job.program.Machine());
        if (!accel.ok()) {
            out.error = accel.error;
            return out;
        }
        run.accel = accel.accel;
    }
    // The QEMU that runs (root's too: the same program) must be able to
    // show a window; otherwise it would serve a VNC screen nobody sees.
    if (!QemuTestDisplayFixed(run.machineArgs)) {
        // No usable window display stops the test with a message that names the program and the
        // display package.
        run.display = QemuWindowDisplay(program);
        if (run.display.isEmpty()) {
            out.error = Say(rsqemunowindow, "%s %s %s", {program, QemuDisplayPackage, QemuDisplayPackage});
            return out;
        }
    }

    bootable::DriveOps ops;
    if (usb) {
        const USB_info& d = job.drive;
        run.disk = QStringLiteral("/dev/") + DiskNameOf(d.Device);
        // A USB test runs QEMU as root, so without working sudo it stops here, before any drive
        // check or unmount.
        if (!PrivilegesReady(job.program.Password(), [&job] { AskSudoPassword(job.program, false); })) {
            out.error = Say(qemumsg::rsqemuneedsudo);
            return out;
        }
        // The drive must pass UsbTestRefusal against the current system disks and mount table
        // before anything else is done to it.
        if (const Said why = UsbTestRefusal(d.Device, d.MountPoint, SearchSystemDisks(job.program.Machine()),
                                            ReadMountTable(job.program.Machine()));
            !why.isEmpty()) {
            out.error = why;
            return out;
        }
        ops = bootable::CurrentDriveOps(job.program);
        if (ops.VerifyTarget && !d.MountPoint.isEmpty()) {
            bootable::UsbTarget target{d.MountPoint, d.Label, d.Device, d.Device, d.PartitionType, d.Uuid};
            // The verification runs only when the drive has a mount point and the current drive
            // operations provide VerifyTarget.
            if (Said why = ops.VerifyTarget(target); !why.isEmpty()) {
                // The drive's check names the step it stops; here that is the test.
                why.shown.replace(Tr(rsbootablenotrun), Tr(qemumsg::rsqemutestnotrun));
                // Both the shown and the English texts are rewritten, so the dialog and the log
                // name the same step.
                why.english.replace(QString::fromUtf8(rsbootablenotrun.text),
                                    QString::fromUtf8(qemumsg::rsqemutestnotrun.text));
                out.error = why;
                return out;
            }
        }
        // What QEMU reads from the disk must be what the files say.
        if (!d.MountPoint.isEmpty()) {
            if (ops.Sync)
                ops.Sync();
            QString why;
            if (ops.SyncFileSystem && !ops.SyncFileSystem(d.MountPoint, &why))
                LogLine(QStringLiteral("QEMU test: ") + why);
            // false also when no Unmount operation exists. Only a successful unmount makes
            // finishDrive mount the drive again afterwards.
            out.driveUnmounted = ops.Unmount && ops.Unmount(d.MountPoint, d.Device);
            if (!out.driveUnmounted) {
                // The drive stays mounted. The user chooses between a run in snapshot mode and no
                // run at all.
                const bool snapshot = job.program.Prompts().confirm(QemuTitle, FormatRes(qemumsg::rsqemusnapshot, "%s",
                                                                                         {d.Device}));
                if (!snapshot) {
                    out.error = Say(qemumsg::rsqemustillmounted, "%s", {d.Device});
                    return out;
                }
                run.snapshot = true;
            }
        }
    }

    const QemuArguments args = QemuTestArguments(job.settings, run);
    // Mounts the drive again only if Run unmounted it. A failed mount is reported as a line rather
    // than as the run's error, so a QEMU error is not overwritten.
    auto finishDrive = [&] {
        if (!out.driveUnmounted)
            return;
        const USB_info& d = job.drive;
        out.driveMounted = ops.Mount && ops.Mount(d.Device, d.MountPoint, d.PartitionType);
        if (!out.driveMounted)
            emit self->reportLine(FormatRes(qemumsg::rsqemunotremounted, "%s %s", {d.Device, d.MountPoint}));
    };
    // Arguments that cannot be built still pass through finishDrive, because the drive may already
    // be unmounted at this point.
    if (!args.error.isEmpty()) {
        out.error = args.error;
        finishDrive();
        return out;
    }
    if (!args.note.isEmpty()) {
        LogLine(args.note.english);
        emit self->reportLine(args.note.shown);
    }
    LogLine(QStringLiteral("QEMU test: ") + (QStringList{args.program} + args.args).join(QLatin1Char(' ')));
    emit self->qemuStarting(args.program, args.args);

    LastLines last;
    auto onChunk = [&last](const QByteArray& chunk) { last.Add(chunk); };
    if (usb) {
        PrivilegedCommand cmd{args.program, args.args, job.displayEnv, {}};
        // The USB run goes through the privileged runner with the session's display variables, so
        // root's QEMU can open a window. When it could not start, its output becomes the error.
        const ToolResult r = RunPrivileged(job.program.Password(), cmd, onChunk, stop);
        out.ran = r.started;
        out.exitCode = r.exitCode;
        if (!r.started)
            out.error = Said(QString::fromUtf8(r.output).trimmed());
    } else {
        ProcessRunner qemu;
        qemu.SetProgram(QStandardPaths::findExecutable(args.program));
        qemu.SetArguments(args.args);
        qemu.SetCLocale(false);
        out.ran = qemu.Start();
        if (out.ran) {
            qemu.ReadAll(onChunk, stop);
            qemu.Wait();
            // A crash counts as exit code -1.
            out.exitCode = qemu.Crashed() ? -1 : qemu.ExitCode();
        } else {
            out.error = Said(qemu.ErrorString());
        }
    }
    out.lastLines = last.Take();
    // A test ended through Stop exits non-zero without that being reported as a failure.
    if (out.ran && out.exitCode != 0 && !stop())
        out.error = Say(qemumsg::rsqemuexitcode, "%d", {out.exitCode});
    // Only a run that actually started, and was then stopped, writes the "ended from the program"
    // line.
    if (out.ran && stop()) {
        const Said ended = Say(rsqemutestended);
        LogLine(ended.english);
        emit self->reportLine(ended.shown);
    }
    finishDrive();
    return out;
}

// With an error, the error and each kept QEMU line go to the report, and the dialog shows the
// error followed by the lines. For example, "exit code 1" with two lines becomes "exit code
// 1:\nline1\nline2". Without an error, only finished is emitted.
void QemuTestController::Finish(const QemuTestOutcome& outcome)
{
    if (!outcome.error.isEmpty()) {
        LogLine(QStringLiteral("QEMU test: ") + outcome.error.english);
        emit reportLine(outcome.error.shown);
        QString text = outcome.error.shown;
        if (!outcome.lastLines.isEmpty()) {
            for (const QString& line : outcome.lastLines)
                emit reportLine(line);
            text += QStringLiteral(":\n") + outcome.lastLines.join(QLatin1Char('\n'));
        }
        program_.Prompts().message(QemuTitle, text, Severity::Error);
    }
    emit finished(outcome);
}
