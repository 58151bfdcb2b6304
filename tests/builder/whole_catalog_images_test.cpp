// Every shipped entry with a download link, built from a small image that
// holds exactly the names its linked image holds where the rules look (no
// image is downloaded: the lists come from each family's published layout).
// All rows go through one USB build and one ISO build of the program's own
// job, and every path every menu of the built trees names must be there.
#include "core/catalog_lookups.h"
#include "core/ini.h"
#include "menu_paths.h"
#include "whole_driver.h"

#include <gtest/gtest.h>

namespace {

struct LinkedImage {
    const char* id;
    const char* file;     // the image (or program) the link gives
    const char* packedIn; // the download holding it, when the link is an archive
    QStringList files;    // its paths; "a.img:X/Y" puts X/Y into the FAT image a.img
};

const QList<LinkedImage>& Rows()
{
    static const QList<LinkedImage> rows{
        // Kaspersky's notes on starting krd.iso from a loop device:
        // boot/grub/k-x86_64 with boot/grub/initrd.xz and isoloop=krd.iso.
        {"s-avr-kaspersky-krd-01",
         "krd.iso",
         nullptr,
         {"boot/grub/k-x86", "boot/grub/k-x86_64", "boot/grub/initrd.xz", "boot/grub/grub.cfg", "data/squashfs.img"}},
        // ESET SysRescue Live's isolinux/txt.cfg (Ubuntu casper): /casper/vmlinuz, /casper/initrd.lz.
        {"s-avr-eset-sysrescue-01",
         "eset_sysrescue_live_enu.iso",
         nullptr,
         {"casper/vmlinuz", "casper/initrd.lz", "casper/filesystem.squashfs", "isolinux/txt.cfg", ".disk/info"}},
        // Debian live-build's 12.x images: live/ holds kernel and initrd named
        // after the kernel ABI (12.8.0: 6.1.0-27-amd64) beside filesystem.*.
        {"s-lnx-debian-live-01",
         "debian-live-12.8.0-amd64-standard.iso",
         nullptr,
         {"live/vmlinuz-6.1.0-27-amd64", "live/initrd.img-6.1.0-27-amd64", "live/filesystem.squashfs",
          "live/filesystem.packages", "live/filesystem.size", "isolinux/isolinux.cfg", "boot/grub/grub.cfg",
          ".disk/info"}},
        // Ubuntu 22.04 desktop's boot/grub/grub.cfg: /casper/vmlinuz, /casper/initrd.
        {"s-lnx-ubuntu-desktop-01",
         "ubuntu-22.04.5-desktop-amd64.iso",
         nullptr,
         {"casper/vmlinuz", "casper/initrd", "casper/filesystem.squashfs", "casper/filesystem.size",
          "boot/grub/grub.cfg", ".disk/info"}},
        // Linux Mint 22's boot/grub/grub.cfg: /casper/vmlinuz, /casper/initrd.lz.
        {"s-lnx-linuxmint-01",
         "linuxmint-22-cinnamon-64bit.iso",
         nullptr,
         {"casper/vmlinuz", "casper/initrd.lz", "casper/filesystem.squashfs", "isolinux/isolinux.cfg",
          "boot/grub/grub.cfg", ".disk/info"}},
        // Fedora 40 live media (lorax): EFI/BOOT/grub.cfg boots
        // /images/pxeboot/vmlinuz and initrd.img, root=live: takes LiveOS/squashfs.img.
        {"s-lnx-fedora-workstation-01",
         "Fedora-Workstation-Live-x86_64-40-1.14.iso",
         nullptr,
         {"images/pxeboot/vmlinuz", "images/pxeboot/initrd.img", "LiveOS/squashfs.img", "EFI/BOOT/grub.cfg",
          "boot/grub2/grub.cfg"}},
        // archiso's releng profile: arch/boot/x86_64/{vmlinuz-linux,initramfs-linux.img},
        // arch/x86_64/airootfs.sfs.
        {"s-lnx-archlinux-01",
         "archlinux-x86_64.iso",
         nullptr,
         {"arch/boot/x86_64/vmlinuz-linux", "arch/boot/x86_64/initramfs-linux.img", "arch/boot/intel-ucode.img",
          "arch/boot/amd-ucode.img", "arch/x86_64/airootfs.sfs", "arch/x86_64/airootfs.sha512",
          "boot/syslinux/syslinux.cfg"}},
        // Tails' syslinux/live.cfg: /live/vmlinuz with initrd=/live/initrd.img.
        {"s-lnx-tails-01",
         "tails-amd64-6.10.iso",
         nullptr,
         {"live/vmlinuz", "live/initrd.img", "live/filesystem.squashfs", "syslinux/live.cfg", "EFI/debian/grub.cfg"}},
        // memtest86+'s build64/Makefile, target iso (Debian's memtest86+x64.iso is made by it too):
        // boot/floppy.img and EFI/BOOT/bootx64.efi.
        {"s-uti-memtest86plus-01",
         "mt86plus_7.20_64.iso",
         "mt86plus_7.20_64.iso.zip",
         {"boot/floppy.img", "EFI/BOOT/bootx64.efi"}},
        // iPXE's util/genfsimg (the image at boot.ipxe.org): ipxe.lkrn, isolinux files,
        // esp.img holding EFI/BOOT/BOOTX64.EFI.
        {"s-uti-ipxe-01",
         "ipxe.iso",
         nullptr,
         {"ipxe.lkrn", "isolinux.bin", "isolinux.cfg", "ldlinux.c32", "esp.img:EFI/BOOT/BOOTX64.EFI"}},
        // Debian's grub-rescue-pc package: usr/lib/grub-rescue/grub-rescue-cdrom.iso, booted whole by memdisk.
        {"s-uti-grub-rescue-01",
         "grub-rescue-cdrom.iso",
         "grub-rescue-pc_2.06-13+deb12u1_amd64.deb",
         {"boot/grub/i386-pc/eltorito.img", "boot/grub/grub.cfg"}},
        // SystemRescue 11 (archiso): sysresccd/boot/x86_64/{vmlinuz,sysresccd.img},
        // sysresccd/x86_64/airootfs.sfs, as its boot/grub/grubsrcd.cfg boots them.
        {"s-uti-systemrescue-01",
         "systemrescue-11.02-amd64.iso",
         nullptr,
         {"sysresccd/boot/x86_64/vmlinuz", "sysresccd/boot/x86_64/sysresccd.img", "sysresccd/boot/intel_ucode.img",
          "sysresccd/boot/amd_ucode.img", "sysresccd/x86_64/airootfs.sfs", "boot/grub/grubsrcd.cfg"}},
        // Clonezilla live's syslinux/isolinux.cfg: /live/vmlinuz, initrd=/live/initrd.img.
        {"s-uti-clonezilla-01",
         "clonezilla-live-3.2.0-5-amd64.iso",
         nullptr,
         {"live/vmlinuz", "live/initrd.img", "live/filesystem.squashfs", "syslinux/isolinux.cfg",
          "boot/grub/grub.cfg"}},
        // GParted Live's syslinux/isolinux.cfg: /live/vmlinuz, initrd=/live/initrd.img.
        {"s-uti-gparted-01",
         "gparted-live-1.6.0-3-amd64.iso",
         nullptr,
         {"live/vmlinuz", "live/initrd.img", "live/filesystem.squashfs", "syslinux/isolinux.cfg",
          "boot/grub/grub.cfg"}},
        // Rescuezilla 2.5's boot/grub/grub.cfg (Ubuntu casper): /casper/vmlinuz, /casper/initrd.lz.
        {"s-uti-rescuezilla-01",
         "rescuezilla-2.5.1-64bit.noble.iso",
         nullptr,
         {"casper/vmlinuz", "casper/initrd.lz", "casper/filesystem.squashfs", "boot/grub/grub.cfg", ".disk/info"}},
        // Useful software for Windows: the link gives the program's file itself, copied as it is.
        {"s-sof-7zip-01", "7z2409-x64.exe", nullptr, {}},
        {"s-sof-rufus-01", "rufus-4.6.exe", nullptr, {}},
        {"s-sof-testdisk-01", "testdisk-7.2.win64.zip", nullptr, {}},
        {"s-sof-keepassxc-01", "KeePassXC-2.7.9-Win64.zip", nullptr, {}},
        {"s-sof-notepadpp-01", "npp.8.7.1.portable.x64.zip", nullptr, {}},
    };
    return rows;
}

bool IsProgram(const LinkedImage& row) { return QString(row.id).startsWith("s-sof-"); }

// The last piece of a link, without the "/download" some mirrors append.
QString LinkFileName(QString link)
{
    if (link.endsWith("/download"))
        link.chop(9);
    return link.mid(link.lastIndexOf('/') + 1);
}

SoftwarePtr FindEntry(const CatalogLists& c, const QString& id)
{
    for (const SoftwareList* l : {&c.CatalogAVR, &c.CatalogUTI, &c.CatalogLNX, &c.CatalogSOF})
        for (const SoftwarePtr& e : *l)
            if (e->ID == id)
                return e;
    return nullptr;
}

// A FAT image holding the given paths, tiny files (mtools, no mount).
bool MakeFatImage(const QString& image, const QStringList& paths, QString* why)
{
    auto run = [&](const QString& tool, const QStringList& args) {
        const ToolResult r = RunTool(tool, args);
        if (r.exitCode != 0)
            *why = tool + ": " + QString::fromUtf8(r.output);
        return r.exitCode == 0;
    };
    if (!run("mformat", {"-i", image, "-C", "-f", "1440", "::"}))
        return false;
    QTemporaryDir tmp;
    for (const QString& p : paths) {
        const QStringList parts = p.split('/');
        for (int i = 1; i < parts.size(); ++i)
            RunTool("mmd", {"-D", "s", "-i", image, "::/" + parts.mid(0, i).join('/')});
        const QString local = tmp.path() + "/f";
        WriteWholeFile(local, p.toUtf8());
        if (!run("mcopy", {"-D", "o", "-i", image, local, "::/" + p}))
            return false;
    }
    return true;
}

// The generator: an ISO image whose tree holds exactly the row's names.
QString MakeRowImage(const LinkedImage& row, const QString& folder, QString* why)
{
    const QString tree = folder + "/" + row.id;
    QMap<QString, QStringList> fatImages;
    for (const QString& p : row.files) {
        const qsizetype colon = p.indexOf(':');
        if (colon > 0)
            fatImages[p.left(colon)] << p.mid(colon + 1);
        else
            WriteWholeFile(tree + "/" + p, (QString(row.id) + " " + p).toUtf8());
    }
    for (auto it = fatImages.cbegin(); it != fatImages.cend(); ++it) {
        QDir().mkpath(QFileInfo(tree + "/" + it.key()).path());
        if (!MakeFatImage(tree + "/" + it.key(), it.value(), why))
            return {};
    }
    const QString image = folder + "/images/" + row.id + "/" + row.file;
    QDir().mkpath(QFileInfo(image).path());
    if (IsProgram(row)) {
        WriteWholeFile(image, QByteArray("MZ") + row.id);
        return image;
    }
    const ToolResult r = RunTool("genisoimage", {"-quiet", "-r", "-J", "-V", "LINKED", "-o", image, tree});
    if (r.exitCode != 0) {
        *why = "genisoimage: " + QString::fromUtf8(r.output);
        return {};
    }
    return image;
}

class LinkedImagesTest : public ::testing::Test {
protected:
    JobProgramFolder app;
    QTemporaryDir work;
    CatalogLists cat;
    SoftwareList images, programs;

