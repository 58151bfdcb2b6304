// The connectivity check: the reply rule, ping's arguments, and real runs
// against this machine or a ping that never answers. Nothing here leaves
// 127.0.0.0/8.
#include "core/connectivity.h"
#include "core/ini.h"
#include "testutil.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTimer>
#include <gtest/gtest.h>

namespace {

// Puts a folder first on PATH for the life of the object.
class PathFirst {
public:
    // Keeps the old PATH so the destructor can put it back; the folder goes in front, joined with
    // ":", so a program in it is found before one of the same name further along.
    explicit PathFirst(const QString& folder) : old_(qgetenv("PATH"))
    {
        qputenv("PATH", folder.toLocal8Bit() + ":" + old_);
    }
    // Restoring in the destructor means a failed ASSERT, which returns early, still leaves PATH as
    // it was for the next tests.
    ~PathFirst() { qputenv("PATH", old_); }

private:
    QByteArray old_;
};

// Waits in the event loop for the check's end; false if it never came.
[[nodiscard]] bool WaitFinished(ConnectivityCheck& check, QSignalSpy& spy, int ms)
{
    // The finished signal can come before the wait starts, for instance when ping cannot be
    // started at all; spy.wait would then wait for a second signal and time out, so a recorded
    // signal counts at once.
    if (!spy.isEmpty())
        return true;
    return spy.wait(ms);
}

} // namespace

