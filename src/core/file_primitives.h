#pragma once
// The few ways the program reads, saves, copies and removes files where
// others may write too (a drive, an ISO folder, a share).
//
// A name the program finds in a folder, or reads as its own record, is
// taken as a bare place without following a link (O_PATH) and opened for
// reading only when that place is a regular file: opening a device or a
// FIFO can have effects of its own. The open for reading goes through the
// place already taken, so a name swapped in between changes nothing.
//
// A tree the program made is removed through folder handles: each folder
// is opened from its parent's handle without following a link, listed
// through its own handle and emptied relative to it. A folder swapped for a
// link at any moment costs nothing outside it.
#include "core/messages.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <memory>
#include <QStringList>
#include <optional>
#include <sys/types.h>

// A descriptor closed with its holder.
class UniqueFd {
public:
    UniqueFd() = default;
    explicit UniqueFd(int fd) : fd_(fd) {}
    UniqueFd(UniqueFd&& other) noexcept : fd_(other.Release()) {}
    UniqueFd& operator=(UniqueFd&& other) noexcept;
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;
    ~UniqueFd() { Reset(); }
    int Get() const { return fd_; }
    bool Valid() const { return fd_ >= 0; }
    int Release();
    void Reset(int fd = -1);
    // close(), with what the file system kept back (a full disk on NFS).
    bool Close();

private:
    int fd_ = -1;
};

// A folder as a handle to look in and remove through: named as the caller
// names it (extraFlags O_NOFOLLOW: not when that name is itself a link).
// Invalid, with errno, when it is no folder or cannot be opened.
UniqueFd OpenFolder(const QString& path, int extraFlags = 0);
// The folder name in the folder of dirFd, never through a link.
UniqueFd OpenFolderAt(int dirFd, const QByteArray& name);

// Opens name for reading, relative to the folder handle dirFd (AT_FDCWD: a
// path), only when it is a regular file. The name is first opened as a bare
// place (O_PATH, never through a link), that place looked at, and only a
// regular file is then opened for reading, through that same place: a
// device, a FIFO or a link put there meanwhile is never opened. Invalid when
// it is no regular file, with errno: ENOENT nothing there, ELOOP a link,
// EINVAL no regular file; why says it in the day log's English.
UniqueFd OpenRegularAt(int dirFd, const QByteArray& name, QString* why = nullptr);
// Opens name in the folder of dirFd for appending (O_WRONLY | O_APPEND) as
// OpenRegularAt opens one for reading, and only while the file has no other
// name: a hard link put at the name would take the bytes into a file
// elsewhere (EMLINK). Where nothing stands there, the file is made with
// mode (O_CREAT | O_EXCL | O_NOFOLLOW: never over what is put there
// meanwhile, which is then looked at as any).
UniqueFd OpenAppendAt(int dirFd, const QByteArray& name, mode_t mode, QString* why = nullptr);

// Places beneath a root the program works in (a drive or its mount folder,
// the staging folder, the ISO folder, the download folder, the program
// folder), named relative to the root's handle. Each step from the root is
// taken without following a link and never leaves the root: openat2 with
// RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS, or where
// the kernel lacks it a chain of openat(O_NOFOLLOW | O_DIRECTORY) from the
// root. rel is '/'-separated; "" or "." is the root itself; a leading '/'
// or a ".." step is refused (EXDEV), and so is a link at any step (ELOOP).
// Whatever is swapped for a link meanwhile, what is then done relative to
// the handles taken stays beneath the root.
UniqueFd OpenFolderBeneath(int rootFd, const QString& rel);
// The folder holding rel beneath the root, and rel's last name in it (never
// empty, "." or ".."; EINVAL when rel names the root itself).
UniqueFd OpenParentBeneath(int rootFd, const QString& rel, QByteArray& name);
// A place beneath a root: the handle of its folder, taken as
// OpenParentBeneath takes it, its name there and what stands there, looked
// at without following a link (type: S_IFREG, S_IFDIR, S_IFLNK ...; 0 when
// nothing stands there). An invalid folder, with refused true, when a step
// on the way is a link or rel is refused; with refused false when the way
// is missing. What is then done relative to the folder's handle stays
// beneath the root.
struct PlaceBeneath {
    UniqueFd folder;
    QByteArray name;
    mode_t type = 0;
    bool refused = false;
    bool Valid() const { return folder.Valid(); }
};
PlaceBeneath FindBeneath(int rootFd, const QString& rel);
// The folders of rel beneath the root, each made where it is missing: every
// step is opened from its parent's handle without following a link (the
// openat chain), so a folder swapped for a link meanwhile is refused (ELOOP)
// rather than made or entered elsewhere. The handle of the last one.
UniqueFd MakeFoldersBeneath(int rootFd, const QString& rel);
// What a removal beneath a root may remove: whatever stands there (a file,
// a link, a folder with all it holds, through handles: RemoveTreeAt), only a
// file or a link (never a folder: EISDIR), or only an empty folder.
enum class Removing { Tree, File, EmptyFolder };
// rel beneath the root removed relative to the handle of its folder (the
// one root+relative removal of the program): true when nothing stands there
// any more (also when nothing stood there). False, with errno, when its
// folder cannot be reached without a link (ELOOP) or rel is refused (EXDEV,
// EINVAL), or what stands there is not what may be removed; nothing is
// removed then.
bool RemoveBeneath(int rootFd, const QString& rel, Removing what = Removing::Tree);
// The same with the root named by its path (the root itself is the folder
// the user or the program chose: a link to it is followed).
bool RemoveBeneath(const QString& root, const QString& rel, Removing what = Removing::Tree);
// path as a place relative to root when it lies beneath it, named the way
// the program names both (cleaned, no link resolved): "" for the root
// itself; nothing when it lies elsewhere.
std::optional<QString> RelativeBeneath(const QString& root, const QString& path);
// A regular file in the folder of dirFd held for a tool that must write it,
// a privileged one above all: the handle (O_PATH, never through a link at
// the name; where create and nothing stands there, the empty file made, never
// over anything, with made set) and HeldFileName, the name a child of this
// process reaches that very file by, whatever stands at the path by then.
// Invalid, with errno, when it is no regular file (ELOOP a link, EINVAL
// anything else) or cannot be reached.
UniqueFd HoldRegularAt(int dirFd, const QByteArray& name, bool create, bool* made = nullptr);
// /proc/<this process>/fd/<fd>.
QString HeldFileName(int fd);
// For tests: false takes the openat chain even where the kernel has openat2.
void UseOpenat2ForTests(bool use);