    void SetUp() override
    {
        if (!app.HasPayload())
            GTEST_SKIP() << "no payload";
        cat = LoadShippedCatalogs(app.Context());
        IniFile ini(app.path() + "/CFG/VELKO.ini");
        ini.WriteString("Settings", "UEFI", "GRUB2");
        for (const LinkedImage& row : Rows()) {
            QString why;
            const QString image = MakeRowImage(row, work.path(), &why);
            ASSERT_FALSE(image.isEmpty()) << row.id << ": " << why.toStdString();
            const SoftwarePtr e = BoundClone(cat, row.id, image);
            ASSERT_TRUE(e) << row.id << " is not in the shipped catalogs";
            (IsProgram(row) ? programs : images) << e;
        }
    }

    // Every entry of the selection shows up in the menus of the tree.
    void ExpectEveryEntryInTheMenus(const MenuPathReport& r, const QString& what)
    {
        EXPECT_TRUE(r.missing.isEmpty()) << what.toStdString() << ": menus name paths that are not there:\n  "
                                         << r.missing.join("\n  ").toStdString();
        for (const SoftwarePtr& e : images) {
            const QString dir = "/" + e->DirEstrazione.section('|', -1) + "/";
            EXPECT_FALSE(r.named.filter(": " + dir).isEmpty())
                << what.toStdString() << ": no menu boots anything of " << e->ID.toStdString() << " ("
                << dir.toStdString() << ")";
        }
    }
};

} // namespace

