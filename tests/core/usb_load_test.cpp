/*
 * These tests check the USB partition search and the loading of partition details against recorded
 * command outputs. FakeSudo answers the privileged commands (fdisk, mount, mkdir) and records
 * them, while ServedListings answers the unprivileged ls, df and lsblk calls. Each test installs
 * the listings and holds a password first. It then runs SearchUsbPartitions, LoadUsbParameters or
 * MountRefusal and checks both the results and which commands went through sudo. The fdisk text
 * captured by the search is passed on to the load, so size and file system come from that one
 * listing.
 */
#include "core/job.h"
#include "core/sudo_mount.h"
#include "core/usb_detect.h"
#include "fake_sudo.h"
#include "testutil.h"

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QThread>
#include <QTimer>
#include <gtest/gtest.h>

namespace {
// Two disks: sdb holds sdb1 (FAT32), sdb2 (HPFS/NTFS/exFAT) and sdb10 (FAT32), and sdc holds only
// sdc1. The search with false returns sdb1 and sdb10, and with true it adds sdc1; sdb2 is in
// neither result.
const QByteArray kFdisk = R"(Disk /dev/sdb: 14.5 GiB, 15502147584 bytes, 30277632 sectors
Disk model: Ultra Fit
Disklabel type: dos

Device     Boot    Start      End  Sectors  Size Id Type
/dev/sdb1  *        2048 10487807 10485760    5G  c W95 FAT32 (LBA)
/dev/sdb2       10487808 12584959  2097152    1G  7 HPFS/NTFS/exFAT
/dev/sdb10      28180480 30277631  2097152    1G  b W95 FAT32

Disk /dev/sdc: 58.59 GiB, 62914560000 bytes, 122880000 sectors
Disklabel type: dos

Device     Boot Start       End   Sectors  Size Id Type
/dev/sdc1        2048 122879999 122877952 58.6G  7 HPFS/NTFS/exFAT
)";
// The two link names differ only in the suffix part1 against part10. sdb1 must still get model
// "SanDisk Ultra Fit" and serial "4C530001" from its own line.
const QByteArray kById =
    "total 0\n"
    "lrwxrwxrwx 1 root root 10 Dec 12 10:05 usb-SanDisk_Ultra_Fit_4C530001-0:0-part1 -> ../../sdb1\n"
    "lrwxrwxrwx 1 root root 11 Dec 12 10:05 usb-SanDisk_Ultra_Fit_4C530001-0:0-part10 -> ../../sdb10\n";
// The label is escaped as in the by-label folder; sdb10 is expected to read it as "MY DATA", and
// sdb1, which has no link here, gets "".
const QByteArray kByLabel = "total 0\nlrwxrwxrwx 1 root root 11 Dec 12 10:05 MY\\x20DATA -> ../../sdb10\n";
const QByteArray kByUuid = "total 0\n"
                           "lrwxrwxrwx 1 root root 10 Dec 12 10:05 1A2B-3C4D -> ../../sdb1\n"
                           "lrwxrwxrwx 1 root root 11 Dec 12 10:05 5E6F-7A8B -> ../../sdb10\n";
// df counts in 1K blocks, so free bytes are Available times 1024, e.g. 4184064 * 1024 = 4284481536
// for sdb1.
const QByteArray kDfHeader = "Filesystem     1K-blocks    Used Available Use% Mounted on\n";
} // namespace

