#pragma once
#include <QPair>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

// The sudo password, the mount folders below /mnt, remounting the target
// partition, and the mtools point. No widget here: the password box is a
// pair of function objects the window installs (see dialogs/sudo_dialog.h).

struct SudoPrompt {
    // Shows a masked one-line box with OK and Cancel; nullopt when cancelled.
    std::function<std::optional<QString>(const QString& caption, const QString& prompt)> ask;
    // Tells the user that the program cannot go on without the password and
    // ends the program (exit code 0).
    std::function<void(const QString& caption, const QString& text)> refuse;
};

void SetSudoPrompt(const SudoPrompt& prompt);

// Runs "sudo -k -S -p '' -- date" with the password: true when sudo took it
// and date printed its line. "-k" makes sudo ignore credentials cached by an
// earlier command, so a wrong password never passes.
bool CheckSudoPassword(const QString& password);

// Asks until the password works. Returns true with SudoPassword set (or when
// no password is needed: running as root, or a sudo that asks none); false
// after an empty or cancelled answer, once the prompt's refuse() has run.
// From a worker thread the box is shown on the GUI thread and the worker waits.
bool AskSudoPassword();
bool AskSudoPassword(const SudoPrompt& prompt);

// Mount points of mounted block devices (source "/dev/..."), read from a
// /proc/self/mountinfo text: loop mounts are listed under their /dev/loopN.
QStringList BlockDeviceMountPoints(const QString& mountinfo);
QString ReadMountInfo();   // the text of /proc/self/mountinfo

// The first of base, base+"1", base+"2", ... that is not in mountPoints.
QString FreeMountDirAmong(const QStringList& mountPoints, const QString& base = QStringLiteral("/mnt/VELKO"));
// The same against the current mounts; the folder is not created.
QString FreeMountDir(const QString& base = QStringLiteral("/mnt/VELKO"));
// True when path is, character for character, the mount point of a mounted
// block device ("/mnt/x/" does not match "/mnt/x").
bool IsMountPoint(const QString& path);

// A system tool for privileged use: found only in the system folders, never
// in the program folder (a file dropped there must not run as root). Empty
// when the system has no such program.
QString SystemTool(const QString& name);

// Mount options for the user who runs the program: on FAT and NTFS the files
// belong to that user ("uid=U,gid=G,umask=022"); other file systems get none.
QString MountOptionsFor(const QString& fsType);
// Creates the folder (privileged, mode 755) when missing and mounts the device
// on it; true when the folder is then a mount point.
bool MountDevice(const QString& device, const QString& folder, const QString& fsType);

// Unmounts, relabels a FAT32 partition "VELKO", mounts the device on a free
// folder below base and returns that folder.
QString Remount(const QString& fsName, const QString& currentMount, const QString& device,
                const QString& base = QStringLiteral("/mnt/VELKO"));

// The boot-loader installer works on the partition through mtools. Debian's
// syslinux sets MTOOLS_SKIP_CHECK=1 for the mtools it runs, and the program
// hands the same setting to every mtools command it starts itself, so the
// system file /etc/mtools.conf is left as it is. Returns the variable to pass
// (PrivilegedCommand::env).
QPair<QString, QString> MtoolsSkipCheckEnv();
QPair<QString, QString> EnsureMtoolsSkipCheck();
