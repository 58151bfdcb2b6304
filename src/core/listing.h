#pragma once
#include "core/process.h"

#include <QStringList>
#include <functional>
#include <optional>

// Listings that need no root (ls of /dev/disk/by-*, df, blkid of a readable
// device) run through this one runner, from the system folders, with their
// output kept in memory. Tests serve recorded output instead: the server
// answers a program's base name and arguments, or nullopt to let it run.
ToolResult RunListing(const QString& program, const QStringList& args);

using ListingServer = std::function<std::optional<QByteArray>(const QString& program, const QStringList& args)>;
void SetListingServerForTests(ListingServer server);
bool ListingServed(); // a test server is installed

// The kernel's mount table (the text of /proc/self/mountinfo), read by the
// mount checks and the target check of the bootable step. Tests serve their
// own (a drive folder shown mounted from /dev/sdz1); nullopt reads the real one.
QString ReadMountTable();
using MountTableServer = std::function<std::optional<QString>()>;
void SetMountTableForTests(MountTableServer server);
