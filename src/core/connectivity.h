#pragma once
#include "core/messages.h"

#include <QObject>
#include <QPointer>
#include "core/process.h"
#include <memory>
#include <QString>
#include <QStringList>

class QTimer;

inline constexpr ResString rscheckinginternetconnetcion{"rscheckinginternetconnetcion", "Checking Internet connection"};

// The host the connectivity check pings: [Settings] PingHost of
// CFG/VELKO.ini. Without it the built-in public host, which the environment
// variable VELKO_PING_HOST replaces (test and bench runs point it at
// 127.0.0.1, so they never reach outside the machine).
QString PingHost(const QString& appDir);
inline constexpr const char* DefaultPingHost = "www.debian.org";

// How long ping may run: the reply-time limit in ms rounded up to whole
// seconds, at least 1; a check without a limit gets 5 seconds.
int PingDeadlineSeconds(int limitMs);
QStringList PingArguments(const QString& host, int limitMs);
// Whether ping's output holds a reply within the limit (0: any reply): a
// line of more than five words ending in "ms", its time word "time=12.3"
// below the limit. The statistics' summary line has five words.
bool PingReplySucceeded(const QString& output, int limitMs);

// The connectivity check: runs ping without blocking the event loop and
// tells the result; on no reply it tries once more when asked to. One check
// at a time: a start while one runs is refused.
class ConnectivityCheck : public QObject {
    Q_OBJECT
public:
    explicit ConnectivityCheck(const QString& appDir, QObject* parent = nullptr);
    ~ConnectivityCheck() override;

    // limitMs: reply-time limit (0: none); logIt: day-log lines; retry: one
    // more run after a failure. False when a check is already running.
    bool Start(int limitMs, bool logIt, bool retry);
    bool IsRunning() const { return process_ != nullptr; }
    // The result of the last finished check.
    bool LastResult() const { return last_; }

signals:
    // Panel 1's text while the check runs.
    void statusText(const QString& text);
    void finished(bool online);

private:
    void RunOnce();
    void OnEnded(const QByteArray& output);

    QString appDir_;
    std::unique_ptr<ProcessRunner> process_;
    QTimer* killTimer_ = nullptr;
    int limitMs_ = 0;
    bool logIt_ = false;
    bool retry_ = false;
    bool last_ = false;
};
