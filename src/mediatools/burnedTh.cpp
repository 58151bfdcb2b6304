#include "mediatools/burnedTh.h"

#include "core/logs.h"
#include "core/privileged.h"
#include "core/sudo_mount.h"
#include "core/utils.h"
#include "mediatools/burner_messages.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

QStringList BurnArguments(const BurnJob& job)
{
    if (job.IsErase())
        return job.Tool.Args({QStringLiteral("-blank=minimal"), DeviceArgument(job.Device)});
    QStringList args;
    if (IsDigitString(job.Speed) && SafeStrToInt(job.Speed) > 0)
        args << QStringLiteral("speed=") + job.Speed;
    args << QStringLiteral("-v") << QStringLiteral("-dao") << QStringLiteral("-driveropts=burnfree")
         << QStringLiteral("-eject") << DeviceArgument(job.Device) << job.IsoPath;
    return job.Tool.Args(args);
}

QString BurnRefusal(const BurnJob& job)
{
    if (job.Device.isEmpty())
        return QStringLiteral("no burner was found");
    if (!BurnerDeviceAllowed(job.Device, job.Tool.Emulated()))
        return "not a burner address: " + job.Device;
    if (job.IsErase())
        return {};
    // The path is one argument that must not read as an option either.
    const QFileInfo image(job.IsoPath);
    if (!QDir::isAbsolutePath(job.IsoPath))
        return "not a full path: " + job.IsoPath;
    if (!image.exists())
        return "the image is gone: " + job.IsoPath;
    if (!image.isFile() || !image.isReadable())
        return "not a readable file: " + job.IsoPath;
    return {};
}

BurnedTh::BurnedTh(const ProgramContext& program, const BurnJob& job, QObject* parent)
    : QThread(parent), Job(job), program_(program)
{
    qRegisterMetaType<BurnOutcome>();
    connect(this, &QThread::finished, this, &QObject::deleteLater);
    setStackSize(StackSize);
}

BurnedTh::~BurnedTh() = default;

// The payload goes with each delivery: Text changes on while the window
// catches up.
void BurnedTh::DoReport(const QString& text)
{
    Text = text;
    delivery_.Add([this, text] { emit OnReport(text); });
}

void BurnedTh::DoStatus(const QString& text)
{
    Text = text;
    delivery_.Add([this, text] { emit OnStatus(text); });
}

void BurnedTh::DoPanel(const QString& text, int panel)
{
    Text = text;
    delivery_.Add([this, text, panel] { emit OnPanel(text, panel); });
}

void BurnedTh::DoBurned(const BurnOutcome& outcome)
{
    delivery_.Add([this, outcome] { emit OnBurned(outcome); });
}

void BurnedTh::DoErased(const BurnOutcome& outcome)
{
    delivery_.Add([this, outcome] { emit OnErased(outcome); });
}

// The thread has ended, but a handler of its last events may still show a
// dialog with events of the job behind it: the job goes once they are
// delivered.
bool BurnedTh::event(QEvent* e)
{
    if (e->type() == QEvent::DeferredDelete && delivery_.Busy()) {
        delivery_.WhenIdle([this] { QCoreApplication::postEvent(this, new QDeferredDeleteEvent); });
        return true;
    }
    return QThread::event(e);
}

void BurnedTh::run()
{
    Execute();
    delivery_.Flush();
}

void BurnedTh::Execute()
{
    const bool erase = Job.IsErase();
    BurnOutcome outcome;
    outcome.operation = Job.Operation;
    // The tool's output starts on a line of its own.
    DoReport(QStringLiteral("\n"));
    DoStatus(QString());
    DoPanel(QString(), 1);

    outcome.error = BurnRefusal(Job);
    if (outcome.error.isEmpty() &&
        !PrivilegesReady(program_.Password(), [this] { AskSudoPassword(program_, false); }))
        outcome.error = QStringLiteral("the sudo password was not given");
    if (!outcome.error.isEmpty()) {
        LogLine(Job.Operation + " disk refused: " + outcome.error);
    } else {
        DoStatus(Tr(erase ? rserasedisk : rsburndisk));
        LogLine(Job.Operation + " disk with CDrecord");
        QByteArray lastChunks;   // enough of the tail to find the last error line
        const ToolResult r = RunPrivileged(
            program_.Password(), PrivilegedCommand{Job.Tool.program, BurnArguments(Job), {{QStringLiteral("LC_ALL"), QStringLiteral("C")}}, {}},
            [this, &lastChunks](const QByteArray& chunk) {
                DoReport(QString::fromLocal8Bit(chunk));
                lastChunks = (lastChunks + chunk).right(16384);
            },
            [this] { return stopRequested_.load(); });
        LogLine(QStringLiteral("Ending CDRecord process"));
        outcome.started = r.started;
        outcome.exitCode = r.exitCode;
        outcome.stopped = stopRequested_.load();
        outcome.success = r.started && r.exitCode == 0 && !outcome.stopped;
        if (outcome.stopped)
            outcome.error = QStringLiteral("stopped by the user");
        else if (!outcome.success)
            outcome.error = LastErrorLine(QString::fromLocal8Bit(r.started ? lastChunks : r.output));
        if (!outcome.success && outcome.error.isEmpty())
            outcome.error = "the tool ended with status " + QString::number(r.exitCode);
    }

    if (outcome.success)
        DoReport("\n" + Job.MediaClass + (erase ? " Erased" : " Burned") + "\n");
    else
        DoReport("\n" + Tr(erase ? rserasefailed : rsburnfailed) + ": " + outcome.error + "\n");
    LogLine(Job.Operation + (outcome.success ? " done" : " failed: " + outcome.error));
    delivery_.Flush();
    if (erase)
        DoErased(outcome);
    else
        DoBurned(outcome);
    DoStatus(Tr(rsfinish));
    DoPanel(Tr(rsready), 1);
}