TEST(UsbLoad, SearchAndLoadFromRecordedOutputs)
{
    TempProgramFolder app;
    FakeSudo sudo;
    ServedListings listings;
    listings.Install(app.Context());
    // A password with a space, a semicolon and a shell substitution; the last check makes sure it
    // appears in no command line.
    HoldPassword(app.Context(), "s3cret pw;$(x)");
    const QString base = app.path() + "/mnt/VELKO";
    // Only fdisk is served through sudo; the test later makes sure no ls or df was run through it.
    sudo.Serve({"fdisk", "-l"}, kFdisk);
    // The listings need no root: they never go through sudo.
    listings.Serve({"ls", "-l", "/dev/disk/by-id/"}, kById);
    listings.Serve({"ls", "-l", "/dev/disk/by-label/"}, kByLabel);
    listings.Serve({"ls", "-l", "/dev/disk/by-uuid/"}, kByUuid);
    listings.Serve({"df", "/dev/sdb1"}, kDfHeader + "/dev/sdb1 5232640 1048576 4184064 21% /media/user/My USB\n");
    // sdb10 is not mounted at first: df names the /dev file system.
    listings.Serve({"df", "/dev/sdb10"}, kDfHeader + "udev 8130000 0 8130000 0% /dev\n", 1);
    listings.Serve({"df", "/dev/sdb10"}, kDfHeader + "/dev/sdb10 1046512 16 1046496 1% " + base.toUtf8() + "\n");
    // Asked again just before the mount: still there, mounted nowhere.
    listings.Serve({"lsblk", "-nrp", "-o", "NAME,PKNAME,MOUNTPOINTS", "/dev/sdb10"}, "/dev/sdb10 /dev/sdb \n");

    QString fdiskText;
    // The fdisk text is captured here and reused by the load below.
    const QStringList devices = SearchUsbPartitions(app.Context(), false, &fdiskText);
    EXPECT_EQ(devices, (QStringList{"/dev/sdb1", "/dev/sdb10"}));
    EXPECT_EQ(SearchUsbPartitions(app.Context(), true), (QStringList{"/dev/sdb1", "/dev/sdb10", "/dev/sdc1"}));

    const UsbInfoList list = LoadUsbParameters(app.Context(), devices, fdiskText, {}, base);
    ASSERT_EQ(list.size(), 2);
    const USB_info& one = *list[0];
    EXPECT_EQ(one.Device, "/dev/sdb1");
    // TotalBytes is the byte count from the "Disk /dev/sdb:" line, not the 5G of the partition
    // itself.
    EXPECT_DOUBLE_EQ(one.TotalBytes, 15502147584.0);
    EXPECT_EQ(one.PartitionType, "FAT32");
    EXPECT_EQ(one.Bus, "usb");
    EXPECT_EQ(one.Model, "SanDisk Ultra Fit");
    EXPECT_EQ(one.SerialPnp, "4C530001");
    EXPECT_EQ(one.Label, "");
    EXPECT_EQ(one.Uuid, "1A2B-3C4D");
    EXPECT_EQ(one.MountPoint, "/media/user/My USB");
    EXPECT_DOUBLE_EQ(one.FreeBytes, 4184064.0 * 1024);
    const USB_info& ten = *list[1];
    EXPECT_EQ(ten.Label, "MY DATA");
    EXPECT_EQ(ten.Uuid, "5E6F-7A8B");
    EXPECT_EQ(ten.MountPoint, base);
    EXPECT_DOUBLE_EQ(ten.FreeBytes, 1046496.0 * 1024);

    // The unmounted partition got a folder (made through the runner, not
    // world-writable) and a mount for the user, with FAT options.
    QList<QStringList> mounts, mkdirs, chmods;
    // The runner passes full program paths, so commands are matched by file name only.
    for (const QStringList& c : sudo.Commands()) {
        const QString prog = QFileInfo(c.value(0)).fileName();
        if (prog == "mount")
            mounts << c.mid(1);
        if (prog == "mkdir")
            mkdirs << c.mid(1);
        if (prog == "chmod")
            chmods << c.mid(1);
    }
    for (const QStringList& c : sudo.Commands())
        for (const char* unprivileged : {"ls", "df"})
            EXPECT_NE(QFileInfo(c.value(0)).fileName(), unprivileged) << c.join(' ').toStdString();
    ASSERT_EQ(mounts.size(), 1);
    EXPECT_EQ(mounts[0], (QStringList{"-o", MountOptionsFor("FAT32"), "/dev/sdb10", base}));
    EXPECT_TRUE(MountOptionsFor("FAT32").endsWith(",umask=077"));
    ASSERT_EQ(mkdirs.size(), 1);
    // mkdir sets mode 755 (rwxr-xr-x) as it creates the folder, so no chmod follows and others get
    // no write bit.
    EXPECT_EQ(mkdirs[0], (QStringList{"-p", "-m", "755", base}));
    EXPECT_TRUE(chmods.isEmpty());
    EXPECT_TRUE(QFileInfo(base).isDir());
    EXPECT_FALSE(QFileInfo(base).permissions() & QFile::WriteOther);
    // The work files are gone.
    for (const char* f : {"fdisk-l.txt", "ls_id.txt", "ls_label.txt", "ls_serial.txt", "df.txt"})
        EXPECT_FALSE(QFile::exists(app.path() + "/" + f)) << f;

    // A refresh from a worker (no fdisk listing) keeps size and file system
    // from the search.
    UsbInfoList refreshed;
    // Empty fdisk text and the earlier list as fourth argument: size and file system must carry
    // over from that list. The GUI loop runs until the worker finishes, and only then is the
    // thread waited for and deleted.
    QThread* worker = QThread::create(
        [&] { refreshed = LoadUsbParameters(app.Context(), devices, QString(), list, base); });
    QEventLoop loop;
    QObject::connect(worker, &QThread::finished, &loop, &QEventLoop::quit);
    worker->start();
    loop.exec();
    worker->wait();
    delete worker;
    ASSERT_EQ(refreshed.size(), 2);
    EXPECT_DOUBLE_EQ(refreshed[0]->TotalBytes, 15502147584.0);
    EXPECT_EQ(refreshed[0]->PartitionType, "FAT32");
    EXPECT_EQ(refreshed[1]->PartitionType, "FAT32");
    EXPECT_EQ(refreshed[1]->MountPoint, base);
    // Nothing of the password anywhere.
    EXPECT_FALSE(sudo.CmdLines().contains("s3cret"));
}

