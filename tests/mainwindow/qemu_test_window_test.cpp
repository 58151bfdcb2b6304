// The QEmu menu's test runs through the window, with the real QEMU (TCG):
// the seam only swaps QEMU's window for no display, no network, a serial
// file and a monitor socket the test attaches to. The USB run boots a FAT32
// drive built here (unmounted and mounted through the FAT mount seam),
// started through the fake sudo, which serves the whole disk /dev/sdz from
// an image file.
#include "boot_harness.h"
#include "builder/bootable.h"
#include "core/ini.h"
#include "core/logs.h"
#include "core/po_file.h"
#include "core/process.h"
#include "core/usb_detect.h"
#include "dialogs/buildvhd.h"
#include "fake_sudo.h"
#include "fat_image.h"
#include "mainwindow/controllers/drive_controller.h"
#include "mainwindow/controllers/qemu_test_controller.h"
#include "mainwindow/formmain_startup.h"
#include "mainwindow/formmain.h"
#include "mainwindow/pages/shape_image.h"
#include "mediatools/qemu_test.h"
#include "window_fixture.h"

#include <QAction>
#include <QComboBox>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QImage>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPainter>
#include <QScreen>
#include <QPushButton>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

namespace {

const QByteArray kPassword = "s3cret pw;$(x)";
const QByteArray kDfHeader = "Filesystem     1K-blocks    Used Available Use% Mounted on\n";
const QByteArray kFdisk = R"(Disk /dev/sdz: 64 MiB, 67108864 bytes, 131072 sectors
Disk model: Test Stick
Disklabel type: dos

Device     Boot Start    End Sectors Size Id Type
/dev/sdz1  *     2048 131071  129024  63M  c W95 FAT32 (LBA)
)";

bool HaveQemu() { return !QStandardPaths::findExecutable("qemu-system-x86_64").isEmpty(); }

// The window with the QEMU seam in place and [Qemu] 64bit on (the marker
// ISO's kernel is amd64).
struct QemuWindow {
    AppCopy app;
    std::shared_ptr<ScriptedPrompts> scripted = std::make_shared<ScriptedPrompts>();
    TFormMain form{MakeProgramContext(app.path(), scripted)};
    ScriptedPrompts& prompts = *scripted;
    QTemporaryDir work{QDir::tempPath() + "/velko-qt-XXXXXX"};
    QString serial = work.path() + "/serial.txt";
    QString socket = work.path() + "/mon.sock";
    std::unique_ptr<boot::QemuMonitor> monitor;

    QemuWindow()
    {
        qputenv(QemuAccelVariable, "tcg");
        form.Program().machine->qemuTestDisplay = QStringList{"-display", "none",
                                                              "-nic",     "none",
                                                              "-serial",  "file:" + serial,
                                                              "-monitor", "unix:" + socket + ",server,nowait"} +
                                                  boot::GuestClockArguments();
        Set("Qemu", "64bit", "1");
    }
    ~QemuWindow()
    {
        QuitQemu();
        qunsetenv(QemuAccelVariable);
    }
    void Set(const char* section, const char* key, const QString& value)
    {
        IniFile(app.cfg("VELKO.ini")).WriteString(section, key, value);
    }
    QemuTestController& Qemu() { return form.QemuTests(); }
    bool Enabled(const char* item) { return form.Item(item)->isEnabled(); }
    bool ImageEnabled(const char* image) { return form.findChild<TImage*>(image)->isEnabled(); }
    QString Serial() const { return boot::StripAnsi(ReadWholeFile(serial)); }
    // Waits (the event loop running) until the serial text holds text or the
    // run ended.
    [[nodiscard]] bool WaitForSerial(const QString& text)
    {
        QDeadlineTimer deadline(boot::kBootTimeoutMs);
        while (!deadline.hasExpired()) {
            if (Serial().contains(text))
                return true;
            if (!Qemu().Busy())
                return Serial().contains(text);
            QTest::qWait(100);
        }
        return false;
    }
    [[nodiscard]] bool WaitForEnd(QSignalSpy& finished)
    {
        QDeadlineTimer deadline(boot::kBootTimeoutMs);
        while (finished.isEmpty() && !deadline.hasExpired())
            QTest::qWait(100);
        return !finished.isEmpty();
    }
    // A test that failed half-way leaves no QEMU behind (root's QEMU is
    // waited for when the window goes, and its end mounts the drive).
    void QuitQemu()
    {
        if (Qemu().Busy() && (monitor || (monitor = AttachMonitor())))
            monitor->Command("quit");
        QDeadlineTimer deadline(boot::kMonitorTimeoutMs);
        while (Qemu().Busy() && !deadline.hasExpired())
            QTest::qWait(100);
        monitor.reset();
    }
    // Attaches the test's monitor once QEMU has opened its socket.
    [[nodiscard]] bool WaitForMonitor()
    {
        QDeadlineTimer deadline(boot::kMonitorTimeoutMs);
        while (!monitor && !deadline.hasExpired() && Qemu().Busy())
            if (!(monitor = AttachMonitor()))
                QTest::qWait(200);
        return monitor != nullptr;
    }
    // A monitor client on the QEMU the program started.
    std::unique_ptr<boot::QemuMonitor> AttachMonitor()
    {
        boot::QemuMonitor::Hooks hooks;
        hooks.alive = [this] { return Qemu().Busy(); };
        hooks.wait = [](int ms) { QTest::qWait(ms); };
        hooks.idle = [] { QCoreApplication::processEvents(); };
        auto m = std::make_unique<boot::QemuMonitor>(socket, work.path(), hooks);
        return m->Connect() ? std::move(m) : nullptr;
    }
};

