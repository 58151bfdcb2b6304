#include "core/write_behind.h"

#include "core/file_primitives.h"
#include "core/messages.h"
#include "core/utils.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <cerrno>
#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <fcntl.h>
#include <sys/stat.h>
#include <mutex>
#include <thread>
#include <unistd.h>

namespace writebehind {

namespace {

thread_local int deferredHere = 0;  // windows on this thread that asked
thread_local bool onWriter = false; // the writer's own thread

std::mutex observerMutex;
std::function<void(const QString&)> observer;

void Observe(const QString& path)
{
    std::function<void(const QString&)> o;
    {
        std::lock_guard lock(observerMutex);
        o = observer;
    }
    if (o)
        o(path);
}

bool WriteWhole(const QString& path, const QByteArray& data, bool sync, QString* error, const QString& root)
{
    if (!root.isEmpty()) {
        const std::optional<QString> rel = RelativeBeneath(root, path);
        bool ok = false;
        if (!rel || rel->isEmpty()) {
            if (error)
                *error = path + ": " + SystemError(EXDEV).english;
        } else {
            ok = SaveFileBeneath(root, *rel, data, error, sync);
        }
        Observe(path);
        return ok;
    }
    QDir().mkpath(QFileInfo(path).absolutePath());
    // A temp name with the run's token beside the run's record, which the
    // next start clears after a kill; with sync the data is on the disk
    // before the rename.
    const bool ok = SaveFileAtomic(path, data, error, sync);
    Observe(path);
    return ok;
}

// What the writer will surely be refused (a read-only or foreign folder) is
// said at once, so a deferred save never reports a failure as success; only
// what no check can foresee (a full disk) is left to the critical log.
bool WillBeRefused(const QString& path, QString* error)
{
    QString folder = QFileInfo(path).absolutePath();
    while (!QFileInfo::exists(folder) && folder != QFileInfo(folder).absolutePath())
        folder = QFileInfo(folder).absolutePath();
    // A replace or a removal needs only the folder: the file's own mode
    // does not stop a rename over it.
    if (::access(QFile::encodeName(folder).constData(), W_OK | X_OK) == 0)
        return false;
    if (error)
        *error = path + ": " + QString::fromLocal8Bit(std::strerror(errno));
    return true;
}

bool AppendBytes(const QString& path, const QByteArray& bytes, bool makeFolder)
{
    // A log lies where others may write too (error.log at a drive's or the
    // staging folder's root): only a regular file with no other name takes
    // the line, reached through its folder's handle and opened through the
    // place looked at; a link, a FIFO, a device or a hard link put at its
    // name is never opened for writing, and a missing log is made there,
    // never over anything.
    const QFileInfo info(path);
    const QString folder = info.absolutePath();
    UniqueFd dir = OpenFolder(folder);
    // The folder is made only when it is missing, not tried before every line.
    if (!dir.Valid() && errno == ENOENT && makeFolder && (QDir().mkdir(folder) || QFileInfo(folder).isDir()))
        dir = OpenFolder(folder);
    if (!dir.Valid())
        return false;
    const UniqueFd fd = OpenAppendAt(dir.Get(), QFile::encodeName(info.fileName()), 0644);
    if (!fd.Valid())
        return false;
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd.Get(), bytes.constData() + done, size_t(bytes.size() - done));
        if (n <= 0)
            break;
        done += n;
    }
    Observe(path);
    return done == bytes.size();
}

struct Task {
    QString path;
    QByteArray data; // a null array with neither append nor save: a removal
    bool append = false;
    bool sync = false;
    bool makeFolder = false;
    quint64 seq = 0;
    QString root; // a save beneath this root
};

// Per file: how many tasks are queued or being written, and the newest save.
struct FileState {
    int queued = 0;
    quint64 newestSeq = 0;
    std::optional<QByteArray> newest;
};

class Writer {
public:
    ~Writer()
    {
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        wake_.notify_all();
        if (thread_.joinable())
            thread_.join();
    }

    void Enqueue(Task t)
    {
        {
            std::lock_guard lock(mutex_);
            if (!thread_.joinable())
                thread_ = std::thread([this] { Run(); });
            t.seq = ++seq_;
            FileState& f = files_[t.path];
            ++f.queued;
            if (!t.append) {
                f.newestSeq = t.seq;
                f.newest = t.data; // null: the file is gone
            }
            queue_.push_back(std::move(t));
        }
        wake_.notify_all();
    }

    // Waits until nothing is queued for path (or for anything: empty path).
    void Wait(const QString& path)
    {
        if (onWriter)
            return; // the writer's own writes come in order anyway
        std::unique_lock lock(mutex_);
        done_.wait(lock, [&] { return path.isEmpty() ? (queue_.empty() && !busy_) : !files_.contains(path); });
    }