TEST(UsbLoad, NoPartitionFoundAndUnknownDevice)
{
    TempProgramFolder app;
    FakeSudo sudo;
    ServedListings listings;
    listings.Install(app.Context());
    HoldPassword(app.Context(), "s3cret pw;$(x)");
    // A disk line with no partition table below it, so the search finds no candidate.
    sudo.Serve({"fdisk", "-l"}, "Disk /dev/sdd: 7.5 GiB, 8053063680 bytes, 15728640 sectors\n");
    QString text;
    EXPECT_TRUE(SearchUsbPartitions(app.Context(), true, &text).isEmpty());
    // "USB" is no device path, so loading it yields an empty list.
    EXPECT_TRUE(LoadUsbParameters(app.Context(), {"USB"}, text, {}).isEmpty());
    // A wrong password: sudo refuses, the listing is empty, nothing qualifies.
    HoldPassword(app.Context(), "wrong");
    sudo.Serve({"fdisk", "-l"}, kFdisk);
    EXPECT_TRUE(SearchUsbPartitions(app.Context(), true).isEmpty());
}

// The listings run as a job: the GUI thread keeps turning while they take
// their time.
TEST(UsbLoad, LoadingKeepsTheGuiThreadTurning)
{
    TempProgramFolder app;
    FakeSudo sudo;
    ServedListings listings;
    listings.Install(app.Context());
    // Each listing now takes 300 ms; at least 10 ticks of the 10 ms timer show the GUI loop kept
    // running meanwhile.
    listings.SetDelay(300);
    listings.Serve({"df", "/dev/sdb1"}, kDfHeader + "/dev/sdb1 5232640 1048576 4184064 21% /media/user/My USB\n");
    int ticks = 0;
    QTimer timer;
    timer.setInterval(10);
    QObject::connect(&timer, &QTimer::timeout, [&] { ++ticks; });
    timer.start();
    const ProgramContext& ctx = app.Context();
    UsbInfoList list;
    QEventLoop loop;
    // The first lambda runs as a job off the GUI thread, as the thread check below confirms. The
    // second gets its result and stops the loop.
    ctx.Jobs().Run<UsbInfoList>(
        ctx, &loop,
        [&ctx](OnceJob<UsbInfoList>&) { return LoadUsbParameters(ctx, {"/dev/sdb1"}, QString::fromUtf8(kFdisk), {}); },
        [&](UsbInfoList loaded) {
            list = loaded;
            loop.quit();
        });
    loop.exec();
    timer.stop();
    ASSERT_EQ(list.size(), 1);
    EXPECT_EQ(list[0]->MountPoint, "/media/user/My USB");
    EXPECT_GE(ticks, 10) << "the GUI thread waited on the listings";
    ASSERT_FALSE(listings.Threads().isEmpty());
    for (QThread* t : listings.Threads())
        EXPECT_NE(t, QThread::currentThread());
    EXPECT_TRUE(sudo.Calls().isEmpty()) << "nothing of this needs root";
}

