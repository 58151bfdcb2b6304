#include "builder/bootable.h"
#include "builder/rule_messages.h"
#include "builder/target_check.h"

#include "core/drive_files.h"
#include "core/file_primitives.h"
#include "core/logs.h"
#include "core/privileged.h"
#include "core/run_mark.h"
#include "core/sudo_mount.h"
#include "core/usb_detect.h"
#include "core/utils.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QRegularExpression>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace buildmsg;

namespace bootable {

namespace {

QMutex opsMutex;
DriveOps* customOps = nullptr;

QString Unescape(QString s)
{
    s.replace("\\040", " ").replace("\\011", "\t").replace("\\012", "\n").replace("\\134", "\\");
    return s;
}

// Mount point -> file-system type, from the kernel's own table (loop mounts
// and FUSE mounts show there too, unlike a grep for "/dev/" in mount output).
QString MountedType(const QString& mountPoint)
{
    QFile f("/proc/self/mountinfo");
    if (!f.open(QIODevice::ReadOnly))
        return {};
    const QString want = QDir::cleanPath(mountPoint);
    QString type;
    for (const QByteArray& line : f.readAll().split('\n')) {
        const QList<QByteArray> parts = line.split(' ');
        if (parts.size() < 10)
            continue;
        if (Unescape(QString::fromUtf8(parts[4])) != want)
            continue;
        const int dash = parts.indexOf("-");
        if (dash > 0 && dash + 1 < parts.size())
            type = QString::fromUtf8(parts[dash + 1]); // the last mount on top wins
    }
    return type;
}

bool IsMounted(const QString& mountPoint) { return !MountedType(mountPoint).isEmpty(); }

void LogTool(const QString& what, const ToolResult& r)
{
    LogLine(what + " exit " + QString::number(r.exitCode));
    const QString out = QString::fromUtf8(r.output).trimmed();
    if (!out.isEmpty())
        LogLine(what + ": " + out.left(2000));
}

} // namespace

DriveOps SystemDriveOps(std::shared_ptr<PasswordHolder> password, const MachineSeams& machine)
{
    if (!password)
        password = std::make_shared<PasswordHolder>();
    // The operations outlive the call: they keep the machine they were given.
    const auto seen = std::make_shared<const MachineSeams>(machine);
    DriveOps ops;
    ops.Sync = [] { ::sync(); };
    ops.SyncFileSystem = [](const QString& mountPoint, QString* why) {
        const int fd = ::open(QFile::encodeName(mountPoint).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        const bool ok = fd >= 0 && ::syncfs(fd) == 0;
        const int err = errno;
        if (fd >= 0)
            ::close(fd);
        if (!ok && why)
            *why = QString::fromLocal8Bit(std::strerror(err));
        return ok;
    };
    ops.Unmount = [password](const QString& mountPoint, const QString&) {
        LogTool("umount " + mountPoint, RunPrivileged(*password, SystemTool("umount"), {mountPoint}));
        return !IsMounted(mountPoint);
    };
    ops.Relabel = [password](const QString& device, const QString& label) {
        const ToolResult r = RunPrivileged(*password, SystemTool("fatlabel"), {device, label});
        LogTool("fatlabel " + device, r);
        return r.started && r.exitCode == 0;
    };
    ops.Mount = [password, seen](const QString& device, const QString& mountPoint, const QString& fileSystem) {
        return MountDevice(*seen, *password, device, mountPoint,
                           IsFatFileSystem(fileSystem) ? QStringLiteral("vfat") : fileSystem);
    };
    ops.FreeMountDir = [seen] { return FreeMountDir(*seen); };
    ops.VerifyTarget = [seen](const UsbTarget& t) { return VerifyTargetNow(*seen, t); };
    ops.TableType = [password, seen](const QString& disk) {
        return BlkidValue(*seen, *password, disk, QStringLiteral("PTTYPE"));
    };
    ops.RunAsRoot = [password](const QString& program, const QStringList& args) {
        return RunPrivileged(*password, program, args);
    };
    ops.RunInstaller = [password](const QString& installer, const QStringList& args) {
        PrivilegedCommand cmd;
        cmd.program = installer;
        cmd.args = args;
        // The installer reads the partition through mtools: the skip-check
        // setting goes in its environment, /etc/mtools.conf stays untouched.
        cmd.env = {MtoolsSkipCheckEnv()};
        return RunPrivileged(*password, cmd);
    };
    return ops;
}

void SetDriveOps(const DriveOps& ops)
{
    QMutexLocker lock(&opsMutex);
    delete customOps;
    customOps = new DriveOps(ops);
}

void ResetDriveOps()
{
    QMutexLocker lock(&opsMutex);
    delete customOps;
    customOps = nullptr;
}

DriveOps CurrentDriveOps(const ProgramContext& program)
{
    QMutexLocker lock(&opsMutex);
    return customOps ? *customOps : SystemDriveOps(program.password, program.Machine());
}

bool NeedsRelabel(const QString& label)
{
    // FAT pads a label with blanks; anything else, case included, differs.
    return label.trimmed() != DriveLabel;
}

bool IsFatFileSystem(const QString& fileSystem, const QString& mountPoint)
{
    QString fs = fileSystem.trimmed().toUpper();
    if (fs.isEmpty() && !mountPoint.isEmpty())
        fs = MountedType(mountPoint).toUpper();
    // FAT12/16/32, VFAT, "W95 FAT32 (LBA)"; exFAT is another file system
    // that neither the installer nor the FAT mount options fit.
    return fs.contains("FAT") && !fs.contains("EXFAT");
}

QStringList InstallerArgs(const QString& dir, const QString& partition) { return {"-i", "-f", "-d", dir, partition}; }

std::optional<BootDisk> BootDiskOf(const QString& partition)
{
    // sda1, vdb2, hdc1, xvda1: the disk's name ends in a letter.
    static const QRegularExpression lettered(QStringLiteral("^(/dev/(?:sd|vd|hd|xvd)[a-z]+)([1-9][0-9]*)$"));
    // nvme0n1p1, mmcblk0p1, loop0p1: the disk's name ends in a digit, so a "p" comes between.
    static const QRegularExpression numbered(
        QStringLiteral("^(/dev/(?:nvme[0-9]+n[0-9]+|mmcblk[0-9]+|loop[0-9]+))p([1-9][0-9]*)$"));
    for (const QRegularExpression* re : {&lettered, &numbered}) {
        const QRegularExpressionMatch m = re->match(partition);
        if (m.hasMatch())
            return BootDisk{m.captured(1), m.captured(2).toInt()};
    }
    return std::nullopt;
}

QStringList BootCodeArgs(const QString& mbrFile, const QString& disk)
{
    return {"if=" + mbrFile, "of=" + disk, QStringLiteral("bs=%1").arg(kBootCodeBytes), "count=1",
            "conv=notrunc,fsync"};
}

QStringList ActivateArgs(const BootDisk& target)
{
    return {"--activate", "--no-reread", "--no-tell-kernel", target.disk, QString::number(target.number)};
}

Said BootCodeRefusal(const DriveOps& ops, const QSet<QString>& systemDisks, const QString& partition, BootDisk* out)
{
    // A /dev/disk/by-id link names the same device as the kernel's name.
    const QString real = QFileInfo(partition).canonicalFilePath();
    const std::optional<BootDisk> d = BootDiskOf(real.isEmpty() ? partition : real);
    if (!d)
        return Say(rsbootcodenodisk, "%s", {partition});
    // The boot code starts a primary partition only (1 to 4 in the table).
    if (d->number > 4)
        return Say(rsbootcodenotprimary, "%s", {partition});
    if (systemDisks.contains(d->disk.mid(5)))
        return Say(rsbootcodesystemdisk, "%s", {d->disk});
    const QString table = ops.TableType ? ops.TableType(d->disk) : QString();
    if (table != QStringLiteral("dos"))
        return Say(rsbootcodenotmbr, "%s %s", {d->disk, table.isEmpty() ? QStringLiteral("none") : table});
    if (out)
        *out = *d;
    return {};
}

Said WriteBootCode(const DriveOps& ops, const QString& mbrFile, const BootDisk& target)
{
    // A short or overlong file is not the boot code the archive promised.
    if (QFileInfo(mbrFile).size() != kBootCodeBytes)
        return Say(rsbootcodemissing, "%s", {QFileInfo(mbrFile).fileName()});
    auto failed = [&](const ToolResult& r) {
        const QString out = QString::fromUtf8(r.output).trimmed();
        return Say(rsbootcodefailed, "%s %s",
                   {target.disk, out.isEmpty() ? QStringLiteral("exit %1").arg(r.exitCode) : out.left(300)});
    };
    // The boot code first: sfdisk rewrites the sector it read, boot code included.
    const ToolResult dd = ops.RunAsRoot(QStringLiteral("dd"), BootCodeArgs(mbrFile, target.disk));
    LogTool("dd boot code to " + target.disk, dd);
    if (!dd.started || dd.exitCode != 0)
        return failed(dd);
    const ToolResult active = ops.RunAsRoot(QStringLiteral("sfdisk"), ActivateArgs(target));
    LogTool("sfdisk activate " + target.disk, active);
    if (!active.started || active.exitCode != 0)
        return failed(active);
    return {};
}

namespace {
// A file of the loader's folder, below the drive's mount folder as it is now
// (a relabel mounts the drive elsewhere).
QString LoaderFolderFile(const UsbTarget& t, const QString& sub, const QString& name)
{
    return t.MountPoint + "/" + sub + "/" + name;
}
const QString LoaderName = QStringLiteral("ldlinux.sys");
const QString PrevLoaderName = QStringLiteral("ldlinux.sys.velko-prev");

// Why nothing may be written (empty: it may): a loader folder off the drive,
// a target the drive's checks refuse, a disk that may not take the boot code
// (bootDisk gets the one that may).
Said InstallRefusal(const DriveOps& ops, const MachineSeams& machine, const UsbTarget& t, const QString& sub,
                    bool writeBootCode, BootDisk* bootDisk)
{
    // The old loader is moved aside and maybe back: never through a link that
    // would carry the move out of the drive.
    if (DrivePathNoLinks(t.MountPoint, sub + "/" + LoaderName).isEmpty())
        return Say(rsloaderfolderoutside, "%s", {t.MountPoint + "/" + sub});
    if (ops.VerifyTarget) {
        const Said why = ops.VerifyTarget(t);
        if (!why.isEmpty())
            return why;
    }
    // Whether the disk may take the boot code is settled before anything is
    // written, so a refused disk gets neither loader nor boot code.
    return writeBootCode ? BootCodeRefusal(ops, SearchSystemDisks(machine), t.Partition, bootDisk) : Said();
}

// The loader's folder on the drive as it is mounted now (a relabel mounts
// it elsewhere), taken from the mount folder's handle without a link at any
// step (made when missing); the loader and its old copy are moved relative
// to it.
UniqueFd LoaderFolder(const UsbTarget& t, const QString& sub)
{
    const UniqueFd mount = OpenFolder(t.MountPoint);
    return mount.Valid() ? MakeFoldersBeneath(mount.Get(), sub) : UniqueFd();
}
bool IsThere(int folder, const QString& name)
{
    struct stat st {};
    return ::fstatat(folder, QFile::encodeName(name).constData(), &st, AT_SYMLINK_NOFOLLOW) == 0;
}
bool MoveIn(int folder, const QString& from, const QString& to)
{
    return ::renameat(folder, QFile::encodeName(from).constData(), folder, QFile::encodeName(to).constData()) == 0;
}

// Moves an old loader aside: only a file the installer writes now counts.
// False, with the reason in res, when it stays in the way.
bool MoveOldLoaderAside(const UsbTarget& t, const QString& sub, bool& hadOld, InstallResult& res)
{
    const QString loader = LoaderFolderFile(t, sub, LoaderName);
    const UniqueFd folder = LoaderFolder(t, sub);
    if (!folder.Valid()) {
        res.message = Say(rsloaderfolderoutside, "%s", {t.MountPoint + "/" + sub});
        LogLine(res.message.english);
        return false;
    }
    ::unlinkat(folder.Get(), QFile::encodeName(PrevLoaderName).constData(), 0);
    hadOld = IsThere(folder.Get(), LoaderName);
    if (hadOld && !MoveIn(folder.Get(), LoaderName, PrevLoaderName)) {
        res.message = Say(rsoldloaderstays, "%s", {loader});
        LogLine(res.message.english);
        return false;
    }
    return true;
}

void RelabelToVelko(const DriveOps& ops, UsbTarget& t, InstallResult& res)
{
    LogLine("MtoolSkip added; rename label of USB " + t.Partition);
    const QString old = t.UsbLabel.trimmed();
    const bool relabelled = ops.Relabel && ops.Relabel(t.Device, DriveLabel);
    if (relabelled)
        t.UsbLabel = DriveLabel;
    const Said note = Say(relabelled ? rsdriverelabelled : rsdrivenotrelabelled, "%s", {old});
    res.labelNote = note.shown;
    LogLine(note.english);
    if (ops.FreeMountDir)
        t.MountPoint = ops.FreeMountDir();
}

// A FAT drive is unmounted for the installer (and relabelled when asked).
// False, with the reason in res, when it stays mounted.
bool UnmountForInstaller(const DriveOps& ops, UsbTarget& t, bool relabelToVelko, InstallResult& res)
{
    if (!ops.Unmount || !ops.Unmount(t.MountPoint, t.Device)) {
        res.message = Say(rsdrivenotunmounted, "%s", {t.MountPoint});
        LogLine(res.message.english);
        return false;
    }
    if (relabelToVelko && NeedsRelabel(t.UsbLabel))
        RelabelToVelko(ops, t, res);
    return true;
}

ToolResult RunSyslinuxInstaller(const DriveOps& ops, const UsbTarget& t, const QString& installer, const QString& dir,
                                bool remount)
{
    LogLine("Fixing syslinux");
    const ToolResult r = ops.RunInstaller ? ops.RunInstaller(installer, InstallerArgs(dir, t.Partition)) : ToolResult{};
    LogTool("syslinux", r);
    if (remount) {
        if (!ops.Mount || !ops.Mount(t.Device, t.MountPoint, t.FileSystem.isEmpty() ? "FAT32" : t.FileSystem))
            LogLine("The drive could not be mounted again on " + t.MountPoint);
    }
    LogLine("Syslinux fixed");
    return r;
}

// The loader the installer wrote stays, the old one goes; without a new
// one the old one comes back.
void SettleLoader(const UsbTarget& t, const QString& sub, const QString& dir, const ToolResult& r, InstallResult& res)
{
    const UniqueFd folder = LoaderFolder(t, sub);
    struct stat st {};
    res.installed = folder.Valid() &&
                    ::fstatat(folder.Get(), QFile::encodeName(LoaderName).constData(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
                    S_ISREG(st.st_mode);
    if (res.installed) {
        ::unlinkat(folder.Get(), QFile::encodeName(PrevLoaderName).constData(), 0);
        return;
    }
    res.message = Say(r.started ? rsnoloaderwritten : rsnoloaderinstaller, "%s %s", {dir, t.Partition});
    if (folder.Valid() && IsThere(folder.Get(), PrevLoaderName))
        MoveIn(folder.Get(), PrevLoaderName, LoaderName);
}

void WriteBootCodeAfterLoader(const DriveOps& ops, const QString& bootCode, const BootDisk& bootDisk,
                              const UsbTarget& t, InstallResult& res)
{
    res.message = WriteBootCode(ops, bootCode, bootDisk);
    res.bootCodeWritten = res.message.isEmpty();
    if (!res.bootCodeWritten) {
        LogLine(res.message.english);
        return;
    }
    const Said note = Say(rsbootcodewritten, "%s %s", {bootDisk.disk, t.Partition});
    res.bootCodeNote = note.shown;
    LogLine(note.english);
}
} // namespace

InstallResult InstallSyslinux(const ProgramContext& program, UsbTarget& t, const QString& installer, const QString& dir,
                              bool relabelToVelko, const QString& bootCode)
{
    InstallResult res;
    const DriveOps ops = CurrentDriveOps(program);
    const QString sub = dir.startsWith('/') ? dir.mid(1) : dir;
    BootDisk bootDisk;
    const bool writeBootCode = !bootCode.isEmpty() && ops.RunAsRoot;
    res.message = InstallRefusal(ops, program.Machine(), t, sub, writeBootCode, &bootDisk);
    if (!res.message.isEmpty()) {
        LogLine(res.message.english);
        return res;
    }
    bool hadOld = false;
    if (!MoveOldLoaderAside(t, sub, hadOld, res))
        return res;
    const bool fat = IsFatFileSystem(t.FileSystem, t.MountPoint);
    if (ops.Sync)
        ops.Sync();
    const bool unmounted = fat && UnmountForInstaller(ops, t, relabelToVelko, res);
    if (fat && !unmounted) {
        if (const UniqueFd folder = LoaderFolder(t, sub); hadOld && folder.Valid())
            MoveIn(folder.Get(), PrevLoaderName, LoaderName);
        return res;
    }
    const ToolResult r = RunSyslinuxInstaller(ops, t, installer, dir, unmounted);
    SettleLoader(t, sub, dir, r, res);
    if (res.installed && writeBootCode)
        WriteBootCodeAfterLoader(ops, bootCode, bootDisk, t, res);
    return res;
}

bool MakeUsbBootable(const ProgramContext& program, UsbTarget& t, const StepEvents& ev)
{
    const QString text = " ..." + Tr(rsstartusbboot) + " -->";
    ev.panel(text, 1);
    ev.report(text);
    const QString installer = buildsteps::ExtractPayloadTool(program, "syslinux_linux");
    // The BIOS starts the disk's boot code, which starts the active partition's loader.
    const QString mbr = buildsteps::ExtractPayloadTool(program, "mbr.bin");
    if (NeedsRelabel(t.UsbLabel))
        LogLine("Adding MtoolSkip");
    bool success = false;
    Said why = Say(rsinstallermissing, "%s %s", {QStringLiteral("syslinux_linux"), program.appDir + "/VELKO_1"});
    if (mbr.isEmpty() && !installer.isEmpty())
        why = Say(rsbootcodemissing, "%s", {QStringLiteral("mbr.bin")});
    if (!installer.isEmpty() && !mbr.isEmpty()) {
        const InstallResult r = InstallSyslinux(program, t, installer, "/VELKO", true, mbr);
        success = r.installed && (r.bootCodeWritten || !CurrentDriveOps(program).RunAsRoot);
        why = r.message;
        if (!r.labelNote.isEmpty())
            ev.report(r.labelNote);
        if (!r.bootCodeNote.isEmpty())
            ev.report(r.bootCodeNote);
    }
    buildsteps::RemovePayloadTool(program, installer);
    buildsteps::RemovePayloadTool(program, mbr);
    if (success) {
        ev.panel(Tr(rsusbbootable), 1);
        ev.report(" ..." + Tr(rsusbbootable2) + "!");
        LogLine("USB bootable");
    } else {
        ev.report(Tr(rsusbnobootable));
        if (!why.isEmpty())
            ev.report(why.shown);
        LogLine("USB not bootable: " + why.english);
    }
    return success;
}

QStringList GenisoimageArgs(const QString& isoFile, const QString& root)
{
    return {"-v",
            "-r",
            "-iso-level",
            "4",
            "-volid",
            "velko",
            "-b",
            "VELKO/isolinux.bin",
            "-c",
            "boot.cat",
            "-no-emul-boot",
            "-boot-load-size",
            "4",
            "-boot-info-table",
            "-o",
            isoFile,
            root};
}

bool RunGenisoimage(const QString& program, const QString& isoFile, const QString& root, QString* output, Said* refused)
{
    const auto say = [output](const QString& line) {
        if (output)
            *output += "\n" + line;
    };
    // genisoimage writes a file made in the ISO folder for it alone and held
    // here: unnamed where the file system has such files, else under a
    // temporary name carrying the run's token, made O_CREAT | O_EXCL through
    // the folder's handle (never over anything) and named in the folder's
    // record while it stands. It is handed that file as
    // /proc/<pid>/fd/<n>, which it reopens and writes whole, so no name in
    // the folder leads its writes anywhere else. No folder is made in the
    // ISO folder: it may be a team's, or a share that shows every file as
    // another user's, where no folder could be told for the program's own.
    // The image takes its name only once genisoimage ended well: a failure
    // (a full disk) never leaves a cut image under the chosen name, and an
    // old image of that name stays until the new one is whole.
    const QFileInfo target(isoFile);
    const UniqueFd folder = OpenFolder(target.absolutePath());
    if (!folder.Valid()) {
        if (output)
            *output = isoFile + ": " + SystemError(errno).english;
        return false;
    }
    // The record of the folder held, wherever its path leads by now.
    const runmark::FolderRecord record(folder.Get());
    if (record.Refused()) {
        if (refused)
            *refused = record.Failure();
        if (output)
            *output = record.Failure().english;
        return false;
    }
    // Named from the start (".<name>.velko-<token>-<tail>", hidden), so a
    // build killed meanwhile leaves a part the next start's sweep finds.
    const QByteArray name = QFile::encodeName(target.fileName());
    FileBeside image(folder.Get(), "." + name, false);
    if (!image.IsOpen()) {
        if (output)
            *output = isoFile + ": " + image.Why().english;
        return false;
    }
    const ToolResult r = RunTool(program, GenisoimageArgs(HeldFileName(image.Fd()), root));
    if (output)
        *output = QString::fromUtf8(r.output);
    struct stat st {};
    bool ok = r.started && r.exitCode == 0 && ::fstat(image.Fd(), &st) == 0 && st.st_size > 0;
    // In place of an earlier image of that name, as ever; a link put there
    // is replaced, never written through.
    if (ok && !image.PlaceOver(name, false)) {
        say(isoFile + ": " + image.Why().english);
        ok = false;
    }
    return ok;
}

bool BuildIsoImage(const ProgramContext& program, const QString& tempFolder, const QString& isoFile,
                   const StepEvents& ev)
{
    ev.panel(Tr(rsbuildingiso), 1);
    LogLine("Building iso from " + tempFolder + " to " + isoFile);
    const QString tool = buildsteps::ExtractPayloadTool(program, "genisoimage");
    if (tool.isEmpty()) {
        LogLine("ISO " + isoFile + " not created");
        ShowAndLog(ev.Report,
                   Say(rsinstallermissing, "%s %s", {QStringLiteral("genisoimage"), program.appDir + "/VELKO_1"}));
        return false;
    }
    QString out;
    Said refused;
    const bool ok = RunGenisoimage(tool, isoFile, tempFolder, &out, &refused);
    buildsteps::RemovePayloadTool(program, tool);
    if (ok) {
        LogLine("ISO " + isoFile + " built");
    } else {
        LogLine("ISO " + isoFile + " not created");
        if (!refused.isEmpty()) {
            ShowAndLog(ev.Report, refused);
            return false;
        }
        // The tail of genisoimage's own words says why (no room, bad path ...).
        const QStringList lines = out.trimmed().split('\n');
        for (const QString& l : lines.mid(qMax(0, int(lines.size()) - 3)))
            if (!l.trimmed().isEmpty())
                ev.report(l.trimmed());
        if (SaysNoSpace(out))
            ShowAndLog(ev.Report, Say(rsnospaceon, "%s", {QFileInfo(isoFile).absolutePath()}));
    }
    return ok;
}

} // namespace bootable
