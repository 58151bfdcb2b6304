#include "core/event_coalescer.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QThread>
#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace {

// Runs every event posted so far (and those they post) on this thread.
void Settle()
{
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents(QEventLoop::AllEvents);
}

// An interval of an hour: after the first batch nothing goes over unless
// flushed, so the tests need no clock.
struct Home {
    QObject object;
    EventCoalescer out{&object, std::chrono::hours(1)};
    QStringList seen;
    EventCoalescer::Delivery Note(const QString& s)
    {
        return [this, s] { seen << s; };
    }
};

TEST(EventCoalescer, LinesAllInOrderGaugesOnlyTheirLatestValueAtItsPlace)
{
    Home h;
    h.out.Add(h.Note("a"));
    h.out.Set(1, h.Note("gauge 10"));
    h.out.Set(2, h.Note("max 100"));
    h.out.Add(h.Note("b"));
    h.out.Set(1, h.Note("gauge 20"));
    h.out.Add(h.Note("c"));
    h.out.Set(1, h.Note("gauge 30"));
    EXPECT_TRUE(h.seen.isEmpty()); // nothing runs on the worker's side
    Settle();
    EXPECT_EQ(h.seen, (QStringList{"a", "max 100", "b", "c", "gauge 30"}));
}

TEST(EventCoalescer, WithinTheIntervalOnlyAFlushHandsOver)
{
    Home h;
    h.out.Add(h.Note("first"));
    Settle();
    EXPECT_EQ(h.seen, QStringList{"first"}); // the first batch goes at once
    h.out.Set(1, h.Note("gauge 1"));
    h.out.Add(h.Note("line"));
    h.out.Set(1, h.Note("gauge 2"));
    Settle();
    EXPECT_EQ(h.seen, QStringList{"first"});
    EXPECT_TRUE(h.out.Busy());
    h.out.Flush();
    Settle();
    EXPECT_EQ(h.seen, (QStringList{"first", "line", "gauge 2"}));
    EXPECT_FALSE(h.out.Busy());
}

TEST(EventCoalescer, AWorkerThreadNeverWaitsAndEverythingArrives)
{
    Home h;
    QThread* worker = QThread::create([&h] {
        for (int i = 0; i < 20000; ++i) {
            h.out.Add(h.Note(QString("line %1").arg(i)));
            h.out.Set(7, h.Note(QString("gauge %1").arg(i)));
        }
        h.out.Flush();
    });
    worker->start();
    EXPECT_TRUE(worker->wait(QDeadlineTimer(60000))); // no event loop ran meanwhile
    delete worker;
    EXPECT_TRUE(h.seen.isEmpty());
    Settle();
    QStringList lines = h.seen.filter("line ");
    ASSERT_EQ(lines.size(), 20000);
    for (int i = 0; i < 20000; ++i)
        ASSERT_EQ(lines[i], QString("line %1").arg(i));
    EXPECT_EQ(h.seen.filter("gauge ").size(), 1);
    EXPECT_EQ(h.seen.last(), "gauge 19999");
}

// A delivery that opens a dialog (a nested event loop): what comes due
// meanwhile waits, and WhenIdle waits for all of it.
TEST(EventCoalescer, ADialogInADeliveryKeepsTheOrder)
{
    Home h;
    bool idle = false;
    h.out.Add([&h, &idle] {
        h.seen << "dialog opens";
        h.out.Add(h.Note("after the dialog"));
        h.out.Flush();
        h.out.WhenIdle([&] { idle = true; });
        Settle();
        h.seen << "dialog closes";
    });
    h.out.Add(h.Note("same batch"));
    Settle();
    EXPECT_EQ(h.seen, (QStringList{"dialog opens", "dialog closes", "same batch", "after the dialog"}));
    EXPECT_TRUE(idle);
}

TEST(EventCoalescer, NothingRunsOnceTheHomeObjectIsGone)
{
    bool ran = false;
    {
        Home h;
        h.out.Add([&ran] { ran = true; });
    }
    Settle();
    EXPECT_FALSE(ran);
}

} // namespace
