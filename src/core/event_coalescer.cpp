#include "core/event_coalescer.h"

#include <QMetaObject>
#include <QPointer>
#include <QTimer>
#include <utility>

EventCoalescer::EventCoalescer(QObject* home, std::chrono::milliseconds interval) : home_(home), interval_(interval) {}

void EventCoalescer::Add(Delivery delivery) { Queue(-1, std::move(delivery)); }

void EventCoalescer::Set(int key, Delivery delivery)
{
    Q_ASSERT(key >= 0);
    Queue(key, std::move(delivery));
}

void EventCoalescer::Queue(int key, Delivery delivery)
{
    bool post = false;
    {
        std::lock_guard<std::mutex> guard(lock_);
        if (key >= 0) {
            if (const auto at = keyed_.constFind(key); at != keyed_.constEnd())
                pending_[*at].run = nullptr;
            keyed_.insert(key, pending_.size());
        }
        pending_.append(Entry{std::move(delivery)});
        post = !std::exchange(posted_, true);
    }
    if (post)
        Post(false);
}

void EventCoalescer::Flush() { Post(true); }

void EventCoalescer::Post(bool now)
{
    QMetaObject::invokeMethod(
        home_, [this, now] { Deliver(now); }, Qt::QueuedConnection);
}

bool EventCoalescer::Busy()
{
    if (delivering_)
        return true;
    std::lock_guard<std::mutex> guard(lock_);
    return !pending_.isEmpty();
}

void EventCoalescer::WhenIdle(std::function<void()> fn)
{
    if (Busy())
        whenIdle_ = std::move(fn);
    else
        fn();
}

void EventCoalescer::Deliver(bool now)
{
    if (delivering_) {
        // A delivery opened a dialog: the rest of its batch goes first.
        again_ = true;
        againNow_ = againNow_ || now;
        return;
    }
    const auto since = std::chrono::milliseconds(last_.isValid() ? last_.elapsed() : interval_.count());
    if (!now && since < interval_) {
        if (!timerArmed_) {
            timerArmed_ = true;
            QTimer::singleShot(interval_ - since, Qt::PreciseTimer, home_, [this] {
                timerArmed_ = false;
                Deliver(false);
            });
        }
        return;
    }
    QList<Entry> batch;
    {
        std::lock_guard<std::mutex> guard(lock_);
        batch.swap(pending_);
        keyed_.clear();
        posted_ = false;
    }
    if (!batch.isEmpty()) {
        last_.start();
        delivering_ = true;
        const QPointer<QObject> alive(home_);
        for (const Entry& e : std::as_const(batch)) {
            if (e.run)
                e.run();
            if (!alive)
                return; // the home object, and this with it, is gone
        }
        delivering_ = false;
    }
    if (std::exchange(again_, false))
        Post(std::exchange(againNow_, false));
    else if (whenIdle_ && !Busy())
        std::exchange(whenIdle_, nullptr)();
}
