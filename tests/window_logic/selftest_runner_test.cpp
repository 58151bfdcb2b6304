// The self-tests off the GUI thread, beside each other: the real tests on a
// copy of the program folder, one result per test in the job's order and the
// report at the end (queued, on the GUI thread), a run that reports every
// failure or stops at the first, a cancel, and a runner destroyed while a
// test runs.
#include "core/logs.h"
#include "mainwindow/controllers/selftest_runner.h"
#include "window_fixture.h"

#include <QDeadlineTimer>
#include <algorithm>
#include <QDir>
#include <QFile>
#include <QTest>
#include <QThread>
#include <atomic>
#include <thread>
#include <gtest/gtest.h>

namespace {

// What a runner handed back, and on which thread.
struct Seen {
    QList<SelfTestResult> results;
    QList<SelfTestReport> reports;
    bool offGuiThread = false;

    explicit Seen(SelfTestRunner& runner)
    {
        QObject::connect(&runner, &SelfTestRunner::testFinished, &runner, [this](const SelfTestResult& r) {
            offGuiThread |= QThread::currentThread() != qApp->thread();
            results << r;
        });
        QObject::connect(&runner, &SelfTestRunner::finished, &runner, [this](const SelfTestReport& r) {
            offGuiThread |= QThread::currentThread() != qApp->thread();
            reports << r;
        });
    }
    [[nodiscard]] bool WaitForReport()
    {
        return QTest::qWaitFor([this] { return !reports.isEmpty(); }, 300000);
    }
};

QList<SelfTest> TestsOf(const QList<SelfTestResult>& results)
{
    QList<SelfTest> out;
    for (const SelfTestResult& r : results)
        out << r.test;
    return out;
}

// A check that waits (on the runner's thread) until the test lets it go;
// bounded, so a failed test never leaves a thread behind.
SelfTestCheck HeldCheck(std::atomic_bool& started, std::atomic_bool& release, bool ok = true)
{
    return [&started, &release, ok](const SelfTestJob&, const selftests::SelfTestUi&) {
        started = true;
        const QDeadlineTimer bound(60000);
        while (!release && !bound.hasExpired())
            QThread::msleep(5);
        return ok;
    };
}

} // namespace

TEST(SelfTestRunner, TheProgramsTestsOnACopyOfTheProgramFolder)
{
    struct Case {
        const char* name;
        bool foreignStaging; // the staging folder holds files of someone else
        bool stopAtFirstFailure;
        QList<SelfTest> made;
        QList<bool> ok;
    };
    const QList<SelfTest> all = {SelfTest::TempFolderOps, SelfTest::UsbFileOps, SelfTest::Genisoimage,
                                 SelfTest::SevenZip, SelfTest::Wget};
    const QList<Case> cases = {
        {"everything works", false, false, all, {true, true, true, true, true}},
        // The folder guard refuses to empty it; genisoimage and the drive
        // test have folders of their own.
        {"a foreign staging folder: every test is made and reported",
         true,
         false,
         all,
         {false, true, true, true, true}},
        {"a foreign staging folder: the first failure ends the run", true, true, {SelfTest::TempFolderOps}, {false}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AppCopy app;
        const QString previousLog = LogFolder();
        SetLogFolder(app.path() + "/log");
        QTemporaryDir drive, foreign;
        WriteWholeFile(foreign.path() + "/mine.txt", "mine");
        SelfTestRunner runner(MakeProgramContext(app.path()));
        Seen seen(runner);
        SelfTestJob job;
        job.tests = all;
        job.tempFolder = c.foreignStaging ? foreign.path() : app.path() + "/Temp";
        job.mountPoint = drive.path();
        job.stopAtFirstFailure = c.stopAtFirstFailure;
        ASSERT_TRUE(runner.Start(job));
        EXPECT_TRUE(runner.Busy());
        EXPECT_FALSE(runner.Start(job)); // one run at a time
        ASSERT_TRUE(seen.WaitForReport());
        EXPECT_FALSE(runner.Busy());
        EXPECT_FALSE(seen.offGuiThread);
        ASSERT_EQ(seen.reports.size(), 1);
        const SelfTestReport& report = seen.reports[0];
        EXPECT_EQ(TestsOf(report.results), c.made);
        EXPECT_EQ(TestsOf(seen.results), c.made); // each one as it ended
        QList<bool> ok;
        for (const SelfTestResult& r : report.results)
            ok << r.ok;
        EXPECT_EQ(ok, c.ok);
        EXPECT_FALSE(report.cancelled);
        EXPECT_EQ(report.ok(), !c.foreignStaging);
        for (const SelfTestResult& r : report.results) {
            // The test's own words, for panel 1 and the report.
            const QStringList expected = r.ok ? QStringList{} : QStringList{"Files not removed from temp folder"};
            EXPECT_EQ(r.reportLines, expected) << SelfTestName(r.test).toStdString();
        }
        EXPECT_EQ(ReadWholeFile(foreign.path() + "/mine.txt"), "mine");
        EXPECT_TRUE(QDir(drive.path()).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot));
        SetLogFolder(previousLog);
    }
}

