/*
 * Tests how the program mounts and relabels drives through its privileged runner. It covers
 * reading mount points from mountinfo text, picking a free mount folder, the options each file
 * system gets, and the check that lets a mount command through only in the exact shape the program
 * builds. Tests that mount real ext4 loop images need root and skip without it. The others go
 * through FakeSudo, which records every command and password that reaches sudo. SUDO_UID and
 * SUDO_GID are overwritten in one test and put back at its end.
 */
#include "core/privileged.h"
#include "core/process.h"
#include "core/sudo_mount.h"
#include "fake_sudo.h"
#include "testutil.h"

#include <QCryptographicHash>
#include <QDir>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace {
// An ext4 image loop-mounted on a folder for the life of the object.
class LoopMount {
public:
    // Does nothing unless the effective user is root, so mounted_ stays false and the caller
    // skips; error_ then stays empty.
    LoopMount(const QString& image, const QString& folder) : folder_(folder)
    {
        if (::geteuid() != 0)
            return;
        QDir().mkpath(folder);
        // A 16 MB sparse file made into ext4; -F makes mkfs.ext4 format a regular file without
        // asking.
        if (RunTool("truncate", {"-s", "16M", image}).exitCode != 0 ||
            RunTool("mkfs.ext4", {"-q", "-F", image}).exitCode != 0)
            return;
        const ToolResult r = RunTool("mount", {"-o", "loop", image, folder});
        mounted_ = r.exitCode == 0;
        // Keeps mount's output even on success, so a skip message can show why mounting failed.
        error_ = QString::fromUtf8(r.output);
    }
    ~LoopMount()
    {
        // Unmounts only what this object mounted; the folder itself is left for the surrounding
        // temporary folder to remove.
        if (mounted_)
            RunTool("umount", {folder_});
    }
    bool mounted() const { return mounted_; }
    QString error() const { return error_; }

private:
    QString folder_;
    bool mounted_ = false;
    QString error_;
};
} // namespace

TEST(DriveMount, MountInfoListsBlockDeviceMountsUnescaped)
{
    // Only lines whose source after " - " is a /dev node count, so proc and tmpfs drop out; the
    // optional "shared:1 master:2" fields shift where " - " falls; \040 and \134 are octal escapes
    // for a space and a backslash.
    const QString info = "27 1 254:0 / / rw,relatime - ext4 /dev/vda rw\n"
                         "21 27 0:20 / /proc rw,relatime - proc proc rw\n"
                         "45 27 7:0 / /tmp/lt/m\\040nt rw,relatime - ext4 /dev/loop0 rw\n"
                         "46 27 8:17 / /mnt/VELKO rw,relatime shared:1 master:2 - vfat /dev/sdb1 rw,uid=1000\n"
                         "47 27 0:50 / /mnt/VELKO1 rw - tmpfs tmpfs rw\n"
                         "48 27 8:33 / /media/a\\134b rw - vfat /dev/sdc1 rw\n";
    EXPECT_EQ(BlockDeviceMountPoints(info), (QStringList{"/", "/tmp/lt/m nt", "/mnt/VELKO", "/media/a\\b"}));
}

