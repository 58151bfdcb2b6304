// The user's own Extra entries in every boot mode of the editor, built onto
// a drive (through the staging folder) and into an image as "Create USB"
// and "Create ISO" hand them on, and booted: the memdisk entries boot under
// BIOS, the EFI file boots under UEFI from the drive (an image carries no EFI
// boot image), and the entries that start GRUB4DOS, which is not shipped,
// are left out and named once. One EFI entry comes from an Extra catalog as
// earlier versions wrote it ("chainloader /name_iso") and boots the same.
// Every line that stays leads to something that boots (the menu check), on
// both roads and after "Update menu".
#include "boot_harness.h"
#include "boot_menus.h"
#include "../builder/menu_paths.h"
#include "../builder/whole_driver.h"
#include "bootmenu/grub_menu.h"
#include "bootmenu/syslinux_menu.h"
#include "core/appversion.h"
#include "core/catalog_readers.h"
#include "core/cipher.h"
#include "core/ini.h"
#include "core/xmlfile.h"
#include "dialogs/user_entries.h"

#include <gtest/gtest.h>
#include <pugixml.hpp>

namespace {

const char* kIpxeIso = "/usr/lib/ipxe/ipxe.iso";
const char* kIpxeEfi = "/usr/lib/ipxe/ipxe.efi";
const char* kIpxeBanner = "Open Source Network Boot Firmware";

// The entries, one per mode, and the older EFI entry; names start with
// distinct letters, the syslinux menus' hotkeys.
struct ModeEntry {
    const char* name;
    const char* file;
    int mode;
};
const ModeEntry kEntries[] = {
    {"EFI net", "ipxe.efi", ModeEfi},
    {"Old EFI net", "ipxe-old.efi", ModeEfi},
    {"Memdisk net", "memdisk.iso", ModeMemdisk},
    {"Raw net", "raw.iso", ModeMemdiskRaw},
    {"Grub net", "grub.iso", ModeGrub},
    {"Grub in RAM net", "grubram.iso", ModeGrubRam},
    {"Automenu net", "auto.iso", ModeAutomenu},
};

QString NeedsGrub4dos(const QString& name, const QString& loader)
{
    return "Menu entry \"" + name + "\" left out: it needs GRUB4DOS (" + loader + "), which this program does not ship";
}
const QString kGrubLoader = QStringLiteral("/boot/grub/grub.exe");

// What the suite checks and boots, built once.
struct Built {
    bool ok = false;
    QString error;
    QString disk, iso;
    QStringList driveReport, imageReport, updateReport;
    QStringList driveMissing, imageMissing, updateMissing;
    QString driveRecord, driveExtraGrub, imageExtraGrub;
    bool catalogKept = false;
};

// The older form of the EFI entry's lines, as earlier versions stored them.
bool MakeEntryOld(const QString& catalog, const QString& key, const QString& name, QString* why)
{
    pugi::xml_document doc;
    if (!ParseXml(LoadCipheredXml(catalog, key), doc, why))
        return false;
    for (pugi::xml_node e : doc.document_element().children("software")) {
        if (QString::fromUtf8(e.attribute("name").value()) != name)
            continue;
        for (pugi::xml_node r : e.child("regole").children("regola")) {
            if (QString::fromUtf8(r.attribute("name").value()) != "CreaMenuGRUB2")
                continue;
            const QString now = DecipherString(QString::fromUtf8(r.text().get()).trimmed(), key);
            QString old = now;
            old.replace("|chainloader /Extra/name_iso|", "|chainloader /name_iso|");
            if (old == now) {
                *why = "no new EFI line in " + now;
                return false;
            }
            r.text().set(EncipherString(old, key).toUtf8().constData());
            SaveCipheredXml(catalog, WriteXmlDocument(doc), key);
            return true;
        }
    }
    *why = name + " not found";
    return false;
}

class ExtraModesBoot : public ::testing::Test {
protected:
    static QTemporaryDir* keep;
    static Built built;

    static bool Fail(const QString& why)
    {
        built.error = why;
        return false;
    }

    static void SetUpTestSuite()
    {
        if (!QFileInfo::exists(kIpxeIso) || !QFileInfo::exists(kIpxeEfi))
            return;
        keep = new QTemporaryDir;
        built.ok = Build();
    }

