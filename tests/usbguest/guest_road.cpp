// The USB road on a real (virtual) stick, run inside the test guest as the
// ordinary user "tester", whose sudo asks for a password: the window's own
// controllers, offscreen, with no seam under them. "Search USB" finds the
// stick through fdisk and udev's /dev/disk/by-id links, "Create USB" builds
// it from a staging folder (relabelled VELKO on the way), "Format USB" makes
// it an empty FAT32 drive, and "Create USB" builds it once more straight onto
// the drive (Memtest86+, iPXE and the test live image each time).
// The password is typed by the scripted prompts when the search asks for
// it; a watcher looks for it in every process's command line meanwhile.
//
// Started by guest-run.sh with VELKO_GUEST_DIR (the payload: app/, isos/)
// and VELKO_GUEST_STICK (the stick's by-id partition link).
#include <QWidget>
#include <QDropEvent>
#include <QMimeData>
#include "core/catalog_lookups.h"
#include "core/ini.h"
#include "core/logs.h"
#include "core/privileged.h"
#include "core/run_mark.h"
#include "core/sudo_mount.h"
#include "core/utils.h"
#include "drop_urls.h"
#include "mainwindow/controllers/build_controller.h"
#include "mainwindow/controllers/catalog_tabs.h"
#include "mainwindow/controllers/drive_controller.h"
#include "mainwindow/controllers/format_controller.h"
#include "mainwindow/formmain_startup.h"
#include "mainwindow/formmain.h"
#include "mainwindow/pages/catalog_block.h"
#include "mainwindow/pages/shape_image.h"
#include "scripted_prompts.h"
#include "testutil.h"
#include "wait_for.h"
#include "window_fixture.h"

#include <QAction>
#include <QComboBox>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QProcess>
#include <QSignalSpy>
#include <QTest>
#include <QThread>
#include <QTreeView>

#include <atomic>
#include <cstdio>
#include <gtest/gtest.h>
#include <mutex>
#include <thread>

namespace {

QString GuestDir() { return qEnvironmentVariable("VELKO_GUEST_DIR", QStringLiteral("/velko")); }

QElapsedTimer& Clock()
{
    static QElapsedTimer t = [] {
        QElapsedTimer e;
        e.start();
        return e;
    }();
    return t;
}

// A step's end on the console, with the time since the test started.
void Step(const QString& what)
{
    std::printf("VELKO-GUEST-STEP %6.1f s: %s\n", Clock().elapsed() / 1000.0, qPrintable(what));
    std::fflush(stdout);
}

// Reads every process's command line over and over while the road runs:
// the password must never be on one.
class CommandLineWatch {
public:
    explicit CommandLineWatch(QByteArray secret) : secret_(std::move(secret))
    {
        thread_ = std::thread([this] {
            while (!stop_) {
                Scan();
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
        });
    }
    ~CommandLineWatch()
    {
        stop_ = true;
        thread_.join();
    }
    QStringList Leaks() const
    {
        std::lock_guard<std::mutex> l(mutex_);
        return leaks_;
    }
    int Scans() const { return scans_; }

private:
    void Scan()
    {
        const QDir proc(QStringLiteral("/proc"));
        for (const QString& pid : proc.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
            if (!pid.front().isDigit())
                continue;
            QFile f(proc.filePath(pid + "/cmdline"));
            if (!f.open(QIODevice::ReadOnly))
                continue;
            const QByteArray cmdline = f.readAll();
            if (!cmdline.contains(secret_))
                continue;
            std::lock_guard<std::mutex> l(mutex_);
            leaks_ << pid + ": " + QString::fromLocal8Bit(cmdline.left(cmdline.indexOf('\0')));
        }
        ++scans_;
    }
    const QByteArray secret_;
    std::atomic_bool stop_{false};
    std::atomic_int scans_{0};
    mutable std::mutex mutex_;
    QStringList leaks_;
    std::thread thread_;
};

// The options of the mount on folder, as /proc/self/mountinfo shows them
// (the mount's and the file system's).
QString MountOptionsOf(const QString& folder)
{
    for (const QByteArray& line : ReadWholeFile(QStringLiteral("/proc/self/mountinfo")).split('\n')) {
        const QList<QByteArray> f = line.split(' ');
        const qsizetype dash = f.indexOf("-");
        if (f.size() > 5 && dash > 0 && dash + 3 < f.size() && QFile::decodeName(f[4]) == folder)
            return QString::fromUtf8(f[5] + ',' + f[dash + 3]);
    }
    return {};
}

struct Image {
    const char* id;
    CatalogList list;
    const char* file; // in the payload's isos/, under the name the entry takes
};

class GuestRoad : public ::testing::Test {
protected:
    void SetUp() override
    {
        Clock();
        password = ReadWholeFile(QDir::homePath() + "/.velko-sudo-password").trimmed();
        ASSERT_FALSE(password.isEmpty()) << "no test password in the home folder";
        stickLink = qEnvironmentVariable("VELKO_GUEST_STICK");
        stick = QFileInfo(stickLink).canonicalFilePath();
        ASSERT_TRUE(stick.startsWith("/dev/")) << "no stick behind " << stickLink.toStdString();
        app = QDir::homePath() + "/app";
        ASSERT_EQ(QProcess::execute("cp", {"-a", GuestDir() + "/app", app}), 0);
        QDir(app).mkpath("log");
        // The day log where the program keeps it.
        SetLogFolder(app + "/log");

        IniFile ini(app + "/CFG/VELKO.ini");
        ini.WriteString("Settings", "UEFI", "GRUB2");
        ini.WriteBool("USB", "TimeoutUseUSB", false);
        ini.WriteBool("ISO", "TimeoutUseISO", false);
        ini.WriteBool("USB", "directEx", false);
        // The guest has no network: a ping that never gets an answer.
        QDir().mkpath(QDir::homePath() + "/bin");
        WriteWholeFile(QDir::homePath() + "/bin/ping", "#!/bin/sh\nexit 1\n");
        QFile::setPermissions(QDir::homePath() + "/bin/ping", QFile::Permissions(0x7755));
        qputenv("PATH", (QDir::homePath() + "/bin:").toUtf8() + qgetenv("PATH"));

        form = std::make_unique<TFormMain>(MakeProgramContext(app, scripted));
        ASSERT_TRUE(FormCreate(*form, QDate::currentDate())) << AllMessages(*scripted).toStdString();
        QObject::connect(&form->Build(), &BuildController::jobEnded, form.get(), [this](bool ok) { ended = ok; });
        form->resize(1100, 760);
        form->show();
        Step("window up");
    }