QemuTestOutcome Outcome(const QSignalSpy& finished)
{
    return finished.isEmpty() ? QemuTestOutcome{} : finished.first().first().value<QemuTestOutcome>();
}

// A FAT32 drive as a build leaves it, in small: syslinux on the partition,
// a graphical main menu (vesamenu, a background picture), the live marker
// kernel behind its second line. The mount folder and the partition image
// go through the FAT mount seam; the seam's unmount also wraps the partition
// into the whole-disk image the fake sudo serves as /dev/sdz.
struct TestDrive {
    QTemporaryDir dir;
    QString part = dir.path() + "/part.img";
    QString disk = dir.path() + "/sdz.img";
    std::unique_ptr<FatMountSeam> seam;
    bool unmountWorks = true;
    QString error;

    bool Build()
    {
        const boot::LiveIso& live = boot::SharedLiveIso();
        if (!live.ok) {
            error = "live ISO: " + live.error;
            return false;
        }
        FatImage img(part);
        if (!img.Create("VELKO", 64LL << 20) || !img.MakeDir("/VELKO")) {
            error = img.LastError();
            return false;
        }
        seam = std::make_unique<FatMountSeam>(dir.path() + "/mnt", part);
        const QString mnt = seam->MountDir();
        QDir().mkpath(mnt + "/live");
        QDir().mkpath(mnt + "/VELKO");
        QFile::copy(live.kernel, mnt + "/live/vmlinuz");
        QFile::copy(live.initrd, mnt + "/live/initrd.img");
        for (const char* m : {"vesamenu.c32", "libcom32.c32", "libutil.c32"})
            QFile::copy(QString(boot::kSyslinuxBiosModules) + "/" + m, mnt + "/VELKO/" + m);
        QImage splash(640, 480, QImage::Format_RGB32);
        splash.fill(QColor(41, 67, 119));
        splash.save(mnt + "/VELKO/splash.png");
        WriteWholeFile(mnt + "/VELKO/syslinux.cfg",
                       "UI vesamenu.c32\n"
                       "MENU TITLE VELKO test drive\n"
                       "MENU BACKGROUND splash.png\n"
                       "LABEL first\n"
                       "  MENU LABEL ^First entry\n"
                       "  KERNEL /live/vmlinuz\n"
                       "  APPEND initrd=/live/initrd.img console=ttyS0,115200 panic=-1 velko.choice=first\n"
                       "LABEL live\n"
                       "  MENU LABEL ^Live marker\n"
                       "  KERNEL /live/vmlinuz\n"
                       "  APPEND initrd=/live/initrd.img console=ttyS0,115200 panic=-1 velko.choice=live\n");
        if (!seam->Unmount() || !seam->Image().InstallSyslinux("/VELKO") || !seam->Mount()) {
            error = seam->LastError() + seam->Image().LastError();
            return false;
        }
        return FatImage::WrapInDisk(part, disk, &error);
    }
    // The program's unmount and mount go through the seam.
    void InstallOps()
    {
        bootable::DriveOps ops;
        ops.Sync = [] {};
        ops.Unmount = [this](const QString& mp, const QString& dev) {
            if (!unmountWorks || dev != "/dev/sdz1" || mp != seam->MountDir())
                return false;
            // The seam packs the folder into a fresh file system, which has
            // no boot sector: the drive as its user has it keeps syslinux's.
            return seam->Unmount() && seam->Image().InstallSyslinux("/VELKO") &&
                   FatImage::WrapInDisk(part, disk, &error);
        };
        ops.Mount = [this](const QString& dev, const QString& mp, const QString&) {
            return dev == "/dev/sdz1" && mp == seam->MountDir() && seam->Mount();
        };
        bootable::SetDriveOps(ops);
    }
    ~TestDrive() { bootable::ResetDriveOps(); }
};

// The window with the drive found by the search, as the user has it.
struct UsbQemuWindow : QemuWindow {
    FakeSudo sudo{kPassword};
    ServedListings listings;
    TestDrive drive;
    UsbQemuWindow() { listings.Install(form.Program()); }
    ~UsbQemuWindow()
    {
        QuitQemu();
        // The listings die before the window and its jobs: from here on the tools run.
        form.Program().machine->listings = nullptr;
    }

