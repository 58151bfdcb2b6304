#include "core/run_mark.h"

#include "core/file_primitives.h"
#include "core/logs.h"
#include "core/messages.h"

#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <atomic>
#include <cerrno>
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
    UniqueFd folder; // the folder, as opened when the run's first name there was made
    UniqueFd record; // the record, locked, while it stands
};

struct State {
    std::mutex lock;
    std::map<std::pair<dev_t, ino_t>, HeldFolder> folders;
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

// This run's record standing in the folder already (one whose removal
// failed): taken on when it is whole and nobody else holds it.
UniqueFd TakeOnStanding(int dirFd, const QByteArray& name)
{
    const QByteArray text = RecordText(Token());
    UniqueFd fd = OpenRegularAt(dirFd, name);
    if (!fd.Valid() || ReadSmallOpenFile(fd.Get(), text.size()) != text || Flock(fd.Get(), LOCK_EX | LOCK_NB) != 0)
        return UniqueFd();
    return fd;
}

// The run's record made in the folder of dirFd: written whole under a
// temporary name of its own, locked before its first byte, then renamed
// to the record's name; the descriptor, and so the lock, is kept. The record
// never stands unlocked while the run lives, not even while it is made.
UniqueFd MakeRecord(int dirFd, QString& why, QString& unlocked)
{
    const QByteArray name = QFile::encodeName(RecordName(Token()));
    const QByteArray text = RecordText(Token());
    for (int tries = 0; tries < 16; ++tries) {
        const QByteArray temp = name + '-' + RandomTail().toLatin1();
        UniqueFd fd(::openat(dirFd, temp.constData(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644));
        if (!fd.Valid()) {
            if (errno == EEXIST)
                continue;
            why = SystemError(errno).english;
            return UniqueFd();
        }
        // A file system that takes no lock: every copy then finds the
        // record's state unknown, and keeps it with its names.
        if (Flock(fd.Get(), LOCK_EX) != 0)
            unlocked = SystemError(errno).english;
        const bool written = ::write(fd.Get(), text.constData(), size_t(text.size())) == text.size();
        const int e = written ? (RenameNoReplace(dirFd, temp.constData(), name.constData()) == 0 ? 0 : errno) : errno;
        if (written && e == 0)
            return fd;
        ::unlinkat(dirFd, temp.constData(), 0);
        fd.Reset();
        if (e == ENOENT)
            continue; // a sweep took it for an ended run's while it was made
        if (e == EEXIST) {
            if (UniqueFd standing = TakeOnStanding(dirFd, name); standing.Valid())
                return standing;
        }
        why = SystemError(e ? e : EIO).english;
        return UniqueFd();
    }
    why = QStringLiteral("no name for it could be made");
    return UniqueFd();
}

// Whether the run of the token holds its lock file in /tmp (as runs before
// the record was the lock did); an unheld one is removed.
bool HoldsOldLock(const QString& token)
{
    const QByteArray path = QFile::encodeName(LockPath(token));
    const UniqueFd fd = OpenRegularAt(AT_FDCWD, path);
    if (!fd.Valid())
        return errno != ENOENT;
    // /tmp's own lock, not the hook's: only the folder's records are asked
    // of a file system that may take no lock.
    if (::flock(fd.Get(), LOCK_SH | LOCK_NB) != 0)
        return true;
    ::unlink(path.constData());
    return false;
}

enum class RunState { Live, Ended, Unknown };

// The state of the run whose record (or record in the making) is open at
// fd: a lock on it that cannot be shared is a live run's; one that is
// taken, an ended run's (unless its lock file in /tmp is held); any other
// answer leaves its state unknown.
RunState StateOf(int fd, const QString& token)
{
    if (Flock(fd, LOCK_SH | LOCK_NB) != 0) {
        const int e = errno;
        if (e == EWOULDBLOCK || HoldsOldLock(token))
            return RunState::Live;
        return RunState::Unknown;
    }
    return HoldsOldLock(token) ? RunState::Live : RunState::Ended;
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

QByteArray RecordText(const QString& token)
{
    return "VELKO Tallimor: temporary files of the run " + token.toLatin1() + " in this folder\n";
}

void SetFlockForTests(FlockCall call) { flockCall = call ? call : ::flock; }

QStringList RecordedFolders()
{
    State& s = Shared();
    const std::lock_guard guard(s.lock);
    return s.recorded;
}

FolderRecord::FolderRecord(const QString& folder)
{
    UniqueFd dir = OpenFolder(folder.isEmpty() ? QStringLiteral(".") : folder);
    struct stat st {};
    if (!dir.Valid() || ::fstat(dir.Get(), &st) != 0)
        return;
    State& s = Shared();
    bool made = false;
    QString failed, unlocked;
    {
        const std::lock_guard guard(s.lock);
        held_ = true;
        dev_ = st.st_dev;
        ino_ = st.st_ino;
        HeldFolder& f = s.folders[{dev_, ino_}];
        if (f.count++ == 0) {
            f.record = MakeRecord(dir.Get(), failed, unlocked);
            f.folder = std::move(dir);
            made = f.record.Valid();
        }
    }
    if (made) {
        const QString path = QFileInfo(folder.isEmpty() ? QStringLiteral(".") : folder).canonicalFilePath();
        const std::lock_guard guard(s.lock);
        if (!s.recorded.contains(path))
            s.recorded << path;
    }
    if (!unlocked.isEmpty())
        LogLine("The run's record in " + folder + " could not be locked (" + unlocked +
                "): other copies of the program keep it, and what it names, as of a run whose state is unknown");
    // Its names then stand unrecorded: a kill leaves them, no later run
    // removes them, and no later run can take them for ended while this
    // one lives.
    if (!failed.isEmpty())
        LogCritical("The run's record in " + folder + " could not be made: " + failed +
                    "; its temporary files there are not recorded");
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
    // The name goes while the lock is held, then the lock with the
    // descriptor: the record never stands unlocked.
    if (it->second.record.Valid())
        ::unlinkat(it->second.folder.Get(), QFile::encodeName(RecordName(Token())).constData(), 0);
    s.folders.erase(it);
}

FolderLeftovers FindLeftoversAt(int dirFd)
{
    FolderLeftovers out;
    const std::optional<QList<QByteArray>> listed = NamesInFolder(dirFd);
    if (!listed)
        return out;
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
    QHash<QString, qsizetype> covering; // token -> its whole record's place in out.ended
    for (const QString& name : names) {
        QRegularExpressionMatch m = RecordForm().match(name);
        const bool making = !m.hasMatch();
        if (making)
            m = MakingForm().match(name);
        if (!m.hasMatch() || m.captured(1) == Token())
            continue;
        const QString token = m.captured(1);
        // Only a regular file holding the record's text, or the start of it,
        // is a record: anything else of that name is someone else's.
        const QByteArray text = RecordText(token);
        const UniqueFd fd = OpenRegularAt(dirFd, QFile::encodeName(name));
        const std::optional<QByteArray> held = fd.Valid() ? ReadSmallOpenFile(fd.Get(), text.size()) : std::nullopt;
        if (!held || !text.startsWith(*held))
            continue;
        switch (StateOf(fd.Get(), token)) {
        case RunState::Live:
            break;
        case RunState::Unknown:
            out.unknown << name;
            break;
        case RunState::Ended:
            // An ended run's record covers its names only when whole.
            if (!making && *held == text)
                covering.insert(token, out.ended.size());
            out.ended.append({name, {}});
            break;
        }
    }
    for (const QString& name : names) {
        if (const QRegularExpressionMatch m = tokenForm.match(name); m.hasMatch()) {
            if (const auto at = covering.constFind(m.captured(1)); at != covering.constEnd())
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
    const UniqueFd fd = OpenFolder(folder);
    return fd.Valid() ? FindLeftoversAt(fd.Get()) : FolderLeftovers{};
}

} // namespace runmark
