// Real boots of what the program builds: a USB drive made through CreateTh
// (staging road, FAT mount seam, the program's own unmount → install →
// mount) and an ISO image, started in QEMU under BIOS and UEFI; the menus
// are walked with keys through the QEMU monitor, synchronised on screen
// dumps, and the test waits for what the booted leaf prints on serial.
#include "boot_harness.h"
#include "core/ini.h"
#include "menu_paths.h"
#include "whole_driver.h"

#include <QElapsedTimer>
#include <QThread>
#include <gtest/gtest.h>

namespace {

const char* kMemtestIso = "/usr/lib/memtest86+/memtest86+x64.iso";
const char* kIpxeIso = "/usr/lib/ipxe/ipxe.iso";
const char* kGrubRescueIso = "/usr/lib/grub-rescue/grub-rescue-cdrom.iso";
const char* kMemtestBanner = "Memtest86+";
// iPXE's banner line, on the text screen (BIOS) or the firmware console (UEFI).
const char* kIpxeBanner = "Open Source Network Boot Firmware";
// The head of GRUB's own menu in the rescue image.
const char* kGrubRescueBanner = "GNU GRUB";

// The shared menu walk, on this run's monitor.
using boot::NonBlackShare;
bool WaitForMenu(boot::QemuRun& q, QByteArray* frame, int timeoutMs = boot::kBootTimeoutMs)
{
    return boot::WaitForMenu(*q.MonitorClient(), frame, timeoutMs);
}
bool Choose(boot::QemuRun& q, const QString& hotkey, QByteArray* frame)
{
    return boot::ChooseMenuLine(*q.MonitorClient(), hotkey, frame);
}
bool Open(boot::QemuRun& q, const QString& hotkey, QByteArray* frame)
{
    return boot::OpenSubmenu(*q.MonitorClient(), hotkey, frame);
}

// GRUB's main menu counts down: wait for the themed menu, then a key that
// stops the countdown; the screen then settles.
bool StopGrubCountdown(boot::QemuRun& q, QByteArray* frame)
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

void SaveScreen(boot::QemuRun& q, const QString& name)
{
    const QByteArray f = q.ScreenDump();
    if (!f.isEmpty() && qEnvironmentVariableIsSet("VELKO_BOOT_SHOTS"))
        WriteWholeFile(qEnvironmentVariable("VELKO_BOOT_SHOTS") + "/" + name + ".ppm", f);
}

// What the suite boots, built once: a USB disk image and an ISO image.
struct Built {
    bool ok = false;
    QString error;
    QString disk;
    QString iso;
};

class BootTest : public ::testing::Test {
protected:
    static QTemporaryDir* keep;
    static Built built;

    static void SetUpTestSuite()
    {
        if (!QFileInfo::exists(kMemtestIso) || FindProgram("qemu-system-x86_64").isEmpty())
            return;
        keep = new QTemporaryDir;
        // The drive takes the live image as Debian 12 names its kernel and
        // initrd (after the kernel's version), the ISO image the plain names.
        const boot::LiveIso& live = boot::SharedLiveIso();
        const boot::LiveIso& versioned = boot::SharedVersionedLiveIso();
        if (!live.ok || !versioned.ok) {
            built.error = "live ISO: " + live.error + versioned.error;
            return;
        }
        JobProgramFolder app;
        if (!app.HasPayload()) {
            built.error = "no payload";
            return;
        }
        IniFile ini(app.path() + "/CFG/VELKO.ini");
        ini.WriteString("Settings", "UEFI", "GRUB2");
        ini.WriteString("USB", "TimeoutUseUSB", "0");
        ini.WriteString("ISO", "TimeoutUseISO", "0");
        const CatalogLists cat = LoadShippedCatalogs(app.Context());
        auto selection = [&](const QString& liveIso) {
            SoftwareList l{BoundClone(cat, "s-uti-memtest86plus-01", kMemtestIso),
                           BoundClone(cat, "s-lnx-debian-live-01", liveIso)};
            if (QFileInfo::exists(kIpxeIso))
                l << BoundClone(cat, "s-uti-ipxe-01", kIpxeIso);
            if (QFileInfo::exists(kGrubRescueIso))
                l << BoundClone(cat, "s-uti-grub-rescue-01", kGrubRescueIso);
            return l;
        };
        {
            // The USB road: a drive labelled otherwise, relabelled by the job.
            SeamDrive drive("STICK");
            JobOutcome out = RunJob(NewUsbJob(app.Context(), drive, "STICK", selection(versioned.iso), cat, false, true));
            if (!out.usbDone || !out.stopSuccess) {
                built.error = "USB job: " + out.Report();
                return;
            }
            const MenuPathReport menus = CheckMenuPaths(drive.MountDir());
            if (!menus.missing.isEmpty()) {
                built.error = "menus name paths that are not on the drive: " + menus.missing.join(", ");
                return;
            }
            built.disk = keep->path() + "/usb-disk.img";
            QString why;
            if (!FatImage::WrapInDisk(drive.part, built.disk, &why)) {
                built.error = "wrap: " + why;
                return;
            }
        }
        built.iso = keep->path() + "/velko.iso";
        JobOutcome out = RunJob(NewIsoJob(app.Context(), built.iso, selection(live.iso), cat, true));
        if (!out.isoDone || !out.stopSuccess) {
            built.error = "ISO job: " + out.Report();
            return;
        }
        built.ok = true;
    }
    static void TearDownTestSuite()
    {
        delete keep;
        keep = nullptr;
    }
    void SetUp() override
    {
        if (!QFileInfo::exists(kMemtestIso) || FindProgram("qemu-system-x86_64").isEmpty())
            GTEST_SKIP() << "qemu or memtest86+ missing";
        ASSERT_TRUE(built.ok) << built.error.toStdString();
    }
};
QTemporaryDir* BootTest::keep = nullptr;
Built BootTest::built;

boot::QemuOptions Disk(const QString& disk, bool uefi)
{
    boot::QemuOptions o;
    o.disk = disk;
    o.firmware = uefi ? boot::QemuOptions::Firmware::Uefi : boot::QemuOptions::Firmware::Bios;
    return o;
}

boot::QemuOptions Cdrom(const QString& iso)
{
    boot::QemuOptions o;
    o.cdrom = iso;
    return o;
}

} // namespace