TEST(Connectivity, ReplyRule)
{
    const QString reply = "64 bytes from 127.0.0.1: icmp_seq=1 ttl=64 time=%1 ms\n";
    const QString summary = "--- 127.0.0.1 ping statistics ---\n1 packets transmitted, 1 received, 0% packet loss, "
                            "time 0ms\nrtt min/avg/max/mdev = 650.0/650.0/650.0/0.000 ms\n";
    struct Case {
        QString output;
        int limit;
        bool ok;
    };
    // The cases trace the rule: a reply line's time must be below the limit, so 650 and 600 fail
    // against 600 while 599.9 passes; a limit of 0 takes any time, and output with only
    // statistics, an error or nothing has no reply line.
    const Case cases[] = {
        {reply.arg("650") + summary, 600, false},
        {reply.arg("650") + summary, 0, true},
        {reply.arg("12.3") + summary, 600, true},
        {reply.arg("600") + summary, 600, false},
        {reply.arg("599.9"), 600, true},
        // Only the statistics: five words before "ms", no reply.
        {"rtt min/avg/max/mdev = 0.1/0.1/0.1/0.0 ms\n", 0, false},
        {summary, 600, false},
        {"ping: www.debian.org: Temporary failure in name resolution\n", 0, false},
        {"", 0, false},
        {"From 10.0.0.1 icmp_seq=1 Destination Host Unreachable\n", 0, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(PingReplySucceeded(c.output, c.limit), c.ok) << c.output.toStdString() << " limit " << c.limit;
}

TEST(Connectivity, DeadlineInWholeSeconds)
{
    struct Case {
        int limit;
        int seconds;
    };
    // The deadline is the limit in milliseconds rounded up to whole seconds, at least 1: 1001
    // gives 2 and 2500 gives 3; a limit of 0 or below gives 5 seconds.
    for (const Case& c :
         {Case{600, 1}, Case{1, 1}, Case{1000, 1}, Case{1001, 2}, Case{2500, 3}, Case{0, 5}, Case{-3, 5}})
        EXPECT_EQ(PingDeadlineSeconds(c.limit), c.seconds) << c.limit;
    EXPECT_EQ(PingArguments("127.0.0.1", 600), QStringList({"-c", "1", "-w", "1", "--", "127.0.0.1"}));
}

TEST(Connectivity, HostFromTheSettingsElseTheDefault)
{
    TempProgramFolder app;
    // The tests' environment points the default at this machine.
    EXPECT_EQ(PingHost(app.path()), "127.0.0.1");
    IniFile(app.path() + "/CFG/VELKO.ini").WriteString("Settings", "PingHost", "127.0.0.2");
    EXPECT_EQ(PingHost(app.path()), "127.0.0.2");
    // PingHost falls back to this variable before the built-in default, so it is unset to reach
    // DefaultPingHost and put back so later tests still ping this machine.
    const QByteArray saved = qgetenv("VELKO_PING_HOST");
    qunsetenv("VELKO_PING_HOST");
    IniFile(app.path() + "/CFG/VELKO.ini").DeleteKey("Settings", "PingHost");
    EXPECT_EQ(PingHost(app.path()), QString::fromLatin1(DefaultPingHost));
    qputenv("VELKO_PING_HOST", saved);
}

TEST(Connectivity, ThisMachineAnswers)
{
    TempProgramFolder app;
    IniFile(app.path() + "/CFG/VELKO.ini").WriteString("Settings", "PingHost", "127.0.0.1");
    ConnectivityCheck check(app.path());
    QSignalSpy finished(&check, &ConnectivityCheck::finished);
    QSignalSpy status(&check, &ConnectivityCheck::statusText);
    ASSERT_TRUE(check.Start(600, true, true));
    EXPECT_TRUE(check.IsRunning());
    // A second Start while a check runs returns false and starts nothing.
    EXPECT_FALSE(check.Start(600, true, true)) << "one check at a time";
    ASSERT_TRUE(WaitFinished(check, finished, 20000));
    EXPECT_TRUE(finished.first().first().toBool());
    EXPECT_TRUE(check.LastResult());
    ASSERT_FALSE(status.isEmpty());
    EXPECT_EQ(status.first().first().toString(), "Checking Internet connection...");
    // The ping output is kept in ping.txt in the program folder.
    EXPECT_TRUE(QString::fromUtf8(ReadWholeFile(app.path() + "/ping.txt")).contains("127.0.0.1"));
}

TEST(Connectivity, SilentHostFailsAfterOneRetryWhileTheLoopRuns)
{
    TempProgramFolder app;
    QTemporaryDir bin;
    const QString calls = bin.path() + "/calls.txt";
    // A ping that waits out its deadline and prints no reply line.
    WriteWholeFile(bin.path() + "/ping",
                   "#!/bin/sh\necho \"$@\" >> '" + calls.toUtf8() +
                       "'\necho 'PING 127.0.0.9 56(84) bytes of data.'\nsleep 0.3\n"
                       "echo '1 packets transmitted, 0 received, 100% packet loss, time 0ms'\nexit 1\n");
    // Without the owner's execute bit the script could not be run from PATH.
    QFile::setPermissions(bin.path() + "/ping", QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    PathFirst path(bin.path());

    ConnectivityCheck check(app.path());
    QSignalSpy finished(&check, &ConnectivityCheck::finished);
    // Ticks counted while the check runs show that ping is waited for without blocking the event
    // loop.
    int ticks = 0;
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, [&] { ++ticks; });
    timer.start(20);
    ASSERT_TRUE(check.Start(600, false, true));
    ASSERT_TRUE(WaitFinished(check, finished, 20000));
    EXPECT_FALSE(finished.first().first().toBool());
    EXPECT_GT(ticks, 0) << "the event loop kept running during the check";
    const QStringList runs = QString::fromUtf8(ReadWholeFile(calls)).split('\n', Qt::SkipEmptyParts);
    // With the retry flag set, a failed run is repeated once, so the script was called twice.
    ASSERT_EQ(runs.size(), 2) << "one run and one retry";
    EXPECT_EQ(runs[0], "-c 1 -w 1 -- 127.0.0.1");

    // Without retry: one run only.
    QFile::remove(calls);
    finished.clear();
    // A limit of 0 gives the 5-second deadline, seen as "-w 5" in the script's one line.
    ASSERT_TRUE(check.Start(0, false, false));
    ASSERT_TRUE(WaitFinished(check, finished, 20000));
    EXPECT_FALSE(finished.first().first().toBool());
    EXPECT_EQ(QString::fromUtf8(ReadWholeFile(calls)).split('\n', Qt::SkipEmptyParts),
              QStringList({"-c 1 -w 5 -- 127.0.0.1"}));
}

TEST(Connectivity, MissingPingIsNoConnection)
{
    TempProgramFolder app;
    QTemporaryDir empty;
    const QByteArray old = qgetenv("PATH");
    // A PATH with only an empty folder finds no ping; it is restored before the ASSERT so a
    // failure cannot leave it broken.
    qputenv("PATH", empty.path().toLocal8Bit());
    ConnectivityCheck check(app.path());
    QSignalSpy finished(&check, &ConnectivityCheck::finished);
    ASSERT_TRUE(check.Start(600, false, true));
    const bool ended = WaitFinished(check, finished, 20000);
    qputenv("PATH", old);
    ASSERT_TRUE(ended);
    EXPECT_FALSE(finished.first().first().toBool());
}
