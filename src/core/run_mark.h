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
// The record is the run's lock: made under a temporary name of its own
// (".velko-run-<token>-<tail>"), locked (flock, LOCK_EX) before its first
// byte is written, written whole, then renamed to its name without
// replacing anything; the run keeps it open, so locked, while it stands,
// and removes it before it lets go. A record never stands unlocked while its
// run lives, whatever /tmp each copy of the program sees, and a killed run
// leaves nothing in /tmp. Across machines this holds where the shared file
// system carries flock locks (NFS through its lock manager; CIFS and others
// may not).
//
// A later run (FindLeftovers) looks at a record without following a link
// and opens it only when it is a regular file. It takes a shared lock on it
// without waiting: refused, the run lives; taken, it has ended, unless the
// run holds /tmp/velko-run-<token>.lock (the lock of runs before the record
// was the lock); any other answer (a file system that takes no lock) leaves
// its state unknown, and the record and its names are kept. Only a record
// holding exactly its text covers names; an ended run's empty or partial
// record, or one in the making, is removed and covers nothing. Names match
// exactly and with case. A live run's names, another copy's or this run's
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
// stands while any is held. Any thread. The folder and its record stay open
// meanwhile, so none may be held while the drive holding it is unmounted.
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
    QStringList unknown; // records whose run's state cannot be known: kept, with their names
    QStringList older;   // names as earlier versions named their temporary files
};
// Only the folder of the handle dirFd, not those below it.
FolderLeftovers FindLeftoversAt(int dirFd);
// The same for a folder named by its path (nothing when it is none).
FolderLeftovers FindLeftovers(const QString& folder);

// The record's file name and text for a token, and the lock file of runs
// before the record was the lock (the tests make an ended run's leftovers
// with them).
QString RecordName(const QString& token);
QByteArray RecordText(const QString& token);
QString LockPath(const QString& token);

// The folders this run made its record in (as canonical paths), for a test
// to check that a later sweep looks in each.
QStringList RecordedFolders();

// For tests: the flock the records are made and looked at with (nothing:
// the system's), so a test can play a file system that takes no lock.
using FlockCall = int (*)(int fd, int operation);
void SetFlockForTests(FlockCall call);

} // namespace runmark
