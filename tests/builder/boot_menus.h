#pragma once
// Walking the menus of a booted drive or image in QEMU: the shared menu walk
// of the boot harness on one run's monitor, plus GRUB's countdown stop.
#include "boot_harness.h"
#include "testutil.h"

#include <QElapsedTimer>
#include <QThread>

using boot::NonBlackShare;

inline bool WaitForMenu(boot::QemuRun& q, QByteArray* frame, int timeoutMs = boot::kBootTimeoutMs)
{
    return boot::WaitForMenu(*q.MonitorClient(), frame, timeoutMs);
}

inline bool Choose(boot::QemuRun& q, const QString& hotkey, QByteArray* frame)
{
    return boot::ChooseMenuLine(*q.MonitorClient(), hotkey, frame);
}

inline bool Open(boot::QemuRun& q, const QString& hotkey, QByteArray* frame)
{
    return boot::OpenSubmenu(*q.MonitorClient(), hotkey, frame);
}

// GRUB's main menu counts down: wait for the themed menu, then a key that
// stops the countdown; the screen then settles.
inline bool StopGrubCountdown(boot::QemuRun& q, QByteArray* frame)
{
    if (!q.WaitForSerial("BdsDxe: starting", boot::kBootTimeoutMs))
        return false;
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < boot::kBootTimeoutMs) {
        const QByteArray f = q.ScreenDump();
        if (NonBlackShare(f) > 0.3)
            break;
        QThread::msleep(300);
    }
    for (int attempt = 0; attempt < 5; ++attempt) {
        QThread::msleep(1200);
        q.SendKey("home");
        if (q.WaitForScreenStable(2500, 10000, frame))
            return true;
    }
    return false;
}

inline void SaveScreen(boot::QemuRun& q, const QString& name)
{
    const QByteArray f = q.ScreenDump();
    if (!f.isEmpty() && qEnvironmentVariableIsSet("VELKO_BOOT_SHOTS"))
        WriteWholeFile(qEnvironmentVariable("VELKO_BOOT_SHOTS") + "/" + name + ".ppm", f);
}