TEST(SelfTestRunner, ACancelEndsTheRunWhenTheTestsThatRunHaveEnded)
{
    TempProgramFolder app;
    SelfTestRunner runner(app.Context());
    Seen seen(runner);
    std::atomic_bool started{false}, release{false}, secondRan{false};
    runner.Checks.TempFolderOps = HeldCheck(started, release);
    runner.Checks.SevenZip = [&secondRan](const SelfTestJob&, const selftests::SelfTestUi&) {
        secondRan = true;
        return true;
    };
    SelfTestJob job;
    job.tests = {SelfTest::TempFolderOps, SelfTest::SevenZip};
    ASSERT_TRUE(runner.Start(job));
    ASSERT_TRUE(QTest::qWaitFor([&] { return started.load(); }, 60000));
    // The second test does not wait for the first.
    ASSERT_TRUE(QTest::qWaitFor([&] { return secondRan.load(); }, 60000));
    EXPECT_TRUE(seen.results.isEmpty()); // handed back in the job's order
    runner.Cancel();
    EXPECT_TRUE(runner.Busy()); // the held test is never cut off
    release = true;
    ASSERT_TRUE(seen.WaitForReport());
    const SelfTestReport& report = seen.reports[0];
    EXPECT_TRUE(report.cancelled);
    EXPECT_FALSE(report.ok());
    EXPECT_EQ(TestsOf(report.results), (QList<SelfTest>{SelfTest::TempFolderOps, SelfTest::SevenZip}));
    EXPECT_TRUE(report.results[0].ok);
    secondRan = false;

    // The next run starts clean.
    seen.reports.clear();
    ASSERT_TRUE(runner.Start(job));
    ASSERT_TRUE(seen.WaitForReport());
    EXPECT_FALSE(seen.reports[0].cancelled);
    EXPECT_TRUE(seen.reports[0].ok());
    EXPECT_TRUE(secondRan);
}

