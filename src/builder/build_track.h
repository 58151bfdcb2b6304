#pragma once
// What a build has laid down, told by every writer as it writes: the
// content build asks it whether an entry wrote anything and which paths the
// entry made, instead of listing the whole build root around every entry.
#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>

class BuildTrack {
public:
    // A folder the build writes below (with or without a trailing "/"), and
    // what already stands there: one listing, taken once before the entries.
    void Watch(const QString& root);
    // Paths below a watched root (relative, folders with a trailing "/")
    // that stood before the entries, though laid after the listing (the
    // boot files, laid beside the first entry).
    void Stand(const QString& root, const QStringList& relative);

    // A path that a writer has just put down (file, link or folder) and
    // every folder above it up to its root. A folder laid as a whole tree
    // (a folder renamed into place) brings everything below it too. Paths
    // outside the watched roots are no content of the build.
    void Laid(const QString& path, bool wholeTree = false);
    // A path that a writer has just removed or moved away, with everything
    // below it.
    void Cleared(const QString& path);

    // From here on, what is laid counts for the next entry.
    void StartEntry();
    // Whether the entry has laid or cleared anything below the root.
    bool Touched(const QString& root) const;
    // The paths below the root (relative, folders with a trailing "/") that
    // the entry made and that were not there before it; sorted.
    QStringList Made(const QString& root) const;

private:
    struct Area {
        QSet<QString> standing; // relative paths known to stand there
        QSet<QString> made;     // of those, made by the running entry
        bool touched = false;
    };
    Area* AreaOf(const QString& path, QString* relative);
    const Area* Find(const QString& root) const;
    void Add(Area& area, const QString& relative);

    QHash<QString, Area> areas_; // by root, ending with "/"
};
