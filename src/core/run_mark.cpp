#include "core/run_mark.h"

#include "core/file_primitives.h"
#include "core/listing.h"
#include "core/logs.h"
#include "core/messages.h"

#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <atomic>
#include <cerrno>
#include <ctime>
#include <fcntl.h>
#include <linux/fs.h>
#include <map>
#include <mutex>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>

namespace runmark {

// One folder this run writes in, shared by every FolderRecord held on it.
struct FolderRecord::Folder {
    // Held while this folder's record is made or removed: a thread waits
    // here only on this folder's file system.
    std::mutex making;
    int count = 0;   // the FolderRecords held on it (under State::lock)
    UniqueFd folder; // the folder, as opened when its record was made (under making)
    UniqueFd record; // the record, locked, while it stands (under making)
    QByteArray name; // the record's name (under making)
};

namespace {

using FolderKey = std::pair<dev_t, ino_t>;

struct State {
    // Only over the map and the list: never held across a call that may
    // wait on a file system.
    std::mutex lock;
    std::map<FolderKey, std::shared_ptr<FolderRecord::Folder>> folders;
    QStringList recorded;
};

// Never destroyed: a thread may still save a file while the program exits.
State& Shared()
{
    static State* state = new State;
    return *state;
}

std::atomic<FlockCall> flockCall{::flock};

// flock, again when a signal broke in.
int Flock(int fd, int operation)
{
    int r;
    do
        r = flockCall.load()(fd, operation);
    while (r != 0 && errno == EINTR);
    return r;
}

// A record's text is read whole up to this; a larger one only for its form.
constexpr qsizetype kRecordLimit = 16 * 1024 * 1024;
constexpr qint64 kADay = 24 * 60 * 60;

// Whole names only: no newline at the end, letters in their case. A
// record under its name or its other name (OtherRecordName).
const QRegularExpression& RecordForm()
{
    static const QRegularExpression form(
        QRegularExpression::anchoredPattern(QStringLiteral("\\.velko-run-([0-9a-f]{16})(\\.[A-Za-z0-9]{6})?")));
    return form;
}
// A record in the making: its temporary name, before the rename.
const QRegularExpression& MakingForm()
{
    static const QRegularExpression form(QRegularExpression::anchoredPattern(
        QStringLiteral("\\.velko-run-([0-9a-f]{16})(\\.[A-Za-z0-9]{6})?-[A-Za-z0-9]{6}")));
    return form;
}

bool Same(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// Whether the name in the folder of dirFd is still the file open at fd.
bool StillAt(int dirFd, const QByteArray& name, int fd)
{
    struct stat held {
    }, at{};
    return ::fstat(fd, &held) == 0 && ::fstatat(dirFd, name.constData(), &at, AT_SYMLINK_NOFOLLOW) == 0 &&
           Same(held, at);
}

// Removes the name only while it is still the file open at fd.
void UnlinkIfStill(int dirFd, const QByteArray& name, int fd)
{
    if (StillAt(dirFd, name, fd))
        ::unlinkat(dirFd, name.constData(), 0);
}

// renameat2 with RENAME_NOREPLACE; where the file system refuses the flag,
// a plain rename once the name is seen free.
int RenameNoReplace(int dirFd, const char* from, const char* to)
{
    if (::renameat2(dirFd, from, dirFd, to, RENAME_NOREPLACE) == 0)
        return 0;
    if (errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP)
        return -1;
    struct stat st {};
    if (::fstatat(dirFd, to, &st, AT_SYMLINK_NOFOLLOW) == 0) {
        errno = EEXIST;
        return -1;
    }
    if (errno != ENOENT)
        return -1;
    return ::renameat(dirFd, from, dirFd, to);
}

// Whether the file system of fd keeps owners, modes and lasting inode
// numbers: FAT, exFAT and NTFS (the kernel's or ntfs-3g's) give every file
// the owner and mode of their mount, and FAT numbers its inodes anew.
bool OwnersKept(int fd)
{
    struct statfs fs {};
    if (::fstatfs(fd, &fs) != 0)
        return true;
    switch (static_cast<unsigned long>(fs.f_type)) {
    case 0x4d44:     // FAT
    case 0x2011BAB0: // exFAT
    case 0x5346544e: // NTFS, the older driver
    case 0x7366746e: // NTFS, ntfs3
        return false;
    case 0x65735546: { // FUSE: a block device's (ntfs-3g, exfat-fuse) is "fuseblk"
        struct stat st {};
        return ::fstat(fd, &st) != 0 || MountedFileSystem(st.st_dev) != QLatin1String("fuseblk");
    }
    default:
        return true;
    }
}

// The owner this run's own files get in a folder: the effective user, or,
// where the file system keeps no owners, the one everything there has (on
// the program's own mounts, the user they are mounted for).
uid_t UserIn(const struct stat& folder, bool ownersKept) { return ownersKept ? ::geteuid() : folder.st_uid; }

// The record this run makes in the folder of dirFd, named "<name>-<tail>"
// until whole.
struct Made {
    UniqueFd record;
    QByteArray name; // the record's name
    Said failure;
    QString unlocked; // why a file system took no lock (the record stands unlocked)
};

// This run's record standing in the folder already (one whose removal
// failed): taken on, open for appending, when it is the user's, whole and
// nobody else holds it.
UniqueFd TakeOnStanding(int dirFd, const QByteArray& name)
{
    const QByteArray first = RecordText(Token());
    const UniqueFd read = OpenRegularAt(dirFd, name);
    struct stat st {};
    if (!read.Valid() || ::fstat(read.Get(), &st) != 0 || st.st_nlink == 0 ||
        (OwnersKept(dirFd) && (st.st_uid != ::geteuid() || (st.st_mode & 022) != 0)))
        return UniqueFd();
    QByteArray start(first.size(), Qt::Uninitialized);
    if (::pread(read.Get(), start.data(), size_t(start.size()), 0) != start.size() || start != first)
        return UniqueFd();
    // Opened again for appending from the file already open, not by its name.
    const QByteArray self = "/proc/self/fd/" + QByteArray::number(read.Get());
    UniqueFd append(::open(self.constData(), O_WRONLY | O_APPEND | O_NOCTTY | O_CLOEXEC));
    struct stat again {};
    if (!append.Valid() || ::fstat(append.Get(), &again) != 0 || !Same(st, again) ||
        Flock(append.Get(), LOCK_EX | LOCK_NB) != 0)
        return UniqueFd();
    return append;
}

Made MakeRecord(int dirFd, const QString& folder)
{
    Made out;
    const QByteArray first = QFile::encodeName(RecordName(Token()));
    QByteArray name = first;
    const QByteArray text = RecordText(Token());
    int busy = 0;
    int lastError = 0;
    for (int tries = 0; tries < 16; ++tries) {
        const QByteArray temp = name + '-' + RandomTail().toLatin1();
        // 0600: no other user can open it, so none can lock it either.
        UniqueFd fd(
            ::openat(dirFd, temp.constData(), O_RDWR | O_APPEND | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
        if (!fd.Valid()) {
            if (errno == EEXIST)
                continue;
            out.failure = Say(rsrunrecordnotmade, "%s %s", {folder, SystemError(errno)});
            return out;
        }
        if (Flock(fd.Get(), LOCK_EX | LOCK_NB) != 0) {
            const int e = errno;
            if (e == EWOULDBLOCK) {
                // Someone who may open it (another copy's sweep, root) holds
                // a lock on it: never waited for; another name is made.
                UnlinkIfStill(dirFd, temp, fd.Get());
                ++busy;
                continue;
            }
            // A file system that takes no lock: every copy then finds the
            // record's state unknown, and keeps it with its names.
            out.unlocked = SystemError(e).english;
        }
        const bool written = ::write(fd.Get(), text.constData(), size_t(text.size())) == text.size();
        const int e = written ? (RenameNoReplace(dirFd, temp.constData(), name.constData()) == 0 ? 0 : errno) : errno;
        if (written && e == 0) {
            out.record = std::move(fd);
            out.name = name;
            return out;
        }
        UnlinkIfStill(dirFd, temp, fd.Get());
        fd.Reset();
        if (e == ENOENT)
            continue; // a sweep took it for an ended run's while it was made
        if (e == EEXIST) {
            if (name == first) {
                if (UniqueFd standing = TakeOnStanding(dirFd, name); standing.Valid()) {
                    out.record = std::move(standing);
                    out.name = name;
                    return out;
                }
            }
            // Not this run's record stands there (another user's file, say,
            // put there once the run's earlier record had gone): the record
            // takes its other name, one nobody can foresee.
            name = QFile::encodeName(OtherRecordName(Token(), RandomTail()));
            continue;
        }
        lastError = e ? e : EIO;
        break;
    }
    out.failure = busy > 0 && lastError == 0
                      ? Say(rsrunrecordbusy, "%s", {folder})
                      : Say(rsrunrecordnotmade, "%s %s", {folder, SystemError(lastError ? lastError : EEXIST)});
    return out;
}

// Whether the run of the token holds its lock file in /tmp (as runs before
// the record was the lock did). It counts only when owned by the record's
// owner; an unheld one of the user's own is removed.
bool HoldsOlderLock(const QString& token, uid_t owner)
{
    const QByteArray path = QFile::encodeName(LockPath(token));
    const UniqueFd fd = OpenRegularAt(AT_FDCWD, path);
    struct stat st {};
    if (!fd.Valid() || ::fstat(fd.Get(), &st) != 0 || st.st_uid != owner)
        return false;
    // /tmp's own lock, not the hook's: only the folder's records are asked
    // of a file system that may take no lock.
    if (::flock(fd.Get(), LOCK_SH | LOCK_NB) != 0)
        return true;
    if (owner == ::geteuid())
        ::unlink(path.constData());
    return false;
}

// A record's text, and what its lines name as its run's own (name ->
// identity), read through fd.
struct RecordRead {
    TextForm form = TextForm::Other;
    QHash<QByteArray, Identity> owned;
    bool failed = false;
};

// The identity a "+" line gives, from its fields after the "+": type,
// inode, name, then generation and birth time (each "-" where not given),
// or, in a line of the version before, none after the name.
std::optional<std::pair<QByteArray, Identity>> ReadOwnLine(const QList<QByteArray>& fields)
{
    if ((fields.size() != 3 && fields.size() != 5) || (fields[0] != "f" && fields[0] != "d"))
        return std::nullopt;
    Identity id;
    id.type = fields[0][0];
    bool number = false;
    id.ino = fields[1].toULongLong(&number);
    if (!number)
        return std::nullopt;
    id.inodeOnly = fields.size() == 3;
    if (!id.inodeOnly) {
        if (fields[3] != "-") {
            id.generation = fields[3].toUInt(&number);
            if (!number)
                return std::nullopt;
        }
        if (fields[4] != "-") {
            const QList<QByteArray> parts = fields[4].split('.');
            bool nsec = false;
            const Birth birth{parts.value(0).toLongLong(&number), parts.value(1).toUInt(&nsec)};
            if (parts.size() != 2 || !number || !nsec || birth.nsec >= 1000000000u)
                return std::nullopt;
            id.birth = birth;
        }
    }
    return std::pair{QByteArray::fromPercentEncoding(fields[2]), id};
}

RecordRead ReadRecord(int fd, const QString& token)
{
    RecordRead out;
    const QByteArray first = RecordText(token);
    const QByteArray earlier = EarlierRecordText(token);
    std::optional<QByteArray> text = ReadSmallOpenFile(fd, kRecordLimit);
    if (!text) {
        // Too large to read whole: its form from its start, its lines not.
        QByteArray start(first.size(), Qt::Uninitialized);
        const ssize_t n = ::pread(fd, start.data(), size_t(start.size()), 0);
        out.failed = n != start.size();
        out.form = !out.failed && start == first ? TextForm::Current : TextForm::Other;
        return out;
    }
    if (text->startsWith(first)) {
        out.form = TextForm::Current;
        for (qsizetype at = first.size();;) {
            // A line cut short (a kill while it was added) names nothing.
            const qsizetype end = text->indexOf('\n', at);
            if (end < 0)
                break;
            const QList<QByteArray> parts = text->mid(at, end - at).split(' ');
            at = end + 1;
            if (parts.value(0) == "+") {
                if (const auto owned = ReadOwnLine(parts.mid(1)))
                    out.owned.insert(owned->first, owned->second);
            } else if (parts.size() == 2 && parts[0] == "-") {
                out.owned.remove(QByteArray::fromPercentEncoding(parts[1]));
            }
        }
    } else if (*text == earlier) {
        out.form = TextForm::Earlier;
    } else if (first.startsWith(*text) || earlier.startsWith(*text)) {
        out.form = TextForm::Partial;
    }
    return out;
}

void Append(int fd, const QByteArray& line)
{
    if (fd < 0)
        return;
    ssize_t n;
    do
        n = ::write(fd, line.constData(), size_t(line.size()));
    while (n < 0 && errno == EINTR);
}

} // namespace

QString Token()
{
    static const QString token = QStringLiteral("%1").arg(QRandomGenerator::system()->generate64(), 16, 16,
                                                          QLatin1Char('0'));
    return token;
}

QString NameBeside(const QString& path, const QString& tail)
{
    return path + QStringLiteral(".velko-") + Token() + '-' + tail;
}

QString RandomTail()
{
    static const char letters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    QString tail;
    for (int i = 0; i < 6; ++i)
        tail += QLatin1Char(letters[QRandomGenerator::global()->bounded(int(sizeof letters - 1))]);
    return tail;
}

QString RecordName(const QString& token) { return QStringLiteral(".velko-run-") + token; }

// Neither the record's name nor one in the making to every version before
// this one, nor a name carrying a token, nor one of the forms earlier
// versions made.
QString OtherRecordName(const QString& token, const QString& tail) { return RecordName(token) + '.' + tail; }

// /tmp itself, not the TMPDIR of the moment: every copy of the program
// looked in the same place, whatever its environment said.
QString LockPath(const QString& token) { return QStringLiteral("/tmp/velko-run-") + token + ".lock"; }

// Its first byte is not the earlier text's, and it is longer than that
// text: the earlier version, which took a file holding its text or the
// start of it for a record, takes this for none.
QByteArray RecordText(const QString& token)
{
    return "Record of the VELKO Tallimor run " + token.toLatin1() +
           ": the temporary names it makes in this folder follow, each with its type and inode\n";
}

QByteArray EarlierRecordText(const QString& token)
{
    return "VELKO Tallimor: temporary files of the run " + token.toLatin1() + " in this folder\n";
}

QByteArray OwnLine(const Identity& id, const QByteArray& name)
{
    const QByteArray generation = id.generation ? QByteArray::number(*id.generation) : QByteArray("-");
    const QByteArray birth = id.birth ? QByteArray::number(id.birth->sec) + '.' +
                                            QByteArray::number(id.birth->nsec).rightJustified(9, '0')
                                      : QByteArray("-");
    return "+ " + QByteArray(1, id.type) + ' ' + QByteArray::number(id.ino) + ' ' + name.toPercentEncoding() + ' ' +
           generation + ' ' + birth + '\n';
}

QByteArray OwnLine(char type, ino_t ino, const QByteArray& name)
{
    return "+ " + QByteArray(1, type) + ' ' + QByteArray::number(quint64(ino)) + ' ' + name.toPercentEncoding() + '\n';
}

QByteArray LetGoLine(const QByteArray& name) { return "- " + name.toPercentEncoding() + '\n'; }

void SetFlockForTests(FlockCall call) { flockCall = call ? call : ::flock; }

QStringList RecordedFolders()
{
    State& s = Shared();
    const std::lock_guard guard(s.lock);
    return s.recorded;
}

FolderRecord::FolderRecord(const QString& folder)
{
    const QString named = folder.isEmpty() ? QStringLiteral(".") : folder;
    Hold(OpenFolder(named), named);
}

FolderRecord::FolderRecord(int dirFd)
{
    // Named in the logs and the refusal as the system names the folder now.
    const QString self = QStringLiteral("/proc/self/fd/%1").arg(dirFd);
    const QString named = QFile::symLinkTarget(self);
    Hold(UniqueFd(::fcntl(dirFd, F_DUPFD_CLOEXEC, 0)), named.isEmpty() ? self : named);
}

void FolderRecord::Hold(UniqueFd dir, const QString& named)
{
    struct stat st {};
    if (!dir.Valid() || ::fstat(dir.Get(), &st) != 0)
        return;
    State& s = Shared();
    {
        const std::lock_guard guard(s.lock);
        std::shared_ptr<Folder>& slot = s.folders[{st.st_dev, st.st_ino}];
        if (!slot)
            slot = std::make_shared<Folder>();
        folder_ = slot;
        ++folder_->count;
    }
    bool made = false;
    QString unlocked;
    {
        const std::lock_guard making(folder_->making);
        if (!folder_->record.Valid()) {
            Made m = MakeRecord(dir.Get(), named);
            failure_ = m.failure;
            unlocked = m.unlocked;
            made = m.record.Valid();
            folder_->record = std::move(m.record);
            folder_->name = m.name;
            folder_->folder = std::move(dir);
        }
        record_ = folder_->record.Get();
    }
    if (made) {
        const QString path = QFileInfo(named).canonicalFilePath();
        const std::lock_guard guard(s.lock);
        if (!s.recorded.contains(path))
            s.recorded << path;
    }
    if (!unlocked.isEmpty())
        LogLine("The run's record in " + named + " could not be locked (" + unlocked +
                "): other copies of the program keep it, and what it names, as of a run whose state is unknown");
    if (Refused())
        LogCritical(failure_.english);
}

FolderRecord::~FolderRecord()
{
    if (!folder_)
        return;
    State& s = Shared();
    {
        const std::lock_guard guard(s.lock);
        if (--folder_->count > 0)
            return;
    }
    const std::lock_guard making(folder_->making);
    {
        // Another thread may have begun to hold it meanwhile: the record
        // then stays, its own.
        const std::lock_guard guard(s.lock);
        if (folder_->count > 0)
            return;
    }
    // The name goes while the lock is held, then the lock with the
    // descriptor: the record never stands unlocked. Only this run's record
    // goes: whatever someone put at its name meanwhile stays.
    if (folder_->record.Valid())
        UnlinkIfStill(folder_->folder.Get(), folder_->name, folder_->record.Get());
    folder_->record.Reset();
    folder_->folder.Reset();
    const std::lock_guard guard(s.lock);
    for (auto it = s.folders.begin(); it != s.folders.end(); ++it)
        if (it->second == folder_ && folder_->count == 0) {
            s.folders.erase(it);
            break;
        }
}

void FolderRecord::Own(const QString& path, int fd) const
{
    if (record_ < 0)
        return;
    if (const Identity id = IdentityOf(fd); id.type != '?')
        Append(record_, OwnLine(id, QFile::encodeName(QFileInfo(path).fileName())));
}

void FolderRecord::LetGo(const QString& path) const
{
    Append(record_, LetGoLine(QFile::encodeName(QFileInfo(path).fileName())));
}

OwnedName::OwnedName(const FolderRecord& record, const QString& path, int fd) : record_(&record), path_(path)
{
    record.Own(path, fd);
}

OwnedName::OwnedName(const FolderRecord& record, const QString& path) : record_(&record), path_(path)
{
    const UniqueFd fd = OpenFolder(path, O_NOFOLLOW);
    const std::optional<QList<QByteArray>> held = fd.Valid() ? NamesInFolder(fd.Get()) : std::nullopt;
    if (held && held->isEmpty())
        record.Own(path, fd.Get());
}

OwnedName::OwnedName(OwnedName&& other) noexcept
    : record_(std::exchange(other.record_, nullptr)), path_(std::move(other.path_))
{}

OwnedName& OwnedName::operator=(OwnedName&& other) noexcept
{
    if (this != &other) {
        LetGo();
        record_ = std::exchange(other.record_, nullptr);
        path_ = std::move(other.path_);
    }
    return *this;
}

void OwnedName::LetGo()
{
    if (record_)
        record_->LetGo(path_);
    record_ = nullptr;
}

bool OthersKeptOut(uid_t folderOwner, mode_t folderMode, uid_t user, bool ownersKept)
{
    // Where owners are not kept, everything has the mount's owner: its
    // modes alone say who may write.
    const bool owner = !ownersKept || folderOwner == user || folderOwner == 0;
    return owner && ((folderMode & 022) == 0 || (folderMode & S_ISVTX) != 0);
}

Decision Decide(const RecordSight& seen)
{
    const bool owned = !seen.ownersKept || (seen.owner == seen.user && (seen.mode & 022) == 0);
    if (!seen.regular || !owned || seen.text == TextForm::Other)
        return {Verdict::NotYours, Cover::Nothing};
    const Verdict live = seen.aDayOld && !seen.making ? Verdict::HeldLong : Verdict::Live;
    switch (seen.lock) {
    case LockAnswer::Refused:
        return {live, Cover::Nothing};
    case LockAnswer::Failed:
        return {seen.olderLockHeld ? live : Verdict::Unknown, Cover::Nothing};
    case LockAnswer::Granted:
        break;
    }
    if (seen.olderLockHeld)
        return {live, Cover::Nothing};
    if (seen.links == 0 || !seen.sameAtName)
        return {Verdict::Changed, Cover::Nothing};
    if (seen.making || seen.text == TextForm::Partial)
        return {Verdict::Ended, Cover::Nothing};
    if (OthersKeptOut(seen.folderOwner, seen.folderMode, seen.user, seen.ownersKept))
        return {Verdict::Ended, Cover::Token};
    if (!seen.ownersKept)
        return {Verdict::Ended, Cover::NoIdentity};
    return {Verdict::Ended, seen.text == TextForm::Current ? Cover::Identity : Cover::Unproven};
}

Identity IdentityOf(int fd)
{
    Identity id;
    struct stat st {};
    if (::fstat(fd, &st) != 0)
        return id;
    id.type = S_ISDIR(st.st_mode) ? 'd' : S_ISREG(st.st_mode) ? 'f' : '?';
    id.ino = st.st_ino;
    struct statx sx {};
    if (::statx(fd, "", AT_EMPTY_PATH | AT_SYMLINK_NOFOLLOW, STATX_BTIME, &sx) == 0 && (sx.stx_mask & STATX_BTIME))
        id.birth = Birth{sx.stx_btime.tv_sec, sx.stx_btime.tv_nsec};
    if (id.type == '?')
        return id;
    // An O_PATH handle takes no ioctl: the file is opened again through the
    // place it holds (whatever its name stands for by now), and asked only
    // while it is still the file looked at.
    UniqueFd opened;
    int asked = fd;
    if (const int flags = ::fcntl(fd, F_GETFL); flags < 0 || (flags & O_PATH) != 0) {
        const QByteArray self = "/proc/self/fd/" + QByteArray::number(fd);
        opened = UniqueFd(::open(self.constData(),
                                 O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC | (id.type == 'd' ? O_DIRECTORY : 0)));
        struct stat again {};
        if (!opened.Valid() || ::fstat(opened.Get(), &again) != 0 || !Same(st, again))
            return id;
        asked = opened.Get();
    }
    // The file systems write an int; a long leaves room for one that writes
    // the size the request names.
    union {
        long wide;
        int narrow;
    } version{};
    if (::ioctl(asked, FS_IOC_GETVERSION, &version) == 0)
        id.generation = quint32(version.narrow);
    return id;
}

namespace {

enum class Match { Same, Other, Unprovable };

// Whether a file standing now is the one a record's line lists.
Match Compare(const Identity& listed, const Identity& seen)
{
    if (listed.type != seen.type || listed.ino != seen.ino)
        return Match::Other;
    if (listed.inodeOnly)
        return Match::Same;
    if (!listed.generation && !listed.birth)
        return Match::Unprovable;
    if ((listed.generation && listed.generation != seen.generation) || (listed.birth && listed.birth != seen.birth))
        return Match::Other;
    return Match::Same;
}

} // namespace

NameFate Covered(Cover cover, const NameSight& seen)
{
    switch (cover) {
    case Cover::Nothing:
        return NameFate::Untold;
    case Cover::Token:
        return seen.own ? NameFate::Goes : NameFate::NotYours;
    case Cover::Identity:
        if (!seen.own || !seen.listed)
            return NameFate::Unproven;
        switch (Compare(*seen.listed, seen.seen)) {
        case Match::Same:
            return NameFate::Goes;
        case Match::Other:
            return NameFate::Unproven;
        case Match::Unprovable:
            return NameFate::NoIdentity;
        }
        break;
    case Cover::Unproven:
        return NameFate::Unproven;
    case Cover::NoIdentity:
        return NameFate::NoIdentity;
    }
    return NameFate::Untold;
}

namespace {

// The folder a sweep looks in, as seen once.
struct SweptFolder {
    int fd = -1;
    struct stat st {};
    bool ownersKept = true;
    uid_t user = 0; // the owner this run's own files get there
};

// What a sweep made of one name of a record's form: the decision, the
// record (its shared lock held when it is an ended run's), the names it
// lists, when it was last written.
struct RecordSeen {
    Decision decision{Verdict::Changed, Cover::Nothing};
    UniqueFd fd;
    QHash<QByteArray, Identity> owned;
    QDateTime since;
};

RecordSeen LookAtRecord(const SweptFolder& folder, const QByteArray& raw, const QString& token, bool making)
{
    RecordSeen out;
    RecordSight seen;
    seen.making = making;
    seen.folderOwner = folder.st.st_uid;
    seen.folderMode = folder.st.st_mode;
    seen.user = folder.user;
    seen.ownersKept = folder.ownersKept;
    out.fd = OpenRegularAt(folder.fd, raw);
    struct stat st {};
    if (!out.fd.Valid() && errno == ENOENT)
        return out; // gone meanwhile
    seen.regular = out.fd.Valid() && ::fstat(out.fd.Get(), &st) == 0;
    seen.owner = st.st_uid;
    seen.mode = st.st_mode;
    // Neither read nor locked unless it is the user's.
    if (seen.regular && Decide(seen).verdict != Verdict::NotYours) {
        const RecordRead before = ReadRecord(out.fd.Get(), token);
        if (before.failed) {
            out.decision = {Verdict::Unknown, Cover::Nothing};
            return out;
        }
        seen.text = before.form;
    }
    if (Decide(seen).verdict == Verdict::NotYours) {
        out.decision = {Verdict::NotYours, Cover::Nothing};
        return out;
    }
    if (Flock(out.fd.Get(), LOCK_SH | LOCK_NB) == 0)
        seen.lock = LockAnswer::Granted;
    else
        seen.lock = errno == EWOULDBLOCK ? LockAnswer::Refused : LockAnswer::Failed;
    if (seen.lock != LockAnswer::Refused)
        seen.olderLockHeld = HoldsOlderLock(token, folder.ownersKept ? st.st_uid : ::geteuid());
    // With the lock had, the record must still stand, and stand at its
    // name, before it is read as an ended run's: a live run may have
    // dropped it meanwhile, and made another.
    struct stat now {};
    seen.links = ::fstat(out.fd.Get(), &now) == 0 ? now.st_nlink : 0;
    seen.sameAtName = StillAt(folder.fd, raw, out.fd.Get());
    seen.aDayOld = qint64(::time(nullptr)) - qint64(now.st_mtim.tv_sec) > kADay;
    out.since = QDateTime::fromSecsSinceEpoch(now.st_mtim.tv_sec);
    if (seen.lock == LockAnswer::Granted) {
        // Read again under the lock: what an ended run wrote is all there.
        RecordRead text = ReadRecord(out.fd.Get(), token);
        seen.text = text.failed ? TextForm::Other : text.form;
        if (text.failed)
            seen.lock = LockAnswer::Failed;
        out.owned = std::move(text.owned);
    }
    out.decision = Decide(seen);
    return out;
}

// What the records of a folder made of one token.
struct TokenSeen {
    qsizetype ended = -1; // the ended run whose whole record covers its names (in FolderLeftovers::ended)
    Cover cover = Cover::Nothing;
    QHash<QByteArray, Identity> owned; // what its records list
    qsizetype heldLong = -1;           // its place in FolderLeftovers::heldLong
    qsizetype notYours = -1;           // its place in FolderLeftovers::notYours
    bool ours = false;                 // a record of the user's stands for it
};

void TakeRecord(const SweptFolder& folder, const QString& name, const QString& token, bool making, TokenSeen& t,
                FolderLeftovers& out)
{
    RecordSeen r = LookAtRecord(folder, QFile::encodeName(name), token, making);
    const Verdict verdict = r.decision.verdict;
    t.ours = t.ours || (verdict != Verdict::NotYours && verdict != Verdict::Changed);
    switch (verdict) {
    case Verdict::NotYours:
        t.notYours = out.notYours.size();
        out.notYours.append({name, {}, {}});
        break;
    case Verdict::Live:
    case Verdict::Changed:
        break;
    case Verdict::HeldLong:
        t.heldLong = out.heldLong.size();
        out.heldLong.append({name, {}, r.since});
        break;
    case Verdict::Unknown:
        out.unknown << name;
        break;
    case Verdict::Ended:
        if (r.decision.cover != Cover::Nothing) {
            if (t.ended < 0) {
                t.ended = qsizetype(out.ended.size());
                t.cover = r.decision.cover;
            }
            t.owned.insert(r.owned);
        }
        out.ended.push_back({name, {}, {}, {}, std::move(r.fd), false});
        break;
    }
}

// One name carrying the token of an ended run whose record covers it.
void CoverName(const SweptFolder& folder, const QString& name, const TokenSeen& t, EndedRun& run, FolderLeftovers& out)
{
    const QByteArray raw = QFile::encodeName(name);
    // The name itself, never followed; held from the compare to the removal.
    UniqueFd place(::openat(folder.fd, raw.constData(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
    struct stat st {};
    if (!place.Valid() || ::fstat(place.Get(), &st) != 0)
        return;
    NameSight seen;
    // Only what lies on the folder's own device, and is the user's.
    seen.own = st.st_dev == folder.st.st_dev && (!folder.ownersKept || st.st_uid == folder.user);
    if (t.cover == Cover::Identity) {
        seen.seen = IdentityOf(place.Get());
        if (const auto listed = t.owned.constFind(raw); listed != t.owned.constEnd())
            seen.listed = *listed;
    }
    switch (Covered(t.cover, seen)) {
    case NameFate::Goes:
        run.names << name;
        run.ids << FileId{st.st_dev, st.st_ino};
        if (t.cover == Cover::Identity)
            run.pinned.push_back(std::move(place));
        return;
    case NameFate::NotYours:
        out.notYours.append({name, {}, {}});
        break;
    case NameFate::Unproven:
        out.unproven << name;
        break;
    case NameFate::NoIdentity:
        out.noIdentity << name;
        break;
    case NameFate::Untold:
        break;
    }
    run.keep = true;
}

} // namespace

FolderLeftovers FindLeftoversAt(int dirFd)
{
    FolderLeftovers out;
    SweptFolder folder;
    folder.fd = dirFd;
    if (::fstat(dirFd, &folder.st) != 0)
        return out;
    const std::optional<QList<QByteArray>> listed = NamesInFolder(dirFd);
    if (!listed)
        return out;
    folder.ownersKept = OwnersKept(dirFd);
    folder.user = UserIn(folder.st, folder.ownersKept);
    static const QRegularExpression tokenForm(
        QRegularExpression::anchoredPattern(QStringLiteral(".+\\.velko-([0-9a-f]{16})-[A-Za-z0-9]+")));
    // What earlier versions named their temporary files: a part file, a
    // private folder (an extraction's, a download's unpacking), a temp file
    // beside its target.
    static const QRegularExpression olderForm(QRegularExpression::anchoredPattern(
        QStringLiteral("\\..+\\.velko-part|\\.velko-(ahead|unpack)-[A-Za-z0-9]{6}|.+\\.velko-[A-Za-z0-9]{6}")));
    // A name the program made reads back as it was written; one that does
    // not is none of its names.
    QStringList names;
    for (const QByteArray& raw : *listed)
        if (const QString name = QFile::decodeName(raw); QFile::encodeName(name) == raw)
            names << name;
    QHash<QString, TokenSeen> tokens;
    for (const QString& name : names) {
        QRegularExpressionMatch m = RecordForm().match(name);
        const bool making = !m.hasMatch();
        if (making)
            m = MakingForm().match(name);
        if (m.hasMatch() && m.captured(1) != Token())
            TakeRecord(folder, name, m.captured(1), making, tokens[m.captured(1)], out);
    }
    for (const QString& name : names) {
        const QRegularExpressionMatch m = tokenForm.match(name);
        if (!m.hasMatch()) {
            if (olderForm.match(name).hasMatch())
                out.older << name;
            continue;
        }
        const auto t = tokens.constFind(m.captured(1));
        if (t == tokens.constEnd())
            continue;
        // Names of a token a record of the user's stands for (a live
        // run's) are never called someone else's, whatever stands at that
        // record's name.
        if (t->ended >= 0)
            CoverName(folder, name, *t, out.ended[size_t(t->ended)], out);
        else if (t->heldLong >= 0)
            out.heldLong[t->heldLong].names << name;
        else if (!t->ours && t->notYours >= 0)
            out.notYours[t->notYours].names << name;
    }
    return out;
}

FolderLeftovers FindLeftovers(const QString& folder)
{
    if (folder.isEmpty())
        return {};
    const UniqueFd fd = OpenFolder(folder);
    return fd.Valid() ? FindLeftoversAt(fd.Get()) : FolderLeftovers{};
}

} // namespace runmark