    SoftwarePtr Entry(const char* id) const
    {
        const SoftwarePtr e = FindSoftwareByID(form->Catalogs(), QString::fromLatin1(id));
        return e && e->ID == id ? e : nullptr;
    }

    void DropAndTick()
    {
        QList<QUrl> urls;
        for (const Image& i : kImages) {
            ASSERT_TRUE(Entry(i.id)) << i.id;
            urls << QUrl::fromLocalFile(GuestDir() + "/isos/" + i.file);
            scripted->QueueConfirm(true); // "Path ISO": the image of the entry
        }
        DropUrls(form.get(), urls);
        for (const Image& i : kImages) {
            QAbstractItemModel* shown = form->Block(i.list)->View()->model();
            bool ticked = false;
            for (int r = 0; r < shown->rowCount() && !ticked; ++r)
                if (shown->index(r, 0).data(CatalogListModel::EntryRole).value<SoftwarePtr>()->ID == i.id)
                    ticked = shown->setData(shown->index(r, 0), Qt::Checked, Qt::CheckStateRole);
            ASSERT_TRUE(ticked) << i.id;
        }
        ASSERT_EQ(form->SelectedSoftware().size(), std::size(kImages)) << AllMessages(*scripted).toStdString();
    }

    QComboBox* Combo() const { return form->findChild<QComboBox*>("USBCombo"); }

    // "Search USB" as the user starts it; its end (the records read, the
    // stick mounted) within the deadline.
    [[nodiscard]] testing::AssertionResult Search()
    {
        if (auto idle = VELKO_WAITED_FOR(!form->Drive().Busy(), 300000); !idle)
            return idle;
        QSignalSpy done(&form->Drive(), &DriveController::searchFinished);
        TImage* image = form->findChild<TImage*>("searchUSB");
        if (!image || !image->isEnabled())
            return testing::AssertionFailure() << "searchUSB is not there to click";
        emit image->clicked();
        if (!done.wait(300000))
            return testing::AssertionFailure() << "the search did not end";
        Step("search ended: " + Combo()->currentText());
        return testing::AssertionSuccess();
    }

    UsbInfoPtr Chosen() const { return form->Drive().Record(Combo()->currentIndex()); }

