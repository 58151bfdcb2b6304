// Real boots of what the program builds: a USB drive made through CreateTh
// (staging road, FAT mount seam, the program's own unmount → install →
// mount) and an ISO image, started in QEMU under BIOS and UEFI; the menus
// are walked with keys through the QEMU monitor, synchronised on screen
// dumps, and the test waits for what the booted leaf prints on serial.
// Both hold a Windows entry whose sub-menu has no way that boots: the
// builds leave it out, and the main menus no longer lead to the Windows
// menu; the menus still boot.
#include "boot_harness.h"
#include "boot_menus.h"
#include "core/ini.h"
#include "menu_paths.h"
#include "whole_driver.h"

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
const QString kWindowsLeftOut = QStringLiteral(
    "Menu entry \"Windows PE test\" left out: none of the ways of its sub-menu can boot");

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
        CatalogLists cat = LoadShippedCatalogs(app.Context());
        // A Windows entry none of whose ways finds what it needs: its
        // sub-menu, and the line to the Windows menu, are left out of both
        // trees.
        const SoftwarePtr windows = WindowsEntryWithoutItsFiles(kMemtestIso);
        cat.CatalogWIN = {windows}; // the drive's menus find recorded entries there
        auto selection = [&](const QString& liveIso) {
            SoftwareList l{BoundClone(cat, "s-uti-memtest86plus-01", kMemtestIso),
                           BoundClone(cat, "s-lnx-debian-live-01", liveIso), CloneSoftware(*windows)};
            if (QFileInfo::exists(kIpxeIso))
                l << BoundClone(cat, "s-uti-ipxe-01", kIpxeIso);
            if (QFileInfo::exists(kGrubRescueIso))
                l << BoundClone(cat, "s-uti-grub-rescue-01", kGrubRescueIso);
            return l;
        };
        // Every path the menus name is there, no sub-menu leads nowhere, and
        // the report said the Windows sub-menu was left out, once.
        auto menusBoot = [&](const QString& tree, const JobOutcome& out, const QString& what) {
            const MenuPathReport menus = CheckMenuPaths(tree);
            if (!menus.missing.isEmpty())
                built.error = what + " menus name what is not there: " + menus.missing.join(", ");
            else if (menus.menus.contains("VELKO/windows.cfg"))
                built.error = what + " menus hold the Windows menu without a way that boots";
            else if (out.reports.count(kWindowsLeftOut) != 1)
                built.error = what + " report: " + out.Report();
            return built.error.isEmpty();
        };
        {
            // The USB road: a drive labelled otherwise, relabelled by the job.
            SeamDrive drive("STICK");
            JobOutcome out = RunJob(
                NewUsbJob(app.Context(), drive, "STICK", selection(versioned.iso), cat, false, true));
            if (!out.usbDone || !out.stopSuccess) {
                built.error = "USB job: " + out.Report();
                return;
            }
            if (!menusBoot(drive.MountDir(), out, "drive"))
                return;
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
        const QString tree = keep->path() + "/iso-tree";
        if (const QString why = UnpackIsoTree(built.iso, tree); !why.isEmpty()) {
            built.error = "unpack: " + why;
            return;
        }
        if (!menusBoot(tree, out, "image"))
            return;
        QDir(tree).removeRecursively();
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
    ASSERT_TRUE(boot::WaitForMenu(*q.MonitorClient(), &frame)) << "no syslinux menu";
    ASSERT_TRUE(boot::OpenSubmenu(*q.MonitorClient(), "l", &frame)) << "Linux menu did not open";
    ASSERT_TRUE(boot::ChooseMenuLine(*q.MonitorClient(), "d", &frame));
    const bool ok = q.WaitForSerial(boot::kLiveMarker);
    if (!ok)
        boot::SaveScreen(q, "usb-bios-live");
    EXPECT_TRUE(ok) << q.SerialText().right(2000).toStdString();
    EXPECT_TRUE(q.SerialText().contains("live-media-path=/debian-live/live"));
}

TEST_F(BootTest, UsbBiosMemtestThroughTheUtilityMenu)
{
    boot::QemuRun q(Disk(built.disk, false));
    ASSERT_TRUE(q.Start()) << q.LastError().toStdString();
    QByteArray frame;
    ASSERT_TRUE(boot::WaitForMenu(*q.MonitorClient(), &frame)) << "no syslinux menu";
    ASSERT_TRUE(boot::OpenSubmenu(*q.MonitorClient(), "u", &frame)) << "Utility menu did not open";
    ASSERT_TRUE(boot::ChooseMenuLine(*q.MonitorClient(), "m", &frame));
    const bool ok = q.WaitForSerial(kMemtestBanner);
    if (!ok)
        boot::SaveScreen(q, "usb-bios-memtest");
    EXPECT_TRUE(ok) << q.SerialText().right(2000).toStdString();
}

