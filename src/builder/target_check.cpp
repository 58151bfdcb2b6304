#include "builder/target_check.h"

#include "builder/bootable.h"
#include "core/listing.h"
#include "core/sudo_mount.h"
#include "core/usb_detect.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace bootable {

namespace {

// The device a path names, links followed ("/dev/disk/by-uuid/X" -> "/dev/sdb1").
QString RealDevice(const QString& device)
{
    const QString real = QFileInfo(device).canonicalFilePath();
    return real.isEmpty() ? device : real;
}

QString KernelNameOf(const QString& device)
{
    const QString real = RealDevice(device);
    return real.startsWith(QStringLiteral("/dev/")) ? real.mid(5) : real;
}

} // namespace

TargetView CurrentTargetView()
{
    TargetView v;
    v.mountTable = ReadMountTable();
    QFile swaps(QStringLiteral("/proc/swaps"));
    if (swaps.open(QIODevice::ReadOnly))
        v.swaps = QString::fromUtf8(swaps.readAll());
    v.uuidListing = QString::fromUtf8(
        RunListing(QStringLiteral("ls"), {QStringLiteral("-l"), QStringLiteral("/dev/disk/by-uuid/")}).output);
    return v;
}

QString TargetMismatch(const UsbTarget& t, const TargetView& view)
{
    const QString folder = QDir::cleanPath(t.MountPoint);
    QString source;
    bool mounted = false;
    for (const MountEntry& m : ParseMountTable(view.mountTable)) {
        if (m.mountPoint != folder)
            continue;
        mounted = true;
        source = m.source;   // the last mount on top wins
    }
    if (!mounted)
        return "The drive is no longer mounted on " + folder + ": the bootable step is not run";
    if (RealDevice(source) != RealDevice(t.Device))
        return folder + " now holds " + source + ", not " + t.Device + ": the bootable step is not run";

    const QString disk = DiskNameOf(RealDevice(t.Device));
    if (!disk.isEmpty() && SystemDisks(view.mountTable, view.swaps, view.sysRoot).contains(disk))
        return t.Device + " is on a disk of the running system (" + disk + "): the bootable step is not run";

    if (!t.Uuid.isEmpty()) {
        const QString kernel = KernelNameOf(t.Device);
        QString now;
        for (const DiskLink& l : ParseDiskLinks(view.uuidListing))
            if (l.Target == kernel)
                now = l.Name;
        if (now.compare(t.Uuid, Qt::CaseInsensitive) != 0)
            return t.Device + (now.isEmpty() ? " has no UUID now" : " now has the UUID " + now) +
                   ", the job was made for " + t.Uuid + " (another drive?): the bootable step is not run";
    }
    return {};
}

QString VerifyTargetNow(const UsbTarget& target) { return TargetMismatch(target, CurrentTargetView()); }

} // namespace bootable