    // "Create USB" with a Yes; the job's end within the deadline, and a
    // build that succeeded.
    [[nodiscard]] testing::AssertionResult CreateUsb()
    {
        ended.reset();
        scripted->QueueConfirm(true);
        TImage* image = form->findChild<TImage*>("creaUSB");
        if (!image || !image->isEnabled())
            return testing::AssertionFailure() << "creaUSB is not there to click";
        emit image->clicked();
        if (auto checked = VELKO_WAITED_FOR(!form->Build().Checking(), 600000); !checked)
            return checked << " (the self-tests hang)";
        if (!form->Build().Running())
            return testing::AssertionFailure() << "no build started";
        if (auto end = VELKO_WAITED_FOR(ended.has_value(), 1200000); !end)
            return end << " (the job did not end)";
        if (!*ended)
            return testing::AssertionFailure() << "the build failed";
        return testing::AssertionSuccess();
    }

    // Everything below the folder that holds the password.
    QStringList FilesHolding(const QString& folder) const
    {
        QStringList found;
        QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::NoSymLinks, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString f = it.next();
            if (f.endsWith("/.velko-sudo-password"))
                continue;
            QFile file(f);
            if (file.open(QIODevice::ReadOnly) && file.readAll().contains(password))
                found << f;
        }
        return found;
    }

    static constexpr Image kImages[] = {
        {"s-uti-memtest86plus-01", CatalogList::Utility, "memtest86+x64.iso"},
        {"s-uti-ipxe-01", CatalogList::Utility, "ipxe.iso"},
        {"s-lnx-debian-live-01", CatalogList::Linux, "debian-live-12.8.0-amd64-standard.iso"},
    };

