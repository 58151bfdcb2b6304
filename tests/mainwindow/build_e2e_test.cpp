// From the started program to booting images, offscreen, on a copy of the
// assembled program folder: Debian's images and a small live image dropped
// on the window, their rows ticked, "Create ISO", "Search USB" (sudo and the
// listings served: a FAT32 /dev/sdz1 whose mount folder lies on an ext4 loop
// mount), "Create USB" with the FAT mount seam behind the drive operations;
// then the image and the drive are booted in QEMU. The failure table puts
// the window through what stops a build and wants it idle after each.
#include "boot_harness.h"
#include "boot_menus.h"
#include "builder/bootable.h"
#include "builder/createTh.h"
#include "builder/target_check.h"
#include "core/catalog_lookups.h"
#include "core/ini.h"
#include "core/password_holder.h"
#include "core/process.h"
#include "fake_sudo.h"
#include "fat_image.h"
#include "mainwindow/controllers/build_controller.h"
#include "mainwindow/controllers/catalog_tabs.h"
#include "mainwindow/controllers/download_controller.h"
#include "mainwindow/controllers/drive_controller.h"
#include "mainwindow/controllers/selection.h"
#include "mainwindow/formmain_startup.h"
#include "mainwindow/formmain.h"
#include "mainwindow/pages/catalog_block.h"
#include "mainwindow/pages/shape_image.h"
#include "drop_urls.h"
#include "window_fixture.h"
#include "wait_for.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDropEvent>
#include <QMimeData>
#include <QProgressBar>
#include <QSignalSpy>
#include <QTest>
#include <QThread>
#include <QTreeView>
#include <atomic>
#include <gtest/gtest.h>

namespace {

const QByteArray kPassword = "e2e pw";
const char* kMemtestIso = "/usr/lib/memtest86+/memtest86+x64.iso";
const char* kIpxeIso = "/usr/lib/ipxe/ipxe.iso";
const char* kDevice = "/dev/sdz1";
const char* kUuid = "ABCD-1234";
const qint64 kDriveBytes = 256LL * 1024 * 1024;

// The three images the test drops: entry, file of this machine, the name the
// copy takes (checked against the entry's shipped nameISO first).
struct Image {
    const char* id;
    CatalogList list;
    QString source;
    const char* name;
};

const QByteArray kFdisk = R"(Disk /dev/sdz: 256 MiB, 268435456 bytes, 524288 sectors
Disk model: Test Stick
Disklabel type: dos

Device     Boot Start    End Sectors  Size Id Type
/dev/sdz1  *     2048 524287  522240  255M  c W95 FAT32 (LBA)
)";
const QByteArray kDfHeader = "Filesystem     1K-blocks    Used Available Use% Mounted on\n";

// An ext4 file system on a loop device, mounted on a temporary folder.
struct Ext4LoopMount {
    QTemporaryDir dir;
    bool mounted = false;
    Ext4LoopMount()
    {
        const QString image = dir.path() + "/ext4.img";
        QDir(dir.path()).mkpath("mnt");
        mounted = RunTool("truncate", {"-s", "400M", image}).exitCode == 0 &&
                  RunTool("mke2fs", {"-q", "-F", "-t", "ext4", image}).exitCode == 0 &&
                  RunTool("mount", {"-o", "loop", image, path()}).exitCode == 0;
    }
    ~Ext4LoopMount()
    {
        if (mounted)
            RunTool("umount", {path()});
    }
    QString path() const { return dir.path() + "/mnt"; }
};