TEST(SelfTestRunner, TheDrivesTestsRunOneAfterTheOtherBesideTheRest)
{
    // The boot-loader check unmounts the drive while it installs: the file
    // test on the drive must never run at that time. The rest does not wait.
    TempProgramFolder app;
    SelfTestRunner runner(app.Context());
    Seen seen(runner);
    std::atomic_int onTheDrive{0}, mostOnTheDrive{0}, driveEnded{0};
    std::atomic_bool started{false}, release{false};
    // Only time can show an overlap: each drive test stays 200 ms, and the
    // runner starts a test it lets through at once (a thread's start, far
    // below a millisecond), so two let through together would meet in it.
    const auto driveCheck = [&](const SelfTestJob&, const selftests::SelfTestUi&) {
        const int now = ++onTheDrive;
        mostOnTheDrive = std::max(mostOnTheDrive.load(), now);
        QThread::msleep(200);
        --onTheDrive;
        ++driveEnded;
        return true;
    };
    runner.Checks.UsbFileOps = driveCheck;
    runner.Checks.Syslinux = driveCheck;
    runner.Checks.TempFolderOps = HeldCheck(started, release);
    SelfTestJob job;
    job.tests = {SelfTest::TempFolderOps, SelfTest::UsbFileOps, SelfTest::Syslinux};
    ASSERT_TRUE(runner.Start(job));
    ASSERT_TRUE(QTest::qWaitFor([&] { return started.load(); }, 60000));
    // Both drive tests end while the staging test is still held.
    ASSERT_TRUE(QTest::qWaitFor([&] { return driveEnded.load() == 2; }, 60000));
    release = true;
    ASSERT_TRUE(seen.WaitForReport());
    EXPECT_EQ(mostOnTheDrive.load(), 1);
    EXPECT_EQ(TestsOf(seen.reports[0].results), job.tests);
    EXPECT_TRUE(seen.reports[0].ok());
    EXPECT_TRUE(UsesTheDrive(SelfTest::UsbFileOps));
    EXPECT_TRUE(UsesTheDrive(SelfTest::Syslinux));
    EXPECT_FALSE(UsesTheDrive(SelfTest::Genisoimage));
}

TEST(SelfTestRunner, MessagesAndFailureTextsComeBackWithTheirTest)
{
    TempProgramFolder app;
    SelfTestRunner runner(app.Context());
    Seen seen(runner);
    runner.Checks.Syslinux = [](const SelfTestJob& j, const selftests::SelfTestUi& ui) {
        ui.message("syslinux_linux missed!");
        ui.failure("no loader for " + j.target.Device);
        return false;
    };
    runner.Checks.Wget = [](const SelfTestJob&, const selftests::SelfTestUi&) { return true; };
    SelfTestJob job;
    job.tests = {SelfTest::Syslinux, SelfTest::Wget};
    job.target.Device = "/dev/sdz";
    ASSERT_TRUE(runner.Start(job));
    ASSERT_TRUE(seen.WaitForReport());
    const SelfTestReport& report = seen.reports[0];
    ASSERT_EQ(report.results.size(), 2);
    EXPECT_EQ(report.results[0].messages, QStringList{"syslinux_linux missed!"});
    EXPECT_EQ(report.results[0].reportLines, QStringList{"no loader for /dev/sdz"});
    EXPECT_TRUE(report.results[1].messages.isEmpty());
    EXPECT_TRUE(report.results[1].reportLines.isEmpty());
    EXPECT_FALSE(report.ok());
    EXPECT_EQ(SelfTestName(SelfTest::Genisoimage), "Mkisofs");
}

TEST(SelfTestRunner, DestroyedDuringATestItWaitsAndReportsNothing)
{
    TempProgramFolder app;
    std::atomic_bool started{false}, release{false}, secondRan{false};
    auto runner = std::make_unique<SelfTestRunner>(app.Context());
    bool reported = false;
    QObject::connect(runner.get(), &SelfTestRunner::finished, [&reported] { reported = true; });
    runner->Checks.TempFolderOps = HeldCheck(started, release);
    runner->Checks.Wget = [&secondRan](const SelfTestJob&, const selftests::SelfTestUi&) {
        secondRan = true;
        return true;
    };
    SelfTestJob job;
    job.tests = {SelfTest::TempFolderOps, SelfTest::Wget};
    ASSERT_TRUE(runner->Start(job));
    ASSERT_TRUE(QTest::qWaitFor([&] { return started.load(); }, 60000));
    // The window closing: the tests that run end, and nothing is reported.
    // Only time puts the release after the runner's end has begun: reset()
    // follows at once, and an end that did not wait for the held test would
    // return in microseconds, long before the releaser's 50 ms.
    std::thread releaser([&release] {
        QThread::msleep(50);
        release = true;
    });
    runner.reset();
    EXPECT_TRUE(release.load()); // the held test was waited for
    releaser.join();
    QCoreApplication::processEvents();
    EXPECT_TRUE(secondRan);
    EXPECT_FALSE(reported);
}