// Main menu: " Utility", " Linux", …; Utility holds Memtest86+ first.
TEST_F(BootTest, UsbUefiMemtestThroughTheGrubMenus)
{
    boot::QemuRun q(Disk(built.disk, true));
    ASSERT_TRUE(q.Start()) << q.LastError().toStdString();
    ASSERT_NO_FATAL_FAILURE(boot::StartFromGrubMenus(q, 0));
    const bool ok = q.WaitForSerial(kMemtestBanner);
    if (!ok)
        boot::SaveScreen(q, "usb-uefi-memtest");
    EXPECT_TRUE(ok) << q.SerialText().right(2000).toStdString();
}

TEST_F(BootTest, UsbUefiLiveEntryThroughTheGrubMenus)
{
    boot::QemuRun q(Disk(built.disk, true));
    ASSERT_TRUE(q.Start()) << q.LastError().toStdString();
    ASSERT_NO_FATAL_FAILURE(boot::StartFromGrubMenus(q, 1));
    const bool ok = q.WaitForSerial(boot::kLiveMarker);
    if (!ok)
        boot::SaveScreen(q, "usb-uefi-live");
    EXPECT_TRUE(ok) << q.SerialText().right(2000).toStdString();
}

TEST_F(BootTest, IsoBiosLiveAndMemtestThroughTheMenus)
{
    {
        boot::QemuRun q(Cdrom(built.iso));
        ASSERT_TRUE(q.Start()) << q.LastError().toStdString();
        QByteArray frame;
        ASSERT_TRUE(boot::WaitForMenu(*q.MonitorClient(), &frame)) << "no isolinux menu";
        ASSERT_TRUE(boot::OpenSubmenu(*q.MonitorClient(), "l", &frame)) << "Linux menu did not open";
        ASSERT_TRUE(boot::ChooseMenuLine(*q.MonitorClient(), "d", &frame));
        const bool ok = q.WaitForSerial(boot::kLiveMarker);
        if (!ok)
            boot::SaveScreen(q, "iso-bios-live");
        EXPECT_TRUE(ok) << q.SerialText().right(2000).toStdString();
    }
    boot::QemuRun q(Cdrom(built.iso));
    ASSERT_TRUE(q.Start()) << q.LastError().toStdString();
    QByteArray frame;
    ASSERT_TRUE(boot::WaitForMenu(*q.MonitorClient(), &frame)) << "no isolinux menu";
    ASSERT_TRUE(boot::OpenSubmenu(*q.MonitorClient(), "u", &frame)) << "Utility menu did not open";
    ASSERT_TRUE(boot::ChooseMenuLine(*q.MonitorClient(), "m", &frame));
    const bool ok = q.WaitForSerial(kMemtestBanner);
    if (!ok)
        boot::SaveScreen(q, "iso-bios-memtest");
    EXPECT_TRUE(ok) << q.SerialText().right(2000).toStdString();
}

// A leaf of the Utility menu that prints only on the text screen: iPXE and
// GRUB (through memdisk) under BIOS.
void BootUtilityLeaf(const boot::QemuOptions& o, const QString& hotkey, const QString& banner, const QString& shot)
{
    boot::BootFromSyslinuxMenusToScreen(o, "u", hotkey, banner, shot);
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
    ASSERT_NO_FATAL_FAILURE(boot::StartFromGrubMenus(q, 0, 2));
    const bool ok = q.WaitForSerial(kIpxeBanner);
    if (!ok)
        boot::SaveScreen(q, "usb-uefi-ipxe");
    EXPECT_TRUE(ok) << q.SerialText().right(2000).toStdString();
}

TEST_F(BootTest, IsoBiosIpxeAndGrubRescueThroughTheUtilityMenu)
{
    if (!QFileInfo::exists(kIpxeIso) || !QFileInfo::exists(kGrubRescueIso))
        GTEST_SKIP() << "ipxe or grub-rescue-pc missing";
    BootUtilityLeaf(Cdrom(built.iso), "i", kIpxeBanner, "iso-bios-ipxe");
    BootUtilityLeaf(Cdrom(built.iso), "g", kGrubRescueBanner, "iso-bios-grub-rescue");
}