// The bytes of an open regular file of at most limit bytes; nothing when it
// is larger or cannot be read, and then why says why.
std::optional<QByteArray> ReadSmallOpenFile(int fd, qsizetype limit, QString* why = nullptr);

// The bytes of a regular file of at most limit bytes (OpenRegularAt, then
// ReadSmallOpenFile); nothing when it is anything else, larger, or cannot
// be read, and then logWhy says why in the day log's English (left as it is
// when nothing stands there).
std::optional<QByteArray> ReadSmallRegularFile(const QString& path, qsizetype limit, QString* logWhy = nullptr);

// Writes a whole file through a temp file beside it and a rename; a link at
// the path stays until the new file is whole and is then replaced by the
// rename, never written through; a failed save leaves what stood there as
// it was; a file that stood there keeps its mode. error: "<path>:
// <reason>". No sync unless asked (the program's own settings): the build
// writes its files this way and writes out the drive's file system once at
// its end; a staging file needs none at all.
bool SaveFileAtomic(const QString& path, const QByteArray& data, QString* error = nullptr, bool sync = false);

namespace runmark {
class FolderRecord;
class OwnedName;
} // namespace runmark

// Renames from (in the folder of fromDir) to to (in the folder of toDir),
// never over anything standing there (EEXIST). On a file system without
// RENAME_NOREPLACE a file goes by a hard link, which refuses a taken name
// too, and the old name's removal; a folder, or a file where hard links are
// refused, after a look at the target.
bool RenameNoReplaceAt(int fromDir, const QByteArray& from, int toDir, const QByteArray& to);

// Writes a whole file named name in the folder of dirFd as SaveFileAtomic
// writes one (FileBeside), all relative to that handle. A link at the name
// is replaced, never written through; a file that stood there keeps its
// mode; a mode the file system refuses is no failure. why: the reason
// (English) when it fails; what stood there is then as it was.
bool SaveFileAt(int dirFd, const QByteArray& name, const QByteArray& data, QString* why = nullptr, bool sync = false);
// rel beneath root, its missing folders made (MakeFoldersBeneath), saved by
// SaveFileAt through the handle of its folder: a folder of the way swapped
// for a link at any moment leads the save nowhere else. error:
// "<root>/<rel>: <reason>".
bool SaveFileBeneath(const QString& root, const QString& rel, const QByteArray& data, QString* error = nullptr,
                     bool sync = false);

// fchmod of an open file; a file system that keeps no such mode (FAT has no
// x bits and refuses a change of them) is no failure: true then too.
bool SetModeOf(int fd, mode_t mode);

