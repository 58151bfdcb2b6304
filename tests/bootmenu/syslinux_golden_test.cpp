// Golden trees of the syslinux menus: G1 a window rebuild from the fixture
// record, G2 a USB job reading the same record (its difference from G1 is
// exactly the documented twin differences), G3 an ISO job from its IsoList.
#include "bootmenu/syslinux_menu.h"
#include "menu_fixtures.h"
#include "testutil.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

struct Hooks {
    QStringList panel, report;
    MenuCallbacks callbacks()
    {
        return {[this](const QString& t) { panel << t; }, [this](const QString& t) { report << t; }};
    }
};

// What a build leaves out of these menus: the GRUB 0.44 ways and the
// GRUB4DOS menu file, which this program cannot boot.
QStringList LeftOut(const QStringList& report)
{
    QStringList out;
    for (const QString& l : report)
        if (l.startsWith("Menu entry "))
            out << l.section(':', 0, 0);
    return out;
}
QStringList Others(const QStringList& report)
{
    QStringList out;
    for (const QString& l : report)
        if (!l.startsWith("Menu entry "))
            out << l;
    return out;
}
// The lines that start GRUB4DOS stay: its loaders are on the drive
// (LayFixtureBootFiles: /grub.exe, /boot/grub/grub.exe).
const QStringList kDriveLeftOut{"Menu entry \"Windows 10 Installer (GRUB 0.44)\" left out",
                                "Menu entry \"Boot from boot\" left out"};

struct DriveSetup {
    TempProgramFolder app;
    QTemporaryDir drive, user;
    Hooks hooks;
    DriveSetup()
    {
        app.Context().keys.dataKey = TestKey;
        PutDriveRecord(drive.path());
        PutToolsCatalog(app.path());
        PutExtraIni(app.path(), user.path());
        PutVelkoIni(app.path(), "[USB]\nTimeoutUseUSB=1\nTimeoutUSB=150\n");
        LayFixtureBootFiles(drive.path());
    }
    MenuContext Finish(MenuContext ctx)
    {
        ctx.programVersion = TestVersion;
        ctx.catalogs = DriveCatalogs();
        ctx.callbacks = hooks.callbacks();
        return ctx;
    }
};

// The documented differences between the two twins on one drive: the
// Windows help line of the main menu, the label line of a normal boot entry,
// the hotkey marks of the Windows submenu, and a USB job keeping only the
// first "Automenu USB folder" entry of a menu file.
QStringList RebuildToJob(const QString& file, QStringList lines)
{
    QStringList out;
    bool automenuSeen = false;
    for (int i = 0; i < lines.size(); ++i) {
        QString l = lines[i];
        if (l == "        Windows Installer or Windows PE")
            l = "        Windows Installer or PE";
        else if (l.startsWith("label Boot ") && !l.startsWith("label Boot from "))
            l = "label Boot from " + l.mid(11);
        else if (QRegularExpression("^menu label Boot from [^^].* \\((Default|GRUB 0\\.44)\\)$").match(l).hasMatch())
            l = "menu label Boot from ^" + l.mid(21);
        if (l.startsWith("#boot di ") && l.contains("Automenu USB folder", Qt::CaseInsensitive)) {
            if (automenuSeen) {
                // a normal boot entry of a three-piece value: ten lines
                i += 9;
                continue;
            }
            automenuSeen = true;
        }
        out << l;
    }
    Q_UNUSED(file);
    return out;
}

} // namespace

