// The drive search, the chosen drive on the report tab and its installed
// entries, through the window's own actions: sudo, fdisk and the listings
// are served, a drive is a folder of the test.
#include "core/drive_files.h"
#include "core/sudo_mount.h"
#include "core/usb_detect.h"
#include "core/utils.h"
#include "fake_sudo.h"
#include "mainwindow/controllers/catalog_tabs.h"
#include "mainwindow/controllers/drive_controller.h"
#include "mainwindow/controllers/selection.h"
#include "mainwindow/models/catalog_icons.h"
#include "mainwindow/controllers/startup.h"
#include "mainwindow/formmain.h"
#include "mainwindow/pages/report_page.h"
#include "mainwindow/pages/shape_image.h"
#include "window_fixture.h"

#include <QAction>
#include <QComboBox>
#include <QDir>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTimer>
#include <gtest/gtest.h>

namespace {
const QByteArray kPassword = "s3cret pw;$(x)";

// Two sticks with FAT32 partitions 1 and 10, a FAT32 partition 2, an NTFS
// drive, and a FAT32 partition on the disk the running system lives on.
const QByteArray kFdisk = R"(Disk /dev/sdb: 14.5 GiB, 15502147584 bytes, 30277632 sectors
Disk model: Ultra Fit
Disklabel type: dos

Device     Boot    Start      End  Sectors  Size Id Type
/dev/sdb1  *        2048 10487807 10485760    5G  c W95 FAT32 (LBA)
/dev/sdb2       10487808 12584959  2097152    1G  c W95 FAT32 (LBA)
/dev/sdb10      28180480 30277631  2097152    1G  b W95 FAT32

Disk /dev/sdc: 7.5 GiB, 8053063680 bytes, 15728640 sectors
Disklabel type: dos

Device     Boot   Start      End  Sectors  Size Id Type
/dev/sdc1          2048  7864319  7862272  3.7G  c W95 FAT32 (LBA)
/dev/sdc10      7864320 15728639  7864320  3.8G  c W95 FAT32 (LBA)

Disk /dev/sdd: 58.59 GiB, 62914560000 bytes, 122880000 sectors
Disklabel type: dos

Device     Boot Start       End   Sectors  Size Id Type
/dev/sdd1        2048 122879999 122877952 58.6G  7 HPFS/NTFS/exFAT

Disk /dev/sde: 238.47 GiB, 256060514304 bytes, 500118192 sectors
Disklabel type: dos

Device     Boot Start       End   Sectors  Size Id Type
/dev/sde1  *     2048 500118191 500116144  238G  c W95 FAT32 (LBA)
)";
const QByteArray kById =
    "total 0\n"
    "lrwxrwxrwx 1 root root 10 Dec 12 10:05 usb-SanDisk_Ultra_Fit_4C530001-0:0-part1 -> ../../sdb1\n"
    "lrwxrwxrwx 1 root root 10 Dec 12 10:05 ata-WDC_WD5000_WX11A-part1 -> ../../sdc1\n";
const QByteArray kByLabel = "total 0\nlrwxrwxrwx 1 root root 10 Dec 12 10:05 MY\\x20STICK -> ../../sdb1\n";
const QByteArray kByUuid = "total 0\nlrwxrwxrwx 1 root root 10 Dec 12 10:05 1A2B-3C4D -> ../../sdb1\n";
const QByteArray kDfHeader = "Filesystem     1K-blocks    Used Available Use% Mounted on\n";

// The test's system disk: sde, behind "/" of a made-up mountinfo and sysfs.
class SystemDiskSde {
public:
    SystemDiskSde()
    {
        const QString r = sys_.path();
        QDir().mkpath(r + "/devices/pci/block/sde/sde1");
        WriteWholeFile(r + "/devices/pci/block/sde/sde1/partition", "1\n");
        QDir().mkpath(r + "/class/block");
        QDir().mkpath(r + "/dev/block");
        QFile::link(r + "/devices/pci/block/sde/sde1", r + "/class/block/sde1");
        QFile::link(r + "/devices/pci/block/sde/sde1", r + "/dev/block/8:65");
        const QSet<QString> disks =
            SystemDisks("27 1 8:65 / / rw,relatime - vfat /dev/sde1 rw\n", "Filename Type Size Used Priority\n", r);
        SetSystemDisksForTests([disks] { return disks; });
    }
    ~SystemDiskSde() { SetSystemDisksForTests({}); }

private:
    QTemporaryDir sys_;
};