// A file written beside its destination and put in its place only once
// whole: the program's saves and copies. It stays unnamed (O_TMPFILE) until
// placed, and is named at the destination at once where nothing stands
// there; else, and on a file system without unnamed files (FAT), it gets a
// temporary name carrying the run's token, named in the folder's record as
// the run's own (core/run_mark.h) before that name stands where it can, and
// struck before it is renamed or removed. No half file ever stands at the
// destination; a link there is replaced, never written through. Dropped
// with its holder unless placed.
class FileBeside {
public:
    // unnamedFirst false: as on a file system without unnamed files. The
    // destination's folder is opened once, as the path names it, and every
    // step is then taken relative to that handle.
    explicit FileBeside(const QString& destination, bool unnamedFirst = true);
    // The destination name in the folder of dirFd (never through a link put
    // on the way to that folder later).
    FileBeside(int dirFd, const QByteArray& name, bool unnamedFirst = true);
    ~FileBeside();
    FileBeside(const FileBeside&) = delete;
    FileBeside& operator=(const FileBeside&) = delete;
    // Open for writing at Fd(); else Why() says why.
    bool IsOpen() const;
    int Fd() const;
    // Puts it in the destination's place, its mode a new file's or, with
    // keepMode, that of the regular file it replaces; no sync. False when
    // that failed, with Why(); what stood there then stays.
    bool Place(bool keepMode);
    // The same at another name in the destination's folder (the file made
    // under a temporary name beside the one given when it was made).
    bool PlaceOver(const QByteArray& name, bool keepMode);
    // Puts it at name in the destination's folder, never over anything
    // standing there (false with EEXIST: the caller may try another name),
    // with a new file's mode; no sync. Unnamed, it is linked by its handle;
    // under its temporary name, renamed while that name still names it
    // (ESTALE when someone else's file stands there by then: that stays).
    // May be called again after a failure.
    bool PlaceNew(const QByteArray& name);
    // Where PlaceNew could not rename it (a share refusing the ways a name
    // is taken without replacing): leaves it whole under its temporary
    // name, no longer the run's to remove, and gives that name (empty when
    // it has none).
    QByteArray KeepUnderTempName();
    // Why it could not be opened or placed: the system's words, or the
    // folder record's refusal.
    Said Why() const;

private:
    struct Impl;
    std::unique_ptr<Impl> d_;
};

// The rest of the open file in into the open file out (the kernel moves
// the blocks where it can); false with errno.
bool CopyBytes(int in, int out);

// Copies a whole file the way FileBeside saves one (no half file ever
// stands at the destination, a link there is replaced, the copy gets a new
// file's mode, no sync) in a handful of system calls: for the hundreds of
// small files of a build's boot files. The source is one of the program's
// own files and is opened as OpenRegularAt opens one: a link, a device or a
// FIFO is refused (a caller copying a file the user chose through a link
// resolves the link first). On failure the destination is as it was, and
// failure says why and whether the source could not be read.
struct CopyFailure {
    bool reading = false;
    QString reason; // the system's English words
    Said why;       // the same, and in the window's language where Qt has it
};
// unnamedFirst false: as on a file system without unnamed files (FAT).
bool CopyFileWhole(const QString& source, const QString& destination, CopyFailure* failure = nullptr,
                   bool unnamedFirst = true);

// The names in the folder of fd, listed through a handle of its own (fd's
// place in its folder stays as it is), "." and ".." left out; nothing when
// it cannot be read.
std::optional<QList<QByteArray>> NamesInFolder(int fd);

// The files (regular files, links left out) in the folder of fd and every
// folder below it, relative to it: a folder's files by name, then its
// folders' files, each folder opened from its parent's handle without
// following a link. Nothing when fd's own folder cannot be read.
std::optional<QStringList> FilesBeneath(int fd);

// Removes name in the folder of dirFd, a folder with all it holds, through
// folder handles (see above); a link is removed, never followed. True when
// nothing stands there any more.
bool RemoveTreeAt(int dirFd, const QByteArray& name);
// The same, only while name is still the entry expected was seen to be (its
// device and inode): a folder is opened first, and emptied through that
// handle only when it is the one expected.
struct FileId {
    dev_t dev = 0;
    ino_t ino = 0;
};
bool RemoveTreeAt(int dirFd, const QByteArray& name, const FileId& expected);
// The same for a path: its folder is opened (as the caller names it), the
// last name removed through its handle.
bool RemoveTreeNoLinks(const QString& path);
// Everything in folder (opened as the caller names it) removed through its
// handle; true when it is empty.
bool EmptyFolderNoLinks(const QString& folder);

// The lines a private folder says when it is not used: what was found at
// its name in place of the folder just made (left as it was), or why none
// could be made.
inline constexpr ResString
    rsworkfoldermoved{"rsworkfoldermoved", "The work folder %s was not used: it was moved away as soon as it was made"};
inline constexpr ResString rsworkfoldernotfolder{
    "rsworkfoldernotfolder",
    "The work folder %s was not used: something that is no folder was put at its name, and it was left as it was"};