    [[nodiscard]] bool Prepare()
    {
        if (!drive.Build())
            return false;
        drive.InstallOps();
        sudo.Allow({"qemu-system-x86_64"});
        sudo.MapPath("/dev/sdz", drive.disk);
        sudo.Serve({"fdisk", "-l"}, kFdisk);
        listings.Serve({"df", "/dev/sdz1"},
                       kDfHeader + "/dev/sdz1 64000 2048 61952 4% " + drive.seam->MountDir().toUtf8() + "\n");
        form.Drive().SetMountBase(work.path() + "/mnt/VELKO");
        prompts.QueueText(QString::fromUtf8(kPassword));
        QSignalSpy ended(&form.Drive(), &DriveController::searchFinished);
        form.Item("MenuUSBSearch")->trigger();
        return ended.wait(60000) && form.Drive().Devices() == QStringList{"/dev/sdz1"};
    }
    // The QEMU command the fake sudo got.
    QStringList QemuCommand() const
    {
        for (const QStringList& c : sudo.Commands())
            for (const QString& word : c)
                if (QFileInfo(word).fileName() == "qemu-system-x86_64")
                    return c;
        return {};
    }
};

} // namespace

TEST(QemuTestWindow, TestIsoBootsTheChosenImageWhileTheWindowGoesOn)
{
    if (!HaveQemu())
        GTEST_SKIP() << "no QEMU";
    const boot::LiveIso& live = boot::SharedLiveIso();
    ASSERT_TRUE(live.ok) << live.error.toStdString();
    QemuWindow w;
    const QString folder = w.app.path() + "/my isos";
    QDir().mkpath(folder);
    const QString iso = folder + "/live 'test' $(x).iso";
    ASSERT_TRUE(QFile::copy(live.iso, iso));
    w.prompts.QueueFile(iso);

    int ticks = 0;
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, [&ticks] { ++ticks; });
    timer.start(20);
    QSignalSpy starting(&w.Qemu(), &QemuTestController::qemuStarting);
    QSignalSpy finished(&w.Qemu(), &QemuTestController::finished);
    w.form.Item("MenuTestISO")->trigger();

    // Back in the event loop at once, both test items off, panel 1 says why.
    ASSERT_TRUE(w.Qemu().Busy()) << AllMessages(w.prompts).toStdString();
    EXPECT_FALSE(w.Enabled("MenuTestISO"));
    EXPECT_FALSE(w.Enabled("MenuTestUSB"));
    EXPECT_FALSE(w.ImageEnabled("ImageTestISO"));
    EXPECT_FALSE(w.ImageEnabled("ImageTestUSB"));
    EXPECT_TRUE(w.form.StatusPanelText(1).contains("QEMU"));
    const auto asked = w.prompts.CallsOf("chooseFile");
    ASSERT_EQ(asked.size(), 1);
    EXPECT_EQ(asked[0].title, "Open VELKO ISO");
    EXPECT_EQ(asked[0].filters, QStringList{"Disk Image (*.iso)"});

    // The GUI thread's timer went on ticking while QEMU booted.
    const int ticksAtStart = ticks;
    EXPECT_TRUE(w.WaitForSerial(boot::kLiveMarker)) << w.Serial().right(2000).toStdString();
    EXPECT_GT(ticks, ticksAtStart);
    ASSERT_TRUE(w.WaitForEnd(finished)) << "QEMU did not power off";
    const QemuTestOutcome out = Outcome(finished);
    EXPECT_TRUE(out.ran);
    EXPECT_EQ(out.exitCode, 0);
    EXPECT_TRUE(out.error.isEmpty()) << out.error.english.toStdString();
    EXPECT_TRUE(w.prompts.CallsOf("message").isEmpty()) << AllMessages(w.prompts).toStdString();

    ASSERT_EQ(starting.size(), 1);
    EXPECT_EQ(starting[0][0].toString(), "qemu-system-x86_64");
    const QStringList args = starting[0][1].toStringList();
    EXPECT_EQ(args.mid(0, 4), (QStringList{"-cdrom", iso, "-boot", "d"}));
    EXPECT_TRUE(args.contains("base=localtime"));
    EXPECT_FALSE(args.contains("-usb"));

    // Items back (no drive chosen: Test USB stays off), the folder stored.
    EXPECT_TRUE(w.Enabled("MenuTestISO"));
    EXPECT_TRUE(w.ImageEnabled("ImageTestISO"));
    EXPECT_FALSE(w.Enabled("MenuTestUSB"));
    EXPECT_TRUE(w.form.StatusPanelText(1).isEmpty());
    EXPECT_EQ(IniFile(w.app.cfg("VELKO.ini")).ReadString("ISO", "ISO_VELKO"), folder + "/");
}

