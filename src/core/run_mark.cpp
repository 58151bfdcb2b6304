#include "core/run_mark.h"

#include "core/file_primitives.h"
#include "core/logs.h"
#include "core/messages.h"
#include "core/sudo_mount.h"

#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <atomic>
#include <cerrno>
#include <ctime>
#include <fcntl.h>
#include <map>
#include <mutex>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/sysmacros.h>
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

// Whole names only: no newline at the end, letters in their case.
const QRegularExpression& RecordForm()
{
    static const QRegularExpression form(
        QRegularExpression::anchoredPattern(QStringLiteral("\\.velko-run-([0-9a-f]{16})")));
    return form;
}
// A record in the making: its temporary name, before the rename.
const QRegularExpression& MakingForm()
{
    static const QRegularExpression form(
        QRegularExpression::anchoredPattern(QStringLiteral("\\.velko-run-([0-9a-f]{16})-[A-Za-z0-9]{6}")));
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
        if (::fstat(fd, &st) != 0)
            return true;
        QFile table(QStringLiteral("/proc/self/mountinfo"));
        if (!table.open(QIODevice::ReadOnly))
            return true;
        const QString device = QStringLiteral("%1:%2").arg(major(st.st_dev)).arg(minor(st.st_dev));
        for (const MountEntry& m : ParseMountTable(QString::fromUtf8(table.readAll())))
            if (m.majMin == device)
                return m.fsType != QLatin1String("fuseblk");
        return true;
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
    const QByteArray name = QFile::encodeName(RecordName(Token()));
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
            return out;
        }
        UnlinkIfStill(dirFd, temp, fd.Get());
        fd.Reset();
        if (e == ENOENT)
            continue; // a sweep took it for an ended run's while it was made
        if (e == EEXIST) {
            if (UniqueFd standing = TakeOnStanding(dirFd, name); standing.Valid()) {
                out.record = std::move(standing);
                return out;
            }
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
// type, inode), read through fd.
struct RecordRead {
    TextForm form = TextForm::Other;
    QHash<QByteArray, std::pair<char, quint64>> owned;
    bool failed = false;
};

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
            bool number = false;
            if (parts.size() == 4 && parts[0] == "+" && (parts[1] == "f" || parts[1] == "d")) {
                const quint64 ino = parts[2].toULongLong(&number);
                if (number)
                    out.owned.insert(QByteArray::fromPercentEncoding(parts[3]), {parts[1][0], ino});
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
        UnlinkIfStill(folder_->folder.Get(), QFile::encodeName(RecordName(Token())), folder_->record.Get());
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
    struct stat st {};
    if (record_ < 0 || ::fstat(fd, &st) != 0 || !(S_ISREG(st.st_mode) || S_ISDIR(st.st_mode)))
        return;
    Append(record_, OwnLine(S_ISDIR(st.st_mode) ? 'd' : 'f', st.st_ino, QFile::encodeName(QFileInfo(path).fileName())));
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

FolderLeftovers FindLeftoversAt(int dirFd)
{
    FolderLeftovers out;
    struct stat folder {};
    if (::fstat(dirFd, &folder) != 0)
        return out;
    const std::optional<QList<QByteArray>> listed = NamesInFolder(dirFd);
    if (!listed)
        return out;
    const bool ownersKept = OwnersKept(dirFd);
    const uid_t user = UserIn(folder, ownersKept);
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
    struct Covering {
        qsizetype run;
        Cover cover;
        QHash<QByteArray, std::pair<char, quint64>> owned;
    };
    QHash<QString, Covering> covering;  // token -> the ended run whose whole record covers its names
    QHash<QString, qsizetype> notYours; // token -> its place in out.notYours
    QHash<QString, qsizetype> heldLong; // token -> its place in out.heldLong
    for (const QString& name : names) {
        QRegularExpressionMatch m = RecordForm().match(name);
        RecordSight seen;
        seen.making = !m.hasMatch();
        if (seen.making)
            m = MakingForm().match(name);
        if (!m.hasMatch() || m.captured(1) == Token())
            continue;
        const QString token = m.captured(1);
        const QByteArray raw = QFile::encodeName(name);
        seen.folderOwner = folder.st_uid;
        seen.folderMode = folder.st_mode;
        seen.user = user;
        seen.ownersKept = ownersKept;
        UniqueFd fd = OpenRegularAt(dirFd, raw);
        struct stat st {};
        if (!fd.Valid() && errno == ENOENT)
            continue; // gone meanwhile
        seen.regular = fd.Valid() && ::fstat(fd.Get(), &st) == 0;
        seen.owner = st.st_uid;
        seen.mode = st.st_mode;
        // Neither read nor locked unless it is the user's.
        if (seen.regular && Decide(seen).verdict != Verdict::NotYours) {
            const RecordRead before = ReadRecord(fd.Get(), token);
            if (before.failed) {
                out.unknown << name;
                continue;
            }
            seen.text = before.form;
        }
        if (const Decision d = Decide(seen); d.verdict == Verdict::NotYours) {
            notYours.insert(token, out.notYours.size());
            out.notYours.append({name, {}, {}});
            continue;
        }
        if (Flock(fd.Get(), LOCK_SH | LOCK_NB) == 0)
            seen.lock = LockAnswer::Granted;
        else
            seen.lock = errno == EWOULDBLOCK ? LockAnswer::Refused : LockAnswer::Failed;
        if (seen.lock != LockAnswer::Refused)
            seen.olderLockHeld = HoldsOlderLock(token, ownersKept ? st.st_uid : ::geteuid());
        // With the lock had, the record must still stand, and stand at its
        // name, before it is read as an ended run's: a live run may have
        // dropped it meanwhile, and made another.
        struct stat now {};
        seen.links = ::fstat(fd.Get(), &now) == 0 ? now.st_nlink : 0;
        seen.sameAtName = StillAt(dirFd, raw, fd.Get());
        seen.aDayOld = qint64(::time(nullptr)) - qint64(now.st_mtim.tv_sec) > kADay;
        RecordRead text;
        if (seen.lock == LockAnswer::Granted) {
            // Read again under the lock: what an ended run wrote is all there.
            text = ReadRecord(fd.Get(), token);
            seen.text = text.failed ? TextForm::Other : text.form;
            if (text.failed)
                seen.lock = LockAnswer::Failed;
        }
        const Decision d = Decide(seen);
        switch (d.verdict) {
        case Verdict::NotYours:
            notYours.insert(token, out.notYours.size());
            out.notYours.append({name, {}, {}});
            break;
        case Verdict::Live:
        case Verdict::Changed:
            break;
        case Verdict::HeldLong:
            heldLong.insert(token, out.heldLong.size());
            out.heldLong.append({name, {}, QDateTime::fromSecsSinceEpoch(now.st_mtim.tv_sec)});
            break;
        case Verdict::Unknown:
            out.unknown << name;
            break;
        case Verdict::Ended:
            if (d.cover != Cover::Nothing)
                covering.insert(token, {qsizetype(out.ended.size()), d.cover, text.owned});
            out.ended.push_back({name, {}, {}, std::move(fd), false});
            break;
        }
    }
    for (const QString& name : names) {
        const QRegularExpressionMatch m = tokenForm.match(name);
        if (!m.hasMatch()) {
            if (olderForm.match(name).hasMatch())
                out.older << name;
            continue;
        }
        const QString token = m.captured(1);
        const auto at = covering.constFind(token);
        if (at == covering.constEnd()) {
            if (const auto kept = notYours.constFind(token); kept != notYours.constEnd())
                out.notYours[*kept].names << name;
            else if (const auto held = heldLong.constFind(token); held != heldLong.constEnd())
                out.heldLong[*held].names << name;
            continue;
        }
        EndedRun& run = out.ended[size_t(at->run)];
        const QByteArray raw = QFile::encodeName(name);
        struct stat st {};
        if (::fstatat(dirFd, raw.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0)
            continue;
        // Only what lies on the folder's own device, and is the user's.
        const bool own = st.st_dev == folder.st_dev && (!ownersKept || st.st_uid == user);
        bool goes = false;
        switch (at->cover) {
        case Cover::Token:
            goes = own;
            if (!own)
                out.notYours.append({name, {}, {}});
            break;
        case Cover::Identity: {
            const auto listedAs = at->owned.constFind(raw);
            const char type = S_ISDIR(st.st_mode) ? 'd' : S_ISREG(st.st_mode) ? 'f' : '?';
            goes = own && listedAs != at->owned.constEnd() && listedAs->first == type &&
                   listedAs->second == quint64(st.st_ino);
            if (!goes)
                out.unproven << name;
            break;
        }
        case Cover::Unproven:
            out.unproven << name;
            break;
        case Cover::NoIdentity:
            out.noIdentity << name;
            break;
        case Cover::Nothing:
            break;
        }
        if (goes) {
            run.names << name;
            run.ids << FileId{st.st_dev, st.st_ino};
        } else {
            run.keep = true;
        }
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
