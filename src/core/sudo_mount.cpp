#include "core/sudo_mount.h"
#include "core/listing.h"
#include "core/drive_messages.h"
#include "core/password_holder.h"
#include "core/program_context.h"
#include "core/gui_thread.h"
#include "core/logs.h"
#include "core/privileged.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QSet>
#include <unistd.h>

namespace {
// mountinfo writes blanks, tabs, line feeds and backslashes as \ooo.
QString UnescapeMountField(const QString& field)
{
    const QByteArray in = field.toUtf8();
    QByteArray out;
    for (qsizetype i = 0; i < in.size(); ++i) {
        if (in[i] == '\\' && i + 3 < in.size()) {
            const QByteArray digits = in.mid(i + 1, 3);
            bool ok = digits.size() == 3;
            for (char c : digits)
                ok = ok && c >= '0' && c <= '7';
            if (ok) {
                out += char(digits.toInt(nullptr, 8));
                i += 3;
                continue;
            }
        }
        out += in[i];
    }
    return QString::fromUtf8(out);
}

// The user the files of a mounted drive belong to: the one who runs the
// program, or the one who started it through sudo.
QPair<uint, uint> DriveOwner()
{
    uint uid = ::getuid(), gid = ::getgid();
    if (uid == 0) {
        bool okU = false, okG = false;
        const uint su = qEnvironmentVariable("SUDO_UID").toUInt(&okU);
        const uint sg = qEnvironmentVariable("SUDO_GID").toUInt(&okG);
        if (okU && okG) {
            uid = su;
            gid = sg;
        }
    }
    return {uid, gid};
}
} // namespace

bool CheckSudoPassword(const QString& candidate)
{
    // The candidate goes into a holder of its own: the one the workers use is
    // not touched while it is tried.
    PasswordHolder probe;
    probe.AcceptChecked(candidate, [](const QString&) { return true; });
    const ToolResult r = RunPrivileged(probe, SystemTool(QStringLiteral("date")), {});
    if (!r.started || r.exitCode != 0)
        return false;
    // date printed its line: the password really opened sudo.
    return !r.standardOutput.trimmed().isEmpty();
}

bool AskSudoPassword(const ProgramContext& ctx, bool quitWhenRefused)
{
    if (!SudoAsksPassword())
        return true;
    // Only the boxes are shown on the GUI thread; the check runs elsewhere.
    UiPrompts& ui = ctx.Prompts();
    bool first = true;
    for (;;) {
        const QString caption = Tr(first ? rsinsertpwd : rsinsertpwdret);
        first = false;
        std::optional<QString> answer;
        RunOnGuiThread([&] { answer = ui.askText(caption, Tr(rsinsertpwdadmin), true); });
        QString candidate = answer.value_or(QString());
        if (candidate.isEmpty()) {
            ctx.Password().Clear();
            LogLine(QStringLiteral("Sudo password not given"));
            RunOnGuiThread([&] {
                ui.message(Tr(rsattentionplease), Tr(rsneedsudo), Severity::Error);
                // Where nothing else may run without the password, the program stops.
                if (quitWhenRefused)
                    ui.requestQuit(0);
            });
            return false;
        }
        const bool taken = ctx.Password().AcceptChecked(candidate, CheckSudoPassword);
        candidate.fill(QChar(0));
        if (taken)
            return true;
        LogLine(QStringLiteral("Sudo password refused"));
    }
}

QList<MountEntry> ParseMountTable(const QString& mountinfo)
{
    QList<MountEntry> out;
    for (const QString& line : mountinfo.split('\n', Qt::SkipEmptyParts)) {
        const QStringList f = line.split(' ');
        const qsizetype dash = f.indexOf(QStringLiteral("-"), 6);
        if (f.size() < 5 || dash < 0 || dash + 2 >= f.size())
            continue;
        out << MountEntry{f[2], UnescapeMountField(f[4]), f[dash + 1], UnescapeMountField(f[dash + 2])};
    }
    return out;
}

QList<QPair<QString, QString>> BlockDeviceMounts(const QString& mountinfo)
{
    QList<QPair<QString, QString>> mounts;
    for (const MountEntry& m : ParseMountTable(mountinfo))
        if (m.source.startsWith(QStringLiteral("/dev/")))
            mounts << qMakePair(m.source, m.mountPoint);
    return mounts;
}

QStringList BlockDeviceMountPoints(const QString& mountinfo)
{
    QStringList points;
    for (const auto& [source, point] : BlockDeviceMounts(mountinfo))
        points << point;
    return points;
}