TEST(DriveMount, FreeMountDirSkipsEveryTakenName)
{
    struct Case {
        QStringList mounted;
        const char* expected;
    };
    // The first of /mnt/VELKO, /mnt/VELKO1, /mnt/VELKO2… not listed wins, whatever the list's
    // order; "/mnt/VELKO/" with a trailing slash does not take /mnt/VELKO, and a free base wins
    // even when VELKO1 is taken.
    const Case cases[] = {
        {{}, "/mnt/VELKO"},
        {{"/mnt/VELKO"}, "/mnt/VELKO1"},
        {{"/mnt/VELKO1", "/mnt/VELKO"}, "/mnt/VELKO2"},
        {{"/mnt/VELKO1"}, "/mnt/VELKO"},
        {{"/mnt/VELKO/"}, "/mnt/VELKO"},
        {{"/mnt/VELKO2", "/mnt/VELKO", "/mnt/VELKO1"}, "/mnt/VELKO3"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FreeMountDirAmong(c.mounted), c.expected) << c.mounted.join(',').toStdString();
}

TEST(DriveMount, LoopMountIsSeenAndSkipped)
{
    QTemporaryDir tmp;
    // The space in the path shows up as \040 in the real mountinfo, testing the unescaping on a
    // live mount.
    const QString base = tmp.path() + "/mnt dir/VELKO";
    // Declared after tmp so it is destroyed first: the image is unmounted before the temporary
    // folder is removed.
    LoopMount m(tmp.path() + "/e.img", base);
    if (!m.mounted())
        GTEST_SKIP() << "no ext4 loop mount here: " << m.error().toStdString();
    const MachineSeams real;
    EXPECT_TRUE(IsMountPoint(real, base));
    // Only the exact path counts as a mount point: the same folder with a trailing slash, or its
    // parent, does not.
    EXPECT_FALSE(IsMountPoint(real, base + "/"));
    EXPECT_FALSE(IsMountPoint(real, tmp.path()));
    EXPECT_EQ(FreeMountDir(real, base), base + "1");
    // A folder nobody mounted on is returned as given, even though it does not exist.
    EXPECT_EQ(FreeMountDir(real, tmp.path() + "/other"), tmp.path() + "/other");
}

TEST(DriveMount, EveryFileSystemIsMountedNoSuidNoDevAndFatAndNtfsForTheUser)
{
    // Run through sudo, the files belong to the user who started it.
    const QByteArray sudoUid = qgetenv("SUDO_UID"), sudoGid = qgetenv("SUDO_GID");
    // Fixed values, so the expected owner options are known when the test runs as root.
    qputenv("SUDO_UID", "1234");
    qputenv("SUDO_GID", "4321");
    // As root the owner comes from SUDO_UID and SUDO_GID, the user who ran sudo; otherwise from
    // the process's own uid and gid; umask=077 leaves the files to that owner alone.
    const QString owner = ::getuid() == 0 ? QStringLiteral(",uid=1234,gid=4321,umask=077")
                                          : QStringLiteral(",uid=%1,gid=%2,umask=077").arg(::getuid()).arg(::getgid());
    struct Case {
        const char* fs;
        QString options;
    };
    // Names are matched without regard to case; the FAT, exFAT and NTFS family get the owner
    // options, and every other name, the empty one included, gets nosuid,nodev alone.
    const Case cases[] = {
        {"FAT32", "nosuid,nodev" + owner},
        {"fat32", "nosuid,nodev" + owner},
        {"vfat", "nosuid,nodev" + owner},
        {"msdos", "nosuid,nodev" + owner},
        {"exfat", "nosuid,nodev" + owner},
        {"NTFS", "nosuid,nodev" + owner},
        {"ntfs-3g", "nosuid,nodev" + owner},
        {"ntfs3", "nosuid,nodev" + owner},
        {"ext4", "nosuid,nodev"},
        {"ext2", "nosuid,nodev"},
        {"btrfs", "nosuid,nodev"},
        {"xfs", "nosuid,nodev"},
        {"iso9660", "nosuid,nodev"},
        {"Linux", "nosuid,nodev"},
        {"", "nosuid,nodev"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(MountOptionsFor(c.fs), c.options) << c.fs;
        // Every options string the program makes must also pass its own safety check.
        EXPECT_TRUE(MountArgsKeepNoSuidNoDev({"-o", MountOptionsFor(c.fs), "/dev/sdb1", "/mnt/VELKO"})) << c.fs;
    }
    // isNull tells an unset variable from one set empty, so the environment goes back to exactly
    // what it was.
    for (const auto& [name, value] : {qMakePair("SUDO_UID", sudoUid), qMakePair("SUDO_GID", sudoGid)}) {
        if (value.isNull())
            qunsetenv(name);
        else
            qputenv(name, value);
    }
}

TEST(DriveMount, AMountCommandCountsAsSafeOnlyWithTheProgramsOwnOptions)
{
    struct Case {
        QStringList args;
        bool safe;
    };
    const QString fat = MountOptionsFor("vfat");
    // Passes only "-o", one string MountOptionsFor makes, a device and a mount folder, in that
    // order; any other option, spelling, quoting, extra argument or mode is refused.
    const Case cases[] = {
        {{"-o", "nosuid,nodev", "/dev/sdb1", "/mnt/VELKO"}, true},
        {{"-o", fat, "/dev/sdb1", "/mnt/VELKO"}, true},
        {{"-o", MountOptionsFor("NTFS"), "/dev/sdb1", "/mnt/VELKO"}, true},
        // Options the program never makes, however safe they read.
        {{"-o", "nodev,uid=1000,nosuid", "/dev/sdb1", "/mnt/VELKO"}, false},
        {{"-o", "nosuid,nodev,uid=1000,gid=1000,umask=022", "/dev/sdb1", "/mnt/VELKO"}, false},
        {{"-o", "nosuid,nodev,ro", "/dev/sdb1", "/mnt/VELKO"}, false},
        {{"-o", fat + ",umask=000", "/dev/sdb1", "/mnt/VELKO"}, false},
        // mount reads a quoted value as one option: these end in nosuid,nodev
        // only to a reading that splits at every comma, and mount with suid
        // and dev.
        {{"-o", "suid,dev,x-a=\"b,nosuid,nodev,\"", "/dev/sdb1", "/mnt/VELKO"}, false},
        {{"-o", "suid,dev,x-a=\"b,nosuid,nodev\"", "/dev/sdb1", "/mnt/VELKO"}, false},
        {{"-o", "suid,dev,x-a='b,nosuid,nodev,'", "/dev/sdb1", "/mnt/VELKO"}, false},
        {{"-o", "suid,dev,\"x-a=b,nosuid,nodev\"", "/dev/sdb1", "/mnt/VELKO"}, false},
        {{"-o", "suid,dev,x-a=\"b,\\\",nosuid,nodev\"", "/dev/sdb1", "/mnt/VELKO"}, false},
        {{"-o", "suid,dev,x-a=b\\,nosuid,nodev", "/dev/sdb1", "/mnt/VELKO"}, false},
        {{"-o", "nosuid,nodev,x-a=\"b\"", "/dev/sdb1", "/mnt/VELKO"}, false},
        {{"-o", fat + ",x-a=\"b,suid,dev\"", "/dev/sdb1", "/mnt/VELKO"}, false},
        {{"-o", "\"nosuid,nodev\"", "/dev/sdb1", "/mnt/VELKO"}, false},
        // Only the shape the program makes passes: other spellings of the
        // same options are refused too.
        {{"-onosuid,nodev", "/dev/sdb1", "/mnt/VELKO"}, false},
        {{"--options", "nosuid,nodev", "/dev/sdb1", "/mnt/VELKO"}, false},
        {{"--options=nosuid,nodev", "/dev/sdb1", "/mnt/VELKO"}, false},
        {{"-o", "nosuid", "-o", "nodev", "/dev/sdb1", "/mnt/VELKO"}, false},
        {{"-t", "ext4", "-o", "remount,nosuid,nodev", "/mnt/VELKO"}, false},
        {{"/dev/sdb1", "/mnt/VELKO"}, false},
        {{"-o", "nosuid", "/dev/sdb1", "/mnt/VELKO"}, false},
        {{"-o", "nodev", "/dev/sdb1", "/mnt/VELKO"}, false},
        {{"-o", "nosuid,nodev,suid", "/dev/sdb1", "/mnt/VELKO"}, false},
        {{"-o", "nosuid,nodev", "-o", "dev", "/dev/sdb1", "/mnt/VELKO"}, false},
        {{"-o", "nosuid,nodev,defaults", "/dev/sdb1", "/mnt/VELKO"}, false},
        {{"-o", "nosuidx,nodevx", "/dev/sdb1", "/mnt/VELKO"}, false},
        {{"/dev/sdb1", "/mnt/VELKO", "-o"}, false},
        // Lines that mount with suid and dev whatever "-o" says.
        {{"-vo", "suid,dev", "/dev/sdb1", "/mnt/VELKO"}, false},
        {{"-o", "nosuid,nodev", "-vo", "suid,dev", "/dev/sdb1", "/mnt/VELKO"}, false},
        {{"-wo", "suid,dev", "/dev/sdb1", "/mnt/VELKO"}, false},
        {{"-o", "nosuid,nodev", "-wo", "suid,dev", "/dev/sdb1", "/mnt/VELKO"}, false},
        {{"-o", "nosuid,nodev", "-T", "/tmp/fstab", "--options-mode", "append", "/dev/sdb1", "/mnt/VELKO"}, false},
        {{"-o", "nosuid,nodev", "--move", "/mnt/other", "/mnt/VELKO"}, false},
        {{"-o", "nosuid,nodev", "/dev/sdb1", "--move"}, false},
        {{"-o", "nosuid,nodev", "-", "/mnt/VELKO"}, false},
        {{"-o", "nosuid,nodev", "--", "/mnt/VELKO"}, false},
        {{"-o", "nosuid,nodev", "", "/mnt/VELKO"}, false},
        {{"-o", "nosuid,nodev", "/dev/sdb1"}, false},
        {{"-o", "nosuid,nodev", "/dev/sdb1", "/mnt/VELKO", "/mnt/other"}, false},
        // An option that moves or binds another mount keeps that mount's
        // own flags: nosuid and nodev are not applied.
        {{"-o", "move,nosuid,nodev", "/mnt/other", "/mnt/VELKO"}, false},
        {{"-o", "nosuid,nodev,bind", "/usr", "/mnt/VELKO"}, false},
        {{"-o", "rbind,nosuid,nodev", "/usr", "/mnt/VELKO"}, false},
        {{"-o", "remount,nosuid,nodev", "/dev/sdb1", "/mnt/VELKO"}, false},
    };
    // On a failure the joined arguments say which case it was.
    for (const Case& c : cases)
        EXPECT_EQ(MountArgsKeepNoSuidNoDev(c.args), c.safe) << c.args.join(' ').toStdString();
}

TEST(DriveMount, ThePrivilegedRunnerRunsNoMountThatCouldGiveRoot)
{
    TempProgramFolder app;
    FakeSudo sudo;
    // A password with a space, a semicolon and $(x), characters a shell would act on.
    HoldPassword(app.Context(), "s3cret pw;$(x)");
    // Refused before sudo is started, with a message that names the options it needs.
    const ToolResult bare = RunPrivileged(app.Context().Password(), "mount", {"/dev/sdb1", "/mnt/VELKO"});
    EXPECT_FALSE(bare.started);
    EXPECT_TRUE(bare.output.contains("nosuid,nodev")) << bare.output.constData();
    // The mount tool named by its full path gets the same check as the bare name.
    EXPECT_FALSE(
        RunPrivileged(app.Context().Password(), SystemTool("mount"), {"-o", "nosuid", "/dev/sdb1", "/x"}).started);
    EXPECT_FALSE(
        RunPrivileged(app.Context().Password(), "mount", {"-o", "suid,dev,x-a=\"b,nosuid,nodev,\"", "/dev/sdb1", "/x"})
            .started);
    // Nothing of them reached sudo; a safe one does.
    EXPECT_TRUE(sudo.Commands().isEmpty());
    EXPECT_TRUE(RunPrivileged(app.Context().Password(), "mount", {"-o", "nosuid,nodev", "/dev/sdb1", "/x"}).started);
    ASSERT_EQ(sudo.Commands().size(), 1);
    // mid(1) drops the program element, which may be a full path, and compares only the arguments
    // sudo got.
    EXPECT_EQ(sudo.Commands()[0].mid(1), (QStringList{"-o", "nosuid,nodev", "/dev/sdb1", "/x"}));
}

namespace {
// Runs a command as user nobody, group nogroup, no other groups.
ToolResult AsNobody(const QStringList& command)
{
    // setpriv changes both real and effective ids and drops supplementary groups, so the command
    // has none of root's rights.
    return RunTool("setpriv", QStringList{"--reuid=nobody", "--regid=nogroup", "--clear-groups"} + command);
}

// The per-mount options of the mount on folder, from /proc/self/mountinfo.
QStringList MountFlagsOf(const QString& folder)
{
    // Field 4 is the mount point and field 5 the per-mount options; the path is compared as
    // written in the file, so a name holding an escaped character would not match and the result
    // is empty.
    for (const QString& line : QString::fromUtf8(ReadWholeFile("/proc/self/mountinfo")).split('\n')) {
        const QStringList f = line.split(' ');
        if (f.size() > 5 && f[4] == folder)
            return f[5].split(',');
    }
    return {};
}
} // namespace

// A drive with a set-user-ID copy of id and a device node anyone may write,
// mounted the way the drive list, the bootable step and the format mount a
// drive: for another user, neither gives root or a device.
TEST(DriveMount, AnExt4DriveGivesNobodyNoRootAndNoDevice)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "making the device node and mounting need root";
    QTemporaryDir tmp;
    // Qt's permission flags are hex: 0x7755 gives owner and user rwx and group and others r-x, so
    // nobody can walk into the folder.
    ASSERT_TRUE(QFile::setPermissions(tmp.path(), QFile::Permissions(0x7755)));
    const QString tree = tmp.path() + "/tree";
    ASSERT_TRUE(QDir().mkpath(tree));
    ASSERT_TRUE(QFile::setPermissions(tree, QFile::Permissions(0x7755)));
    ASSERT_TRUE(QFile::copy(SystemTool("id"), tree + "/id"));
    // 04755 sets the set-user-ID bit on a copy owned by root, since root made it.
    ASSERT_EQ(::chmod(QFile::encodeName(tree + "/id").constData(), 04755), 0);
    // A node of the null device: harmless should anything ever open it.
    ASSERT_EQ(::mknod(QFile::encodeName(tree + "/node").constData(), S_IFCHR | 0666, makedev(1, 3)), 0);
    // Set again because the mode given to mknod is cut by the umask.
    ASSERT_EQ(::chmod(QFile::encodeName(tree + "/node").constData(), 0666), 0);
    const QString image = tmp.path() + "/drive.img";
    ASSERT_EQ(RunTool("truncate", {"-s", "16M", image}).exitCode, 0);
    // -d fills the new file system from tree, keeping the set-user-ID bit and the device node.
    const ToolResult mkfs = RunTool("mkfs.ext4", {"-q", "-F", "-d", tree, image});
    ASSERT_EQ(mkfs.exitCode, 0) << mkfs.output.constData();
    const struct passwd* nobody = ::getpwnam("nobody");
    ASSERT_NE(nobody, nullptr);
    const QByteArray nobodyUid = QByteArray::number(nobody->pw_uid);
    // Opens $1 for reading and writing on descriptor 3 and prints "opened" only if that succeeds.
    const QStringList openNode{"sh", "-c", "exec 3<>\"$1\" && echo opened", "sh"};

    // The fixture holds what it should: mounted with the file system's
    // defaults, the copy gives root and the node opens.
    const QString plain = tmp.path() + "/plain";
    ASSERT_TRUE(QDir().mkpath(plain));
    ASSERT_EQ(RunTool("mount", {"-o", "loop", image, plain}).exitCode, 0);
    const ToolResult rootId = AsNobody({plain + "/id", "-u"});
    const ToolResult rootNode = AsNobody(openNode + QStringList{plain + "/node"});
    // Unmounted before the checks below, so a failed assertion leaves no mount behind.
    RunTool("umount", {plain});
    // Proves the fixture first: mounted with the file system's defaults, the copy runs as root and
    // the node opens, so the results below come from the mount options.
    ASSERT_EQ(rootId.output.trimmed(), "0") << "set-user-ID programs do not run as root here";
    ASSERT_EQ(rootNode.output.trimmed(), "opened") << rootNode.output.constData();

    TempProgramFolder app;
    FakeSudo sudo;
    // mount is let through so MountDevice really mounts and its flags can be read from mountinfo.
    sudo.Allow({"mount"});
    HoldPassword(app.Context(), "s3cret pw;$(x)");
    const QString folder = tmp.path() + "/mnt/VELKO";
    ASSERT_TRUE(MountDevice(app.Context().Machine(), app.Context().Password(), image, folder, "ext4"));
    const QStringList flags = MountFlagsOf(folder);
    const ToolResult id = AsNobody({folder + "/id", "-u"});
    const ToolResult node = AsNobody(openNode + QStringList{folder + "/node"});
    RunTool("umount", {folder});

    EXPECT_EQ(id.exitCode, 0) << id.output.constData();
    // With nosuid the copy of id runs with nobody's own uid rather than 0.
    EXPECT_EQ(id.output.trimmed(), nobodyUid);
    EXPECT_NE(node.exitCode, 0);
    // With nodev, opening the node fails with EACCES even though its mode is 0666.
    EXPECT_TRUE(node.output.contains("Permission denied")) << node.output.constData();
    EXPECT_TRUE(flags.contains("nosuid")) << flags.join(',').toStdString();
    EXPECT_TRUE(flags.contains("nodev")) << flags.join(',').toStdString();
    ASSERT_FALSE(sudo.Commands().isEmpty());
    // The last command is checked because other privileged steps may come before the mount.
    EXPECT_EQ(sudo.Commands().last().mid(1), (QStringList{"-o", "nosuid,nodev", image, folder}));
}

TEST(DriveMount, RemountRelabelsFat32WithThePassword)
{
    TempProgramFolder app;
    struct Case {
        const char* fs;
        bool relabel;
        const char* options;
    };
    // The third field is the name handed to MountOptionsFor for the expected mount line; ext4
    // gives "" and so plain nosuid,nodev.
    const Case cases[] = {{"FAT32", true, "FAT32"},
                          {"fat32", true, "FAT32"},
                          {"NTFS", false, "NTFS"},
                          {"ext4", false, ""}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fs);
        FakeSudo sudo;
        HoldPassword(app.Context(), "s3cret pw;$(x)");
        // Each case gets its own base folder, none of them mounted, so Remount keeps the base
        // name.
        const QString base = app.path() + "/mnt/VELKO" + c.fs;
        const QString folder = Remount(app.Context().Machine(), app.Context().Password(), c.fs, "/media/user/OLD LABEL",
                                       "/dev/sdb1", base);
        EXPECT_EQ(folder, base);
        QList<QStringList> cmds;
        for (QStringList cmd : sudo.Commands()) {
            // Only the program's file name is compared, since sudo may be given a full path.
            cmd[0] = QFileInfo(cmd[0]).fileName();
            cmds << cmd;
        }
        // Expected order: unmount the old folder, relabel to VELKO for FAT32 only, make the folder
        // with mode 755, then mount.
        QList<QStringList> expected{{"umount", "/media/user/OLD LABEL"}};
        if (c.relabel)
            expected << QStringList{"dosfslabel", "/dev/sdb1", "VELKO"};
        expected << QStringList{"mkdir", "-p", "-m", "755", base};
        expected << QStringList{"mount", "-o", MountOptionsFor(c.options), "/dev/sdb1", base};
        EXPECT_EQ(cmds, expected);
        // Every privileged command, dosfslabel included, got the password.
        EXPECT_EQ(sudo.Passwords().count("s3cret pw;$(x)\n"), expected.size());
    }
}

