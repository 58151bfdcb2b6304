#pragma once
// The last step of a build: the syslinux loader installed on the drive's
// partition (USB jobs and repeat copies), or the El Torito image made from
// the staging folder with genisoimage (ISO jobs).
#include "builder/build_steps.h"

#include <QSet>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

namespace bootable {

struct UsbTarget;

// What the bootable step asks of the system. The installer writes the
// partition's raw device (through mtools), so the file system must not be
// mounted while it runs: sync, unmount, relabel (FAT only), install, mount.
// Tests replace these with the FAT mount seam (a plain folder as mount folder
// and a partition image as device).
struct DriveOps {
    std::function<void()> Sync;
    // Writes what the kernel still holds for the file system mounted at
    // mountPoint (syncfs); false, with the reason, when that failed. Unset:
    // nothing to write (a test's folder).
    std::function<bool(const QString& mountPoint, QString* why)> SyncFileSystem;
    std::function<bool(const QString& mountPoint, const QString& device)> Unmount;
    std::function<bool(const QString& device, const QString& label)> Relabel;
    std::function<bool(const QString& device, const QString& mountPoint, const QString& fileSystem)> Mount;
    std::function<QString()> FreeMountDir;
    // Runs the installer (as root) with its arguments; the output is logged.
    std::function<ToolResult(const QString& installer, const QStringList& args)> RunInstaller;
    // Looks at the target once more just before it is unmounted and written:
    // empty when it is still the job's drive, else why not (the step then
    // stops). The real operations use VerifyTargetNow (target_check.h).
    std::function<Said(const UsbTarget&)> VerifyTarget;
    // The partition table type of a whole disk as blkid names it ("dos",
    // "gpt"; empty when it has none or cannot be read).
    std::function<QString(const QString& disk)> TableType;
    // Runs a program of the privileged allow-list as root (dd and sfdisk for
    // the BIOS boot code). Unset: the drive is a test's folder with no disk
    // around it, and no boot code is written.
    std::function<ToolResult(const QString& program, const QStringList& args)> RunAsRoot;
};

// The real operations: privileged umount/fatlabel/mount through the sudo
// runner, mount options that fit the file system (FAT: the user's uid/gid,
// umask 022; never a world-writable mount); the mount checks, the target
// check and blkid look at the machine given.
DriveOps SystemDriveOps(std::shared_ptr<PasswordHolder> password, const MachineSeams& machine);
// The operations the bootable step and the syslinux self-test use; a test
// puts its seam in place and calls ResetDriveOps() when done.
void SetDriveOps(const DriveOps& ops);
void ResetDriveOps();
DriveOps CurrentDriveOps(const ProgramContext& program);

struct UsbTarget {
    QString MountPoint; // no trailing "/"; replaced when remounted elsewhere
    QString UsbLabel;
    QString Device;     // partition device (unmount, relabel, mount)
    QString Partition;  // partition device given to the installer
    QString FileSystem; // "FAT32", "NTFS", ... (empty: looked up from the mount)
    QString Uuid{};     // the partition's UUID when the job was made (empty: unknown)
};

// Whether the file system is one of the FAT family (what syslinux's mtools
// installer, the relabel and the FAT mount options are for).
bool IsFatFileSystem(const QString& fileSystem, const QString& mountPoint = {});

// The installer's arguments: "-i -f -d <dir> <partition>".
QStringList InstallerArgs(const QString& dir, const QString& partition);

struct InstallResult {
    bool installed = false; // a fresh ldlinux.sys is in <dir> below the mount folder
    bool bootCodeWritten = false;
    Said message;         // why not, for the report
    QString labelNote;    // the relabelling, for the report; empty when the label stayed
    QString bootCodeNote; // the boot code written, for the report
};

// The whole disk a partition lies on and the partition's number in its
// table: "/dev/sdb1" -> /dev/sdb 1, "/dev/nvme0n1p2" -> /dev/nvme0n1 2,
// "/dev/mmcblk0p1" -> /dev/mmcblk0 1. Nothing for a whole disk or a name of
// another kind.
struct BootDisk {
    QString disk;
    int number = 0;
    bool operator==(const BootDisk&) const = default;
};
std::optional<BootDisk> BootDiskOf(const QString& partition);

// The MBR's boot code is its first 440 bytes; the disk signature and the
// partition table behind them are never written.
inline constexpr qint64 kBootCodeBytes = 440;
// dd's arguments for the boot code of mbrFile onto disk.
QStringList BootCodeArgs(const QString& mbrFile, const QString& disk);
// sfdisk's arguments that mark the partition active (and no other): the
// boot code starts the active partition. The kernel is told nothing, since
// the partitions themselves do not change.
QStringList ActivateArgs(const BootDisk& target);

// Why no boot code may be written for the partition, or empty (then *out
// holds its disk): the disk cannot be told from the name, the partition is
// not a primary one, the disk is one of the running system's (systemDisks),
// or it has no MBR partition table.
Said BootCodeRefusal(const DriveOps& ops, const QSet<QString>& systemDisks, const QString& partition, BootDisk* out);
// Writes mbrFile's boot code to the disk and marks the partition active;
// empty when both worked, else why not.
Said WriteBootCode(const DriveOps& ops, const QString& mbrFile, const BootDisk& target);

// The label the BIOS menu lines of several systems find the drive by
// (LABEL=VELKO, archisolabel=VELKO): the drive carries exactly this one.
inline const QString DriveLabel = QStringLiteral("VELKO");
bool NeedsRelabel(const QString& label);

// Runs the installer into folder dir ("/VELKO", "/efi") of the partition
// with the one safe sequence. relabelToVelko: relabel a FAT drive "VELKO"
// and mount it on a free folder when its label is another ("VELKO2",
// "velko" and a missing label included). An old
// ldlinux.sys there is moved aside first and put back when no new one
// appears, so neither a stale loader counts as success nor a working one is
// lost to a failed installer. bootCode, when given (the MBR file), goes to
// the partition's disk once the loader is in and the drive mounted again
// (a mounted partition keeps udev from re-reading the table underneath);
// a disk that may not take it stops the step before anything is written.
InstallResult InstallSyslinux(const ProgramContext& program, UsbTarget& target, const QString& installer,
                              const QString& dir, bool relabelToVelko, const QString& bootCode = {});

// The whole bootable step: events, installer from VELKO_1 into tools/ and
// removed afterwards, the check. target.MountPoint follows a remount.
bool MakeUsbBootable(const ProgramContext& program, UsbTarget& target, const StepEvents& ev);

// genisoimage's arguments for the image of root into isoFile.
QStringList GenisoimageArgs(const QString& isoFile, const QString& root);

// Builds isoFile from tempFolder with genisoimage taken from VELKO_1 (or
// the given program, for the self-test). genisoimage writes a file made
// beside isoFile for it (no folder is made there) and held; the image is
// renamed over isoFile only when it ended well; a failure removes that
// file and leaves an old file of that name as it was. refused: why nothing
// was written, when the folder's run record could not be made.
bool BuildIsoImage(const ProgramContext& program, const QString& tempFolder, const QString& isoFile,
                   const StepEvents& ev);
bool RunGenisoimage(const QString& program, const QString& isoFile, const QString& root, QString* output = nullptr,
                    Said* refused = nullptr);

} // namespace bootable