// Every row's link gives the file its entry takes: the catalog's file-name
// pattern matches what the link downloads (or what the downloaded archive holds).
TEST(LinkedImages, EveryLinkedEntryHasARowAndItsPatternMatchesTheLinkedFile)
{
    JobProgramFolder app;
    if (!app.HasPayload())
        GTEST_SKIP() << "no payload";
    const CatalogLists cat = LoadShippedCatalogs(app.Context());
    QStringList rowIds;
    for (const LinkedImage& row : Rows()) {
        rowIds << row.id;
        const SoftwarePtr e = FindEntry(cat, row.id);
        ASSERT_TRUE(e) << row.id;
        EXPECT_EQ(LinkFileName(e->LinkDownload), row.packedIn ? row.packedIn : row.file) << row.id;
        EXPECT_TRUE(MatchWildcard(e->NameISO, row.file))
            << row.id << ": " << e->NameISO.toStdString() << " vs " << row.file;
    }
    for (const SoftwareList* l : {&cat.CatalogAVR, &cat.CatalogUTI, &cat.CatalogLNX, &cat.CatalogSOF})
        for (const SoftwarePtr& e : *l)
            if (!e->LinkDownload.isEmpty()) {
                EXPECT_TRUE(rowIds.contains(e->ID)) << e->ID.toStdString() << " has a link but no row";
            }
    // Debian's packaged images, which the boot tests bind, keep matching too.
    const SoftwarePtr memtest = FindEntry(cat, "s-uti-memtest86plus-01");
    const SoftwarePtr ipxe = FindEntry(cat, "s-uti-ipxe-01");
    ASSERT_TRUE(memtest && ipxe);
    EXPECT_TRUE(MatchWildcard(memtest->NameISO, "memtest86+x64.iso"));
    EXPECT_TRUE(MatchWildcard(ipxe->NameISO, "ipxe.iso"));
}