QString FreeMountDirAmong(const QStringList& mountPoints, const QString& base)
{
    const QSet<QString> used(mountPoints.begin(), mountPoints.end());
    QString candidate = base;
    for (int n = 1; used.contains(candidate); ++n)
        candidate = base + QString::number(n);
    return candidate;
}

QString FreeMountDir(const MachineSeams& machine, const QString& base)
{
    return FreeMountDirAmong(BlockDeviceMountPoints(ReadMountTable(machine)), base);
}

bool IsMountPoint(const MachineSeams& machine, const QString& path)
{
    return BlockDeviceMountPoints(ReadMountTable(machine)).contains(path);
}

QString SystemTool(const QString& name)
{
    for (const char* dir : {"/usr/sbin", "/usr/bin", "/sbin", "/bin"}) {
        const QFileInfo fi(QString::fromLatin1(dir) + "/" + name);
        if (fi.isFile() && fi.isExecutable())
            return fi.filePath();
    }
    // Never a bare name: the search path of a root process is not ours to trust.
    return {};
}

QString MountOptionsFor(const QString& fsType)
{
    const QString safe = QStringLiteral("nosuid,nodev");
    const QString t = fsType.toLower();
    const bool fat = t.contains(QStringLiteral("fat")) || t == QStringLiteral("msdos");
    const bool ntfs = t.contains(QStringLiteral("ntfs"));
    if (!fat && !ntfs)
        return safe;
    // These file systems keep no modes of their own: the mount's mask is
    // every file's. umask=077 keeps every other user out, as udisks2 mounts
    // removable media, so no one else can open, let alone lock, a run's
    // record there, nor put a name in a folder.
    const auto [uid, gid] = DriveOwner();
    return safe + QStringLiteral(",uid=%1,gid=%2,umask=077").arg(uid).arg(gid);
}

bool MountArgsKeepNoSuidNoDev(const QStringList& args)
{
    // Only the line MountDevice makes: "-o <options> <device> <folder>".
    // mount knows many ways to change what a line does (clustered short
    // options, an fstab of the caller's, a move or a bind of a mount that
    // keeps its own flags); none of them is ever needed, so a word of the
    // line other than the one "-o" that starts with "-" refuses it.
    if (args.size() != 4 || args[0] != QLatin1String("-o"))
        return false;
    for (qsizetype i = 1; i < args.size(); ++i)
        if (args[i].isEmpty() || args[i].startsWith(QLatin1Char('-')))
            return false;
    // The options are the program's own for a drive, word for word: mount
    // reads quotes in them ('x-a="b,nosuid,nodev,"' is one option) and more
    // besides, so a reading of ours that splits at commas could be told a
    // line that keeps suid and dev.
    return args[1] == MountOptionsFor(QString()) || args[1] == MountOptionsFor(QStringLiteral("vfat"));
}

bool MountDevice(const MachineSeams& machine, const PasswordHolder& password, const QString& device,
                 const QString& folder, const QString& fsType)
{
    if (!QFileInfo(folder).isDir())
        RunPrivileged(password, SystemTool(QStringLiteral("mkdir")),
                      {QStringLiteral("-p"), QStringLiteral("-m"), QStringLiteral("755"), folder});
    const QStringList args{QStringLiteral("-o"), MountOptionsFor(fsType), device, folder};
    RunPrivileged(password, SystemTool(QStringLiteral("mount")), args);
    return IsMountPoint(machine, folder);
}

QString Remount(const MachineSeams& machine, const PasswordHolder& password, const QString& fsName,
                const QString& currentMount, const QString& device, const QString& base)
{
    const QString folder = FreeMountDir(machine, base);
    RunPrivileged(password, SystemTool(QStringLiteral("umount")), {currentMount});
    if (fsName.toLower() == QStringLiteral("fat32"))
        RunPrivileged(password, SystemTool(QStringLiteral("dosfslabel")), {device, QStringLiteral("VELKO")});
    MountDevice(machine, password, device, folder, fsName);
    return folder;
}

QPair<QString, QString> MtoolsSkipCheckEnv() { return {QStringLiteral("MTOOLS_SKIP_CHECK"), QStringLiteral("1")}; }

QPair<QString, QString> EnsureMtoolsSkipCheck()
{
    LogLine(QStringLiteral("mtools check skipped through MTOOLS_SKIP_CHECK=1"));
    return MtoolsSkipCheckEnv();
}
