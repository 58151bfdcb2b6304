// Format USB on a real FAT32 image behind a loop device (sudo, the mount
// table and sysfs are the test's), its refusals, and the persistence file.
#include "core/sudo_mount.h"
#include "link_swapper.h"
#include "media_fixture.h"
#include "mediatools/format.h"
#include "scripted_prompts.h"

#include <QDebug>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// Builds a job that matches the stick as the last search saw it; each refusal case then changes
// one field or one piece of the machine's state.
struct FormatCase : StickCase {
    FormatJob Job() const
    {
        FormatJob job;
        job.Device = stick.device();
        // The label and UUID are what the stick carries before formatting; the refusal cases check
        // that both are unchanged, and giving the job the UUID "0000-0000" is what makes another
        // stick sit under the same name.
        job.LabelText = "OLDSTICK";
        job.Uuid = "1A2B-3C4D";
        // The stick comes after a decoy, so it counts as found wherever it sits in the list; the
        // case that leaves only "/dev/sdz1" must be refused.
        job.SearchedDevices = {"/dev/sdz1", stick.device()};
        // The mount folder comes from this base: if the base is taken, a numbered folder is used,
        // as the first test checks.
        job.MountBase = stick.mountBase;
        return job;
    }
};

} // namespace

TEST(FormatUsb, RealFat32WithLabelVelkoMountedOnAFreeFolder)
{
    FormatCase c;
    HoldPassword(c.app.Context(), kStickPassword);
    // The first folder is taken by another drive.
    c.stick.extraMounts = "30 22 8:33 / " + c.stick.mountBase + " rw - ext4 /dev/sdc1 rw\n";
    const FormatResult r = RunFormat(c.app.Context(), c.Job());
    EXPECT_TRUE(r.Success()) << r.refusal.english.toStdString() << " " << r.output.toStdString();
    EXPECT_EQ(r.umountExit, 0);
    EXPECT_EQ(r.mkfsExit, 0);
    EXPECT_TRUE(r.mounted);
    EXPECT_EQ(r.mountFolder, c.stick.mountBase + "1");
    EXPECT_TRUE(QFileInfo(r.mountFolder).isDir());
    // Mode 755: open to read, writable by its owner only.
    const QFile::Permissions mode = QFile::permissions(r.mountFolder);
    // Read and search for others, and no write for group or others: the checks that mode 755
    // gives.
    EXPECT_TRUE(mode.testFlag(QFile::ReadOther) && mode.testFlag(QFile::ExeOther));
    EXPECT_FALSE(mode.testFlag(QFile::WriteOther) || mode.testFlag(QFile::WriteGroup));

    // The real tools agree: a FAT32 file system labelled VELKO, a new UUID.
    EXPECT_EQ(c.stick.Blkid("TYPE"), "vfat");
    EXPECT_EQ(c.stick.Blkid("LABEL"), "VELKO");
    EXPECT_NE(c.stick.Blkid("UUID"), "1A2B-3C4D");
    int rc = -1;
    RunText("fsck.vfat", {"-n", c.stick.device()}, &rc);
    EXPECT_EQ(rc, 0);
    EXPECT_TRUE(RunText("file", {"-sL", c.stick.device()}).contains("FAT (32 bit)"));

    // The privileged steps, in order, as argument lists.
    const auto cmds = c.stick.CommandsOf({"umount", "mkfs.vfat", "mkdir", "mount"});
    // Exactly four privileged steps, in this order: unmount, mkfs.vfat, mkdir, mount.
    ASSERT_EQ(cmds.size(), 4) << QDebug::toString(cmds).toStdString();
    // mid(1) drops the program's own path, leaving only its arguments.
    EXPECT_EQ(cmds[0].mid(1), (QStringList{c.stick.device()}));
    EXPECT_EQ(cmds[1], (QStringList{SystemTool("mkfs.vfat"), "-F", "32", "-n", "VELKO", "-I", c.stick.device()}));
    // The formatter is named by an absolute path under an sbin folder, not found through PATH.
    EXPECT_TRUE(cmds[1][0].startsWith("/usr/sbin/") || cmds[1][0].startsWith("/sbin/"));
    EXPECT_EQ(cmds[2].mid(1), (QStringList{"-p", "-m", "755", r.mountFolder}));
    EXPECT_EQ(cmds[3].mid(1), (QStringList{"-o", MountOptionsFor("vfat"), c.stick.device(), r.mountFolder}));
    // The mount options are also checked on their own, so the folder's 755 mode is separate from
    // the umask the file system is mounted with.
    EXPECT_TRUE(MountOptionsFor("vfat").endsWith("umask=077"));
    // The password went to sudo's input only.
    EXPECT_FALSE(c.stick.sudo.CmdLines().contains("s3cret"));
    EXPECT_TRUE(c.stick.sudo.Passwords().contains(kStickPassword));
}