// The program started on a copy of its folder, with sudo, the listings, the
// mount table and the drive operations served; the drive /dev/sdz1 is a
// FAT32 partition image behind a FatMountSeam whose folder lies on the ext4
// loop mount.
class WindowBuild : public ::testing::Test {
protected:
    void SetUp() override
    {
        for (const char* tool : {"genisoimage", "mcopy", "7z"})
            if (FindProgram(tool).isEmpty())
                GTEST_SKIP() << tool << " missing";
        if (!QFileInfo::exists(kMemtestIso) || !QFileInfo::exists(kIpxeIso))
            GTEST_SKIP() << "memtest86+ or ipxe missing";
        const boot::LiveIso& live = boot::SharedVersionedLiveIso();
        ASSERT_TRUE(live.ok) << live.error.toStdString();
        images = {{"s-uti-memtest86plus-01", CatalogList::Utility, kMemtestIso, "memtest86+x64.iso"},
                  {"s-uti-ipxe-01", CatalogList::Utility, kIpxeIso, "ipxe.iso"},
                  {"s-lnx-debian-live-01", CatalogList::Linux, live.iso, "debian-live-12.8.0-amd64-standard.iso"}};

        // No boot menu countdown; the build from a staging folder.
        IniFile ini(app.cfg("VELKO.ini"));
        ini.WriteString("Settings", "UEFI", "GRUB2");
        ini.WriteBool("USB", "TimeoutUseUSB", false);
        ini.WriteBool("ISO", "TimeoutUseISO", false);
        ini.WriteBool("USB", "directEx", false);
        // A ping that never gets a reply: the program is offline.
        QDir(work.path()).mkpath("bin");
        WriteWholeFile(work.path() + "/bin/ping", "#!/bin/sh\nexit 1\n");
        QFile::setPermissions(work.path() + "/bin/ping", QFile::Permissions(0x7755));
        oldPath = qgetenv("PATH");
        qputenv("PATH", (work.path() + "/bin:").toUtf8() + oldPath);

        form = std::make_unique<TFormMain>(MakeProgramContext(app.path(), scripted));
        listings.Install(form->Program());
        ASSERT_TRUE(FormCreate(*form, QDate::currentDate())) << AllMessages(prompts()).toStdString();
        form->Drive().SetMountBase(work.path() + "/mnt/VELKO");
        form->Build().ShutdownCountdown = [this] { ++countdowns; };
        QObject::connect(&form->Build(), &BuildController::jobEnded, form.get(), [this](bool ok) { ended = ok; });
        form->resize(1100, 760);
        form->show();

        MakeDrive();
        ServeDrive();
    }

    void TearDown() override
    {
        bootable::ResetDriveOps();
        if (!oldPath.isEmpty())
            qputenv("PATH", oldPath);
    }

    ScriptedPrompts& prompts() { return *scripted; }

    // The drive: a FAT32 partition image labelled otherwise (the build
    // relabels it), its mount folder on the ext4 loop mount.
    void MakeDrive()
    {
        ASSERT_TRUE(ext4.mounted) << "no ext4 loop mount";
        part = work.path() + "/sdz1.img";
        FatImage img(part);
        ASSERT_TRUE(img.Create("STICK", kDriveBytes)) << img.LastError().toStdString();
        seam = std::make_unique<FatMountSeam>(ext4.path() + "/sdz1", part);
        const MountHooks hooks = seam->Hooks();
        // /dev/sdz1 stands for the image: the program's own unmount →
        // relabel → installer → mount sequence runs on it.
        const auto image = [this](const QString& device) { return device == kDevice ? part : device; };
        bootable::DriveOps ops;
        ops.Sync = [] {};
        ops.Unmount = [hooks, image](const QString& mp, const QString& dev) { return hooks.unmount(image(dev), mp); };
        ops.Mount = [hooks, image](const QString& dev, const QString& mp, const QString&) {
            return hooks.mount(image(dev), mp);
        };
        ops.Relabel = [image](const QString& dev, const QString& label) {
            return FatImage(image(dev)).SetLabel(label);
        };
        FatMountSeam* s = seam.get();
        ops.FreeMountDir = [s] { return s->MountDir(); };
        ops.RunInstaller = [image](const QString& installer, QStringList args) {
            for (QString& a : args)
                a = image(a);
            return RunTool(installer, args);
        };
        ops.VerifyTarget = [machine = form->Program().machine](const bootable::UsbTarget& t) {
            return bootable::VerifyTargetNow(*machine, t);
        };
        bootable::SetDriveOps(ops);
    }

    // What sudo, the listings and the mount table say about /dev/sdz1.
    void ServeDrive(qint64 freeKiB = kDriveBytes / 1024 - 1024, const QString& uuid = kUuid)
    {
        sudo.Serve({"fdisk", "-l"}, kFdisk);
        listings.Serve({"ls", "-l", "/dev/disk/by-id/"},
                       "total 0\nlrwxrwxrwx 1 root root 10 Dec 12 10:05 usb-Test_Stick_0001-0:0-part1 -> ../../sdz1\n");
        listings.Serve({"ls", "-l", "/dev/disk/by-label/"},
                       "total 0\nlrwxrwxrwx 1 root root 10 Dec 12 10:05 STICK -> ../../sdz1\n");
        ServeUuid(uuid);
        listings.Serve({"blkid", "-p", "-o", "value", "-s", "TYPE", kDevice}, "vfat\n");
        listings.Serve({"df", kDevice}, kDfHeader + QByteArray(kDevice) + " " + QByteArray::number(kDriveBytes / 1024) +
                                            " 1024 " + QByteArray::number(freeKiB) + " 1% " +
                                            seam->MountDir().toUtf8() + "\n");
        ServeMounted(true);
    }
    void ServeUuid(const QString& uuid)
    {
        listings.Serve({"ls", "-l", "/dev/disk/by-uuid/"},
                       "total 0\nlrwxrwxrwx 1 root root 10 Dec 12 10:05 " + uuid.toUtf8() + " -> ../../sdz1\n");
    }
    void ServeMounted(bool mounted)
    {
        const QString table = mounted ? "40 1 0:51 / " + seam->MountDir() + " rw shared:1 - vfat /dev/sdz1 rw\n"
                                      : QString();
        form->Program().machine->mountTable = [table]() -> std::optional<QString> { return table; };
    }

