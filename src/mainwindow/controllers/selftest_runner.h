#pragma once
// The self-tests (selftests.h) off the GUI thread: the build commands run
// them before a job, File > "Check elementary actions" runs them on demand.
// Each run gets an immutable description of which tests to make and where,
// and a copy of the program context; the results come back by queued
// signals, one per test as it ends and the whole report at the end, so the
// window repaints and answers while genisoimage or the boot-loader installer
// work.
#include "builder/bootable.h"
#include "builder/selftests.h"
#include "core/job.h"
#include "core/program_context.h"

#include <QList>
#include <QMetaType>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <atomic>
#include <functional>
#include <memory>
#include <optional>

class QThread;

enum class SelfTest {
    TempFolderOps, // the staging folder can be emptied, written and read
    UsbFileOps,    // files can be copied to, edited and deleted on the drive
    Syslinux,      // the boot-loader installer works on the drive's partition
    Genisoimage,   // genisoimage runs and writes an image
    SevenZip,      // the program's 7z answers
    Wget,          // wget answers
};

// The name a result line gives the test ("Test operation on %s went well").
QString SelfTestName(SelfTest test);
// The tests that work on the drive itself; they run one after the other.
bool UsesTheDrive(SelfTest test);

struct SelfTestJob {
    QList<SelfTest> tests;      // all made at once, handed back in this order
    QString tempFolder;         // TempFolderOps
    QString mountPoint;         // UsbFileOps: the drive's folder
    bootable::UsbTarget target; // Syslinux: the drive's partition
    // A build needs every test to pass, so what is handed back ends at the
    // first failure in the job's order; the File menu's check reports each.
    bool stopAtFirstFailure = false;
};

struct SelfTestResult {
    SelfTest test = SelfTest::TempFolderOps;
    bool ok = false;
    QStringList reportLines; // the test's own failure texts: panel 1 and the report memo
    QStringList messages;    // texts for a message box ("syslinux_linux missed!")
};

struct SelfTestReport {
    QList<SelfTestResult> results; // one per test handed back, in the job's order
    bool cancelled = false;        // the run was cancelled before its end
    // Not cancelled, and every test handed back passed (a run that stops at
    // its first failure hands back no test after it).
    bool ok() const;
    // The result of one test; nothing when it was not made.
    std::optional<SelfTestResult> Result(SelfTest test) const;
};

// The tests themselves, each given the run's description and a way to hand
// back its texts and ask for the password; by default those of selftests.h.
// Tests of the window replace them. Each runs on a thread of its own, beside
// the others, except the drive's tests, which share one thread.
using SelfTestCheck = std::function<bool(const SelfTestJob&, const selftests::SelfTestUi&)>;
struct SelfTestChecks {
    SelfTestCheck TempFolderOps, UsbFileOps, Syslinux, Genisoimage, SevenZip, Wget;
    static SelfTestChecks Program(const ProgramContext& program);
    const SelfTestCheck& For(SelfTest test) const;
};

class SelfTestRunner : public QObject {
    Q_OBJECT
public:
    explicit SelfTestRunner(const ProgramContext& program, QObject* parent = nullptr);
    ~SelfTestRunner() override; // cancels a run and waits for the tests that run

    // Starts a run; false while one runs. finished() follows, always.
    bool Start(const SelfTestJob& job);
    // The run ends when the tests that run now have ended (a tool is never
    // killed halfway through a write); its report says cancelled.
    void Cancel();
    bool Busy() const { return !worker_.isNull(); }

    SelfTestChecks Checks;

signals:
    void testFinished(const SelfTestResult& result);
    void finished(const SelfTestReport& report);

private:
    ProgramContext program_;
    QPointer<Job> worker_;
};

Q_DECLARE_METATYPE(SelfTestResult)
Q_DECLARE_METATYPE(SelfTestReport)