// Just before the privileged mount the partition is asked about again; only
// one still listed, off the system's disks and mounted nowhere is mounted.
TEST(UsbLoad, MountOnlyAfterTheDeviceIsCheckedAgain)
{
    TempProgramFolder app;
    FakeSudo sudo;
    ServedListings listings;
    listings.Install(app.Context());
    HoldPassword(app.Context(), "s3cret pw;$(x)");
    const QStringList lsblk{"lsblk", "-nrp", "-o", "NAME,PKNAME,MOUNTPOINTS"};
    // Each row gives what lsblk lists for the device, the disks of the running system, and a piece
    // of the expected refusal.
    struct Case {
        const char* what;
        const char* device;
        QByteArray listed;
        QSet<QString> systemDisks;
        const char* refusal; // empty: mounted
    };
    const Case cases[] = {
        {"free", "/dev/sdb1", "/dev/sdb1 /dev/sdb \n", {}, ""},
        {"gone", "/dev/sdb1", "", {}, "no longer listed"},
        {"other device listed", "/dev/sdb1", "/dev/sdb10 /dev/sdb \n", {}, "no longer listed"},
        {"mounted meanwhile", "/dev/sdb1", "/dev/sdb1 /dev/sdb /media/user/STICK\n", {}, "already mounted"},
        {"system disk by name", "/dev/sdb1", "/dev/sdb1 /dev/sdb \n", {"sdb"}, "running system"},
        {"system disk by parent", "/dev/sdb1", "/dev/sdb1 /dev/nvme0n1 \n", {"nvme0n1"}, "running system"},
        {"not a candidate name", "/dev/sdb2", "/dev/sdb2 /dev/sdb \n", {}, "not a partition"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        listings.Serve(lsblk + QStringList{c.device}, c.listed);
        // An empty string means the mount is allowed; otherwise the string says why it is refused.
        const QString refusal = MountRefusal(app.Context().Machine(), c.device, c.systemDisks);
        if (QByteArray(c.refusal).isEmpty())
            EXPECT_EQ(refusal, "");
        else
            EXPECT_TRUE(refusal.contains(c.refusal)) << refusal.toStdString();
    }

    // Through the loader: a partition on the system's disk is never mounted,
    // even when the search's list still names it.
    app.Context().machine->systemDisks = [] { return QSet<QString>{"sdb"}; };
    listings.Serve(lsblk + QStringList{"/dev/sdb1"}, "/dev/sdb1 /dev/sdb \n");
    // sdb is marked as a system disk, so sdb1 is loaded but left unmounted, and no mount, mkdir or
    // chmod reaches sudo.
    const UsbInfoList list = LoadUsbParameters(app.Context(), {"/dev/sdb1"}, QString::fromUtf8(kFdisk), {},
                                               app.path() + "/mnt/VELKO");
    ASSERT_EQ(list.size(), 1);
    EXPECT_TRUE(list[0]->MountPoint.isEmpty());
    for (const QStringList& c : sudo.Commands())
        for (const char* never : {"mount", "mkdir", "chmod"})
            EXPECT_NE(QFileInfo(c.value(0)).fileName(), never) << c.join(' ').toStdString();
}