    static bool Build()
    {
        JobProgramFolder app;
        if (!app.HasPayload())
            return Fail("no payload");
        {
            IniFile ini(app.path() + "/CFG/VELKO.ini");
            ini.WriteString("Settings", "UEFI", "GRUB2");
            ini.WriteString("USB", "TimeoutUseUSB", "0");
            ini.WriteString("ISO", "TimeoutUseISO", "0");
        }
        // The images the user picked, one file each.
        const QString images = keep->path() + "/images/";
        QDir().mkpath(images);
        const QString catalog = app.path() + "/CFG/" + ExtraCatalogName;
        const QString& key = app.Context().keys.dataKey;
        for (const ModeEntry& m : kEntries) {
            QFile::copy(m.mode == ModeEfi ? kIpxeEfi : kIpxeIso, images + m.file);
            ExtraEntryValues v;
            v.name = m.name;
            v.nameISO = m.file;
            v.derived = false;
            v.mode = m.mode;
            if (AddExtraEntry(catalog, key, v) != SaveOutcome::Saved)
                return Fail(QString("entry ") + m.name + " not saved");
        }
        QString why;
        if (!MakeEntryOld(catalog, key, "Old EFI net", &why))
            return Fail("older entry: " + why);
        const QByteArray catalogBefore = ReadWholeFile(catalog);

        CatalogLists cat = LoadShippedCatalogs(app.Context());
        cat.CatalogEXT = LoadCatalog(app.Context(), ExtraCatalogName, cat.CatalogDER);
        if (cat.CatalogEXT.size() != qsizetype(std::size(kEntries)))
            return Fail("the Extra catalog reads back " + QString::number(cat.CatalogEXT.size()) + " entries");
        auto bound = [&] {
            SoftwareList extras;
            for (const SoftwarePtr& e : cat.CatalogEXT) {
                SoftwarePtr copy = CloneSoftware(*e);
                copy->IsoPath = images;
                copy->IsoFileName = e->NameISO;
                extras << copy;
            }
            return extras;
        };

        {
            SeamDrive drive("STICK");
            CreateTh* job = NewUsbJob(app.Context(), drive, "STICK", {}, cat, false, true);
            job->ExtraList = bound();
            const JobOutcome out = RunJob(job);
            if (!out.usbDone || !out.stopSuccess)
                return Fail("USB job: " + out.Report());
            built.driveReport = out.reports;
            built.driveMissing = CheckMenuPaths(drive.MountDir()).missing;
            built.driveRecord = QString::fromUtf8(ReadWholeFile(drive.MountDir() + "/VELKO/software.xml"));
            built.driveExtraGrub = QString::fromUtf8(ReadWholeFile(drive.MountDir() + "/boot/grub/extra.cfg"));
            built.disk = keep->path() + "/usb-disk.img";
            if (!FatImage::WrapInDisk(drive.part, built.disk, &why))
                return Fail("wrap: " + why);

            // "Update menu" over the drive: its menus again from its record.
            MenuContext ctx = MakeRebuildContext(app.Context(), drive.MountDir());
            ctx.programVersion = GetVersionString();
            ctx.catalogs = MenuListsOf(cat);
            ctx.callbacks.report = [](const QString& line) { built.updateReport << line; };
            if (!WriteSyslinuxMenu(ctx).ok() || !WriteEfiMenu(ctx).ok())
                return Fail("update menu: " + built.updateReport.join('\n'));
            built.updateMissing = CheckMenuPaths(drive.MountDir()).missing;
        }

        built.iso = keep->path() + "/velko.iso";
        CreateTh* job = NewIsoJob(app.Context(), built.iso, {}, cat, true);
        job->ExtraList = bound();
        const JobOutcome out = RunJob(job);
        if (!out.isoDone || !out.stopSuccess)
            return Fail("ISO job: " + out.Report());
        built.imageReport = out.reports;
        const QString tree = keep->path() + "/iso-tree";
        if (const QString unpacked = UnpackIsoTree(built.iso, tree); !unpacked.isEmpty())
            return Fail("unpack: " + unpacked);
        built.imageMissing = CheckMenuPaths(tree).missing;
        built.imageExtraGrub = QString::fromUtf8(ReadWholeFile(tree + "/boot/grub/extra.cfg"));
        QDir(tree).removeRecursively();
        built.catalogKept = ReadWholeFile(catalog) == catalogBefore;
        return true;
    }

    static void TearDownTestSuite()
    {
        delete keep;
        keep = nullptr;
    }

