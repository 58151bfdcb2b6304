// The FAT32 image tools and the mount seam that the build and menu tests
// stand on, checked against the real mtools, syslinux and sfdisk.
#include "fat_image.h"
#include "boot_harness.h"
#include "testutil.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QMap>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// 64 MiB, i.e. 67108864 bytes.
constexpr qint64 kImageSize = 64ll << 20;

// Relative path -> content ("<dir>" for folders) of everything under root.
QMap<QString, QByteArray> Snapshot(const QString& root)
{
    // A QMap is ordered by key, so two snapshots compare equal whatever order the directory walk
    // used.
    QMap<QString, QByteArray> m;
    // Hidden and System make the walk include .disk, and Subdirectories makes it recursive.
    QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        const QString rel = QDir(root).relativeFilePath(it.filePath());
        // Folders map to "<dir>", so an empty folder still shows up and is compared.
        m.insert(rel, it.fileInfo().isDir() ? QByteArray("<dir>") : ReadWholeFile(it.filePath()));
    }
    return m;
}

// Builds a tree that tests what FAT keeps: a hidden folder, an empty folder whose name has a
// blank, mixed case, a blank with an accented UTF-8 name, a zero-byte file and a 70000-byte
// binary.
void MakeTree(const QString& root)
{
    QByteArray binary;
    for (int i = 0; i < 70000; ++i)
        binary += static_cast<char>((i * 7 + 3) & 0xff);
    QDir().mkpath(root + "/VELKO/sub/deeper");
    QDir().mkpath(root + "/.disk");
    QDir().mkpath(root + "/empty folder");
    WriteWholeFile(root + "/.disk/info", "VELKO Tallimor\n");
    WriteWholeFile(root + "/VELKO/software.xml", "<?xml version=\"1.0\"?><software/>\n");
    WriteWholeFile(root + "/VELKO/sub/deeper/Mixed.Case.Name.txt", "case kept\n");
    WriteWholeFile(root + "/VELKO/sub/blank and accent \xc3\xa9.cfg", "LABEL x\n");
    WriteWholeFile(root + "/VELKO/sub/zero.bin", "");
    WriteWholeFile(root + "/payload.bin", binary);
}

// Each test gets its own temporary folder, and part.img is the image path inside it.
class FatHarness : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(tmp_.isValid());
        image_ = tmp_.filePath("part.img");
    }
    QTemporaryDir tmp_;
    QString image_;
};

// A new image must have exactly the requested size and label, no files, a FAT32 type string and no
// syslinux boot code.
TEST_F(FatHarness, CreateGivesLabelledEmptyFat32)
{
    FatImage img(image_);
    ASSERT_TRUE(img.Create("VELKO", kImageSize)) << img.LastError().toStdString();
    EXPECT_EQ(QFileInfo(image_).size(), kImageSize);
    EXPECT_EQ(img.Label(), "VELKO");
    EXPECT_TRUE(img.List().isEmpty());
    const QByteArray boot = ReadWholeFile(image_).left(512);
    // Offset 82 is the file system type field in a FAT32 boot sector.
    EXPECT_EQ(boot.mid(82, 8), "FAT32   ");
    // Hidden sectors = 2048, so it boots from a partition at sector 2048.
    const auto hidden = static_cast<quint32>(static_cast<unsigned char>(boot[28])) |
                        static_cast<quint32>(static_cast<unsigned char>(boot[29])) << 8;
    EXPECT_EQ(hidden, 2048u);
    EXPECT_FALSE(img.HasSyslinuxBootSector());
}

