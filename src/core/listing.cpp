#include "core/listing.h"
#include "core/sudo_mount.h"

#include <QFile>
#include <QFileInfo>
#include <QMutex>

namespace {
QMutex serverLock;
ListingServer server;
MountTableServer mountTableServer;
} // namespace

void SetListingServerForTests(ListingServer s)
{
    QMutexLocker l(&serverLock);
    server = std::move(s);
}

bool ListingServed()
{
    QMutexLocker l(&serverLock);
    return bool(server);
}

ToolResult RunListing(const QString& program, const QStringList& args)
{
    ListingServer s;
    {
        QMutexLocker l(&serverLock);
        s = server;
    }
    if (s) {
        if (std::optional<QByteArray> served = s(QFileInfo(program).fileName(), args)) {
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

void SetMountTableForTests(MountTableServer s)
{
    QMutexLocker l(&serverLock);
    mountTableServer = std::move(s);
}

QString ReadMountTable()
{
    MountTableServer s;
    {
        QMutexLocker l(&serverLock);
        s = mountTableServer;
    }
    if (s)
        if (std::optional<QString> served = s())
            return *served;
    QFile f(QStringLiteral("/proc/self/mountinfo"));
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(f.readAll());
}
