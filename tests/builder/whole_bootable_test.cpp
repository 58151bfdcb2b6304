/*
 * Tests the steps that make a USB drive or an ISO image bootable. It covers InstallSyslinux's
 * order of sync, unmount, relabel, installer run and remount; the BIOS boot code and active flag
 * written after the loader; BootDiskOf's reading of partition names; MakeUsbBootable from start to
 * end; and BuildIsoImage. Most tests replace the drive operations with FakeDrive's lambdas through
 * OpsGuard and then compare the recorded call list with the expected order. Tests that need the
 * program's payload, or the system's sfdisk, blkid, dd and syslinux boot code, skip themselves
 * when these are absent.
 */
#include "builder/bootable.h"
#include "builder/boot_files.h"
#include "core/file_primitives.h"
#include "core/process.h"
#include "core/sudo_mount.h"
#include "core/usb_detect.h"
#include "fake_sudo.h"
#include "fat_image.h"
#include "whole_fixture.h"

#include <gtest/gtest.h>
#include <QThread>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace bootable;

namespace {

// Fake system: records the order of the steps; the installer writes the
// loader into the folder named by its "-d" argument below `into` (or not).
struct FakeDrive {
    // Each operation appends one line here, such as "unmount drive /dev/sdz1", so a test can
    // compare the whole order of steps at once.
    QStringList calls;
    // When false, the installer still reports success but writes nothing, so a test can see
    // whether a loader left from before is wrongly counted as new.
    bool installerWrites = true;
    // Returned by Unmount; false makes the drive behave as if it were busy.
    bool unmountWorks = true;
    QString into; // the folder the installer writes below
    // Returned by FreeMountDir as the folder a relabelled drive is mounted on again; only its file
    // name, such as VELKO3, appears in the mount line.
    QString freeDir;
    // A disk around the partition: its table type, and what dd and sfdisk
    // (run as root) answer. Without one no boot code is written.
    bool withDisk = false;
    // TableType's answer; any value other than "dos", including an empty one, makes the boot code
    // be refused.
    QString table = "dos";
    // Exit code of the dd run as root; a nonzero value also returns dd's error text as the output.
    int ddExit = 0;

    // The lambdas capture this, so the FakeDrive must outlive every use of the returned ops. Flags
    // such as installerWrites are read when a lambda runs, but withDisk is read only here. Without
    // it, TableType and RunAsRoot keep their default values.
    DriveOps Ops()
    {
        DriveOps ops;
        ops.Sync = [this] { calls << "sync"; };
        ops.Unmount = [this](const QString& mp, const QString& dev) {
            // Only the mount point's file name is kept, so the expected lists need no temporary
            // path.
            calls << "unmount " + QFileInfo(mp).fileName() + " " + dev;
            return unmountWorks;
        };
        ops.Relabel = [this](const QString& dev, const QString& label) {
            calls << "relabel " + dev + " " + label;
            return true;
        };
        ops.Mount = [this](const QString& dev, const QString& mp, const QString& fs) {
            calls << "mount " + dev + " " + QFileInfo(mp).fileName() + " " + fs;
            return true;
        };
        ops.FreeMountDir = [this] { return freeDir; };
        // The installer path is ignored. The args are "-i -f -d <folder> <device>", so args[3] is
        // the loader folder, for example "/VELKO".
        ops.RunInstaller = [this](const QString&, const QStringList& args) {
            calls << "install " + args.join(' ');
            // args[3] starts with a slash, so into + "/VELKO" + "/ldlinux.sys" forms the path
            // without any separator being added.
            if (installerWrites)
                WriteWholeFile(into + args[3] + "/ldlinux.sys", "fresh loader");
            // Success with exit 0 whether or not anything was written, so only the file on disk
            // shows whether a loader arrived.
            return ToolResult{true, 0, {}};
        };
        if (withDisk) {
            ops.TableType = [this](const QString& disk) {
                calls << "table " + disk;
                return table;
            };
            ops.RunAsRoot = [this](const QString& program, const QStringList& args) {
                calls << program + " " + args.join(' ');
                // Only dd takes ddExit; sfdisk and any other program exit 0 with empty output.
                const int exit = program == "dd" ? ddExit : 0;
                return ToolResult{true, exit,
                                  exit ? QByteArray("dd: error writing: No space left on device") : QByteArray()};
            };
        }
        return ops;
    }
};

// 440 bytes standing in for the archive's mbr.bin.
QString BootCodeFile(const QTemporaryDir& d, int size = 440)
{
    // Writes size filler bytes as mbr.bin in the folder. The default is 440, the size the install
    // accepts; a test passes 512 to see it refused.
    const QString path = d.path() + "/mbr.bin";
    WriteWholeFile(path, QByteArray(size, '\xfa'));
    return path;
}

// Installs the ops with SetDriveOps for its lifetime and calls ResetDriveOps when destroyed, even
// when an assertion leaves the test early. Calls to SetDriveOps made inside the scope are reset as
// well.
struct OpsGuard {
    explicit OpsGuard(const DriveOps& ops) { SetDriveOps(ops); }
    ~OpsGuard() { ResetDriveOps(); }
};

} // namespace

