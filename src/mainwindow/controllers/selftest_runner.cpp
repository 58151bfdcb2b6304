/*
 * Runs a list of self-tests on worker threads and reports them back in the order the job lists
 * them. Start hands a job to the program's job runner. Inside it, each test that does not touch
 * the drive gets a thread of its own, and the drive tests share one thread in job order. Each
 * finished result is stored under a mutex and handed on once every earlier test has been handed.
 * Handed results go back as testFinished through a guarded pointer; after all threads have joined,
 * worker_ is cleared and the report goes out as finished.
 */
#include "mainwindow/controllers/selftest_runner.h"

#include "core/sudo_mount.h"

#include <QMetaObject>
#include <QThread>
#include <mutex>
#include <thread>
#include <vector>

QString SelfTestName(SelfTest test)
{
    switch (test) {
    case SelfTest::TempFolderOps:
        return QStringLiteral("Temp folder");
    case SelfTest::UsbFileOps:
        return QStringLiteral("USB");
    case SelfTest::Syslinux:
        return QStringLiteral("Syslinux");
    case SelfTest::Genisoimage:
        return QStringLiteral("Mkisofs");
    case SelfTest::SevenZip:
        return QStringLiteral("7z");
    case SelfTest::Wget:
        return QStringLiteral("Wget");
    }
    // Reached only for a value outside the enumerators; the caller gets an empty name.
    return {};
}

bool UsesTheDrive(SelfTest test) { return test == SelfTest::UsbFileOps || test == SelfTest::Syslinux; }

bool SelfTestReport::ok() const
{
    if (cancelled)
        return false;
    for (const SelfTestResult& r : results)
        if (!r.ok)
            return false;
    // A report that was not cancelled and holds no results counts as passed.
    return true;
}

std::optional<SelfTestResult> SelfTestReport::Result(SelfTest test) const
{
    for (const SelfTestResult& r : results)
        if (r.test == test)
            return r;
    return std::nullopt;
}

SelfTestChecks SelfTestChecks::Program(const ProgramContext& program)
{
    using UI = selftests::SelfTestUi;
    SelfTestChecks c;
    c.TempFolderOps = [program](const SelfTestJob& j, const UI& ui) {
        return selftests::TestTempFolderOps(program, j.tempFolder, ui);
    };
    c.UsbFileOps = [program](const SelfTestJob& j, const UI& ui) {
        return selftests::TestUsbFileOps(program, j.mountPoint, ui);
    };
    c.Syslinux = [program](const SelfTestJob& j, const UI& ui) {
        // A local copy of the target is passed, because the job reaches the lambda as const.
        bootable::UsbTarget target = j.target;
        return selftests::CheckSyslinux(program, target, ui);
    };
    c.Genisoimage = [program](const SelfTestJob&, const UI& ui) { return selftests::CheckGenisoimage(program, ui); };
    c.SevenZip = [program](const SelfTestJob&, const UI&) { return selftests::Check7z(program); };
    c.Wget = [program](const SelfTestJob&, const UI&) { return selftests::CheckWget(program); };
    return c;
}

const SelfTestCheck& SelfTestChecks::For(SelfTest test) const
{
    switch (test) {
    case SelfTest::TempFolderOps:
        return TempFolderOps;
    case SelfTest::UsbFileOps:
        return UsbFileOps;
    case SelfTest::Syslinux:
        return Syslinux;
    case SelfTest::Genisoimage:
        return Genisoimage;
    case SelfTest::SevenZip:
        return SevenZip;
    case SelfTest::Wget:
        return Wget;
    }
    // Fallback for a value outside the enumerators.
    return TempFolderOps;
}

SelfTestRunner::SelfTestRunner(const ProgramContext& program, QObject* parent)
    : QObject(parent), Checks(SelfTestChecks::Program(program)), program_(program)
{
    // Registered so that results and reports can travel through queued signal connections.
    qRegisterMetaType<SelfTestResult>();
    qRegisterMetaType<SelfTestReport>();
}

SelfTestRunner::~SelfTestRunner()
{
    // Waits for a running job to stop, so its callbacks cannot reach this object after it is gone.
    if (worker_)
        program_.Jobs().StopAndWait(worker_);
}

void SelfTestRunner::Cancel()
{
    if (worker_)
        worker_->Stop();
}

bool SelfTestRunner::Start(const SelfTestJob& job)
{
    // worker_ turns null when the job object goes away and is reset in the completion callback, so
    // a second Start during a run is refused.
    if (worker_)
        return false;
    // The job works on copies: the checks and the context as they are now,
    // the job as given; only its events come back to this object.
    const QPointer<SelfTestRunner> self(this);
    worker_ = program_.Jobs().Run<SelfTestReport>(
        program_, this,
        [self, job, checks = Checks](OnceJob<SelfTestReport>& runner) {
            SelfTestReport report;
            const ProgramContext& program = runner.Program();
            // The tests run beside each other; the results are handed back in
            // the job's order, as far as they have come.
            const qsizetype n = job.tests.size();
            QList<SelfTestResult> results(n);
            QList<bool> done(n, false);
            qsizetype handed = 0;
            bool stopped = false; // a failure ended what is handed back
            std::mutex m;
            const auto handOn = [&] {
                // Called with m held.
                while (!stopped && handed < n && done[handed]) {
                    const SelfTestResult result = results[handed++];
                    report.results << result;
                    runner.Send([self, result] {
                        if (self)
                            emit self->testFinished(result);
                    });
                    // Once a failure has been handed with stopAtFirstFailure set, later results
                    // are still stored but are never handed or added to report.results; the tests
                    // themselves keep running.
                    if (!result.ok && job.stopAtFirstFailure)
                        stopped = true;
                }
            };
            // The tests of the drive share one lane, in the job's order: the
            // boot-loader check unmounts the drive while it installs, which
            // would pull the drive away from under the file test.
            std::vector<std::vector<qsizetype>> lanes;
            std::vector<qsizetype> driveLane;
            for (qsizetype i = 0; i < n; ++i) {
                // E.g. tests UsbFileOps, TempFolderOps, Syslinux give the lanes {1} and {0, 2}.
                if (UsesTheDrive(job.tests[i]))
                    driveLane.push_back(i);
                else
                    lanes.push_back({i});
            }
            if (!driveLane.empty())
                lanes.push_back(driveLane);
            const auto runOne = [&](qsizetype i) {
                SelfTestResult result;
                result.test = job.tests[i];
                selftests::SelfTestUi ui;
                // These callbacks write into this test's own result on its own thread, so they
                // need no lock until the result is stored.
                ui.Failure = [&result](const QString& text) { result.reportLines << text; };
                ui.Message = [&result](const QString& text) { result.messages << text; };
                ui.AskPassword = [&program] { return AskSudoPassword(program, false); };
                const SelfTestCheck& check = checks.For(result.test);
                // An empty check function counts as a failure and is not called.
                result.ok = check && check(job, ui);
                const std::lock_guard lock(m);
                results[i] = result;
                done[i] = true;
                handOn();
            };
            std::vector<std::thread> running;
            running.reserve(lanes.size());
            for (const std::vector<qsizetype>& lane : lanes)
                running.emplace_back([&runOne, lane] {
                    for (const qsizetype i : lane)
                        runOne(i);
                });
            for (std::thread& t : running)
                t.join();
            // A stop never kills a test halfway through a write: the tests end,
            // and the report says no job may follow.
            report.cancelled = runner.StopRequested();
            return report;
        },
        [this](SelfTestReport report) {
            // Cleared before the signal, so a slot reacting to finished may Start again.
            worker_ = nullptr;
            emit finished(report);
        });
    return true;
}
