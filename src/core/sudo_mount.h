#pragma once
#include <QPair>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

// The sudo password, the mount folders below /mnt, remounting the target
// partition, and the mtools point. No widget here: the password is asked
// through the context's prompts (a masked askText).

class PasswordHolder;
struct MachineSeams;
struct ProgramContext;

// Runs "sudo -k -S -- date" with the candidate (never with the password
// held) and waits for it: true when sudo took it and date printed its line.
// "-k" makes sudo ignore credentials cached by an earlier command, so a
// wrong password never passes. sudo may take seconds to refuse a password:
// call it from a worker, never from the window's thread.
bool CheckSudoPassword(const QString& candidate);

// Asks until the password works and hands it to the context's holder (which
// keeps only a checked one). True when it is held, or when no password is
// needed (running as root, or a sudo that asks none); false after an empty or
// cancelled answer, once the user was told (and, with quitWhenRefused, the
// program stop requested; a command the user started and may simply retry
// leaves the program running). The boxes are shown on the GUI thread, the
// check runs on the calling thread, which waits for both: a worker's.
bool AskSudoPassword(const ProgramContext& ctx, bool quitWhenRefused = true);

// One mount of a /proc/self/mountinfo text, its fields unescaped.
struct MountEntry {
    QString majMin; // "8:1"
    QString mountPoint;
    QString fsType;
    QString source; // "/dev/sdb1"
};
QList<MountEntry> ParseMountTable(const QString& mountinfo);

// Mount points of mounted block devices (source "/dev/..."), read from a
// /proc/self/mountinfo text: loop mounts are listed under their /dev/loopN.
QStringList BlockDeviceMountPoints(const QString& mountinfo);
// The same mounts as (source device, mount point) pairs.
QList<QPair<QString, QString>> BlockDeviceMounts(const QString& mountinfo);

// The first of base, base+"1", base+"2", ... that is not in mountPoints.
QString FreeMountDirAmong(const QStringList& mountPoints, const QString& base = QStringLiteral("/mnt/VELKO"));
// The same against the machine's current mounts; the folder is not created.
QString FreeMountDir(const MachineSeams& machine, const QString& base = QStringLiteral("/mnt/VELKO"));
// True when path is, character for character, the mount point of a mounted
// block device of the machine ("/mnt/x/" does not match "/mnt/x").
bool IsMountPoint(const MachineSeams& machine, const QString& path);

// A system tool for privileged use: found only in the system folders, never
// in the program folder (a file dropped there must not run as root). Empty
// when the system has no such program.
QString SystemTool(const QString& name);

// Mount options for a drive: every file system gets "nosuid,nodev" (a drive
// is the user's data: a set-user-ID program or a device node on it must not
// give anyone root or a device); on FAT and NTFS the files also belong to the
// user who runs the program, and to that user alone
// ("nosuid,nodev,uid=U,gid=G,umask=077").
QString MountOptionsFor(const QString& fsType);
// Whether the arguments of a mount command are of the one shape MountDevice
// makes, "-o <options> <device> <folder>", leaving it nosuid and nodev: the
// options must be exactly what MountOptionsFor makes for some drive (so no
// quote, backslash, bind, move or remount ever passes), and no other word
// may start with "-".
bool MountArgsKeepNoSuidNoDev(const QStringList& args);
// Creates the folder (privileged, mode 755) when missing and mounts the device
// on it; true when the folder is then a mount point of the machine.
bool MountDevice(const MachineSeams& machine, const PasswordHolder& password, const QString& device,
                 const QString& folder, const QString& fsType);

// Unmounts, relabels a FAT32 partition "VELKO", mounts the device on a free
// folder below base and returns that folder.
QString Remount(const MachineSeams& machine, const PasswordHolder& password, const QString& fsName,
                const QString& currentMount, const QString& device, const QString& base = QStringLiteral("/mnt/VELKO"));

// The boot-loader installer works on the partition through mtools. Debian's
// syslinux sets MTOOLS_SKIP_CHECK=1 for the mtools it runs, and the program
// hands the same setting to every mtools command it starts itself, so the
// system file /etc/mtools.conf is left as it is. Returns the variable to pass
// (PrivilegedCommand::env).
QPair<QString, QString> MtoolsSkipCheckEnv();
QPair<QString, QString> EnsureMtoolsSkipCheck();
