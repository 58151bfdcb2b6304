#include "core/leftover_sweep.h"

#include "core/confine.h"
#include "core/drive_files.h"
#include "core/file_primitives.h"
#include "core/logs.h"
#include "core/run_mark.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <mutex>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace leftovers {

namespace {

// As deep as the program's trees on a drive ever go, and more.
constexpr int kMaxDepth = 64;

std::mutex hookLock;
std::function<void(const QString&)>& Hook()
{
    static auto* hook = new std::function<void(const QString&)>;
    return *hook;
}

void Visited(const QString& path)
{
    const std::lock_guard guard(hookLock);
    if (Hook())
        Hook()(path);
}

void Tell(const Report& report, const Said& line)
{
    LogLine(line.english);
    if (report)
        report(line);
}

// The folder of fd, shown as path.
void SweepAt(int fd, const QString& path, const Report& report, Swept& out)
{
    Visited(path);
    const QString in = path.endsWith('/') ? path : path + '/';
    const runmark::FolderLeftovers found = runmark::FindLeftoversAt(fd);
    for (const runmark::EndedRun& run : found.ended) {
        bool all = true;
        for (const QString& name : run.names) {
            const bool gone = RemoveTreeAt(fd, QFile::encodeName(name));
            Tell(report, Say(gone ? rsleftoverremoved : rsleftovernotremoved, "%s", {in + name}));
            all = all && gone;
        }
        // The record stays while a name it covers does, for the next try.
        if (all)
            ::unlinkat(fd, QFile::encodeName(run.record).constData(), 0);
    }
    for (const QString& name : found.older)
        out.older << in + name;
    for (const QString& name : found.unknown)
        out.unknown << in + name;
}

void SweepTreeAt(int fd, const QString& path, const Report& report, Swept& out, int depth)
{
    SweepAt(fd, path, report, out);
    const std::optional<QList<QByteArray>> names = NamesInFolder(fd);
    if (!names || depth >= kMaxDepth)
        return;
    for (const QByteArray& name : *names) {
        struct stat st {};
        if (::fstatat(fd, name.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISDIR(st.st_mode))
            continue;
        if (const UniqueFd below = OpenFolderAt(fd, name); below.Valid())
            SweepTreeAt(below.Get(), path + '/' + QFile::decodeName(name), report, out, depth + 1);
    }
}

} // namespace

Swept& Swept::operator<<(const Swept& more)
{
    older << more.older;
    unknown << more.unknown;
    return *this;
}

Swept SweepFolder(const QString& folder, const Report& report)
{
    Swept out;
    if (const UniqueFd fd = OpenFolder(folder); fd.Valid())
        SweepAt(fd.Get(), QDir::cleanPath(folder), report, out);
    return out;
}

Swept SweepTree(const QString& folder, const Report& report)
{
    Swept out;
    if (const UniqueFd fd = OpenFolder(QDir::cleanPath(folder), O_NOFOLLOW); fd.Valid())
        SweepTreeAt(fd.Get(), QDir::cleanPath(folder), report, out, 0);
    return out;
}

Swept SweepAround(const QString& root, const QStringList& items, const Report& report)
{
    Swept out;
    QStringList folders;
    for (const QString& item : items) {
        const QString path = HasParentStep(item) ? QString() : DrivePathNoLinks(root, item);
        if (path.isEmpty())
            continue;
        const QFileInfo fi(path);
        if (fi.isDir() && !fi.isSymLink())
            out << SweepTree(path, report);
        else if (!folders.contains(fi.absolutePath()))
            folders << fi.absolutePath();
    }
    for (const QString& folder : folders)
        out << SweepFolder(folder, report);
    return out;
}

void TellSwept(const Swept& swept, const Report& report)
{
    // The folders swept may overlap: each name is told once.
    for (const auto& [names, rs] : {std::pair{swept.older, rsleftoverolder}, {swept.unknown, rsleftoverunknown}}) {
        QStringList once = names;
        once.removeDuplicates();
        if (!once.isEmpty())
            Tell(report, Say(rs, "%s", {once.join(QStringLiteral(", "))}));
    }
}

void SetVisitHook(std::function<void(const QString& folder)> hook)
{
    const std::lock_guard guard(hookLock);
    Hook() = std::move(hook);
}

} // namespace leftovers
