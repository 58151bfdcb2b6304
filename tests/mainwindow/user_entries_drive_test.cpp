// An Extra ISO of the user's own on a drive: the editor's entry in mode
// "memdisk in RAM" built onto a FAT32 image through the mount seam, booted
// from the drive's Extra menu, then removed from the drive again by its
// Uninstall rule "/Extra/name_iso".
#include "boot_harness.h"
#include "../builder/whole_driver.h"
#include "builder/drive_record.h"
#include "builder/uninstall.h"
#include "core/catalog_readers.h"
#include "core/drive_files.h"
#include "core/ini.h"
#include "dialogs/user_entries.h"

#include <gtest/gtest.h>

namespace {
const char* kIpxe = "/usr/lib/ipxe/ipxe.iso";
const char* kIpxeBanner = "Open Source Network Boot Firmware";

QString MenuText(const QString& root, const QString& file)
{
    return QString::fromUtf8(ReadWholeFile(root + "/" + file));
}
} // namespace

TEST(UserEntriesOnADrive, AMemdiskEntryBuiltOntoAFatDriveBootsAndIsUninstalled)
{
    if (!QFileInfo::exists(kIpxe))
        GTEST_SKIP() << "ipxe missing";
    JobProgramFolder app;
    ASSERT_TRUE(app.HasPayload());
    IniFile(app.path() + "/CFG/VELKO.ini").WriteString("USB", "TimeoutUseUSB", "0");

    // The entry as the editor writes it, read back by the catalog reader.
    ExtraEntryValues v;
    v.name = "Net boot";
    v.nameISO = "ipxe.iso";
    v.derived = false;
    v.mode = ModeMemdisk;
    v.textHelp = "iPXE from the user's Extra ISO";
    ASSERT_EQ(AddExtraEntry(app.path() + "/CFG/" + ExtraCatalogName, app.Context().keys.dataKey, v),
              SaveOutcome::Saved);
    CatalogLists cat = LoadShippedCatalogs(app.Context());
    cat.CatalogEXT = LoadCatalog(app.Context(), ExtraCatalogName, cat.CatalogDER);
    ASSERT_EQ(cat.CatalogEXT.size(), 1);
    const SoftwarePtr entry = CloneSoftware(*cat.CatalogEXT[0]);
    entry->IsoPath = QFileInfo(kIpxe).absolutePath() + "/";
    entry->IsoFileName = QFileInfo(kIpxe).fileName();

    // Built onto the drive as the Create USB command hands an Extra ISO on.
    SeamDrive drive("STICK");
    const QString root = drive.MountDir();
    CreateTh* job = NewUsbJob(app.Context(), drive, "STICK", {}, cat, false, false);
    job->ExtraList = {entry};
    const JobOutcome built = RunJob(job);
    ASSERT_TRUE(built.usbDone && built.stopSuccess) << built.Report().toStdString();
    EXPECT_TRUE(QFileInfo(root + "/Extra/ipxe.iso").isFile());
    EXPECT_TRUE(ReadSoftwareXmlIds(root + "/").contains(entry->ID));
    EXPECT_TRUE(MenuText(root, "VELKO/extra.cfg").contains("Boot from ^Net boot - memdisk"))
        << MenuText(root, "VELKO/extra.cfg").toStdString();
    EXPECT_TRUE(MenuText(root, "syslinux.cfg").contains("APPEND /VELKO/extra.cfg"));
    EXPECT_EQ(UninstallItems(*entry, "/Extra/name_iso", entry->IsoFileName), QStringList({"Extra/ipxe.iso"}));

    // The drive boots the entry from its Extra menu (BIOS).
    if (!FindProgram("qemu-system-x86_64").isEmpty()) {
        QTemporaryDir keep;
        const QString disk = keep.path() + "/stick.img";
        QString why;
        ASSERT_TRUE(FatImage::WrapInDisk(drive.part, disk, &why)) << why.toStdString();
        boot::QemuOptions o;
        o.disk = disk;
        boot::QemuRun q(o);
        ASSERT_TRUE(q.Start()) << q.LastError().toStdString();
        QByteArray frame;
        ASSERT_TRUE(boot::WaitForMenu(*q.MonitorClient(), &frame)) << "no syslinux menu";
        ASSERT_TRUE(boot::OpenSubmenu(*q.MonitorClient(), "e", &frame)) << "Extra menu did not open";
        ASSERT_TRUE(boot::ChooseMenuLine(*q.MonitorClient(), "n", &frame));
        EXPECT_TRUE(q.WaitForScreenText(kIpxeBanner)) << q.ScreenText().join('\n').toStdString();
    }

    // Removed from the drive: its image goes, the record and the menus forget it.
    UninstallJob u;
    u.Entry = entry;
    u.Root = root + "/";
    for (const Rule& r : entry->Rules)
        if (r.Name == "Uninstall")
            u.RuleValues << r.Value;
    EXPECT_EQ(u.RuleValues, QStringList({"/Extra/name_iso"}));
    u.Menus = MakeRebuildContext(app.Context(), root);
    u.Menus.catalogs = MenuListsOf(cat);
    const UninstallOutcome out = RunUninstall(u, {});
    EXPECT_TRUE(out.Removed) << out.Text.toStdString();
    EXPECT_TRUE(out.MenusRebuilt);
    EXPECT_FALSE(QFileInfo::exists(root + "/Extra/ipxe.iso"));
    EXPECT_FALSE(ReadSoftwareXmlIds(root + "/").contains(entry->ID));
    EXPECT_FALSE(MenuText(root, "syslinux.cfg").contains("APPEND /VELKO/extra.cfg"));
    EXPECT_TRUE(QFileInfo(root + "/VELKO").isDir());
}
