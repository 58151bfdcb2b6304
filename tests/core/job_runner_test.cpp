/*
 * Tests Job and JobRunner. A job's Run executes on a thread of its own, posts events back to the
 * thread running the event loop, and ends with one Ended signal that carries success, failure or
 * stop. The job then frees itself, and the runner counts no running jobs. TableJob plays a script
 * chosen per case and records each step in a shared list, and the parameterized table checks that
 * whole sequence. The cases include a stop before start, a stop midway, a stop with a child
 * process running and a stop while a prompt is open. Other tests cover a runner that goes out of
 * scope, one-off Run<T> work, and Wait.
 */
#include "core/job.h"
#include "core/process.h"
#include "scripted_prompts.h"

#include <QCoreApplication>
#include <atomic>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QPointer>
#include <QRegularExpression>
#include <QThread>
#include <gtest/gtest.h>
#include <stdexcept>

namespace {

enum class Script { Succeed, Fail, Throw, RunUntilStopped, Ask, ChildUntilStopped };

// A job that does what its script says and tells each step as an event.
class TableJob : public Job {
public:
    // seen is held by reference, so the test's list must outlive the job and its events.
    TableJob(const ProgramContext& program, Script script, QStringList& seen)
        : Job(program), script_(script), seen_(seen)
    {
        // names is indexed by the end's integer value, and a reason is added after a colon. For
        // example, a failure with "disk full" is recorded as "end:failed:disk full".
        connect(this, &Job::Ended, this, [this](const JobResult& r) {
            static const char* const names[] = {"succeeded", "failed", "stopped"};
            seen_ << QStringLiteral("end:%1%2").arg(names[int(r.end)], r.reason.isEmpty() ? "" : ":" + r.reason);
        });
    }

private:
    void Say(const QString& s)
    {
        // The append is posted instead of done here, so the list changes only when the event loop
        // runs the event. The Wait test depends on that.
        Post([this, s] { seen_ << s; });
    }