// The program folder with its catalogs read, the prompts scripted, sudo and
// the listings served.
struct DriveWindow {
    AppCopy app;
    FakeSudo sudo{kPassword};
    ServedListings listings;
    SystemDiskSde systemDisk;
    std::shared_ptr<ScriptedPrompts> scripted = std::make_shared<ScriptedPrompts>();
    TFormMain form{MakeProgramContext(app.path(), scripted)};
    ScriptedPrompts& prompts = *scripted;
    QTemporaryDir drives;

    DriveWindow()
    {
        LoadAllCatalogs(form);
        form.Drive().SetMountBase(drives.path() + "/mnt/VELKO");
        sudo.Serve({"fdisk", "-l"}, kFdisk);
        listings.Serve({"ls", "-l", "/dev/disk/by-id/"}, kById);
        listings.Serve({"ls", "-l", "/dev/disk/by-label/"}, kByLabel);
        listings.Serve({"ls", "-l", "/dev/disk/by-uuid/"}, kByUuid);
    }
    // A drive mounted on a folder of the test, with free 1K blocks.
    QString MountedDrive(const QString& device, qint64 freeKiB, qint64 usedKiB = 2048)
    {
        const QString folder = drives.path() + "/" + QFileInfo(device).fileName();
        QDir().mkpath(folder);
        listings.Serve({"df", device}, kDfHeader + device.toUtf8() + " " + QByteArray::number(freeKiB + usedKiB) +
                                           " " + QByteArray::number(usedKiB) + " " + QByteArray::number(freeKiB) +
                                           " 1% " + folder.toUtf8() + "\n");
        return folder;
    }
    // Starts the search the way the user does and waits for its end.
    bool Search()
    {
        QSignalSpy ended(&form.Drive(), &DriveController::searchFinished);
        form.Item("MenuUSBSearch")->trigger();
        return ended.wait(60000);
    }
    QStringList ComboItems() const
    {
        QStringList items;
        auto* combo = form.findChild<QComboBox*>("USBCombo");
        for (int i = 0; i < combo->count(); ++i)
            items << combo->itemText(i);
        return items;
    }
    QString Field(const char* name) const { return form.findChild<QLineEdit*>(name)->text(); }
    QString Caption() const { return form.findChild<QGroupBox*>("LabelGroupUSB")->title(); }
    QProgressBar* Gauge() const { return form.findChild<QProgressBar*>("SpazioUSBProgress"); }
    QColor SelectionColour() const
    {
        return form.findChild<QLabel*>("SpazioISO")->palette().color(QPalette::WindowText);
    }
    bool Installed(const SoftwareList& list, const QString& id) const
    {
        for (const SoftwarePtr& s : list)
            if (s->ID == id)
                return s->Installed;
        ADD_FAILURE() << "no entry " << id.toStdString();
        return false;
    }
    // The installed image on the entry's row, and the "Installed" item of
    // its tab's status filter.
    bool Marked(CatalogList list, const QString& id) const
    {
        CatalogListModel* m = form.Tabs().Model(list);
        for (int r = 0; r < m->rowCount(); ++r)
            if (m->Entry(r)->ID == id)
                return m->IconIndex(r, m->InstalledColumn()) == int(IconInstalled);
        ADD_FAILURE() << "no row " << id.toStdString();
        return false;
    }
    bool InstalledStatus(const char* combo) const
    {
        auto* c = form.findChild<QComboBox*>(combo);
        return c->count() == 5 && c->itemText(4) == "Installed";
    }
    void Choose(const QString& device)
    {
        auto* combo = form.findChild<QComboBox*>("USBCombo");
        combo->setCurrentIndex(combo->findText(device));
        form.USBComboChange();
    }
};

