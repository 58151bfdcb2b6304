#pragma once
#include "core/process.h"

#include <QStringList>
#include <sys/types.h>

struct MachineSeams;

// Listings that need no root (ls of /dev/disk/by-*, df, blkid of a readable
// device) run through this one runner, from the system folders, with their
// output kept in memory; the machine's listings answer first where it has
// them.
ToolResult RunListing(const MachineSeams& machine, const QString& program, const QStringList& args);

// The kernel's mount table (the text of /proc/self/mountinfo), read by the
// mount checks and the target check of the bootable step: the machine's own
// where it has one.
QString ReadMountTable(const MachineSeams& machine);
// The type of the file system the kernel's own mount table (this process's
// /proc/self/mountinfo, no machine's) gives the device dev ("fuseblk"):
// empty when no mount of it is listed. Read by the records, to tell a FUSE
// block device's file system (ntfs-3g, exfat-fuse) from other FUSE mounts.
QString MountedFileSystem(dev_t dev);
