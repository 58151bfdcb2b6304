// The boot timeout of the BIOS main menu, for real: a drive and an image
// built with a short "Set boot timeout" value are started in QEMU without a
// single key, and the menu's countdown boots its default entry, the hard
// disk. The hard disk is a second disk of the emulator that says on its
// text screen that it was started.
#include "boot_harness.h"
#include "core/ini.h"
#include "whole_driver.h"

#include <gtest/gtest.h>

namespace {

const char* kMemtestIso = "/usr/lib/memtest86+/memtest86+x64.iso";
const char* kDiskMarker = "VELKO-HARD-DISK-STARTED";

// A disk whose own syslinux shows the marker when it starts.
bool MakeMarkerDisk(const QString& folder, QString* disk, QString* error)
{
    const QString part = folder + "/hd-part.img";
    FatImage img(part);
    const QByteArray cfg = QByteArray("SAY ") + kDiskMarker + "\nPROMPT 1\nTIMEOUT 0\n";
    if (!img.Create("HARDDISK", 40LL * 1024 * 1024) || !img.MakeDir("/syslinux") ||
        !img.WriteFile("/syslinux/syslinux.cfg", cfg) || !img.InstallSyslinux("/syslinux")) {
        *error = img.LastError();
        return false;
    }
    *disk = folder + "/hd.img";
    return FatImage::WrapInDisk(part, *disk, error);
}

class TimeoutBootTest : public ::testing::Test {
protected:
    QTemporaryDir keep;
    JobProgramFolder app;
    CatalogLists cat;
    QString hardDisk;

    void SetUp() override
    {
        if (!QFileInfo::exists(kMemtestIso) || FindProgram("qemu-system-x86_64").isEmpty() || !app.HasPayload())
            GTEST_SKIP() << "qemu, memtest86+ or the payload missing";
        cat = LoadShippedCatalogs(app.Context());
        QString why;
        ASSERT_TRUE(MakeMarkerDisk(keep.path(), &hardDisk, &why)) << why.toStdString();
        // What the settings dialog stores: a tenth of a second as syslinux
        // counts, here one second.
        IniFile ini(app.path() + "/CFG/VELKO.ini");
        ini.WriteString("USB", "TimeoutUseUSB", "1");
        ini.WriteString("USB", "TimeoutUSB", "10");
        ini.WriteString("ISO", "TimeoutUseISO", "1");
        ini.WriteString("ISO", "TimeoutISO", "10");
    }
    SoftwareList Selection() { return {BoundClone(cat, "s-uti-memtest86plus-01", kMemtestIso)}; }

    // No key at all: the countdown alone must reach the hard disk.
    void BootsTheHardDiskUntouched(boot::QemuOptions o)
    {
        o.extraArgs << "-drive"
                    << "file=" + hardDisk + ",format=raw";
        boot::QemuRun q(o);
        ASSERT_TRUE(q.Start()) << q.LastError().toStdString();
        EXPECT_TRUE(q.WaitForScreenText(kDiskMarker)) << q.ScreenText().join('\n').toStdString();
    }
};

void ExpectCountdownToTheHardDisk(const QString& menuFile, const QString& hdLine)
{
    const QStringList lines = QString::fromUtf8(ReadWholeFile(menuFile)).split('\n');
    EXPECT_TRUE(lines.contains("timeout 10")) << menuFile.toStdString();
    const qsizetype label = lines.indexOf("label 0");
    ASSERT_GE(label, 0);
    EXPECT_EQ(lines.mid(label, 5), (QStringList{"label 0", "menu label  Boot from ^HD (default)", "MENU DEFAULT",
                                                "    kernel /chain.c32", hdLine}));
    EXPECT_EQ(lines.count("MENU DEFAULT"), 1);
}

} // namespace

TEST_F(TimeoutBootTest, DriveMenuCountsDownToTheHardDisk)
{
    SeamDrive drive;
    JobOutcome out = RunJob(NewUsbJob(app.Context(), drive, "VELKO", Selection(), cat, false, false));
    ASSERT_TRUE(out.usbDone && out.stopSuccess) << out.Report().toStdString();
    ExpectCountdownToTheHardDisk(drive.MountDir() + "/syslinux.cfg", "    APPEND hd1 0");
    const QString disk = keep.path() + "/usb-disk.img";
    QString why;
    ASSERT_TRUE(FatImage::WrapInDisk(drive.part, disk, &why)) << why.toStdString();
    boot::QemuOptions o;
    o.disk = disk;
    // Only the built drive is started by the firmware; the second disk only
    // through the menu's hard-disk entry.
    o.extraArgs << "-boot"
                << "order=c,strict=on";
    BootsTheHardDiskUntouched(o);
}

TEST_F(TimeoutBootTest, ImageMenuCountsDownToTheHardDisk)
{
    const QString iso = keep.path() + "/velko.iso";
    JobOutcome out = RunJob(NewIsoJob(app.Context(), iso, Selection(), cat, false));
    ASSERT_TRUE(out.isoDone && out.stopSuccess) << out.Report().toStdString();
    ExpectCountdownToTheHardDisk(app.path() + "/Temp/isolinux.cfg", "    APPEND hd0 0");
    boot::QemuOptions o;
    o.cdrom = iso;
    o.extraArgs << "-boot"
                << "order=d,strict=on";
    BootsTheHardDiskUntouched(o);
}