TEST(DriveMount, MtoolsSettingLeavesSystemFileAloneAndSyslinuxInstalls)
{
    TempProgramFolder app;
    const QByteArray before = ReadWholeFile("/etc/mtools.conf");
    // Hands back an environment setting for the tools instead of editing /etc/mtools.conf, which
    // the check below shows unchanged.
    const auto env = EnsureMtoolsSkipCheck();
    EXPECT_EQ(env.first, "MTOOLS_SKIP_CHECK");
    EXPECT_EQ(env.second, "1");
    EXPECT_EQ(ReadWholeFile("/etc/mtools.conf"), before);

    // A FAT32 partition image whose sector count is no multiple of its track
    // size: the installer works on it through mtools.
    if (FindProgram("syslinux").isEmpty() || FindProgram("mkfs.vfat").isEmpty())
        GTEST_SKIP() << "syslinux or mkfs.vfat missing";
    const QString img = app.path() + "/part.img";
    // 70001 sectors is no multiple of the 63 sectors per track that -g 255/63 sets below.
    ASSERT_EQ(RunTool("truncate", {"-s", QString::number(70001 * 512), img}).exitCode, 0);
    ASSERT_EQ(RunTool(FindProgram("mkfs.vfat"), {"-F", "32", "-g", "255/63", "-n", "TEST", img}).exitCode, 0);
    // MTOOLS_SKIP_CHECK=1 is set here too, so mmd does not refuse the odd geometry.
    const ToolResult mmd = RunTool("env", {"MTOOLS_SKIP_CHECK=1", "mmd", "-i", img, "::/VELKO"});
    ASSERT_EQ(mmd.exitCode, 0) << mmd.output.toStdString();
    ProcessRunner syslinux;
    syslinux.SetProgram(FindProgram("syslinux"));
    syslinux.SetArguments({"--install", "--directory", "/VELKO", img});
    // syslinux works on the image through mtools and needs the same setting.
    syslinux.SetEnvironment(env.first, env.second);
    ASSERT_TRUE(syslinux.Start());
    syslinux.ReadAll({});
    const ToolResult dir = RunTool("env", {"MTOOLS_SKIP_CHECK=1", "mdir", "-a", "-b", "-i", img, "::/VELKO"});
    // mdir -b lists bare full paths, so the installed loader shows as /ldlinux.sys under the
    // folder.
    EXPECT_TRUE(dir.output.contains("/ldlinux.sys")) << dir.output.toStdString();
    EXPECT_EQ(ReadWholeFile("/etc/mtools.conf"), before);
}
