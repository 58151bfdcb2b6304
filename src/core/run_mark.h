#pragma once
// The temporary names a run of the program makes, and how a later run tells
// them from everything else.
//
// Every temporary name (a file written beside its target before the rename,
// a private folder, genisoimage's output folder) carries the run's token:
// "<stem>.velko-<token>-<tail>", the token being 16 lowercase hex digits
// drawn once per run from the system's random source. Before the first such
// name stands in a folder, the folder gets the run's record there,
// ".velko-run-<token>"; the record goes once the run's last name in that
// folder is gone. A run killed in between leaves both, so the folders
// holding its names are exactly those holding its record.
//
// The record is the run's lock and its list. It is made under a temporary
// name of its own (".velko-run-<token>-<tail>"), mode 0600, so no other user
// can open it; it is locked (flock, LOCK_EX | LOCK_NB) before its first byte
// is written, given its first line, then renamed to its name without
// replacing anything; the run keeps it open, so locked, while it stands, and
// removes it before it lets go. Making it never waits on another process:
// a temporary name someone else holds a lock on is dropped and another made,
// a bounded number of times, and when every try meets a lock the action
// that needed the record writes nothing there (Refused(), Failure()). Each
// name the run then makes in the folder is added to the record with its
// identity (type, inode, and the inode's generation and birth time where
// the file system gives them) before the name can be taken for anything
// else, and struck from it before the name is renamed or removed
// (OwnedName). Where something not this run's stands at the record's name
// (another user's file, put there once the run's earlier record there had
// gone), the record takes another name in that folder,
// ".velko-run-<token>.<tail>", one nobody can foresee, and is made and read
// in the same way.
//
// A later run (FindLeftovers) decides about every name of a record's form
// in one way (Decide, a pure function):
//  - it counts only when it is a regular file owned by the owner this run's
//    own files get in that folder (the effective user; on a file system
//    that keeps no owners, FAT or NTFS, the owner everything there has: the
//    user the program's mount is for) and writable by no one else where the
//    file system keeps modes, and holds a record's text (this version's, or
//    the earlier one's: "VELKO Tallimor: temporary files of the run <token>
//    in this folder", which covers names in the same way and lists none).
//    Anything else of that name is kept with the names of its token and
//    named once ("kept: not made by you");
//  - a shared lock on it that cannot be had without waiting is a live run's
//    (named once the record is a day old); a lock that is had is an ended
//    run's, unless the run holds /tmp/velko-run-<token>.lock (the lock of
//    runs before the record was the lock) owned by the record's owner; any
//    other answer (a file system that takes no lock) leaves the state
//    unknown, and the record and its names are kept and named;
//  - with the lock had, the record must still stand (a link count above
//    zero) and still be what its name names (the same device and inode);
//    the names are removed, and then the record through the folder's handle
//    if still the same inode, while that lock is held;
//  - an ended run's whole record covers the names carrying its token. In a
//    folder no other user can have put a name in (owned by the user or by
//    root, and writable by no one else or carrying the sticky bit) that is
//    every such name the user owns; in any other folder only those the
//    record lists as the run's own, on the folder's own device, with the
//    identity listed (Covered, a pure function: the name, its type, its
//    inode, and its generation and birth time as far as the line gives
//    them), and the rest are listed with the reason. A line that gives
//    neither generation nor birth time proves nothing: its name is kept and
//    named. Each name that goes is held open from the compare until it is
//    removed, so its inode is given to no other file meanwhile. Where inode
//    numbers do not last (FAT, NTFS), the folder rule alone decides: the
//    program's own mounts of them (umask=077) belong to the user alone. An
//    ended run's empty or partial record, or one in the making, covers
//    nothing and is removed.
//
// A record's lines: "+ <type> <inode> <name> <generation> <birth>" names an
// entry as the run's own (type 'f' a file, 'd' a folder; generation a
// decimal number, birth "<seconds>.<nanoseconds>", each "-" where the file
// system gives none; the name percent-encoded), "- <name>" strikes it. The
// version before took only "+ <type> <inode> <name>", which this one still
// reads and matches on type and inode alone, as that version did; that
// version reads the longer lines as naming nothing, so it keeps what they
// name.
//
// The earlier version reads a record of this form as none of its own (its
// first byte differs, and it is longer than the earlier text) and leaves it
// alone, with its names; every version before this one reads a record under
// its other name (and in the making under that name) as none of its own.
// Names of the forms earlier versions made (no token) are only listed.
#include "core/file_primitives.h"
#include "core/messages.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>
#include <memory>
#include <optional>
#include <sys/types.h>
#include <vector>

