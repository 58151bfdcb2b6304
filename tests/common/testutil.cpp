#include "testutil.h"
#include "core/write_behind.h"
#include "core/keys.h"
#include "core/logs.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <stdexcept>
#include <unistd.h>

namespace {
// Every window a test makes checks connectivity on activation: without a
// PingHost of its own, it pings this machine and never a public host.
const bool kPingStaysLocal = [] {
    // Set at static initialization, before main and before any test, and it overwrites any value
    // the environment gave.
    qputenv("VELKO_PING_HOST", "127.0.0.1");
    return true;
}();
} // namespace

// The current log folder is saved in the initializer, before the body moves logging into the
// temporary folder.
TempProgramFolder::TempProgramFolder() : previousLogFolder_(LogFolder())
{
    QDir(dir_.path()).mkpath(QStringLiteral("log"));
    QDir(dir_.path()).mkpath(QStringLiteral("CFG"));
    SetLogFolder(dir_.path() + "/log");
    // Made only after log/ and CFG/ exist, so the context sees the folder laid out.
    ctx_ = MakeProgramContext(dir_.path());
}

TempProgramFolder::~TempProgramFolder() { SetLogFolder(previousLogFolder_); }

// Replaces only the keys; other changes a test made to the context stay.
void TempProgramFolder::ReloadKeys() { ctx_.keys = ReadProgramKeys(KeysFilePath(ctx_.appDir)); }

void HoldPassword(const ProgramContext& ctx, const QString& password)
{
    // The check passed in accepts any text, so the given password is held without a real check.
    ctx.Password().AcceptChecked(password, [](const QString&) { return true; });
}

QByteArray ReadWholeFile(const QString& path)
{
    // What a window handed to its writer thread is on disk first.
    writebehind::Flush();
    QFile f(path);
    // A missing or unreadable file gives an empty array, the same as an empty file.
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return f.readAll();
}

void WriteWholeFile(const QString& path, const QByteArray& data)
{
    // Parent folders are made first; a failed open or a short write throws.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write(data) != data.size())
        throw std::runtime_error("cannot write " + path.toStdString());
}

QString SourceDir() { return QStringLiteral(VELKO_SOURCE_DIR); }
QString AssembledProgramFolder() { return QStringLiteral(VELKO_APPDIR); }

namespace {
QStringList ProcessIds()
{
    QStringList pids;
    // Only numeric entries are processes; names such as self give 0 and are skipped.
    for (const QString& pid : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot))
        if (pid.toLongLong() > 0)
            pids << pid;
    return pids;
}
} // namespace

QList<qint64> PidsNaming(const QString& path)
{
    const QByteArray name = path.toUtf8();
    QList<qint64> pids;
    for (const QString& pid : ProcessIds()) {
        QFile cmd("/proc/" + pid + "/cmdline");
        // Matches the bytes anywhere in the NUL-separated command line, so "/tmp/a" also matches a
        // command naming "/tmp/ab".
        if (cmd.open(QIODevice::ReadOnly) && cmd.readAll().contains(name))
            pids << pid.toLongLong();
    }
    return pids;
}

QList<qint64> PidsHolding(const QString& path)
{
    const QFileInfo file(path);
    // The fd links in /proc show resolved paths, so an existing file is compared by its canonical
    // path.
    const QString target = file.exists() ? file.canonicalFilePath() : file.absoluteFilePath();
    QList<qint64> pids;
    for (const QString& pid : ProcessIds()) {
        const QDir fds("/proc/" + pid + "/fd");
        const QStringList open = fds.entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot);
        if (std::any_of(open.begin(), open.end(),
                        [&](const QString& fd) { return QFile::symLinkTarget(fds.filePath(fd)) == target; }))
            pids << pid.toLongLong();
    }
    return pids;
}

QList<qint64> OthersHolding(const QString& path)
{
    QList<qint64> pids = PidsHolding(path);
    // Leaves out this test process itself.
    pids.removeAll(qint64(::getpid()));
    return pids;
}

QList<qint64> ChildrenOf(qint64 pid)
{
    QList<qint64> children;
    const QString tasks = QStringLiteral("/proc/%1/task").arg(pid);
    // Each thread lists its children separated by spaces; trimming drops the line end, and entries
    // that are not positive numbers are skipped.
    for (const QString& task : QDir(tasks).entryList(QDir::Dirs | QDir::NoDotAndDotDot))
        for (const QByteArray& child : ReadWholeFile(tasks + "/" + task + "/children").split(' '))
            if (child.trimmed().toLongLong() > 0)
                children << child.trimmed().toLongLong();
    return children;
}

QString ExecutableOf(qint64 pid) { return QFileInfo(QStringLiteral("/proc/%1/exe").arg(pid)).symLinkTarget(); }

bool ProcessEnded(qint64 pid)
{
    const QByteArray stat = ReadWholeFile(QStringLiteral("/proc/%1/stat").arg(pid));
    // The state letter stands two bytes after the last ")", since the command name may hold ")":
    // "12 (a) b) Z 1" gives Z. An empty read means the process is gone.
    return stat.isEmpty() || stat.mid(stat.lastIndexOf(')') + 2, 1) == "Z";
}
