#pragma once
#include "core/messages.h"

#include <QString>
#include <QStringList>

struct MachineSeams;

// Which accelerator a QEMU start of the program uses. /dev/kvm can exist and
// open while its guests never run (nested virtual machines, some
// containers), and "-accel kvm -accel tcg" only falls back when KVM fails to
// open, so KVM is chosen only after a tiny guest has been seen running under
// it. The answer is cached per user across processes (tests start one
// process per case), keyed by the QEMU version, the kernel release and the
// KVM device, so a machine is probed once.

struct QemuAccelChoice {
    QString accel; // "kvm" or "tcg"; empty when error is set
    QString how;   // "forced", "no kvm device", "cached", "probed"
    Said error;    // VELKO_QEMU_ACCEL holds an unknown value
    bool ok() const { return error.isEmpty(); }
};

// The environment variable that forces the choice ("kvm" or "tcg").
inline constexpr char QemuAccelVariable[] = "VELKO_QEMU_ACCEL";

// The one routine every QEMU start asks. qemuProgram: a name looked up on
// the search path, or a path; machine: its KVM device, the folder of the
// cache file and the probe's deadline.
QemuAccelChoice ChooseQemuAccelerator(const QString& qemuProgram, const MachineSeams& machine);

// "-accel", choice.accel.
QStringList QemuAccelArguments(const QemuAccelChoice& choice);

// Boots a boot sector that writes a marker to the first serial port and
// halts, under `accel`; true when the marker arrived before the deadline.
// QEMU is killed by process id at the deadline whatever it does.
bool ProbeQemuAccelerator(const QString& qemuProgram, const QString& accel, int timeoutMs);

// The boot sector of the probe (512 bytes, 0x55AA at the end).
QByteArray QemuProbeBootSector();
inline constexpr char QemuProbeMarker[] = "VELKO-ACCEL-PROBE-OK";

// The cache file in the machine's cache folder.
QString QemuAccelCachePath(const MachineSeams& machine);
