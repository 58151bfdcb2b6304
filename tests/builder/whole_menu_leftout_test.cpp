// Builds whose menus would name files the drive or image never gets: a
// UEFI loader the payload lacks stops the build before it writes, and the
// Windows submenu's and the Extra menu's entries that need what this
// program does not ship are left out, said in the report, while the
// menu-path check resolves every line that stays.
#include "bootmenu/syslinux_menu.h"
#include "builder/boot_files.h"
#include "core/ini.h"
#include "menu_paths.h"
#include "whole_driver.h"

#include <QDirIterator>
#include <gtest/gtest.h>

namespace {

const char* kMemtestIso = "/usr/lib/memtest86+/memtest86+x64.iso";

QStringList TreeOf(const QString& root)
{
    QStringList out;
    QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        out << it.next().mid(root.size());
    out.sort();
    return out;
}

struct LeftOutTest : ::testing::Test {
    JobProgramFolder app;
    CatalogLists cat;
    void SetUp() override
    {
        if (!app.HasPayload() || !QFileInfo::exists(kMemtestIso))
            GTEST_SKIP() << "payload or memtest86+ image missing";
        cat = LoadShippedCatalogs(app.Context());
        ASSERT_FALSE(cat.CatalogDER.isEmpty());
    }
    void Choose(const QString& uefi) { IniFile(app.path() + "/CFG/VELKO.ini").WriteString("Settings", "UEFI", uefi); }
};

} // namespace

TEST(UefiLoaderMember, OneMemberPerChoice)
{
    EXPECT_EQ(bootfiles::UefiLoaderMember("GRUB2", false), "efi/GRUB2/bootx64.efi");
    EXPECT_EQ(bootfiles::UefiLoaderMember("REFIND", false), "efi/boot/Volume_x64.efi");
    EXPECT_EQ(bootfiles::UefiLoaderMember("REFIND", true), "efi/boot/refind_x64.efi");
    EXPECT_EQ(bootfiles::UefiLoaderMember("CLOVER", true), "efi/CLOVER/CLOVERX64.efi");
    EXPECT_EQ(bootfiles::UefiLoaderMember("", false), "");
    EXPECT_EQ(bootfiles::UefiLoaderMember("grub2", false), "");
}

TEST_F(LeftOutTest, TheShippedPayloadHoldsGrubAndRefindButNoClover)
{
    for (const char* choice : {"GRUB2", "REFIND", ""}) {
        Choose(choice);
        EXPECT_TRUE(bootfiles::MissingUefiLoader(app.path(), app.Context().sevenZip, false).isEmpty()) << choice;
        EXPECT_TRUE(bootfiles::MissingUefiLoader(app.path(), app.Context().sevenZip, true).isEmpty()) << choice;
    }
    Choose("CLOVER");
    EXPECT_EQ(bootfiles::MissingUefiLoader(app.path(), app.Context().sevenZip, false).english,
              "The UEFI loader chosen in the settings (CLOVER) is not in the payload " + app.path() +
                  "/VELKO_1 (efi/CLOVER/CLOVERX64.efi is missing): the build is not started and nothing is "
                  "written. Choose GRUB2 or rEFInd in the UEFI menu.");
}

// Clover stored: the EFI build fails before it writes a single file, on
// the drive and in the staging folder; without EFI menus the choice does
// not matter.
TEST_F(LeftOutTest, ACloverBuildFailsBeforeAnyWrite)
{
    Choose("CLOVER");
    const SoftwareList sel{BoundClone(cat, "s-uti-memtest86plus-01", kMemtestIso)};
    ASSERT_TRUE(sel[0]);
    for (const bool direct : {false, true}) {
        SCOPED_TRACE(direct ? "direct" : "staging");
        SeamDrive drive;
        WriteWholeFile(app.path() + "/Temp/left-by-the-user.txt", "kept");
        const QStringList driveBefore = TreeOf(drive.MountDir());
        const QStringList tempBefore = TreeOf(app.path() + "/Temp");
        const JobOutcome r = RunJob(NewUsbJob(app.Context(), drive, "VELKO", sel, cat, direct, true));
        EXPECT_FALSE(r.usbDone);
        EXPECT_FALSE(r.stopSuccess);
        EXPECT_TRUE(r.buildError);
        EXPECT_TRUE(r.Report().contains("The UEFI loader chosen in the settings (CLOVER) is not in the payload"))
            << r.Report().toStdString();
        EXPECT_EQ(TreeOf(drive.MountDir()), driveBefore);
        EXPECT_EQ(TreeOf(app.path() + "/Temp"), tempBefore);
        EXPECT_EQ(drive.seam->UnmountCount(), 0);
    }
    // An ISO image without EFI menus needs no UEFI loader.
    QTemporaryDir out;
    const JobOutcome iso = RunJob(NewIsoJob(app.Context(), out.path() + "/velko.iso", sel, cat, false));
    EXPECT_TRUE(iso.isoDone && iso.stopSuccess) << iso.Report().toStdString();
}