TEST(InstallSequence, OrderByFileSystemAndLabel)
{
    // One row gives the file system and current label, the expected call list, and whether the
    // drive ends up mounted on freeDir.
    struct Case {
        QString fs;
        QString label;
        QStringList want;
        bool moved;
    };
    // A FAT label of VELKO, with or without FAT's trailing blanks, is kept and the drive is
    // mounted again where it was. Any other FAT label, lowercase or empty included, is changed to
    // VELKO and the drive is mounted on freeDir. NTFS gets no unmount, relabel or mount.
    const QList<Case> cases{
        {"FAT32",
         "VELKO",
         {"sync", "unmount drive /dev/sdz1", "install -i -f -d /VELKO /dev/sdz1", "mount /dev/sdz1 drive FAT32"},
         false},
        {"FAT32",
         "mystick",
         {"sync", "unmount drive /dev/sdz1", "relabel /dev/sdz1 VELKO", "install -i -f -d /VELKO /dev/sdz1",
          "mount /dev/sdz1 VELKO3 FAT32"},
         true},
        // Labels that hold the name but are not it: the BIOS lines say LABEL=VELKO.
        {"FAT32",
         "VELKO2",
         {"sync", "unmount drive /dev/sdz1", "relabel /dev/sdz1 VELKO", "install -i -f -d /VELKO /dev/sdz1",
          "mount /dev/sdz1 VELKO3 FAT32"},
         true},
        {"FAT32",
         "velko",
         {"sync", "unmount drive /dev/sdz1", "relabel /dev/sdz1 VELKO", "install -i -f -d /VELKO /dev/sdz1",
          "mount /dev/sdz1 VELKO3 FAT32"},
         true},
        {"FAT32",
         "",
         {"sync", "unmount drive /dev/sdz1", "relabel /dev/sdz1 VELKO", "install -i -f -d /VELKO /dev/sdz1",
          "mount /dev/sdz1 VELKO3 FAT32"},
         true},
        // FAT pads its label with blanks.
        {"FAT32",
         "VELKO      ",
         {"sync", "unmount drive /dev/sdz1", "install -i -f -d /VELKO /dev/sdz1", "mount /dev/sdz1 drive FAT32"},
         false},
        {"NTFS", "mystick", {"sync", "install -i -f -d /VELKO /dev/sdz1"}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fs.toStdString() + " " + c.label.toStdString());
        // A fresh folder and FakeDrive for each case keep the calls of one case out of the next.
        QTemporaryDir d;
        const QString drive = d.path() + "/drive";
        QDir().mkpath(drive);
        FakeDrive fake;
        fake.into = drive;
        fake.freeDir = d.path() + "/VELKO3";
        if (c.moved)
            fake.into = fake.freeDir; // what the remount shows lies in the new folder
        OpsGuard guard(fake.Ops());
        // The target is not const: InstallSyslinux updates its mount point and label in place when
        // it relabels and moves the drive, and the checks below read them back.
        UsbTarget t{drive, c.label, "/dev/sdz1", "/dev/sdz1", c.fs};
        // No boot code file is passed, so no table query or dd call appears in the expected lists.
        const InstallResult r = InstallSyslinux(ProgramContext{}, t, "/x/syslinux_linux", "/VELKO", true);
        EXPECT_EQ(fake.calls, c.want);
        EXPECT_TRUE(r.installed) << r.message.english.toStdString();
        EXPECT_EQ(t.MountPoint, c.moved ? fake.freeDir : drive);
        EXPECT_EQ(t.UsbLabel, c.moved ? "VELKO" : c.label);
        // labelNote is empty unless the label was changed; when it was, it quotes the old label,
        // for example "mystick".
        EXPECT_EQ(r.labelNote, c.moved ? "The drive's label \"" + c.label +
                                             "\" was changed to VELKO: the start lines"
                                             " of some systems find the drive by that name"
                                       : QString());
    }
}

// A relabelling that fails leaves the label, installs all the same, and
// says which systems will not find the drive.
TEST(InstallSequence, FailedRelabelIsSaid)
{
    QTemporaryDir d;
    FakeDrive fake;
    fake.into = d.path() + "/VELKO3";
    fake.freeDir = fake.into;
    DriveOps ops = fake.Ops();
    // Only Relabel is replaced after Ops(), so the other lambdas keep recording. This one captures
    // fake by reference to append to the same list.
    ops.Relabel = [&](const QString& dev, const QString& label) {
        fake.calls << "relabel " + dev + " " + label;
        return false;
    };
    OpsGuard guard(ops);
    // Label VELKO2 is not VELKO, so a relabel is attempted.
    UsbTarget t{d.path(), "VELKO2", "/dev/sdz1", "/dev/sdz1", "FAT32"};
    const InstallResult r = InstallSyslinux(ProgramContext{}, t, "/x/syslinux_linux", "/VELKO", true);
    EXPECT_TRUE(r.installed) << r.message.english.toStdString();
    // A failed relabel leaves UsbLabel as it was, while the install itself still succeeds.
    EXPECT_EQ(t.UsbLabel, "VELKO2");
    EXPECT_TRUE(fake.calls.contains("relabel /dev/sdz1 VELKO"));
    EXPECT_TRUE(r.labelNote.startsWith("The drive's label \"VELKO2\" could not be changed to VELKO"))
        << r.labelNote.toStdString();
}