    SoftwarePtr Entry(const char* id) const
    {
        for (const SoftwareList* l : {&form->Catalogs().CatalogAVR, &form->Catalogs().CatalogUTI,
                                      &form->Catalogs().CatalogLNX, &form->Catalogs().CatalogSOF})
            for (const SoftwarePtr& e : *l)
                if (e->ID == id)
                    return e;
        return nullptr;
    }

    // Ticks the entry's row as a click on its box does.
    void Tick(CatalogList list, const char* id, bool on = true)
    {
        QAbstractItemModel* shown = form->Block(list)->View()->model();
        for (int r = 0; r < shown->rowCount(); ++r)
            if (shown->index(r, 0).data(CatalogListModel::EntryRole).value<SoftwarePtr>()->ID == id) {
                ASSERT_TRUE(shown->setData(shown->index(r, 0), on ? Qt::Checked : Qt::Unchecked, Qt::CheckStateRole));
                return;
            }
        ADD_FAILURE() << "no row " << id;
    }
    bool Ticked(CatalogList list, const char* id) const
    {
        return form->Tabs().Model(list)->IsChecked(QString::fromLatin1(id));
    }

    void Drop(const QList<QUrl>& urls) { DropUrls(form.get(), urls); }

    // The three images copied under their checked names, dropped on the
    // window and ticked.
    void DropAndTickTheImages()
    {
        QDir(work.path()).mkpath("isos");
        QList<QUrl> urls;
        for (const Image& i : images) {
            const SoftwarePtr e = Entry(i.id);
            ASSERT_TRUE(e) << i.id << " is no longer in the shipped catalogs";
            ASSERT_TRUE(MatchWildcard(e->NameISO, i.name))
                << i.id << ": the shipped nameISO " << e->NameISO.toStdString() << " no longer takes " << i.name;
            const QString copy = work.path() + "/isos/" + i.name;
            ASSERT_TRUE(QFile::copy(i.source, copy)) << copy.toStdString();
            urls << QUrl::fromLocalFile(copy);
            prompts().QueueConfirm(true); // "Path ISO": add the ISO of the entry
        }
        Drop(urls);
        for (const Image& i : images) {
            EXPECT_EQ(Entry(i.id)->IsoFileName, i.name) << i.id;
            Tick(i.list, i.id);
            EXPECT_TRUE(Ticked(i.list, i.id)) << i.id;
        }
        ASSERT_EQ(form->SelectedSoftware().size(), images.size()) << AllMessages(prompts()).toStdString();
    }

    // "Search USB" the way the user starts it; the password is asked once.
    // Its end, with the drive chosen.
    [[nodiscard]] testing::AssertionResult SearchUsb()
    {
        if (form->Program().Password().IsEmpty())
            prompts().QueueText(QString::fromUtf8(kPassword));
        // A click while the drive's records are read again does nothing.
        if (auto idle = VELKO_WAITED_FOR(!form->Drive().Busy(), 60000); !idle)
            return idle;
        QSignalSpy done(&form->Drive(), &DriveController::searchFinished);
        if (auto clicked = Click("searchUSB"); !clicked)
            return clicked;
        if (!done.wait(60000))
            return testing::AssertionFailure() << "the search did not end";
        auto* combo = form->findChild<QComboBox*>("USBCombo");
        const UsbInfoPtr drive = form->Drive().Record(combo->currentIndex());
        if (combo->currentText() != kDevice || !drive)
            return testing::AssertionFailure() << "chosen: " << combo->currentText().toStdString() << "\n"
                                               << listings.Calls().join("\n").toStdString();
        EXPECT_EQ(drive->Uuid, kUuid) << listings.Calls().join("\n").toStdString();
        EXPECT_EQ(drive->MountPoint, seam->MountDir());
        EXPECT_EQ(drive->PartitionType, "FAT32");
        return testing::AssertionSuccess();
    }

