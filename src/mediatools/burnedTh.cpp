/*
 * Burns an ISO image to a disc, or blanks one, with a privileged tool run. BurnRefusal checks the
 * device and opens the image without following its final name, confirming it is the file looked
 * at. Execute runs the tool fed from that open file, streams its output to the report, and turns
 * exit code, stop and short input into a BurnOutcome. Close reports the verdict, emits OnBurned or
 * OnErased and sets the status, either from Run through Post or from Finished directly when the
 * job was stopped before it ran.
 */
#include "mediatools/burnedTh.h"

#include "core/logs.h"
#include "core/privileged.h"
#include "core/sudo_mount.h"
#include "core/utils.h"
#include "mediatools/burner_messages.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>

QStringList BurnArguments(const BurnJob& job, qint64 imageSize)
{
    // Blanking takes only the minimal blank flag and the device.
    if (job.IsErase())
        return job.Tool.Args({QStringLiteral("-blank=minimal"), DeviceArgument(job.Device)});
    QStringList args;
    // A speed is passed only as a positive number in digits; anything else leaves the tool its own
    // choice.
    if (IsDigitString(job.Speed) && SafeStrToInt(job.Speed) > 0)
        args << QStringLiteral("speed=") + job.Speed;
    // The image comes on standard input ('-'), so tsize tells the tool its size in advance for
    // disc-at-once writing.
    args << QStringLiteral("-v") << QStringLiteral("-dao") << QStringLiteral("-driveropts=burnfree")
         << QStringLiteral("-eject") << DeviceArgument(job.Device) << QStringLiteral("tsize=%1").arg(imageSize)
         << QStringLiteral("-");
    return job.Tool.Args(args);
}

namespace {
bool SameFile(const struct stat& a, const struct stat& b)
{
    // Device, inode, size and modification time must all match for the two stats to count as one
    // file.
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_size == b.st_size &&
           a.st_mtim.tv_sec == b.st_mtim.tv_sec && a.st_mtim.tv_nsec == b.st_mtim.tv_nsec;
}
} // namespace

Said OpenBurnImage(const QString& path, BurnImage& image)
{
    // A relative path is refused, as it would depend on the working directory.
    if (!QDir::isAbsolutePath(path))
        return Say(rsnotfullpath, "%s", {path});
    const QFileInfo where(path);
    const QByteArray name = QFile::encodeName(where.fileName());
    if (name.isEmpty())
        return Say(rsnotregularfile, "%s", {path});
    // The folder as the user named it; the image's own name is never
    // followed.
    const UniqueFd folder = OpenFolder(where.absolutePath());
    struct stat looked {};
    // With AT_SYMLINK_NOFOLLOW, a symbolic link as the last name is seen as a link, not a regular
    // file, and is refused below.
    if (!folder.Valid() || ::fstatat(folder.Get(), name.constData(), &looked, AT_SYMLINK_NOFOLLOW) != 0)
        return Say(errno == ENOENT ? rsimagegone : rsnotreadablefile, "%s", {path});
    if (!S_ISREG(looked.st_mode))
        return Say(rsnotregularfile, "%s", {path});
    QString why;
    UniqueFd file = OpenRegularAt(folder.Get(), name, &why);
    if (!file.Valid()) {
        // errno is kept before LogLine may change it.
        const int e = errno;
        LogLine(QStringLiteral("Image not opened: ") + path + ": " + why);
        if (e == ENOENT)
            return Say(rsimagegone, "%s", {path});
        // A regular file when looked at, something else at the open.
        return Say(e == ELOOP || e == EINVAL ? rsimagechanged : rsnotreadablefile, "%s", {path});
    }
    struct stat opened {};
    // The open file must be the one looked at, so a name swapped between the two steps is caught.
    if (::fstat(file.Get(), &opened) != 0 || !SameFile(looked, opened))
        return Say(rsimagechanged, "%s", {path});
    image.file = std::move(file);
    image.size = opened.st_size;
    return {};
}

Said BurnRefusal(const BurnJob& job, BurnImage& image)
{
    if (job.Device.isEmpty())
        return Say(rsnoburnerfound);
    if (!BurnerDeviceAllowed(job.Device, job.Tool.Emulated()))
        return Say(rsnotburneraddress, "%s", {job.Device});
    if (job.IsErase())
        return {};
    return OpenBurnImage(job.IsoPath, image);
}

BurnedTh::BurnedTh(const ProgramContext& program, const BurnJob& job) : Job(program), Input(job)
{
    // Registered so BurnOutcome can be carried by queued signals.
    qRegisterMetaType<BurnOutcome>();
}

BurnedTh::~BurnedTh() = default;

// The payload goes with each delivery: Text changes on while the window
// catches up.
void BurnedTh::DoReport(const QString& text, const Send& send)
{
    Text = text;
    send([this, text] { emit OnReport(text); });
}

