/*
 * Finds the partitions a build may target and gathers each one's data. A search runs "fdisk -l"
 * with privileges, ParseFdiskOutput turns its text into disks and partitions, and
 * QualifyingPartitions keeps the FAT32 (and optionally NTFS) ones with a candidate name that lie
 * on no system disk. SystemDisks finds those disks by following mounts and swap areas through
 * sysfs. LoadUsbParameters then fills one USB_info per device from the fdisk sizes or the previous
 * records, the /dev/disk/by-* link listings and df, mounting an unmounted partition only when
 * MountRefusal returns empty. MakeUsbDisplay and SetUsbGauge turn a record into what the report
 * shows.
 */
#include "core/usb_detect.h"
#include "core/program_context.h"
#include "core/listing.h"
#include "core/logs.h"
#include "core/privileged.h"
#include "core/sudo_mount.h"
#include "core/utils.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <unistd.h>

namespace {
// Any run of whitespace, so Words yields the columns of tool output however wide the padding.
const QRegularExpression kWhite(QStringLiteral("\\s+"));

QStringList Words(const QString& line) { return line.split(kWhite, Qt::SkipEmptyParts); }

// Splits at sep, trims each piece and drops pieces that end up blank: "a- -b" split at '-' gives
// "a" and "b".
QStringList Pieces(const QString& text, QChar sep)
{
    QStringList out;
    for (const QString& p : text.split(sep, Qt::SkipEmptyParts)) {
        const QString t = p.trimmed();
        if (!t.isEmpty())
            out << t;
    }
    return out;
}

// Only a leading "/dev/" is cut: "/dev/sdb1" gives "sdb1", "/dev/mapper/x" gives "mapper/x", and a
// bare name is returned unchanged.
QString KernelName(const QString& device)
{
    return device.startsWith(QStringLiteral("/dev/")) ? device.mid(5) : device;
}

// udev writes blanks and other special bytes of link names as \xNN.
QString DecodeUdevName(const QString& name)
{
    // Names without an escape are returned as they are, skipping the byte round trip.
    if (!name.contains(QStringLiteral("\\x")))
        return name;
    const QByteArray in = name.toUtf8();
    QByteArray out;
    for (qsizetype i = 0; i < in.size(); ++i) {
        // An escape needs two characters after "\x", so i + 3 must still be inside the buffer; a
        // cut-off escape at the end is copied literally.
        if (in[i] == '\\' && i + 3 < in.size() && in[i + 1] == 'x') {
            bool ok = false;
            // A pair that is not hexadecimal leaves ok false, and the backslash is copied as an
            // ordinary byte.
            const int v = in.mid(i + 2, 2).toInt(&ok, 16);
            if (ok) {
                out += char(v);
                // Together with the loop's ++i this skips all four bytes of the escape:
                // "My\x20Disk" gives "My Disk".
                i += 3;
                continue;
            }
        }
        out += in[i];
    }
    // Bytes are collected first and decoded as UTF-8 last, so a multi-byte character escaped byte
    // by byte comes back whole.
    return QString::fromUtf8(out);
}

// The disks behind one block device, by its sysfs folder.
void AddDisksOfBlockDir(const QString& sysRoot, const QString& blockDir, QSet<QString>& disks, int depth)
{
    const QFileInfo fi(blockDir);
    // The depth cap stops the walk through slave links after eight levels, even if the links form
    // a loop.
    if (!fi.exists() || depth > 8)
        return;
    // The class/block entry is a symlink; its canonical path is the device's real folder, whose
    // parent is the disk when the device is a partition.
    const QString real = fi.canonicalFilePath();
    const QDir slaves(real + "/slaves");
    const QStringList under = slaves.exists()
                                  ? slaves.entryList(QDir::Dirs | QDir::Files | QDir::System | QDir::NoDotAndDotDot)
                                  : QStringList();
    // A device-mapper or similar volume lists the devices it is built on under slaves; each one is
    // resolved by its own class/block entry.
    if (!under.isEmpty()) {
        for (const QString& s : under)
            AddDisksOfBlockDir(sysRoot, sysRoot + "/class/block/" + s, disks, depth + 1);
    } else if (QFileInfo::exists(real + "/partition")) {
        disks << QFileInfo(real).dir().dirName();
    } else {
        // No slaves and no partition file: the device is itself a disk and is added by its own
        // name.
        disks << QFileInfo(real).fileName();
    }
}

void AddDisksOfDevicePath(const QString& sysRoot, const QString& device, QSet<QString>& disks)
{
    // Sources that are not /dev paths (pseudo file systems, swap files) add nothing.
    if (!device.startsWith(QStringLiteral("/dev/")))
        return;
    QString name = QFileInfo(device).fileName();
    const QString real = QFileInfo(device).canonicalFilePath(); // /dev/mapper/x -> /dev/dm-0
    // When the path cannot be resolved, its own file name is looked up in sysfs instead.
    if (!real.isEmpty())
        name = QFileInfo(real).fileName();
    AddDisksOfBlockDir(sysRoot, sysRoot + "/class/block/" + name, disks, 0);
}

// Only the listing's output is kept; its exit code is not looked at, so a failed tool gives
// whatever text it printed.
QString ListingText(const MachineSeams& machine, const QString& program, const QStringList& args)
{
    return QString::fromUtf8(RunListing(machine, program, args).output);
}

// A byte count from a tool's output: decimal digits only, times unit bytes.
// A count that does not fit 64 bits is refused (and logged), never wrapped or
// rounded into some other size.
bool ReadByteCount(const QString& digits, qint64 unit, qint64& bytes, const QString& tool)
{
    // Signs, blanks and decimal points are refused here, so toLongLong only ever sees plain
    // digits.
    for (const QChar c : digits)
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return false;
    bool ok = false;
    const qint64 count = digits.toLongLong(&ok);
    qint64 product = 0;
    // An empty field fails silently; a digit string too long for 64 bits, or a count whose product
    // with unit overflows, is logged and refused: 9223372036854775807 with unit 1024 overflows.
    if (digits.isEmpty() || !ok || __builtin_mul_overflow(count, unit, &product)) {
        if (!digits.isEmpty())
            LogLine(tool + " size " + digits + " is out of range: ignored");
        return false;
    }
    // bytes is written only on success; on false it keeps its old value, so callers reset it
    // themselves.
    bytes = product;
    return true;
}
} // namespace