TEST(QemuTestWindow, TestUsbBootsTheDriveThroughItsMenuAndMountsItAgain)
{
    if (!HaveQemu())
        GTEST_SKIP() << "no QEMU";
    UsbQemuWindow w;
    ASSERT_TRUE(w.Prepare()) << w.drive.error.toStdString() << AllMessages(w.prompts).toStdString();
    ASSERT_TRUE(w.Enabled("MenuTestUSB"));
    qputenv("DISPLAY", ":77");
    const int unmounts = w.drive.seam->UnmountCount();
    const int mounts = w.drive.seam->MountCount();

    bool unmountedDuringRun = false;
    QSignalSpy finished(&w.Qemu(), &QemuTestController::finished);
    QObject::connect(&w.Qemu(), &QemuTestController::qemuStarting,
                     [&] { unmountedDuringRun = !w.drive.seam->IsMounted(); });
    w.form.Item("MenuTestUSB")->trigger();
    qunsetenv("DISPLAY");
    ASSERT_TRUE(w.Qemu().Busy()) << AllMessages(w.prompts).toStdString();
    EXPECT_FALSE(w.Enabled("MenuTestUSB"));
    EXPECT_FALSE(w.Enabled("MenuTestISO"));
    // Nothing else reaches the drive meanwhile.
    for (const char* item : {"MenuUSBCrea", "MenuUSBSearch", "MenuUSBFormat"})
        EXPECT_FALSE(w.Enabled(item)) << item;
    EXPECT_FALSE(w.form.findChild<QComboBox*>("USBCombo")->isEnabled());

    // The syslinux main menu on the BIOS screen (a graphics mode: settled
    // screen dumps), its second line by hotkey, then the marker on serial.
    ASSERT_TRUE(w.WaitForMonitor()) << AllMessages(w.prompts).toStdString();
    QByteArray frame;
    ASSERT_TRUE(boot::WaitForMenu(*w.monitor, &frame)) << w.monitor->LastError().toStdString() << "\n"
                                                       << w.monitor->ScreenText().join('\n').toStdString();
    ASSERT_TRUE(boot::ChooseMenuLine(*w.monitor, "l", &frame)) << w.monitor->LastError().toStdString();
    EXPECT_TRUE(w.WaitForSerial(boot::kLiveMarker)) << w.Serial().right(2000).toStdString();
    EXPECT_TRUE(w.Serial().contains("velko.choice=live"));
    ASSERT_TRUE(w.WaitForEnd(finished));
    w.monitor.reset();

    const QemuTestOutcome out = Outcome(finished);
    EXPECT_EQ(out.exitCode, 0) << out.error.english.toStdString() << out.lastLines.join('\n').toStdString();
    EXPECT_TRUE(out.driveUnmounted && out.driveMounted);
    EXPECT_TRUE(unmountedDuringRun);
    EXPECT_EQ(w.drive.seam->UnmountCount(), unmounts + 1);
    EXPECT_EQ(w.drive.seam->MountCount(), mounts + 1);
    EXPECT_TRUE(w.drive.seam->IsMounted());
    EXPECT_TRUE(QFile::exists(w.drive.seam->MountDir() + "/VELKO/ldlinux.sys"));
    EXPECT_TRUE(w.Enabled("MenuTestUSB"));
    EXPECT_TRUE(w.Enabled("MenuTestISO"));
    for (const char* item : {"MenuUSBCrea", "MenuUSBSearch"})
        EXPECT_TRUE(w.Enabled(item)) << item;
    EXPECT_TRUE(w.form.findChild<QComboBox*>("USBCombo")->isEnabled());

    // Root's QEMU got the whole disk as raw, the display by env, and the
    // password never stood on a command line.
    const QStringList cmd = w.QemuCommand();
    ASSERT_FALSE(cmd.isEmpty());
    EXPECT_TRUE(cmd.contains("DISPLAY=:77")) << cmd.join(' ').toStdString();
    EXPECT_TRUE(cmd.contains("file=/dev/sdz,format=raw,media=disk,index=0")) << cmd.join(' ').toStdString();
    EXPECT_TRUE(cmd.contains("-usb"));
    EXPECT_FALSE(w.sudo.CmdLines().contains("s3cret"));
    EXPECT_FALSE(w.sudo.Environs().contains("s3cret"));
    EXPECT_TRUE(w.prompts.CallsOf("message").isEmpty()) << AllMessages(w.prompts).toStdString();
}