TEST_F(BootTest, UsbBiosLiveEntryThroughTheLinuxMenu)
{
    boot::QemuRun q(Disk(built.disk, false));
    ASSERT_TRUE(q.Start()) << q.LastError().toStdString();
    QByteArray frame;
    ASSERT_TRUE(WaitForMenu(q, &frame)) << "no syslinux menu";
    ASSERT_TRUE(Open(q, "l", &frame)) << "Linux menu did not open";
    ASSERT_TRUE(Choose(q, "d", &frame));
    const bool ok = q.WaitForSerial(boot::kLiveMarker);
    if (!ok)
        SaveScreen(q, "usb-bios-live");
    EXPECT_TRUE(ok) << q.SerialText().right(2000).toStdString();
    EXPECT_TRUE(q.SerialText().contains("live-media-path=/debian-live/live"));
}

TEST_F(BootTest, UsbBiosMemtestThroughTheUtilityMenu)
{
    boot::QemuRun q(Disk(built.disk, false));
    ASSERT_TRUE(q.Start()) << q.LastError().toStdString();
    QByteArray frame;
    ASSERT_TRUE(WaitForMenu(q, &frame)) << "no syslinux menu";
    ASSERT_TRUE(Open(q, "u", &frame)) << "Utility menu did not open";
    ASSERT_TRUE(Choose(q, "m", &frame));
    const bool ok = q.WaitForSerial(kMemtestBanner);
    if (!ok)
        SaveScreen(q, "usb-bios-memtest");
    EXPECT_TRUE(ok) << q.SerialText().right(2000).toStdString();
}

// Under UEFI: from GRUB's main menu, the category a number of lines down,
// then its entry that many lines below "<== back", then the entry's own
// first line.
void StartFromGrubMenus(boot::QemuRun& q, int categoryDowns, int entryDowns = 1)
{
    QByteArray frame;
    ASSERT_TRUE(StopGrubCountdown(q, &frame)) << "no GRUB menu: " << q.SerialText().right(1000).toStdString();
    for (int i = 0; i < categoryDowns; ++i) {
        ASSERT_TRUE(q.SendKey("down"));
        ASSERT_TRUE(q.WaitForScreenChange(frame, 60000, &frame));
    }
    ASSERT_TRUE(q.SendKey("ret"));
    ASSERT_TRUE(q.WaitForScreenChange(frame, 60000, &frame));
    ASSERT_TRUE(q.WaitForScreenStable(1500, 60000, &frame));
    for (int i = 0; i < entryDowns; ++i) {
        ASSERT_TRUE(q.SendKey("down"));
        ASSERT_TRUE(q.WaitForScreenChange(frame, 60000, &frame));
    }
    ASSERT_TRUE(q.SendKey("ret"));
    ASSERT_TRUE(q.WaitForScreenChange(frame, 60000, &frame));
    ASSERT_TRUE(q.WaitForScreenStable(1500, 60000, &frame));
    ASSERT_TRUE(q.SendKey("ret"));
}

// Main menu: " Utility", " Linux", …; Utility holds Memtest86+ first.
TEST_F(BootTest, UsbUefiMemtestThroughTheGrubMenus)
{
    boot::QemuRun q(Disk(built.disk, true));
    ASSERT_TRUE(q.Start()) << q.LastError().toStdString();
    ASSERT_NO_FATAL_FAILURE(StartFromGrubMenus(q, 0));
    const bool ok = q.WaitForSerial(kMemtestBanner);
    if (!ok)
        SaveScreen(q, "usb-uefi-memtest");
    EXPECT_TRUE(ok) << q.SerialText().right(2000).toStdString();
}