    // Clicks a tool; a build command's self-tests, which run on their own
    // thread, have ended when it returns.
    [[nodiscard]] testing::AssertionResult Click(const char* image)
    {
        TImage* i = form->findChild<TImage*>(image);
        if (!i || !i->isEnabled())
            return testing::AssertionFailure() << image << " is not there to click";
        emit i->clicked();
        return VELKO_WAITED_FOR(!form->Build().Checking(), 300000);
    }

    // Clicks a build command; whether a job started, and when one did, its
    // end (success: how it ended).
    [[nodiscard]] testing::AssertionResult RunBuild(const char* image, bool* started, bool* success = nullptr)
    {
        ended.reset();
        *started = false;
        if (auto clicked = Click(image); !clicked)
            return clicked;
        if (!form->Build().Running())
            return testing::AssertionSuccess();
        *started = true;
        if (auto end = VELKO_WAITED_FOR(ended.has_value(), 600000); !end)
            return end;
        if (success)
            *success = ended.value_or(false);
        return testing::AssertionSuccess();
    }

    // The window at rest: nothing runs, every job control and the caption
    // are back.
    void ExpectIdle()
    {
        EXPECT_FALSE(form->Build().Running());
        EXPECT_TRUE(form->RunningJob().isEmpty());
        for (const char* image : {"creaUSB", "creaISO", "searchUSB"})
            EXPECT_TRUE(form->findChild<TImage*>(image)->isEnabled()) << image;
        for (const char* item : {"MenuISOCrea", "MenuUSB", "MenuHelp", "MenuUSBSearch"})
            EXPECT_TRUE(form->Item(item)->isEnabled()) << item;
        EXPECT_TRUE(form->findChild<QComboBox*>("USBCombo")->isEnabled());
        EXPECT_EQ(form->windowTitle(), form->WindowTitle());
    }

    QString Report() const { return form->ReportText(); }

    AppCopy app;
    QTemporaryDir work;
    FakeSudo sudo{kPassword};
    ServedListings listings;
    Ext4LoopMount ext4;
    std::shared_ptr<ScriptedPrompts> scripted = std::make_shared<ScriptedPrompts>();
    std::unique_ptr<TFormMain> form;
    QList<Image> images;
    QString part;
    std::unique_ptr<FatMountSeam> seam;
    QByteArray oldPath;
    std::optional<bool> ended;
    int countdowns = 0;
};

bool HaveQemu() { return !FindProgram("qemu-system-x86_64").isEmpty(); }

} // namespace

// An unbound row with a link goes to the download path, not into the
// selection, and nothing leaves this machine.
TEST_F(WindowBuild, AnUnboundRowWithALinkIsUntickedAndQueued)
{
    const SoftwarePtr rescue = Entry("s-uti-grub-rescue-01");
    ASSERT_TRUE(rescue);
    ASSERT_FALSE(rescue->IsBound());
    ASSERT_FALSE(rescue->LinkDownload.isEmpty());
    prompts().QueueConfirm(true);
    Tick(CatalogList::Utility, "s-uti-grub-rescue-01");
    EXPECT_FALSE(Ticked(CatalogList::Utility, "s-uti-grub-rescue-01"));
    EXPECT_FALSE(form->Selection().IsSelected("s-uti-grub-rescue-01"));
    // The download queue asks the connectivity check first (offline here),
    // beside the event loop.
    const QString queue = form->Downloads().DownloadListPath();
    VELKO_WAIT_FOR(IsInIsoList(*rescue, queue, form->Program().keys.dataKey) || !prompts().Messages().isEmpty(), 30000)
        << AllMessages(prompts()).toStdString();
    VELKO_WAIT_FOR(form->Downloads().Idle(), 30000);
}