// blkid needs root only when the device cannot be read by the user; it
// probes the device itself (-p), never a cache root may have left.
QString BlkidValue(const MachineSeams& machine, const PasswordHolder& password, const QString& device,
                   const QString& tag)
{
    const QStringList args{QStringLiteral("-p"),
                           QStringLiteral("-o"),
                           QStringLiteral("value"),
                           QStringLiteral("-s"),
                           tag,
                           device};
    // access() tests read permission for the real user; when readable, or when the machine has its
    // own listings, blkid runs unprivileged through RunListing.
    if (::access(QFile::encodeName(device).constData(), R_OK) == 0 || machine.listings) {
        const ToolResult r = RunListing(machine, QStringLiteral("blkid"), args);
        // A non-zero exit, such as a tag the device does not have, gives an empty string rather
        // than partial output.
        return r.exitCode == 0 ? QString::fromUtf8(r.output).trimmed() : QString();
    }
    // Only an unreadable device makes blkid run through the password-backed privileged path.
    const ToolResult r = RunPrivileged(password, SystemTool(QStringLiteral("blkid")), args);
    return r.exitCode == 0 ? QString::fromUtf8(r.standardOutput).trimmed() : QString();
}

QString PartitionDisk(const QString& device, const QString& sysRoot)
{
    QString name = QFileInfo(device).fileName();
    const QString real = QFileInfo(device).canonicalFilePath();
    if (!real.isEmpty())
        name = QFileInfo(real).fileName();
    const QFileInfo entry(sysRoot + "/class/block/" + name);
    // An empty name or one with no sysfs entry gives an empty result.
    if (name.isEmpty() || !entry.exists())
        return {};
    const QString dir = entry.canonicalFilePath();
    // Whole disks and volumes have no partition file, so they give empty; otherwise the parent
    // folder's name is the disk.
    if (!QFileInfo::exists(dir + "/partition"))
        return {};
    return QFileInfo(dir).dir().dirName();
}

