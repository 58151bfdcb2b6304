#pragma once
#include <QByteArray>
#include <QSet>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

// What the program looks at of the machine it runs on, where a test shows a
// machine of its own instead. Built with the real machine's values; a test
// changes its copy before it hands the context on.
struct MachineSeams {
    // Where the kernel's block-device folders are read.
    QString sysfsRoot = QStringLiteral("/sys");
    // The disks the search and the mount checks keep away from; unset: the
    // running system's (CurrentSystemDisks).
    std::function<QSet<QString>()> systemDisks;
    // The KVM device the accelerator choice looks at.
    QString kvmDevice = QStringLiteral("/dev/kvm");
    // The folder of the per-user accelerator cache file; empty: the temp folder.
    QString qemuAccelCacheDir;
    // How long the accelerator probe waits for its guest's marker.
    int qemuProbeTimeoutMs = 5000;
    // Arguments a QEMU test run gets after the settings' own (-nic none, a
    // serial file, a monitor socket). With a "-display" of their own they
    // replace the window display, and no display is looked for. Empty: a
    // QEMU window of its own.
    QStringList qemuTestDisplay;
    // Answers a listing that needs no root (ls of /dev/disk/by-*, df, lsblk,
    // blkid, the burner's queries) by the program's base name and arguments
    // with recorded output; nullopt, or unset, runs the tool. While it is
    // set, blkid is asked here even for a device the user cannot read.
    std::function<std::optional<QByteArray>(const QString& program, const QStringList& args)> listings;
    // The kernel's mount table (the text of /proc/self/mountinfo) the mount
    // checks and the target check read; nullopt, or unset, reads the real one.
    std::function<std::optional<QString>()> mountTable;
};