// "Create ISO" from the window, then the image boots (BIOS) to Memtest86+
// through its menus.
TEST_F(WindowBuild, CreateIsoThenTheImageBootsMemtest)
{
    ASSERT_NO_FATAL_FAILURE(DropAndTickTheImages());
    QDir(work.path()).mkpath("out");
    const QString iso = work.path() + "/out/velko.iso";
    prompts().QueueFile(iso);
    bool started = false, ok = false;
    ASSERT_TRUE(RunBuild("creaISO", &started, &ok)) << AllMessages(prompts()).toStdString() << Report().toStdString();
    ASSERT_TRUE(started) << AllMessages(prompts()).toStdString() << Report().toStdString();
    ASSERT_TRUE(ok) << Report().toStdString();
    EXPECT_TRUE(Report().contains("ISO Built!\n\n" + iso)) << Report().toStdString();
    EXPECT_EQ(prompts().CallsOf("chooseFile").value(0).title, "Save VELKO ISO");
    EXPECT_EQ(form->findChild<QProgressBar*>("ProgressBarF2C")->value(),
              form->findChild<QProgressBar*>("ProgressBarF2C")->maximum());
    ExpectIdle();

    if (!HaveQemu())
        GTEST_SKIP() << "qemu missing";
    boot::QemuOptions o;
    o.cdrom = iso;
    boot::QemuRun q(o);
    ASSERT_TRUE(q.Start()) << q.LastError().toStdString();
    QByteArray frame;
    ASSERT_TRUE(boot::WaitForMenu(*q.MonitorClient(), &frame)) << "no isolinux menu";
    ASSERT_TRUE(boot::OpenSubmenu(*q.MonitorClient(), "u", &frame)) << "Utility menu did not open";
    ASSERT_TRUE(boot::ChooseMenuLine(*q.MonitorClient(), "m", &frame));
    const bool booted = q.WaitForSerial("Memtest86+");
    if (!booted)
        boot::SaveScreen(q, "window-iso-bios-memtest");
    EXPECT_TRUE(booted) << q.SerialText().right(2000).toStdString();
}

// "Search USB" and "Create USB" from the window, then the drive boots the
// live image under BIOS and UEFI.
TEST_F(WindowBuild, CreateUsbThenTheDriveBootsTheLiveImage)
{
    ASSERT_NO_FATAL_FAILURE(DropAndTickTheImages());
    ASSERT_TRUE(SearchUsb());
    prompts().QueueConfirm(true); // Create USB
    bool started = false, ok = false;
    ASSERT_TRUE(RunBuild("creaUSB", &started, &ok)) << AllMessages(prompts()).toStdString() << Report().toStdString();
    ASSERT_TRUE(started) << AllMessages(prompts()).toStdString() << Report().toStdString();
    ASSERT_TRUE(ok) << Report().toStdString();
    EXPECT_TRUE(AllMessages(prompts()).contains("USB Built!")) << AllMessages(prompts()).toStdString();
    EXPECT_TRUE(Report().contains("If you want to repeat the copy")) << Report().toStdString();
    EXPECT_EQ(form->Build().RepeatTarget().Uuid, kUuid);
    EXPECT_TRUE(Report().contains("The drive's label \"STICK\" was changed to VELKO")) << Report().toStdString();
    EXPECT_TRUE(QFileInfo(seam->MountDir() + "/VELKO/software.xml").isFile());
    EXPECT_EQ(countdowns, 0);
    ExpectIdle();

    if (!HaveQemu())
        GTEST_SKIP() << "qemu missing";
    const QString disk = work.path() + "/usb-disk.img";
    QString why;
    ASSERT_TRUE(FatImage::WrapInDisk(part, disk, &why)) << why.toStdString();
    ASSERT_NO_FATAL_FAILURE(
        boot::BootDriveFromSyslinuxMenus(disk, "l", "d", boot::kLiveMarker, "window-usb-bios-live"));
    boot::BootDriveFromGrubMenus(disk, 1, boot::kLiveMarker, "window-usb-uefi-live");
}

