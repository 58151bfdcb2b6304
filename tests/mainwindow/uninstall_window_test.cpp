// Removing an entry from a built drive, rebuilding its menus and the
// Windows repair items, through the window as the user meets it: the drive
// is found by the search, the row double-clicked or its popup item
// triggered, the question answered by the scripted prompts.
#include "boot_harness.h"
#include "../builder/whole_driver.h"
#include "builder/drive_record.h"
#include "builder/uninstall.h"
#include "core/drive_files.h"
#include "core/ini.h"
#include "core/utils.h"
#include "drive_window.h"
#include "mainwindow/controllers/uninstall_controller.h"

#include "mainwindow/pages/catalog_block.h"

#include <QPlainTextEdit>
#include <QStackedWidget>
#include <QStatusBar>
#include <QTreeView>

namespace {

// A window whose search finds /dev/sdb1 (FAT32) and /dev/sdd1 (NTFS)
// mounted on folders of the test, both in the mount table.
struct UninstallWindow : DriveWindow {
    QString fat, ntfs;
    // fatFolder: the FAT32 drive's mount folder (default: one of the test).
    explicit UninstallWindow(const QString& fatFolder = {})
    {
        fat = MountedDrive("/dev/sdb1", 4000000, 2048, fatFolder) + "/";
        ntfs = MountedDrive("/dev/sdd1", 4000000) + "/";
        form.Item("MenuUSBNTFS")->setChecked(true);
        Mount(true);
    }
    // The mount table shows the drives mounted, or not.
    void Mount(bool mounted)
    {
        const QString table = mounted ? "40 1 0:51 / " + fat.chopped(1) + " rw shared:1 - vfat /dev/sdb1 rw\n" +
                                            "41 1 0:52 / " + ntfs.chopped(1) + " rw shared:1 - ntfs3 /dev/sdd1 rw\n"
                                      : QString();
        form.Program().machine->mountTable = [table]() -> std::optional<QString> { return table; };
    }
    // The first two catalog entries with Uninstall rules, installed on the
    // FAT32 drive with their files, their uninstall records and their drive
    // record as a build writes it; the first is returned, the second is the
    // neighbour that must stay.
    // InstallOne, then the drive search with the password answered: the
    // entry, or null when either failed.
    SoftwarePtr InstallAndSearch(CatalogList& list)
    {
        const SoftwarePtr entry = InstallOne(list);
        if (!entry)
            return nullptr;
        prompts.QueueText(QString::fromUtf8(kPassword));
        return Search() ? entry : nullptr;
    }
    SoftwarePtr InstallOne(CatalogList& list)
    {
        const std::pair<CatalogList, const SoftwareList*> lists[] = {{CatalogList::Utility,
                                                                      &form.Catalogs().CatalogUTI},
                                                                     {CatalogList::Linux, &form.Catalogs().CatalogLNX}};
        SoftwareList chosen;
        QByteArray folders = "[Folders]\n", sections;
        for (const auto& [l, entries] : lists)
            for (const SoftwarePtr& e : *entries) {
                QStringList items;
                for (const Rule& r : e->Rules)
                    if (r.Name == "Uninstall")
                        items << UninstallItems(*e, r.Value, "image.iso");
                if (items.isEmpty() || chosen.size() == 2)
                    continue;
                if (chosen.isEmpty()) {
                    list = l;
                    installedItems = items;
                } else {
                    otherItems = items;
                }
                for (const QString& item : items) {
                    WriteWholeFile(fat + item + "/file.bin", "x");
                    folders += item.toUtf8() + "=1\n";
                }
                sections += "[" + e->ID.toUtf8() + "]\nNomeFileISO=image.iso\n";
                chosen << e;
            }
        if (chosen.size() < 2)
            return nullptr;
        WriteWholeFile(fat + "VELKO/_uninstall", folders + sections);
        SoftwareList record = {CloneSoftware(*chosen[1]), CloneSoftware(*chosen[0])};
        const auto written = driverecord::UpdateSoftwareXml(app.path(), record, form.Catalogs().CatalogDER, fat,
                                                            app.path() + "/Temp", {});
        EXPECT_TRUE(written.ok) << written.error.toStdString();
        other = chosen[1];
        return chosen[0];
    }
    int Row(CatalogList list, const QString& id) const
    {
        CatalogListModel* m = form.Tabs().Model(list);
        for (int r = 0; r < m->rowCount(); ++r)
            if (m->Entry(r)->ID == id)
                return r;
        return -1;
    }
    // The user's double click on the entry's row.
    void DoubleClick(CatalogList list, const QString& id)
    {
        QTreeView* view = form.Block(list)->View();
        const QModelIndex source = form.Tabs().Model(list)->index(Row(list, id), 0);
        const QModelIndex shown = form.Block(list)->Filter()->mapFromSource(source);
        ASSERT_TRUE(shown.isValid());
        emit view->doubleClicked(shown);
    }
    // Waits for the job's end and the drive's new reading.
    [[nodiscard]] bool WaitForJob(std::optional<bool>* removed = nullptr)
    {
        QSignalSpy ended(&form.Uninstall(), &UninstallController::jobEnded);
        QSignalSpy reloaded(&form.Drive(), &DriveController::reloaded);
        if (!ended.wait(60000))
            return false;
        if (removed)
            *removed = ended.first().first().toBool();
        return reloaded.count() > 0 || reloaded.wait(60000);
    }
    // The menu files of the FAT32 drive that name text, relative to its root.
    QStringList MenusNaming(const QString& text) const
    {
        QStringList out;
        for (const QString& f : ListFilesNoLinks(fat))
            if (f.endsWith(".cfg") && QString::fromUtf8(ReadWholeFile(f)).contains(text))
                out << f.mid(fat.size());
        return out;
    }
    QString Report() const { return form.findChild<QPlainTextEdit*>("ReportEdit")->toPlainText(); }
    QStringList installedItems, otherItems;
    SoftwarePtr other;
};

TEST(UninstallWindow, DoubleClickRemovesTheEntryAndTheDriveReadingClearsItsMark)
{
    UninstallWindow w;
    CatalogList list{};
    const SoftwarePtr entry = w.InstallAndSearch(list);
    ASSERT_TRUE(entry);
    ASSERT_TRUE(w.Marked(list, entry->ID));
    w.form.Item("MenuUSBEFI")->setChecked(true);
    w.form.Item("MenuUSBUpdateMenu")->trigger();
    const QStringList namingBefore = w.MenusNaming(entry->Name);

    // No: nothing happens.
    w.prompts.QueueConfirm(false);
    w.DoubleClick(list, entry->ID);
    EXPECT_FALSE(w.form.Uninstall().Running());
    EXPECT_TRUE(QFileInfo::exists(w.fat + w.installedItems.first()));

    w.prompts.Clear();
    w.prompts.QueueConfirm(true);
    w.DoubleClick(list, entry->ID);
    const auto asked = w.prompts.CallsOf("confirm");
    ASSERT_EQ(asked.size(), 1);
    EXPECT_EQ(asked[0].title, "Remove " + entry->Name);
    EXPECT_EQ(asked[0].text, "Do you want to delete " + entry->Name + " from USB?");
    // Job mode: the drive items are off until the job's end.
    EXPECT_TRUE(w.form.Uninstall().Running());
    EXPECT_FALSE(w.form.Item("MenuUSBUpdateMenu")->isEnabled());
    EXPECT_EQ(w.form.findChild<QStackedWidget*>("PageControl")->currentWidget()->objectName(), "TabREP");
    // The mark stays until the drive says otherwise.
    EXPECT_TRUE(w.Marked(list, entry->ID));

    std::optional<bool> removed;
    ASSERT_TRUE(w.WaitForJob(&removed));
    EXPECT_EQ(removed, true);
    for (const QString& item : w.installedItems)
        EXPECT_FALSE(QFileInfo::exists(w.fat + item)) << item.toStdString();
    for (const QString& item : w.otherItems)
        EXPECT_TRUE(QFileInfo::exists(w.fat + item + "/file.bin")) << item.toStdString();
    EXPECT_EQ(ReadSoftwareXmlIds(w.fat), QStringList{w.other->ID});
    EXPECT_FALSE(w.Marked(list, entry->ID));
    EXPECT_TRUE(w.form.Catalogs().CatalogUTI.contains(w.other) ? w.Marked(CatalogList::Utility, w.other->ID)
                                                               : w.Marked(CatalogList::Linux, w.other->ID));
    const QString report = w.Report();
    EXPECT_TRUE(report.contains("Start to uninstall " + entry->Name));
    EXPECT_TRUE(report.contains("Software " + entry->Name + " uninstalled!"));
    ASSERT_TRUE(QFileInfo::exists(w.fat + "syslinux.cfg"));
    // The menus were rebuilt from the record: only the tools menus, which
    // list the catalog's tools whatever the drive holds, still name it.
    const QStringList namingAfter = w.MenusNaming(entry->Name);
    EXPECT_LT(namingAfter.size(), namingBefore.size());
    EXPECT_FALSE(w.MenusNaming(w.other->Name).isEmpty());
    for (const QString& f : namingAfter)
        EXPECT_TRUE(f == "VELKO/tools.cfg" || f == "boot/grub/grub.cfg") << f.toStdString();
    // Idle again.
    EXPECT_TRUE(w.form.Item("MenuUSBUpdateMenu")->isEnabled());
    EXPECT_TRUE(w.form.RunningJob().isEmpty());
    EXPECT_EQ(w.form.StatusPanelText(1), "Software " + entry->Name + " uninstalled!");

    // The report tab after the uninstall, as the user sees it; the picture
    // for the documentation when VELKO_SCREENSHOT_DIR names a folder.
    // (Not shown: an activation would start the update check over the
    // job's last word in the status line.)
    w.form.resize(1100, 760);
    const QImage shot = w.form.grab().toImage();
    EXPECT_FALSE(shot.isNull());
    if (const QString dir = qEnvironmentVariable("VELKO_SCREENSHOT_DIR"); !dir.isEmpty()) {
        EXPECT_TRUE(shot.save(dir + "/uninstall.png"));
    }
}

TEST(UninstallWindow, PopupItemAndARefusedJobKeepTheMark)
{
    UninstallWindow w;
    CatalogList list{};
    const SoftwarePtr entry = w.InstallAndSearch(list);
    ASSERT_TRUE(entry);
    // A record that no longer parses: nothing is removed, the mark stays
    // and the window leaves its job state.
    WriteWholeFile(w.fat + "VELKO/software.xml.back", "<ISOs><software ID=");
    ASSERT_TRUE(w.form.OpenPopupList(list, w.Row(list, entry->ID)));
    EXPECT_TRUE(w.form.Item("PopupUninstall")->isEnabled());
    const QByteArray xml = ReadWholeFile(w.fat + "VELKO/software.xml");
    WriteWholeFile(w.fat + "VELKO/software.xml", xml.left(xml.size() / 2));
    w.prompts.QueueConfirm(true);
    w.form.Item("PopupUninstall")->trigger();
    EXPECT_EQ(w.prompts.CallsOf("confirm").size(), 1);
    std::optional<bool> removed;
    ASSERT_TRUE(w.WaitForJob(&removed));
    EXPECT_EQ(removed, false);
    EXPECT_EQ(ReadWholeFile(w.fat + "VELKO/software.xml"), xml.left(xml.size() / 2));
    EXPECT_EQ(ReadWholeFile(w.fat + "VELKO/software.xml.back"), "<ISOs><software ID=");
    EXPECT_TRUE(w.Report().contains("is left as it is"));
    EXPECT_TRUE(w.form.RunningJob().isEmpty());
    EXPECT_TRUE(w.form.Item("MenuUSBUpdateMenu")->isEnabled());
    EXPECT_FALSE(w.form.Uninstall().Running());
}

TEST(UninstallWindow, UnmountedDriveIsNotTouchedAndTheSearchRunsAgain)
{
    UninstallWindow w;
    CatalogList list{};
    const SoftwarePtr entry = w.InstallAndSearch(list);
    ASSERT_TRUE(entry);
    ASSERT_TRUE(w.Marked(list, entry->ID));
    w.Mount(false);
    QSignalSpy searched(&w.form.Drive(), &DriveController::searchFinished);
    w.prompts.QueueConfirm(true);
    w.DoubleClick(list, entry->ID);
    EXPECT_TRUE(w.prompts.Messages().join('\n').contains("No USB ready!"));
    EXPECT_FALSE(w.form.Uninstall().Running());
    EXPECT_TRUE(searched.wait(60000));
    for (const QString& item : w.installedItems)
        EXPECT_TRUE(QFileInfo::exists(w.fat + item));
}

TEST(UninstallWindow, UpdateMenuOnFat32NtfsAndRecordlessDrives)
{
    UninstallWindow w;
    const QByteArray record = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<ISOs>\n</ISOs>\n";
    WriteWholeFile(w.fat + "VELKO/software.xml", record);
    WriteWholeFile(w.ntfs + "VELKO/software.xml", record);
    w.prompts.QueueText(QString::fromUtf8(kPassword));
    ASSERT_TRUE(w.Search());
    w.form.Item("MenuUSBEFI")->setChecked(true);
    struct Case {
        const char* device;
        QString root;
        bool record;
        bool grub; // the GRUB2 menus written too
    };
    QTemporaryDir empty;
    const Case cases[] = {{"/dev/sdb1", w.fat, true, true}, {"/dev/sdd1", w.ntfs, true, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.device);
        w.Choose(c.device);
        w.prompts.Clear();
        ASSERT_TRUE(w.form.Item("MenuUSBUpdateMenu")->isEnabled());
        w.form.Item("MenuUSBUpdateMenu")->trigger();
        EXPECT_TRUE(QFileInfo::exists(c.root + "syslinux.cfg"));
        EXPECT_EQ(QFileInfo::exists(c.root + "boot/grub/grub.cfg"), c.grub);
        EXPECT_EQ(w.form.StatusPanelText(1), "Finish");
        EXPECT_TRUE(w.prompts.Messages().isEmpty());
    }
    // Without the record: the message, no menus.
    QFile::remove(w.fat + "VELKO/software.xml");
    QFile::remove(w.fat + "syslinux.cfg");
    w.Choose("/dev/sdb1");
    w.prompts.Clear();
    w.form.Item("MenuUSBUpdateMenu")->trigger();
    EXPECT_EQ(w.prompts.Messages(), QStringList{"File software.xml not found"});
    EXPECT_FALSE(QFileInfo::exists(w.fat + "syslinux.cfg"));
    EXPECT_EQ(w.form.StatusPanelText(1), "Finish");

    // A drive whose VELKO folder is a link: no menu is written, there or
    // through the link.
    QTemporaryDir elsewhere;
    WriteWholeFile(elsewhere.path() + "/software.xml", record);
    QDir(w.ntfs + "VELKO").removeRecursively();
    ASSERT_TRUE(QFile::link(elsewhere.path(), w.ntfs + "VELKO"));
    QFile::remove(w.ntfs + "syslinux.cfg");
    w.Choose("/dev/sdd1");
    w.prompts.Clear();
    w.form.Item("MenuUSBUpdateMenu")->trigger();
    EXPECT_TRUE(w.Report().contains("VELKO on the drive ")) << w.Report().toStdString();
    EXPECT_TRUE(w.Report().contains(" is a link: nothing is written through it"));
    EXPECT_FALSE(QFileInfo::exists(w.ntfs + "syslinux.cfg"));
    EXPECT_EQ(QDir(elsewhere.path()).entryList(QDir::Files), QStringList{"software.xml"});
}

TEST(UninstallWindow, WindowsRepairItemsStayHiddenAndSayWhatTheyCanDo)
{
    UninstallWindow w;
    WriteWholeFile(w.fat + "VELKO/software.xml", "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<ISOs>\n</ISOs>\n");
    w.prompts.QueueText(QString::fromUtf8(kPassword));
    ASSERT_TRUE(w.Search());
    w.form.ShowWindowsTabUnavailable(); // as the start-up leaves the window
    for (const char* item : {"MenuUSBFixTivanel", "MenuUSBFixBootsect"})
        EXPECT_FALSE(w.form.Item(item)->isVisible()) << item;
    w.form.Uninstall().FixTivanel();
    w.form.Uninstall().FixBootsect();
    const QString report = w.Report();
    EXPECT_TRUE(report.contains("Starting fixing tivanel"));
    EXPECT_TRUE(report.contains("holds no Tivanel programs"));
    EXPECT_TRUE(report.contains("Ending fixing tivanel"));
    EXPECT_TRUE(report.contains("BOOTSECT.exe and syslinux.exe are not available"));
}

// A drive built for real (Memtest86+, iPXE, the live entry and an Extra
// item of the user's own catalog) loses Memtest86+ by a double click and
// the Extra item by the controller's own start: their files and records
// go, the menus no longer name them, the drive still boots the live entry.
TEST(UninstallWindow, BuiltDriveLosesEntriesAndStillBootsTheLiveEntry)
{
    const char* memtest = "/usr/lib/memtest86+/memtest86+x64.iso";
    const char* ipxe = "/usr/lib/ipxe/ipxe.iso";
    if (!QFileInfo::exists(memtest) || !QFileInfo::exists(ipxe) || FindProgram("qemu-system-x86_64").isEmpty())
        GTEST_SKIP() << "qemu, memtest86+ or ipxe missing";
    const boot::LiveIso& live = boot::SharedVersionedLiveIso();
    ASSERT_TRUE(live.ok) << live.error.toStdString();
    SeamDrive drive("VELKO");
    UninstallWindow w(drive.MountDir());
    buildsteps::SetStepPausesEnabled(false);
    IniFile(w.app.cfg("VELKO.ini")).WriteString("USB", "TimeoutUseUSB", "0");
    QTemporaryDir files;
    WriteWholeFile(files.path() + "/my tool.img", "the user's image");
    auto extra = std::make_shared<Software>();
    extra->ID = "s-ex-mytool";
    extra->Name = "My tool";
    extra->CatalogFile = "QEB_EXT.xml";
    extra->IsoPath = files.path() + "/";
    extra->IsoFileName = "my tool.img";
    // What the Extra editor writes: the root's Extra folder and the image's name.
    extra->Rules = {{"Uninstall", "/Extra/name_iso"}};
    CreateTh* job = NewUsbJobAt(w.form.Program(), drive.MountDir(), drive.part, "VELKO",
                                {BoundClone(w.form.Catalogs(), "s-uti-memtest86plus-01", memtest),
                                 BoundClone(w.form.Catalogs(), "s-uti-ipxe-01", ipxe),
                                 BoundClone(w.form.Catalogs(), "s-lnx-debian-live-01", live.iso)},
                                w.form.Catalogs(), false, false);
    job->ExtraList = {extra};
    const JobOutcome built = RunJob(job);
    buildsteps::SetStepPausesEnabled(true);
    ASSERT_TRUE(built.usbDone && built.stopSuccess) << built.Report().toStdString();
    const QString root = drive.MountDir() + "/";
    EXPECT_EQ(IniFile(root + "VELKO/_uninstall").ReadString("Folders", "Extra/my tool.img"), "1");
    ASSERT_TRUE(QFileInfo::exists(root + "memtest86"));

    w.prompts.QueueText(QString::fromUtf8(kPassword));
    ASSERT_TRUE(w.Search());
    ASSERT_TRUE(w.Marked(CatalogList::Utility, "s-uti-memtest86plus-01"));
    w.prompts.QueueConfirm(true);
    w.DoubleClick(CatalogList::Utility, "s-uti-memtest86plus-01");
    std::optional<bool> removed;
    ASSERT_TRUE(w.WaitForJob(&removed));
    EXPECT_EQ(removed, true);
    EXPECT_FALSE(QFileInfo::exists(root + "memtest86"));
    EXPECT_TRUE(QFileInfo::exists(root + "ipxe"));
    EXPECT_FALSE(w.Marked(CatalogList::Utility, "s-uti-memtest86plus-01"));
    EXPECT_TRUE(w.Marked(CatalogList::Utility, "s-uti-ipxe-01"));
    for (const QString& f : w.MenusNaming("Memtest86+"))
        EXPECT_TRUE(f == "VELKO/tools.cfg" || f == "boot/grub/grub.cfg") << f.toStdString();

    w.form.Uninstall().StartUninstall(extra);
    ASSERT_TRUE(w.WaitForJob(&removed));
    EXPECT_EQ(removed, true);
    EXPECT_FALSE(QFileInfo::exists(root + "Extra/my tool.img"));
    EXPECT_FALSE(IniFile(root + "VELKO/_uninstall").ValueExists("Folders", "Extra/my tool.img"));
    EXPECT_EQ(ReadSoftwareXmlIds(root), QStringList({"s-uti-ipxe-01", "s-lnx-debian-live-01"}));

    // The drive as it is now, packed into its partition and booted.
    ASSERT_TRUE(drive.seam->Unmount());
    // The seam's pack makes the file system anew: the boot loader goes back
    // in as the program's bootable step puts it there.
    ASSERT_EQ(RunTool("syslinux", {"--install", "--directory", "/VELKO", drive.part}).exitCode, 0);
    QTemporaryDir keep;
    QString why;
    ASSERT_TRUE(FatImage::WrapInDisk(drive.part, keep.path() + "/usb.img", &why)) << why.toStdString();
    boot::QemuOptions o;
    o.disk = keep.path() + "/usb.img";
    o.firmware = boot::QemuOptions::Firmware::Bios;
    boot::QemuRun q(o);
    ASSERT_TRUE(q.Start()) << q.LastError().toStdString();
    QByteArray frame;
    ASSERT_TRUE(boot::WaitForMenu(*q.MonitorClient(), &frame)) << "no syslinux menu";
    ASSERT_TRUE(boot::OpenSubmenu(*q.MonitorClient(), "l", &frame)) << "Linux menu did not open";
    ASSERT_TRUE(boot::ChooseMenuLine(*q.MonitorClient(), "d", &frame));
    EXPECT_TRUE(q.WaitForSerial(boot::kLiveMarker)) << q.SerialText().right(2000).toStdString();
}

} // namespace
