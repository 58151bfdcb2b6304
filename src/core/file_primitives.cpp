#include "core/file_primitives.h"

#include "core/logs.h"
#include "core/messages.h"
#include "core/run_mark.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <functional>
#include <linux/openat2.h>
#include <stdio.h>
#include <sys/sendfile.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

UniqueFd& UniqueFd::operator=(UniqueFd&& other) noexcept
{
    if (this != &other)
        Reset(other.Release());
    return *this;
}

int UniqueFd::Release()
{
    const int fd = fd_;
    fd_ = -1;
    return fd;
}

void UniqueFd::Reset(int fd)
{
    if (fd_ >= 0)
        ::close(fd_);
    fd_ = fd;
}

bool UniqueFd::Close() { return ::close(Release()) == 0; }

namespace {

std::atomic<BetweenLookAndOpenHook> betweenLookAndOpen{nullptr};
std::atomic<BetweenMakeAndOpenHook> betweenMakeAndOpen{nullptr};
std::atomic<PlaceTakenHook> placeTaken{nullptr};

// The system's English words: a reason goes to the logs too.
QString Reason(int e) { return SystemError(e).english; }

} // namespace

void SetBetweenLookAndOpenHook(BetweenLookAndOpenHook hook) { betweenLookAndOpen = hook; }
void SetBetweenMakeAndOpenHook(BetweenMakeAndOpenHook hook) { betweenMakeAndOpen = hook; }

void SetPlaceTakenHook(PlaceTakenHook hook) { placeTaken = hook; }

void PlaceTaken(const QString& path)
{
    if (const PlaceTakenHook hook = placeTaken)
        hook(path);
}

UniqueFd OpenFolder(const QString& path, int extraFlags)
{
    return UniqueFd(::open(QFile::encodeName(path).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | extraFlags));
}

