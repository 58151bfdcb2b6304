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
    runmark::FolderLeftovers found = runmark::FindLeftoversAt(fd);
    // Each run's record is held locked meanwhile: its names, then the record
    // itself, go only while it is, each only while its name is still what
    // was seen.
    for (runmark::EndedRun& run : found.ended) {
        bool all = true;
        for (qsizetype i = 0; i < run.names.size(); ++i) {
            const bool gone = RemoveTreeAt(fd, QFile::encodeName(run.names[i]), run.ids[i]);
            Tell(report, Say(gone ? rsleftoverremoved : rsleftovernotremoved, "%s", {in + run.names[i]}));
            all = all && gone;
        }
        // The record stays while a name it covers does, for the next try.
        struct stat held {};
        if (all && !run.keep && ::fstat(run.held.Get(), &held) == 0)
            RemoveTreeAt(fd, QFile::encodeName(run.record), FileId{held.st_dev, held.st_ino});
        run.held.Reset();
    }
    const auto paths = [&in](const QStringList& names) {
        QStringList out;
        for (const QString& n : names)
            out << in + n;
        return out;
    };
    out.older << paths(found.older);
    out.unknown << paths(found.unknown);
    out.unproven << paths(found.unproven);
    out.noIdentity << paths(found.noIdentity);
    for (const runmark::KeptRecord& kept : found.notYours)
        out.notYours << paths(QStringList{kept.record} + kept.names).join(QStringLiteral(", "));
    for (const runmark::KeptRecord& kept : found.heldLong)
        out.heldLong.append({paths(QStringList{kept.record} + kept.names).join(QStringLiteral(", ")),
                             kept.since.toString(QStringLiteral("yyyy-MM-dd HH:mm"))});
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
    notYours << more.notYours;
    heldLong << more.heldLong;
    unproven << more.unproven;
    noIdentity << more.noIdentity;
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
    for (const auto& [names, rs] : {std::pair{swept.older, rsleftoverolder},
                                    {swept.unknown, rsleftoverunknown},
                                    {swept.unproven, rsleftoverunproven},
                                    {swept.noIdentity, rsleftovernoidentity}}) {
        QStringList once = names;
        once.removeDuplicates();
        if (!once.isEmpty())
            Tell(report, Say(rs, "%s", {once.join(QStringLiteral(", "))}));
    }
    QStringList notYours = swept.notYours;
    notYours.removeDuplicates();
    for (const QString& kept : notYours)
        Tell(report, Say(rsleftovernotyours, "%s", {kept}));
    QList<QPair<QString, QString>> held;
    for (const auto& kept : swept.heldLong)
        if (!held.contains(kept))
            held << kept;
    for (const auto& [kept, since] : held)
        Tell(report, Say(rsleftoverheld, "%s %s", {kept, since}));
}

void SetVisitHook(std::function<void(const QString& folder)> hook)
{
    const std::lock_guard guard(hookLock);
    Hook() = std::move(hook);
}

} // namespace leftovers
