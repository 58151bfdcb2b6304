#pragma once
#include "core/records.h"

#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <functional>

class PasswordHolder;
struct ProgramContext;
struct MachineSeams;

using UsbInfoList = QList<UsbInfoPtr>;

// Detection of the USB partitions a build can target, and the data of each
// (USB_info). GUI-free: the window's search command and drive combo call these.

struct FdiskDisk {
    QString Device;   // "/dev/sdb"
    qint64 Bytes = 0; // the byte count of the "Disk" line (0 when out of range)
    QString Model;    // "Disk model:" when fdisk prints one
};

struct FdiskPartition {
    QString Device;   // the whole name: "/dev/sdb10"
    QString Disk;     // the device of the "Disk" block it stands in
    QString TypeText; // "W95 FAT32 (LBA)", "HPFS/NTFS/exFAT", "Linux"
    QString Line;     // the line as printed
};

struct FdiskListing {
    QList<FdiskDisk> Disks;
    QList<FdiskPartition> Partitions;
};

// Reads the output of "fdisk -l" (any number of disks, dos or gpt tables).
FdiskListing ParseFdiskOutput(const QString& text);

// "FAT32" when the type text names FAT32, "NTFS" when it names NTFS, else the
// type text itself.
QString PartitionTypeName(const QString& typeText);

// A name the search may offer: "/dev/" + three letters + a partition number
// whose first digit is 0 or 1 (partition 1, and 10 to 19), as a whole.
bool IsCandidateDeviceName(const QString& device);

// The kernel name of the disk a partition belongs to ("sdb" for "/dev/sdb10").
QString DiskNameOf(const QString& partitionDevice);

// The disks that hold the running system: those behind the mounts of "/",
// "/boot", "/boot/efi" and behind the active swap areas; partitions and
// device-mapper volumes are followed to their disks through sysfs (sysRoot
// stands for /sys: its dev/block/MAJ:MIN and class/block/NAME entries).
QSet<QString> SystemDisks(const QString& mountinfo, const QString& swaps,
                          const QString& sysRoot = QStringLiteral("/sys"));
// The same for the machine's mounts and swap areas, through its sysfs.
QSet<QString> CurrentSystemDisks(const MachineSeams& machine);

// The disk a partition lies on, by its sysfs entry ("sdb" for /dev/sdb1, also
// through a /dev link); empty when the device is unknown there or is a whole
// disk.
QString PartitionDisk(const QString& device, const QString& sysRoot);

// One value blkid probes on the device (TYPE, LABEL, UUID); empty when it
// has none. Read without root when the device is readable, or when the
// machine answers the listings.
QString BlkidValue(const MachineSeams& machine, const PasswordHolder& password, const QString& device,
                   const QString& tag);

// The disks the search and the mount check keep away from: the machine's
// own set when it has one, else the running system's (CurrentSystemDisks).
QSet<QString> SearchSystemDisks(const MachineSeams& machine);

// Why the partition must not be mounted now, or empty when it may: asked
// again just before the privileged mount, since the drive may have gone or
// changed since the search. It must still be listed by the system (lsblk),
// lie on no disk of systemDisks, and be mounted nowhere on the machine.
QString MountRefusal(const MachineSeams& machine, const QString& device, const QSet<QString>& systemDisks);

// The partitions to offer, in fdisk order: FAT32 ones (and NTFS ones when
// NTFS support is on) with a candidate name, not on a disk of excludedDisks.
QStringList QualifyingPartitions(const FdiskListing& listing, bool ntfsEnabled, const QSet<QString>& excludedDisks);

// One line of an "ls -l /dev/disk/by-*/" listing: the link name (udev's \xNN
// escapes decoded) and the kernel name it points to ("sdb1").
struct DiskLink {
    QString Name;
    QString Target;
};
QList<DiskLink> ParseDiskLinks(const QString& lsOutput);

// Fill the record from the three listings, matching the partition's whole
// kernel name (so "sdb10" never lands on "sdb1").
void ApplyIdListing(USB_info& info, const QString& lsOutput);
void ApplyLabelListing(USB_info& info, const QString& lsOutput);
void ApplyUuidListing(USB_info& info, const QString& lsOutput);

// Reads "df" output: the device's own line (whole name) gives MountPoint (the
// rest of the line after the fifth column, blanks included) and FreeBytes;
// true when such a line was found. The last such line wins.
bool ParseDfOutput(const QString& dfText, const QString& device, USB_info& info);

// The search command's privileged step: runs "fdisk -l", keeps its output in
// fdiskText and returns the partitions to offer (never one of the system's
// own disks). Output stays in memory.
QStringList SearchUsbPartitions(const ProgramContext& ctx, bool ntfsEnabled, QString* fdiskText = nullptr);

// The records of the given devices. fdiskText is the output of the search
// that found them; a refresh passes it empty and then keeps TotalBytes and
// PartitionType from previous (the last search's records of the same device).
// Partitions that are not mounted are mounted on a free folder below
// mountBase. It runs tools and may mount: call it from a worker, never from
// the GUI thread (the window's drive controller runs it as a job).
UsbInfoList LoadUsbParameters(const ProgramContext& ctx, const QStringList& devices, const QString& fdiskText,
                              const UsbInfoList& previous, const QString& mountBase = QStringLiteral("/mnt/VELKO"));

// "USB= model" for a drive on the USB bus, else "Hard Disk= model".
QString DriveGroupCaption(const USB_info& info);

// What the report tab shows for the chosen drive.
struct UsbDisplay {
    QString Device, Uuid, SerialPnp, Label, TotalText, FreeText, GroupCaption;
    qint64 TotalBytes = 0; // UsbTotalBytes
    qint64 UsedBytes = 0;  // UsbUsedBytes
    int GaugeMax = 100;    // free-space gauge, in units of GaugeUnit bytes
    int GaugePosition = 0;
    qint64 GaugeUnit = 1000; // 1000, or a larger power of 1000 for drives beyond 2 TB
    QString GaugeHint;
};
UsbDisplay MakeUsbDisplay(const USB_info& info);
// The gauge for a drive of totalBytes with usedBytes in use (also after bytes
// written by a direct build).
void SetUsbGauge(UsbDisplay& display, qint64 totalBytes, qint64 usedBytes);