TEST(QemuTestWindow, BusyUnmountAsksForASnapshotRun)
{
    if (!HaveQemu())
        GTEST_SKIP() << "no QEMU";
    UsbQemuWindow w;
    ASSERT_TRUE(w.Prepare()) << w.drive.error.toStdString();
    w.drive.unmountWorks = false;

    // "No": nothing runs, the drive stays mounted, the user is told.
    QSignalSpy finished(&w.Qemu(), &QemuTestController::finished);
    QSignalSpy starting(&w.Qemu(), &QemuTestController::qemuStarting);
    w.prompts.QueueConfirm(false);
    w.form.Item("MenuTestUSB")->trigger();
    ASSERT_TRUE(w.WaitForEnd(finished));
    EXPECT_TRUE(starting.isEmpty());
    EXPECT_FALSE(Outcome(finished).ran);
    ASSERT_EQ(w.prompts.CallsOf("confirm").size(), 1);
    EXPECT_TRUE(w.prompts.CallsOf("confirm")[0].text.contains("snapshot"));
    EXPECT_TRUE(AllMessages(w.prompts).contains("cancelled"));
    EXPECT_TRUE(w.drive.seam->IsMounted());
    EXPECT_TRUE(w.Enabled("MenuTestUSB"));

    // "Yes": QEMU runs on a snapshot of the disk; the test ends it.
    finished.clear();
    w.prompts.Clear();
    w.prompts.QueueConfirm(true);
    w.form.Item("MenuTestUSB")->trigger();
    ASSERT_TRUE(w.WaitForMonitor());
    w.monitor->Command("quit");
    ASSERT_TRUE(w.WaitForEnd(finished));
    w.monitor.reset();
    EXPECT_TRUE(Outcome(finished).ran);
    EXPECT_FALSE(Outcome(finished).driveUnmounted);
    EXPECT_TRUE(w.QemuCommand().contains("file=/dev/sdz,format=raw,media=disk,index=0,snapshot=on"))
        << w.QemuCommand().join(' ').toStdString();
}

TEST(QemuTestWindow, RefusalsStartNothing)
{
    if (!HaveQemu())
        GTEST_SKIP() << "no QEMU";
    UsbQemuWindow w;
    ASSERT_TRUE(w.Prepare()) << w.drive.error.toStdString();
    QSignalSpy starting(&w.Qemu(), &QemuTestController::qemuStarting);

    // The drive's disk holds the running system now.
    {
        w.form.Program().machine->systemDisks = [] { return QSet<QString>{"sdz"}; };
        QSignalSpy finished(&w.Qemu(), &QemuTestController::finished);
        w.form.Item("MenuTestUSB")->trigger();
        ASSERT_TRUE(w.WaitForEnd(finished));
        w.form.Program().machine->systemDisks = nullptr;
        EXPECT_TRUE(AllMessages(w.prompts).contains("/dev/sdz holds the running system"))
            << AllMessages(w.prompts).toStdString();
        EXPECT_TRUE(w.drive.seam->IsMounted());
    }
    // A stored VGA card QEMU is not given, a memory outside the range: a
    // message naming the setting, no question asked.
    struct Case {
        const char* key;
        const char* value;
        const char* named;
    };
    for (const Case& c : {Case{"VGA", "", "VGA"}, Case{"VGA", "qxl", "VGA"}, Case{"memoryRAM", "16", "memory RAM"},
                          Case{"memoryRAM", "999999", "memory RAM"}}) {
        w.prompts.Clear();
        w.Set("Qemu", "VGA", "cirrus");
        w.Set("Qemu", "memoryRAM", "512");
        w.Set("Qemu", c.key, c.value);
        w.form.Item("MenuTestISO")->trigger();
        w.form.Item("MenuTestUSB")->trigger();
        EXPECT_FALSE(w.Qemu().Busy());
        EXPECT_TRUE(w.prompts.CallsOf("chooseFile").isEmpty());
        ASSERT_EQ(w.prompts.CallsOf("message").size(), 2) << c.key;
        EXPECT_TRUE(w.prompts.CallsOf("message")[0].text.contains(c.named)) << c.value;
    }
    w.Set("Qemu", "VGA", "cirrus");
    w.Set("Qemu", "memoryRAM", "512");
    // A virtual disk that is not there: told, QEMU not started.
    {
        w.prompts.Clear();
        w.Set("Qemu", "EnableVHD", "1");
        w.Set("Qemu", "PositionVirtualHD", w.work.path() + "/gone.qcow2");
        QSignalSpy finished(&w.Qemu(), &QemuTestController::finished);
        w.prompts.QueueFile(boot::SharedLiveIso().iso);
        w.form.Item("MenuTestISO")->trigger();
        ASSERT_TRUE(w.WaitForEnd(finished));
        EXPECT_TRUE(AllMessages(w.prompts).contains("gone.qcow2 does not exist"))
            << AllMessages(w.prompts).toStdString();
        EXPECT_TRUE(w.Enabled("MenuTestISO"));
    }
    EXPECT_TRUE(starting.isEmpty());
}

TEST(QemuTestWindow, WithoutQemuOnlyTheMessage)
{
    QemuWindow w;
    const QByteArray path = qgetenv("PATH");
    QTemporaryDir empty;
    qputenv("PATH", empty.path().toUtf8());
    w.form.Item("MenuTestISO")->trigger();
    qputenv("PATH", path);
    EXPECT_FALSE(w.Qemu().Busy());
    EXPECT_EQ(w.prompts.Messages(),
              QStringList{"Qemu not installed. Install it from repository! (sudo apt-get install qemu)"});
    EXPECT_TRUE(w.prompts.CallsOf("chooseFile").isEmpty());
    EXPECT_TRUE(w.Enabled("MenuTestISO"));
}