    JobResult Run() override
    {
        running = true;
        Say("started");
        switch (script_) {
        case Script::Succeed:
            // One hundred gauge updates are posted under slot 0, then a plain event reads the
            // gauge. The expected "100" shows that the last update has been applied before that
            // read.
            for (int i = 1; i <= 100; ++i)
                PostLatest(0, [this, i] { gauge_ = i; });
            Post([this] { seen_ << QString::number(gauge_); });
            return JobResult::Success();
        case Script::Fail:
            return JobResult::Failure("disk full");
        case Script::Throw:
            // The runner turns this exception into a failure whose reason is the exception's
            // message.
            throw std::runtime_error("bad rule");
        case Script::RunUntilStopped:
            // Polls every millisecond until a stop is asked for.
            while (!StopRequested())
                QThread::msleep(1);
            return JobResult::Stop();
        case Script::ChildUntilStopped: {
            ProcessRunner child;
            child.SetProgram("sleep");
            child.SetArguments({"600"});
            if (!child.Start())
                return JobResult::Failure("sleep did not start");
            Say("child");
            // The child sleeps for 600 seconds, so the stopped end this case expects depends on a
            // stop ending this read early.
            ReadChild(child, [](const QByteArray&) {});
            return StopRequested() ? JobResult::Stop() : JobResult::Failure("child ended by itself");
        }
        case Script::Ask: {
            // The confirm prompt runs on the GUI thread, as the table test checks. An empty result
            // means the job was stopped while asking, and that ends in a stop.
            const auto yes = Ask<bool>([](UiPrompts& ui) { return ui.confirm("Job", "Go on?"); });
            if (!yes)
                return JobResult::Stop();
            Say(*yes ? "yes" : "no");
            return JobResult::Success();
        }
        }
        // Reached only for a script value outside the switch's cases.
        return JobResult::Failure("no script");
    }

public:
    // Set on the job's thread once it runs (its events wait for the loop).
    std::atomic_bool running{false};

private:
    const Script script_;
    QStringList& seen_;
    // Written and read only by events posted to the receiving thread.
    int gauge_ = 0;
};

// Prompts whose confirm first runs a hook (records it, may stop the job).
class HookPrompts : public ScriptedPrompts {
public:
    std::function<void()> onConfirm;
    // Runs the hook first, so "asked" is recorded and a stop can happen while the question is
    // still open, then gives the queued answer.
    bool confirm(const QString& title, const QString& text) override
    {
        if (onConfirm)
            onConfirm();
        return ScriptedPrompts::confirm(title, text);
    }
};

struct Case {
    const char* name;
    Script script;
    bool stopBeforeStart;
    QString stopAfter; // an event after which the test stops the job
    bool stopWhileAsking;
    QStringList expected;
};

class JobRunnerTable : public ::testing::TestWithParam<Case> {};

TEST_P(JobRunnerTable, EndsWithOneFinalEventFreesItselfAndLeavesNoThread)
{
    const Case& c = GetParam();
    auto prompts = std::make_shared<HookPrompts>();
    // One "yes" is queued for the single question the Ask script asks.
    prompts->QueueConfirm(true);
    ProgramContext program;
    program.prompts = prompts;
    JobRunner runner;
    QStringList seen;
    auto* job = new TableJob(program, c.script, seen);
    const QPointer<Job> alive(job);
    prompts->onConfirm = [&] {
        seen << "asked";
        if (c.stopWhileAsking)
            job->Stop();
    };
    // At the end, the event after which the job was stopped must already have been seen.
    QObject::connect(job, &Job::Ended, job, [&] {
        if (!c.stopAfter.isEmpty()) {
            EXPECT_TRUE(seen.contains(c.stopAfter));
        }
    });
    // A stop before Start means Run never runs, so only "end:stopped" is recorded.
    if (c.stopBeforeStart)
        job->Stop();
    runner.Start(job);

    bool stopped = false;
    const QDeadlineTimer deadline(60000);
    // The events are pumped until the job is freed and the runner counts no jobs, up to 60
    // seconds.
    while ((alive || runner.Running() > 0) && !deadline.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        // The job is stopped once, right after its named event shows up.
        if (!stopped && !c.stopAfter.isEmpty() && seen.contains(c.stopAfter)) {
            stopped = true;
            job->Stop();
        }
    }
    ASSERT_FALSE(alive) << "the job was not freed";
    EXPECT_EQ(runner.Running(), 0);
    EXPECT_EQ(seen, c.expected);
    // Exactly one end event, whatever the script did.
    EXPECT_EQ(seen.filter(QRegularExpression("^end:")).size(), 1);
    for (const auto& call : prompts->Calls())
        EXPECT_TRUE(call.onGuiThread);
}

const Case kCases[] = {
    {"Succeeds", Script::Succeed, false, {}, false, {"started", "100", "end:succeeded"}},
    {"Fails", Script::Fail, false, {}, false, {"started", "end:failed:disk full"}},
    {"StoppedBeforeStart", Script::Succeed, true, {}, false, {"end:stopped"}},
    {"StoppedMidway", Script::RunUntilStopped, false, "started", false, {"started", "end:stopped"}},
    {"StoppedWithAChildRunning", Script::ChildUntilStopped, false, "child", false, {"started", "child", "end:stopped"}},
    {"Throws", Script::Throw, false, {}, false, {"started", "end:failed:bad rule"}},
    {"AsksAndIsAnswered", Script::Ask, false, {}, false, {"started", "asked", "yes", "end:succeeded"}},
    {"StoppedWhileAsking", Script::Ask, false, {}, true, {"started", "asked", "end:stopped"}},
};

// Each test instance is named after its case.
INSTANTIATE_TEST_SUITE_P(Jobs, JobRunnerTable, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

// A runner going away stops its jobs and waits for their threads, also for a
// job waiting on a question nobody answers.
TEST(JobRunner, GoingAwayStopsAndWaitsForItsJobs)
{
    ProgramContext program;
    QStringList seen;
    QPointer<Job> alive;
    {
        JobRunner runner;
        auto* job = new TableJob(program, Script::RunUntilStopped, seen);
        alive = job;
        runner.Start(job);
        EXPECT_EQ(runner.Running(), 1);
        const QDeadlineTimer started(60000);
        // The test waits for "started" so that leaving the scope stops a job that is already
        // running.
        while (!seen.contains("started") && !started.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        ASSERT_TRUE(seen.contains("started"));
    }
    const QDeadlineTimer deadline(60000);
    // The runner is gone, yet the job is freed only when the event loop delivers its end.
    while (alive && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    ASSERT_FALSE(alive);
    EXPECT_EQ(seen, (QStringList{"started", "end:stopped"}));
}

} // namespace

namespace {

// Runs the event loop until the job is gone.
void SettleUntilFreed(const QPointer<Job>& job)
{
    // Gives up after 60 seconds so that a job that is never freed fails the test instead of
    // hanging it.
    const QDeadlineTimer deadline(60000);
    while (job && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
}

TEST(JobRunner, OneOffWorkGivesItsResultAsTheFinalEvent)
{
    ProgramContext program;
    JobRunner runner;
    QObject receiver;
    QStringList seen;
    // Run<int> runs the work on the job's thread. Send posts "working" back, and the returned 42
    // goes to the result callback as the final event.
    const QPointer<Job> job = runner.Run<int>(
        program, &receiver,
        [&seen](OnceJob<int>& self) {
            self.Send([&seen] { seen << "working"; });
            return 42;
        },
        [&seen](int result) { seen << QString::number(result); });
    SettleUntilFreed(job);
    ASSERT_FALSE(job);
    EXPECT_EQ(runner.Running(), 0);
    EXPECT_EQ(seen, (QStringList{"working", "42"}));
}

TEST(JobRunner, OneOffWorkThatThrowsStillEndsWithADefaultResult)
{
    ProgramContext program;
    JobRunner runner;
    QObject receiver;
    QStringList seen;
    // When the work throws, the callback still runs once, with a default-constructed QString, so
    // "done:" has nothing after it.
    const QPointer<Job> job = runner.Run<QString>(
        program, &receiver, [](OnceJob<QString>&) -> QString { throw std::runtime_error("gone"); },
        [&seen](QString result) { seen << "done:" + result; });
    SettleUntilFreed(job);
    ASSERT_FALSE(job);
    EXPECT_EQ(seen, QStringList{"done:"});
}

TEST(JobRunner, WaitLeavesTheJobRunningAndReturnsOnceItsThreadHasEnded)
{
    ProgramContext program;
    JobRunner runner;
    QStringList seen;
    auto* job = new TableJob(program, Script::RunUntilStopped, seen);
    const QPointer<Job> alive(job);
    runner.Start(job);
    // A deadline that comes first stops nothing.
    EXPECT_FALSE(runner.Wait(job, QDeadlineTimer(50)));
    // On a loaded machine the thread may not have begun yet, and a stop
    // before it begins would skip the job's run; no event loop may run
    // here, so this waits on the thread's own flag.
    const QDeadlineTimer begun(60000);
    while (!job->running && !begun.hasExpired())
        QThread::msleep(1);
    ASSERT_TRUE(job->running);
    EXPECT_FALSE(job->StopRequested());
    job->Stop();
    // With no deadline, Wait returns true once the job's thread has ended.
    EXPECT_TRUE(runner.Wait(job));
    // The wait ran no event loop: the job's events come after it.
    EXPECT_TRUE(seen.isEmpty());
    SettleUntilFreed(alive);
    ASSERT_FALSE(alive);
    EXPECT_EQ(seen, (QStringList{"started", "end:stopped"}));
    // Wait on a job that has already been freed returns true at once.
    EXPECT_TRUE(runner.Wait(alive));
}

} // namespace