inline constexpr ResString rsworkfolderforeign{
    "rsworkfolderforeign",
    "The work folder %s was not used: someone else's folder was put at its name, and it was left as it was"};
inline constexpr ResString rsworkfolderopen{
    "rsworkfolderopen",
    "The work folder %s was not used: a folder other users may enter was put at its name, and it was left as it was"};
inline constexpr ResString rsworkfoldernotempty{
    "rsworkfoldernotempty",
    "The work folder %s was not used: a folder that is not empty was put at its name, and it was left as it was"};
inline constexpr ResString rsworkfoldernotnew{
    "rsworkfoldernotnew",
    "The work folder %s was not used: a folder older than this action was put at its name, and it was left as it was"};
inline constexpr ResString rsworkfoldernotmade{"rsworkfoldernotmade", "The work folder %s could not be made (%s)"};

// A private folder the program makes for a while, where others may write
// too (the ISO folder of a team): made 0700 under a name from a
// QTemporaryDir template ("XXXXXX" at its end), its handle taken at once,
// and used only when that handle is proven to hold the folder just made: a
// folder, empty, with no rights for anyone but its owner (the holder's
// set-group-ID bit allowed; not asked where the file system keeps no
// modes), the program's user's (or, where no one else may write in the
// holder, the holder's owner's), and, where statx gives a birth time on a
// local file system, born no earlier than the moment before the make by
// the kernel's coarse clock, less one tick. A link count proves nothing.
// Anything else found at the name is left exactly as it was (no mode set,
// nothing emptied or removed), and Why() says what was found.
// A proven folder is used through its handle: what is made, listed, read,
// moved or removed in it is named relative to Fd(). Its own moved away, or
// a folder put at its name later, changes nothing of what goes through the
// handle; StillAtItsName() tells it, so the caller can refuse to use
// anything of it. It goes with all it holds through the handle when it
// goes, never by a walk of its path.
class PrivateFolder {
public:
    // With record (the folder's, held as long as this), the folder is named
    // in it as the run's own until it goes.
    explicit PrivateFolder(const QString& templatePath, const runmark::FolderRecord* record = nullptr);
    // In the folder of parentFd (a handle of the caller's, kept open by a
    // copy of its own), whose path is parentPath; nameTemplate is the name.
    PrivateFolder(int parentFd, const QString& parentPath, const QString& nameTemplate,
                  const runmark::FolderRecord* record = nullptr);
    ~PrivateFolder();
    PrivateFolder(const PrivateFolder&) = delete;
    PrivateFolder& operator=(const PrivateFolder&) = delete;
    bool isValid() const { return fd_.Valid(); }
    // The path it was made under: for the logs, and for callers working in
    // a folder no one else may write in.
    QString path() const { return path_; }
    // The handle taken when it was made.
    int Fd() const { return fd_.Get(); }
    // The name it was made under, in the folder holding it.
    QByteArray Name() const { return name_; }
    // Whether that name still stands for this folder (its device and inode).
    bool StillAtItsName() const;
    // Not used because something else stood at its name once made.
    bool ChangedByOthers() const { return changed_; }
    // Why it is not valid, one line naming its path: what was found at its
    // name, or why it could not be made (the system's words). Empty when it
    // is valid, and when the folder holding it did not open or the record
    // refused it (the caller says those in its own words).
    const Said& Why() const { return why_; }
    // Empties it through its handle, and removes its name when that still
    // stands for it; true when nothing of it stands any more. A folder not
    // proven its own is never touched.
    bool remove();

private:
    void Make(const QString& templatePath, const runmark::FolderRecord* record);

    UniqueFd parent_;
    QByteArray name_;
    UniqueFd fd_;
    dev_t dev_ = 0;
    ino_t ino_ = 0;
    QString path_;
    std::unique_ptr<runmark::OwnedName> owned_;
    bool changed_ = false;
    Said why_;
};

// For tests: called between the look at a name and its open for reading or
// appending (nothing by default), so a test can swap the name in that
// moment.
using BetweenLookAndOpenHook = void (*)(int dirFd, const char* name);
void SetBetweenLookAndOpenHook(BetweenLookAndOpenHook hook);
// For tests: called between a private folder's make and the open of its
// name (nothing by default), so a test can swap the name in that moment.
using BetweenMakeAndOpenHook = void (*)(int dirFd, const char* name);
void SetBetweenMakeAndOpenHook(BetweenMakeAndOpenHook hook);

// For tests: an action that took a place beneath a root through handles
// tells it here (as its path) after the take and before its work in it
// (nothing by default), so a test can swap a folder on its way for a link
// in that moment: the work must go to the place taken.
using PlaceTakenHook = void (*)(const QString& path);
void SetPlaceTakenHook(PlaceTakenHook hook);
void PlaceTaken(const QString& path);