QStringList MountCommands(const FakeSudo& sudo, const QString& program)
{
    QStringList out;
    for (const QStringList& c : sudo.Commands())
        if (QFileInfo(c.value(0)).fileName() == program)
            out << c.mid(1).join(' ');
    return out;
}
} // namespace

TEST(DriveSearch, ListsTheQualifyingPartitionsAndAsksThePasswordOnce)
{
    DriveWindow w;
    for (const char* d : {"/dev/sdb1", "/dev/sdb10", "/dev/sdc1", "/dev/sdc10", "/dev/sdd1"})
        w.MountedDrive(d, 1000000);
    w.form.findChild<TImage*>("ImageTestISO")->setEnabled(true);
    w.prompts.QueueText(QString::fromUtf8(kPassword));

    struct Case {
        bool ntfs;
        QStringList expected;
    };
    const Case cases[] = {
        {false, {"/dev/sdb1", "/dev/sdb10", "/dev/sdc1", "/dev/sdc10"}},
        {true, {"/dev/sdb1", "/dev/sdb10", "/dev/sdc1", "/dev/sdc10", "/dev/sdd1"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ntfs ? "NTFS on" : "NTFS off");
        w.form.Item("MenuUSBNTFS")->setChecked(c.ntfs);
        w.form.ImageAVClick();
        ASSERT_TRUE(w.Search());
        EXPECT_EQ(w.ComboItems(), c.expected);
        EXPECT_EQ(w.form.findChild<QStackedWidget*>("PageControl")->currentWidget()->objectName(), "TabREP");
        EXPECT_EQ(w.form.findChild<QComboBox*>("USBCombo")->currentIndex(), 0);
        EXPECT_EQ(w.Field("DeviceUSB_Edit"), "/dev/sdb1");
        EXPECT_EQ(w.form.Drive().UsbList().size(), c.expected.size());
        for (const char* item : {"MenuUSBCrea", "MenuUSBFormat", "MenuUSBUpdateMenu", "MenuTestUSB"})
            EXPECT_TRUE(w.form.Item(item)->property("designEnabled").toBool()) << item;
        EXPECT_FALSE(w.form.Item("MenuUSBFixBootsect")->property("designEnabled").toBool());
        EXPECT_TRUE(w.form.findChild<TImage*>("ImageTestUSB")->isEnabled());
        EXPECT_TRUE(w.form.Item("MenuUSBSearch")->isEnabled());
    }
    // Asked once, masked; the password went to sudo's standard input only.
    const auto asks = w.prompts.CallsOf("askText");
    ASSERT_EQ(asks.size(), 1);
    EXPECT_TRUE(asks[0].masked);
    EXPECT_TRUE(asks[0].onGuiThread);
    EXPECT_TRUE(w.sudo.Passwords().contains(kPassword));
    EXPECT_FALSE(w.sudo.CmdLines().contains("s3cret"));
    EXPECT_FALSE(w.sudo.Environs().contains("s3cret"));
    EXPECT_TRUE(w.sudo.Leftover().isEmpty());
    EXPECT_TRUE(w.prompts.QuitRequests().isEmpty());
}

TEST(DriveSearch, CancelledPasswordLeavesOnlyUsbAndTheProgramRunning)
{
    DriveWindow w;
    w.form.findChild<TImage*>("ImageTestISO")->setEnabled(true);
    // No answer queued: the box is cancelled.
    ASSERT_TRUE(w.Search());
    EXPECT_EQ(w.ComboItems(), QStringList{"USB"});
    EXPECT_TRUE(AllMessages(w.prompts).contains("You need sudo password to access!"));
    EXPECT_TRUE(w.prompts.QuitRequests().isEmpty());
    EXPECT_FALSE(w.form.Item("MenuUSBCrea")->property("designEnabled").toBool());
    EXPECT_FALSE(w.form.Item("MenuTestUSB")->property("designEnabled").toBool());
    EXPECT_FALSE(w.form.findChild<TImage*>("ImageTestUSB")->isEnabled());
    EXPECT_EQ(w.form.StatusPanelText(0), " Ready");
    EXPECT_TRUE(MountCommands(w.sudo, "fdisk").isEmpty());
    // The user may try again.
    EXPECT_TRUE(w.form.Item("MenuUSBSearch")->isEnabled());
    w.MountedDrive("/dev/sdb1", 1000);
    w.prompts.QueueText(QString::fromUtf8(kPassword));
    ASSERT_TRUE(w.Search());
    EXPECT_EQ(w.ComboItems().value(0), "/dev/sdb1");
}

TEST(DriveSearch, WindowAnswersWhileASlowFdiskRuns)
{
    DriveWindow w;
    HoldPassword(w.form.Program(), QString::fromUtf8(kPassword));
    w.sudo.SetDelayMs(2000);
    w.MountedDrive("/dev/sdb1", 1000);
    int ticksWhileBusy = 0;
    QTimer timer;
    timer.setInterval(20);
    QObject::connect(&timer, &QTimer::timeout, [&] {
        if (w.form.Drive().Busy())
            ++ticksWhileBusy;
    });
    timer.start();
    QSignalSpy ended(&w.form.Drive(), &DriveController::searchFinished);
    w.form.searchUSBClick();
    // The click returned at once; a second one while it runs starts nothing.
    EXPECT_TRUE(w.form.Drive().Busy());
    EXPECT_FALSE(w.form.Item("MenuUSBSearch")->isEnabled());
    w.form.searchUSBClick();
    ASSERT_TRUE(ended.wait(60000));
    timer.stop();
    EXPECT_GT(ticksWhileBusy, 0) << "the GUI thread waited on fdisk";
    EXPECT_EQ(ended.size(), 1);
    EXPECT_EQ(MountCommands(w.sudo, "fdisk").size(), 1);
    EXPECT_EQ(w.ComboItems().value(0), "/dev/sdb1");
}

TEST(DriveChosen, FieldsGaugeMarksAndColourThenUsbClears)
{
    DriveWindow w;
    HoldPassword(w.form.Program(), QString::fromUtf8(kPassword));
    w.form.Item("MenuUSBEFI")->setChecked(true);
    const QString root = w.MountedDrive("/dev/sdb1", 4000000, 1048576) + "/";
    w.MountedDrive("/dev/sdc1", 10);   // 10 KiB free: nothing more fits
    QDir().mkpath(root + "VELKO");
    const QString record = root + "VELKO/software.xml";
    WriteWholeFile(record, "<?xml version=\"1.0\"?>\n<ISOs>"
                           "<software ID=\"s-avr-kaspersky-krd-01\"/><software ID=\"s-lnx-debian-live-01\"/>"
                           "<software ID=\"x-not-in-any-catalog\"/></ISOs>\n");
    // The selection: one entry already on the drive, one not.
    const QString isoDir = w.drives.path() + "/iso/";
    QDir().mkpath(isoDir);
    WriteWholeFile(isoDir + "krd.iso", QByteArray(1024 * 1024, 'k'));
    WriteWholeFile(isoDir + "eset.iso", QByteArray(3000, 'e'));
    for (const auto& [list, id, file] : {std::tuple{&w.form.Catalogs.CatalogAVR, "s-avr-kaspersky-krd-01", "krd.iso"},
                                         std::tuple{&w.form.Catalogs.CatalogAVR, "s-avr-eset-sysrescue-01", "eset.iso"}})
        for (const SoftwarePtr& e : *list)
            if (e->ID == id) {
                e->IsoPath = isoDir;
                e->IsoFileName = file;
                w.form.Selection().ItemChecked(e, true);
            }
    ASSERT_EQ(w.form.SelectedSoftware.size(), 2);
    ASSERT_TRUE(w.Search());
    ASSERT_EQ(w.ComboItems(), (QStringList{"/dev/sdb1", "/dev/sdb10", "/dev/sdc1", "/dev/sdc10"}));

    EXPECT_EQ(w.Field("DeviceUSB_Edit"), "/dev/sdb1");
    EXPECT_EQ(w.Field("SerialUSB_Edit"), "1A2B-3C4D");
    EXPECT_EQ(w.Field("SerialPNP_Edit"), "4C530001");
    EXPECT_EQ(w.Field("LabelUSB_Edit"), "MY STICK");
    EXPECT_EQ(w.Field("SpazioTotaleUsb_Edit"), FormatSize(15502147584.0));
    EXPECT_EQ(w.Field("SpazioLiberoUsb_Edit"), FormatSize(4000000.0 * 1024));
    EXPECT_EQ(w.Caption(), "USB= SanDisk Ultra Fit");
    const qint64 used = 15502147584LL - 4000000LL * 1024;
    EXPECT_EQ(w.form.UsbTotalBytes, 15502147584LL);
    EXPECT_EQ(w.form.UsbUsedBytes, used);
    EXPECT_EQ(w.Gauge()->maximum(), 15502148);
    EXPECT_EQ(w.Gauge()->value(), int((used + 500) / 1000));
    EXPECT_EQ(w.Gauge()->toolTip(), FormatSize(double(used)) + "/" + FormatSize(15502147584.0));
    EXPECT_TRUE(w.Installed(w.form.Catalogs.CatalogAVR, "s-avr-kaspersky-krd-01"));
    EXPECT_TRUE(w.Installed(w.form.Catalogs.CatalogLNX, "s-lnx-debian-live-01"));
    EXPECT_FALSE(w.Installed(w.form.Catalogs.CatalogAVR, "s-avr-eset-sysrescue-01"));
    EXPECT_TRUE(w.Marked(CatalogList::Antivirus, "s-avr-kaspersky-krd-01"));
    EXPECT_TRUE(w.Marked(CatalogList::Linux, "s-lnx-debian-live-01"));
    EXPECT_FALSE(w.Marked(CatalogList::Antivirus, "s-avr-eset-sysrescue-01"));
    EXPECT_TRUE(w.InstalledStatus("AVComboSt"));
    EXPECT_TRUE(w.InstalledStatus("LNXComboSt"));
    EXPECT_FALSE(w.InstalledStatus("UTComboSt"));
    EXPECT_EQ(w.form.BytesToCopy, 3000) << "only what the drive does not hold";
    EXPECT_EQ(w.SelectionColour(), QColor(0, 128, 0));

    // Another drive: a hard disk without label and without record, too
    // small for a new drive's files.
    w.Choose("/dev/sdc1");
    EXPECT_EQ(w.Field("LabelUSB_Edit"), "No Label");
    EXPECT_EQ(w.Caption(), "Hard Disk= WDC WD5000");
    EXPECT_FALSE(w.Installed(w.form.Catalogs.CatalogAVR, "s-avr-kaspersky-krd-01"));
    EXPECT_FALSE(w.Marked(CatalogList::Antivirus, "s-avr-kaspersky-krd-01"));
    EXPECT_FALSE(w.InstalledStatus("AVComboSt"));
    EXPECT_EQ(w.form.BytesToCopy, NewDriveBytesEfi + 1024 * 1024 + 3000);
    EXPECT_EQ(w.SelectionColour(), QColor(Qt::red));
    w.form.Item("MenuUSBEFI")->setChecked(false);
    w.Choose("/dev/sdc1");
    EXPECT_EQ(w.form.BytesToCopy, NewDriveBytes + 1024 * 1024 + 3000);

    // Records that cannot be read mark nothing and say so in the report.
    struct Bad {
        const char* what;
        QByteArray content;
        const char* reason;
    };
    const Bad bad[] = {
        {"malformed", "<ISOs><software ID=\"s-avr-kaspersky-krd-01\"></ISOs", "software.xml"},
        {"empty", "", "software.xml"},
        {"50 MB", "<ISOs><software ID=\"s-avr-kaspersky-krd-01\"/>" + QByteArray(50 * 1000 * 1000, ' ') + "</ISOs>",
         "larger than 8 MiB"},
    };
    for (const Bad& b : bad) {
        SCOPED_TRACE(b.what);
        WriteWholeFile(record, b.content);
        w.form.clearLogClick();
        w.Choose("/dev/sdb1");
        EXPECT_FALSE(w.Installed(w.form.Catalogs.CatalogAVR, "s-avr-kaspersky-krd-01"));
        EXPECT_FALSE(w.Installed(w.form.Catalogs.CatalogLNX, "s-lnx-debian-live-01"));
        EXPECT_FALSE(w.Marked(CatalogList::Linux, "s-lnx-debian-live-01"));
        EXPECT_TRUE(w.form.ReportText().contains("is damaged")) << w.form.ReportText().toStdString();
        EXPECT_TRUE(w.form.ReportText().contains(b.reason)) << w.form.ReportText().toStdString();
        EXPECT_EQ(w.Field("DeviceUSB_Edit"), "/dev/sdb1");
    }

    // "USB" clears all of it.
    WriteWholeFile(record, "<ISOs><software ID=\"s-avr-kaspersky-krd-01\"/></ISOs>");
    w.Choose("/dev/sdb1");
    ASSERT_TRUE(w.Installed(w.form.Catalogs.CatalogAVR, "s-avr-kaspersky-krd-01"));
    ASSERT_TRUE(w.InstalledStatus("AVComboSt"));
    auto* combo = w.form.findChild<QComboBox*>("USBCombo");
    combo->addItem("USB");
    w.form.SetStatusPanelText("old words", 1);
    w.Choose("USB");
    for (const char* f : {"DeviceUSB_Edit", "SerialUSB_Edit", "SerialPNP_Edit", "LabelUSB_Edit",
                          "SpazioTotaleUsb_Edit", "SpazioLiberoUsb_Edit"})
        EXPECT_EQ(w.Field(f), "") << f;
    EXPECT_EQ(w.Caption(), "");
    EXPECT_EQ(w.Gauge()->value(), 0);
    EXPECT_EQ(w.Gauge()->maximum(), 100);
    EXPECT_EQ(w.Gauge()->toolTip(), "");
    EXPECT_FALSE(w.Installed(w.form.Catalogs.CatalogAVR, "s-avr-kaspersky-krd-01"));
    EXPECT_FALSE(w.Marked(CatalogList::Antivirus, "s-avr-kaspersky-krd-01"));
    EXPECT_FALSE(w.InstalledStatus("AVComboSt"));
    EXPECT_EQ(w.SelectionColour(), QLabel().palette().color(QPalette::WindowText));
    EXPECT_EQ(w.form.StatusPanelText(0), " Ready");
    EXPECT_EQ(w.form.StatusPanelText(1), "");
}

TEST(DriveChosen, UnmountedPartitionIsMountedForTheUserWithoutChmod)
{
    DriveWindow w;
    HoldPassword(w.form.Program(), QString::fromUtf8(kPassword));
    const QString base = w.drives.path() + "/mnt/VELKO";
    w.MountedDrive("/dev/sdb1", 1000);
    w.listings.Serve({"df", "/dev/sdb10"}, kDfHeader + "udev 8130000 0 8130000 0% /dev\n", 1);
    w.listings.Serve({"df", "/dev/sdb10"}, kDfHeader + "/dev/sdb10 1046512 16 1046496 1% " + base.toUtf8() + "\n");
    w.listings.Serve({"lsblk", "-nrp", "-o", "NAME,PKNAME,MOUNTPOINTS", "/dev/sdb10"}, "/dev/sdb10 /dev/sdb \n");
    // sdc1 and sdc10 are gone, or mounted meanwhile: asked again, they are left alone.
    w.listings.Serve({"df", "/dev/sdc1"}, kDfHeader);
    w.listings.Serve({"df", "/dev/sdc10"}, kDfHeader);
    w.listings.Serve({"lsblk", "-nrp", "-o", "NAME,PKNAME,MOUNTPOINTS", "/dev/sdc10"},
                     "/dev/sdc10 /dev/sdc /media/other\n");
    ASSERT_TRUE(w.Search());
    ASSERT_EQ(w.ComboItems().size(), 4);

    EXPECT_EQ(MountCommands(w.sudo, "mount"),
              QStringList{"-o " + MountOptionsFor("FAT32") + " /dev/sdb10 " + base});
    EXPECT_TRUE(MountOptionsFor("FAT32").endsWith(",umask=022"));
    EXPECT_EQ(MountCommands(w.sudo, "mkdir"), QStringList{"-p -m 755 " + base});
    EXPECT_TRUE(MountCommands(w.sudo, "chmod").isEmpty());
    EXPECT_FALSE(QFileInfo(base).permissions() & QFile::WriteOther);
    w.Choose("/dev/sdb10");
    EXPECT_EQ(w.form.Drive().Record(1)->MountPoint, base);
    EXPECT_EQ(w.Field("SpazioLiberoUsb_Edit"), FormatSize(1046496.0 * 1024));
    EXPECT_TRUE(w.form.Drive().Record(2)->MountPoint.isEmpty());
    EXPECT_TRUE(w.form.Drive().Record(3)->MountPoint.isEmpty());
}

TEST(DriveChosen, RefreshAndReloadAfterAJobKeepSizeAndFileSystem)
{
    DriveWindow w;
    HoldPassword(w.form.Program(), QString::fromUtf8(kPassword));
    const QString root = w.MountedDrive("/dev/sdb1", 4000000) + "/";
    ASSERT_TRUE(w.Search());
    ASSERT_EQ(w.form.Drive().Record(0)->PartitionType, "FAT32");
    // The build wrote a record and used space.
    QDir().mkpath(root + "VELKO");
    WriteWholeFile(root + "VELKO/software.xml", "<ISOs><software ID=\"s-lnx-debian-live-01\"/></ISOs>");
    w.listings.Serve({"df", "/dev/sdb1"}, kDfHeader + "/dev/sdb1 5000000 3000000 2000000 60% " +
                                              root.chopped(1).toUtf8() + "\n");
    QSignalSpy reloaded(&w.form.Drive(), &DriveController::reloaded);
    w.form.RefreshUsb();
    EXPECT_TRUE(w.Installed(w.form.Catalogs.CatalogLNX, "s-lnx-debian-live-01"));
    w.form.LoadUsbParameters();
    ASSERT_TRUE(reloaded.wait(60000));
    EXPECT_EQ(w.form.Drive().Record(0)->TotalBytes, 15502147584LL);
    EXPECT_EQ(w.form.Drive().Record(0)->PartitionType, "FAT32");
    EXPECT_EQ(w.Field("SpazioLiberoUsb_Edit"), FormatSize(2000000.0 * 1024));
    EXPECT_EQ(w.Field("SpazioTotaleUsb_Edit"), FormatSize(15502147584.0));
    EXPECT_EQ(MountCommands(w.sudo, "fdisk").size(), 1) << "a reload lists no partitions";
}

// The report tab with a chosen drive, as the user sees it; the picture for
// the documentation when VELKO_SCREENSHOT_DIR names a folder.
TEST(DriveChosen, ReportTabShowsTheDriveUnclipped)
{
    DriveWindow w;
    HoldPassword(w.form.Program(), QString::fromUtf8(kPassword));
    const QString root = w.MountedDrive("/dev/sdb1", 9500000, 5000000) + "/";
    QDir().mkpath(root + "VELKO");
    WriteWholeFile(root + "VELKO/software.xml", "<ISOs><software ID=\"s-lnx-debian-live-01\"/></ISOs>");
    w.form.resize(1100, 760);
    w.form.show();
    w.form.FormActivate();
    ASSERT_TRUE(w.Search());
    w.form.findChild<QLineEdit*>("TextSearchAll")->setText("debian");
    w.form.ImageSearchAllClick();
    for (int i = 0; i < 3; ++i)
        QCoreApplication::processEvents();
    for (const char* f : {"DeviceUSB_Edit", "SerialUSB_Edit", "LabelUSB_Edit", "SpazioTotaleUsb_Edit"}) {
        auto* e = w.form.findChild<QLineEdit*>(f);
        EXPECT_GE(e->width(), e->fontMetrics().horizontalAdvance(e->text()) + 8) << f;
    }
    auto* group = w.form.findChild<QGroupBox*>("LabelGroupUSB");
    EXPECT_GE(group->width(), group->fontMetrics().horizontalAdvance(group->title()) + 16);
    const QImage shot = w.form.grab().toImage();
    EXPECT_FALSE(shot.isNull());
    if (const QString dir = qEnvironmentVariable("VELKO_SCREENSHOT_DIR"); !dir.isEmpty())
        EXPECT_TRUE(shot.save(dir + "/drive-report.png"));
}