FdiskListing ParseFdiskOutput(const QString& text)
{
    // The lazy gap reaches the first number followed by " bytes": "Disk /dev/sdb: 14.32 GiB,
    // 15376000000 bytes, ..." gives "/dev/sdb" and 15376000000.
    static const QRegularExpression diskLine(QStringLiteral("^Disk (\\S+): .*?\\b(\\d+) bytes"));
    static const QRegularExpression modelLine(QStringLiteral("^Disk model:\\s*(.*?)\\s*$"));
    FdiskListing out;
    QString currentDisk;
    QStringList header; // column names of the partition table, "Boot" included
    for (const QString& raw : text.split('\n')) {
        // A line of only whitespace counts as blank; carriage returns are dropped from the others.
        const QString line = raw.trimmed().isEmpty() ? QString() : QString(raw).remove('\r');
        // fdisk ends each partition table with a blank line; clearing the header keeps the text
        // after it from being read as partition rows.
        if (line.isEmpty()) {
            header.clear();
            continue;
        }
        if (const auto m = diskLine.match(line); m.hasMatch()) {
            FdiskDisk d;
            d.Device = m.captured(1);
            // An out-of-range count leaves the disk listed with size 0 rather than dropping it.
            if (!ReadByteCount(m.captured(2), 1, d.Bytes, QStringLiteral("fdisk")))
                d.Bytes = 0;
            out.Disks << d;
            currentDisk = d.Device;
            header.clear();
            continue;
        }
        if (const auto m = modelLine.match(line); m.hasMatch()) {
            if (!out.Disks.isEmpty())
                out.Disks.last().Model = m.captured(1);
            continue;
        }
        // The table header starts with "Device" and has a "Start" column; its words fix where the
        // Type column lies.
        if (line.startsWith(QStringLiteral("Device")) && Words(line).contains(QStringLiteral("Start"))) {
            header = Words(line);
            continue;
        }
        // Lines outside a partition table, such as sector sizes or the disk identifier, are
        // skipped.
        if (header.isEmpty())
            continue;
        QStringList w = Words(line);
        if (w.size() < 2)
            continue;
        const bool hasBoot = header.contains(QStringLiteral("Boot"));
        // Only bootable partitions print "*" under Boot; removing it lines every row up one word
        // short of the header.
        if (hasBoot && w.size() > 1 && w[1] == QStringLiteral("*"))
            w.removeAt(1);
        // With "Device Boot Start End Sectors Size Id Type", Type is word 7 of the header and word
        // 6 of a row with the boot mark removed.
        const qsizetype typeAt = header.indexOf(QStringLiteral("Type")) - (hasBoot ? 1 : 0);
        FdiskPartition p;
        p.Device = w[0];
        p.Disk = currentDisk;
        p.Line = line;
        // typeAt is -1 or -2 when the header has no Type column. Type is the last column and may
        // hold blanks, so every word from it on is joined: "W95 FAT32 (LBA)".
        if (typeAt > 0 && typeAt < w.size())
            p.TypeText = w.mid(typeAt).join(' ');
        out.Partitions << p;
    }
    return out;
}

QString PartitionTypeName(const QString& typeText)
{
    // FAT32 is tested before NTFS, and "HPFS/NTFS/exFAT" gives "NTFS".
    if (typeText.contains(QStringLiteral("FAT32"), Qt::CaseInsensitive))
        return QStringLiteral("FAT32");
    if (typeText.contains(QStringLiteral("NTFS"), Qt::CaseInsensitive))
        return QStringLiteral("NTFS");
    return typeText;
}

bool IsCandidateDeviceName(const QString& device)
{
    // "/dev/sdb1" and "/dev/sdb12" match; "/dev/sdb2", "/dev/sdb" and "/dev/nvme0n1p1" do not.
    static const QRegularExpression re(QStringLiteral("^/dev/[a-z]{3}1[0-9]?$"));
    return re.match(device).hasMatch();
}

QString DiskNameOf(const QString& partitionDevice)
{
    QString name = KernelName(partitionDevice);
    // Only trailing digits are cut: "/dev/sdb10" gives "sdb".
    while (!name.isEmpty() && name.back().isDigit())
        name.chop(1);
    return name;
}