TEST(InstallSequence, StaleLoaderNeverCountsAndAWorkingOneIsKept)
{
    QTemporaryDir d;
    // A loader from an earlier install sits exactly where the installer would write.
    WriteWholeFile(d.path() + "/VELKO/ldlinux.sys", "old working loader");
    FakeDrive fake;
    fake.into = d.path();
    // The installer claims success without writing, so only the old file is present afterwards.
    fake.installerWrites = false;
    OpsGuard guard(fake.Ops());
    UsbTarget t{d.path(), "VELKO", "/dev/sdz1", "/dev/sdz1", "FAT32"};
    const InstallResult r = InstallSyslinux(ProgramContext{}, t, "/x/syslinux_linux", "/VELKO", true);
    // The old loader does not count as installed. It is back in place unchanged, and nothing else
    // is left in the folder, such as a copy that was moved aside.
    EXPECT_FALSE(r.installed);
    EXPECT_FALSE(r.message.isEmpty());
    EXPECT_EQ(ReadWholeFile(d.path() + "/VELKO/ldlinux.sys"), "old working loader");
    EXPECT_EQ(Tree(d.path() + "/VELKO"), QStringList{"ldlinux.sys"});

    fake.installerWrites = true;
    // SetDriveOps replaces the guard's ops here; the guard still resets them when the test ends.
    SetDriveOps(fake.Ops());
    EXPECT_TRUE(InstallSyslinux(ProgramContext{}, t, "/x/syslinux_linux", "/VELKO", true).installed);
    // A run that writes replaces the old loader and again leaves ldlinux.sys as the only entry.
    EXPECT_EQ(ReadWholeFile(d.path() + "/VELKO/ldlinux.sys"), "fresh loader");
    EXPECT_EQ(Tree(d.path() + "/VELKO"), QStringList{"ldlinux.sys"});
}

TEST(InstallSequence, BusyDriveIsNotWrittenUnderneath)
{
    QTemporaryDir d;
    FakeDrive fake;
    fake.into = d.path();
    // Unmount fails, as it would for a busy drive.
    fake.unmountWorks = false;
    OpsGuard guard(fake.Ops());
    UsbTarget t{d.path(), "VELKO", "/dev/sdz1", "/dev/sdz1", "FAT32"};
    EXPECT_FALSE(InstallSyslinux(ProgramContext{}, t, "/x/syslinux_linux", "/VELKO", true).installed);
    // Only sync and the failed unmount are recorded: no installer runs and no remount is tried.
    EXPECT_EQ(fake.calls, (QStringList{"sync", "unmount " + QFileInfo(d.path()).fileName() + " /dev/sdz1"}));
}

// A linked loader folder on the drive: the old loader behind it is neither
// moved aside nor deleted, and no installer runs.
TEST(InstallSequence, LinkedLoaderFolderIsLeftAlone)
{
    QTemporaryDir d, outside;
    WriteWholeFile(outside.path() + "/ldlinux.sys", "outside loader");
    // VELKO on the drive is a symbolic link to a folder outside the drive.
    ASSERT_TRUE(QFile::link(outside.path(), d.path() + "/VELKO"));
    FakeDrive fake;
    fake.into = d.path();
    OpsGuard guard(fake.Ops());
    UsbTarget t{d.path(), "VELKO", "/dev/sdz1", "/dev/sdz1", "FAT32"};
    const InstallResult r = InstallSyslinux(ProgramContext{}, t, "/x/syslinux_linux", "/VELKO", true);
    EXPECT_FALSE(r.installed);
    EXPECT_TRUE(r.message.english.contains("through a link")) << r.message.english.toStdString();
    // The link is detected before sync, so no drive operation is recorded at all.
    EXPECT_TRUE(fake.calls.isEmpty());
    EXPECT_EQ(Tree(outside.path()), QStringList{"ldlinux.sys"});
    EXPECT_EQ(ReadWholeFile(outside.path() + "/ldlinux.sys"), "outside loader");
}

