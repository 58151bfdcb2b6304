#include "core/sudo_mount.h"
#include "core/drive_messages.h"
#include "core/globals.h"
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
QMutex promptMutex;
SudoPrompt installedPrompt;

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

void SetSudoPrompt(const SudoPrompt& prompt)
{
    QMutexLocker lock(&promptMutex);
    installedPrompt = prompt;
}

bool CheckSudoPassword(const QString& password)
{
    ToolResult r;
    // sudo may take seconds to refuse a password: never on the GUI thread.
    RunOffGuiThread([&] {
        const QString previous = SudoPassword;
        SudoPassword = password;
        r = RunPrivileged(SystemTool(QStringLiteral("date")), {});
        SudoPassword = previous;
    });
    if (!r.started || r.exitCode != 0)
        return false;
    // date printed its line: the password really opened sudo.
    return !r.output.trimmed().isEmpty();
}

bool AskSudoPassword(const SudoPrompt& prompt)
{
    if (!SudoAsksPassword())
        return true;
    // Only the boxes are shown on the GUI thread; the check runs elsewhere.
    bool first = true;
    for (;;) {
        const QString caption = Tr(first ? rsinsertpwd : rsinsertpwdret);
        first = false;
        std::optional<QString> answer;
        RunOnGuiThread([&] { answer = prompt.ask ? prompt.ask(caption, Tr(rsinsertpwdadmin)) : std::nullopt; });
        const QString candidate = answer.value_or(QString());
        if (candidate.isEmpty()) {
            SudoPassword.clear();
            LogLine(QStringLiteral("Sudo password not given"));
            if (prompt.refuse)
                RunOnGuiThread([&] { prompt.refuse(Tr(rsattentionplease), Tr(rsneedsudo)); });
            return false;
        }
        if (CheckSudoPassword(candidate)) {
            SudoPassword = candidate;
            return true;
        }
        LogLine(QStringLiteral("Sudo password refused"));
    }
}

bool AskSudoPassword()
{
    SudoPrompt prompt;
    {
        QMutexLocker lock(&promptMutex);
        prompt = installedPrompt;
    }
    return AskSudoPassword(prompt);
}

QStringList BlockDeviceMountPoints(const QString& mountinfo)
{
    QStringList points;
    for (const QString& line : mountinfo.split('\n', Qt::SkipEmptyParts)) {
        const QStringList f = line.split(' ');
        const qsizetype dash = f.indexOf(QStringLiteral("-"), 6);
        if (f.size() < 5 || dash < 0 || dash + 2 >= f.size())
            continue;
        const QString source = UnescapeMountField(f[dash + 2]);
        if (source.startsWith(QStringLiteral("/dev/")))
            points << UnescapeMountField(f[4]);
    }
    return points;
}

QString ReadMountInfo()
{
    QFile f(QStringLiteral("/proc/self/mountinfo"));
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(f.readAll());
}

QString FreeMountDirAmong(const QStringList& mountPoints, const QString& base)
{
    const QSet<QString> used(mountPoints.begin(), mountPoints.end());
    QString candidate = base;
    for (int n = 1; used.contains(candidate); ++n)
        candidate = base + QString::number(n);
    return candidate;
}

QString FreeMountDir(const QString& base)
{
    return FreeMountDirAmong(BlockDeviceMountPoints(ReadMountInfo()), base);
}

bool IsMountPoint(const QString& path)
{
    return BlockDeviceMountPoints(ReadMountInfo()).contains(path);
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
    const QString t = fsType.toLower();
    const bool fat = t.contains(QStringLiteral("fat")) || t == QStringLiteral("msdos");
    const bool ntfs = t.contains(QStringLiteral("ntfs"));
    if (!fat && !ntfs)
        return {};
    const auto [uid, gid] = DriveOwner();
    return QStringLiteral("uid=%1,gid=%2,umask=022").arg(uid).arg(gid);
}

bool MountDevice(const QString& device, const QString& folder, const QString& fsType)
{
    if (!QFileInfo(folder).isDir())
        RunPrivileged(SystemTool(QStringLiteral("mkdir")), {QStringLiteral("-p"), QStringLiteral("-m"), QStringLiteral("755"), folder});
    QStringList args;
    const QString options = MountOptionsFor(fsType);
    if (!options.isEmpty())
        args << QStringLiteral("-o") << options;
    args << device << folder;
    RunPrivileged(SystemTool(QStringLiteral("mount")), args);
    return IsMountPoint(folder);
}

QString Remount(const QString& fsName, const QString& currentMount, const QString& device, const QString& base)
{
    const QString folder = FreeMountDir(base);
    RunPrivileged(SystemTool(QStringLiteral("umount")), {currentMount});
    if (fsName.toLower() == QStringLiteral("fat32"))
        RunPrivileged(SystemTool(QStringLiteral("dosfslabel")), {device, QStringLiteral("VELKO")});
    MountDevice(device, folder, fsName);
    return folder;
}

QPair<QString, QString> MtoolsSkipCheckEnv() { return {QStringLiteral("MTOOLS_SKIP_CHECK"), QStringLiteral("1")}; }

QPair<QString, QString> EnsureMtoolsSkipCheck()
{
    LogLine(QStringLiteral("mtools check skipped through MTOOLS_SKIP_CHECK=1"));
    return MtoolsSkipCheckEnv();
}
