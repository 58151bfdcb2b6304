#include "core/connectivity.h"

#include "core/ini.h"
#include "core/logs.h"
#include "core/utils.h"

#include <QProcessEnvironment>
#include <QTimer>
#include <cmath>

QString PingHost(const QString& appDir)
{
    const QString stored =
        IniFile(appDir + "/CFG/VELKO.ini").ReadString(QStringLiteral("Settings"), QStringLiteral("PingHost")).trimmed();
    if (!stored.isEmpty())
        return stored;
    const QString fromEnvironment = qEnvironmentVariable("VELKO_PING_HOST").trimmed();
    return fromEnvironment.isEmpty() ? QString::fromLatin1(DefaultPingHost) : fromEnvironment;
}

int PingDeadlineSeconds(int limitMs)
{
    if (limitMs <= 0)
        return 5;
    return std::max(1, int((qint64(limitMs) + 999) / 1000));
}

QStringList PingArguments(const QString& host, int limitMs)
{
    // The host comes after the options, and "--" keeps a host that starts
    // with "-" from reading as one.
    return {QStringLiteral("-c"), QStringLiteral("1"), QStringLiteral("-w"), QString::number(PingDeadlineSeconds(limitMs)),
            QStringLiteral("--"), host};
}

bool PingReplySucceeded(const QString& output, int limitMs)
{
    for (const QString& line : output.split('\n')) {
        const QStringList words = line.simplified().split(' ', Qt::SkipEmptyParts);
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
            process_->kill();
    });
}

ConnectivityCheck::~ConnectivityCheck()
{
    if (process_) {
        process_->disconnect(this);
        process_->kill();
        process_->waitForFinished(1000);
    }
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
    auto* p = new QProcess(this);
    process_ = p;
    p->setProcessChannelMode(QProcess::MergedChannels);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("LC_ALL"), QStringLiteral("C"));
    p->setProcessEnvironment(env);
    connect(p, &QProcess::finished, this, &ConnectivityCheck::OnEnded);
    connect(p, &QProcess::errorOccurred, this, [this, p](QProcess::ProcessError e) {
        if (e == QProcess::FailedToStart && process_ == p)
            OnEnded();
    });
    emit statusText(Tr(rscheckinginternetconnetcion) + "...");
    if (logIt_)
        LogLine(QStringLiteral("1 - Run ping command"));
    // ping's own deadline ends it; the timer is there for a ping that hangs.
    killTimer_->start((PingDeadlineSeconds(limitMs_) + 3) * 1000);
    p->start(QStringLiteral("ping"), PingArguments(PingHost(appDir_), limitMs_));
}

void ConnectivityCheck::OnEnded()
{
    QProcess* p = process_;
    if (!p)
        return;
    process_ = nullptr;
    killTimer_->stop();
    const QByteArray output = p->readAll();
    p->disconnect(this);
    p->deleteLater();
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
