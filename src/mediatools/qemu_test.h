#pragma once
#include "core/qemu_settings.h"

#include <QList>
#include <QPair>
#include <QSet>
#include <QString>
#include <QStringList>

// The QEMU test runs: boot the chosen drive's whole disk, or an ISO image, in
// a QEMU window of its own. Building the argument list is a pure function of
// the settings and the run; the run itself is a blocking call for a worker.

enum class QemuTestKind { Usb, Iso };

struct QemuTestRun {
    QemuTestKind kind = QemuTestKind::Iso;
    QString disk;            // USB: the whole disk, "/dev/sdb"
    QString iso;             // ISO: the image file
    QString vhdFormat;       // the virtual disk's format as qemu-img reports it (when one is attached)
    bool snapshot = false;   // USB: the disk is not written (it could not be unmounted)
    QString accel;           // the accelerator the probe chose: "kvm" or "tcg"
    QString display;         // the window display QEMU offers ("gtk" or "sdl")
    QStringList machineArgs; // the machine's test display (MachineSeams::qemuTestDisplay)
};

struct QemuArguments {
    QString program; // "qemu-system-i386" or "qemu-system-x86_64"
    QStringList args;
    Said error; // why there is no run; args empty then
    Said note;  // a line for the report (KVM left out), or empty
};

// The emulator and its arguments: "-boot menu=on" (F12 menu), "-enable-kvm"
// (KVM asked and the probe saw a guest run under it), "-cdrom <iso> -boot d"
// (ISO), "-vga", "-m", "-rtc base=localtime", "-M pc", "-usb" (USB), then the
// disks as -drive with an explicit format and index: the drive's disk raw,
// the virtual disk in its own format, the first disk at index 0.
QemuArguments QemuTestArguments(const QemuSettings& settings, const QemuTestRun& run);

// QEMU reads the value of a "-drive" option as a list split at commas: a
// comma inside a value is written twice.
QString QemuOptionValue(const QString& value);

// The format of a disk image as "qemu-img info" reports it ("raw", "qcow2",
// "vmdk", ...), or empty with *error set.
QString DiskImageFormat(const QString& image, Said* error);

// The variables of the user's desktop session that a QEMU window started as
// root needs to show itself (those that are set; an X authority file in the
// home folder when none is named).
QList<QPair<QString, QString>> DesktopDisplayEnvironment();

// Whether the machine's test display (MachineSeams::qemuTestDisplay) names
// the display itself, in the window display's place.
bool QemuTestDisplayFixed(const QStringList& machineArgs);

// The window display to ask QEMU for, from what "<qemu> -display help"
// printed: "gtk", else "sdl", else empty (QEMU would fall back to a VNC
// server nobody sees).
QString ChooseWindowDisplay(const QByteArray& displayHelp);
// Runs "<program> -display help" (program: a path or a name on PATH) and
// chooses from it; empty when QEMU offers no window display or cannot run.
QString QemuWindowDisplay(const QString& program);
// The package that brings QEMU's window displays.
inline const QString QemuDisplayPackage = QStringLiteral("qemu-system-gui");

// The last look at the drive just before its disk is handed to QEMU: the
// partition must still carry a name the search offers, lie on none of the
// running system's disks, and no partition of its disk may be mounted
// anywhere but on the drive's own folder. Empty when the test may run, else
// why not. mountinfo: a /proc/self/mountinfo text.
Said UsbTestRefusal(const QString& device, const QString& mountPoint, const QSet<QString>& systemDisks,
                    const QString& mountinfo);
