#include "core/job.h"
#include "core/write_behind.h"
#include "core/process.h"

#include <QCoreApplication>
#include <QDeferredDeleteEvent>
#include <QHash>
#include <QPointer>
#include <QThread>

// A question on its way to the window's thread. The worker gives it up when
// the job is stopped; the window then does not ask it, or (when it was asked
// already) its answer goes nowhere.
struct Job::Question {
    bool answered = false;
    bool abandoned = false;
};

Job::Job(const ProgramContext& program) : program_(program)
{
    static const int registered = qRegisterMetaType<JobResult>();
    Q_UNUSED(registered);
}

Job::~Job() = default;

void Job::Stop()
{
    {
        std::lock_guard<std::mutex> guard(askLock_);
        stop_ = true;
    }
    askWake_.notify_all();
}

void Job::Finished(const JobResult&) {}

void Job::Post(EventCoalescer::Delivery delivery) { events_.Add(std::move(delivery)); }

void Job::PostLatest(int key, EventCoalescer::Delivery delivery) { events_.Set(key, std::move(delivery)); }

bool Job::AskOnHome(std::function<void(UiPrompts&)> question)
{
    auto asked = std::make_shared<Question>();
    events_.Add([this, asked, question = std::move(question)] {
        {
            std::lock_guard<std::mutex> guard(askLock_);
            if (asked->abandoned)
                return;
        }
        question(program_.Prompts());
        {
            std::lock_guard<std::mutex> guard(askLock_);
            asked->answered = true;
        }
        askWake_.notify_all();
    });
    events_.Flush();
    std::unique_lock<std::mutex> lock(askLock_);
    askWake_.wait(lock, [&] { return asked->answered || stop_.load(); });
    if (stop_.load()) {
        asked->abandoned = true;
        return false;
    }
    return true;
}

void Job::ReadChild(ProcessRunner& child, const std::function<void(const QByteArray&)>& onChunk)
{
    child.ReadAll(onChunk, StopTest());
}

void Job::Execute(bool run)
{
    JobResult result = JobResult::Stop();
    if (run && !StopRequested()) {
        // What the window saved before the job (settings, lists, records) is
        // on disk before the job reads or copies it.
        writebehind::Flush();
        try {
            result = Run();
        } catch (const std::exception& e) {
            result = JobResult::Failure(QString::fromUtf8(e.what()));
        } catch (...) {
            result = JobResult::Failure(QStringLiteral("unknown error"));
        }
    }
    events_.Add([this, result] {
        Finished(result);
        emit Ended(result);
    });
    events_.Flush();
}

// The final handler may still be showing something with events of the job
// behind it: the job goes once they are delivered.
bool Job::event(QEvent* e)
{
    if (e->type() == QEvent::DeferredDelete && events_.Busy()) {
        events_.WhenIdle([this] { QCoreApplication::postEvent(this, new QDeferredDeleteEvent); });
        return true;
    }
    return QObject::event(e);
}

struct JobRunner::State {
    mutable std::mutex lock;
    QHash<QThread*, QPointer<Job>> running;
};

JobRunner::JobRunner() : state_(std::make_shared<State>()) {}

JobRunner::~JobRunner()
{
    QList<QThread*> threads;
    {
        std::lock_guard<std::mutex> guard(state_->lock);
        for (auto it = state_->running.cbegin(); it != state_->running.cend(); ++it) {
            if (it.value())
                it.value()->Stop();
            threads << it.key();
        }
    }
    // Their freeing stays with the event loop, should it run again.
    for (QThread* t : std::as_const(threads))
        t->wait();
}

void JobRunner::Start(Job* job, QThread::Priority priority)
{
    if (job->StopRequested()) {
        job->Execute(false);
        // From the event loop, as for a job that ran: a deleteLater made
        // outside of it would wait for the next loop to be entered.
        QMetaObject::invokeMethod(
            job, [job] { job->deleteLater(); }, Qt::QueuedConnection);
        return;
    }
    QThread* thread = QThread::create([job] { job->Execute(true); });
    thread->setObjectName(QString::fromLatin1(job->metaObject()->className()));
    thread->setStackSize(StackSize);
    {
        std::lock_guard<std::mutex> guard(state_->lock);
        state_->running.insert(thread, job);
    }
    QObject::connect(
        thread, &QThread::finished, job,
        [state = state_, thread, job] {
            thread->wait();
            {
                std::lock_guard<std::mutex> guard(state->lock);
                state->running.remove(thread);
            }
            delete thread;
            job->deleteLater();
        },
        Qt::QueuedConnection);
    thread->start(priority);
}

QThread* JobRunner::ThreadOf(Job* job) const
{
    std::lock_guard<std::mutex> guard(state_->lock);
    for (auto it = state_->running.cbegin(); it != state_->running.cend(); ++it)
        if (it.value() == job)
            return it.key();
    return nullptr;
}

void JobRunner::StopAndWait(Job* job)
{
    QThread* thread = ThreadOf(job);
    if (!thread)
        return;
    job->Stop();
    thread->wait();
}

bool JobRunner::Wait(Job* job, QDeadlineTimer deadline)
{
    QThread* thread = ThreadOf(job);
    return !thread || thread->wait(deadline);
}

int JobRunner::Running() const
{
    std::lock_guard<std::mutex> guard(state_->lock);
    return int(state_->running.size());
}
