#pragma once
#include <QDBusConnection>
#include <QString>
#include <functional>
#include <memory>

// Powers the computer off after a finished job. The request goes to logind
// (org.freedesktop.login1 Manager.PowerOff on the system bus), which lets an
// active local user power off without root; when logind refuses or is not
// there, "systemctl poweroff" is tried once. Both run without blocking the
// event loop; done is called once, on the caller's thread, with the outcome.
struct PowerOffResult {
    bool ok = false;
    QString message; // why it failed (both attempts), empty on success
};

class PowerOffSeam {
public:
    virtual ~PowerOffSeam() = default;
    virtual void Request(std::function<void(const PowerOffResult&)> done) = 0;
};

class LogindPowerOff : public PowerOffSeam {
public:
    // bus: where logind is asked (the system bus; a private bus in tests).
    // systemctl: the fallback program, run with "poweroff"; empty: none.
    LogindPowerOff(const QDBusConnection& bus, const QString& systemctl);
    void Request(std::function<void(const PowerOffResult&)> done) override;

private:
    QDBusConnection bus_;
    QString systemctl_;
};

// The real one: logind on the system bus, systemctl from the system folders.
std::shared_ptr<PowerOffSeam> SystemPowerOff();