TEST_F(LinkedImagesTest, EveryRowBuildsOntoADriveAndEveryMenuPathResolves)
{
    SeamDrive drive;
    CreateTh* job = NewUsbJob(app.Context(), drive, "VELKO", images, cat, false, true);
    job->UsefulList = programs;
    const JobOutcome r = RunJob(job);
    ASSERT_TRUE(r.usbDone && r.stopSuccess) << r.Report().toStdString();
    EXPECT_FALSE(QFileInfo::exists(drive.MountDir() + "/error.log"))
        << ReadWholeFile(drive.MountDir() + "/error.log").toStdString();
    const MenuPathReport menus = CheckMenuPaths(drive.MountDir());
    EXPECT_TRUE(menus.menus.contains("syslinux.cfg") && menus.menus.contains("boot/grub/grub.cfg"))
        << menus.menus.join(' ').toStdString();
    ExpectEveryEntryInTheMenus(menus, "drive");
    for (const SoftwarePtr& e : programs)
        EXPECT_TRUE(QFileInfo(drive.MountDir() + "/_useful-softwares/" + e->IsoFileName).isFile())
            << e->ID.toStdString();
    // The versioned kernel of the Debian 12 row is booted under the name the menus give it.
    EXPECT_TRUE(QFileInfo(drive.MountDir() + "/debian-live/live/vmlinuz").isFile());
    EXPECT_TRUE(QFileInfo(drive.MountDir() + "/debian-live/live/initrd.img").isFile());
    // Upstream iPXE's layout lands where Debian's does.
    EXPECT_EQ(ReadWholeFile(drive.MountDir() + "/ipxe/ipxe.krn"), "s-uti-ipxe-01 ipxe.lkrn");
    EXPECT_EQ(ReadWholeFile(drive.MountDir() + "/ipxe/ipxe.efi"), "EFI/BOOT/BOOTX64.EFI");
    EXPECT_FALSE(QFileInfo::exists(drive.MountDir() + "/ipxe/efi.img"));
}