namespace runmark {

// Why an action wrote nothing in a folder: its run's record could not be
// made there.
inline constexpr ResString rsrunrecordbusy{
    "rsrunrecordbusy", "Nothing was written in %s: another process locked each record this run began there"};
inline constexpr ResString rsrunrecordnotmade{"rsrunrecordnotmade",
                                              "Nothing was written in %s: this run's record could not be made (%s)"};

// This run's token.
QString Token();

// The temporary name beside path: path + ".velko-<token>-" + tail (tail
// "XXXXXX" for QTemporaryDir, or RandomTail()).
QString NameBeside(const QString& path, const QString& tail);
// Six random letters and digits.
QString RandomTail();

// Held while a temporary name of this run may stand in folder (made before
// the name, let go once it is renamed or removed): the folder's record
// stands while any is held. Any thread; a thread that finds another making
// or removing the same folder's record waits for that one folder only. The
// folder and its record stay open meanwhile, so none may be held while the
// drive holding it is unmounted.
class FolderRecord {
public:
    explicit FolderRecord(const QString& folder);
    // The folder of the handle dirFd, wherever its path leads by now.
    explicit FolderRecord(int dirFd);
    ~FolderRecord();
    FolderRecord(const FolderRecord&) = delete;
    FolderRecord& operator=(const FolderRecord&) = delete;

    // True when the record could not be made in a folder that opened: the
    // action makes nothing there and fails with Failure(), one line naming
    // the folder. (A folder that does not open is left for the action's own
    // step to fail at, with its own words.)
    bool Refused() const { return !failure_.isEmpty(); }
    const Said& Failure() const { return failure_; }

    // The entry at path (in this folder), just made by this run and open at
    // fd: the record names it, with its identity (IdentityOf), as this
    // run's own.
    void Own(const QString& path, int fd) const;
    // The entry at path is about to be renamed or removed: the record no
    // longer names it (its inode may soon be another file's).
    void LetGo(const QString& path) const;

    struct Folder;

private:
    void Hold(UniqueFd dir, const QString& named);