void BurnedTh::DoStatus(const QString& text, const Send& send)
{
    Text = text;
    send([this, text] { emit OnStatus(text); });
}

void BurnedTh::DoPanel(const QString& text, int panel, const Send& send)
{
    Text = text;
    send([this, text, panel] { emit OnPanel(text, panel); });
}

JobResult BurnedTh::Run()
{
    // Kept in outcome_ so Finished can tell that Run closed the job.
    outcome_ = Execute();
    Close(outcome_, [this](EventCoalescer::Delivery d) { Post(std::move(d)); });
    if (outcome_.success)
        return JobResult::Success();
    return outcome_.stopped ? JobResult::Stop() : JobResult::Failure(outcome_.error.shown);
}

// Run() closes the job itself; a job stopped before it began closes here, on
// the window's thread, with the same lines.
void BurnedTh::Finished(const JobResult&)
{
    // Execute sets operation before anything else, so a non-empty one means the job ran and was
    // closed.
    if (!outcome_.operation.isEmpty())
        return;
    outcome_.operation = Input.Operation;
    outcome_.stopped = true;
    outcome_.error = Say(rsstoppedbyuser);
    // The deliveries are called at once, since this already runs on the window's thread.
    Close(outcome_, [](const EventCoalescer::Delivery& d) { d(); });
}

BurnOutcome BurnedTh::Execute()
{
    const Send post = [this](EventCoalescer::Delivery d) { Post(std::move(d)); };
    BurnOutcome outcome;
    outcome.operation = Input.Operation;
    // The tool's output starts on a line of its own.
    DoReport(QStringLiteral("\n"), post);
    DoStatus(QString(), post);
    DoPanel(QString(), 1, post);

    BurnImage image;
    outcome.error = BurnRefusal(Input, image);
    // Privileges are asked for only when the device and image passed.
    if (outcome.error.isEmpty() &&
        !PrivilegesReady(Program().Password(), [this] { AskSudoPassword(Program(), false); }))
        outcome.error = Say(rsnosudopassword);
    if (!outcome.error.isEmpty()) {
        LogLine(Input.Operation + " disk refused: " + outcome.error.english);
        return outcome;
    }
    DoStatus(Tr(Input.IsErase() ? rserasedisk : rsburndisk), post);
    LogLine(Input.Operation + " disk with CDrecord");
    QByteArray lastChunks; // enough of the tail to find the last error line
    PrivilegedCommand command{Input.Tool.program,
                              BurnArguments(Input, image.size),
                              {{QStringLiteral("LC_ALL"), QStringLiteral("C")}},
                              {}};
    if (!Input.IsErase()) {
        // The tool reads the image the user opened, never its path.
        command.input = image.file.Get();
        command.inputSize = image.size;
    }
    const ToolResult r = RunPrivileged(
        Program().Password(), command,
        [this, &lastChunks, &post](const QByteArray& chunk) {
            DoReport(QString::fromLocal8Bit(chunk), post);
            // Only the last 16384 bytes are kept, so a long run's output does not grow without
            // limit.
            lastChunks = (lastChunks + chunk).right(16384);
        },
        StopTest());
    LogLine(QStringLiteral("Ending CDRecord process"));
    outcome.started = r.started;
    outcome.exitCode = r.exitCode;
    outcome.stopped = StopRequested();
    outcome.success = r.started && r.exitCode == 0 && !outcome.stopped;
    // A short input is padded to the size given, and the tool says success.
    const bool shortImage = outcome.success && !Input.IsErase() && r.inputTaken != image.size;
    if (outcome.stopped)
        outcome.error = Say(rsstoppedbyuser);
    else if (shortImage)
        outcome.error = Say(rsimageshort, "%s %s", {QString::number(r.inputTaken), QString::number(image.size)});
    else if (!outcome.success)
        outcome.error = Said(LastErrorLine(QString::fromLocal8Bit(r.started ? lastChunks : r.output)));
    outcome.success = outcome.success && !shortImage;
    if (!outcome.success && outcome.error.isEmpty())
        outcome.error = Say(rstoolstatus, "%d", {r.exitCode});
    return outcome;
}

void BurnedTh::Close(const BurnOutcome& outcome, const Send& send)
{
    const bool erase = Input.IsErase();
    // Success names the media class; failure gives the failure message with the shown error.
    const QString verdict = outcome.success ? FormatRes(erase ? rsmediaerased : rsmediaburned, "%s", {Input.MediaClass})
                                            : Tr(erase ? rserasefailed : rsburnfailed) + ": " + outcome.error.shown;
    DoReport("\n" + verdict + "\n", send);
    LogLine(Input.Operation + (outcome.success ? " done" : " failed: " + outcome.error.english));
    if (erase)
        send([this, outcome] { emit OnErased(outcome); });
    else
        send([this, outcome] { emit OnBurned(outcome); });
    DoStatus(Tr(rsfinish), send);
    // The status bar says how it ended, seen from every page.
    DoPanel(verdict, 1, send);
}