// A tree copied in is listed, found, read and copied out again unchanged.
TEST_F(FatHarness, TreeInListReadAndOut)
{
    const QString src = tmp_.filePath("src");
    MakeTree(src);
    FatImage img(image_);
    ASSERT_TRUE(img.Create("VELKO", kImageSize)) << img.LastError().toStdString();
    ASSERT_TRUE(img.CopyTreeIn(src)) << img.LastError().toStdString();

    const QStringList all = img.List();
    // In the listing, folders end with a slash.
    EXPECT_TRUE(all.contains("/VELKO/")) << all.join(' ').toStdString();
    EXPECT_TRUE(all.contains("/.disk/info"));
    EXPECT_TRUE(all.contains("/VELKO/sub/deeper/Mixed.Case.Name.txt"));
    EXPECT_TRUE(all.contains(QString::fromUtf8("/VELKO/sub/blank and accent \xc3\xa9.cfg")));
    // Listing the root without recursion gives its four entries: VELKO, .disk, empty folder and
    // payload.bin.
    EXPECT_EQ(img.List("/", false).size(), 4) << img.List("/", false).join(' ').toStdString();

    struct Case {
        const char* path;
        bool exists;
    };
    const Case cases[] = {
        {"/VELKO", true}, {"/velko/software.xml", true}, {"/VELKO/sub/deeper", true}, {"/.disk/info", true},
        {"/", true},      {"/VELKO/missing.cfg", false}, {"/nowhere/at/all", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(img.Exists(c.path), c.exists) << c.path;

    EXPECT_EQ(img.ReadFile("/VELKO/sub/deeper/Mixed.Case.Name.txt"), "case kept\n");
    EXPECT_EQ(img.FileSize("/payload.bin"), 70000);
    EXPECT_EQ(img.FileSize("/VELKO/sub/zero.bin"), 0);
    // A missing file has size -1, which tells it apart from the empty zero.bin.
    EXPECT_EQ(img.FileSize("/VELKO/none.bin"), -1);
    EXPECT_TRUE(img.ReadFile("/VELKO/none.bin").isEmpty());
    EXPECT_FALSE(img.LastError().isEmpty());

    const QString out = tmp_.filePath("out");
    ASSERT_TRUE(img.CopyTreeOut(out)) << img.LastError().toStdString();
    // Equal snapshots mean that names, the empty folder, the zero-byte file and the binary all
    // came back as they were.
    EXPECT_EQ(Snapshot(out), Snapshot(src));
}

TEST_F(FatHarness, MakeDirWriteFileAndOverwrite)
{
    // MakeDir and WriteFile both create missing parent folders; an existing folder is accepted and
    // a second write replaces the file.
    FatImage img(image_);
    ASSERT_TRUE(img.Create("VELKO", kImageSize));
    ASSERT_TRUE(img.MakeDir("/a/b/c")) << img.LastError().toStdString();
    EXPECT_TRUE(img.MakeDir("/a/b")) << "an existing folder is no error";
    ASSERT_TRUE(img.WriteFile("/a/b/c/file.txt", "one"));
    ASSERT_TRUE(img.WriteFile("/a/b/c/file.txt", "second")) << img.LastError().toStdString();
    EXPECT_EQ(img.ReadFile("/a/b/c/file.txt"), "second");
    ASSERT_TRUE(img.WriteFile("/new/dir/x.cfg", "x")) << "parents are made";
    EXPECT_TRUE(img.Exists("/new/dir/x.cfg"));
}

// 4 MiB of zeros is not a FAT file system, so every tool call must fail and leave an error, not
// empty success.
TEST_F(FatHarness, ToolsFailOnNonFatFile)
{
    WriteWholeFile(image_, QByteArray(4 << 20, '\0'));
    FatImage img(image_);
    EXPECT_TRUE(img.List().isEmpty());
    EXPECT_FALSE(img.LastError().isEmpty());
    EXPECT_FALSE(img.CopyTreeOut(tmp_.filePath("out")));
    EXPECT_FALSE(img.InstallSyslinux("/VELKO"));
    EXPECT_FALSE(img.HasSyslinuxBootSector());
    // An image that does not exist cannot be written to either.
    FatImage missing(tmp_.filePath("absent.img"));
    EXPECT_FALSE(missing.WriteFile("/x", "x"));
}

// The install is judged on the image itself: both loader files and the boot sector code.
TEST_F(FatHarness, SyslinuxInstallIsCheckedOnTheImage)
{
    FatImage img(image_);
    ASSERT_TRUE(img.Create("VELKO", kImageSize));
    ASSERT_TRUE(img.InstallSyslinux("/VELKO")) << img.LastError().toStdString();
    EXPECT_TRUE(img.Exists("/VELKO/ldlinux.sys"));
    EXPECT_TRUE(img.Exists("/VELKO/ldlinux.c32"));
    EXPECT_TRUE(img.HasSyslinuxBootSector());
    // A label survives the installer.
    EXPECT_EQ(img.Label(), "VELKO");
}

// A second real install must succeed; after that, an installer that changes nothing must be
// reported as a failure even though the files from the first install are still there.
TEST_F(FatHarness, SyslinuxReinstallWorksAndAStaleInstallDoesNotCount)
{
    FatImage img(image_);
    ASSERT_TRUE(img.Create("VELKO", kImageSize));
    ASSERT_TRUE(img.InstallSyslinux("/VELKO"));
    ASSERT_TRUE(img.InstallSyslinux("/VELKO")) << "a second install: " << img.LastError().toStdString();

    // An installer that exits 0 and writes nothing (as syslinux does on some
    // failures): the loader left by the first install must not pass.
    const QString bin = tmp_.filePath("bin");
    QDir().mkpath(bin);
    // A fake syslinux that exits 0 at once is put first on PATH.
    WriteWholeFile(bin + "/syslinux", "#!/bin/sh\nexit 0\n");
    QFile::setPermissions(bin + "/syslinux", QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    const QByteArray path = qgetenv("PATH");
    qputenv("PATH", QFile::encodeName(bin) + ":" + path);
    const bool stale = img.InstallSyslinux("/VELKO");
    // PATH is restored right after the one call, so later code finds the real tool again.
    qputenv("PATH", path);
    EXPECT_FALSE(stale);
    EXPECT_TRUE(img.Exists("/VELKO/ldlinux.sys")) << "nothing was deleted";
    EXPECT_FALSE(img.LastError().isEmpty());
}

// WrapInDisk puts a 1 MiB lead-in (2048 sectors, 2048 << 9 = 1048576 bytes) in front of the
// partition and an MBR with one partition entry.
TEST_F(FatHarness, WrapInDiskPutsPartitionAtSector2048)
{
    FatImage img(image_);
    ASSERT_TRUE(img.Create("VELKO", kImageSize));
    ASSERT_TRUE(img.WriteFile("/VELKO/marker.txt", "inside"));
    const QString disk = tmp_.filePath("disk.img");
    QString error;
    ASSERT_TRUE(FatImage::WrapInDisk(image_, disk, &error)) << error.toStdString();

    const QByteArray d = ReadWholeFile(disk);
    const QByteArray p = ReadWholeFile(image_);
    ASSERT_EQ(d.size(), p.size() + (2048 << 9));
    EXPECT_TRUE(d.mid(2048 << 9) == p) << "the partition is copied as it is";
    // The first 440 bytes are boot code taken from the syslinux MBR file; the partition table
    // follows them.
    EXPECT_EQ(d.left(440), ReadWholeFile(boot::kSyslinuxMbr).left(440));
    // Reads a little-endian 32-bit value at a byte offset of the disk.
    auto u32 = [&](int at) {
        quint32 v = 0;
        for (int i = 3; i >= 0; --i)
            v = v << 8 | static_cast<unsigned char>(d[at + i]);
        return v;
    };
    // The first partition entry starts at 446: status at 446, type at 450, start sector at 454,
    // sector count at 458, then the 55 AA signature at 510.
    EXPECT_EQ(static_cast<unsigned char>(d[446]), 0x80) << "bootable";
    EXPECT_EQ(static_cast<unsigned char>(d[450]), 0x0c) << "FAT32 LBA";
    EXPECT_EQ(u32(454), 2048u);
    // A 64 MiB partition is 131072 sectors.
    EXPECT_EQ(u32(458), static_cast<quint32>(p.size() / 512));
    EXPECT_EQ(static_cast<unsigned char>(d[510]), 0x55);
    EXPECT_EQ(static_cast<unsigned char>(d[511]), 0xaa);

    // mtools reads the partition inside the disk at its offset.
    FatImage inside(disk + "@@1048576");
    EXPECT_EQ(inside.ReadFile("/VELKO/marker.txt"), "inside");
}

// Both a missing source and a source that is not a whole number of 512-byte sectors (here 1000
// bytes) must fail with an error.
TEST_F(FatHarness, WrapInDiskRefusesBadInput)
{
    QString error;
    EXPECT_FALSE(FatImage::WrapInDisk(tmp_.filePath("absent.img"), tmp_.filePath("d1.img"), &error));
    EXPECT_FALSE(error.isEmpty());
    WriteWholeFile(image_, QByteArray(1000, 'x')); // not whole sectors
    error.clear();
    EXPECT_FALSE(FatImage::WrapInDisk(image_, tmp_.filePath("d2.img"), &error));
    EXPECT_FALSE(error.isEmpty());
}

// Writes to the mount folder reach the image only through Unmount, and Mount brings them back
// unchanged.
TEST_F(FatHarness, MountSeamRoundTripsATree)
{
    FatImage img(image_);
    ASSERT_TRUE(img.Create("VELKO", kImageSize));
    ASSERT_TRUE(img.MakeDir("/VELKO"));
    const QString mnt = tmp_.filePath("mnt");
    FatMountSeam seam(mnt, image_);
    ASSERT_TRUE(seam.LastError().isEmpty()) << seam.LastError().toStdString();
    EXPECT_TRUE(seam.IsMounted());
    // The seam is mounted right after construction, with no explicit call.
    EXPECT_TRUE(QFileInfo(mnt + "/VELKO").isDir()) << "an empty mount folder shows the image";

    // What a build writes into the mount folder...
    MakeTree(mnt);
    const auto before = Snapshot(mnt);
    ASSERT_TRUE(seam.Unmount()) << seam.LastError().toStdString();
    EXPECT_FALSE(seam.IsMounted());
    // While unmounted the folder holds nothing, so writes made then could not reach the image.
    EXPECT_TRUE(Snapshot(mnt).isEmpty()) << "an unmounted mount point is empty";
    // ...is on the partition after the unmount...
    EXPECT_EQ(img.ReadFile("/VELKO/sub/deeper/Mixed.Case.Name.txt"), "case kept\n");
    // ...and comes back with the mount.
    ASSERT_TRUE(seam.Mount()) << seam.LastError().toStdString();
    EXPECT_EQ(Snapshot(mnt), before);
    // The counts cover explicit calls only; the mount made by the constructor is not counted.
    EXPECT_EQ(seam.UnmountCount(), 1);
    EXPECT_EQ(seam.MountCount(), 1);
}

// The unmount builds a fresh file system from the folder, so a deleted file stays deleted, while a
// label set on the image meanwhile is kept.
TEST_F(FatHarness, MountSeamDeletionsAndLabelChangesStick)
{
    FatImage img(image_);
    ASSERT_TRUE(img.Create("OLDLABEL", kImageSize));
    ASSERT_TRUE(img.WriteFile("/stale.txt", "old"));
    const QString mnt = tmp_.filePath("mnt");
    FatMountSeam seam(mnt, image_);
    ASSERT_TRUE(QFile::exists(mnt + "/stale.txt"));
    ASSERT_TRUE(QFile::remove(mnt + "/stale.txt"));
    WriteWholeFile(mnt + "/fresh.txt", "new");
    // A relabel on the device while mounted (as the build's relabel does).
    ASSERT_TRUE(img.SetLabel("VELKO"));
    ASSERT_TRUE(seam.Unmount());
    EXPECT_EQ(img.Label(), "VELKO");
    EXPECT_FALSE(img.Exists("/stale.txt")) << "a fresh file system: no leftovers";
    EXPECT_TRUE(img.Exists("/fresh.txt"));
}

// The hooks are the unmount and mount callables that a build would call, each given a device and a
// folder; seam.Image() works on the same partition.
TEST_F(FatHarness, MountSeamUnmountInstallMountShowsTheLoader)
{
    FatImage img(image_);
    ASSERT_TRUE(img.Create("VELKO", kImageSize));
    const QString mnt = tmp_.filePath("mnt");
    FatMountSeam seam(mnt, image_);
    MountHooks hooks = seam.Hooks();
    QDir().mkpath(mnt + "/VELKO");
    WriteWholeFile(mnt + "/VELKO/syslinux.cfg", "DEFAULT x\n");

    ASSERT_TRUE(hooks.unmount(image_, mnt)) << seam.LastError().toStdString();
    ASSERT_TRUE(seam.Image().InstallSyslinux("/VELKO")) << seam.Image().LastError().toStdString();
    ASSERT_TRUE(hooks.mount(image_, mnt)) << seam.LastError().toStdString();
    EXPECT_TRUE(QFileInfo(mnt + "/VELKO/ldlinux.sys").size() > 0);
    // The syslinux.cfg written before the unmount survives the install and the mount.
    EXPECT_EQ(ReadWholeFile(mnt + "/VELKO/syslinux.cfg"), "DEFAULT x\n");
    EXPECT_TRUE(img.HasSyslinuxBootSector());
}

// A hook works only on the seam's own image and folder and only in the right state; one empty
// argument is accepted when the other names the seam, but both empty is refused.
TEST_F(FatHarness, MountSeamHooksRefuseOtherDrivesAndWrongOrder)
{
    FatImage img(image_);
    ASSERT_TRUE(img.Create("VELKO", kImageSize));
    const QString mnt = tmp_.filePath("mnt");
    FatMountSeam seam(mnt, image_);
    MountHooks hooks = seam.Hooks();

    EXPECT_FALSE(hooks.unmount("/dev/sdz1", mnt));
    EXPECT_FALSE(hooks.unmount(image_, tmp_.path()));
    EXPECT_FALSE(hooks.unmount({}, {}));
    // Refused calls leave the state unchanged.
    EXPECT_TRUE(seam.IsMounted());
    EXPECT_FALSE(hooks.mount(image_, mnt)) << "already mounted";
    EXPECT_TRUE(hooks.unmount({}, mnt)) << "the folder alone names the drive";
    EXPECT_FALSE(hooks.unmount(image_, {})) << "already unmounted";
    EXPECT_TRUE(hooks.mount(image_, {}));
    // Only the two calls that succeeded are counted.
    EXPECT_EQ(seam.UnmountCount(), 1);
    EXPECT_EQ(seam.MountCount(), 1);
}

} // namespace