    QByteArray password;
    QString stickLink, stick, app;
    std::shared_ptr<ScriptedPrompts> scripted = std::make_shared<ScriptedPrompts>();
    std::unique_ptr<TFormMain> form;
    std::optional<bool> ended;
};

TEST_F(GuestRoad, SearchFormatAndBothBuildsOnTheStick)
{
    CommandLineWatch watch(password);
    ASSERT_FALSE(RunningAsRoot());
    ASSERT_TRUE(SudoAsksPassword()) << "sudo lets tester in without a password";
    ASSERT_NO_FATAL_FAILURE(DropAndTick());

    // The search: the password asked once (masked), the stick and nothing
    // else offered, its data from udev's links and the kernel's mount.
    scripted->QueueText(QString::fromUtf8(password));
    ASSERT_TRUE(Search());
    ASSERT_EQ(scripted->CallsOf("askText").size(), 1) << AllMessages(*scripted).toStdString();
    EXPECT_TRUE(scripted->CallsOf("askText").value(0).masked);
    QStringList offered;
    for (int i = 0; i < Combo()->count(); ++i)
        offered << Combo()->itemText(i);
    ASSERT_EQ(offered, QStringList{stick}) << AllMessages(*scripted).toStdString();
    UsbInfoPtr drive = Chosen();
    ASSERT_TRUE(drive);
    EXPECT_EQ(drive->Bus, "usb");
    EXPECT_EQ(drive->PartitionType, "FAT32");
    EXPECT_EQ(drive->Label, "STICK");
    EXPECT_EQ(drive->TotalBytes, 256LL * 1024 * 1024);
    EXPECT_FALSE(drive->Uuid.isEmpty());
    EXPECT_EQ(QFileInfo("/dev/disk/by-uuid/" + drive->Uuid).canonicalFilePath(), stick);
    // udev's name: usb-<model with _>_<serial>-<path>-part1
    const QString idName = QFileInfo(stickLink).fileName();
    EXPECT_TRUE(idName.startsWith("usb-" + QString(drive->Model).replace(' ', '_') + "_" + drive->SerialPnp + "-"))
        << idName.toStdString() << " / " << drive->Model.toStdString() << " / " << drive->SerialPnp.toStdString();
    ASSERT_TRUE(IsMountPoint(form->Program().Machine(), drive->MountPoint)) << drive->MountPoint.toStdString();
    EXPECT_EQ(form->findChild<QLineEdit*>("DeviceUSB_Edit")->text(), stick);
    // Mounted for tester alone: the kernel shows the mount's umask=077 as
    // both masks.
    const QString options = MountOptionsOf(drive->MountPoint);
    EXPECT_TRUE(options.contains("fmask=0077") && options.contains("dmask=0077")) << options.toStdString();

    // "Create USB" from the staging folder: the drive is unmounted,
    // relabelled VELKO, given the boot loader and mounted again.
    ASSERT_TRUE(CreateUsb()) << AllMessages(*scripted).toStdString() << "\n" << form->ReportText().toStdString();
    EXPECT_TRUE(form->ReportText().contains("The USB is Bootable")) << form->ReportText().toStdString();
    EXPECT_TRUE(form->ReportText().contains("The drive's label \"STICK\" was changed to VELKO"))
        << form->ReportText().toStdString();
    // The boot code goes to the stick's whole disk (the host checks its bytes).
    const QString bootCode = "BIOS boot code written to the start of " + stick.chopped(1) + "; partition " + stick +
                             " marked active";
    EXPECT_TRUE(form->ReportText().contains(bootCode)) << form->ReportText().toStdString();
    Step("staging build ended");
    ASSERT_TRUE(QTest::qWaitFor([this] { return !form->Drive().Busy(); }, 300000));
    drive = Chosen();
    ASSERT_TRUE(drive);
    ASSERT_TRUE(IsMountPoint(form->Program().Machine(), drive->MountPoint)) << drive->MountPoint.toStdString();
    EXPECT_TRUE(QFileInfo(drive->MountPoint + "/VELKO/ldlinux.sys").isFile());

    // "Format USB": unmount, mkfs.vfat, mount again; then the search again.
    QSignalSpy formatted(&form->Formats(), &FormatController::formatEnded);
    QSignalSpy searched(&form->Drive(), &DriveController::searchFinished);
    scripted->QueueConfirm(true);
    ASSERT_TRUE(form->Item("MenuUSBFormat")->isEnabled());
    form->Item("MenuUSBFormat")->trigger();
    ASSERT_TRUE(formatted.wait(300000)) << "the format did not end";
    const FormatResult format = formatted.value(0).value(1).value<FormatResult>();
    EXPECT_TRUE(format.Success()) << FormatFailureText(format).toStdString();
    ASSERT_TRUE(searched.count() > 0 || searched.wait(300000)) << "no search after the format";
    Step("formatted");
    drive = Chosen();
    ASSERT_TRUE(drive);
    EXPECT_EQ(drive->Label, "VELKO");
    ASSERT_TRUE(IsMountPoint(form->Program().Machine(), drive->MountPoint)) << drive->MountPoint.toStdString();
    EXPECT_FALSE(QFileInfo::exists(drive->MountPoint + "/VELKO")) << "the format left the old files";

    // ... and once more straight onto the drive.
    ASSERT_TRUE(QTest::qWaitFor([this] { return !form->Drive().Busy(); }, 300000));
    QAction* direct = form->Item("MenuUSBEstDir");
    if (!direct->isChecked())
        direct->trigger();
    ASSERT_TRUE(direct->isChecked());
    scripted->Clear();
    ASSERT_TRUE(CreateUsb()) << AllMessages(*scripted).toStdString() << "\n" << form->ReportText().toStdString();
    EXPECT_TRUE(form->ReportText().contains("The USB is Bootable")) << form->ReportText().toStdString();
    EXPECT_TRUE(form->ReportText().contains(bootCode)) << form->ReportText().toStdString();
    Step("direct build ended");
    ASSERT_TRUE(QTest::qWaitFor([this] { return !form->Drive().Busy(); }, 300000));
    drive = Chosen();
    ASSERT_TRUE(drive);
    EXPECT_TRUE(QFileInfo(drive->MountPoint + "/VELKO/ldlinux.sys").isFile());
    EXPECT_TRUE(QFileInfo(drive->MountPoint + "/VELKO/software.xml").isFile());

    // A run's record left standing on the stick (its run gone, as a killed
    // one leaves it): guest-run.sh checks that no other user can open it.
    {
        const auto* left = new runmark::FolderRecord(drive->MountPoint);
        ASSERT_FALSE(left->Refused()) << left->Failure().english.toStdString();
        const QString record = drive->MountPoint + "/" + runmark::RecordName(runmark::Token());
        ASSERT_TRUE(QFileInfo(record).isFile()) << record.toStdString();
        WriteWholeFile(GuestDir() + "/out/record", QFile::encodeName(record));
    }

    // The password nowhere: no command line, no file of the program folder
    // (the day log included), the home folder or the temp folders.
    EXPECT_GT(watch.Scans(), 10);
    EXPECT_EQ(watch.Leaks(), QStringList());
    for (const QString& folder : {QDir::homePath(), QDir::tempPath()})
        EXPECT_EQ(FilesHolding(folder), QStringList()) << folder.toStdString();
    EXPECT_FALSE(QDir(app + "/log").entryList(QDir::Files).isEmpty()) << "no day log written";
    Step("checked");
}

} // namespace
