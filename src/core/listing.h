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
bool ListingServed();   // a test server is installed