UniqueFd OpenFolderAt(int dirFd, const QByteArray& name)
{
    return UniqueFd(::openat(dirFd, name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
}

namespace {

// name in the folder of dirFd opened with access (O_RDONLY, or O_WRONLY |
// O_APPEND) only when it is a regular file, and with oneLink only while
// it has no other name: first taken as a bare place and looked at, then
// opened through that place, and checked to be what was looked at.
UniqueFd OpenThroughPlace(int dirFd, const QByteArray& name, int access, bool oneLink, QString* why)
{
    const auto fail = [&](int e, const QString& reason) {
        if (why)
            *why = reason;
        errno = e;
        return UniqueFd();
    };
    const QString otherNames = QStringLiteral("it has other names (hard links)");
    // The place itself, not what it holds: an O_PATH open reads nothing,
    // wakes no device, waits on no FIFO and tells no watcher.
    const UniqueFd place(::openat(dirFd, name.constData(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
    if (!place.Valid())
        return fail(errno, Reason(errno));
    struct stat looked {};
    if (::fstat(place.Get(), &looked) != 0)
        return fail(errno, Reason(errno));
    if (S_ISLNK(looked.st_mode))
        return fail(ELOOP, QStringLiteral("it is a link"));
    if (!S_ISREG(looked.st_mode))
        return fail(EINVAL, QStringLiteral("it is no regular file"));
    if (oneLink && looked.st_nlink != 1)
        return fail(EMLINK, otherNames);
    if (const BetweenLookAndOpenHook hook = betweenLookAndOpen)
        hook(dirFd, name.constData());
    // Opened through the place already held, whatever the name stands for
    // by now.
    const QByteArray self = "/proc/self/fd/" + QByteArray::number(place.Get());
    UniqueFd fd(::open(self.constData(), access | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (!fd.Valid())
        return fail(errno, Reason(errno));
    struct stat opened {};
    if (::fstat(fd.Get(), &opened) != 0)
        return fail(errno, Reason(errno));
    if (opened.st_dev != looked.st_dev || opened.st_ino != looked.st_ino || !S_ISREG(opened.st_mode))
        return fail(EINVAL, QStringLiteral("it is no regular file"));
    // A name given to it meanwhile: no line goes into a file that is
    // another name's too.
    if (oneLink && opened.st_nlink > 1)
        return fail(EMLINK, otherNames);
    return fd;
}

} // namespace

UniqueFd OpenRegularAt(int dirFd, const QByteArray& name, QString* why)
{
    return OpenThroughPlace(dirFd, name, O_RDONLY, false, why);
}

UniqueFd OpenAppendAt(int dirFd, const QByteArray& name, mode_t mode, QString* why)
{
    UniqueFd fd = OpenThroughPlace(dirFd, name, O_WRONLY | O_APPEND, true, why);
    if (fd.Valid() || errno != ENOENT)
        return fd;
    // Made where nothing stands, never over what was put there meanwhile.
    fd.Reset(::openat(dirFd, name.constData(), O_WRONLY | O_APPEND | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode));
    if (fd.Valid() || errno != EEXIST) {
        if (!fd.Valid() && why)
            *why = Reason(errno);
        return fd;
    }
    return OpenThroughPlace(dirFd, name, O_WRONLY | O_APPEND, true, why);
}

namespace {

std::atomic<bool> openat2Wanted{true};
// Unknown until first tried; false once the kernel said it has none.
std::atomic<bool> openat2Missing{false};

// The steps of rel, or nothing (errno EXDEV) when one would leave the root.
std::optional<QList<QByteArray>> StepsBeneath(const QString& rel)
{
    if (rel.startsWith('/')) {
        errno = EXDEV;
        return std::nullopt;
    }
    QList<QByteArray> steps;
    for (const QByteArray& step : QFile::encodeName(rel).split('/')) {
        if (step.isEmpty() || step == ".")
            continue;
        if (step == "..") {
            errno = EXDEV;
            return std::nullopt;
        }
        steps << step;
    }
    return steps;
}

// One step of the openat chain: the name in the folder of from, taken as a
// bare place without following a link and looked at, then opened as the
// folder it is through that place: ELOOP for a link, ENOTDIR for anything
// else, whatever the name stands for a moment later.
UniqueFd StepAt(int from, const QByteArray& step)
{
    const UniqueFd place(::openat(from, step.constData(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
    struct stat st {};
    if (!place.Valid() || ::fstat(place.Get(), &st) != 0)
        return UniqueFd();
    if (!S_ISDIR(st.st_mode)) {
        errno = S_ISLNK(st.st_mode) ? ELOOP : ENOTDIR;
        return UniqueFd();
    }
    return UniqueFd(::openat(place.Get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
}

UniqueFd OpenStepsBeneath(int rootFd, const QList<QByteArray>& steps)
{
    const int flags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
    if (steps.isEmpty())
        return UniqueFd(::openat(rootFd, ".", flags));
    if (openat2Wanted && !openat2Missing) {
        open_how how{};
        // RESOLVE_NO_SYMLINKS refuses a link at the last step too (ELOOP);
        // O_NOFOLLOW would make that ENOTDIR.
        how.flags = flags & ~O_NOFOLLOW;
        how.resolve = RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS;
        const QByteArray joined = steps.join('/');
        for (int tries = 0; tries < 8; ++tries) {
            const long fd = ::syscall(SYS_openat2, rootFd, joined.constData(), &how, sizeof how);
            if (fd >= 0)
                return UniqueFd(int(fd));
            // EAGAIN: a rename elsewhere in the tree meanwhile; the kernel
            // asks for another try rather than risk a step outside.
            if (errno == EAGAIN || errno == EINTR)
                continue;
            if (errno != ENOSYS && errno != EPERM)
                return UniqueFd();
            openat2Missing = true;
            break;
        }
        if (!openat2Missing)
            return UniqueFd();
    }
    UniqueFd at;
    int from = rootFd;
    for (const QByteArray& step : steps) {
        UniqueFd next = StepAt(from, step);
        if (!next.Valid())
            return UniqueFd();
        at = std::move(next);
        from = at.Get();
    }
    return at;
}

} // namespace

UniqueFd OpenFolderBeneath(int rootFd, const QString& rel)
{
    const std::optional<QList<QByteArray>> steps = StepsBeneath(rel);
    return steps ? OpenStepsBeneath(rootFd, *steps) : UniqueFd();
}

UniqueFd OpenParentBeneath(int rootFd, const QString& rel, QByteArray& name)
{
    std::optional<QList<QByteArray>> steps = StepsBeneath(rel);
    if (!steps)
        return UniqueFd();
    if (steps->isEmpty()) {
        errno = EINVAL;
        return UniqueFd();
    }
    name = steps->takeLast();
    return OpenStepsBeneath(rootFd, *steps);
}

PlaceBeneath FindBeneath(int rootFd, const QString& rel)
{
    PlaceBeneath place;
    place.folder = OpenParentBeneath(rootFd, rel, place.name);
    if (!place.folder.Valid()) {
        place.refused = errno != ENOENT;
        return place;
    }
    struct stat st {};
    if (::fstatat(place.folder.Get(), place.name.constData(), &st, AT_SYMLINK_NOFOLLOW) == 0)
        place.type = st.st_mode & S_IFMT;
    return place;
}

UniqueFd MakeFoldersBeneath(int rootFd, const QString& rel)
{
    const std::optional<QList<QByteArray>> steps = StepsBeneath(rel);
    if (!steps)
        return UniqueFd();
    UniqueFd at(::fcntl(rootFd, F_DUPFD_CLOEXEC, 0));
    for (const QByteArray& step : *steps) {
        UniqueFd next = StepAt(at.Get(), step);
        if (!next.Valid() && errno == ENOENT && (::mkdirat(at.Get(), step.constData(), 0777) == 0 || errno == EEXIST))
            next = StepAt(at.Get(), step);
        if (!next.Valid())
            return UniqueFd();
        at = std::move(next);
    }
    return at;
}

std::optional<QString> RelativeBeneath(const QString& root, const QString& path)
{
    const QString r = QDir::cleanPath(root);
    const QString p = QDir::cleanPath(path);
    if (r.isEmpty() || p.isEmpty())
        return std::nullopt;
    if (p == r)
        return QString();
    const QString prefix = r.endsWith('/') ? r : r + '/';
    if (!p.startsWith(prefix))
        return std::nullopt;
    const QString rel = p.mid(prefix.size());
    if (!StepsBeneath(rel))
        return std::nullopt;
    return rel;
}

UniqueFd HoldRegularAt(int dirFd, const QByteArray& name, bool create, bool* made)
{
    if (made)
        *made = false;
    UniqueFd held;
    if (create) {
        held = UniqueFd(::openat(dirFd, name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
        if (held.Valid() && made)
            *made = true;
        else if (!held.Valid() && errno != EEXIST)
            return held;
    }
    if (!held.Valid())
        held = UniqueFd(::openat(dirFd, name.constData(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
    struct stat st {};
    if (!held.Valid() || ::fstat(held.Get(), &st) != 0)
        return UniqueFd();
    if (!S_ISREG(st.st_mode)) {
        errno = S_ISLNK(st.st_mode) ? ELOOP : EINVAL;
        return UniqueFd();
    }
    return held;
}

QString HeldFileName(int fd) { return QStringLiteral("/proc/%1/fd/%2").arg(::getpid()).arg(fd); }

void UseOpenat2ForTests(bool use) { openat2Wanted = use; }

std::optional<QByteArray> ReadSmallOpenFile(int fd, qsizetype limit, QString* why)
{
    const auto fail = [&](const QString& reason) -> std::optional<QByteArray> {
        if (why)
            *why = reason;
        return std::nullopt;
    };
    struct stat st {};
    if (::fstat(fd, &st) != 0)
        return fail(Reason(errno));
    const QString tooLarge = QStringLiteral("it is larger than %1 bytes").arg(limit);
    if (st.st_size > limit)
        return fail(tooLarge);
    // One byte more than the limit tells a file grown meanwhile.
    QByteArray bytes(limit + 1, Qt::Uninitialized);
    qsizetype got = 0;
    while (got < bytes.size()) {
        const ssize_t n = ::pread(fd, bytes.data() + got, size_t(bytes.size() - got), off_t(got));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return fail(Reason(errno));
        if (n == 0)
            break;
        got += n;
    }
    if (got > limit)
        return fail(tooLarge);
    bytes.truncate(got);
    return bytes;
}

std::optional<QByteArray> ReadSmallRegularFile(const QString& path, qsizetype limit, QString* logWhy)
{
    QString why;
    const UniqueFd in = OpenRegularAt(AT_FDCWD, QFile::encodeName(path), &why);
    if (!in.Valid()) {
        if (errno != ENOENT && logWhy)
            *logWhy = why;
        return std::nullopt;
    }
    return ReadSmallOpenFile(in.Get(), limit, logWhy);
}

namespace {
// The process's umask, read without changing it: the umask(0)-and-back
// dance is not safe while other threads save files or start tools (they
// would meet, or inherit, a mask of 0, and two threads at it could leave
// it there for good). The program never changes its mask, so it is read
// once.
mode_t ProcessUmask()
{
    static const mode_t mask = [] {
        QFile status(QStringLiteral("/proc/self/status"));
        if (status.open(QIODevice::ReadOnly))
            for (const QByteArray& line : status.readAll().split('\n'))
                if (line.startsWith("Umask:")) {
                    bool ok = false;
                    const uint m = line.mid(6).trimmed().toUInt(&ok, 8);
                    if (ok)
                        return mode_t(m & 0777);
                }
        // A kernel without the line (before 4.7): read it the old way,
        // once, before any copy runs beside it.
        const mode_t m = ::umask(0);
        ::umask(m);
        return m;
    }();
    return mask;
}
} // namespace

namespace {
// The folder of a path as open() takes it: "." for a bare name.
QByteArray FolderOf(const QByteArray& path)
{
    const qsizetype slash = path.lastIndexOf('/');
    return slash < 0 ? QByteArray(".") : slash == 0 ? QByteArray("/") : path.left(slash);
}

// A name beside path for a temp file, carrying the run's token as the
// program's other temp names do (core/run_mark.h).
QByteArray TempNameBeside(const QByteArray& path)
{
    return QFile::encodeName(runmark::NameBeside(QFile::decodeName(path), runmark::RandomTail()));
}

// A temp name beside target, made by make (false with errno set; EEXIST:
// another name is tried). 0, or why none could be made.
int MakeTempBeside(const QByteArray& target, const std::function<bool(const QByteArray&)>& make, QByteArray& temp)
{
    for (int tries = 0; tries < 100; ++tries) {
        const QByteArray name = TempNameBeside(target);
        if (make(name)) {
            temp = name;
            return 0;
        }
        if (errno != EEXIST)
            return errno;
    }
    return EEXIST;
}

} // namespace

bool CopyBytes(int in, int out)
{
    // The kernel moves the blocks (sendfile); where the pair of files cannot
    // do that, the rest goes through a buffer.
    for (;;) {
        const ssize_t n = ::sendfile(out, in, nullptr, size_t(1) << 30);
        if (n == 0)
            return true;
        if (n < 0) {
            if (errno == EINTR)
                continue;
            if (errno != EINVAL && errno != ENOSYS)
                return false;
            break;
        }
    }
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(in, buffer, sizeof buffer);
        if (n == 0)
            return true;
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        for (ssize_t done = 0; done < n;) {
            const ssize_t w = ::write(out, buffer + done, size_t(n - done));
            if (w < 0 && errno == EINTR)
                continue;
            if (w <= 0) {
                if (w == 0)
                    errno = ENOSPC;
                return false;
            }
            done += w;
        }
    }
}

struct FileBeside::Impl {
    UniqueFd dir;                                // the destination's folder: every step is taken relative to it
    QByteArray name;                             // the destination's name there
    std::optional<runmark::FolderRecord> record; // while a temp name may stand
    std::optional<runmark::OwnedName> owned;     // the temp name, while it stands
    UniqueFd out;
    UniqueFd place; // the file's place (O_PATH) once out is closed (PlaceNew)
    QByteArray temp;
    int error = 0;
    bool placed = false;

    bool Fail(int e)
    {
        error = e ? e : EIO;
        errno = error;
        return false;
    }
    bool Recorded()
    {
        if (!record)
            record.emplace(dir.Get());
        return !record->Refused();
    }
    void DropTemp()
    {
        if (temp.isEmpty())
            return;
        owned.reset();
        ::unlinkat(dir.Get(), temp.constData(), 0);
        temp.clear();
    }
    // Whether the temp name still names the file written (held; none when
    // it could not be looked at): another writer of the folder may have put
    // his own there meanwhile, which is neither placed nor removed, and is
    // let go of here.
    bool TempStillHolds(const struct stat* held)
    {
        struct stat named {};
        if (held && ::fstatat(dir.Get(), temp.constData(), &named, AT_SYMLINK_NOFOLLOW) == 0 &&
            named.st_dev == held->st_dev && named.st_ino == held->st_ino)
            return true;
        owned.reset();
        temp.clear();
        return Fail(ESTALE);
    }
    void Open(bool unnamedFirst);
};

void FileBeside::Impl::Open(bool unnamedFirst)
{
    if (!dir.Valid()) {
        Fail(errno);
        return;
    }
    const mode_t mode = 0666 & ~ProcessUmask();
    // Unnamed until whole; a file system without unnamed files (FAT) gets a
    // temp file beside the target instead.
    if (unnamedFirst) {
        out.Reset(::openat(dir.Get(), ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, mode));
        if (out.Valid())
            return;
        if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) {
            Fail(errno);
            return;
        }
    }
    if (!Recorded())
        return;
    const auto create = [&](const QByteArray& n) {
        out.Reset(::openat(dir.Get(), n.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode));
        return out.Valid();
    };
    if (const int e = MakeTempBeside(name, create, temp)) {
        Fail(e);
        return;
    }
    owned.emplace(*record, QFile::decodeName(temp), out.Get());
}

FileBeside::FileBeside(const QString& destination, bool unnamedFirst) : d_(std::make_unique<Impl>())
{
    const QByteArray target = QFile::encodeName(destination);
    d_->name = target.mid(target.lastIndexOf('/') + 1);
    d_->dir = OpenFolder(QFile::decodeName(FolderOf(target)));
    d_->Open(unnamedFirst);
}

FileBeside::FileBeside(int dirFd, const QByteArray& name, bool unnamedFirst) : d_(std::make_unique<Impl>())
{
    d_->name = name;
    d_->dir.Reset(::fcntl(dirFd, F_DUPFD_CLOEXEC, 0));
    d_->Open(unnamedFirst);
}

FileBeside::~FileBeside()
{
    if (!d_->placed)
        d_->DropTemp();
}

bool FileBeside::IsOpen() const { return d_->out.Valid(); }
int FileBeside::Fd() const { return d_->out.Get(); }

Said FileBeside::Why() const
{
    if (d_->record && d_->record->Refused())
        return d_->record->Failure();
    return SystemError(d_->error ? d_->error : EIO);
}

bool FileBeside::Place(bool keepMode) { return PlaceOver(d_->name, keepMode); }

bool FileBeside::PlaceOver(const QByteArray& name, bool keepMode)
{
    Impl& d = *d_;
    if (!d.out.Valid())
        return d.Fail(d.error);
    const int dir = d.dir.Get();
    struct stat old {};
    const mode_t mode = keepMode && ::fstatat(dir, name.constData(), &old, AT_SYMLINK_NOFOLLOW) == 0 &&
                                S_ISREG(old.st_mode)
                            ? old.st_mode & 07777
                            : 0666 & ~ProcessUmask();
    if (!SetModeOf(d.out.Get(), mode)) {
        const int e = errno;
        d.DropTemp();
        return d.Fail(e);
    }
    bool namedAtOnce = false;
    if (d.temp.isEmpty()) {
        // Named at once where nothing stands; else under a temp name renamed
        // over what stands there (a link included, never written through).
        const QByteArray self = "/proc/self/fd/" + QByteArray::number(d.out.Get());
        namedAtOnce = ::linkat(AT_FDCWD, self.constData(), dir, name.constData(), AT_SYMLINK_FOLLOW) == 0;
        if (!namedAtOnce) {
            if (errno != EEXIST)
                return d.Fail(errno);
            if (!d.Recorded())
                return false;
            // Named in the record before the name stands: its inode is known.
            const auto link = [&](const QByteArray& temp) {
                d.owned.emplace(*d.record, QFile::decodeName(temp), d.out.Get());
                if (::linkat(AT_FDCWD, self.constData(), dir, temp.constData(), AT_SYMLINK_FOLLOW) == 0)
                    return true;
                const int e = errno;
                d.owned.reset();
                errno = e;
                return false;
            };
            if (const int e = MakeTempBeside(name, link, d.temp))
                return d.Fail(e);
        }
    }
    // What the file system kept back (a full disk on NFS) shows at the close.
    struct stat held {};
    if (::fstat(d.out.Get(), &held) != 0 || !d.out.Close()) {
        const int e = errno;
        d.DropTemp();
        if (namedAtOnce)
            ::unlinkat(dir, name.constData(), 0);
        return d.Fail(e);
    }
    if (!d.temp.isEmpty()) {
        if (!d.TempStillHolds(&held))
            return false;
        // Struck from the record before the name is the destination's.
        d.owned.reset();
        if (::renameat(dir, d.temp.constData(), dir, name.constData()) != 0) {
            const int e = errno;
            ::unlinkat(dir, d.temp.constData(), 0);
            d.temp.clear();
            return d.Fail(e);
        }
        d.temp.clear();
    }
    d.placed = true;
    return true;
}

bool FileBeside::PlaceNew(const QByteArray& name)
{
    Impl& d = *d_;
    if (!d.out.Valid() && !d.place.Valid())
        return d.Fail(d.error);
    const int dir = d.dir.Get();
    if (d.out.Valid() && !SetModeOf(d.out.Get(), 0666 & ~ProcessUmask()))
        return d.Fail(errno);
    if (d.temp.isEmpty()) {
        // Unnamed: linked by its handle, so the name given is this very
        // file's, and never over anything.
        const QByteArray self = "/proc/self/fd/" + QByteArray::number(d.out.Get());
        if (::linkat(AT_FDCWD, self.constData(), dir, name.constData(), AT_SYMLINK_FOLLOW) != 0)
            return d.Fail(errno);
        if (!d.out.Close()) {
            const int e = errno;
            ::unlinkat(dir, name.constData(), 0);
            return d.Fail(e);
        }
        d.placed = true;
        return true;
    }
    if (d.out.Valid()) {
        // Its place held past the close, which shows what the file system
        // kept back (a full disk on NFS).
        const QByteArray self = "/proc/self/fd/" + QByteArray::number(d.out.Get());
        d.place.Reset(::open(self.constData(), O_PATH | O_CLOEXEC));
        if (!d.place.Valid() || !d.out.Close()) {
            const int e = errno;
            d.DropTemp();
            return d.Fail(e);
        }
    }
    struct stat held {};
    if (!d.TempStillHolds(::fstat(d.place.Get(), &held) == 0 ? &held : nullptr))
        return false;
    // Struck from the record before the name is the destination's.
    d.owned.reset();
    if (!RenameNoReplaceAt(dir, d.temp, dir, name)) {
        const int e = errno;
        d.owned.emplace(*d.record, QFile::decodeName(d.temp), d.place.Get());
        return d.Fail(e);
    }
    d.temp.clear();
    d.placed = true;
    return true;
}

QByteArray FileBeside::KeepUnderTempName()
{
    Impl& d = *d_;
    if (d.temp.isEmpty() || d.placed)
        return {};
    // No longer the run's to remove: the user's, under the name it has.
    d.owned.reset();
    d.placed = true;
    return d.temp;
}

namespace {
// The bytes into f and f in its place; why: the reason when not.
bool WriteAndPlace(FileBeside& f, const QByteArray& data, bool sync, QString& why)
{
    const auto fail = [&](const QString& reason) {
        why = reason;
        return false;
    };
    if (!f.IsOpen())
        return fail(f.Why().english);
    for (qsizetype done = 0; done < data.size();) {
        const ssize_t n = ::write(f.Fd(), data.constData() + done, size_t(data.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return fail(Reason(n == 0 ? ENOSPC : errno));
        done += n;
    }
    if (sync && ::fsync(f.Fd()) != 0)
        return fail(Reason(errno));
    if (!f.Place(true))
        return fail(f.Why().english);
    return true;
}
} // namespace

bool CopyFileWhole(const QString& source, const QString& destination, CopyFailure* failure, bool unnamedFirst)
{
    const auto fail = [&](const QString& path, const Said& why) {
        if (failure) {
            failure->reading = path == source && path != destination;
            failure->why = why;
            failure->reason = why.english;
        }
        return false;
    };
    const UniqueFd in = OpenRegularAt(AT_FDCWD, QFile::encodeName(source));
    if (!in.Valid())
        return fail(source, SystemError(errno ? errno : EIO));
    FileBeside out(destination, unnamedFirst);
    if (!out.IsOpen())
        return fail(destination, out.Why());
    if (!CopyBytes(in.Get(), out.Fd()))
        return fail(destination, SystemError(errno ? errno : EIO));
    if (!out.Place(false))
        return fail(destination, out.Why());
    return true;
}

bool SaveFileAtomic(const QString& path, const QByteArray& data, QString* error, bool sync)
{
    // A link at the path stays until the whole new file is renamed over it
    // (the rename replaces the link, never writes through it): a save that
    // fails leaves it as it stood.
    FileBeside f(path);
    QString why;
    if (WriteAndPlace(f, data, sync, why))
        return true;
    if (error)
        *error = path + ": " + why;
    return false;
}

bool RenameNoReplaceAt(int fromDir, const QByteArray& from, int toDir, const QByteArray& to)
{
    if (::renameat2(fromDir, from.constData(), toDir, to.constData(), RENAME_NOREPLACE) == 0)
        return true;
    if (errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP)
        return false;
    if (::linkat(fromDir, from.constData(), toDir, to.constData(), 0) == 0)
        return ::unlinkat(fromDir, from.constData(), 0) == 0;
    if (errno != EPERM && errno != EOPNOTSUPP)
        return false;
    struct stat st {};
    if (::fstatat(toDir, to.constData(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
        errno = EEXIST;
        return false;
    }
    return errno == ENOENT && ::renameat(fromDir, from.constData(), toDir, to.constData()) == 0;
}

bool SetModeOf(int fd, mode_t mode) { return ::fchmod(fd, mode) == 0 || errno == EPERM || errno == EOPNOTSUPP; }

bool SaveFileAt(int dirFd, const QByteArray& name, const QByteArray& data, QString* why, bool sync)
{
    FileBeside f(dirFd, name);
    QString reason;
    if (WriteAndPlace(f, data, sync, reason))
        return true;
    if (why)
        *why = reason;
    return false;
}

bool SaveFileBeneath(const QString& root, const QString& rel, const QByteArray& data, QString* error, bool sync)
{
    QString why;
    const QString folder = rel.contains('/') ? rel.left(rel.lastIndexOf('/')) : QString();
    const QByteArray name = QFile::encodeName(rel.mid(rel.lastIndexOf('/') + 1));
    const UniqueFd rootFd = OpenFolder(root);
    UniqueFd dir = rootFd.Valid() ? MakeFoldersBeneath(rootFd.Get(), folder) : UniqueFd();
    if (name.isEmpty() || name == "." || name == "..")
        errno = EINVAL;
    else if (dir.Valid() && SaveFileAt(dir.Get(), name, data, &why, sync))
        return true;
    if (why.isEmpty())
        why = Reason(errno ? errno : EIO);
    if (error)
        *error = QDir::cleanPath(root + '/' + rel) + ": " + why;
    return false;
}

namespace {

// Deeper than any tree the program makes; a deeper one is left as it is
// rather than holding a descriptor per level without end.
constexpr int kMaxDepth = 256;

bool RemoveTreeAtDepth(int dirFd, const QByteArray& name, int depth);

} // namespace

std::optional<QList<QByteArray>> NamesInFolder(int fd)
{
    const int listed = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
    if (listed < 0)
        return std::nullopt;
    DIR* dir = ::fdopendir(listed);
    if (!dir) {
        ::close(listed);
        return std::nullopt;
    }
    ::rewinddir(dir);
    QList<QByteArray> names;
    errno = 0;
    while (const dirent* e = ::readdir(dir)) {
        const QByteArray n(e->d_name);
        if (n != "." && n != "..")
            names << n;
    }
    const bool read = errno == 0;
    ::closedir(dir);
    if (!read)
        return std::nullopt;
    return names;
}

namespace {

void FilesBelow(int fd, const QString& prefix, int depth, QStringList& out);

} // namespace

std::optional<QStringList> FilesBeneath(int fd)
{
    if (!NamesInFolder(fd))
        return std::nullopt;
    QStringList out;
    FilesBelow(fd, QString(), 0, out);
    return out;
}

namespace {

void FilesBelow(int fd, const QString& prefix, int depth, QStringList& out)
{
    const std::optional<QList<QByteArray>> names = NamesInFolder(fd);
    if (!names)
        return;
    QStringList sorted;
    for (const QByteArray& n : *names)
        sorted << QFile::decodeName(n);
    sorted.sort();
    QStringList folders;
    for (const QString& n : sorted) {
        struct stat st {};
        if (::fstatat(fd, QFile::encodeName(n).constData(), &st, AT_SYMLINK_NOFOLLOW) != 0)
            continue;
        if (S_ISREG(st.st_mode))
            out << prefix + n;
        else if (S_ISDIR(st.st_mode))
            folders << n;
    }
    if (depth >= kMaxDepth)
        return;
    for (const QString& n : folders)
        if (const UniqueFd below = OpenFolderAt(fd, QFile::encodeName(n)); below.Valid())
            FilesBelow(below.Get(), prefix + n + '/', depth + 1, out);
}

bool EmptyAt(int fd, int depth)
{
    const std::optional<QList<QByteArray>> names = NamesInFolder(fd);
    if (!names)
        return false;
    bool all = true;
    for (const QByteArray& n : *names)
        all = RemoveTreeAtDepth(fd, n, depth + 1) && all;
    return all;
}

bool RemoveTreeAtDepth(int dirFd, const QByteArray& name, int depth)
{
    struct stat st {};
    if (::fstatat(dirFd, name.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0)
        return errno == ENOENT;
    if (!S_ISDIR(st.st_mode))
        return ::unlinkat(dirFd, name.constData(), 0) == 0 || errno == ENOENT;
    if (depth >= kMaxDepth)
        return false;
    // Whatever the name leads to from now on, only what this handle's folder
    // holds is emptied: a folder swapped for a link is not opened, one
    // swapped afterwards is emptied where it was opened.
    const UniqueFd fd = OpenFolderAt(dirFd, name);
    if (!fd.Valid()) {
        // A link or a file took the folder's name: the name itself goes.
        if (errno == ELOOP || errno == ENOTDIR)
            return ::unlinkat(dirFd, name.constData(), 0) == 0 || errno == ENOENT;
        return errno == ENOENT;
    }
    const bool emptied = EmptyAt(fd.Get(), depth);
    if (::unlinkat(dirFd, name.constData(), AT_REMOVEDIR) == 0 || errno == ENOENT)
        return emptied;
    return false;
}

// The folder holding path, opened as named, and the last name in it.
UniqueFd OpenParent(const QString& path, QByteArray& name)
{
    const QByteArray clean = QFile::encodeName(QDir::cleanPath(path));
    name = clean.mid(clean.lastIndexOf('/') + 1);
    if (name.isEmpty() || name == "." || name == "..") {
        errno = EINVAL;
        return UniqueFd();
    }
    return OpenFolder(QFile::decodeName(FolderOf(clean)));
}

} // namespace

bool RemoveTreeAt(int dirFd, const QByteArray& name) { return RemoveTreeAtDepth(dirFd, name, 0); }

bool RemoveTreeAt(int dirFd, const QByteArray& name, const FileId& expected)
{
    const auto same = [&](const struct stat& st) { return st.st_dev == expected.dev && st.st_ino == expected.ino; };
    struct stat st {};
    if (::fstatat(dirFd, name.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0)
        return errno == ENOENT;
    if (!same(st))
        return false;
    if (!S_ISDIR(st.st_mode))
        return ::unlinkat(dirFd, name.constData(), 0) == 0 || errno == ENOENT;
    // Emptied only through a handle on the very folder expected: one swapped
    // in at its name meanwhile is neither entered nor emptied.
    const UniqueFd fd = OpenFolderAt(dirFd, name);
    struct stat opened {};
    if (!fd.Valid() || ::fstat(fd.Get(), &opened) != 0 || !same(opened))
        return false;
    const bool emptied = EmptyAt(fd.Get(), 0);
    if (::fstatat(dirFd, name.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0)
        return emptied && errno == ENOENT;
    if (!same(st))
        return false;
    return (::unlinkat(dirFd, name.constData(), AT_REMOVEDIR) == 0 || errno == ENOENT) && emptied;
}

bool RemoveTreeNoLinks(const QString& path)
{
    QByteArray name;
    const UniqueFd parent = OpenParent(path, name);
    if (!parent.Valid())
        return errno == ENOENT;
    return RemoveTreeAt(parent.Get(), name);
}

bool RemoveBeneath(int rootFd, const QString& rel, Removing what)
{
    QByteArray name;
    const UniqueFd parent = OpenParentBeneath(rootFd, rel, name);
    if (!parent.Valid())
        return errno == ENOENT;
    switch (what) {
    case Removing::Tree:
        return RemoveTreeAt(parent.Get(), name);
    case Removing::File:
        return ::unlinkat(parent.Get(), name.constData(), 0) == 0 || errno == ENOENT;
    case Removing::EmptyFolder:
        return ::unlinkat(parent.Get(), name.constData(), AT_REMOVEDIR) == 0 || errno == ENOENT;
    }
    return false;
}

bool RemoveBeneath(const QString& root, const QString& rel, Removing what)
{
    const UniqueFd fd = OpenFolder(root);
    return fd.Valid() ? RemoveBeneath(fd.Get(), rel, what) : errno == ENOENT;
}

bool EmptyFolderNoLinks(const QString& folder)
{
    const UniqueFd fd = OpenFolder(folder);
    return fd.Valid() && EmptyAt(fd.Get(), 0);
}

PrivateFolder::PrivateFolder(const QString& templatePath, const runmark::FolderRecord* record)
{
    const QString clean = QDir::cleanPath(templatePath);
    const qsizetype slash = clean.lastIndexOf('/');
    const QString folder = slash < 0 ? QStringLiteral(".") : slash == 0 ? QStringLiteral("/") : clean.left(slash);
    if (record && record->Refused())
        return;
    parent_ = OpenFolder(folder);
    if (parent_.Valid())
        Make(clean, record);
}

PrivateFolder::PrivateFolder(int parentFd, const QString& parentPath, const QString& nameTemplate,
                             const runmark::FolderRecord* record)
{
    if (record && record->Refused())
        return;
    parent_.Reset(::fcntl(parentFd, F_DUPFD_CLOEXEC, 0));
    if (parent_.Valid())
        Make(parentPath + "/" + nameTemplate, record);
}

namespace {

// What stood at a private folder's name once it was made and opened.
enum class Found { MadeFolder, Gone, NotAFolder, SomeoneElses, OpenToOthers, NotEmpty, NotNew, Unreadable };

// File systems whose times come from another machine's clock (a server's)
// or from a process of its own: a birth time there says nothing against
// this kernel's clock.
bool TimesFromElsewhere(const struct statfs& fs)
{
    switch (static_cast<unsigned long>(fs.f_type)) {
    case 0x6969:     // NFS
    case 0x517B:     // SMB
    case 0xFF534D42: // CIFS
    case 0xFE534D42: // SMB2
    case 0x65735546: // FUSE (sshfs, ntfs-3g, virtiofs, bindfs ...)
    case 0x73757245: // Coda
    case 0x5346414F: // AFS
    case 0x6B414653: // kAFS
    case 0x01021997: // 9P
    case 0x00C36400: // Ceph
    case 0x0BD00BD0: // Lustre
    case 0x01161970: // GFS2
    case 0x7461636F: // OCFS2
    case 0x19920913: // OrangeFS
    case 0x786F4256: // VirtualBox shared folders
    case 0x564C:     // NCP
        return true;
    }
    return false;
}

// File systems that keep no modes of their own (every folder shows the
// mount's): the mode proves nothing there. FUSE among them, for ntfs-3g.
bool KeepsNoModes(const struct statfs& fs)
{
    switch (static_cast<unsigned long>(fs.f_type)) {
    case 0x4D44:     // FAT
    case 0x2011BAB0: // exFAT
    case 0x7366746E: // NTFS (ntfs3)
    case 0x5346544E: // NTFS (the old driver)
    case 0x65735546: // FUSE
        return true;
    }
    return false;
}

// FAT and exFAT keep a birth time in hundredths of a second at best: the
// earliest moment allowed is taken back by their coarsest unit too.
bool CoarseTimes(const struct statfs& fs)
{
    const auto type = static_cast<unsigned long>(fs.f_type);
    return type == 0x4D44 || type == 0x2011BAB0;
}

// Whether the folder open at fd is the one just made in the holder: see
// PrivateFolder. notBefore: the coarse clock before the make, less a tick.
Found ProveMade(int fd, const struct stat& holder, const timespec& notBefore)
{
    struct stat st {};
    if (::fstat(fd, &st) != 0)
        return Found::Unreadable;
    if (!S_ISDIR(st.st_mode))
        return Found::NotAFolder;
    const bool othersWrite = (holder.st_mode & (S_IWGRP | S_IWOTH)) != 0;
    if (st.st_uid != ::geteuid() && (othersWrite || st.st_uid != holder.st_uid))
        return Found::SomeoneElses;
    struct statfs fs {};
    if (::fstatfs(fd, &fs) != 0)
        return Found::Unreadable;
    // The holder's set-group-ID bit goes to every folder made in it.
    const mode_t allowed = 0700 | (holder.st_mode & S_ISGID);
    if (!KeepsNoModes(fs) && (st.st_mode & 07777 & ~allowed) != 0)
        return Found::OpenToOthers;
    const std::optional<QList<QByteArray>> names = NamesInFolder(fd);
    if (!names)
        return Found::Unreadable;
    if (!names->isEmpty())
        return Found::NotEmpty;
    struct statx sx {};
    if (TimesFromElsewhere(fs) || ::statx(fd, "", AT_EMPTY_PATH, STATX_BTIME, &sx) != 0 || !(sx.stx_mask & STATX_BTIME))
        return Found::MadeFolder;
    const qint64 earliest = qint64(notBefore.tv_sec) - (CoarseTimes(fs) ? 2 : 0);
    const bool older = sx.stx_btime.tv_sec < earliest ||
                       (sx.stx_btime.tv_sec == earliest && qint64(sx.stx_btime.tv_nsec) < notBefore.tv_nsec);
    return older ? Found::NotNew : Found::MadeFolder;
}

// The coarse clock now, less one of its ticks: no file made from now on
// is born before it.
timespec CoarseNowLessATick()
{
    timespec now{}, tick{};
    ::clock_gettime(CLOCK_REALTIME_COARSE, &now);
    if (::clock_getres(CLOCK_REALTIME_COARSE, &tick) != 0)
        tick = timespec{0, 10'000'000};
    qint64 ns = qint64(now.tv_sec) * 1'000'000'000 + now.tv_nsec - (qint64(tick.tv_sec) * 1'000'000'000 + tick.tv_nsec);
    return timespec{time_t(ns / 1'000'000'000), long(ns % 1'000'000'000)};
}

} // namespace

void PrivateFolder::Make(const QString& templatePath, const runmark::FolderRecord* record)
{
    const QString tail = QStringLiteral("XXXXXX");
    const QString stem = templatePath.endsWith(tail) ? templatePath.chopped(tail.size()) : templatePath;
    struct stat holder {};
    if (::fstat(parent_.Get(), &holder) != 0)
        return;
    for (int tries = 0; tries < 100; ++tries) {
        const QString path = stem + runmark::RandomTail();
        const QByteArray name = QFile::encodeName(path.mid(path.lastIndexOf('/') + 1));
        const timespec notBefore = CoarseNowLessATick();
        if (::mkdirat(parent_.Get(), name.constData(), 0700) != 0) {
            if (errno == EEXIST)
                continue;
            const int e = errno;
            why_ = Say(rsworkfoldernotmade, "%s %s", {path, SystemError(e)});
            errno = e;
            return;
        }
        if (const BetweenMakeAndOpenHook hook = betweenMakeAndOpen)
            hook(parent_.Get(), name.constData());
        // Between the make and the open another user who may write in the
        // holder can have moved it away and put a folder or a link of his,
        // or one of the user's own, at the name: only the folder proven to
        // be the one just made is used, and anything else is left exactly
        // as it stands.
        UniqueFd fd = OpenFolderAt(parent_.Get(), name);
        int e = errno;
        Found found = Found::Unreadable;
        if (fd.Valid()) {
            found = ProveMade(fd.Get(), holder, notBefore);
            e = errno;
        } else if (e == ENOENT) {
            found = Found::Gone;
        } else if (e == ELOOP || e == ENOTDIR) {
            found = Found::NotAFolder;
        }
        if (found != Found::MadeFolder) {
            const ResString* said = found == Found::Gone           ? &rsworkfoldermoved
                                    : found == Found::NotAFolder   ? &rsworkfoldernotfolder
                                    : found == Found::SomeoneElses ? &rsworkfolderforeign
                                    : found == Found::OpenToOthers ? &rsworkfolderopen
                                    : found == Found::NotEmpty     ? &rsworkfoldernotempty
                                    : found == Found::NotNew       ? &rsworkfoldernotnew
                                                                   : nullptr;
            why_ = said ? Say(*said, "%s", {path}) : Say(rsworkfoldernotmade, "%s %s", {path, SystemError(e)});
            changed_ = said != nullptr;
            LogLine(why_.english);
            errno = said ? EPERM : e;
            return;
        }
        struct stat st {};
        if (::fstat(fd.Get(), &st) != 0)
            return;
        // Proven the one just made: the holder's set-group-ID bit goes, only
        // the owner's bits stay.
        ::fchmod(fd.Get(), 0700);
        name_ = name;
        fd_ = std::move(fd);
        dev_ = st.st_dev;
        ino_ = st.st_ino;
        path_ = path;
        // Named in the folder's record as this run's own (with its inode)
        // until it goes.
        if (record)
            owned_ = std::make_unique<runmark::OwnedName>(*record, path_, fd_.Get());
        return;
    }
    why_ = Say(rsworkfoldernotmade, "%s %s", {stem + tail, SystemError(EEXIST)});
    errno = EEXIST;
}

bool PrivateFolder::StillAtItsName() const
{
    struct stat st {};
    return fd_.Valid() && ::fstatat(parent_.Get(), name_.constData(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
           S_ISDIR(st.st_mode) && st.st_dev == dev_ && st.st_ino == ino_;
}

PrivateFolder::~PrivateFolder() { remove(); }

bool PrivateFolder::remove()
{
    // Only a folder proven the one just made ever gets here: anything
    // found at its name in its place was never held.
    if (!fd_.Valid())
        return true;
    owned_.reset();
    const bool emptied = EmptyAt(fd_.Get(), 0);
    // Only its own name goes: what stands there when it was moved away is
    // someone else's, and it stays, emptied, where it was moved to.
    const bool gone = StillAtItsName() &&
                      (::unlinkat(parent_.Get(), name_.constData(), AT_REMOVEDIR) == 0 || errno == ENOENT);
    if (!gone)
        LogLine("The private folder " + path_ + " is no longer at its name: only what it held went");
    fd_.Reset();
    parent_.Reset();
    return emptied && gone;
}