TEST(SyslinuxGolden, G1WindowRebuildFromDriveRecord)
{
    DriveSetup s;
    const MenuResult r = WriteSyslinuxMenu(s.Finish(MakeRebuildContext(s.app.Context(), s.drive.path())));
    EXPECT_TRUE(r.ok()) << r.errors.join("\n").toStdString();
    EXPECT_EQ(CompareWithGolden(s.drive.path(), "G1").toStdString(), "");
    EXPECT_EQ(s.hooks.panel, QStringList({"...Building menu... ", "...menu syslinux built..."}));
    EXPECT_EQ(Others(s.hooks.report),
              QStringList({"Start update menu syslinux", "End update menu syslinux", "...menu syslinux built..."}));
    EXPECT_EQ(LeftOut(s.hooks.report), kDriveLeftOut) << s.hooks.report.join('\n').toStdString();
    // The user's menu files are copied beside the menus; the missing one is
    // skipped, the GRUB4DOS one gets no entry and no copy.
    EXPECT_TRUE(QFileInfo::exists(s.drive.path() + "/ExtraMenu/rescue.v2.cfg"));
    EXPECT_FALSE(QFileInfo::exists(s.drive.path() + "/ExtraMenu/boot.lst"));
    EXPECT_FALSE(QFileInfo::exists(s.drive.path() + "/ExtraMenu/missing.cfg"));
    EXPECT_FALSE(QFileInfo::exists(s.app.path() + "/CFG/VociMenu.ini"));
}

TEST(SyslinuxGolden, G2UsbJobReadsTheSameRecord)
{
    DriveSetup s;
    // Direct extraction: the menus go straight onto the drive.
    const MenuResult r = WriteSyslinuxMenu(
        s.Finish(MakeUsbJobContext(s.app.Context(), s.drive.path(), "/nonexistent-staging", true)));
    EXPECT_TRUE(r.ok()) << r.errors.join("\n").toStdString();
    EXPECT_EQ(CompareWithGolden(s.drive.path(), "G2").toStdString(), "");
    EXPECT_EQ(s.hooks.panel, QStringList({"...Building menu... ", "...menu syslinux built..."}));
    EXPECT_TRUE(Others(s.hooks.report).isEmpty());
    EXPECT_EQ(LeftOut(s.hooks.report), kDriveLeftOut) << s.hooks.report.join('\n').toStdString();
}

TEST(SyslinuxGolden, G2DiffersFromG1OnlyByTheTwinDifferences)
{
    const QStringList g1 = MenuFilesBelow(GoldenDir("G1"));
    ASSERT_EQ(g1, MenuFilesBelow(GoldenDir("G2")));
    ASSERT_FALSE(g1.isEmpty());
    int differing = 0;
    for (const QString& f : g1) {
        const QStringList a = ReadLinesOf(GoldenDir("G1") + "/" + f);
        const QStringList b = ReadLinesOf(GoldenDir("G2") + "/" + f);
        EXPECT_EQ(RebuildToJob(f, a), b) << f.toStdString();
        differing += a != b;
    }
    // main menu, linux, antivirus, utility, windows and extra menus differ; tools.cfg does not
    EXPECT_EQ(differing, 6);
}

TEST(SyslinuxGolden, G2WithStagingFolderWritesThereAndReadsTheDrive)
{
    DriveSetup s;
    QTemporaryDir staging;
    QDir().mkpath(staging.path() + "/VELKO");
    LayFixtureBootFiles(staging.path());
    const MenuResult r = WriteSyslinuxMenu(
        s.Finish(MakeUsbJobContext(s.app.Context(), s.drive.path(), staging.path(), false)));
    EXPECT_TRUE(r.ok());
    EXPECT_EQ(CompareWithGolden(staging.path(), "G2").toStdString(), "");
    EXPECT_FALSE(QFileInfo::exists(s.drive.path() + "/syslinux.cfg"));
    EXPECT_TRUE(QFileInfo::exists(staging.path() + "/ExtraMenu/rescue.v2.cfg"));
    EXPECT_FALSE(QFileInfo::exists(staging.path() + "/ExtraMenu/boot.lst"));
}