TEST(FormatUsb, RefusalsRunNothingThatWrites)
{
    struct Case {
        const char* name;
        std::function<void(FormatCase&, FormatJob&)> arrange;
        const char* refusal;
        // True only for "mounted elsewhere": there the refusal comes after the unmount has run,
        // and the stick is still found on stuckAt.
        bool unmountMayRun;
    };
    const QList<Case> cases = {
        {"system disk",
         [](FormatCase& c, FormatJob&) {
             // "/" lies on another partition of the stick's disk.
             c.sys.AddPartition("stick", "stick2", "259:9");
             // The root file system sits on 259:9, which AddPartition has just made a second
             // partition of the stick's disk.
             c.stick.extraMounts = "25 1 259:9 / / rw - ext4 /dev/stick2 rw\n";
         },
         "is on the disk of the running system", false},
        {"whole disk",
         [](FormatCase& c, FormatJob&) {
             // sysfs shows the device as a disk of its own.
             QFile::remove(c.sys.path() + "/devices/virtual/block/stick/" + c.stick.name() + "/partition");
         },
         "is a whole disk", false},
        {"mounted elsewhere", [](FormatCase& c, FormatJob&) { c.stick.stuckAt = c.stick.folder() + "/elsewhere"; },
         "is still mounted on", true},
        {"vanished",
         [](FormatCase&, FormatJob& job) {
             // The missing device is added to the search list, so the search check passes and the
             // refusal can only come from the missing device node.
             job.Device = "/dev/loop-gone";
             job.SearchedDevices << job.Device;
         },
         "is no longer there", false},
        {"not found by the search", [](FormatCase&, FormatJob& job) { job.SearchedDevices = {"/dev/sdz1"}; },
         "is not a drive the last search found", false},
        {"another stick under the name", [](FormatCase&, FormatJob& job) { job.Uuid = "0000-0000"; },
         "is not the drive the search found", false},
        {"a plain file",
         [](FormatCase& c, FormatJob& job) {
             // The image file is a regular file, not a block device; it is added to the search
             // list so that only the block-device check can refuse it.
             job.Device = c.stick.image();
             job.SearchedDevices << job.Device;
         },
         "is not a block device", false},
        {"combo USB", [](FormatCase&, FormatJob& job) { job.Device = "USB"; }, "no drive is chosen", false},
        {"password cancelled",
         [](FormatCase& c, FormatJob&) {
             // With no password held and a cancelled answer queued, the prompt gives nothing, so
             // no privileged step can run.
             c.app.Context().Password().Clear();
             c.prompts->QueueText(std::nullopt);
         },
         "the sudo password was not given", false},
    };
    for (const Case& tc : cases) {
        SCOPED_TRACE(tc.name);
        // A new stick for each case, so nothing one case changed reaches the next.
        FormatCase c;
        HoldPassword(c.app.Context(), kStickPassword);
        FormatJob job = c.Job();
        tc.arrange(c, job);
        const FormatResult r = RunFormat(c.app.Context(), job);
        EXPECT_FALSE(r.Success());
        EXPECT_TRUE(r.refusal.english.contains(tc.refusal)) << r.refusal.english.toStdString();
        EXPECT_TRUE(c.stick.CommandsOf({"mkfs.vfat", "mount", "mkdir"}).isEmpty());
        EXPECT_EQ(c.stick.CommandsOf({"umount"}).size(), tc.unmountMayRun ? 1 : 0);
        // The stick is as it was.
        EXPECT_EQ(c.stick.Blkid("LABEL"), "OLDSTICK");
        // A refusal leaves the file system exactly as it was; the label alone would not show a
        // reformat that kept the same label.
        EXPECT_EQ(c.stick.Blkid("UUID"), "1A2B-3C4D");
    }
}

TEST(FormatUsb, FailingStepsEndWithoutAMount)
{
    // sudo no longer takes the password: unmount and mkfs.vfat fail.
    FormatCase c;
    HoldPassword(c.app.Context(), kStickPassword);
    // sudo now expects another password, so the held one is rejected. Both steps report nonzero
    // exits, and no folder is made or mounted.
    c.stick.sudo.SetPassword("another");
    const FormatResult r = RunFormat(c.app.Context(), c.Job());
    EXPECT_FALSE(r.Success());
    EXPECT_NE(r.umountExit, 0);
    EXPECT_NE(r.mkfsExit, 0);
    EXPECT_FALSE(r.mounted);
    EXPECT_TRUE(c.stick.CommandsOf({"mount", "mkdir"}).isEmpty());
    EXPECT_EQ(c.stick.Blkid("LABEL"), "OLDSTICK");
}

TEST(PersistenceFile, LabelIsTheNameWithoutFolderAndExtension)
{
    EXPECT_EQ(PersistenceLabel("/home/u/live/casper-rw.img"), "casper-rw");
    EXPECT_EQ(PersistenceLabel("/home/u/live/home-rw"), "home-rw");
    // Only the last extension is dropped: "live.persist.dat" gives "live.persist", and a name with
    // no extension is kept whole.
    EXPECT_EQ(PersistenceLabel("/p/live.persist.dat"), "live.persist");
}

