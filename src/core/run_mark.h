#pragma once
// The temporary names a run of the program makes, and how a later run tells
// them from everything else.
//
// Every temporary name (a file written beside its target before the rename,
// a private folder, genisoimage's output) carries the run's token:
// "<stem>.velko-<token>-<tail>", the token being 16 lowercase hex digits
// drawn once per run from the system's random source. Before the first such
// name stands in a folder, the folder gets the run's record there,
// ".velko-run-<token>" (a fixed line naming the token); the record goes once
// the run's last name in that folder is gone. A run killed in between leaves
// both, so the folders holding its names are exactly those holding its
// record.
//
// While it lives the run holds a flock on /tmp/velko-run-<token>.lock (the
// one folder every copy of the program on the machine looks in, whatever its
// TMPDIR), taken before its first record is written; a run that ends
// normally removes the file. A later run (FindLeftovers)
// looks in a folder only for names with the token of a run recorded there
// whose lock nobody holds: a live run's names, another copy's or this run's
// own, are never touched, and a user's file that merely looks like a
// temporary name never matches. Names of the forms earlier versions made
// (no token) are only listed.
#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <sys/types.h>

namespace runmark {

// This run's token.
QString Token();

// The temporary name beside path: path + ".velko-<token>-" + tail (tail
// "XXXXXX" for QTemporaryFile, or RandomTail()).
QString NameBeside(const QString& path, const QString& tail);
// Six random letters and digits.
QString RandomTail();

// Held while a temporary name of this run may stand in folder (made before
// the name, let go once it is renamed or removed): the folder's record
// stands while any is held. Any thread.
class FolderRecord {
public:
    explicit FolderRecord(const QString& folder);
    ~FolderRecord();
    FolderRecord(const FolderRecord&) = delete;
    FolderRecord& operator=(const FolderRecord&) = delete;

private:
    bool held_ = false;
    dev_t dev_ = 0;
    ino_t ino_ = 0;
};

// What ended runs left in one folder: each such run's record, and the
// entries whose names carry its token (files, links and folders alike,
// never followed), all as names in that folder.
struct EndedRun {
    QString record;
    QStringList names;
};
struct FolderLeftovers {
    QList<EndedRun> ended;
    QStringList older; // names as earlier versions named their temporary files
};
// Only the folder of the handle dirFd, not those below it.
FolderLeftovers FindLeftoversAt(int dirFd);
// The same for a folder named by its path (nothing when it is none).
FolderLeftovers FindLeftovers(const QString& folder);

// The record's file name and text for a token, and the run's lock file (the
// tests make an ended run's leftovers with them).
QString RecordName(const QString& token);
QByteArray RecordText(const QString& token);
QString LockPath(const QString& token);

} // namespace runmark