namespace {

SoftwareList IsoJobEntries()
{
    SoftwareList l;
    l << MakeEntry({"s-lnx-debian",
                    "Debian Live",
                    "QEB_LNX.xml",
                    "Debian as a live system",
                    {},
                    std::nullopt,
                    "Debian_live_DER",
                    true,
                    "debian-live|debian-live-usb"});
    l << MakeEntry({"s-avr-rescue",
                    "Rescue Scanner",
                    "QEB_AVR.xml",
                    "Scan the disks",
                    {{"PathMenuUSB", "not for an image|KERNEL /x"},
                     {"PathMenuISO", "name_software|KERNEL /linux.c32|/DirEstrazione/vmlinuz dir=/DirEstrazione"}},
                    std::nullopt,
                    "",
                    false,
                    "rescue-iso|rescue-usb"});
    // An Extra entry of the user without tipo: its own ISO file by name.
    l << MakeEntry({"s-ex-tool",
                    "My Tool",
                    "QEB_EXT.xml",
                    "A tool of mine",
                    {{"PathMenuISO", "name_software|KERNEL /memdisk|initrd=/Extra/name_iso iso raw"}},
                    std::nullopt,
                    "",
                    false,
                    "",
                    "",
                    "/home/user/ISO/my-tool.iso"});
    // tipo compared exactly in an image: "utility" sets no Utility menu.
    l << MakeEntry({"s-ex-lower",
                    "Lower Tipo",
                    "QEB_EXT.xml",
                    "Lower-case tipo",
                    {{"PathMenuISO", "name_software|KERNEL /memdisk|initrd=/Extra/lower.iso iso"}},
                    QString("utility")});
    l << MakeEntry({"s-win-Ins-0001-01",
                    "Windows 10 Installer",
                    "QEB_WIN.xml",
                    "Install Windows 10",
                    {{"PathMenuISO", "KERNEL /boot/grub/grub.exe|--config-file=/DirEstrazione/NomeSoftware.lst"}},
                    std::nullopt,
                    "Win10_DER_tivanel",
                    false,
                    "win10|win10usb",
                    "win10"});
    // A derived entry whose base entry is unknown gets no boot entry.
    l << MakeEntry(
        {"s-lnx-orphan", "Orphan", "QEB_LNX.xml", "No base", {}, std::nullopt, "Missing_DER", true, "orphan"});
    return l;
}

} // namespace

TEST(SyslinuxGolden, G3IsoJobFromItsIsoList)
{
    TempProgramFolder app;
    app.Context().keys.dataKey = TestKey;
    PutToolsCatalog(app.path());
    PutVelkoIni(app.path(), "[ISO]\nTimeoutUseISO=0\nTimeoutISO=100\n[USB]\nTimeoutUSB=150\n");
    QTemporaryDir staging;
    QDir().mkpath(staging.path() + "/VELKO");
    LayFixtureBootFiles(staging.path());
    // A chosen drive with a record must not matter to an image.
    QTemporaryDir drive;
    PutDriveRecord(drive.path());

    Hooks hooks;
    MenuContext ctx = MakeIsoJobContext(app.Context(), staging.path(), IsoJobEntries());
    ctx.programVersion = TestVersion;
    ctx.callbacks = hooks.callbacks();
    ctx.catalogs = DriveCatalogs();
    ctx.catalogs.DER << MakeEntry({"",
                                   "Debian_live_DER",
                                   "QEB_DER.xml",
                                   "",
                                   {{"PathMenuUSB", "name_software|LINUX /DirEstrazione/live/vmlinuz|boot=live"},
                                    {"PathMenuISO", "name_software|KERNEL /linux.c32|/DirEstrazione/live/vmlinuz "
                                                    "initrd=/DirEstrazione/live/initrd.img boot=live"}}});
    const MenuResult r = WriteSyslinuxMenu(ctx);
    EXPECT_TRUE(r.ok()) << r.errors.join("\n").toStdString();
    EXPECT_EQ(CompareWithGolden(staging.path(), "G3").toStdString(), "");
    EXPECT_FALSE(QFileInfo::exists(staging.path() + "/syslinux.cfg"));
    EXPECT_FALSE(QFileInfo::exists(drive.path() + "/syslinux.cfg"));
    EXPECT_EQ(hooks.panel, QStringList({"...Building menu... ", "...menu syslinux built..."}));
}