QSet<QString> SystemDisks(const QString& mountinfo, const QString& swaps, const QString& sysRoot)
{
    QSet<QString> disks;
    static const QSet<QString> systemPoints{QStringLiteral("/"), QStringLiteral("/boot"), QStringLiteral("/boot/efi")};
    for (const QString& line : mountinfo.split('\n', Qt::SkipEmptyParts)) {
        const QStringList f = line.split(' ');
        // Mountinfo fields are id, parent, major:minor, root, mount point, options and optional
        // tags, then "-", file system type and source; the search starts at the first place a "-"
        // can stand.
        const qsizetype dash = f.indexOf(QStringLiteral("-"), 6);
        // A line too short to hold the source after "-", or whose mount point is not a system one,
        // is skipped.
        if (f.size() < 5 || dash < 0 || dash + 2 >= f.size() || !systemPoints.contains(f[4]))
            continue;
        const QString majMin = f[2];
        const qsizetype before = disks.size();
        // Major number 0 marks devices that have no dev/block entry in sysfs, so the lookup is
        // only tried for the others.
        if (!majMin.startsWith(QStringLiteral("0:")))
            AddDisksOfBlockDir(sysRoot, sysRoot + "/dev/block/" + majMin, disks, 0);
        // If the major:minor lookup added nothing new, the mount's source path, such as
        // /dev/mapper/root, is resolved instead.
        if (disks.size() == before)
            AddDisksOfDevicePath(sysRoot, f[dash + 2], disks);
    }
    const QStringList swapLines = swaps.split('\n', Qt::SkipEmptyParts);
    // The first line of the swaps text is its column header.
    for (qsizetype i = 1; i < swapLines.size(); ++i) {
        const QStringList w = Words(swapLines[i]);
        // Swap partitions resolve to their disk; swap files are not /dev paths and add nothing.
        if (!w.isEmpty())
            AddDisksOfDevicePath(sysRoot, w[0], disks);
    }
    return disks;
}

QSet<QString> CurrentSystemDisks(const MachineSeams& machine)
{
    QFile swaps(QStringLiteral("/proc/swaps"));
    QString swapText;
    // An unreadable swaps file leaves the text empty, so only the mounts count.
    if (swaps.open(QIODevice::ReadOnly))
        swapText = QString::fromUtf8(swaps.readAll());
    return SystemDisks(ReadMountTable(machine), swapText, machine.sysfsRoot);
}

QSet<QString> SearchSystemDisks(const MachineSeams& machine)
{
    // A machine with its own systemDisks function is asked; otherwise the live mounts and swaps
    // decide.
    return machine.systemDisks ? machine.systemDisks() : CurrentSystemDisks(machine);
}

QString MountRefusal(const MachineSeams& machine, const QString& device, const QSet<QString>& systemDisks)
{
    // The checks run cheapest first; the name and disk tests need no tool run.
    if (!IsCandidateDeviceName(device))
        return device + " is not a partition the search offers";
    if (systemDisks.contains(DiskNameOf(device)))
        return device + " is on a disk of the running system";
    // Raw output: one line per device, fields split by single blanks, blanks
    // inside a value written as \x20; an empty last field is no mount.
    const QString lsblk = ListingText(machine, QStringLiteral("lsblk"),
                                      {QStringLiteral("-nrp"), QStringLiteral("-o"),
                                       QStringLiteral("NAME,PKNAME,MOUNTPOINTS"), device});
    QStringList fields;
    for (const QString& line : lsblk.split('\n', Qt::SkipEmptyParts))
        if (const QStringList f = QString(line).remove('\r').split(' '); f.value(0) == device) {
            fields = f;
            break;
        }
    if (fields.isEmpty())
        return device + " is no longer listed";
    // The parent disk from lsblk catches disks whose name DiskNameOf would not derive.
    if (const QString parent = KernelName(fields.value(1)); !parent.isEmpty() && systemDisks.contains(parent))
        return device + " is on a disk of the running system";
    // Any text in the fields from the third on is a mount point, however many there are.
    if (!fields.mid(2).join(QString()).trimmed().isEmpty())
        return device + " is already mounted";
    // The mount table is checked as well, so a mount lsblk did not show still refuses the device.
    for (const auto& mount : BlockDeviceMounts(ReadMountTable(machine)))
        if (mount.first == device)
            return device + " is already mounted on " + mount.second;
    // An empty string is the only answer that allows the mount.
    return {};
}