TEST_F(LinkedImagesTest, EveryRowBuildsIntoAnIsoImageAndEveryMenuPathResolves)
{
    QTemporaryDir out;
    const QString iso = out.path() + "/velko.iso";
    const JobOutcome r = RunJob(NewIsoJob(app.Context(), iso, images, cat, true));
    ASSERT_TRUE(r.isoDone && r.stopSuccess) << r.Report().toStdString();
    const QString tree = out.path() + "/tree";
    ASSERT_EQ(UnpackIsoTree(iso, tree), "");
    const MenuPathReport menus = CheckMenuPaths(tree);
    EXPECT_TRUE(menus.menus.contains("isolinux.cfg") && menus.menus.contains("boot/grub/grub.cfg"))
        << menus.menus.join(' ').toStdString();
    ExpectEveryEntryInTheMenus(menus, "image");
}

// The check itself: a dead line in any kind of menu is found, a path the
// tree lacks or a label that boots nothing.
TEST(MenuPaths, FindsWhatTheMenusNameButTheTreeLacks)
{
    QTemporaryDir d;
    const QString root = d.path();
    WriteWholeFile(root + "/syslinux.cfg", "UI vesamenu.c32\nLABEL a\n  KERNEL /vesamenu.c32\n  APPEND /VELKO/sub.cfg\n"
                                           "TEXT HELP\n  LINUX /not/a/path\nENDTEXT\n");
    WriteWholeFile(root + "/vesamenu.c32", "m");
    WriteWholeFile(root + "/VELKO/sub.cfg",
                   "LABEL x\n  LINUX /e/vmlinuz\n  APPEND initrd=/e/initrd.img,/e/extra.img live-media-path=/e quiet\n"
                   "LABEL y\n  KERNEL /linux.c32\n  APPEND /e/gone initrd=/e/initrd.img\n"
                   "LABEL z\n  KERNEL /hdt.c32\n  APPEND pciids=/VELKO/pci.ids\n"
                   // A heading, then a label with no kernel line (its help names one).
                   "LABEL -\n  MENU LABEL Tools:\n  MENU DISABLE\n"
                   "LABEL Boot from KERNEL /boot/grub/grub.exe\n  MENU LABEL Boot from ^KERNEL /boot/grub/grub.exe\n"
                   "    --config-file=/winpe/menu.lst\nTEXT HELP\n  KERNEL /e/vmlinuz\nENDTEXT\n"
                   // A submenu ends the label before it; inside, leaving it and a local boot act.
                   "MENU BEGIN sub\nLABEL back\n  MENU EXIT\nLABEL local\n  LOCALBOOT 0x80\n"
                   "LABEL half\n  MENU LABEL only a name\nMENU END\n"
                   "LABEL last\n  APPEND quiet\n");
    WriteWholeFile(root + "/linux.c32", "m");
    WriteWholeFile(root + "/e/vmlinuz", "k");
    WriteWholeFile(root + "/e/initrd.img", "i");
    WriteWholeFile(root + "/boot/grub/grub.cfg",
                   "set theme=/boot/grub/theme/main.txt\nmenuentry \"e\" {\n configfile /e/velko-grub.cfg\n}\n");
    WriteWholeFile(root + "/e/velko-grub.cfg",
                   "menuentry \"k\" {\n  linux ($root)/e/vmlinuz boot=live rd.live.dir=/e/LiveOS\n  initrd "
                   "/e/initrd.img /e/missing.img\n}\n"
                   "menuentry \"c\" {\n  chainloader /e/x.efi\n  linux /${velkolabel}/skipped\n}\n");
    const MenuPathReport r = CheckMenuPaths(root);
    EXPECT_EQ(r.menus, (QStringList{"syslinux.cfg", "VELKO/sub.cfg", "boot/grub/grub.cfg", "e/velko-grub.cfg"}));
    EXPECT_EQ(r.missing,
              (QStringList{"VELKO/sub.cfg: /e/extra.img", "VELKO/sub.cfg: /e/gone", "VELKO/sub.cfg: /hdt.c32",
                           "VELKO/sub.cfg: /VELKO/pci.ids",
                           "VELKO/sub.cfg: label \"Boot from KERNEL /boot/grub/grub.exe\" has no kernel line",
                           "VELKO/sub.cfg: label \"half\" has no kernel line",
                           "VELKO/sub.cfg: label \"last\" has no kernel line",
                           "boot/grub/grub.cfg: /boot/grub/theme/main.txt", "e/velko-grub.cfg: /e/LiveOS",
                           "e/velko-grub.cfg: /e/missing.img", "e/velko-grub.cfg: /e/x.efi"}));
    EXPECT_TRUE(r.named.contains("e/velko-grub.cfg: /e/vmlinuz"));
    EXPECT_TRUE(r.named.contains("VELKO/sub.cfg: /e"));
    EXPECT_TRUE(r.named.contains("syslinux.cfg: vesamenu.c32"));
    EXPECT_TRUE(r.named.filter("/not/a/path").isEmpty());
    EXPECT_TRUE(CheckMenuPaths(root + "/e").missing.join(' ').contains("no syslinux.cfg"));
}

