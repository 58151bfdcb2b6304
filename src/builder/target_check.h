#pragma once
// The last look at the target before the bootable step unmounts, relabels
// and writes the partition: the drive chosen for the job may have been
// pulled and another put in its place, or the folder remounted from another
// device while the job ran. Writing a boot loader to the wrong partition
// (worse: one of the running system's disks) is what this check stops.
#include "core/messages.h"

#include <QString>

struct MachineSeams;

namespace bootable {

struct UsbTarget;

// What the check reads: the kernel's mount table, the swap areas, sysfs (to
// find the disks of the system's mounts) and the "ls -l /dev/disk/by-uuid/"
// listing. Tests fill it by hand, or hand in a machine that serves the parts
// CurrentTargetView reads.
struct TargetView {
    QString mountTable; // /proc/self/mountinfo
    QString swaps;      // /proc/swaps
    QString sysRoot = QStringLiteral("/sys");
    QString uuidListing; // ls -l /dev/disk/by-uuid/
};

// The machine's current view: its mount table (ReadMountTable), its UUID
// listing (RunListing), /proc/swaps.
TargetView CurrentTargetView(const MachineSeams& machine);

// Empty when target.Device is still mounted on target.MountPoint (the
// mount on top), lies on none of the running system's disks and carries the
// UUID the job was made for (when the job knew one); else the reason.
Said TargetMismatch(const UsbTarget& target, const TargetView& view);

// TargetMismatch against the machine's current view (DriveOps::VerifyTarget
// of the real drive operations).
Said VerifyTargetNow(const MachineSeams& machine, const UsbTarget& target);

} // namespace bootable