TEST(BootCode, DiskOfAPartition)
{
    struct Case {
        QString partition;
        std::optional<BootDisk> want;
    };
    // The disk is the name with its partition number cut off, together with the "p" separator for
    // names that end in a digit (nvme0n1p2, mmcblk0p1, loop7p1). sd, vd and xvd names drop only
    // the digits. Partition 0, whole disks, boot areas, device-mapper names, paths outside /dev, a
    // bare name, a trailing blank and empty input all give nullopt.
    const QList<Case> cases{
        {"/dev/sdb1", BootDisk{"/dev/sdb", 1}},
        {"/dev/sdb12", BootDisk{"/dev/sdb", 12}},
        {"/dev/sdaa3", BootDisk{"/dev/sdaa", 3}},
        {"/dev/vdc2", BootDisk{"/dev/vdc", 2}},
        {"/dev/xvda1", BootDisk{"/dev/xvda", 1}},
        {"/dev/nvme0n1p2", BootDisk{"/dev/nvme0n1", 2}},
        {"/dev/nvme10n2p1", BootDisk{"/dev/nvme10n2", 1}},
        {"/dev/mmcblk0p1", BootDisk{"/dev/mmcblk0", 1}},
        {"/dev/loop7p1", BootDisk{"/dev/loop7", 1}},
        // whole disks, no partition number, names of other kinds
        {"/dev/sdb", std::nullopt},
        {"/dev/sdb0", std::nullopt},
        {"/dev/nvme0n1", std::nullopt},
        {"/dev/mmcblk0", std::nullopt},
        {"/dev/mmcblk0boot0", std::nullopt},
        {"/dev/loop0", std::nullopt},
        {"/dev/dm-1", std::nullopt},
        {"/dev/mapper/stick1", std::nullopt},
        {"/tmp/part.img", std::nullopt},
        {"sdb1", std::nullopt},
        {"/dev/sdb1 ", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(BootDiskOf(c.partition), c.want) << c.partition.toStdString();
}

// The loader first, then, on the drive mounted again, the boot code and the
// active flag on the partition's disk; never anything past byte 440.
TEST(BootCode, WrittenAfterTheLoaderOnTheMountedDrive)
{
    QTemporaryDir d;
    const QString mbr = BootCodeFile(d);
    FakeDrive fake;
    fake.into = d.path();
    // withDisk adds TableType and RunAsRoot, so the boot code step runs.
    fake.withDisk = true;
    OpsGuard guard(fake.Ops());
    // Partition /dev/sdz1 gives disk /dev/sdz and partition number 1.
    UsbTarget t{d.path(), "VELKO", "/dev/sdz1", "/dev/sdz1", "FAT32", {}};
    const InstallResult r = InstallSyslinux(ProgramContext{}, t, "/x/syslinux_linux", "/VELKO", true, mbr);
    EXPECT_TRUE(r.installed) << r.message.english.toStdString();
    EXPECT_TRUE(r.bootCodeWritten) << r.message.english.toStdString();
    // The table type is asked before sync, so a refused disk stops everything before the unmount.
    // dd and sfdisk follow only the remount. dd copies one 440-byte block, bytes 0 to 439, and
    // conv=notrunc keeps the rest of the device. sfdisk then marks partition 1 active.
    EXPECT_EQ(fake.calls,
              (QStringList{"table /dev/sdz", "sync", "unmount " + QFileInfo(d.path()).fileName() + " /dev/sdz1",
                           "install -i -f -d /VELKO /dev/sdz1",
                           "mount /dev/sdz1 " + QFileInfo(d.path()).fileName() + " FAT32",
                           "dd if=" + mbr + " of=/dev/sdz bs=440 count=1 conv=notrunc,fsync",
                           "sfdisk --activate --no-reread --no-tell-kernel /dev/sdz 1"}));
    // bootCodeNote names both the disk written to and the partition marked active.
    EXPECT_EQ(r.bootCodeNote, "BIOS boot code written to the start of /dev/sdz; partition /dev/sdz1 marked active");

    // The syslinux self-test installs into /efi and writes no boot code.
    fake.calls.clear();
    // New ops after the calls are cleared. The second run passes no boot code file, so dd must not
    // appear.
    SetDriveOps(fake.Ops());
    EXPECT_TRUE(InstallSyslinux(ProgramContext{}, t, "/x/syslinux_linux", "/efi", false).installed);
    EXPECT_FALSE(fake.calls.join('\n').contains("dd ")) << fake.calls.join('\n').toStdString();
}

// A disk that may not take the boot code stops the step before anything is
// written: no unmount, no loader, no dd, and the reason is said.
TEST(BootCode, RefusedDisksGetNothing)
{
    struct Case {
        QString partition;
        QString table;
        QSet<QString> systemDisks;
        QString want;
    };
    // The rows are: a name without a partition number, a partition numbered 5 (logical, beyond the
    // four primary MBR entries), a disk of the running system (sd or nvme), a gpt table, and an
    // empty table answer, which the message shows as "(none)".
    const QList<Case> cases{
        {"/dev/sdz", "dos", {}, "No boot code written: the disk of /dev/sdz cannot be told from its name"},
        {"/tmp/part.img", "dos", {}, "No boot code written: the disk of /tmp/part.img cannot be told from its name"},
        {"/dev/sdz5",
         "dos",
         {},
         "No boot code written: /dev/sdz5 is not a primary partition, and BIOS boot code starts only those"},
        {"/dev/sdz1", "dos", {"sdz"}, "No boot code written: /dev/sdz is a disk of the running system"},
        {"/dev/nvme0n1p1", "dos", {"nvme0n1"}, "No boot code written: /dev/nvme0n1 is a disk of the running system"},
        {"/dev/sdz1", "gpt", {}, "No boot code written: /dev/sdz has no MBR partition table (gpt)"},
        {"/dev/sdz1", "", {}, "No boot code written: /dev/sdz has no MBR partition table (none)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.partition.toStdString() + " " + c.table.toStdString());
        QTemporaryDir d;
        // An old loader that must survive shows that the refusal comes before the loader folder is
        // touched.
        WriteWholeFile(d.path() + "/VELKO/ldlinux.sys", "old working loader");
        FakeDrive fake;
        fake.into = d.path();
        fake.withDisk = true;
        fake.table = c.table;
        OpsGuard guard(fake.Ops());
        ProgramContext program;
        program.machine = std::make_shared<MachineSeams>();
        // systemDisks answers with bare names such as "sdz", which are matched against the
        // partition's disk.
        program.machine->systemDisks = [&c] { return c.systemDisks; };
        UsbTarget t{d.path(), "VELKO", c.partition, c.partition, "FAT32", {}};
        const InstallResult r = InstallSyslinux(program, t, "/x/syslinux_linux", "/VELKO", true, BootCodeFile(d));
        EXPECT_FALSE(r.installed);
        EXPECT_FALSE(r.bootCodeWritten);
        EXPECT_EQ(r.message.english, c.want);
        // At most the table query may have run; there must be no sync, unmount, install or dd.
        for (const QString& call : fake.calls)
            EXPECT_TRUE(call.startsWith("table ")) << call.toStdString();
        EXPECT_EQ(ReadWholeFile(d.path() + "/VELKO/ldlinux.sys"), "old working loader");
    }
}

// dd fails: the loader is in, the drive is not bootable, sfdisk never runs;
// a file that is not 440 bytes of boot code is never written.
TEST(BootCode, AFailedOrWrongWriteIsSaid)
{
    QTemporaryDir d;
    FakeDrive fake;
    fake.into = d.path();
    fake.withDisk = true;
    // dd exits 1 and returns the no-space text as its output.
    fake.ddExit = 1;
    OpsGuard guard(fake.Ops());
    UsbTarget t{d.path(), "VELKO", "/dev/sdz1", "/dev/sdz1", "FAT32", {}};
    InstallResult r = InstallSyslinux(ProgramContext{}, t, "/x/syslinux_linux", "/VELKO", true, BootCodeFile(d));
    // The loader is in but bootCodeWritten is false. The message joins the disk with dd's output.
    EXPECT_TRUE(r.installed);
    EXPECT_FALSE(r.bootCodeWritten);
    EXPECT_EQ(r.message.english,
              "The boot code could not be written to /dev/sdz: dd: error writing: No space left on device");
    // dd is the last call, so sfdisk did not run after dd failed.
    EXPECT_TRUE(fake.calls.last().startsWith("dd ")) << fake.calls.join('\n').toStdString();

    fake.ddExit = 0;
    fake.calls.clear();
    SetDriveOps(fake.Ops());
    // A 512-byte mbr.bin is refused for its size before any dd is run.
    r = InstallSyslinux(ProgramContext{}, t, "/x/syslinux_linux", "/VELKO", true, BootCodeFile(d, 512));
    EXPECT_FALSE(r.bootCodeWritten);
    EXPECT_EQ(r.message.english, "No boot code written: mbr.bin is missing or damaged in the program's archive");
    EXPECT_FALSE(fake.calls.join('\n').contains("dd ")) << fake.calls.join('\n').toStdString();
}

// Boot code from the system's syslinux install; the test below skips when it is missing.
const char kSyslinuxMbr[] = "/usr/lib/syslinux/mbr/mbr.bin";

// The real dd and sfdisk through the privileged runner (a stand-in sudo that
// serves /dev/sdz from a disk image file): the boot code lands in bytes
// 0..439, the partition is marked active, and nothing else of the first
// sector changes.
TEST(BootCode, RealToolsWriteADiskImage)
{
    // Skips rather than fails when a needed tool or the boot code file is not installed.
    for (const char* tool : {"sfdisk", "blkid", "dd"})
        if (SystemTool(tool).isEmpty())
            GTEST_SKIP() << tool << " missing";
    if (!QFileInfo::exists(kSyslinuxMbr))
        GTEST_SKIP() << kSyslinuxMbr << " missing";
    QTemporaryDir d;
    const QString disk = d.path() + "/disk.img";
    // An 8 MiB image file stands in the place of the disk.
    ASSERT_EQ(RunTool("truncate", {"-s", "8M", disk}).exitCode, 0);
    ProcessRunner part;
    part.SetProgram(SystemTool("sfdisk"));
    part.SetArguments({"-q", disk});
    // sfdisk script: a dos table with one partition starting at sector 2048, of type c.
    part.SetStdin("label: dos\nstart=2048, type=c\n");
    ASSERT_TRUE(part.Start());
    part.ReadAll({});
    ASSERT_EQ(part.ExitCode(), 0);
    const QByteArray before = ReadWholeFile(disk).left(512);
    // Byte 446 is the boot flag of the first table entry. It starts at zero, so the 0x80 checked
    // later shows the activation happened.
    ASSERT_EQ(before[446], '\0'); // not active yet

    FakeSudo sudo;
    sudo.Allow({"sfdisk", "blkid"});
    // Commands naming /dev/sdz reach the image file, so the real tools write the image while the
    // recorded commands still say /dev/sdz.
    sudo.MapPath("/dev/sdz", disk);
    TempProgramFolder app;
    // The held password contains a blank, a semicolon and $(x); the commands must still run and be
    // recorded exactly as listed below.
    HoldPassword(app.Context(), "s3cret pw;$(x)");
    const DriveOps ops = SystemDriveOps(app.Context().password, app.Context().Machine());
    BootDisk target;
    // An empty english message means no refusal, and target is filled with the disk and partition
    // number.
    ASSERT_EQ(BootCodeRefusal(ops, SearchSystemDisks(MachineSeams{}), "/dev/sdz1", &target).english, "");
    EXPECT_EQ(target, (BootDisk{"/dev/sdz", 1}));
    ASSERT_EQ(WriteBootCode(ops, kSyslinuxMbr, target).english, "");

    const QByteArray after = ReadWholeFile(disk).left(512);
    // The first 440 bytes equal the boot code file exactly; bytes 440 to 445 and everything from
    // byte 447 are unchanged.
    EXPECT_EQ(after.left(440), ReadWholeFile(kSyslinuxMbr));
    EXPECT_EQ(after.mid(440, 6), before.mid(440, 6)); // disk signature
    EXPECT_EQ(uchar(after[446]), 0x80);               // partition 1 active
    EXPECT_EQ(after.mid(447), before.mid(447));       // the table otherwise untouched
    QList<QStringList> cmds;
    // Each program is cut to its file name, so the comparison does not depend on where the tools
    // are installed.
    for (QStringList cmd : sudo.Commands()) {
        cmd[0] = QFileInfo(cmd[0]).fileName();
        cmds << cmd;
    }
    // blkid reads the table type first; dd and sfdisk then run with the same arguments as in the
    // FakeDrive tests.
    EXPECT_EQ(cmds, (QList<QStringList>{{"blkid", "-p", "-o", "value", "-s", "PTTYPE", "/dev/sdz"},
                                        {"dd", "if=" + QString(kSyslinuxMbr), "of=/dev/sdz", "bs=440", "count=1",
                                         "conv=notrunc,fsync"},
                                        {"sfdisk", "--activate", "--no-reread", "--no-tell-kernel", "/dev/sdz", "1"}}));
}

TEST(FileSystems, FatFamily)
{
    // Case does not matter, and partition type text such as "W95 FAT32 (LBA)" counts.
    for (const char* fs : {"FAT32", "fat16", "vfat", "W95 FAT32 (LBA)"})
        EXPECT_TRUE(IsFatFileSystem(fs)) << fs;
    // "exfat-less" contains "fat" but is still not counted as FAT.
    for (const char* fs : {"NTFS", "ext4", "exfat-less", ""})
        EXPECT_FALSE(IsFatFileSystem(fs)) << fs;
}

// The real installer from the payload on a FAT32 partition image, through the
// FAT mount seam: the folder is packed into the image, syslinux writes the
// image, the image is unpacked again.
TEST(MakeUsbBootable, RealInstallerThroughTheFatSeam)
{
    WholeProgramFolder app;
    if (!app.HasPayload())
        GTEST_SKIP() << "no payload";
    QTemporaryDir d;
    const QString part = d.path() + "/part.img";
    FatImage img(part);
    // A 64 MiB FAT image labelled VELKO2, so the run has to relabel it.
    ASSERT_TRUE(img.Create("VELKO2", 64LL * 1024 * 1024)) << img.LastError().toStdString();
    FatMountSeam seam(d.path() + "/mnt", part);
    // A config already in the loader folder must still be there after the install.
    WriteWholeFile(seam.MountDir() + "/VELKO/syslinux.cfg", "DEFAULT x\n");
    MountHooks hooks = seam.Hooks();
    // The target check before the unmount sees the partition mounted on the seam's folder.
    app.Context().machine->mountTable = [&]() -> std::optional<QString> {
        return "40 1 0:51 / " + seam.MountDir() + " rw shared:1 - vfat " + part + " rw\n";
    };
    DriveOps ops = SystemDriveOps(app.Context().password, app.Context().Machine());
    // The seam's hooks take the device first; the file system type argument is dropped.
    ops.Unmount = [&](const QString& mp, const QString& dev) { return hooks.unmount(dev, mp); };
    ops.Mount = [&](const QString& dev, const QString& mp, const QString&) { return hooks.mount(dev, mp); };
    ops.FreeMountDir = [&] { return seam.MountDir(); }; // the seam has one folder
    ops.RunInstaller = [](const QString& installer, const QStringList& args) { return RunTool(installer, args); };
    ops.RunAsRoot = {}; // the seam's partition image has no disk around it for boot code
    OpsGuard guard(ops);
    QStringList reports;
    StepEvents ev;
    ev.Report = [&](const QString& t) { reports << t; };
    UsbTarget t{seam.MountDir(), "VELKO2", part, part, "FAT32"};
    // The collected reports are printed if the step fails.
    EXPECT_TRUE(MakeUsbBootable(app.Context(), t, ev)) << reports.join('\n').toStdString();
    EXPECT_TRUE(QFileInfo::exists(seam.MountDir() + "/VELKO/ldlinux.sys"));
    EXPECT_TRUE(QFileInfo::exists(seam.MountDir() + "/VELKO/syslinux.cfg"));
    EXPECT_EQ(seam.Image().Label(), "VELKO");
    // The label is now VELKO, and the image's boot sector carries syslinux.
    EXPECT_TRUE(seam.Image().HasSyslinuxBootSector());
    EXPECT_FALSE(QFileInfo::exists(app.path() + "/tools/syslinux_linux")); // removed after use
    EXPECT_TRUE(reports.contains(" ...The USB is Bootable!"));
    EXPECT_TRUE(reports.contains("The drive's label \"VELKO2\" was changed to VELKO: the start lines of some systems"
                                 " find the drive by that name"))
        << reports.join('\n').toStdString();
}

TEST(BuildIso, ArgumentsAsGiven)
{
    // The output path with a blank stays a single argument. Volume id, boot image and catalog
    // names are fixed.
    EXPECT_EQ(GenisoimageArgs("/out/my image.iso", "/stage"),
              (QStringList{"-v", "-r", "-iso-level", "4", "-volid", "velko", "-b", "VELKO/isolinux.bin", "-c",
                           "boot.cat", "-no-emul-boot", "-boot-load-size", "4", "-boot-info-table", "-o",
                           "/out/my image.iso", "/stage"}));
}

TEST(BuildIso, BuildsBootableImageAndAnOldImageNeverPasses)
{
    WholeProgramFolder app;
    if (!app.HasPayload())
        GTEST_SKIP() << "no payload";
    QTemporaryDir stage, out;
    bootfiles::BootFilesJob job;
    job.ProgramFolder = app.path();
    job.BuildRoot = stage.path() + "/";
    // Lays the payload's boot files into the staging folder; BuildRoot must end with a slash.
    bootfiles::LayBootFiles(job);
    // A blank in the image's file name is handled as part of one path.
    const QString iso = out.path() + "/with blank.iso";
    ASSERT_TRUE(BuildIsoImage(app.Context(), stage.path(), iso, {}));
    EXPECT_GT(QFileInfo(iso).size(), 100000);
    // The finished image must not be writable by others.
    EXPECT_FALSE(QFileInfo(iso).permissions() & QFile::WriteOther);
    // The genisoimage tool unpacked into tools is gone after the build.
    EXPECT_FALSE(QFileInfo::exists(app.path() + "/tools/genisoimage"));
    // El Torito boot record points at VELKO/isolinux.bin
    const ToolResult r = RunTool("xorriso", {"-indev", iso, "-report_el_torito", "plain"});
    // xorriso's El Torito report must name the boot image inside the ISO.
    EXPECT_TRUE(r.output.contains("/VELKO/isolinux.bin")) << r.output.toStdString();

    // Now the staging tree lacks the boot image: genisoimage fails, and the
    // image of the same name left from before does not count.
    QFile::remove(stage.path() + "/VELKO/isolinux.bin");
    QStringList reports;
    StepEvents ev;
    ev.Report = [&](const QString& t) { reports << t; };
    // The image from the first run still exists under this name, yet the build must return false
    // and report why.
    EXPECT_FALSE(BuildIsoImage(app.Context(), stage.path(), iso, ev));
    EXPECT_FALSE(reports.isEmpty());
}

namespace {
// Permission bits of the path itself, since lstat does not follow a link; 0 if lstat fails.
mode_t ModeOf(const QString& path)
{
    struct stat st {};
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_mode & 07777 : 0;
}
} // namespace

// The image is written and given its mode through the file held for it,
// never through a link: a link at the image's name to a file of the user's
// (0600) is replaced by the image, and that file keeps its bytes and mode.
TEST(BuildIso, TheModeIsSetOnTheImageMadeNeverThroughALink)
{
    WholeProgramFolder app;
    if (!app.HasPayload())
        GTEST_SKIP() << "no payload";
    QTemporaryDir stage, out, outside;
    bootfiles::BootFilesJob job;
    job.ProgramFolder = app.path();
    job.BuildRoot = stage.path() + "/";
    bootfiles::LayBootFiles(job);
    const QString outsideFile = outside.path() + "/private";
    WriteWholeFile(outsideFile, "his");
    // The user's file is readable and writable only by its owner, mode 0600.
    ASSERT_EQ(::chmod(QFile::encodeName(outsideFile).constData(), 0600), 0);
    // Before the build, the image's name is a link to that file.
    ASSERT_TRUE(QFile::link(outsideFile, out.path() + "/image.iso"));
    ASSERT_TRUE(BuildIsoImage(app.Context(), stage.path(), out.path() + "/image.iso", {}));
    const QFileInfo image(out.path() + "/image.iso");
    // The link was replaced by a real file rather than written through.
    EXPECT_FALSE(image.isSymLink());
    EXPECT_GT(image.size(), 100000);
    // Neither group nor others may write the image: mode & 0022 must be 0, so 0644 passes and 0664
    // fails.
    EXPECT_EQ(ModeOf(image.filePath()) & 0022, mode_t(0));
    EXPECT_EQ(ModeOf(outsideFile), mode_t(0600));
    EXPECT_EQ(ReadWholeFile(outsideFile), "his");
}

TEST(MakeUsbBootable, PayloadWithoutInstallerIsNotBootable)
{
    WholeProgramFolder app;
    // With VELKO_1 gone from the program folder, the step must fail before it touches the drive.
    QFile::remove(app.path() + "/VELKO_1");
    QTemporaryDir d;
    FakeDrive fake;
    fake.into = d.path();
    OpsGuard guard(fake.Ops());
    QStringList reports;
    StepEvents ev;
    ev.Report = [&](const QString& t) { reports << t; };
    UsbTarget t{d.path(), "VELKO", "/dev/sdz1", "/dev/sdz1", "FAT32", {}};
    EXPECT_FALSE(MakeUsbBootable(app.Context(), t, ev));
    EXPECT_TRUE(reports.contains("The USB is not bootable!!!"));
    EXPECT_TRUE(fake.calls.isEmpty()); // nothing unmounted for an installer that is not there
}

// The step takes the boot code from the program's archive, writes it after
// the loader and says so; a disk that refuses it leaves the drive not bootable.
TEST(MakeUsbBootable, BootCodeFromTheArchive)
{
    WholeProgramFolder app;
    if (!app.HasPayload())
        GTEST_SKIP() << "no payload";
    // "dos" lets the boot code be written; "gpt" refuses it, and the whole step then reports the
    // drive as not bootable.
    for (const QString table : {"dos", "gpt"}) {
        SCOPED_TRACE(table.toStdString());
        QTemporaryDir d;
        FakeDrive fake;
        fake.into = d.path();
        fake.withDisk = true;
        fake.table = table;
        OpsGuard guard(fake.Ops());
        QStringList reports;
        StepEvents ev;
        ev.Report = [&](const QString& t) { reports << t; };
        UsbTarget t{d.path(), "VELKO", "/dev/sdz1", "/dev/sdz1", "FAT32"};
        const bool ok = MakeUsbBootable(app.Context(), t, ev);
        EXPECT_EQ(ok, table == "dos") << reports.join('\n').toStdString();
        if (ok) {
            // The boot code comes from tools/mbr.bin under the program folder.
            EXPECT_TRUE(fake.calls.contains("dd if=" + app.path() +
                                            "/tools/mbr.bin of=/dev/sdz bs=440 count=1"
                                            " conv=notrunc,fsync"))
                << fake.calls.join('\n').toStdString();
            EXPECT_TRUE(reports.contains("BIOS boot code written to the start of /dev/sdz; partition /dev/sdz1 marked"
                                         " active"))
                << reports.join('\n').toStdString();
            EXPECT_TRUE(reports.contains(" ...The USB is Bootable!"));
        } else {
            // The last two reports are the failure line followed by the refusal's reason.
            EXPECT_EQ(reports.mid(reports.size() - 2),
                      (QStringList{"The USB is not bootable!!!",
                                   "No boot code written: /dev/sdz has no MBR partition table (gpt)"}));
        }
        // Both unpacked tools are removed after use, whether the step succeeded or not.
        EXPECT_FALSE(QFileInfo::exists(app.path() + "/tools/mbr.bin"));
        EXPECT_FALSE(QFileInfo::exists(app.path() + "/tools/syslinux_linux"));
    }
}