QStringList QualifyingPartitions(const FdiskListing& listing, bool ntfsEnabled, const QSet<QString>& excludedDisks)
{
    QStringList out;
    for (const FdiskPartition& p : listing.Partitions) {
        const bool fat32 = p.TypeText.contains(QStringLiteral("FAT32"), Qt::CaseInsensitive);
        const bool ntfs = ntfsEnabled && p.TypeText.contains(QStringLiteral("NTFS"), Qt::CaseInsensitive);
        // Both a matching type and a candidate name are needed.
        if (!(fat32 || ntfs) || !IsCandidateDeviceName(p.Device))
            continue;
        if (excludedDisks.contains(DiskNameOf(p.Device))) {
            LogLine("Skipped " + p.Device + ": it is on the system disk");
            continue;
        }
        // A device listed twice is offered once, at its first place.
        if (!out.contains(p.Device))
            out << p.Device;
    }
    return out;
}

QList<DiskLink> ParseDiskLinks(const QString& lsOutput)
{
    // perms links owner group size month day time-or-year name -> target
    static const QRegularExpression re(
        QStringLiteral("^\\S+\\s+\\d+\\s+\\S+\\s+\\S+\\s+\\d+\\s+\\S+\\s+\\S+\\s+\\S+\\s+(.+?) -> (.+)$"));
    QList<DiskLink> links;
    for (const QString& raw : lsOutput.split('\n', Qt::SkipEmptyParts)) {
        const auto m = re.match(QString(raw).remove('\r'));
        if (!m.hasMatch())
            continue;
        DiskLink l;
        l.Name = DecodeUdevName(m.captured(1));
        // Only the last part of the link target is kept: "../../sdb1" gives "sdb1".
        l.Target = QFileInfo(m.captured(2).trimmed()).fileName();
        links << l;
    }
    return links;
}

void ApplyIdListing(USB_info& info, const QString& lsOutput)
{
    const QString kernel = KernelName(info.Device);
    // Every link to the device is applied in listing order, so a later one overwrites an earlier
    // one.
    bool haveStable = false;
    for (const DiskLink& l : ParseDiskLinks(lsOutput)) {
        if (l.Target != kernel)
            continue;
        // A World Wide Name link carries no bus and no model: it never
        // replaces a link that does.
        const bool wwn = l.Name.startsWith(QStringLiteral("wwn-"));
        // A WWN link seen before any other still fills the fields, then the next non-WWN link
        // replaces them.
        if (wwn && haveStable)
            continue;
        haveStable = haveStable || !wwn;
        const QStringList dash = Pieces(l.Name, '-');
        if (dash.isEmpty())
            continue;
        // "usb-Maker_Model_X_1234-0:0-part1" splits at dashes into "usb", "Maker_Model_X_1234",
        // "0:0" and "part1"; the first piece is the bus.
        info.Bus = dash[0];
        if (dash.size() < 2)
            continue;
        const QStringList under = Pieces(dash[1], '_');
        if (under.isEmpty())
            continue;
        // The last underscore piece is the serial ("1234") and the pieces between the first and
        // the last join the model ("Maker Model X"); with one piece, model and serial are the
        // same.
        info.SerialPnp = under.last();
        QString model = under.first();
        for (qsizetype i = 1; i + 1 < under.size(); ++i)
            model += " " + under[i];
        info.Model = model;
    }
}

void ApplyLabelListing(USB_info& info, const QString& lsOutput)
{
    const QString kernel = KernelName(info.Device);
    // With several labels pointing to the device, the last one listed wins.
    for (const DiskLink& l : ParseDiskLinks(lsOutput))
        if (l.Target == kernel)
            info.Label = l.Name;
}

void ApplyUuidListing(USB_info& info, const QString& lsOutput)
{
    const QString kernel = KernelName(info.Device);
    // As for labels, the last UUID link pointing to the device wins.
    for (const DiskLink& l : ParseDiskLinks(lsOutput))
        if (l.Target == kernel)
            info.Uuid = l.Name;
}

