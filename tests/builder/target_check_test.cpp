/*
 * Checks that a USB target which changed after its job was made is refused, first through
 * TargetMismatch directly and then through the install step. The first test builds a TargetView
 * from text: a table in mountinfo layout, an `ls -l` listing of /dev/disk/by-uuid, and a fake
 * sysfs in a temporary folder. It expects the English reason to be empty or to contain a given
 * fragment. The second test puts fake DriveOps and MachineSeams into a ProgramContext, so
 * InstallSyslinux's VerifyTarget step reads the served table and listing. The drive ops are
 * process-wide, so ResetDriveOps closes that test.
 */
#include "builder/bootable.h"
#include "builder/target_check.h"
#include "core/program_context.h"
#include "testutil.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace bootable;

namespace {

// Builds one line in mountinfo layout: mount id, parent id 1, major:minor, root "/", mount point,
// options, optional field, "-", filesystem type, source, super options. For example, (40, "0:51",
// "/media/stick", "vfat", "/dev/sdz1") gives "40 1 0:51 / /media/stick rw,relatime shared:1 - vfat
// /dev/sdz1 rw". The folder goes in as given, so callers write a blank as \040 themselves.
QString MountLine(int id, const QString& majMin, const QString& folder, const QString& fs, const QString& source)
{
    return QStringLiteral("%1 1 %2 / %3 rw,relatime shared:1 - %4 %5 rw\n").arg(id).arg(majMin, folder, fs, source);
}

// One `ls -l` line of a by-uuid link. The name before " -> " is the UUID, and the last part of the
// link target is the partition's kernel name; the size and date are fixed filler.
QString UuidLine(const QString& uuid, const QString& kernel)
{
    return "lrwxrwxrwx 1 root root 10 Dec 12 20:00 " + uuid + " -> ../../" + kernel + "\n";
}

// A sysfs in a temp folder where block device 8:2 is partition sdz2 of disk sdz.
QString FakeSysRoot(const QString& dir)
{
    QDir().mkpath(dir + "/devices/sdz/sdz2");
    // The "partition" file marks sdz2 as a partition, and the 8:2 link lets a lookup by
    // major:minor reach sdz2's folder, whose parent names the disk sdz.
    WriteWholeFile(dir + "/devices/sdz/sdz2/partition", "2\n");
    QDir().mkpath(dir + "/dev/block");
    QFile::link(dir + "/devices/sdz/sdz2", dir + "/dev/block/8:2");
    return dir;
}

} // namespace