    std::optional<QByteArray> Pending(const QString& path)
    {
        std::lock_guard lock(mutex_);
        const auto it = files_.constFind(path);
        return it == files_.cend() ? std::nullopt : it->newest;
    }

private:
    void Run()
    {
        onWriter = true;
        std::unique_lock lock(mutex_);
        for (;;) {
            wake_.wait(lock, [&] { return stopping_ || !queue_.empty(); });
            if (queue_.empty())
                return; // stopping, and everything written
            Task t = std::move(queue_.front());
            queue_.pop_front();
            // A save that a later save of the same file replaces is skipped.
            const bool stale = !t.append && files_[t.path].newestSeq != t.seq;
            busy_ = true;
            lock.unlock();
            if (!stale) {
                QString why;
                if (t.append) {
                    AppendBytes(t.path, t.data, t.makeFolder);
                } else if (t.data.isNull()) {
                    QFile::remove(t.path);
                    Observe(t.path);
                } else if (!WriteWhole(t.path, t.data, t.sync, &why, t.root)) {
                    ReportFailure(why.isEmpty() ? t.path : why);
                }
            }
            lock.lock();
            busy_ = false;
            FileState& f = files_[t.path];
            if (--f.queued == 0)
                files_.remove(t.path);
            done_.notify_all();
        }
    }

    // A deferred save had no caller left to tell: the critical log keeps it.
    static void ReportFailure(const QString& why);

    std::mutex mutex_;
    std::condition_variable wake_, done_;
    std::deque<Task> queue_;
    QHash<QString, FileState> files_;
    quint64 seq_ = 0;
    bool busy_ = false;
    bool stopping_ = false;
    std::thread thread_;
};

Writer& TheWriter()
{
    static Writer writer;
    return writer;
}

QString Key(const QString& path) { return QDir::cleanPath(QFileInfo(path).absoluteFilePath()); }

} // namespace

} // namespace writebehind

#include "core/logs.h"

void writebehind::Writer::ReportFailure(const QString& why) { LogCritical("Settings not saved: " + why); }

namespace writebehind {

void DeferOnThisThread(bool on) { deferredHere = std::max(0, deferredHere + (on ? 1 : -1)); }
bool Deferred() { return deferredHere > 0; }

bool Save(const QString& path, const QByteArray& data, bool sync, QString* error, const QString& root)
{
    const QString key = Key(path);
    if (deferredHere > 0) {
        if (WillBeRefused(path, error))
            return false;
        // Never null: a null array stands for a removal.
        TheWriter().Enqueue(Task{key, data.isNull() ? QByteArray("", 0) : data, false, sync, false, 0, root});
        return true;
    }
    TheWriter().Wait(key);
    return WriteWhole(path, data, sync, error, root);
}

bool Append(const QString& path, const QByteArray& bytes, bool makeFolder)
{
    if (deferredHere > 0) {
        TheWriter().Enqueue(Task{Key(path), bytes, true, false, makeFolder, 0, {}});
        return true;
    }
    // Lines of two threads have no order between them to keep: a worker's
    // line never waits for the window's.
    return AppendBytes(path, bytes, makeFolder);
}

bool Remove(const QString& path)
{
    const QString key = Key(path);
    if (deferredHere > 0) {
        if (Exists(path) && WillBeRefused(path, nullptr))
            return false;
        TheWriter().Enqueue(Task{key, QByteArray(), false, false, false, 0, {}});
        return true;
    }
    TheWriter().Wait(key);
    return QFile::remove(path);
}

std::optional<QByteArray> Pending(const QString& path) { return TheWriter().Pending(Key(path)); }

std::optional<QByteArray> ReadWhole(const QString& path)
{
    const QString key = Key(path);
    if (auto pending = TheWriter().Pending(key))
        return pending->isNull() ? std::nullopt : pending;
    TheWriter().Wait(key);
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return std::nullopt;
    return f.readAll();
}

bool Exists(const QString& path)
{
    if (const auto pending = TheWriter().Pending(Key(path)))
        return !pending->isNull();
    return QFileInfo::exists(path);
}

bool IsFile(const QString& path)
{
    if (const auto pending = TheWriter().Pending(Key(path)))
        return !pending->isNull();
    return QFileInfo(path).isFile();
}

void Flush() { TheWriter().Wait({}); }

void Settle(const QString& path) { TheWriter().Wait(Key(path)); }

void SetObserver(std::function<void(const QString&)> o)
{
    std::lock_guard lock(observerMutex);
    observer = std::move(o);
}

} // namespace writebehind