bool ParseDfOutput(const QString& dfText, const QString& device, USB_info& info)
{
    // Filesystem 1K-blocks Used Available Use% Mounted-on (the rest of the line)
    static const QRegularExpression re(
        QStringLiteral("^(\\S+)\\s+(\\S+)\\s+(\\S+)\\s+(\\S+)\\s+(\\S+)\\s+(.*\\S)\\s*$"));
    bool found = false;
    for (const QString& raw : dfText.split('\n', Qt::SkipEmptyParts)) {
        const auto m = re.match(QString(raw).remove('\r'));
        // The header line and lines of other devices fail the comparison of the first column with
        // the whole device name.
        if (!m.hasMatch() || m.captured(1) != device)
            continue;
        info.MountPoint = m.captured(6);
        const QString avail = m.captured(4);
        // 1K-blocks; "-" and the like give no size.
        if (!ReadByteCount(avail, 1024, info.FreeBytes, QStringLiteral("df")))
            info.FreeBytes = 0;
        found = true;
    }
    return found;
}

QStringList SearchUsbPartitions(const ProgramContext& ctx, bool ntfsEnabled, QString* fdiskText)
{
    LogLine(QStringLiteral("Check fdisk"));
    // The exit code is not checked; a failed run gives empty or partial output and so fewer
    // partitions.
    const ToolResult r = RunPrivileged(ctx.Password(), SystemTool(QStringLiteral("fdisk")), {QStringLiteral("-l")});
    LogLine(QStringLiteral("Fdisk loaded"));
    const QString text = QString::fromUtf8(r.standardOutput);
    // The text is handed back so a later LoadUsbParameters can read sizes and types without
    // running fdisk again.
    if (fdiskText)
        *fdiskText = text;
    return QualifyingPartitions(ParseFdiskOutput(text), ntfsEnabled, SearchSystemDisks(ctx.Machine()));
}

UsbInfoList LoadUsbParameters(const ProgramContext& ctx, const QStringList& devices, const QString& fdiskText,
                              const UsbInfoList& previous, const QString& mountBase)
{
    UsbInfoList list;
    const MachineSeams& machine = ctx.Machine();
    const FdiskListing listing = ParseFdiskOutput(fdiskText);
    QString idText, labelText, uuidText;
    bool listed = false;
    for (const QString& device : devices) {
        // Empty entries and the literal "USB" entry are skipped without creating a record.
        if (device.isEmpty() || device == QStringLiteral("USB"))
            continue;
        auto info = std::make_shared<USB_info>();
        info->Device = device;
        if (!fdiskText.isEmpty()) {
            // The disk whose kernel name matches the partition's disk name gives TotalBytes;
            // "/dev/sdb10" takes the size of "/dev/sdb".
            for (const FdiskDisk& d : listing.Disks)
                if (KernelName(d.Device) == DiskNameOf(device))
                    info->TotalBytes = d.Bytes;
            for (const FdiskPartition& p : listing.Partitions)
                if (p.Device == device)
                    info->PartitionType = PartitionTypeName(p.TypeText);
        } else {
            // A refresh has no fdisk listing: the drive's size and file
            // system stay those of the last search.
            for (const UsbInfoPtr& old : previous)
                if (old && old->Device == device) {
                    info->TotalBytes = old->TotalBytes;
                    info->PartitionType = old->PartitionType;
                }
        }
        // The three link listings are run once, at the first real device, and reused for the
        // others.
        if (!listed) {
            LogLine(QStringLiteral("Show disk by id"));
            idText = ListingText(machine, QStringLiteral("ls"),
                                 {QStringLiteral("-l"), QStringLiteral("/dev/disk/by-id/")});
            LogLine(QStringLiteral("Show disk by label"));
            labelText = ListingText(machine, QStringLiteral("ls"),
                                    {QStringLiteral("-l"), QStringLiteral("/dev/disk/by-label/")});
            LogLine(QStringLiteral("Show disk by uuid"));
            uuidText = ListingText(machine, QStringLiteral("ls"),
                                   {QStringLiteral("-l"), QStringLiteral("/dev/disk/by-uuid/")});
            listed = true;
        }
        ApplyIdListing(*info, idText);
        ApplyLabelListing(*info, labelText);
        ApplyUuidListing(*info, uuidText);

        LogLine("mount if " + device + " unmount");
        // A device df already reports is mounted: its line gives MountPoint and FreeBytes, and no
        // mount is tried.
        QString df = ListingText(machine, QStringLiteral("df"), {device});
        if (!ParseDfOutput(df, device, *info)) {
            // A refused device is still returned, without mount point or free space, so the caller
            // keeps showing it.
            if (const QString refusal = MountRefusal(machine, device, SearchSystemDisks(machine)); !refusal.isEmpty()) {
                LogLine("Not mounted: " + refusal);
                list << info;
                continue;
            }
            const QString folder = FreeMountDir(machine, mountBase);
            QString fs = info->PartitionType;
            // The fdisk type gives the file system name; after a refresh or for a type not named
            // there, blkid probes the TYPE.
            if (fs.isEmpty())
                fs = BlkidValue(machine, ctx.Password(), device, QStringLiteral("TYPE"));
            MountDevice(machine, ctx.Password(), device, folder, fs);
            // df is asked again to read the new mount; if it still lists nothing, MountPoint and
            // FreeBytes stay as they were.
            df = ListingText(machine, QStringLiteral("df"), {device});
            ParseDfOutput(df, device, *info);
        }
        list << info;
        LogLine("USB " + device + " loaded");
    }
    return list;
}

