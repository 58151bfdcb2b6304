#include "mainwindow/controllers/selftest_runner.h"

#include "core/sudo_mount.h"

#include <QMetaObject>
#include <QThread>

QString SelfTestName(SelfTest test)
{
    switch (test) {
    case SelfTest::TempFolderOps: return QStringLiteral("Temp folder");
    case SelfTest::UsbFileOps: return QStringLiteral("USB");
    case SelfTest::Syslinux: return QStringLiteral("Syslinux");
    case SelfTest::Genisoimage: return QStringLiteral("Mkisofs");
    case SelfTest::SevenZip: return QStringLiteral("7z");
    case SelfTest::Wget: return QStringLiteral("Wget");
    }
    return {};
}

bool SelfTestReport::ok() const
{
    if (cancelled)
        return false;
    for (const SelfTestResult& r : results)
        if (!r.ok)
            return false;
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
        return selftests::TestUsbFileOps(program, j.tempFolder, j.mountPoint, ui);
    };
    c.Syslinux = [program](const SelfTestJob& j, const UI& ui) {
        bootable::UsbTarget target = j.target;
        return selftests::CheckSyslinux(program, target, ui);
    };
    c.Genisoimage = [program](const SelfTestJob& j, const UI& ui) {
        return selftests::CheckGenisoimage(program, j.tempFolder, ui);
    };
    c.SevenZip = [program](const SelfTestJob&, const UI&) { return selftests::Check7z(program); };
    c.Wget = [program](const SelfTestJob&, const UI&) { return selftests::CheckWget(program); };
    return c;
}

const SelfTestCheck& SelfTestChecks::For(SelfTest test) const
{
    switch (test) {
    case SelfTest::TempFolderOps: return TempFolderOps;
    case SelfTest::UsbFileOps: return UsbFileOps;
    case SelfTest::Syslinux: return Syslinux;
    case SelfTest::Genisoimage: return Genisoimage;
    case SelfTest::SevenZip: return SevenZip;
    case SelfTest::Wget: return Wget;
    }
    return TempFolderOps;
}

SelfTestRunner::SelfTestRunner(const ProgramContext& program, QObject* parent)
    : QObject(parent), Checks(SelfTestChecks::Program(program)), program_(program)
{
    qRegisterMetaType<SelfTestResult>();
    qRegisterMetaType<SelfTestReport>();
}

SelfTestRunner::~SelfTestRunner()
{
    if (!worker_)
        return;
    Cancel();
    worker_->wait();
    delete worker_;
}

void SelfTestRunner::Cancel()
{
    if (cancel_)
        *cancel_ = true;
}

bool SelfTestRunner::Start(const SelfTestJob& job)
{
    if (worker_)
        return false;
    cancel_ = std::make_shared<std::atomic_bool>(false);
    auto report = std::make_shared<SelfTestReport>();
    // The thread works on copies: the checks and the context as they are
    // now, the job as given; only queued calls come back to this object.
    worker_ = QThread::create([this, job, checks = Checks, program = program_, cancel = cancel_, report] {
        selftests::SelfTestUi ui;
        SelfTestResult* current = nullptr;
        ui.Failure = [&current](const QString& text) { current->reportLines << text; };
        ui.Message = [&current](const QString& text) { current->messages << text; };
        ui.AskPassword = [&program] { return AskSudoPassword(program, false); };
        for (SelfTest test : job.tests) {
            if (*cancel) {
                report->cancelled = true;
                break;
            }
            SelfTestResult result;
            result.test = test;
            current = &result;
            const SelfTestCheck& check = checks.For(test);
            result.ok = check && check(job, ui);
            current = nullptr;
            report->results << result;
            QMetaObject::invokeMethod(this, [this, result] { emit testFinished(result); }, Qt::QueuedConnection);
            if (!result.ok && job.stopAtFirstFailure)
                break;
        }
    });
    connect(worker_, &QThread::finished, this, [this, report] {
        worker_->deleteLater();
        worker_ = nullptr;
        emit finished(*report);
    });
    worker_->start();
    return true;
}
