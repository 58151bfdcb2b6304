#pragma once
#include "core/process.h"

#include <QStringList>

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