QString DriveGroupCaption(const USB_info& info)
{
    // The bus name is compared in lower case, so "USB" and "usb" both give the USB caption.
    return (info.Bus.toLower() == QStringLiteral("usb") ? QStringLiteral("USB= ") : QStringLiteral("Hard Disk= ")) +
           info.Model;
}

void SetUsbGauge(UsbDisplay& d, qint64 totalBytes, qint64 usedBytes)
{
    d.TotalBytes = totalBytes;
    d.UsedBytes = usedBytes;
    // The gauge counts in whole units of 1000 bytes, or of a larger power of
    // 1000 for drives whose size in kB does not fit the gauge's int range.
    d.GaugeUnit = 1000;
    // A 3 TB drive is 3000000000 units of 1000, above the int maximum 2147483647, so the unit
    // grows to 1000000 and the maximum is 3000000.
    while (totalBytes / d.GaugeUnit > std::numeric_limits<int>::max())
        d.GaugeUnit *= 1000;
    const auto steps = [&d](qint64 bytes) {
        const qint64 half = d.GaugeUnit / 2;
        // Rounds half up: 1500 bytes with a unit of 1000 gives 1 plus 1, so 2.
        return int(bytes / d.GaugeUnit + (bytes % d.GaugeUnit >= half ? 1 : 0));
    };
    d.GaugeMax = totalBytes > 0 ? steps(totalBytes) : 0;
    // Less than 1 MiB (1048576 bytes) in use shows as an empty gauge and "0/"; the position is
    // capped at the maximum, which rounding could exceed.
    if (usedBytes >= 1048576) {
        d.GaugePosition = std::min(steps(usedBytes), d.GaugeMax);
        d.GaugeHint = FormatSize(double(usedBytes)) + "/" + FormatSize(double(totalBytes));
    } else {
        d.GaugePosition = 0;
        d.GaugeHint = "0/" + FormatSize(double(totalBytes));
    }
}

UsbDisplay MakeUsbDisplay(const USB_info& info)
{
    UsbDisplay d;
    d.Device = info.Device;
    d.Uuid = info.Uuid;
    d.SerialPnp = info.SerialPnp;
    d.Label = info.Label.isEmpty() ? QStringLiteral("No Label") : info.Label;
    d.TotalText = FormatSize(double(info.TotalBytes));
    d.FreeText = FormatSize(double(info.FreeBytes));
    d.GroupCaption = DriveGroupCaption(info);
    // Used space is total minus free, kept at 0 when free exceeds total, as when the total is
    // unknown and 0.
    SetUsbGauge(d, info.TotalBytes, std::max<qint64>(0, info.TotalBytes - info.FreeBytes));
    return d;
}
