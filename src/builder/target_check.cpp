/*
 * Gathers the mount table, /proc/swaps and the by-uuid listing into a TargetView, then checks the
 * target against it in a fixed order. The target must still be mounted on its folder, from the
 * same device, on no system disk, and still carry the recorded UUID when there is one. The first
 * failing check returns its reason followed by the not-run text; an empty Said lets the bootable
 * step go on. VerifyTargetNow chains the two.
 */
#include "builder/target_check.h"

#include "builder/bootable.h"
#include "builder/rule_messages.h"
#include "core/listing.h"
#include "core/sudo_mount.h"
#include "core/usb_detect.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace bootable {

namespace {

Said NotRun(const Said& why) { return why + QStringLiteral(": ") + Say(rsbootablenotrun); }

// The device a path names, links followed ("/dev/disk/by-uuid/X" -> "/dev/sdb1").
QString RealDevice(const QString& device)
{
    // canonicalFilePath is empty for a path that does not exist, so the name given is kept.
    const QString real = QFileInfo(device).canonicalFilePath();
    return real.isEmpty() ? device : real;
}

QString KernelNameOf(const QString& device)
{
    const QString real = RealDevice(device);
    // "/dev/sdb1" becomes "sdb1", the form compared with each link's Target below.
    return real.startsWith(QStringLiteral("/dev/")) ? real.mid(5) : real;
}

} // namespace

TargetView CurrentTargetView(const MachineSeams& machine)
{
    TargetView v;
    v.mountTable = ReadMountTable(machine);
    QFile swaps(QStringLiteral("/proc/swaps"));
    // An unreadable /proc/swaps leaves swaps empty.
    if (swaps.open(QIODevice::ReadOnly))
        v.swaps = QString::fromUtf8(swaps.readAll());
    v.uuidListing = QString::fromUtf8(
        RunListing(machine, QStringLiteral("ls"), {QStringLiteral("-l"), QStringLiteral("/dev/disk/by-uuid/")}).output);
    return v;
}

Said TargetMismatch(const UsbTarget& t, const TargetView& view)
{
    // A cleaned path makes "/media/usb/" match the table's "/media/usb".
    const QString folder = QDir::cleanPath(t.MountPoint);
    QString source;
    bool mounted = false;
    for (const MountEntry& m : ParseMountTable(view.mountTable)) {
        if (m.mountPoint != folder)
            continue;
        mounted = true;
        // No break: a later entry for the same folder overrides an earlier one.
        source = m.source; // the last mount on top wins
    }
    if (!mounted)
        return NotRun(Say(rstargetunmounted, "%s", {folder}));
    // Both sides are resolved, so a by-uuid link and /dev/sdb1 compare equal.
    if (RealDevice(source) != RealDevice(t.Device))
        return NotRun(Say(rstargetother, "%s %s %s", {folder, source, t.Device}));

    const QString disk = DiskNameOf(RealDevice(t.Device));
    // With no disk name found, the system-disk check is skipped.
    if (!disk.isEmpty() && SystemDisks(view.mountTable, view.swaps, view.sysRoot).contains(disk))
        return NotRun(Say(rstargetsystem, "%s %s", {t.Device, disk}));

    if (!t.Uuid.isEmpty()) {
        const QString kernel = KernelNameOf(t.Device);
        QString now;
        for (const DiskLink& l : ParseDiskLinks(view.uuidListing))
            if (l.Target == kernel)
                now = l.Name;
        // The comparison ignores case; no link to the device gives the no-UUID reason, a different
        // one the found-versus-expected reason.
        if (now.compare(t.Uuid, Qt::CaseInsensitive) != 0)
            return NotRun(now.isEmpty() ? Say(rstargetnouuid, "%s %s", {t.Device, t.Uuid})
                                        : Say(rstargetuuid, "%s %s %s", {t.Device, now, t.Uuid}));
    }
    return {};
}

Said VerifyTargetNow(const MachineSeams& machine, const UsbTarget& target)
{
    return TargetMismatch(target, CurrentTargetView(machine));
}

} // namespace bootable
