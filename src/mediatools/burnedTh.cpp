#include "mediatools/burnedTh.h"

#include "core/logs.h"
#include "core/privileged.h"
#include "core/sudo_mount.h"
#include "core/utils.h"
#include "mediatools/burner_messages.h"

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

Said BurnRefusal(const BurnJob& job)
{
    if (job.Device.isEmpty())
        return Say(rsnoburnerfound);
    if (!BurnerDeviceAllowed(job.Device, job.Tool.Emulated()))
        return Say(rsnotburneraddress, "%s", {job.Device});
    if (job.IsErase())
        return {};
    // The path is one argument that must not read as an option either.
    const QFileInfo image(job.IsoPath);
    if (!QDir::isAbsolutePath(job.IsoPath))
        return Say(rsnotfullpath, "%s", {job.IsoPath});
    if (!image.exists())
        return Say(rsimagegone, "%s", {job.IsoPath});
    if (!image.isFile() || !image.isReadable())
        return Say(rsnotreadablefile, "%s", {job.IsoPath});
    return {};
}

BurnedTh::BurnedTh(const ProgramContext& program, const BurnJob& job) : Job(program), Input(job)
{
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
    if (!outcome_.operation.isEmpty())
        return;
    outcome_.operation = Input.Operation;
    outcome_.stopped = true;
    outcome_.error = Say(rsstoppedbyuser);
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

    outcome.error = BurnRefusal(Input);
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
    const ToolResult r = RunPrivileged(
        Program().Password(),
        PrivilegedCommand{Input.Tool.program,
                          BurnArguments(Input),
                          {{QStringLiteral("LC_ALL"), QStringLiteral("C")}},
                          {}},
        [this, &lastChunks, &post](const QByteArray& chunk) {
            DoReport(QString::fromLocal8Bit(chunk), post);
            lastChunks = (lastChunks + chunk).right(16384);
        },
        StopTest());
    LogLine(QStringLiteral("Ending CDRecord process"));
    outcome.started = r.started;
    outcome.exitCode = r.exitCode;
    outcome.stopped = StopRequested();
    outcome.success = r.started && r.exitCode == 0 && !outcome.stopped;
    if (outcome.stopped)
        outcome.error = Say(rsstoppedbyuser);
    else if (!outcome.success)
        outcome.error = Said(LastErrorLine(QString::fromLocal8Bit(r.started ? lastChunks : r.output)));
    if (!outcome.success && outcome.error.isEmpty())
        outcome.error = Say(rstoolstatus, "%d", {r.exitCode});
    return outcome;
}

void BurnedTh::Close(const BurnOutcome& outcome, const Send& send)
{
    const bool erase = Input.IsErase();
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