TEST_F(BootTest, UsbUefiLiveEntryThroughTheGrubMenus)
{
    boot::QemuRun q(Disk(built.disk, true));
    ASSERT_TRUE(q.Start()) << q.LastError().toStdString();
    ASSERT_NO_FATAL_FAILURE(StartFromGrubMenus(q, 1));
    const bool ok = q.WaitForSerial(boot::kLiveMarker);
    if (!ok)
        SaveScreen(q, "usb-uefi-live");
    EXPECT_TRUE(ok) << q.SerialText().right(2000).toStdString();
}

TEST_F(BootTest, IsoBiosLiveAndMemtestThroughTheMenus)
{
    {
        boot::QemuRun q(Cdrom(built.iso));
        ASSERT_TRUE(q.Start()) << q.LastError().toStdString();
        QByteArray frame;
        ASSERT_TRUE(WaitForMenu(q, &frame)) << "no isolinux menu";
        ASSERT_TRUE(Open(q, "l", &frame)) << "Linux menu did not open";
        ASSERT_TRUE(Choose(q, "d", &frame));
        const bool ok = q.WaitForSerial(boot::kLiveMarker);
        if (!ok)
            SaveScreen(q, "iso-bios-live");
        EXPECT_TRUE(ok) << q.SerialText().right(2000).toStdString();
    }
    boot::QemuRun q(Cdrom(built.iso));
    ASSERT_TRUE(q.Start()) << q.LastError().toStdString();
    QByteArray frame;
    ASSERT_TRUE(WaitForMenu(q, &frame)) << "no isolinux menu";
    ASSERT_TRUE(Open(q, "u", &frame)) << "Utility menu did not open";
    ASSERT_TRUE(Choose(q, "m", &frame));
    const bool ok = q.WaitForSerial(kMemtestBanner);
    if (!ok)
        SaveScreen(q, "iso-bios-memtest");
    EXPECT_TRUE(ok) << q.SerialText().right(2000).toStdString();
}

// A leaf of the Utility menu that prints only on the text screen: iPXE and
// GRUB (through memdisk) under BIOS.
void BootUtilityLeaf(const boot::QemuOptions& o, const QString& hotkey, const QString& banner, const QString& shot)
{
    boot::QemuRun q(o);
    ASSERT_TRUE(q.Start()) << q.LastError().toStdString();
    QByteArray frame;
    ASSERT_TRUE(WaitForMenu(q, &frame)) << "no syslinux menu";
    ASSERT_TRUE(Open(q, "u", &frame)) << "Utility menu did not open";
    ASSERT_TRUE(Choose(q, hotkey, &frame));
    const bool ok = q.WaitForScreenText(banner);
    if (!ok)
        SaveScreen(q, shot);
    EXPECT_TRUE(ok) << q.ScreenText().join('\n').toStdString();
}

TEST_F(BootTest, UsbBiosIpxeAndGrubRescueThroughTheUtilityMenu)
{
    if (!QFileInfo::exists(kIpxeIso) || !QFileInfo::exists(kGrubRescueIso))
        GTEST_SKIP() << "ipxe or grub-rescue-pc missing";
    BootUtilityLeaf(Disk(built.disk, false), "i", kIpxeBanner, "usb-bios-ipxe");
    BootUtilityLeaf(Disk(built.disk, false), "g", kGrubRescueBanner, "usb-bios-grub-rescue");
}

// Utility under GRUB: "<== back", Memtest86+, iPXE (GRUB rescue boots
// through memdisk and has no UEFI road).
TEST_F(BootTest, UsbUefiIpxeThroughTheGrubMenus)
{
    if (!QFileInfo::exists(kIpxeIso))
        GTEST_SKIP() << "ipxe missing";
    boot::QemuRun q(Disk(built.disk, true));
    ASSERT_TRUE(q.Start()) << q.LastError().toStdString();
    ASSERT_NO_FATAL_FAILURE(StartFromGrubMenus(q, 0, 2));
    const bool ok = q.WaitForSerial(kIpxeBanner);
    if (!ok)
        SaveScreen(q, "usb-uefi-ipxe");
    EXPECT_TRUE(ok) << q.SerialText().right(2000).toStdString();
}

TEST_F(BootTest, IsoBiosIpxeAndGrubRescueThroughTheUtilityMenu)
{
    if (!QFileInfo::exists(kIpxeIso) || !QFileInfo::exists(kGrubRescueIso))
        GTEST_SKIP() << "ipxe or grub-rescue-pc missing";
    BootUtilityLeaf(Cdrom(built.iso), "i", kIpxeBanner, "iso-bios-ipxe");
    BootUtilityLeaf(Cdrom(built.iso), "g", kGrubRescueBanner, "iso-bios-grub-rescue");
}
