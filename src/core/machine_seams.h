#pragma once
#include <QSet>
#include <QString>
#include <QStringList>
#include <functional>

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
};