TEST(TargetCheck, TheDriveOfTheJobOrTheReasonWhyNot)
{
    QTemporaryDir sys;
    const QString sysRoot = FakeSysRoot(sys.path());
    // The root comes from a virtual 0:30 device, so it never ties the running system to sdz;
    // `ours` is the job's own drive.
    const QString root = MountLine(20, "0:30", "/", "ext4", "/dev/vda1");
    const QString ours = MountLine(40, "0:51", "/media/stick", "vfat", "/dev/sdz1");
    // The job's UUID sits on sdz1, and a second UUID on sdy1 gives the listing a line that must
    // not match.
    const QString uuid = UuidLine("ABCD-1234", "sdz1") + UuidLine("1111-2222", "sdy1");
    struct Case {
        const char* name;
        QString folder;
        QString jobUuid;
        QString mountTable;
        QString uuidListing;
        QString reasonPart; // empty: the target passes
    };
    // Trailing slashes and UUID letter case must not matter, and an empty job UUID skips the UUID
    // check even with an empty listing. When two lines share the folder, the later one (mounted on
    // top) is the one that counts. A root mounted from 8:2 makes sdz, through the fake sysfs, the
    // system's disk.
    const QList<Case> cases = {
        {"still the job's drive", "/media/stick", "ABCD-1234", root + ours, uuid, ""},
        {"trailing slash in the job's folder", "/media/stick/", "ABCD-1234", root + ours, uuid, ""},
        {"UUID in another case", "/media/stick", "abcd-1234", root + ours, uuid, ""},
        {"the job knew no UUID", "/media/stick", "", root + ours, "", ""},
        {"escaped blank in the folder", "/media/my stick", "ABCD-1234",
         root + MountLine(40, "0:51", "/media/my\\040stick", "vfat", "/dev/sdz1"), uuid, ""},
        {"no longer mounted", "/media/stick", "ABCD-1234", root, uuid, "no longer mounted on /media/stick"},
        {"another device on the folder", "/media/stick", "ABCD-1234",
         root + MountLine(40, "0:51", "/media/stick", "vfat", "/dev/sdy1"), uuid, "now holds /dev/sdy1, not /dev/sdz1"},
        {"another device mounted on top", "/media/stick", "ABCD-1234",
         root + ours + MountLine(41, "0:52", "/media/stick", "vfat", "/dev/sdy1"), uuid, "now holds /dev/sdy1"},
        {"another stick under the same name", "/media/stick", "ABCD-1234", root + ours, UuidLine("EEEE-0000", "sdz1"),
         "now has the UUID EEEE-0000, the job was made for ABCD-1234"},
        {"the partition lost its UUID", "/media/stick", "ABCD-1234", root + ours, UuidLine("1111-2222", "sdy1"),
         "has no UUID now"},
        {"partition of the system's disk", "/media/stick", "ABCD-1234",
         MountLine(20, "8:2", "/", "ext4", "/dev/sdz2") + ours, uuid, "disk of the running system (sdz)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TargetView view;
        view.mountTable = c.mountTable;
        view.sysRoot = sysRoot;
        view.uuidListing = c.uuidListing;
        // Every case describes a job made for /dev/sdz1; only the folder and the recorded UUID
        // vary.
        UsbTarget t{c.folder, "VELKO", "/dev/sdz1", "/dev/sdz1", "FAT32", c.jobUuid};
        // Only the English text is checked: empty means the target passes.
        const QString why = TargetMismatch(t, view).english;
        if (c.reasonPart.isEmpty())
            EXPECT_TRUE(why.isEmpty()) << why.toStdString();
        else
            EXPECT_TRUE(why.contains(c.reasonPart)) << why.toStdString();
    }
}

// The served mount table and listing reach the check the real drive
// operations make; a mismatch stops the step before anything is unmounted.
TEST(TargetCheck, AMismatchStopsTheInstallBeforeTheUnmount)
{
    QTemporaryDir d;
    const QString drive = d.path() + "/drive";
    // The old loader is written first, so the refused cases can show that nothing rewrote it.
    WriteWholeFile(drive + "/VELKO/ldlinux.sys", "old working loader");
    QString servedTable;
    ProgramContext program;
    program.machine = std::make_shared<MachineSeams>();
    // The table is read through this lambda at each check, so setting servedTable per case changes
    // what the check sees.
    program.machine->mountTable = [&]() -> std::optional<QString> { return servedTable; };
    // Only the exact `ls -l /dev/disk/by-uuid/` call gets an answer; any other listing yields
    // nullopt.
    program.machine->listings = [](const QString& tool, const QStringList& args) -> std::optional<QByteArray> {
        if (tool == "ls" && args == QStringList{"-l", "/dev/disk/by-uuid/"})
            return UuidLine("ABCD-1234", "sdz1").toUtf8();
        return std::nullopt;
    };
    QStringList calls;
    DriveOps ops;
    ops.Sync = [&] { calls << "sync"; };
    ops.Unmount = [&](const QString&, const QString&) {
        calls << "unmount";
        return true;
    };
    ops.Mount = [&](const QString&, const QString&, const QString&) {
        calls << "mount";
        return true;
    };
    ops.RunInstaller = [&](const QString&, const QStringList&) {
        calls << "install";
        WriteWholeFile(drive + "/VELKO/ldlinux.sys", "fresh loader");
        return ToolResult{true, 0, {}};
    };
    // Routes the drive check through VerifyTargetNow with the program's seams, so it sees the
    // served table and listing instead of the real system.
    ops.VerifyTarget = [&program](const UsbTarget& t) { return VerifyTargetNow(program.Machine(), t); };
    SetDriveOps(ops);
    struct Case {
        const char* name;
        QString table;
        bool installed;
    };
    const QList<Case> cases = {
        {"another device on the folder", MountLine(40, "0:51", drive, "vfat", "/dev/sdy1"), false},
        {"nothing mounted there", QString(), false},
        {"the job's drive", MountLine(40, "0:51", drive, "vfat", "/dev/sdz1"), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Cleared per case, so an empty log means this case's own run called no drive operation.
        calls.clear();
        servedTable = c.table;
        UsbTarget t{drive, "VELKO", "/dev/sdz1", "/dev/sdz1", "FAT32", "ABCD-1234"};
        const InstallResult r = InstallSyslinux(program, t, "/x/syslinux_linux", "/VELKO", true);
        EXPECT_EQ(r.installed, c.installed) << r.message.english.toStdString();
        if (c.installed) {
            EXPECT_EQ(calls, (QStringList{"sync", "unmount", "install", "mount"}));
        } else {
            EXPECT_TRUE(calls.isEmpty()) << calls.join(", ").toStdString();
            EXPECT_TRUE(r.message.english.contains("the bootable step is not run")) << r.message.english.toStdString();
            EXPECT_EQ(ReadWholeFile(drive + "/VELKO/ldlinux.sys"), "old working loader");
        }
    }
    // Puts the real drive operations back for later tests.
    ResetDriveOps();
}