// The QEmu menu with Advanced open and the virtual-disk dialog over the
// window, as the user meets them; the picture for the documentation when
// VELKO_SCREENSHOT_DIR names a folder.
TEST(QemuTestWindow, MenuAndVirtualDiskDialogPicture)
{
    QemuWindow w;
    ASSERT_TRUE(LoadAllCatalogs(w.form));
    w.form.LoadConfig();
    w.form.resize(1100, 760);
    w.form.show();
    w.form.FormActivate();
    EXPECT_FALSE(w.Enabled("MenuTestUSB")) << "no drive chosen";
    auto* qemu = w.form.findChild<QMenu*>("MenuQEMU");
    auto* advanced = w.form.findChild<QMenu*>("MenuQEMUAdvanced");
    ASSERT_TRUE(qemu && advanced);
    for (const char* item : {"MenuTestISO", "MenuQEMUSetVGA", "MenuQEMUBuildVHD"})
        EXPECT_TRUE(w.Enabled(item)) << item;
    QMenuBar* bar = w.form.menuBar();
    const QRect barItem = bar->actionGeometry(qemu->menuAction());
    const QPoint menuAt = bar->mapTo(&w.form, barItem.bottomLeft());
    qemu->popup(w.form.mapToGlobal(menuAt));
    QCoreApplication::processEvents();
    const QRect advItem = qemu->actionGeometry(advanced->menuAction());
    qemu->setActiveAction(advanced->menuAction());
    const QPoint advAt = menuAt + QPoint(qemu->width() - 2, advItem.top());
    advanced->popup(w.form.mapToGlobal(advAt));
    advanced->setActiveAction(w.form.Item("MenuQEMUBuildVHD"));

    TBuildVHD dialog(w.app.path(), w.prompts, &w.form);
    dialog.show();
    for (int i = 0; i < 3; ++i)
        QCoreApplication::processEvents();
    for (const char* name : {"DiskImageFormat", "DiskImageMemory"}) {
        auto* label = dialog.findChild<QLabel*>(name);
        EXPECT_GE(label->width(), label->fontMetrics().horizontalAdvance(label->text())) << name;
    }
    for (const char* name : {"BtnSave", "BtnClear"}) {
        auto* button = dialog.findChild<QPushButton*>(name);
        EXPECT_GE(button->width(), button->fontMetrics().horizontalAdvance(button->text())) << name;
    }

    QImage shot = w.form.grab().toImage();
    ASSERT_FALSE(shot.isNull());
    QPainter p(&shot);
    p.drawImage(menuAt, qemu->grab().toImage());
    p.drawImage(advAt, advanced->grab().toImage());
    // The dialog with a plain frame and title bar, where a modal box shows.
    const QImage box = dialog.grab().toImage();
    const int titleHeight = 26;
    const QPoint boxAt(shot.width() - box.width() - 90, shot.height() / 2 - box.height() / 2 + 60);
    const QRect frame(boxAt - QPoint(1, titleHeight + 1), box.size() + QSize(2, titleHeight + 2));
    p.fillRect(frame.adjusted(4, 4, 4, 4), QColor(0, 0, 0, 70));
    p.fillRect(frame, QColor(48, 48, 52));
    p.setPen(Qt::white);
    QFont title = dialog.font();
    title.setBold(true);
    p.setFont(title);
    p.drawText(QRect(frame.left() + 10, frame.top(), frame.width() - 20, titleHeight), Qt::AlignVCenter,
               dialog.windowTitle());
    p.drawImage(boxAt, box);
    p.end();
    qemu->hide();
    advanced->hide();
    if (const QString dir = qEnvironmentVariable("VELKO_SCREENSHOT_DIR"); !dir.isEmpty()) {
        EXPECT_TRUE(shot.save(dir + "/qemu-menu.png"));
    }
}