namespace {

SoftwarePtr NonDerivedWindowsEntry() { return WindowsEntryWithoutItsFiles(kMemtestIso); }

// The Extra menu of these builds: a GRUB4DOS menu, an isolinux menu and two
// free items, one of which names a kernel no build lays. Returns the
// GRUB4DOS menu's path.
QString PutExtraMenus(const QString& appDir, const QString& userDir)
{
    const QString lst = userDir + "/my.lst";
    const QString cfg = userDir + "/own.cfg";
    WriteWholeFile(lst, "title Windows\nchainloader /bootmgr\n");
    WriteWholeFile(cfg, "LABEL own\n  KERNEL /memdisk\n");
    WriteWholeFile(appDir + "/CFG/extra.ini", ("[Extra]\nmenu_isolinux=" + cfg + "\nmenu_grub4dos=" + lst +
                                               "\n[Item_Menu_0]\nitem_name=Memdisk here\nitem_kernel=/memdisk\n"
                                               "[Item_Menu_1]\nitem_name=Not here\nitem_kernel=/nowhere/vmlinuz\n")
                                                  .toUtf8());
    return lst;
}

const QString kNoWayLine = QStringLiteral(
    "Menu entry \"Windows PE test\" left out: none of the ways of its sub-menu can boot");

// The lines a build of those entries leaves out, each with its reason;
// the memdisk way stays when the tree holds the Windows image, and without
// it the sub-menu, its ways all gone, goes too.
QStringList LeftOutLines(const QString& lst, bool imageThere)
{
    QStringList lines{
        QString("Menu entry \"Windows PE test (Default)\" left out: it needs GRUB4DOS (/boot/grub/grub.exe), which "
                "this program does not ship"),
        QString("Menu entry \"Windows PE test (GRUB 0.44)\" left out: this program does not ship GRUB 0.44"),
        QString("Menu entry \"Boot from my\" left out: this program does not ship GRUB4DOS, and a syslinux menu "
                "cannot read a GRUB4DOS menu (" +
                lst + ")"),
        QString("Menu entry \"Not here\" left out: /nowhere/vmlinuz is not on the drive or in the image")};
    if (!imageThere)
        lines << "Menu entry \"Windows PE test (memdisk)\" left out: /boot/winpe.iso is not on the drive or in the "
                 "image"
              << kNoWayLine;
    return lines;
}

// Every syslinux and GRUB2 menu of the tree boots what it names and no
// sub-menu leads nowhere (the menu check); the Windows entry sits in its
// sub-menu while a way of it boots, and when none does the Windows menu,
// which holds nothing else, is written whole but no line leads to it; the
// Extra menu keeps what boots.
void ExpectOnlyLinesThatBoot(const QString& tree, bool imageThere)
{
    const MenuPathReport menus = CheckMenuPaths(tree);
    EXPECT_TRUE(menus.missing.isEmpty()) << "dead menu lines:\n  " << menus.missing.join("\n  ").toStdString();
    EXPECT_EQ(menus.menus.contains("VELKO/windows.cfg"), imageThere) << menus.menus.join(' ').toStdString();
    EXPECT_TRUE(menus.menus.contains("VELKO/extra.cfg")) << menus.menus.join(' ').toStdString();
    EXPECT_TRUE(menus.menus.contains("ExtraMenu/own.cfg")) << menus.menus.join(' ').toStdString();
    const QString windows = QString::fromUtf8(ReadWholeFile(tree + "/VELKO/windows.cfg"));
    EXPECT_TRUE(windows.contains("MENU LABEL Windows:\n")) << windows.toStdString();
    EXPECT_TRUE(windows.endsWith(SyslinuxClosingLine + "\n")) << windows.toStdString();
    EXPECT_EQ(windows.contains("MENU BEGIN Windows PE test\n"), imageThere) << windows.toStdString();
    EXPECT_EQ(windows.contains("label Boot from Windows PE test (memdisk)\n"), imageThere) << windows.toStdString();
    EXPECT_FALSE(windows.contains("grub.exe")) << windows.toStdString();
    const QString extra = QString::fromUtf8(ReadWholeFile(tree + "/VELKO/extra.cfg"));
    EXPECT_TRUE(extra.contains("label Boot from Memdisk here"));
    EXPECT_TRUE(extra.contains("label Boot from own"));
    EXPECT_FALSE(extra.contains("my.lst"));
}

void ExpectLeftOutSaid(const QString& report, const QStringList& lines)
{
    for (const QString& line : lines)
        EXPECT_TRUE(report.contains(line)) << line.toStdString() << "\n--- report:\n" << report.toStdString();
    // A sub-menu left out is said once.
    EXPECT_LE(report.count(kNoWayLine), 1) << report.toStdString();
}

// The window's "Update menu" over a drive: the menus again from its record.
QStringList RebuildMenus(const ProgramContext& program, const QString& mountDir, const CatalogLists& cat)
{
    QStringList report;
    MenuContext ctx = MakeRebuildContext(program, mountDir);
    ctx.programVersion = GetVersionString();
    ctx.catalogs = MenuListsOf(cat);
    ctx.callbacks.report = [&](const QString& line) { report << line; };
    EXPECT_TRUE(WriteSyslinuxMenu(ctx).ok()) << report.join('\n').toStdString();
    return report;
}

} // namespace

