/*
 * Formats a chosen partition as FAT32 and a persistence file as ext2, re-checking each target just
 * before the privileged step. RunFormat gets the password and asks FormatRefusal whether the
 * device is still the partition the last search found. It then unmounts the device, confirms
 * through MountedAt that it is mounted nowhere, runs mkfs.vfat, mounts it again and reads its type
 * and label back with blkid. TExec runs RunFormat as a Job and reports through OnDone.
 * FormatPersistenceFile asks PersistenceRefusal, holds the file open and gives mke2fs the held
 * file's name, as the user or privileged depending on write access.
 */
#include "mediatools/format.h"

#include "core/file_primitives.h"
#include "core/listing.h"
#include "core/logs.h"
#include "core/privileged.h"
#include "core/sudo_mount.h"
#include "core/usb_detect.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
// Trimmed, so output that is only whitespace counts as empty when RunFormat joins the tools'
// outputs.
QString ToolOutput(const ToolResult& r) { return QString::fromLocal8Bit(r.output).trimmed(); }

bool PasswordReady(const ProgramContext& ctx)
{
    // The password box shows on the GUI thread while this thread waits.
    return PrivilegesReady(ctx.Password(), [&ctx] { AskSudoPassword(ctx, false); });
}
} // namespace

// Scans the block-device entries in table order; the first whose source equals device gives the
// folder, so a device mounted twice reports one folder.
QString MountedAt(const MachineSeams& machine, const QString& device)
{
    for (const auto& [source, point] : BlockDeviceMounts(ReadMountTable(machine)))
        if (source == device)
            return point;
    return {};
}

Said FormatRefusal(const ProgramContext& ctx, const FormatJob& job, const QSet<QString>& systemDisks)
{
    const QString& device = job.Device;
    // The literal name "USB" is refused along with an empty name, as no drive chosen.
    if (device.isEmpty() || device == QLatin1String("USB"))
        return Say(rsnodrivechosen);
    // Only a partition the last search offered may go on, so a name from an older search never
    // reaches mkfs.
    if (!job.SearchedDevices.contains(device))
        return Say(rsnotsearched, "%s", {device});
    struct stat st {};
    if (::stat(QFile::encodeName(device).constData(), &st) != 0)
        return Say(rsdevicegone, "%s", {device});
    // stat follows links, so a link to a block device passes as the device it points to.
    if (!S_ISBLK(st.st_mode))
        return Say(rsnotblockdevice, "%s", {device});
    const QString disk = PartitionDisk(device, ctx.Machine().sysfsRoot);
    // An empty disk name from sysfs means a whole disk or an unknown device; both are refused.
    if (disk.isEmpty())
        return Say(rsnotpartition, "%s", {device});
    if (systemDisks.contains(disk))
        return Say(rsonsystemdisk, "%s", {device});
    // The same partition as at the search: a stick swapped meanwhile may
    // have got the same name.
    const QString uuid = BlkidValue(ctx.Machine(), ctx.Password(), device, QStringLiteral("UUID"));
    // Compared without regard to letter case; two empty UUIDs are equal and let the format go on.
    if (uuid.compare(job.Uuid, Qt::CaseInsensitive) != 0) {
        // An empty UUID is shown as the rsnouuid text, so the message never has a blank gap.
        const auto shown = [](const QString& id) { return id.isEmpty() ? Say(rsnouuid) : Said(id); };
        return Say(rsotherdrive, "%s %s %s", {device, shown(uuid), shown(job.Uuid)});
    }
    return {};
}

FormatResult RunFormat(const ProgramContext& ctx, const FormatJob& job)
{
    FormatResult r;
    const auto refuse = [&r](const Said& why) {
        r.refusal = why;
        LogLine("Format refused: " + why.english);
        return r;
    };
    // The password comes first: FormatRefusal's blkid call is handed ctx.Password().
    if (!PasswordReady(ctx))
        return refuse(Say(rsnosudopassword));
    // The system disks are read at this moment, not taken from the search.
    if (const Said why = FormatRefusal(ctx, job, CurrentSystemDisks(ctx.Machine())); !why.isEmpty())
        return refuse(why);

    const PasswordHolder& pw = ctx.Password();
    const MachineSeams& machine = ctx.Machine();
    LogLine("Format " + job.Device);
    const QString before = MountedAt(machine, job.Device);
    if (!before.isEmpty()) {
        const ToolResult u = RunPrivileged(pw, SystemTool(QStringLiteral("umount")), {job.Device});
        // umountExit is -1 when umount could not start, its exit code otherwise, and 0 when
        // nothing was mounted; Success needs 0.
        r.umountExit = u.started ? u.exitCode : -1;
        r.output += ToolOutput(u);
    } else {
        r.umountExit = 0;
    }
    // mkfs on a mounted file system would wreck it: mounted nowhere now.
    if (const QString still = MountedAt(machine, job.Device); !still.isEmpty())
        return refuse(Say(rsstillmounted, "%s %s", {job.Device, still}));

    // -n sets the label VELKO that Success later checks with blkid.
    const ToolResult mk = RunPrivileged(pw, SystemTool(QStringLiteral("mkfs.vfat")),
                                        {QStringLiteral("-F"), QStringLiteral("32"), QStringLiteral("-n"),
                                         QStringLiteral("VELKO"), QStringLiteral("-I"), job.Device});
    r.mkfsExit = mk.started ? mk.exitCode : -1;
    if (const QString said = ToolOutput(mk); !said.isEmpty())
        r.output += (r.output.isEmpty() ? QString() : QStringLiteral("\n")) + said;
    // A failed mkfs leaves refusal empty; Success is false through mkfsExit, and nothing is
    // mounted.
    if (r.mkfsExit != 0) {
        LogLine("mkfs.vfat failed on " + job.Device + ": " + ToolOutput(mk));
        return r;
    }
    r.mountFolder = FreeMountDir(machine, job.MountBase);
    // A failed mount does not stop the blkid reads, so fsType and label are still reported.
    r.mounted = MountDevice(machine, pw, job.Device, r.mountFolder, QStringLiteral("vfat"));
    r.fsType = BlkidValue(machine, pw, job.Device, QStringLiteral("TYPE"));
    r.label = BlkidValue(machine, pw, job.Device, QStringLiteral("LABEL"));
    LogLine("Format of " + job.Device + (r.Success() ? " end" : " fail"));
    return r;
}

