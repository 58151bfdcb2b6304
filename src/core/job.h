#pragma once
#include "core/event_coalescer.h"
#include "core/program_context.h"

#include <QDeadlineTimer>
#include <QMetaType>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QThread>
#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

class ProcessRunner;

// How a job ended: its one final event carries this.
enum class JobEnd { Succeeded, Failed, Stopped };

struct JobResult {
    JobEnd end = JobEnd::Succeeded;
    QString reason; // Failed: why

    static JobResult Success() { return {}; }
    static JobResult Failure(const QString& why) { return {JobEnd::Failed, why}; }
    static JobResult Stop() { return {JobEnd::Stopped, {}}; }
};
Q_DECLARE_METATYPE(JobResult)

// One piece of work off the window's thread. A job is made on the window's
// thread (it lives there, and its signals reach their receivers there) with
// an input that does not change and a copy of the program context, and is
// handed to a JobRunner, which runs Run() on a thread of its own.
//
// From Run() the job reports only through Post/PostLatest (the
// EventCoalescer: lines in order, each gauge with its latest value), asks only
// through Ask (the question goes over to the window's thread and the worker
// waits, without any loop spinning there), and looks at one stop flag. Its
// children go through ProcessRunner, read with ReadChild so a stop ends them.
//
// Whatever Run() does (returns, throws, is stopped before it began) exactly
// one final event follows all the others: Finished(), where the job says its
// last word in its own terms, then Ended. The job frees itself once the
// final event is delivered and its thread is gone.
class Job : public QObject {
    Q_OBJECT
public:
    explicit Job(const ProgramContext& program);
    ~Job() override;

    const ProgramContext& Program() const { return program_; }

    // Any thread, returns at once; a question being asked is given up.
    void Stop();
    bool StopRequested() const { return stop_.load(); }

signals:
    // The final event, once, after every other event of the job.
    void Ended(const JobResult& result);

protected:
    // The worker thread. Throwing ends the job as failed with the message.
    virtual JobResult Run() = 0;
    // The window's thread, just before Ended: the job's own final signal.
    virtual void Finished(const JobResult& result);

    // Worker thread: an event delivered on the window's thread, in order.
    void Post(EventCoalescer::Delivery delivery);
    // Worker thread: a value where only the latest counts (a gauge); key >= 0.
    void PostLatest(int key, EventCoalescer::Delivery delivery);

    // Worker thread: runs question with the program's prompts on the window's
    // thread after every event posted before it, and waits for its answer.
    // nullopt when the job was stopped before or while it was asked.
    template <class T>
    std::optional<T> Ask(std::function<T(UiPrompts&)> question)
    {
        auto answer = std::make_shared<std::optional<T>>();
        if (!AskOnHome([answer, question = std::move(question)](UiPrompts& ui) { *answer = question(ui); }))
            return std::nullopt;
        return std::move(*answer);
    }

    // Worker thread: reads a started child to its end; a stop of the job ends
    // the child's process group.
    void ReadChild(ProcessRunner& child, const std::function<void(const QByteArray&)>& onChunk);
    // For code that takes a stop test of its own.
    std::function<bool()> StopTest() const
    {
        return [this] { return StopRequested(); };
    }

    bool event(QEvent* e) override;

private:
    friend class JobRunner;
    struct Question;

    bool AskOnHome(std::function<void(UiPrompts&)> question);
    // Worker thread (or the window's, for a job stopped before it began).
    void Execute(bool run);

    ProgramContext program_;
    std::atomic<bool> stop_{false};
    std::mutex askLock_;
    std::condition_variable askWake_;
    EventCoalescer events_{this};
};

// A one-off piece of work as a job: work(job) runs on the job's thread and
// returns the result, which done gets on the window's thread as the job's
// final event (a default T when the job was stopped before it began or the
// work threw). work may look at job.StopRequested() and send events in
// order with job.Send(). done is left out once receiver is gone.
template <class T>
class OnceJob final : public Job {
public:
    using Work = std::function<T(OnceJob&)>;
    using Done = std::function<void(T result)>;

    OnceJob(const ProgramContext& program, Work work, QObject* receiver, Done done)
        : Job(program), work_(std::move(work)), receiver_(receiver), done_(std::move(done))
    {}
    // Worker thread.
    void Send(EventCoalescer::Delivery delivery) { Post(std::move(delivery)); }

protected:
    JobResult Run() override
    {
        result_ = work_(*this);
        return StopRequested() ? JobResult::Stop() : JobResult::Success();
    }
    void Finished(const JobResult&) override
    {
        if (receiver_ && done_)
            done_(std::move(result_));
    }

private:
    Work work_;
    QPointer<QObject> receiver_;
    Done done_;
    T result_{};
};

// The only place that knows about threads: each job it is given gets a
// thread of its own, which the runner ends and frees when the job is done.
// Make and start jobs on one thread, the one with the event loop (the
// window's).
class JobRunner {
public:
    static constexpr uint StackSize = 4 * 1024 * 1024;

    JobRunner();
    // Stops every job still running and waits for their threads.
    ~JobRunner();
    JobRunner(const JobRunner&) = delete;
    JobRunner& operator=(const JobRunner&) = delete;

    // Takes the job over (made with no parent, its signals connected) and
    // runs it; a job stopped already gets its final event without a thread.
    void Start(Job* job, QThread::Priority priority = QThread::NormalPriority);
    // For an owner going away: stops the job and waits until its thread has
    // ended (its final event is still delivered by the event loop, should it
    // run again). Nothing happens for a job that is gone or not running here.
    void StopAndWait(Job* job);
    // Waits until the job's thread has ended, without stopping it and without
    // running the event loop; false when the deadline came first. A job that
    // is gone or not running here has ended.
    bool Wait(Job* job, QDeadlineTimer deadline = QDeadlineTimer(QDeadlineTimer::Forever));
    // Runs a one-off piece of work as a job (see OnceJob).
    template <class T>
    Job* Run(const ProgramContext& program, QObject* receiver, typename OnceJob<T>::Work work,
             typename OnceJob<T>::Done done)
    {
        auto* job = new OnceJob<T>(program, std::move(work), receiver, std::move(done));
        Start(job);
        return job;
    }
    // Threads of jobs that have not ended yet.
    int Running() const;

private:
    struct State;
    QThread* ThreadOf(Job* job) const;
    std::shared_ptr<State> state_;
};
