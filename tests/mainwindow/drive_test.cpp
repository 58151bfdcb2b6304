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
#include "drive_window.h"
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
// Collects every command the fake sudo ran whose program file name matches, so a full path such as
// /usr/bin/mount counts as "mount". Each match comes back as its arguments joined by spaces:
// {"/bin/mount", "-o", "x", "/dev/sdb10", "/m"} gives "-o x /dev/sdb10 /m".
QStringList MountCommands(const FakeSudo& sudo, const QString& program)
{
    QStringList out;
    // value(0) yields an empty string for an empty command, so an empty entry simply never
    // matches.
    for (const QStringList& c : sudo.Commands())
        if (QFileInfo(c.value(0)).fileName() == program)
            out << c.mid(1).join(' ');
    return out;
}
} // namespace

TEST(DriveSearch, ListsTheQualifyingPartitionsAndAsksThePasswordOnce)
{
    DriveWindow w;
    // df rows are served for these five devices only; sdb2 and sde1, which fdisk also lists, are
    // absent from both expected lists below.
    for (const char* d : {"/dev/sdb1", "/dev/sdb10", "/dev/sdc1", "/dev/sdc10", "/dev/sdd1"})
        w.MountedDrive(d, 1000000);
    w.form.findChild<TImage*>("ImageTestISO")->setEnabled(true);
    // Only one answer is queued although the search runs twice, so the second search must reuse
    // the password instead of asking again.
    w.prompts.QueueText(QString::fromUtf8(kPassword));

    struct Case {
        bool ntfs;
        QStringList expected;
    };
    // With NTFS off, sdd1 (fdisk type 7, HPFS/NTFS/exFAT) is left out. With MenuUSBNTFS checked it
    // joins at the end, keeping fdisk's order.
    const Case cases[] = {
        {false, {"/dev/sdb1", "/dev/sdb10", "/dev/sdc1", "/dev/sdc10"}},
        {true, {"/dev/sdb1", "/dev/sdb10", "/dev/sdc1", "/dev/sdc10", "/dev/sdd1"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ntfs ? "NTFS on" : "NTFS off");
        w.form.Item("MenuUSBNTFS")->setChecked(c.ntfs);
        // Clicked before each search, so the tab check below expects TabREP whatever page this
        // click showed.
        w.form.ImageAVClick();
        ASSERT_TRUE(w.Search());
        EXPECT_EQ(w.ComboItems(), c.expected);
        EXPECT_EQ(w.form.findChild<QStackedWidget*>("PageControl")->currentWidget()->objectName(), "TabREP");
        EXPECT_EQ(w.form.findChild<QComboBox*>("USBCombo")->currentIndex(), 0);
        EXPECT_EQ(w.Field("DeviceUSB_Edit"), "/dev/sdb1");
        // The controller keeps one record per listed partition, so its count matches the combo's.
        EXPECT_EQ(w.form.Drive().UsbList().size(), c.expected.size());
        // These menu items are judged by their designEnabled property, not by isEnabled;
        // MenuUSBFixBootsect stays off even with drives found.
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
    // "s3cret" is a prefix of kPassword, so finding it in any command line or environment would
    // mean part of the password left stdin.
    EXPECT_FALSE(w.sudo.CmdLines().contains("s3cret"));
    EXPECT_FALSE(w.sudo.Environs().contains("s3cret"));
    EXPECT_TRUE(w.sudo.Leftover().isEmpty());
    EXPECT_TRUE(w.prompts.QuitRequests().isEmpty());
}

// Without a queued answer the password box counts as cancelled. The combo is left with its "USB"
// item, nothing is enabled, and fdisk never runs.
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
    // The retry gets a df row and a queued password, so the second search lists sdb1 first.
    w.MountedDrive("/dev/sdb1", 1000);
    w.prompts.QueueText(QString::fromUtf8(kPassword));
    ASSERT_TRUE(w.Search());
    EXPECT_EQ(w.ComboItems().value(0), "/dev/sdb1");
}

TEST(DriveSearch, WindowAnswersWhileASlowFdiskRuns)
{
    DriveWindow w;
    // A held password means no box is shown. The fdisk answer is delayed by 2 s so the search
    // stays busy long enough to observe.
    HoldPassword(w.form.Program(), QString::fromUtf8(kPassword));
    w.sudo.SetDelayMs(2000);
    w.MountedDrive("/dev/sdb1", 1000);
    int ticksWhileBusy = 0;
    QTimer timer;
    timer.setInterval(20);
    // The timer fires only while the GUI event loop runs. A tick counted during Busy() therefore
    // proves that the event loop kept turning while fdisk was pending.
    QObject::connect(&timer, &QTimer::timeout, [&] {
        if (w.form.Drive().Busy())
            ++ticksWhileBusy;
    });
    timer.start();
    // The spy exists before the click, so a finish signal sent during the click is not missed.
    QSignalSpy ended(&w.form.Drive(), &DriveController::searchFinished);
    w.form.searchUSBClick();
    // The click returned at once; a second one while it runs starts nothing.
    EXPECT_TRUE(w.form.Drive().Busy());
    EXPECT_FALSE(w.form.Item("MenuUSBSearch")->isEnabled());
    // A second click during the search must be ignored. One finish signal and one fdisk command
    // below confirm it.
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
    // EFI is checked, so the new-drive files for sdc1 further down are counted as
    // NewDriveBytesEfi.
    w.form.Item("MenuUSBEFI")->setChecked(true);
    // sdb1 gets 4,000,000 KiB free and 1,048,576 KiB used in its df row. The total shown below
    // still comes from fdisk's 15502147584 bytes, not from df.
    const QString root = w.MountedDrive("/dev/sdb1", 4000000, 1048576) + "/";
    w.MountedDrive("/dev/sdc1", 10); // 10 KiB free: nothing more fits
    QDir().mkpath(root + "VELKO");
    // The record names two catalog IDs and one ID found in no catalog. The unknown ID must be
    // passed over without spoiling the other two.
    const QString record = root + "VELKO/software.xml";
    WriteWholeFile(record, "<?xml version=\"1.0\"?>\n<ISOs>"
                           "<software ID=\"s-avr-kaspersky-krd-01\"/><software ID=\"s-lnx-debian-live-01\"/>"
                           "<software ID=\"x-not-in-any-catalog\"/></ISOs>\n");
    // The selection: one entry already on the drive, one not.
    const QString isoDir = w.drives.path() + "/iso/";
    QDir().mkpath(isoDir);
    WriteWholeFile(isoDir + "krd.iso", QByteArray(1024 * 1024, 'k'));
    WriteWholeFile(isoDir + "eset.iso", QByteArray(3000, 'e'));
    // Two AV entries are pointed at the test's iso folder and checked. krd is also in the drive's
    // record; eset is not.
    for (const auto& [list, id, file] :
         {std::tuple{&w.form.Catalogs().CatalogAVR, "s-avr-kaspersky-krd-01", "krd.iso"},
          std::tuple{&w.form.Catalogs().CatalogAVR, "s-avr-eset-sysrescue-01", "eset.iso"}})
        for (const SoftwarePtr& e : *list)
            if (e->ID == id) {
                e->IsoPath = isoDir;
                e->IsoFileName = file;
                w.form.Selection().ItemChecked(e, true);
            }
    ASSERT_EQ(w.form.SelectedSoftware().size(), 2);
    ASSERT_TRUE(w.Search());
    ASSERT_EQ(w.ComboItems(), (QStringList{"/dev/sdb1", "/dev/sdb10", "/dev/sdc1", "/dev/sdc10"}));

    EXPECT_EQ(w.Field("DeviceUSB_Edit"), "/dev/sdb1");
    EXPECT_EQ(w.Field("SerialUSB_Edit"), "1A2B-3C4D");
    EXPECT_EQ(w.Field("SerialPNP_Edit"), "4C530001");
    EXPECT_EQ(w.Field("LabelUSB_Edit"), "MY STICK");
    EXPECT_EQ(w.Field("SpazioTotaleUsb_Edit"), FormatSize(15502147584.0));
    EXPECT_EQ(w.Field("SpazioLiberoUsb_Edit"), FormatSize(4000000.0 * 1024));
    EXPECT_EQ(w.Caption(), "USB= SanDisk Ultra Fit");
    // Used = fdisk total minus df free: 15502147584 − 4096000000 = 11406147584 bytes.
    const qint64 used = 15502147584LL - 4000000LL * 1024;
    EXPECT_EQ(w.form.Drive().TotalBytes(), 15502147584LL);
    EXPECT_EQ(w.form.Drive().UsedBytes(), used);
    // The gauge counts thousands of bytes, rounded: 15502147584 / 1000 = 15502147.584 gives a
    // maximum of 15502148. The value is (11406147584 + 500) / 1000 = 11406148.
    EXPECT_EQ(w.Gauge()->maximum(), 15502148);
    EXPECT_EQ(w.Gauge()->value(), int((used + 500) / 1000));
    EXPECT_EQ(w.Gauge()->toolTip(), FormatSize(double(used)) + "/" + FormatSize(15502147584.0));
    EXPECT_TRUE(w.Installed(w.form.Catalogs().CatalogAVR, "s-avr-kaspersky-krd-01"));
    EXPECT_TRUE(w.Installed(w.form.Catalogs().CatalogLNX, "s-lnx-debian-live-01"));
    EXPECT_FALSE(w.Installed(w.form.Catalogs().CatalogAVR, "s-avr-eset-sysrescue-01"));
    EXPECT_TRUE(w.Marked(CatalogList::Antivirus, "s-avr-kaspersky-krd-01"));
    EXPECT_TRUE(w.Marked(CatalogList::Linux, "s-lnx-debian-live-01"));
    EXPECT_FALSE(w.Marked(CatalogList::Antivirus, "s-avr-eset-sysrescue-01"));
    EXPECT_TRUE(w.InstalledStatus("AVComboSt"));
    EXPECT_TRUE(w.InstalledStatus("LNXComboSt"));
    EXPECT_FALSE(w.InstalledStatus("UTComboSt"));
    // krd is already on the drive, so only eset.iso's 3000 bytes remain. No new-drive files are
    // added, since sdb1 already has a record.
    EXPECT_EQ(w.form.Selection().Totals().BytesToCopy(), 3000) << "only what the drive does not hold";
    EXPECT_EQ(w.SelectionColour(), QColor(0, 128, 0));

    // Another drive: a hard disk without label and without record, too
    // small for a new drive's files.
    w.Choose("/dev/sdc1");
    EXPECT_EQ(w.Field("LabelUSB_Edit"), "No Label");
    EXPECT_EQ(w.Caption(), "Hard Disk= WDC WD5000");
    EXPECT_FALSE(w.Installed(w.form.Catalogs().CatalogAVR, "s-avr-kaspersky-krd-01"));
    EXPECT_FALSE(w.Marked(CatalogList::Antivirus, "s-avr-kaspersky-krd-01"));
    EXPECT_FALSE(w.InstalledStatus("AVComboSt"));
    // Without a record on sdc1, the new-drive files are added to both images: NewDriveBytesEfi +
    // 1048576 + 3000. Only 10 KiB is free, hence red.
    EXPECT_EQ(w.form.Selection().Totals().BytesToCopy(), NewDriveBytesEfi + 1024 * 1024 + 3000);
    EXPECT_EQ(w.SelectionColour(), QColor(Qt::red));
    w.form.Item("MenuUSBEFI")->setChecked(false);
    // Choosing the same drive again recomputes the totals after EFI was unchecked.
    w.Choose("/dev/sdc1");
    EXPECT_EQ(w.form.Selection().Totals().BytesToCopy(), NewDriveBytes + 1024 * 1024 + 3000);

    // Records that cannot be read mark nothing and say so in the report.
    struct Bad {
        const char* what;
        QByteArray content;
        const char* reason;
    };
    // An unclosed tag, an empty file, and a 50 MB file over the 8 MiB cap. For each, the report
    // must say "is damaged" and name software.xml or the size limit.
    const Bad bad[] = {
        {"malformed", "<ISOs><software ID=\"s-avr-kaspersky-krd-01\"></ISOs", "software.xml"},
        {"empty", "", "software.xml"},
        {"50 MB", "<ISOs><software ID=\"s-avr-kaspersky-krd-01\"/>" + QByteArray(50 * 1000 * 1000, ' ') + "</ISOs>",
         "larger than 8 MiB"},
    };
    for (const Bad& b : bad) {
        SCOPED_TRACE(b.what);
        WriteWholeFile(record, b.content);
        // The log is cleared so that each case's report text stands on its own.
        w.form.clearLogClick();
        w.Choose("/dev/sdb1");
        EXPECT_FALSE(w.Installed(w.form.Catalogs().CatalogAVR, "s-avr-kaspersky-krd-01"));
        EXPECT_FALSE(w.Installed(w.form.Catalogs().CatalogLNX, "s-lnx-debian-live-01"));
        EXPECT_FALSE(w.Marked(CatalogList::Linux, "s-lnx-debian-live-01"));
        EXPECT_TRUE(w.form.ReportText().contains("is damaged")) << w.form.ReportText().toStdString();
        EXPECT_TRUE(w.form.ReportText().contains(b.reason)) << w.form.ReportText().toStdString();
        // A damaged record still leaves the drive's own fields shown.
        EXPECT_EQ(w.Field("DeviceUSB_Edit"), "/dev/sdb1");
    }

    // "USB" clears all of it.
    WriteWholeFile(record, "<ISOs><software ID=\"s-avr-kaspersky-krd-01\"/></ISOs>");
    w.Choose("/dev/sdb1");
    ASSERT_TRUE(w.Installed(w.form.Catalogs().CatalogAVR, "s-avr-kaspersky-krd-01"));
    ASSERT_TRUE(w.InstalledStatus("AVComboSt"));
    auto* combo = w.form.findChild<QComboBox*>("USBCombo");
    // After the search the combo held only devices, so a "USB" item is added here to be chosen.
    combo->addItem("USB");
    // Old text on panel 1 lets the test see that choosing "USB" clears it.
    w.form.SetStatusPanelText("old words", 1);
    w.Choose("USB");
    for (const char* f : {"DeviceUSB_Edit", "SerialUSB_Edit", "SerialPNP_Edit", "LabelUSB_Edit", "SpazioTotaleUsb_Edit",
                          "SpazioLiberoUsb_Edit"})
        EXPECT_EQ(w.Field(f), "") << f;
    EXPECT_EQ(w.Caption(), "");
    EXPECT_EQ(w.Gauge()->value(), 0);
    // Without a drive the gauge goes back to a plain 0-of-100 scale.
    EXPECT_EQ(w.Gauge()->maximum(), 100);
    EXPECT_EQ(w.Gauge()->toolTip(), "");
    EXPECT_FALSE(w.Installed(w.form.Catalogs().CatalogAVR, "s-avr-kaspersky-krd-01"));
    EXPECT_FALSE(w.Marked(CatalogList::Antivirus, "s-avr-kaspersky-krd-01"));
    EXPECT_FALSE(w.InstalledStatus("AVComboSt"));
    // With no drive the selection label returns to an ordinary label's text colour instead of
    // green or red.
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
    // The first df answer for sdb10 shows only udev on /dev, i.e. not mounted. The next shows it
    // on base, as after the mount.
    w.listings.Serve({"df", "/dev/sdb10"}, kDfHeader + "udev 8130000 0 8130000 0% /dev\n", 1);
    w.listings.Serve({"df", "/dev/sdb10"}, kDfHeader + "/dev/sdb10 1046512 16 1046496 1% " + base.toUtf8() + "\n");
    // lsblk gives sdb10 no mount point, so the program mounts it itself.
    w.listings.Serve({"lsblk", "-nrp", "-o", "NAME,PKNAME,MOUNTPOINTS", "/dev/sdb10"}, "/dev/sdb10 /dev/sdb \n");
    // sdc1 and sdc10 are gone, or mounted meanwhile: asked again, they are left alone.
    w.listings.Serve({"df", "/dev/sdc1"}, kDfHeader);
    w.listings.Serve({"df", "/dev/sdc10"}, kDfHeader);
    w.listings.Serve({"lsblk", "-nrp", "-o", "NAME,PKNAME,MOUNTPOINTS", "/dev/sdc10"},
                     "/dev/sdc10 /dev/sdc /media/other\n");
    ASSERT_TRUE(w.Search());
    ASSERT_EQ(w.ComboItems().size(), 4);

    // Exactly one mount is run, for sdb10, with the FAT32 options onto base.
    EXPECT_EQ(MountCommands(w.sudo, "mount"), QStringList{"-o " + MountOptionsFor("FAT32") + " /dev/sdb10 " + base});
    // umask=077 keeps the mounted files to their owner, so no chmod runs and base stays free of
    // WriteOther.
    EXPECT_TRUE(MountOptionsFor("FAT32").endsWith(",umask=077"));
    EXPECT_EQ(MountCommands(w.sudo, "mkdir"), QStringList{"-p -m 755 " + base});
    EXPECT_TRUE(MountCommands(w.sudo, "chmod").isEmpty());
    EXPECT_FALSE(QFileInfo(base).permissions() & QFile::WriteOther);
    w.Choose("/dev/sdb10");
    // Record(1) is sdb10, second in the combo. Records 2 and 3 (sdc1, sdc10) keep an empty mount
    // point.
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
    // The type comes from fdisk's "W95 FAT32 (LBA)" row for sdb1.
    ASSERT_EQ(w.form.Drive().Record(0)->PartitionType, "FAT32");
    // The build wrote a record and used space.
    QDir().mkpath(root + "VELKO");
    WriteWholeFile(root + "VELKO/software.xml", "<ISOs><software ID=\"s-lnx-debian-live-01\"/></ISOs>");
    // This new df row for sdb1 stands for the space a build used: 2,000,000 KiB free.
    w.listings.Serve({"df", "/dev/sdb1"},
                     kDfHeader + "/dev/sdb1 5000000 3000000 2000000 60% " + root.chopped(1).toUtf8() + "\n");
    QSignalSpy reloaded(&w.form.Drive(), &DriveController::reloaded);
    // A combo change re-reads the current drive's record, so the new entry shows as installed.
    w.form.USBComboChange();
    EXPECT_TRUE(w.Installed(w.form.Catalogs().CatalogLNX, "s-lnx-debian-live-01"));
    // Reload runs in the background and ends with the reloaded signal. The total and type must
    // survive it, although it runs no fdisk.
    w.form.Drive().Reload();
    ASSERT_TRUE(reloaded.wait(60000));
    // Still fdisk's byte count, not df's 5,000,000 KiB total.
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
    // A fixed window size keeps the width checks and the picture repeatable.
    w.form.resize(1100, 760);
    w.form.show();
    w.form.FormActivate();
    ASSERT_TRUE(w.Search());
    w.form.findChild<QLineEdit*>("TextSearchAll")->setText("debian");
    w.form.ImageSearchAllClick();
    // A few event rounds let the layouts settle before widths are measured.
    for (int i = 0; i < 3; ++i)
        QCoreApplication::processEvents();
    for (const char* f : {"DeviceUSB_Edit", "SerialUSB_Edit", "LabelUSB_Edit", "SpazioTotaleUsb_Edit"}) {
        auto* e = w.form.findChild<QLineEdit*>(f);
        // Each field must be at least as wide as its text plus 8 px, so the value is not clipped.
        EXPECT_GE(e->width(), e->fontMetrics().horizontalAdvance(e->text()) + 8) << f;
    }
    auto* group = w.form.findChild<QGroupBox*>("LabelGroupUSB");
    // The group box must fit its caption plus 16 px.
    EXPECT_GE(group->width(), group->fontMetrics().horizontalAdvance(group->title()) + 16);
    const QImage shot = w.form.grab().toImage();
    EXPECT_FALSE(shot.isNull());
    // The picture is saved only when VELKO_SCREENSHOT_DIR is set and non-empty.
    if (const QString dir = qEnvironmentVariable("VELKO_SCREENSHOT_DIR"); !dir.isEmpty()) {
        EXPECT_TRUE(shot.save(dir + "/drive-report.png"));
    }
}
