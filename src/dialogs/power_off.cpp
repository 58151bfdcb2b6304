/*
 * Powers the machine off by asking logind's PowerOff over D-Bus. When the bus is not connected or
 * the call fails, it runs the systemctl fallback through RunSystemctl. Both steps are
 * asynchronous: the D-Bus reply arrives through a pending-call watcher and the systemctl outcome
 * through a ProcessRunner. Each path ends in one call of done; on failure it carries the logind
 * reason followed by the systemctl one. SystemPowerOff builds the instance that uses the real
 * system bus.
 */
#include "dialogs/power_off.h"

#include "core/logs.h"
#include "core/sudo_mount.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include "core/process.h"

#include <QCoreApplication>

namespace {

void RunSystemctl(const QString& program, const QString& logindError,
                  const std::function<void(const PowerOffResult&)>& done)
{
    // No fallback program: fail at once, appending that fact to the logind reason.
    if (program.isEmpty()) {
        done({false, logindError + "; systemctl is not installed"});
        return;
    }
    auto* proc = new ProcessRunner;
    proc->SetProgram(program);
    proc->SetArguments({QStringLiteral("poweroff")});
    // The runner's own end comes with the answer: done runs outside its signal.
    proc->StartAsync(QCoreApplication::instance(), [proc, logindError, done](int code, const QByteArray& output) {
        // The runner's error text and start flag are read before it is deleted inside its own
        // callback.
        const QString why = proc->ErrorString();
        const bool started = proc->WasStarted();
        delete proc;
        if (code == 0) {
            LogLine(QStringLiteral("Power-off asked through systemctl"));
            done({true, {}});
            return;
        }
        const QString out = QString::fromLocal8Bit(output).trimmed();
        // A run that never started gives the runner's error; a started run with no output gives
        // the code, e.g. "…; systemctl poweroff: exit code 1"; otherwise the trimmed output is
        // used.
        done({false, logindError + "; systemctl poweroff: " +
                         (!started        ? why
                          : out.isEmpty() ? "exit code " + QString::number(code)
                                          : out)});
    });
}

} // namespace

LogindPowerOff::LogindPowerOff(const QDBusConnection& bus, const QString& systemctl) : bus_(bus), systemctl_(systemctl)
{}

void LogindPowerOff::Request(std::function<void(const PowerOffResult&)> done)
{
    // Copied so the callbacks hold the program path by value rather than this object.
    const QString systemctl = systemctl_;
    if (!bus_.isConnected()) {
        RunSystemctl(systemctl, "logind: no system bus (" + bus_.lastError().message() + ")", done);
        return;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.login1"),
                                                       QStringLiteral("/org/freedesktop/login1"),
                                                       QStringLiteral("org.freedesktop.login1.Manager"),
                                                       QStringLiteral("PowerOff"));
    // interactive: polkit may ask the user when the rules want it.
    call << true;
    // The watcher has no parent and frees itself with deleteLater once finished.
    auto* watcher = new QDBusPendingCallWatcher(bus_.asyncCall(call), nullptr);
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher, [watcher, systemctl, done] {
        const QDBusPendingReply<> reply = *watcher;
        watcher->deleteLater();
        if (!reply.isError()) {
            LogLine(QStringLiteral("Power-off asked through logind"));
            done({true, {}});
            return;
        }
        const QString why = "logind: " + reply.error().name() + ": " + reply.error().message();
        LogLine(why);
        RunSystemctl(systemctl, why, done);
    });
}

std::shared_ptr<PowerOffSeam> SystemPowerOff()
{
    return std::make_shared<LogindPowerOff>(QDBusConnection::systemBus(), SystemTool(QStringLiteral("systemctl")));
}
