// The menus boot: the G1 tree with the payload's syslinux pieces on a FAT32
// image, made bootable with the real installer, shows the main menu in QEMU
// and opens a category menu; an ISO job's staging tree as an ISO does the same
// under isolinux.
//
// The menus write nothing to the serial port, so the test image alone gets a
// config file in the folder the loader searches first, holding a SERIAL line
// and an INCLUDE of the real root menu.
#include "boot_harness.h"
#include "bootmenu/syslinux_menu.h"
#include "core/process.h"
#include "fat_image.h"
#include "menu_fixtures.h"
#include "testutil.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <iostream>

using namespace boot;

namespace {

// The payload's isolinux folder (modules, VELKO/ with background, help,
// memtest) copied into the tree root, as the build lays it out.
bool PutPayloadBootFiles(const QString& root, QString* error)
{
    const QString payload = AssembledProgramFolder() + "/VELKO_1";
    if (!QFileInfo::exists(payload)) {
        *error = "no payload " + payload;
        return false;
    }
    QTemporaryDir out;
    const ToolResult r = RunTool(AssembledProgramFolder() + "/7z",
                                 {"x", payload, "-y", "-ssc-", "-o" + out.path(), "ISO/isolinux/*"});
    Q_UNUSED(r);
    const QString from = out.path() + "/ISO/isolinux";
    if (!QFileInfo::exists(from + "/vesamenu.c32")) {
        *error = "payload without ISO/isolinux/vesamenu.c32";
        return false;
    }
    QDirIterator it(from, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString f = it.next();
        const QString rel = QDir(from).relativeFilePath(f);
        QDir().mkpath(QFileInfo(root + "/" + rel).absolutePath());
        QFile::remove(root + "/" + rel);
        if (!QFile::copy(f, root + "/" + rel)) {
            *error = "cannot copy " + rel;
            return false;
        }
    }
    return true;
}

// Config files a loader would find before the root menu.
QStringList Shadowing(const QString& root, const QStringList& folders, const QStringList& names)
{
    QStringList found;
    for (const QString& d : folders)
        for (const QString& n : names)
            if (QFileInfo::exists(root + d + "/" + n))
                found << d + "/" + n;
    return found;
}

} // namespace

TEST(SyslinuxBoot, G1TreeOnFat32ShowsTheMainMenuAndOpensACategory)
{
    TempProgramFolder app;
    app.Context().keys.dataKey = TestKey;
    QTemporaryDir tmp, user;
    const QString tree = tmp.filePath("tree");
    PutDriveRecord(tree);
    PutToolsCatalog(app.path());
    PutExtraIni(app.path(), user.path());
    PutVelkoIni(app.path(), "[USB]\nTimeoutUseUSB=1\nTimeoutUSB=150\n");
    QString error;
    ASSERT_TRUE(PutPayloadBootFiles(tree, &error)) << error.toStdString();
    LayFixtureBootFiles(tree);

    MenuContext ctx = MakeRebuildContext(app.Context(), tree);
    ctx.programVersion = TestVersion;
    ctx.catalogs = DriveCatalogs();
    ASSERT_TRUE(WriteSyslinuxMenu(ctx).ok());
    EXPECT_EQ(CompareWithGolden(tree, "G1").toStdString(), "") << "the tree that boots is G1";
    // Nothing may shadow the root menu in the folders syslinux searches first.
    EXPECT_EQ(Shadowing(tree, {"/VELKO", "/boot/syslinux", "/syslinux"}, {"extlinux.conf", "syslinux.cfg"}),
              QStringList());

    const QString part = tmp.filePath("part.img");
    FatImage img(part);
    ASSERT_TRUE(img.Create("VELKO", 64ll << 20)) << img.LastError().toStdString();
    ASSERT_TRUE(img.CopyTreeIn(tree)) << img.LastError().toStdString();
    // Test image only: the install folder is searched first.
    ASSERT_TRUE(img.WriteFile("/VELKO/syslinux.cfg", "SERIAL 0 115200\nPATH /\nINCLUDE /syslinux.cfg\n"));
    ASSERT_TRUE(img.InstallSyslinux("/VELKO")) << img.LastError().toStdString();
    const QString disk = tmp.filePath("usb.img");
    ASSERT_TRUE(FatImage::WrapInDisk(part, disk, &error)) << error.toStdString();

    QemuOptions o;
    o.disk = disk;
    QemuRun q(o, tmp.filePath("qemu"));
    ASSERT_TRUE(q.Start()) << q.LastError().toStdString();
    ASSERT_TRUE(q.WaitForSerial("Menu Linux")) << q.SerialText().right(3000).toStdString();
    for (const char* shown : {"Boot from HD (default)", "Menu Tools", "Menu Antivirus", "Menu Utility", "Menu Windows",
                              "Menu Extra", "Reboot"})
        EXPECT_TRUE(q.WaitForSerial(shown, kMonitorTimeoutMs)) << shown;
    EXPECT_FALSE(q.SerialText().contains("Debian Live"));

    // The hotkey moves the cursor (and stops the countdown); Enter opens the menu.
    ASSERT_TRUE(q.SendKey("l")) << q.LastError().toStdString();
    ASSERT_TRUE(q.SendKey("ret")) << q.LastError().toStdString();
    ASSERT_TRUE(q.WaitForSerial("Boot from Debian Live")) << q.SerialText().right(3000).toStdString();
    EXPECT_TRUE(q.WaitForSerial("<==Back", kMonitorTimeoutMs));
    if (qEnvironmentVariableIsSet("VELKO_SHOW_SERIAL"))
        std::cout << q.SerialText().toStdString() << std::endl;
    q.Kill();
}

