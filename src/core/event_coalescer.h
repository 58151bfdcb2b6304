#pragma once
#include <QElapsedTimer>
#include <QHash>
#include <QList>
#include <QObject>
#include <chrono>
#include <functional>
#include <mutex>

// Carries a worker's events over to the thread of a home object (the job
// object, which lives on the window's thread) without the worker ever
// waiting for that thread and without flooding it: a copy moves its gauge
// once per 64 KiB block, the window needs to see it some twenty times a
// second.
//
// The worker queues deliveries; the home thread runs them in batches, at most
// one batch per interval (the first at once, the last when the interval is
// up, so nothing waits longer than that). A delivery queued with Add always
// runs, in the order queued. One queued with Set under a key replaces the one
// still waiting under that key and takes its place at the end of the queue:
// the window sees the latest value of a gauge, never an older one after it.
// Flush hands everything waiting over at once, whatever the interval: before
// a question the worker waits on, and when the job ends.
//
// A delivery may open a dialog (a nested event loop): batches that come due
// meanwhile wait for it to return, so the order holds.
class EventCoalescer {
public:
    using Delivery = std::function<void()>;
    static constexpr std::chrono::milliseconds DefaultInterval{50};

    explicit EventCoalescer(QObject* home, std::chrono::milliseconds interval = DefaultInterval);
    EventCoalescer(const EventCoalescer&) = delete;
    EventCoalescer& operator=(const EventCoalescer&) = delete;

    // Any thread.
    void Add(Delivery delivery);
    void Set(int key, Delivery delivery); // key >= 0
    void Flush();

    // Home thread: true while a batch is being run or deliveries are waiting.
    bool Busy();
    // Home thread: runs fn once nothing is waiting and no batch runs (at once
    // when that is so already).
    void WhenIdle(std::function<void()> fn);

private:
    struct Entry {
        Delivery run; // empty: replaced by a later one of its key
    };
    void Queue(int key, Delivery delivery);
    void Post(bool now);
    void Deliver(bool now);

    QObject* home_;
    std::chrono::milliseconds interval_;

    std::mutex lock_;
    QList<Entry> pending_;        // guarded by lock_
    QHash<int, qsizetype> keyed_; // guarded: index in pending_ of the waiting entry per key
    bool posted_ = false;         // guarded: a delivery call is on its way to the home thread

    // Home thread only.
    QElapsedTimer last_; // since the last batch
    bool timerArmed_ = false;
    bool delivering_ = false;
    bool again_ = false, againNow_ = false;
    std::function<void()> whenIdle_;
};