    std::shared_ptr<Folder> folder_;
    int record_ = -1; // the record, open for appending, while this is held
    Said failure_;
};

// An entry named in its folder's record as this run's own from its making
// until LetGo() (at the latest when this goes): declared after the owner of
// the entry (a QTemporaryFile, a descriptor), so it is struck before that
// removes it.
class OwnedName {
public:
    OwnedName() = default;
    OwnedName(const FolderRecord& record, const QString& path, int fd);
    // A folder this run has just made at path: opened without following a
    // link, and named only when it is an empty folder.
    OwnedName(const FolderRecord& record, const QString& path);
    ~OwnedName() { LetGo(); }
    OwnedName(OwnedName&& other) noexcept;
    OwnedName& operator=(OwnedName&& other) noexcept;
    OwnedName(const OwnedName&) = delete;
    OwnedName& operator=(const OwnedName&) = delete;
    void LetGo();

private:
    const FolderRecord* record_ = nullptr;
    QString path_;
};

// What tells a file from any later file given its inode number: an inode
// freed and given again keeps its number, and on ext4 its birth time too
// when given again within one tick of the file system's clock, never its
// generation.
struct Birth {
    qint64 sec = 0;
    quint32 nsec = 0;
    bool operator==(const Birth&) const = default;
};
struct Identity {
    char type = '?'; // 'f' a regular file, 'd' a folder, '?' anything else
    quint64 ino = 0;
    std::optional<quint32> generation; // FS_IOC_GETVERSION: ext4, xfs, btrfs
    std::optional<Birth> birth;        // statx's birth time: ext4, xfs, btrfs, tmpfs
    // Listed by a line of the version before ("+ <type> <inode> <name>"):
    // the type and inode alone are compared, as that version did.
    bool inodeOnly = false;
};
// The identity of the file open at fd (an O_PATH handle too: the
// generation is then asked of the file opened again through it).
Identity IdentityOf(int fd);

// What a sweep saw of one name of a record's form (a record, or one in the
// making), and what it makes of it.
enum class TextForm {
    Current, // this version's first line, and what follows it
    Earlier, // exactly the earlier version's text
    Partial, // the start of either, the empty file included
    Other,   // anything else
};
enum class LockAnswer { Granted, Refused, Failed };
struct RecordSight {
    bool regular = true; // a regular file, not a link
    uid_t owner = 0;
    mode_t mode = 0600;
    uid_t folderOwner = 0;
    mode_t folderMode = 0700;
    uid_t user = 0;         // the owner this run's own files get in the folder
    bool ownersKept = true; // the file system keeps owners, modes and lasting inode numbers
    TextForm text = TextForm::Current;
    bool making = false; // named as a record in the making
    LockAnswer lock = LockAnswer::Granted;
    bool olderLockHeld = false; // its run's lock file in /tmp is held, by the record's owner
    nlink_t links = 1;
    bool sameAtName = true; // its name still names it (device and inode)
    bool aDayOld = false;   // last written more than a day ago
};
enum class Verdict {
    NotYours, // kept with its token's names, named once
    Live,     // kept quietly
    HeldLong, // live, and named: held for more than a day
    Unknown,  // kept with its names, named
    Changed,  // removed or replaced while it was looked at: left to the next sweep
    Ended,
};
// How an ended run's record covers the names carrying its token.
enum class Cover {
    Nothing,    // an empty or partial record, or one in the making
    Token,      // every such name the user owns: nobody else can have put one there
    Identity,   // those the record lists, name and identity matching (Covered)
    Unproven,   // none provably (an earlier version's record lists none): listed
    NoIdentity, // none provably (the file system's inode numbers do not last): listed
};
struct Decision {
    Verdict verdict = Verdict::NotYours;
    Cover cover = Cover::Nothing;
};
Decision Decide(const RecordSight& seen);
// Whether no user but the user (and root) can put a name in the folder.
bool OthersKeptOut(uid_t folderOwner, mode_t folderMode, uid_t user, bool ownersKept);

// What one name carrying an ended run's token comes to under the cover of
// its run's record (Covered, a pure function).
struct NameSight {
    bool own = true;                // on the folder's own device, and the user's where owners are kept
    std::optional<Identity> listed; // as the record's line names it (not struck since)
    Identity seen;                  // as it stands now
};
enum class NameFate {
    Goes,
    NotYours,   // not the user's, or on another device: kept and named
    Unproven,   // not listed, or listed as another file: kept and named
    NoIdentity, // nothing tells the run's own from a later file: kept and named
    Untold,     // covered by nothing: kept quietly
};
NameFate Covered(Cover cover, const NameSight& seen);

// What ended runs left in one folder: each such run's record (its shared
// lock held while this is), and the entries whose names carry its token
// that it covers (files, links and folders alike, never followed), all as
// names in that folder.
struct EndedRun {
    QString record;
    QStringList names;
    QList<FileId> ids; // each name's device and inode, as seen
    // The names its identity lines cover, held open until they go: an
    // inode held is given to no other file, so the device and inode
    // compared at the removal still prove the whole identity compared.
    std::vector<UniqueFd> pinned;
    UniqueFd held;     // the record, locked
    bool keep = false; // names of its token stay listed: the record stays with them
};
// Kept and named: a record (or a name) and the names of its token.
struct KeptRecord {
    QString record;
    QStringList names;
    QDateTime since; // last written (HeldLong)
};
struct FolderLeftovers {
    std::vector<EndedRun> ended;
    QStringList unknown;        // records whose run's state cannot be known: kept, with their names
    QStringList older;          // names as earlier versions named their temporary files
    QList<KeptRecord> notYours; // named like records (or a run's names), not made by the user
    QList<KeptRecord> heldLong; // held by their run for more than a day
    QStringList unproven;       // an ended run's names its record does not list (others may write there)
    QStringList noIdentity;     // the same where nothing lasting tells the run's own from a later file
};
// Only the folder of the handle dirFd, not those below it.
FolderLeftovers FindLeftoversAt(int dirFd);
// The same for a folder named by its path (nothing when it is none).
FolderLeftovers FindLeftovers(const QString& folder);

// The record's file name and first line for a token, its other name (tail:
// RandomTail()), the earlier version's
// text, and the lock file of runs before the record was the lock (the tests
// make an ended run's leftovers with them).
QString RecordName(const QString& token);
QString OtherRecordName(const QString& token, const QString& tail);
QByteArray RecordText(const QString& token);
QByteArray EarlierRecordText(const QString& token);
QString LockPath(const QString& token);
// The line a record gets for an entry its run made, as this version writes
// it and as the version before did (type 'f' a file, 'd' a folder), and
// the one that strikes it.
QByteArray OwnLine(const Identity& id, const QByteArray& name);
QByteArray OwnLine(char type, ino_t ino, const QByteArray& name);
QByteArray LetGoLine(const QByteArray& name);

// The folders this run made its record in (as canonical paths), for a test
// to check that a later sweep looks in each.
QStringList RecordedFolders();

// For tests: the flock the records are made and looked at with (nothing:
// the system's), so a test can play a file system that takes no lock, or
// another process locking a record in the making.
using FlockCall = int (*)(int fd, int operation);
void SetFlockForTests(FlockCall call);

} // namespace runmark
