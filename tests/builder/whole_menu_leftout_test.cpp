// Builds whose menus would name files the drive or image never gets: a
// UEFI loader the payload lacks stops the build before it writes, and the
// Windows submenu's and the Extra menu's entries that need what this
// program does not ship are left out, said in the report, while the
// menu-path check resolves every line that stays.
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
        EXPECT_EQ(bootfiles::MissingUefiLoader(app.path(), app.Context().sevenZip, false), "") << choice;
        EXPECT_EQ(bootfiles::MissingUefiLoader(app.path(), app.Context().sevenZip, true), "") << choice;
    }
    Choose("CLOVER");
    EXPECT_EQ(bootfiles::MissingUefiLoader(app.path(), app.Context().sevenZip, false),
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

// An image with a Windows entry of the boot-tool kind and an Extra menu
// holding a GRUB4DOS menu, an isolinux menu and two free items: every line
// that stays resolves in the image; the report names each left out.
TEST_F(LeftOutTest, WindowsEntryAndExtraMenusKeepOnlyLinesThatBoot)
{
    Choose("GRUB2");
    QTemporaryDir user;
    const QString lst = user.path() + "/my.lst";
    const QString cfg = user.path() + "/own.cfg";
    WriteWholeFile(lst, "title Windows\nchainloader /bootmgr\n");
    WriteWholeFile(cfg, "LABEL own\n  KERNEL /memdisk\n");
    WriteWholeFile(app.path() + "/CFG/extra.ini", ("[Extra]\nmenu_isolinux=" + cfg + "\nmenu_grub4dos=" + lst +
                                                   "\n[Item_Menu_0]\nitem_name=Memdisk here\nitem_kernel=/memdisk\n"
                                                   "[Item_Menu_1]\nitem_name=Not here\nitem_kernel=/nowhere/vmlinuz\n")
                                                      .toUtf8());

    SoftwarePtr memtest = BoundClone(cat, "s-uti-memtest86plus-01", kMemtestIso);
    ASSERT_TRUE(memtest);
    auto win = std::make_shared<Software>();
    win->ID = "s-win-test-01";
    win->Name = "Windows PE test";
    win->CatalogFile = WindowsCatalogName;
    win->Derivata = "W_DER_tivanel";
    win->NomeSoftware = "winpe";
    win->TextHelp = "A Windows image";
    win->DirEstrazione = "winpe|winpe";
    win->NameISO = "winpe.iso";
    win->IsoPath = QFileInfo(kMemtestIso).absolutePath() + "/";
    win->IsoFileName = QFileInfo(kMemtestIso).fileName();
    win->Rules = {{"Extract", "x|boot/floppy.img|winpe"},
                  {"PathMenuISO", "KERNEL /boot/grub/grub.exe|--config-file=/DirEstrazione/menu.lst"}};
    QTemporaryDir out;
    const QString iso = out.path() + "/velko.iso";
    const JobOutcome r = RunJob(NewIsoJob(app.Context(), iso, {memtest, win}, cat, false));
    ASSERT_TRUE(r.isoDone && r.stopSuccess) << r.Report().toStdString();

    const QString tree = out.path() + "/tree";
    ASSERT_EQ(UnpackIsoTree(iso, tree), "");
    const MenuPathReport menus = CheckMenuPaths(tree);
    EXPECT_TRUE(menus.missing.isEmpty()) << "menus name paths the image lacks:\n  "
                                         << menus.missing.join("\n  ").toStdString();
    EXPECT_TRUE(menus.menus.contains("VELKO/windows.cfg")) << menus.menus.join(' ').toStdString();
    EXPECT_TRUE(menus.menus.contains("VELKO/extra.cfg")) << menus.menus.join(' ').toStdString();
    EXPECT_TRUE(menus.menus.contains("ExtraMenu/own.cfg")) << menus.menus.join(' ').toStdString();

    const QString report = r.Report();
    for (const QString& line :
         {QString("Menu entry \"Windows PE test (Default)\" left out: /boot/grub/grub.exe is not on the drive or in "
                  "the image"),
          QString("Menu entry \"Windows PE test (GRUB 0.44)\" left out: this program does not ship GRUB 0.44"),
          QString("Menu entry \"Windows PE test (memdisk)\" left out: /boot/winpe.iso is not on the drive or in the "
                  "image"),
          QString("Menu entry \"Boot from my\" left out: this program does not ship GRUB4DOS, and a syslinux menu "
                  "cannot read a GRUB4DOS menu (" +
                  lst + ")"),
          QString("Menu entry \"Not here\" left out: /nowhere/vmlinuz is not on the drive or in the image")})
        EXPECT_TRUE(report.contains(line)) << line.toStdString() << "\n--- report:\n" << report.toStdString();
    const QString extra = QString::fromUtf8(ReadWholeFile(tree + "/VELKO/extra.cfg"));
    EXPECT_TRUE(extra.contains("label Boot from Memdisk here"));
    EXPECT_TRUE(extra.contains("label Boot from own"));
    EXPECT_FALSE(extra.contains("my.lst"));
}
