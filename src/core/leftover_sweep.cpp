/*
 * Removes what ended runs left in folders and collects what was kept, as paths. SweepFolder,
 * SweepTree and SweepAround each open a folder handle and hand it to SweepAt. SweepAt asks runmark
 * for that folder's leftovers, removes each ended run's names and then its record relative to the
 * handle, and appends everything else to a Swept. SweepTreeAt walks subfolders by handle, and the
 * results of several sweeps are merged with operator<< and told once each by TellSwept. A test
 * hook, guarded by its own mutex, is told every folder visited.
 */
#include "core/leftover_sweep.h"

#include "core/confine.h"
#include "core/drive_files.h"
#include "core/file_primitives.h"
#include "core/logs.h"
#include "core/run_mark.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <fcntl.h>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

namespace leftovers {

namespace {

// As deep as the program's trees on a drive ever go, and more.
constexpr int kMaxDepth = 64;

std::mutex hookLock;
// The hook is made on the heap and never freed, so it outlives every static that might still
// sweep.
std::function<void(const QString&)>& Hook()
{
    static auto* hook = new std::function<void(const QString&)>;
    return *hook;
}

// hookLock is held for the whole call, so SetVisitHook cannot swap the hook while it runs.
void Visited(const QString& path)
{
    const std::lock_guard guard(hookLock);
    if (Hook())
        Hook()(path);
}

// The day log always gets the English line, whether or not a report is given. An empty report is
// simply skipped.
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
    // Ensures exactly one slash between the folder and a name: "/mnt" and "/mnt/" both become
    // "/mnt/", so the name "x" shows as "/mnt/x".
    const QString in = path.endsWith('/') ? path : path + '/';
    runmark::FolderLeftovers found = runmark::FindLeftoversAt(fd);
    // Each run's record is held locked meanwhile: its names, then the record
    // itself, go only while it is, each only while its name is still what
    // was seen.
    for (runmark::EndedRun& run : found.ended) {
        bool all = true;
        // names and ids are indexed together: ids[i] is the identity recorded for names[i], and it
        // is handed to RemoveTreeAt with that name.
        for (qsizetype i = 0; i < run.names.size(); ++i) {
            const bool gone = RemoveTreeAt(fd, QFile::encodeName(run.names[i]), run.ids[i]);
            Tell(report, Say(gone ? rsleftoverremoved : rsleftovernotremoved, "%s", {in + run.names[i]}));
            all = all && gone;
        }
        // The record stays while a name it covers does, for the next try.
        struct stat held {};
        // The record goes only if every name went, the run is not marked keep, and fstat of the
        // held handle succeeds. Its device and inode, taken from the held handle, are what
        // RemoveTreeAt is given as the record's identity.
        if (all && !run.keep && ::fstat(run.held.Get(), &held) == 0)
            RemoveTreeAt(fd, QFile::encodeName(run.record), FileId{held.st_dev, held.st_ino});
        // The hold is released after each run, whether or not the record was removed.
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
    // A kept record becomes one entry: its path, then those of its names, joined by ", ". For
    // example, record "r" with name "a" in "/m/" gives "/m/r, /m/a".
    for (const runmark::KeptRecord& kept : found.notYours)
        out.notYours << paths(QStringList{kept.record} + kept.names).join(QStringLiteral(", "));
    for (const runmark::KeptRecord& kept : found.heldLong)
        out.heldLong.append({paths(QStringList{kept.record} + kept.names).join(QStringLiteral(", ")),
                             kept.since.toString(QStringLiteral("yyyy-MM-dd HH:mm"))});
}

// The folder itself is swept before it is listed, so trees just removed are not descended into. A
// folder at depth kMaxDepth is swept, but nothing below it is; an unreadable listing also stops
// the descent.
void SweepTreeAt(int fd, const QString& path, const Report& report, Swept& out, int depth)
{
    SweepAt(fd, path, report, out);
    const std::optional<QList<QByteArray>> names = NamesInFolder(fd);
    if (!names || depth >= kMaxDepth)
        return;
    for (const QByteArray& name : *names) {
        struct stat st {};
        // lstat-style checking skips links to folders and anything that is not a folder; a name
        // that cannot be stat'ed is skipped too.
        if (::fstatat(fd, name.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISDIR(st.st_mode))
            continue;
        if (const UniqueFd below = OpenFolderAt(fd, name); below.Valid())
            SweepTreeAt(below.Get(), path + '/' + QFile::decodeName(name), report, out, depth + 1);
    }
}

} // namespace

// Lists are only appended here. Duplicates from overlapping sweeps stay until TellSwept removes
// them.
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
    // OpenFolder follows a link to the folder. A folder that cannot be opened gives an empty
    // Swept, and no line is told.
    if (const UniqueFd fd = OpenFolder(folder); fd.Valid())
        SweepAt(fd.Get(), QDir::cleanPath(folder), report, out);
    return out;
}

Swept SweepTree(const QString& folder, const Report& report)
{
    Swept out;
    // With O_NOFOLLOW, a folder that is itself a link fails to open, so nothing is swept. The
    // cleaned path is used both to open it and to show it.
    if (const UniqueFd fd = OpenFolder(QDir::cleanPath(folder), O_NOFOLLOW); fd.Valid())
        SweepTreeAt(fd.Get(), QDir::cleanPath(folder), report, out, 0);
    return out;
}

Swept SweepAround(const QString& root, const QStringList& items, const Report& report)
{
    Swept out;
    const UniqueFd rootFd = OpenFolder(root);
    if (!rootFd.Valid())
        return out;
    const QString base = QDir::cleanPath(root);
    const auto shown = [&base](const QString& rel) { return rel.isEmpty() ? base : base + '/' + rel; };
    // Each place is taken from the root's handle, never through a link, and
    // swept through the handle taken: a folder swapped for a link on the way
    // at any moment leads nowhere outside the root.
    QStringList folders;
    for (const QString& item : items) {
        // An item with a parent step is dropped, so no place is looked for above the root.
        if (HasParentStep(item))
            continue;
        const QString rel = QDir::cleanPath(DriveRelative(item));
        const PlaceBeneath place = FindBeneath(rootFd.Get(), rel);
        // A missing place is skipped silently. Only a refusal with ELOOP, meaning a link on the
        // way, gets a "not swept" line; errno is read right after FindBeneath sets it.
        if (!place.Valid()) {
            if (place.refused && errno == ELOOP)
                Tell(report, Say(rsleftovernotswept, "%s", {shown(rel)}));
            continue;
        }
        // A folder item is swept as a whole tree from depth 0, through a handle opened from its
        // parent's handle. ELOOP or ENOTDIR there means it turned into a link or a non-folder.
        if (place.type == S_IFDIR) {
            if (const UniqueFd below = OpenFolderAt(place.folder.Get(), place.name); below.Valid()) {
                PlaceTaken(shown(rel));
                SweepTreeAt(below.Get(), shown(rel), report, out, 0);
            } else if (errno == ELOOP || errno == ENOTDIR)
                Tell(report, Say(rsleftovernotswept, "%s", {shown(rel)}));
            continue;
        }
        // Any other item adds its parent folder, relative to the root: "a/b/c.iso" gives "a/b",
        // and "c.iso" gives "", which shown maps to the root. Each folder is kept once, however
        // many items share it.
        const QString folder = rel.contains('/') ? rel.left(rel.lastIndexOf('/')) : QString();
        if (!folders.contains(folder))
            folders << folder;
    }
    // These folders are swept alone, not as trees.
    for (const QString& folder : folders) {
        if (const UniqueFd fd = OpenFolderBeneath(rootFd.Get(), folder); fd.Valid()) {
            PlaceTaken(shown(folder));
            SweepAt(fd.Get(), shown(folder), report, out);
        } else if (errno == ELOOP)
            Tell(report, Say(rsleftovernotswept, "%s", {shown(folder)}));
    }
    return out;
}

// Each of the four name lists gives at most one line, with duplicates removed and the line skipped
// when the list is empty. notYours and heldLong give one line per distinct entry, in the order
// first seen.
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

// An empty function turns the hook off, since Visited checks it before calling.
void SetVisitHook(std::function<void(const QString& folder)> hook)
{
    const std::lock_guard guard(hookLock);
    Hook() = std::move(hook);
}

} // namespace leftovers