// What stops a build, each time with the window idle afterwards; the close
// during a job comes last, since the window goes with it.
TEST_F(WindowBuild, EveryFailureLeavesTheWindowIdle)
{
    ASSERT_NO_FATAL_FAILURE(DropAndTickTheImages());
    ASSERT_TRUE(SearchUsb());
    const QString broken = app.path() + "/tools/genisoimage";
    QString corrupt;
    // Runs on the job's thread before its content step: a test's hook.
    std::function<void()> beforeContent;
    std::atomic_bool holdContent{false};
    form->Build().PrepareJob = [&](CreateTh& j) {
        const auto content = j.JobSteps.BuildContent;
        j.JobSteps.BuildContent = [&, content](CreateTh& job) {
            if (beforeContent)
                beforeContent();
            while (holdContent && !job.Stopped())
                QThread::msleep(5);
            return content(job);
        };
    };

    struct Row {
        const char* name;
        std::function<void()> setup;
        const char* command;
        QList<bool> confirms;
        bool cancelPassword; // a password prompt is answered with Cancel
        bool jobStarts;
        QString shown;   // in a message or the report
        QString failure; // the report's word on a job that failed
        std::function<void()> undo;
    };
    const QList<Row> rows = {
        {"the genisoimage test fails",
         [&] {
             WriteWholeFile(broken, "#!/bin/sh\nexit 1\n");
             QFile::setPermissions(broken, QFile::Permissions(0x7755));
         },
         "creaISO",
         {},
         false,
         false,
         "Something is preventing VELKO to create ISO",
         "",
         [&] { QFile::remove(broken); }},
        {"No to Create USB", [] {}, "creaUSB", {false}, false, false, "", "", [] {}},
        {"no space on the drive",
         [&] {
             ServeDrive(16);
             EXPECT_TRUE(SearchUsb());
         },
         "creaUSB",
         {},
         false,
         false,
         "no space: insufficient space",
         "",
         [&] {
             ServeDrive();
             EXPECT_TRUE(SearchUsb());
         }},
        {"the drive is no longer mounted",
         [&] { ServeMounted(false); },
         "creaUSB",
         {},
         false,
         false,
         "Info: No USB ready!",
         "",
         [&] {
             ServeMounted(true);
             EXPECT_TRUE(SearchUsb());
         }},
        {"a corrupt bound ISO",
         [&] {
             corrupt = work.path() + "/bad/memtest86+x64.iso";
             QDir().mkpath(work.path() + "/bad");
             WriteWholeFile(corrupt, QByteArray(1 << 20, '\x5a'));
             prompts().QueueConfirm(true); // change the ISO of the entry
             Drop({QUrl::fromLocalFile(corrupt)});
         },
         "creaUSB",
         {true},
         false,
         true,
         "memtest86+x64.iso",
         "The build failed",
         [&] {
             prompts().QueueConfirm(true);
             Drop({QUrl::fromLocalFile(work.path() + "/isos/memtest86+x64.iso")});
         }},
        {"the password prompt is cancelled",
         [&] { form->Program().Password().Clear(); },
         "creaUSB",
         {true},
         true,
         false,
         "Something is preventing VELKO to create USB",
         "",
         [&] { EXPECT_TRUE(SearchUsb()); }},
        {"the drive changed under the job",
         [&] { beforeContent = [&] { ServeUuid("FFFF-0000"); }; },
         "creaUSB",
         {true},
         false,
         true,
         "/dev/sdz1 now has the UUID FFFF-0000, the job was made for ABCD-1234",
         "The USB is not bootable!!!",
         [&] {
             beforeContent = nullptr;
             ServeUuid(kUuid);
             EXPECT_TRUE(SearchUsb());
         }},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        prompts().Clear();
        r.setup();
        for (bool yes : r.confirms)
            prompts().QueueConfirm(yes);
        if (r.cancelPassword)
            prompts().QueueText(std::nullopt);
        bool ok = true;
        bool started = false;
        ASSERT_TRUE(RunBuild(r.command, &started, &ok));
        EXPECT_EQ(started, r.jobStarts);
        if (r.jobStarts) {
            EXPECT_FALSE(ok);
            EXPECT_TRUE(Report().contains(r.failure)) << Report().toStdString();
        }
        const QString seen = AllMessages(prompts()) + "\n" + Report();
        if (!QString(r.shown).isEmpty()) {
            EXPECT_TRUE(seen.contains(r.shown)) << seen.toStdString();
        }
        ExpectIdle();
        r.undo();
    }

    // Closing during the job: asked, the job stops at its next check, its
    // error event comes, then the window closes.
    holdContent = true;
    ended.reset();
    prompts().Clear();
    prompts().QueueConfirm(true); // Create USB
    ASSERT_TRUE(Click("creaUSB"));
    ASSERT_TRUE(form->Build().Running());
    prompts().QueueConfirm(true); // Exit
    form->close();
    EXPECT_TRUE(prompts().CallsOf("confirm").value(1).text.startsWith("The USB build is still running"));
    ASSERT_TRUE(QTest::qWaitFor([this] { return ended.has_value(); }, 120000));
    EXPECT_FALSE(*ended);
    EXPECT_TRUE(QTest::qWaitFor([this] { return !form->isVisible(); }, 30000));
    EXPECT_FALSE(form->Build().Running());
    EXPECT_TRUE(Report().contains("The build failed")) << Report().toStdString();
}
