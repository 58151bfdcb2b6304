/*
 * Runs listing tools and reads mount tables, letting the MachineSeams answer first. A served
 * listing becomes a started ToolResult with exit code 0. A served mount table replaces this
 * process's /proc/self/mountinfo.
 */
#include "core/listing.h"
#include "core/machine_seams.h"
#include "core/sudo_mount.h"

#include <QFile>
#include <QFileInfo>
#include <sys/sysmacros.h>

ToolResult RunListing(const MachineSeams& machine, const QString& program, const QStringList& args)
{
    if (machine.listings) {
        // Only the program's file name is handed to the seam and used to find the system tool, so
        // a folder in the caller's path plays no part.
        if (std::optional<QByteArray> served = machine.listings(QFileInfo(program).fileName(), args)) {
            ToolResult r;
            r.started = true;
            r.exitCode = 0;
            r.output = *served;
            return r;
        }
    }
    const QString path = SystemTool(QFileInfo(program).fileName());
    // When no such system tool is found, a default-built ToolResult is returned.
    if (path.isEmpty())
        return {};
    return RunTool(path, args);
}

namespace {

QString OwnMountTable()
{
    QFile f(QStringLiteral("/proc/self/mountinfo"));
    // An unreadable table gives an empty string.
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(f.readAll());
}

} // namespace

QString ReadMountTable(const MachineSeams& machine)
{
    if (machine.mountTable)
        if (std::optional<QString> served = machine.mountTable())
            return *served;
    return OwnMountTable();
}

QString MountedFileSystem(dev_t dev)
{
    // The key is matched against the maj:min field of each mount entry; device 8,1, for example,
    // gives "8:1". The first listed mount of it decides, and machine seams are not consulted.
    const QString device = QStringLiteral("%1:%2").arg(major(dev)).arg(minor(dev));
    for (const MountEntry& m : ParseMountTable(OwnMountTable()))
        if (m.majMin == device)
            return m.fsType;
    return {};
}