TEST(SyslinuxBoot, StagingTreeAsIsoShowsTheMenuUnderIsolinux)
{
    TempProgramFolder app;
    app.Context().keys.dataKey = TestKey;
    QTemporaryDir tmp;
    const QString staging = tmp.filePath("staging");
    PutToolsCatalog(app.path());
    QString error;
    ASSERT_TRUE(PutPayloadBootFiles(staging, &error)) << error.toStdString();

    MenuContext ctx =
        MakeIsoJobContext(app.Context(), staging,
                          {MakeEntry({"s-lnx-debian",
                                      "Debian Live",
                                      "QEB_LNX.xml",
                                      "Debian as a live system",
                                      {{"PathMenuISO", "name_software|KERNEL /linux.c32|/DirEstrazione/live/vmlinuz"}},
                                      std::nullopt,
                                      "",
                                      false,
                                      "debian-live|debian-usb"})});
    ctx.programVersion = TestVersion;
    ASSERT_TRUE(WriteSyslinuxMenu(ctx).ok());
    EXPECT_EQ(Shadowing(staging, {"/boot/isolinux", "/isolinux", "/boot/syslinux", "/syslinux"},
                        {"isolinux.cfg", "syslinux.cfg"}),
              QStringList());

    // Test image only: isolinux.bin in /isolinux, whose config is read first.
    QDir().mkpath(staging + "/isolinux");
    ASSERT_TRUE(QFile::copy(staging + "/VELKO/isolinux.bin", staging + "/isolinux/isolinux.bin"));
    WriteWholeFile(staging + "/isolinux/isolinux.cfg", "SERIAL 0 115200\nPATH /\nINCLUDE /isolinux.cfg\n");
    const QString iso = tmp.filePath("out.iso");
    const ToolResult made = RunTool("genisoimage", {"-quiet", "-o", iso, "-b", "isolinux/isolinux.bin", "-c",
                                                    "isolinux/boot.cat", "-no-emul-boot", "-boot-load-size", "4",
                                                    "-boot-info-table", "-J", "-R", "-V", "VELKO", staging});
    ASSERT_TRUE(QFileInfo::exists(iso)) << made.output.toStdString();

    QemuOptions o;
    o.cdrom = iso;
    QemuRun q(o, tmp.filePath("qemu"));
    ASSERT_TRUE(q.Start()) << q.LastError().toStdString();
    ASSERT_TRUE(q.WaitForSerial("Menu Linux")) << q.SerialText().right(3000).toStdString();
    EXPECT_TRUE(q.WaitForSerial("Menu Tools", kMonitorTimeoutMs));
    ASSERT_TRUE(q.SendKey("l"));
    ASSERT_TRUE(q.SendKey("ret"));
    ASSERT_TRUE(q.WaitForSerial("Boot from Debian Live")) << q.SerialText().right(3000).toStdString();
    q.Kill();
}