// The check finds a sub-menu of ours that leads nowhere: a menu file or a
// MENU BEGIN block with a way back and nothing else to choose but Reboot
// and headings, and a GRUB menu with only its ways back. A menu with no
// way back (the main menu, another maker's) is not judged, nor is a menu
// file no line leads to (the builds write such a file whole and leave out
// its line).
TEST(MenuPaths, FindsSubMenusThatOfferNothingButTheWayBack)
{
    QTemporaryDir d;
    const QString root = d.path();
    for (const char* f : {"vesamenu.c32", "reboot.c32", "memdisk", "boot/w.iso", "e/x.efi"})
        WriteWholeFile(root + "/" + f, "m");
    const QString back = "LABEL <==Back\n  KERNEL /vesamenu.c32\n  APPEND /syslinux.cfg\n";
    const QString reboot = "LABEL Reboot\n  KERNEL /reboot.c32\n";
    WriteWholeFile(root + "/syslinux.cfg", "LABEL e\n  KERNEL /vesamenu.c32\n  APPEND /VELKO/empty.cfg\n"
                                           "LABEL f\n  KERNEL /vesamenu.c32\n  APPEND /VELKO/full.cfg\n");
    WriteWholeFile(root + "/VELKO/empty.cfg",
                   ("LABEL -\n  MENU LABEL Windows:\n  MENU DISABLE\n" + back + back + reboot).toUtf8());
    WriteWholeFile(root + "/VELKO/full.cfg",
                   (back + "MENU BEGIN Hollow\n" + back + "LABEL -\n  MENU LABEL Ways:\n  MENU DISABLE\n" + back +
                    "MENU END\nMENU BEGIN Whole\n" + back + "LABEL way\n  KERNEL /memdisk\n  INITRD /boot/w.iso\n" +
                    back + "MENU END\n" + reboot)
                       .toUtf8());
    WriteWholeFile(root + "/boot/grub/grub.cfg", "menuentry \" Empty\" {\n    configfile /boot/grub/empty.cfg\n}\n"
                                                 "menuentry \" Full\" {\n    configfile /boot/grub/full.cfg\n}\n");
    const QString grubBack = "menuentry \"<== back\" {\n\t\tconfigfile /boot/grub/grub.cfg\n}\n";
    WriteWholeFile(root + "/boot/grub/empty.cfg", (grubBack + grubBack).toUtf8());
    WriteWholeFile(root + "/VELKO/unlinked.cfg", (back + back + reboot).toUtf8());
    WriteWholeFile(root + "/boot/grub/unlinked.cfg", (grubBack + grubBack).toUtf8());
    WriteWholeFile(root + "/boot/grub/full.cfg",
                   (grubBack + "menuentry \"  X\" {\n    chainloader /e/x.efi\n}\n" + grubBack).toUtf8());
    const MenuPathReport r = CheckMenuPaths(root);
    EXPECT_EQ(r.missing, (QStringList{"VELKO/empty.cfg offers nothing but its way back",
                                      "VELKO/full.cfg: sub-menu \"Hollow\" offers nothing but its way back",
                                      "boot/grub/empty.cfg offers nothing but its way back"}));
}