TEST(PersistenceFile, RealExt2WithTheFileNameAsLabel)
{
    TempProgramFolder app;
    QTemporaryDir dir;
    for (const QString& name : {QString("casper-rw.img"), QString("home-rw")}) {
        SCOPED_TRACE(name.toStdString());
        const QString file = dir.path() + "/" + name;
        RunText("truncate", {"-s", "8M", file});
        const PersistenceResult r = FormatPersistenceFile(app.Context(), file);
        EXPECT_TRUE(r.Success()) << r.refusal.english.toStdString() << r.output.toStdString();
        // The file belongs to the user, so it is formatted without sudo.
        EXPECT_FALSE(r.privileged);
        EXPECT_EQ(RunText("blkid", {"-p", "-o", "value", "-s", "TYPE", file}), "ext2");
        // completeBaseName strips only the last suffix, the same rule PersistenceLabel follows.
        EXPECT_EQ(RunText("blkid", {"-p", "-o", "value", "-s", "LABEL", file}), QFileInfo(name).completeBaseName());
        int rc = -1;
        RunText("e2fsck", {"-fn", file}, &rc);
        EXPECT_EQ(rc, 0);
    }
}

TEST(PersistenceFile, DevicesLinksAndLoopBackingFilesAreRefused)
{
    TempProgramFolder app;
    QTemporaryDir dir;
    const QString backing = dir.path() + "/attached.img";
    RunText("truncate", {"-s", "4M", backing});
    // Attaching the file to a loop device makes the file "in use by" that device.
    LoopDevice loop(backing);
    const QString plain = dir.path() + "/plain.img";
    RunText("truncate", {"-s", "4M", plain});
    QFile::link(loop.device(), dir.path() + "/to-loop");
    QFile::link(plain, dir.path() + "/to-plain");
    struct Case {
        QString path;
        QString refusal;
    };
    const QList<Case> cases = {
        {loop.device(), "is not a regular file"},        {dir.path() + "/to-loop", "is a link"},
        {dir.path() + "/to-plain", "is a link"},         {backing, "is in use by " + loop.device()},
        {dir.path() + "/missing.img", "does not exist"}, {dir.path(), "is not a regular file"},
    };
    // The loop device's signature before the refusals; comparing it afterwards shows that none of
    // them wrote through the link or the device.
    const QByteArray before = RunText("blkid", {"-p", loop.device()}).toUtf8();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path.toStdString());
        EXPECT_TRUE(PersistenceRefusal(app.Context().Machine(), c.path).english.contains(c.refusal))
            << PersistenceRefusal(app.Context().Machine(), c.path).english.toStdString();
        const PersistenceResult r = FormatPersistenceFile(app.Context(), c.path);
        EXPECT_FALSE(r.Success());
        EXPECT_EQ(r.exitCode, -1);
    }
    // The plain file itself passes, so the refusal of "to-plain" comes from the link alone.
    EXPECT_TRUE(PersistenceRefusal(app.Context().Machine(), plain).isEmpty());
    EXPECT_EQ(RunText("blkid", {"-p", loop.device()}).toUtf8(), before);
    // An empty TYPE shows that the plain file got no file system through its link.
    EXPECT_EQ(RunText("blkid", {"-p", "-o", "value", "-s", "TYPE", plain}), "");
}

// The chosen file swapped for a link to another file, again and again,
// between the look at it and mke2fs: the other file is never formatted.
TEST(PersistenceFile, AFileSwappedForALinkAfterTheLookIsNeverFormattedThrough)
{
    TempProgramFolder app;
    QTemporaryDir dir;
    const QString file = dir.path() + "/casper-rw.img";
    const QString other = dir.path() + "/other.img";
    RunText("truncate", {"-s", "4M", file});
    WriteWholeFile(other, QByteArray(4 * 1024 * 1024, 'v'));
    LinkSwapper swapper(file, other);
    ASSERT_TRUE(swapper.Made());
    int formatted = 0;
    // Twenty rounds, each with the swapper running only while the format runs, to give the swap
    // many chances to land between the look and mke2fs.
    for (int round = 0; round < 20; ++round) {
        SCOPED_TRACE(round);
        ASSERT_TRUE(swapper.Start());
        const PersistenceResult r = FormatPersistenceFile(app.Context(), file);
        swapper.Stop();
        // Success is allowed in a round, since the format may have caught the real file; the rule
        // is only that the other file stays all 'v'.
        formatted += r.Success();
        EXPECT_EQ(ReadWholeFile(other), QByteArray(4 * 1024 * 1024, 'v'));
    }
    // More swaps than rounds shows that the swapping actually ran during the formats.
    EXPECT_GT(swapper.Swaps(), 20);
    RecordProperty("formatted", formatted);
}
