/*
 * Boots QEMU through a drive's boot menus for tests and checks where the boot lands. Under UEFI it
 * walks GRUB's menus with arrow keys; under BIOS it walks syslinux's menus by hotkeys.
 * StopGrubCountdown must come first, and ChooseInGrubMenus builds on the settled frame it returns.
 * The Boot* entry points start a QemuRun, walk the menus, then wait for a serial marker or screen
 * text, saving the screen on failure. The menu helpers fail through gtest ASSERTs, which return
 * only from the helper, so callers wrap them in ASSERT_NO_FATAL_FAILURE.
 */
#include "boot_menus.h"

#include "testutil.h"

#include <QElapsedTimer>
#include <QThread>
#include <gtest/gtest.h>

namespace boot {

// GRUB's main menu counts down: wait for the themed menu, then a key that
// stops the countdown; the screen then settles.
bool StopGrubCountdown(QemuRun& q, QByteArray* frame)
{
    // Nothing is drawn before the firmware reports on serial; a missing line fails here, before
    // any key is sent.
    if (!q.WaitForSerial("BdsDxe: starting", kBootTimeoutMs))
        return false;
    QElapsedTimer t;
    t.start();
    // Treats more than 30% non-black pixels as the menu drawn, polling every 300 ms. On timeout it
    // still goes on to send keys.
    while (t.elapsed() < kBootTimeoutMs) {
        const QByteArray f = q.ScreenDump();
        if (NonBlackShare(f) > 0.3)
            break;
        QThread::msleep(300);
    }
    // Up to five tries. Each waits 1.2 s, sends Home, then needs the frame unchanged for 2.5 s
    // within 10 s.
    for (int attempt = 0; attempt < 5; ++attempt) {
        QThread::msleep(1200);
        q.SendKey("home");
        if (q.WaitForScreenStable(2500, 10000, frame))
            return true;
    }
    return false;
}

void SaveScreen(QemuRun& q, const QString& name)
{
    const QByteArray f = q.ScreenDump();
    // Nothing is written for an empty dump or when VELKO_BOOT_SHOTS is unset.
    if (!f.isEmpty() && qEnvironmentVariableIsSet("VELKO_BOOT_SHOTS"))
        WriteWholeFile(qEnvironmentVariable("VELKO_BOOT_SHOTS") + "/" + name + ".ppm", f);
}

void ChooseInGrubMenus(QemuRun& q, const QList<int>& downs)
{
    QByteArray frame;
    ASSERT_TRUE(StopGrubCountdown(q, &frame)) << "no GRUB menu: " << q.SerialText().right(1000).toStdString();
    // For {2, 1, 0}: two Downs and Enter, then one Down and Enter, then Enter on the third menu's
    // first line. Each Down waits for a changed frame.
    for (qsizetype level = 0; level < downs.size(); ++level) {
        for (int i = 0; i < downs[level]; ++i) {
            ASSERT_TRUE(q.SendKey("down"));
            ASSERT_TRUE(q.WaitForScreenChange(frame, 60000, &frame));
        }
        ASSERT_TRUE(q.SendKey("ret"));
        // After the last Enter the next screen is the booted entry, not a menu, so no redraw is
        // awaited.
        if (level + 1 == downs.size())
            return;
        ASSERT_TRUE(q.WaitForScreenChange(frame, 60000, &frame));
        ASSERT_TRUE(q.WaitForScreenStable(1500, 60000, &frame));
    }
}

// Under UEFI: from GRUB's main menu, the category a number of lines down,
// then its entry that many lines below "<== back", then the entry's own
// first line.
void StartFromGrubMenus(QemuRun& q, int categoryDowns, int entryDowns)
{
    ChooseInGrubMenus(q, {categoryDowns, entryDowns, 0});
}

namespace {
QemuOptions DriveBoot(const QString& disk, bool uefi)
{
    QemuOptions o;
    o.disk = disk;
    o.firmware = uefi ? QemuOptions::Firmware::Uefi : QemuOptions::Firmware::Bios;
    return o;
}

void ExpectMarker(QemuRun& q, const QString& marker, const QString& shotName)
{
    const bool booted = q.WaitForSerial(marker);
    if (!booted)
        SaveScreen(q, shotName);
    EXPECT_TRUE(booted) << q.SerialText().right(2000).toStdString();
}
} // namespace

namespace {
// From the syslinux main menu, the submenu and then its line, each by its
// hotkey.
void ChooseInSyslinuxMenus(QemuRun& q, const QString& submenuKey, const QString& lineKey)
{
    QByteArray frame;
    ASSERT_TRUE(WaitForMenu(*q.MonitorClient(), &frame)) << "no syslinux menu";
    ASSERT_TRUE(OpenSubmenu(*q.MonitorClient(), submenuKey, &frame))
        << "submenu " << submenuKey.toStdString() << " did not open";
    ASSERT_TRUE(ChooseMenuLine(*q.MonitorClient(), lineKey, &frame));
}
} // namespace

void BootDriveFromSyslinuxMenus(const QString& disk, const QString& submenuKey, const QString& lineKey,
                                const QString& marker, const QString& shotName)
{
    QemuRun q(DriveBoot(disk, false));
    ASSERT_TRUE(q.Start()) << q.LastError().toStdString();
    // The helper's ASSERT only leaves the helper; this stops the test before waiting for the
    // marker.
    ASSERT_NO_FATAL_FAILURE(ChooseInSyslinuxMenus(q, submenuKey, lineKey));
    ExpectMarker(q, marker, shotName);
}

void BootFromSyslinuxMenusToScreen(const QemuOptions& o, const QString& submenuKey, const QString& lineKey,
                                   const QString& screenText, const QString& shotName)
{
    QemuRun q(o);
    ASSERT_TRUE(q.Start()) << q.LastError().toStdString();
    ASSERT_NO_FATAL_FAILURE(ChooseInSyslinuxMenus(q, submenuKey, lineKey));
    const bool booted = q.WaitForScreenText(screenText);
    if (!booted)
        SaveScreen(q, shotName);
    EXPECT_TRUE(booted) << q.ScreenText().join('\n').toStdString();
}

void BootDriveFromGrubMenus(const QString& disk, int categoryDowns, const QString& marker, const QString& shotName)
{
    // The entry one line below "<== back", then that entry's first line.
    BootDriveFromGrubMenus(disk, {categoryDowns, 1, 0}, marker, shotName);
}

void BootDriveFromGrubMenus(const QString& disk, const QList<int>& downs, const QString& marker,
                            const QString& shotName)
{
    QemuRun q(DriveBoot(disk, true));
    ASSERT_TRUE(q.Start()) << q.LastError().toStdString();
    ASSERT_NO_FATAL_FAILURE(ChooseInGrubMenus(q, downs));
    ExpectMarker(q, marker, shotName);
}

} // namespace boot
