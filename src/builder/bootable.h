#pragma once
// The last step of a build: the syslinux loader installed on the drive's
// partition (USB jobs and repeat copies), or the El Torito image made from
// the staging folder with genisoimage (ISO jobs).
#include "builder/build_steps.h"

#include <QString>
#include <QStringList>
#include <functional>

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
    std::function<QString(const UsbTarget&)> VerifyTarget;
};

// The real operations: privileged umount/fatlabel/mount through the sudo
// runner, mount options that fit the file system (FAT: the user's uid/gid,
// umask 022; never a world-writable mount).
DriveOps SystemDriveOps(std::shared_ptr<PasswordHolder> password);
// The operations the bootable step and the syslinux self-test use; a test
// puts its seam in place and calls ResetDriveOps() when done.
void SetDriveOps(const DriveOps& ops);
void ResetDriveOps();
DriveOps CurrentDriveOps(const ProgramContext& program);

struct UsbTarget {
    QString MountPoint;     // no trailing "/"; replaced when remounted elsewhere
    QString UsbLabel;
    QString Device;         // partition device (unmount, relabel, mount)
    QString Partition;      // partition device given to the installer
    QString FileSystem;     // "FAT32", "NTFS", ... (empty: looked up from the mount)
    QString Uuid;           // the partition's UUID when the job was made (empty: unknown)
};

// Whether the file system is one of the FAT family (what syslinux's mtools
// installer, the relabel and the FAT mount options are for).
bool IsFatFileSystem(const QString& fileSystem, const QString& mountPoint = {});

// The installer's arguments: "-i -f -d <dir> <partition>".
QStringList InstallerArgs(const QString& dir, const QString& partition);

struct InstallResult {
    bool installed = false;     // a fresh ldlinux.sys is in <dir> below the mount folder
    QString message;            // why not, for the report
    QString labelNote;          // the relabelling, for the report; empty when the label stayed
};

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
// lost to a failed installer.
InstallResult InstallSyslinux(const ProgramContext& program, UsbTarget& target, const QString& installer, const QString& dir,
                              bool relabelToVelko);

// The whole bootable step: events, installer from VELKO_1 into tools/ and
// removed afterwards, the check. target.MountPoint follows a remount.
bool MakeUsbBootable(const ProgramContext& program, UsbTarget& target, const StepEvents& ev);

// genisoimage's arguments for the image of root into isoFile.
QStringList GenisoimageArgs(const QString& isoFile, const QString& root);

// Builds isoFile from tempFolder with genisoimage taken from VELKO_1 (or
// the given program, for the self-test). genisoimage writes a temp file
// beside isoFile, renamed over it only when it ended well; a failure removes
// it and leaves an old file of that name as it was.
bool BuildIsoImage(const ProgramContext& program, const QString& tempFolder, const QString& isoFile, const StepEvents& ev);
bool RunGenisoimage(const QString& program, const QString& isoFile, const QString& root,
                    QString* output = nullptr);

} // namespace bootable
