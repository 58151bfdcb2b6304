#include "core/privileged.h"
#include "core/process.h"
#include "core/sudo_mount.h"
#include "fake_sudo.h"
#include "testutil.h"

#include <QCryptographicHash>
#include <QDir>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <unistd.h>

namespace {
// An ext4 image loop-mounted on a folder for the life of the object.
class LoopMount {
public:
    LoopMount(const QString& image, const QString& folder) : folder_(folder)
    {
        if (::geteuid() != 0)
            return;
        QDir().mkpath(folder);
        if (RunTool("truncate", {"-s", "16M", image}).exitCode != 0 ||
            RunTool("mkfs.ext4", {"-q", "-F", image}).exitCode != 0)
            return;
        const ToolResult r = RunTool("mount", {"-o", "loop", image, folder});
        mounted_ = r.exitCode == 0;
        error_ = QString::fromUtf8(r.output);
    }
    ~LoopMount()
    {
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
    const QString base = tmp.path() + "/mnt dir/VELKO";
    LoopMount m(tmp.path() + "/e.img", base);
    if (!m.mounted())
        GTEST_SKIP() << "no ext4 loop mount here: " << m.error().toStdString();
    const MachineSeams real;
    EXPECT_TRUE(IsMountPoint(real, base));
    EXPECT_FALSE(IsMountPoint(real, base + "/"));
    EXPECT_FALSE(IsMountPoint(real, tmp.path()));
    EXPECT_EQ(FreeMountDir(real, base), base + "1");
    EXPECT_EQ(FreeMountDir(real, tmp.path() + "/other"), tmp.path() + "/other");
}

TEST(DriveMount, MountOptionsOnlyForFatAndNtfs)
{
    const QString user = QStringLiteral("uid=%1,gid=%2,umask=022");
    for (const char* fs : {"FAT32", "fat32", "vfat", "NTFS", "ntfs-3g"}) {
        const QString o = MountOptionsFor(fs);
        EXPECT_TRUE(o.startsWith("uid=")) << fs;
        EXPECT_TRUE(o.endsWith(",umask=022")) << fs;
        EXPECT_FALSE(o.contains("nobody")) << fs;
    }
    for (const char* fs : {"ext4", "", "Linux", "iso9660"})
        EXPECT_TRUE(MountOptionsFor(fs).isEmpty()) << fs;
}

TEST(DriveMount, RemountRelabelsFat32WithThePassword)
{
    TempProgramFolder app;
    struct Case {
        const char* fs;
        bool relabel;
        const char* options;
    };
    const Case cases[] = {{"FAT32", true, "FAT32"},
                          {"fat32", true, "FAT32"},
                          {"NTFS", false, "NTFS"},
                          {"ext4", false, ""}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fs);
        FakeSudo sudo;
        HoldPassword(app.Context(), "s3cret pw;$(x)");
        const QString base = app.path() + "/mnt/VELKO" + c.fs;
        const QString folder = Remount(app.Context().Machine(), app.Context().Password(), c.fs, "/media/user/OLD LABEL",
                                       "/dev/sdb1", base);
        EXPECT_EQ(folder, base);
        QList<QStringList> cmds;
        for (QStringList cmd : sudo.Commands()) {
            cmd[0] = QFileInfo(cmd[0]).fileName();
            cmds << cmd;
        }
        QList<QStringList> expected{{"umount", "/media/user/OLD LABEL"}};
        if (c.relabel)
            expected << QStringList{"dosfslabel", "/dev/sdb1", "VELKO"};
        expected << QStringList{"mkdir", "-p", "-m", "755", base};
        QStringList mount{"mount"};
        if (*c.options)
            mount << "-o" << MountOptionsFor(c.options);
        expected << (mount << "/dev/sdb1" << base);
        EXPECT_EQ(cmds, expected);
        // Every privileged command, dosfslabel included, got the password.
        EXPECT_EQ(sudo.Passwords().count("s3cret pw;$(x)\n"), expected.size());
    }
}

TEST(DriveMount, MtoolsSettingLeavesSystemFileAloneAndSyslinuxInstalls)
{
    TempProgramFolder app;
    const QByteArray before = ReadWholeFile("/etc/mtools.conf");
    const auto env = EnsureMtoolsSkipCheck();
    EXPECT_EQ(env.first, "MTOOLS_SKIP_CHECK");
    EXPECT_EQ(env.second, "1");
    EXPECT_EQ(ReadWholeFile("/etc/mtools.conf"), before);

    // A FAT32 partition image whose sector count is no multiple of its track
    // size: the installer works on it through mtools.
    if (FindProgram("syslinux").isEmpty() || FindProgram("mkfs.vfat").isEmpty())
        GTEST_SKIP() << "syslinux or mkfs.vfat missing";
    const QString img = app.path() + "/part.img";
    ASSERT_EQ(RunTool("truncate", {"-s", QString::number(70001 * 512), img}).exitCode, 0);
    ASSERT_EQ(RunTool(FindProgram("mkfs.vfat"), {"-F", "32", "-g", "255/63", "-n", "TEST", img}).exitCode, 0);
    const ToolResult mmd = RunTool("env", {"MTOOLS_SKIP_CHECK=1", "mmd", "-i", img, "::/VELKO"});
    ASSERT_EQ(mmd.exitCode, 0) << mmd.output.toStdString();
    ProcessRunner syslinux;
    syslinux.SetProgram(FindProgram("syslinux"));
    syslinux.SetArguments({"--install", "--directory", "/VELKO", img});
    syslinux.SetEnvironment(env.first, env.second);
    ASSERT_TRUE(syslinux.Start());
    syslinux.ReadAll({});
    const ToolResult dir = RunTool("env", {"MTOOLS_SKIP_CHECK=1", "mdir", "-a", "-b", "-i", img, "::/VELKO"});
    EXPECT_TRUE(dir.output.contains("/ldlinux.sys")) << dir.output.toStdString();
    EXPECT_EQ(ReadWholeFile("/etc/mtools.conf"), before);
}
