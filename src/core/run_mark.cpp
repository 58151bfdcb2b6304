#include "core/run_mark.h"

#include "core/file_primitives.h"
#include "core/logs.h"
#include "core/utils.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <map>
#include <mutex>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace runmark {

namespace {

struct HeldFolder {
    int count = 0;
    QByteArray record;
    bool made = false; // the record stands and is this run's to remove
};

struct State {
    std::mutex lock;
    int lockFd = -1;
    bool lockFailed = false;
    QByteArray lockPath;
    pid_t owner = 0;
    std::map<std::pair<dev_t, ino_t>, HeldFolder> folders;
};

// Never destroyed: a thread may still save a file while the program exits.
State& Shared()
{
    static State* state = new State;
    return *state;
}

// A run that ends normally leaves no lock file behind; one that is killed
// leaves it unlocked, which is what a later run looks for.
void DropLockFile()
{
    State& s = Shared();
    const std::lock_guard guard(s.lock);
    if (s.lockFd >= 0 && s.owner == ::getpid())
        ::unlink(s.lockPath.constData());
}

// With s.lock held: whether the run holds its lock, taken now when it does
// not yet (or again, when a cleaner of the temp folder took its file away).
bool HoldLock(State& s)
{
    if (s.lockFd >= 0) {
        struct stat st {};
        if (::fstat(s.lockFd, &st) == 0 && st.st_nlink > 0)
            return true;
        ::close(s.lockFd);
        s.lockFd = -1;
    }
    if (s.lockFailed)
        return false;
    s.lockPath = QFile::encodeName(LockPath(Token()));
    const int fd = ::open(s.lockPath.constData(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0 || ::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        if (fd >= 0) {
            ::close(fd);
            ::unlink(s.lockPath.constData());
        }
        s.lockFailed = true;
        return false;
    }
    if (s.owner == 0)
        std::atexit(DropLockFile);
    s.owner = ::getpid();
    s.lockFd = fd;
    return true;
}

// A record of the token: its text, or the start of it (a run killed while
// it wrote its record had made no name yet).
bool IsRecordOf(int dirFd, const QString& name, const QString& token)
{
    const QByteArray text = RecordText(token);
    const UniqueFd fd = OpenRegularAt(dirFd, QFile::encodeName(name));
    const std::optional<QByteArray> held = fd.Valid() ? ReadSmallOpenFile(fd.Get(), text.size()) : std::nullopt;
    return held && text.startsWith(*held);
}

bool WriteRecord(const QByteArray& path)
{
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0)
        return errno == EEXIST && IsRecordOf(AT_FDCWD, QFile::decodeName(path), Token()); // one a failed removal left
    const QByteArray text = RecordText(Token());
    const bool written = ::write(fd, text.constData(), size_t(text.size())) == text.size();
    if (::close(fd) != 0 || !written) {
        ::unlink(path.constData());
        return false;
    }
    return true;
}

// Whether the run of the token may still be running: its lock is held, or
// its lock file cannot be looked at. A lock file nobody holds is removed.
bool RunLives(const QString& token)
{
    const QByteArray path = QFile::encodeName(LockPath(token));
    const UniqueFd fd = OpenRegularAt(AT_FDCWD, path);
    if (!fd.Valid())
        return errno != ENOENT;
    if (::flock(fd.Get(), LOCK_SH | LOCK_NB) != 0)
        return true;
    ::unlink(path.constData());
    return false;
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

// /tmp itself, not the TMPDIR of the moment: every copy of the program must
// look in the same place, whatever its environment says.
QString LockPath(const QString& token) { return QStringLiteral("/tmp/velko-run-") + token + ".lock"; }

QByteArray RecordText(const QString& token)
{
    return "VELKO Tallimor: temporary files of the run " + token.toLatin1() + " in this folder\n";
}

FolderRecord::FolderRecord(const QString& folder)
{
    const QByteArray dir = QFile::encodeName(folder.isEmpty() ? QStringLiteral(".") : folder);
    struct stat st {};
    if (::stat(dir.constData(), &st) != 0 || !S_ISDIR(st.st_mode))
        return;
    State& s = Shared();
    bool lockLost = false;
    {
        const std::lock_guard guard(s.lock);
        held_ = true;
        dev_ = st.st_dev;
        ino_ = st.st_ino;
        HeldFolder& f = s.folders[{dev_, ino_}];
        if (f.count++ == 0) {
            f.record = dir + '/' + QFile::encodeName(RecordName(Token()));
            const bool failedBefore = s.lockFailed;
            f.made = HoldLock(s) && WriteRecord(f.record);
            lockLost = s.lockFailed && !failedBefore;
        }
    }
    // Its names then stand unrecorded: a kill leaves them, no later run
    // removes them, and no later run can take them for ended while this
    // one lives.
    if (lockLost)
        LogCritical("The run's lock " + LockPath(Token()) +
                    " could not be taken: its temporary files are not recorded");
}

FolderRecord::~FolderRecord()
{
    if (!held_)
        return;
    State& s = Shared();
    const std::lock_guard guard(s.lock);
    const auto it = s.folders.find({dev_, ino_});
    if (it == s.folders.end() || --it->second.count > 0)
        return;
    if (it->second.made)
        ::unlink(it->second.record.constData());
    s.folders.erase(it);
}

FolderLeftovers FindLeftoversAt(int dirFd)
{
    FolderLeftovers out;
    const std::optional<QList<QByteArray>> listed = NamesInFolder(dirFd);
    if (!listed)
        return out;
    // Whole names only: no newline at the end, letters in their case.
    static const QRegularExpression recordForm(
        QRegularExpression::anchoredPattern(QStringLiteral("\\.velko-run-([0-9a-f]{16})")));
    static const QRegularExpression tokenForm(
        QRegularExpression::anchoredPattern(QStringLiteral(".+\\.velko-([0-9a-f]{16})-[A-Za-z0-9]+")));
    // What earlier versions named their temporary files: a part file, a
    // private folder, a temp file beside its target.
    static const QRegularExpression olderForm(QRegularExpression::anchoredPattern(
        QStringLiteral("\\..+\\.velko-part|\\.velko-ahead-[A-Za-z0-9]{6}|.+\\.velko-[A-Za-z0-9]{6}")));
    // A name the program made reads back as it was written; one that does
    // not is none of its names.
    QStringList names;
    for (const QByteArray& raw : *listed)
        if (const QString name = QFile::decodeName(raw); QFile::encodeName(name) == raw)
            names << name;
    QHash<QString, qsizetype> ended; // token -> its place in out.ended
    for (const QString& name : names) {
        const QRegularExpressionMatch m = recordForm.match(name);
        if (!m.hasMatch())
            continue;
        const QString token = m.captured(1);
        if (token != Token() && IsRecordOf(dirFd, name, token) && !RunLives(token)) {
            ended.insert(token, out.ended.size());
            out.ended.append({name, {}});
        }
    }
    for (const QString& name : names) {
        if (const QRegularExpressionMatch m = tokenForm.match(name); m.hasMatch()) {
            if (const auto at = ended.constFind(m.captured(1)); at != ended.constEnd())
                out.ended[*at].names << name;
        } else if (olderForm.match(name).hasMatch()) {
            out.older << name;
        }
    }
    return out;
}

FolderLeftovers FindLeftovers(const QString& folder)
{
    if (folder.isEmpty())
        return {};
    const UniqueFd fd(::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    return fd.Valid() ? FindLeftoversAt(fd.Get()) : FolderLeftovers{};
}

} // namespace runmark
