/*
 * Checks Internet access by running ping without blocking the event loop. Start records the limit,
 * logging and retry flags and calls RunOnce, which builds the arguments from the configured host
 * and arms a kill timer. When the process ends, OnEnded saves its output to ping.txt and judges it
 * with PingReplySucceeded. It then either runs once more, clearing the retry flag first so at most
 * one extra run happens, or stores the result and emits finished. A set process_ is what marks a
 * check as running.
 */
#include "core/connectivity.h"

#include "core/file_primitives.h"
#include "core/program_settings.h"
#include "core/logs.h"
#include "core/utils.h"

#include <QTimer>
#include <cmath>

QString PingHost(const QString& appDir)
{
    const QString stored = ProgramSettings(appDir).Read(Setting::PingHost).trimmed();
    if (!stored.isEmpty())
        return stored;
    const QString fromEnvironment = qEnvironmentVariable("VELKO_PING_HOST").trimmed();
    return fromEnvironment.isEmpty() ? QString::fromLatin1(DefaultPingHost) : fromEnvironment;
}

int PingDeadlineSeconds(int limitMs)
{
    if (limitMs <= 0)
        return 5;
    // Rounds up: 1500 ms gives (1500+999)/1000 = 2 seconds and 1 ms gives 1; the 64-bit sum keeps
    // a limit near the int maximum from overflowing.
    return std::max(1, int((qint64(limitMs) + 999) / 1000));
}

QStringList PingArguments(const QString& host, int limitMs)
{
    // The host comes after the options, and "--" keeps a host that starts
    // with "-" from reading as one.
    return {QStringLiteral("-c"), QStringLiteral("1"),
            QStringLiteral("-w"), QString::number(PingDeadlineSeconds(limitMs)),
            QStringLiteral("--"), host};
}

bool PingReplySucceeded(const QString& output, int limitMs)
{
    for (const QString& line : output.split('\n')) {
        const QStringList words = line.simplified().split(' ', Qt::SkipEmptyParts);
        // A reply line such as "64 bytes from host: icmp_seq=1 ttl=57 time=12.3 ms" has eight
        // words; the time word is the one before "ms", and with no limit any such line is enough.
        if (words.size() <= 5 || words.last() != QLatin1String("ms"))
            continue;
        if (limitMs == 0)
            return true;
        const QString timeWord = words[words.size() - 2];
        const qsizetype eq = timeWord.indexOf('=');
        if (eq < 0)
            continue;
        bool ok = false;
        const double ms = timeWord.mid(eq + 1).toDouble(&ok);
        // With a limit of 100, time=12.3 passes and time=150 does not; a word without "=" or a
        // number that does not parse is skipped.
        if (ok && ms < limitMs)
            return true;
    }
    return false;
}

ConnectivityCheck::ConnectivityCheck(const QString& appDir, QObject* parent) : QObject(parent), appDir_(appDir)
{
    killTimer_ = new QTimer(this);
    killTimer_->setSingleShot(true);
    connect(killTimer_, &QTimer::timeout, this, [this] {
        if (process_)
            process_->Kill();
    });
}

ConnectivityCheck::~ConnectivityCheck()
{
    if (process_)
        process_->Stop();
}

bool ConnectivityCheck::Start(int limitMs, bool logIt, bool retry)
{
    if (process_)
        return false;
    limitMs_ = std::max(0, limitMs);
    logIt_ = logIt;
    retry_ = retry;
    RunOnce();
    return true;
}

void ConnectivityCheck::RunOnce()
{
    process_ = std::make_unique<ProcessRunner>();
    process_->SetProgram(QStringLiteral("ping"));
    process_->SetArguments(PingArguments(PingHost(appDir_), limitMs_));
    emit statusText(Tr(rscheckinginternetconnetcion) + "...");
    if (logIt_)
        LogLine(QStringLiteral("1 - Run ping command"));
    // ping's own deadline ends it; the timer is there for a ping that hangs.
    killTimer_->start((PingDeadlineSeconds(limitMs_) + 3) * 1000);
    process_->StartAsync(this, [this](int, const QByteArray& output) { OnEnded(output); });
}

void ConnectivityCheck::OnEnded(const QByteArray& output)
{
    // Nothing is done when no run is outstanding.
    if (!process_)
        return;
    process_.reset();
    killTimer_->stop();
    QString error;
    if (!SaveFileAtomic(appDir_ + "/ping.txt", output, &error))
        LogLine("File handling error occurred. Details: " + error);
    const bool ok = PingReplySucceeded(QString::fromLocal8Bit(output), limitMs_);
    if (!ok && retry_) {
        retry_ = false;
        RunOnce();
        return;
    }
    last_ = ok;
    if (logIt_)
        LogLine(ok ? QStringLiteral("Internet connection OK") : QStringLiteral("Internet connection absent"));
    emit finished(ok);
}
