/*
 * Records, for each watched root, which relative paths stand there and which of them the running
 * entry made, using calls from the writers instead of fresh listings. Watch lists a root once, and
 * Stand adds paths laid later that still count as already there. For each entry, StartEntry
 * empties the made sets. Laid then adds a path, its parent folders and, if asked, everything below
 * it, while Cleared drops a path and its subtree from both sets. Made reports the made paths that
 * still exist on disk.
 */
#include "builder/build_track.h"

#include "builder/content_build.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <algorithm>

namespace {
// Areas are keyed by the cleaned root plus one "/", so "/b" and "/b/" share an area.
QString AsRoot(const QString& folder) { return QDir::cleanPath(folder) + "/"; }

bool Stands(const QString& path)
{
    const QFileInfo fi(path);
    // exists() follows links, so isSymLink is what keeps a dangling link counted as standing.
    return fi.exists() || fi.isSymLink();
}

// The rule engine's error.log is the build's own account, never content.
bool OwnAccount(const QString& relative) { return relative == QLatin1String("error.log"); }
} // namespace

void BuildTrack::Watch(const QString& root)
{
    // Watching a root again replaces its listing and forgets what was made there.
    Area& area = areas_[AsRoot(root)];
    area.standing = TreePaths(root);
    area.made.clear();
    area.touched = false;
}

void BuildTrack::Stand(const QString& root, const QStringList& relative)
{
    const auto it = areas_.find(AsRoot(root));
    if (it == areas_.end())
        return;
    for (const QString& rel : relative)
        if (!it->made.contains(rel))
            it->standing.insert(rel);
}

// The longest matching root wins, so a nested root takes its own paths: with roots "/b/" and
// "/b/usb/", the path "/b/usb/x" gives "/b/usb/" and the relative path "x".
BuildTrack::Area* BuildTrack::AreaOf(const QString& path, QString* relative)
{
    const QString clean = QDir::cleanPath(path);
    Area* best = nullptr;
    qsizetype bestLength = -1;
    for (auto it = areas_.begin(); it != areas_.end(); ++it) {
        const QString& root = it.key();
        if (root.size() > bestLength && clean.size() >= root.size() && (clean + "/").startsWith(root)) {
            best = &it.value();
            bestLength = root.size();
        }
    }
    if (best)
        *relative = clean.mid(bestLength);
    return best;
}

const BuildTrack::Area* BuildTrack::Find(const QString& root) const
{
    const auto it = areas_.constFind(AsRoot(root));
    return it == areas_.constEnd() ? nullptr : &it.value();
}

void BuildTrack::Add(Area& area, const QString& relative)
{
    // A path that already stands, whether from before the entry or laid earlier in it, is never
    // claimed as made, so overwriting an existing file does not make the entry own it.
    if (OwnAccount(relative) || area.standing.contains(relative))
        return;
    area.standing.insert(relative);
    area.made.insert(relative);
}

void BuildTrack::Laid(const QString& path, bool wholeTree)
{
    QString rel;
    Area* area = AreaOf(path, &rel);
    if (!area || rel.isEmpty())
        return;
    // Touched is set before the existence check, so a path that is laid and then gone still counts
    // as a write.
    area->touched = true;
    const QString clean = QDir::cleanPath(path);
    const QFileInfo fi(clean);
    if (!fi.exists() && !fi.isSymLink())
        return;
    const QStringList parts = rel.split('/');
    QString above;
    // For rel "a/b/c" this adds "a/", then "a/b/", and the path itself follows.
    for (qsizetype i = 0; i + 1 < parts.size(); ++i) {
        above += parts[i] + "/";
        Add(*area, above);
    }
    // A link to a folder is recorded without "/" and is never descended.
    const bool folder = fi.isDir() && !fi.isSymLink();
    Add(*area, folder ? rel + "/" : rel);
    if (!folder || !wholeTree)
        return;
    QDirIterator it(clean, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        const QFileInfo below = it.fileInfo();
        const QString r = rel + "/" + below.filePath().mid(clean.size() + 1);
        Add(*area, below.isDir() && !below.isSymLink() ? r + "/" : r);
    }
}

void BuildTrack::Cleared(const QString& path)
{
    QString rel;
    Area* area = AreaOf(path, &rel);
    if (!area || rel.isEmpty())
        return;
    area->touched = true;
    // The trailing "/" limits the match to descendants, so clearing "a" leaves "ab" alone.
    const QString folder = rel + "/";
    for (QSet<QString>* set : {&area->standing, &area->made})
        for (auto it = set->begin(); it != set->end();)
            it = (*it == rel || it->startsWith(folder)) ? set->erase(it) : std::next(it);
}

void BuildTrack::StartEntry()
{
    for (Area& area : areas_) {
        // Standing is kept, so what earlier entries made counts as already there for the next
        // entry.
        area.made.clear();
        area.touched = false;
    }
}

bool BuildTrack::Touched(const QString& root) const
{
    const Area* area = Find(root);
    return area && area->touched;
}

QStringList BuildTrack::Made(const QString& root) const
{
    const Area* area = Find(root);
    if (!area)
        return {};
    const QString top = AsRoot(root);
    QStringList out;
    // Each path is checked on disk again, so a made path that has since gone is left out.
    for (const QString& rel : area->made)
        if (Stands(top + rel))
            out << rel;
    out.sort();
    return out;
}