TExec::TExec(const ProgramContext& program, const FormatJob& job) : Job(program), job_(job)
{
    setObjectName(QStringLiteral("TExec"));
    // Registered so FormatResult can travel in OnDone across threads.
    qRegisterMetaType<FormatResult>();
}

JobResult TExec::Run()
{
    try {
        result_ = RunFormat(Program(), job_);
    } catch (const std::exception& e) {
        result_.refusal = Say(rsformatstopped, "%s", {QString::fromUtf8(e.what())});
        LogLine("Format refused: " + result_.refusal.english);
    }
    // When the tools fail without a refusal, the failure text is empty; the details stay in
    // result_.
    return result_.Success() ? JobResult::Success() : JobResult::Failure(result_.refusal.english);
}

void TExec::Finished(const JobResult& result)
{
    // Run() never ends as stopped: this job was stopped before it began.
    if (result.end == JobEnd::Stopped)
        result_.refusal = Say(rsstoppedbeforebegan);
    // Emitted in every case, with the result as far as Run got, or a default one with
    // rsstoppedbeforebegan.
    emit OnDone(job_.LabelText, result_);
}

// completeBaseName drops the folder and only the last extension: "a.b.img" gives "a.b".
QString PersistenceLabel(const QString& path) { return QFileInfo(path).completeBaseName(); }

Said PersistenceRefusal(const MachineSeams& machine, const QString& path)
{
    struct stat st {};
    // lstat does not follow links, so the S_ISLNK test below sees a link itself.
    if (path.isEmpty() || ::lstat(QFile::encodeName(path).constData(), &st) != 0)
        return Say(rspersnotexist, "%s", {path});
    if (S_ISLNK(st.st_mode))
        return Say(rsperslink, "%s", {path});
    if (!S_ISREG(st.st_mode))
        return Say(rspersnotregular, "%s", {path});
    // A file a loop device reads from may be mounted: never under its feet.
    const QString real = QFileInfo(path).canonicalFilePath();
    // Each loop* folder under the sysfs block folder is one loop device; its loop/backing_file
    // names the file it reads.
    const QDir block(machine.sysfsRoot + "/block");
    for (const QString& dev : block.entryList({QStringLiteral("loop*")}, QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile f(block.filePath(dev + "/loop/backing_file"));
        // Loop devices without a readable backing_file, such as unattached ones, are skipped.
        if (!f.open(QIODevice::ReadOnly))
            continue;
        QString backing = QString::fromLocal8Bit(f.readAll()).trimmed();
        // Both the text as written and its canonical form are compared, so a backing path recorded
        // through a link still matches.
        if (backing == real || QFileInfo(backing).canonicalFilePath() == real)
            return Say(rspersinuse, "%s %s", {path, "/dev/" + dev});
    }
    return {};
}

PersistenceResult FormatPersistenceFile(const ProgramContext& ctx, const QString& path)
{
    PersistenceResult r;
    // The label is set before the checks, so it is present even in a refused result.
    r.label = PersistenceLabel(path);
    if (const Said why = PersistenceRefusal(ctx.Machine(), path); !why.isEmpty()) {
        r.refusal = why;
        LogLine("Persistence file " + path + " not formatted: " + why.english);
        return r;
    }
    // mke2fs, privileged where the user may not write the file, is handed
    // the file held here, never its path: whatever is put at the path after
    // the look above, it formats the file that was looked at or nothing.
    const UniqueFd held = HoldRegularAt(AT_FDCWD, QFile::encodeName(path), false);
    if (!held.Valid()) {
        // errno from HoldRegularAt picks the message: ELOOP for a link, EINVAL for a non-regular
        // file, anything else for a missing file.
        r.refusal = errno == ELOOP    ? Say(rsperslink, "%s", {path})
                    : errno == EINVAL ? Say(rspersnotregular, "%s", {path})
                                      : Say(rspersnotexist, "%s", {path});
        LogLine("Persistence file " + path + " not formatted: " + r.refusal.english);
        return r;
    }
    const QStringList args{QStringLiteral("-F"), QStringLiteral("-L"), r.label, HeldFileName(held.Get())};
    ToolResult t;
    // Write access is tested on the held file's name; only when the user cannot write it is the
    // password needed.
    if (::access(QFile::encodeName(HeldFileName(held.Get())).constData(), W_OK) == 0) {
        t = RunTool(SystemTool(QStringLiteral("mke2fs")), args);
    } else {
        if (!PasswordReady(ctx)) {
            r.refusal = Say(rsnosudopassword);
            LogLine("Persistence file " + path + " not formatted: " + r.refusal.english);
            return r;
        }
        r.privileged = true;
        t = RunPrivileged(ctx.Password(), SystemTool(QStringLiteral("mke2fs")), args);
    }
    // -1 marks a tool that could not start, so Success fails without a real exit code.
    r.exitCode = t.started ? t.exitCode : -1;
    r.output = ToolOutput(t);
    LogLine("Persistence file " + path + (r.Success() ? " formatted" : " not formatted: " + r.output));
    return r;
}