    void SetUp() override
    {
        if (!QFileInfo::exists(kIpxeIso) || !QFileInfo::exists(kIpxeEfi))
            GTEST_SKIP() << "ipxe missing";
        ASSERT_TRUE(built.ok) << built.error.toStdString();
    }
    void NeedQemu()
    {
        if (FindProgram("qemu-system-x86_64").isEmpty())
            GTEST_SKIP() << "qemu missing";
    }
};
QTemporaryDir* ExtraModesBoot::keep = nullptr;
Built ExtraModesBoot::built;

void ExpectNamedOnce(const QStringList& report, const QStringList& lines)
{
    for (const QString& line : lines)
        EXPECT_EQ(report.count(line), 1) << line.toStdString() << "\n--- report:\n" << report.join('\n').toStdString();
}

} // namespace

// What stays in the menus boots, on the drive, after "Update menu" and in
// the image; the GRUB4DOS entries are named once each (the auto-menu one
// only on the drive: it has no line in an image); the catalog the user
// keeps is left as it was, the drive's record names the EFI file in
// /Extra/ for the older entry too.
TEST_F(ExtraModesBoot, WhatStaysBootsAndTheGrub4dosEntriesAreNamedOnce)
{
    EXPECT_TRUE(built.driveMissing.isEmpty()) << built.driveMissing.join('\n').toStdString();
    EXPECT_TRUE(built.updateMissing.isEmpty()) << built.updateMissing.join('\n').toStdString();
    EXPECT_TRUE(built.imageMissing.isEmpty()) << built.imageMissing.join('\n').toStdString();

    const QStringList onTheDrive{NeedsGrub4dos("Grub net", kGrubLoader), NeedsGrub4dos("Grub in RAM net", kGrubLoader),
                                 NeedsGrub4dos("Automenu net", "/_ISO_/BOOT/grub.exe")};
    ExpectNamedOnce(built.driveReport, onTheDrive);
    ExpectNamedOnce(built.updateReport, onTheDrive);
    ExpectNamedOnce(built.imageReport, onTheDrive.mid(0, 2));
    for (const QStringList* report : {&built.driveReport, &built.updateReport, &built.imageReport}) {
        EXPECT_EQ(report->filter("left out").size(), report == &built.imageReport ? 2 : 3)
            << report->join('\n').toStdString();
        EXPECT_TRUE(report->filter("UEFI").isEmpty()) << report->join('\n').toStdString();
    }

    EXPECT_TRUE(built.catalogKept);
    EXPECT_TRUE(built.driveRecord.contains("|chainloader /Extra/ipxe-old.efi|# Testing EFI</CreaMenuGRUB2>"))
        << built.driveRecord.toStdString();
    EXPECT_FALSE(built.driveRecord.contains("chainloader /ipxe")) << built.driveRecord.toStdString();
    for (const QString* menu : {&built.driveExtraGrub, &built.imageExtraGrub}) {
        EXPECT_TRUE(menu->contains("configfile /Extra/ipxe.efi.cfg")) << menu->toStdString();
        EXPECT_TRUE(menu->contains("configfile /Extra/ipxe-old.efi.cfg")) << menu->toStdString();
    }
}

// Each memdisk mode boots on one road (the other road's line is the same
// one, and the menu check finds its file): "memdisk in RAM" from the drive.
TEST_F(ExtraModesBoot, UsbBiosMemdiskEntryBoots)
{
    NeedQemu();
    boot::QemuOptions o;
    o.disk = built.disk;
    boot::BootFromSyslinuxMenusToScreen(o, "e", "m", kIpxeBanner, "usb-bios-extra-memdisk");
}

// GRUB's Extra menu: "<== back", the EFI entry, the older EFI entry; each
// opens its own menu, whose line below "<== back" chainloads the file in
// /Extra/.
TEST_F(ExtraModesBoot, UsbUefiEfiEntriesBootTheNewLineAndTheOlderOne)
{
    NeedQemu();
    for (const int downs : {1, 2}) {
        SCOPED_TRACE(downs == 1 ? "EFI net" : "Old EFI net");
        boot::BootDriveFromGrubMenus(built.disk, {0, downs, 1}, kIpxeBanner,
                                     "usb-uefi-extra-" + QString::number(downs));
    }
}

// "memdisk in RAM - raw" from the image.
TEST_F(ExtraModesBoot, IsoBiosMemdiskRawEntryBoots)
{
    NeedQemu();
    boot::QemuOptions o;
    o.cdrom = built.iso;
    boot::BootFromSyslinuxMenusToScreen(o, "e", "r", kIpxeBanner, "iso-bios-extra-raw");
}