// An image with the non-derived Windows entry and the Extra menus: every
// line that stays resolves in the image; the report names each left out.
// The image lacks every file the Windows entry's ways need: its sub-menu
// is left out with its line, and the Windows menu, written whole, has its
// line in the main menu left out.
TEST_F(LeftOutTest, WindowsEntryAndExtraMenusKeepOnlyLinesThatBoot)
{
    Choose("GRUB2");
    QTemporaryDir user;
    const QString lst = PutExtraMenus(app.path(), user.path());
    SoftwarePtr memtest = BoundClone(cat, "s-uti-memtest86plus-01", kMemtestIso);
    ASSERT_TRUE(memtest);
    QTemporaryDir out;
    const QString iso = out.path() + "/velko.iso";
    const JobOutcome r = RunJob(NewIsoJob(app.Context(), iso, {memtest, NonDerivedWindowsEntry()}, cat, false));
    ASSERT_TRUE(r.isoDone && r.stopSuccess) << r.Report().toStdString();

    const QString tree = out.path() + "/tree";
    ASSERT_EQ(UnpackIsoTree(iso, tree), "");
    ExpectOnlyLinesThatBoot(tree, false);
    ExpectLeftOutSaid(r.Report(), LeftOutLines(lst, false));
}

// The same entries onto a drive, extracted directly and through the
// staging folder: the drive record keeps the entry's base-entry name, so
// the drive's menus and its "Update menu" write the entry's sub-menu as the
// image does. On a drive that holds the Windows image the memdisk way,
// whose image lies on the drive and not in the staging folder, stays; on
// one without it no way is left: the sub-menu goes with its line, said
// once, and the main menu leaves out its line to the Windows menu. A record written before it kept that name
// rebuilds without the entry's line, and says so naming the entry.
TEST_F(LeftOutTest, TheDriveRoadAndItsMenuUpdateKeepOnlyLinesThatBoot)
{
    Choose("GRUB2");
    QTemporaryDir user;
    const QString lst = PutExtraMenus(app.path(), user.path());
    const SoftwarePtr win = NonDerivedWindowsEntry();
    cat.CatalogWIN = {win}; // the menus find recorded entries in the catalogs
    for (const bool imageThere : {true, false}) {
        for (const bool direct : {true, false}) {
            SCOPED_TRACE(std::string(direct ? "direct" : "staging") + (imageThere ? ", image there" : ", no image"));
            SoftwarePtr memtest = BoundClone(cat, "s-uti-memtest86plus-01", kMemtestIso);
            ASSERT_TRUE(memtest);
            SeamDrive drive;
            if (imageThere)
                WriteWholeFile(drive.MountDir() + "/boot/winpe.iso", "the Windows image");
            const JobOutcome r = RunJob(
                NewUsbJob(app.Context(), drive, "VELKO", {memtest, CloneSoftware(*win)}, cat, direct, true));
            ASSERT_TRUE(r.usbDone && r.stopSuccess) << r.Report().toStdString();
            const QString record = QString::fromUtf8(ReadWholeFile(drive.MountDir() + "/VELKO/software.xml"));
            EXPECT_TRUE(record.contains("<software ID=\"s-win-test-01\" Der=\"W_DER_tivanel\">"))
                << record.toStdString();
            ExpectOnlyLinesThatBoot(drive.MountDir(), imageThere);
            ExpectLeftOutSaid(r.Report(), LeftOutLines(lst, imageThere));

            const QStringList update = RebuildMenus(app.Context(), drive.MountDir(), cat);
            ExpectOnlyLinesThatBoot(drive.MountDir(), imageThere);
            ExpectLeftOutSaid(update.join('\n'), LeftOutLines(lst, imageThere));

            // As the record was written before: no base-entry name. The
            // entry's only line reads as a normal one without a kernel line;
            // the report names the entry, not the kernel line in its place.
            WriteWholeFile(drive.MountDir() + "/VELKO/software.xml",
                           QString(record).replace("Der=\"W_DER_tivanel\"", "Der=\"\"").toUtf8());
            const QStringList older = RebuildMenus(app.Context(), drive.MountDir(), cat);
            const MenuPathReport menus = CheckMenuPaths(drive.MountDir());
            EXPECT_TRUE(menus.missing.isEmpty()) << "dead menu lines:\n  " << menus.missing.join("\n  ").toStdString();
            EXPECT_FALSE(menus.menus.contains("VELKO/windows.cfg")) << menus.menus.join(' ').toStdString();
            ExpectLeftOutSaid(older.join('\n'), {"Menu entry \"Windows PE test\" left out: the entry has no kernel "
                                                 "line and would boot nothing"});
            EXPECT_FALSE(older.join('\n').contains("KERNEL /boot/grub/grub.exe")) << older.join('\n').toStdString();
        }
    }
}