namespace {
// A QEMU image that keeps running until it is ended: the memory tester.
const char* kMemtestIso = "/usr/lib/memtest86+/memtest86+x64.iso";

// A fake qemu-system-x86_64 first on PATH: it answers "-display help" with
// what a QEMU without its window modules prints, and notes every start.
struct FakeQemuWithoutWindow {
    QTemporaryDir bin;
    QByteArray oldPath = qgetenv("PATH");
    FakeQemuWithoutWindow()
    {
        const QString fake = bin.path() + "/qemu-system-x86_64";
        WriteWholeFile(fake, "#!/bin/sh\necho \"$*\" >> \"" + bin.path().toUtf8() +
                                 "/calls.txt\"\n"
                                 "echo 'Available display backend types:'\necho none\n"
                                 "echo 'qemu: module ui-ui-gtk not found, do you want to install qemu-system-gui "
                                 "package?'\necho curses\n");
        QFile::setPermissions(fake, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        qputenv("PATH", bin.path().toUtf8() + ":" + oldPath);
    }
    ~FakeQemuWithoutWindow() { qputenv("PATH", oldPath); }
    QStringList Calls() const
    {
        return QString::fromUtf8(ReadWholeFile(bin.path() + "/calls.txt")).split('\n', Qt::SkipEmptyParts);
    }
};
} // namespace

// A QEMU without a window display is not started at all: the user learns
// which package brings the window.
TEST(QemuTestWindow, AQemuWithoutAWindowDisplayIsNotStarted)
{
    QemuWindow w;
    w.form.Program().machine->qemuTestDisplay = {"-nic", "none"}; // the real display check
    FakeQemuWithoutWindow fake;
    QTemporaryDir isos;
    const QString iso = isos.path() + "/a.iso";
    WriteWholeFile(iso, "not booted");
    w.prompts.QueueFile(iso);
    QSignalSpy starting(&w.Qemu(), &QemuTestController::qemuStarting);
    QSignalSpy finished(&w.Qemu(), &QemuTestController::finished);
    w.form.Item("MenuTestISO")->trigger();
    ASSERT_TRUE(w.WaitForEnd(finished));
    EXPECT_TRUE(starting.isEmpty());
    EXPECT_EQ(fake.Calls(), QStringList{"-display help"});
    EXPECT_FALSE(Outcome(finished).ran);
    ASSERT_EQ(w.prompts.Messages().size(), 1);
    EXPECT_EQ(w.prompts.Messages()[0],
              "qemu-system-x86_64 offers no window display (gtk or sdl): its window could not be seen. Install the "
              "package qemu-system-gui (sudo apt-get install qemu-system-gui). The test is not started.");
    EXPECT_TRUE(w.Enabled("MenuTestISO"));
}

// A running test is named by the close question and can be ended from the
// program; the items come back.
TEST(QemuTestWindow, ARunningTestIsNamedAtCloseAndEndedFromTheProgram)
{
    if (!HaveQemu() || !QFileInfo::exists(kMemtestIso))
        GTEST_SKIP() << "no QEMU or memtest86+";
    QemuWindow w;
    w.prompts.QueueFile(kMemtestIso);
    QSignalSpy finished(&w.Qemu(), &QemuTestController::finished);
    EXPECT_FALSE(w.Enabled("MenuTestEnd"));
    w.form.Item("MenuTestISO")->trigger();
    ASSERT_TRUE(w.Qemu().Busy()) << AllMessages(w.prompts).toStdString();
    EXPECT_TRUE(w.Enabled("MenuTestEnd"));
    ASSERT_TRUE(w.WaitForMonitor()); // QEMU is up

    // The close question names the test; No keeps both.
    w.prompts.QueueConfirm(false);
    w.form.close();
    ASSERT_EQ(w.prompts.CallsOf("confirm").size(), 1);
    EXPECT_EQ(w.prompts.CallsOf("confirm")[0].text,
              "The QEMU test of " + QString(kMemtestIso) + " is still running and will be ended.\nExit from VELKO?");
    EXPECT_TRUE(w.Qemu().Busy());

    w.form.Item("MenuTestEnd")->trigger();
    ASSERT_TRUE(w.WaitForEnd(finished));
    const QemuTestOutcome out = Outcome(finished);
    EXPECT_TRUE(out.ran);
    EXPECT_TRUE(out.error.isEmpty()) << out.error.english.toStdString();
    EXPECT_TRUE(w.prompts.Messages().isEmpty()) << AllMessages(w.prompts).toStdString();
    EXPECT_TRUE(w.form.ReportText().contains("The QEMU test was ended from the program"));
    EXPECT_TRUE(w.Enabled("MenuTestISO"));
    EXPECT_TRUE(w.ImageEnabled("ImageTestISO"));
    EXPECT_FALSE(w.Enabled("MenuTestEnd"));
    w.monitor.reset();
}

// In the Italian window the report tells the end of a test in Italian; the
// day log keeps it in English, as every line of the day log.
TEST(QemuTestWindow, InTheItalianWindowTheDayLogKeepsTheEndLineInEnglish)
{
    ASSERT_TRUE(HaveQemu() && QFileInfo::exists(kMemtestIso));
    QemuWindow w;
    struct Italian {
        QString previousLog = LogFolder();
        explicit Italian(const QString& appDir)
        {
            SetLogFolder(appDir + "/log");
            ok = !ApplyLanguage(appDir + "/languages", QStringLiteral("it")).isEmpty();
        }
        ~Italian()
        {
            ApplyLanguage(QString(), QString());
            SetLogFolder(previousLog);
        }
        bool ok = false;
    } italian(w.app.path());
    ASSERT_TRUE(italian.ok);
    w.prompts.QueueFile(kMemtestIso);
    QSignalSpy finished(&w.Qemu(), &QemuTestController::finished);
    w.form.Item("MenuTestISO")->trigger();
    ASSERT_TRUE(w.Qemu().Busy()) << AllMessages(w.prompts).toStdString();
    ASSERT_TRUE(w.WaitForMonitor()); // QEMU is up
    w.form.Item("MenuTestEnd")->trigger();
    ASSERT_TRUE(w.WaitForEnd(finished));
    w.monitor.reset();

    const QString ended = QString::fromUtf8("La prova QEMU è stata terminata dal programma");
    EXPECT_EQ(Tr(rsqemutestended), ended);
    EXPECT_TRUE(w.form.ReportText().contains(ended)) << w.form.ReportText().toStdString();
    const QString log = QString::fromUtf8(ReadWholeFile(DayLogPath(LogNow())));
    EXPECT_TRUE(log.contains("The QEMU test was ended from the program")) << log.right(2000).toStdString();
    EXPECT_FALSE(log.contains(ended)) << log.right(2000).toStdString();
}

// Under a real X server (CI runs this through xvfb-run): QEmu > "Test ISO"
// puts a top-level QEMU window on the screen, with the window display the
// program chose; ending the test from the program takes it away and gives
// the items back.
TEST(QemuXWindow, TestIsoOpensAQemuWindowOnTheDesktop)
{
    if (qEnvironmentVariableIsEmpty("VELKO_XVFB_TEST"))
        GTEST_SKIP() << "runs under xvfb-run (the qemu_x_window test)";
    ASSERT_FALSE(qEnvironmentVariableIsEmpty("DISPLAY"));
    ASSERT_TRUE(HaveQemu());
    const QString xwininfo = QStandardPaths::findExecutable("xwininfo");
    ASSERT_FALSE(xwininfo.isEmpty()) << "x11-utils is missing";
    auto qemuWindows = [&] {
        const ToolResult r = RunTool(xwininfo, {"-root", "-tree"});
        QStringList names;
        for (const QString& line : QString::fromUtf8(r.output).split('\n'))
            if (line.contains("\"QEMU"))
                names << line.trimmed();
        return names;
    };
    ASSERT_TRUE(qemuWindows().isEmpty());

    QemuWindow w;
    // The picture for the documentation (VELKO_SCREENSHOT_DIR, the test
    // run with QT_QPA_PLATFORM=xcb): the program beside QEMU's window.
    const QString shots = qEnvironmentVariable("VELKO_SCREENSHOT_DIR");
    if (!shots.isEmpty()) {
        ASSERT_TRUE(LoadAllCatalogs(w.form));
        w.form.LoadConfig();
        w.form.resize(1100, 760);
        w.form.move(730, 0);
        w.form.show();
        w.form.FormActivate();
    }
    // No network and a monitor, but QEMU's own window display.
    w.form.Program().machine->qemuTestDisplay = {"-nic", "none", "-monitor", "unix:" + w.socket + ",server,nowait"};
    // A small bootable image that stays on screen until it is ended.
    ASSERT_TRUE(QFileInfo::exists(kMemtestIso));
    QTemporaryDir isos;
    const QString iso = isos.path() + "/velko.iso";
    ASSERT_TRUE(QFile::copy(kMemtestIso, iso));
    w.prompts.QueueFile(iso);
    QSignalSpy starting(&w.Qemu(), &QemuTestController::qemuStarting);
    QSignalSpy finished(&w.Qemu(), &QemuTestController::finished);
    w.form.Item("MenuTestISO")->trigger();
    ASSERT_TRUE(w.Qemu().Busy()) << AllMessages(w.prompts).toStdString();

    QDeadlineTimer deadline(boot::kMonitorTimeoutMs);
    QStringList seen;
    while ((seen = qemuWindows()).isEmpty() && w.Qemu().Busy() && !deadline.hasExpired())
        QTest::qWait(200);
    ASSERT_FALSE(seen.isEmpty()) << "no QEMU window on " << qgetenv("DISPLAY").constData() << "; "
                                 << AllMessages(w.prompts).toStdString();
    ASSERT_EQ(starting.size(), 1);
    const QStringList args = starting[0][1].toStringList();
    const qsizetype at = args.indexOf("-display");
    ASSERT_GE(at, 0);
    EXPECT_TRUE(args.value(at + 1) == "gtk" || args.value(at + 1) == "sdl") << args.join(' ').toStdString();
    if (!shots.isEmpty() && QGuiApplication::platformName() == "xcb") {
        QTest::qWait(8000); // the memory tester's first screen
        EXPECT_TRUE(QGuiApplication::primaryScreen()->grabWindow(0).save(shots + "/qemu-tests.png"));
    }

    w.form.Item("MenuTestEnd")->trigger();
    ASSERT_TRUE(w.WaitForEnd(finished));
    EXPECT_TRUE(Outcome(finished).error.isEmpty()) << Outcome(finished).error.english.toStdString();
    EXPECT_TRUE(w.Enabled("MenuTestISO"));
    EXPECT_TRUE(w.ImageEnabled("ImageTestISO"));
    QDeadlineTimer gone(boot::kMonitorTimeoutMs);
    while (!qemuWindows().isEmpty() && !gone.hasExpired())
        QTest::qWait(200);
    EXPECT_TRUE(qemuWindows().isEmpty());
}
