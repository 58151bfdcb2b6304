#include "core/listing.h"
#include "core/machine_seams.h"
#include "core/sudo_mount.h"

#include <QFile>
#include <QFileInfo>

ToolResult RunListing(const MachineSeams& machine, const QString& program, const QStringList& args)
{
    if (machine.listings) {
        if (std::optional<QByteArray> served = machine.listings(QFileInfo(program).fileName(), args)) {
            ToolResult r;
            r.started = true;
            r.exitCode = 0;
            r.output = *served;
            return r;
        }
    }
    const QString path = SystemTool(QFileInfo(program).fileName());
    if (path.isEmpty())
        return {};
    return RunTool(path, args);
}

QString ReadMountTable(const MachineSeams& machine)
{
    if (machine.mountTable)
        if (std::optional<QString> served = machine.mountTable())
            return *served;
    QFile f(QStringLiteral("/proc/self/mountinfo"));
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(f.readAll());
}
