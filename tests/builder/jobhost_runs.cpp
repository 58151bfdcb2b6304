/*
 * Helpers for tests that run the job host program. Work lays out a temporary program folder with
 * img, drive/VELKO and out subfolders and links the two boot images into it. FolderWatch reads
 * inotify events on its own thread. FileTrigger builds on it to signal the host once a chosen file
 * appears. RunHost starts the host, optionally under a wrapper command, collects its stdout lines
 * and can SIGKILL it at the Nth matching line. A trigger must be armed after the process starts,
 * because arming needs its pid.
 */
#include "jobhost_runs.h"

#include "bench_program.h"
#include "core/process.h"
#include "core/utils.h"
#include "testutil.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QThread>
#include <poll.h>
#include <sys/inotify.h>
#include <unistd.h>

namespace jobhost {

// Any road other than Direct or Staging is named "iso".
const char* RoadName(Road r) { return r == Road::Direct ? "direct" : r == Road::Staging ? "staging" : "iso"; }

// The XXXXXX tail is QTemporaryDir's unique-name template; an empty parent falls back to the
// system temp folder.
Work::Work(const QString& parent)
    : dir((parent.isEmpty() ? QDir::tempPath() : parent) + QStringLiteral("/velko-work-XXXXXX"))
{
    bench::SetUpProgramFolder(dir.path());
    QDir().mkpath(dir.path() + "/img");
    QDir().mkpath(dir.path() + "/drive/VELKO");
    QDir().mkpath(dir.path() + "/out");
    QFile::link(kMemtest, Image(kMemtestId));
    QFile::link(kIpxe, Image(kIpxeId));
}

FolderWatch::FolderWatch(const QString& folder, uint32_t mask) : fd_(inotify_init1(IN_CLOEXEC | IN_NONBLOCK))
{
    inotify_add_watch(fd_, QFile::encodeName(folder).constData(), mask);
}

// The stop flag is set and the thread joined before the descriptor closes, so the reader never
// polls a closed fd.
FolderWatch::~FolderWatch()
{
    stop_ = true;
    if (thread_.joinable())
        thread_.join();
    ::close(fd_);
}

void FolderWatch::Start(std::function<void(const QString& name, uint32_t mask)> seen)
{
    thread_ = std::thread([this, seen = std::move(seen)] {
        alignas(inotify_event) char buf[4096];
        // The 20 ms poll timeout bounds how long the destructor waits for the loop to notice
        // stop_.
        while (!stop_) {
            pollfd p{fd_, POLLIN, 0};
            if (::poll(&p, 1, 20) <= 0)
                continue;
            const ssize_t n = ::read(fd_, buf, sizeof buf);
            // Events have variable length: each is the fixed header plus len name bytes, so the
            // offset advances by both.
            for (ssize_t at = 0; at < n;) {
                const auto* ev = reinterpret_cast<const inotify_event*>(buf + at);
                seen(ev->len ? QString::fromLocal8Bit(ev->name) : QString(), ev->mask);
                at += ssize_t(sizeof(inotify_event)) + ev->len;
            }
        }
    });
}

FileTrigger::FileTrigger(const QString& folder, const QString& name, int signal)
    : name_(name), folder_(folder), signal_(signal), watch_(folder, IN_CREATE | IN_MOVED_TO | IN_MODIFY)
{}

FileTrigger::~FileTrigger() = default;

// Only creation or a move into the folder counts; IN_MODIFY is watched but never hits. A trailing
// '*' turns the name into a prefix, so "out*" matches "out.iso".
bool FileTrigger::Hits(const QString& name, uint32_t mask) const
{
    if (!(mask & (IN_CREATE | IN_MOVED_TO)))
        return false;
    if (name_.endsWith('*'))
        return name.startsWith(name_.chopped(1));
    return name == name_;
}

void FileTrigger::Arm(pid_t pid)
{
    pid_ = pid;
    watch_.Start([this, pid](const QString& name, uint32_t mask) {
        // "+": genisoimage's part file (never the folder's record of the
        // run), some way into its writing.
        const bool part = name_ == "+" && name.startsWith(QLatin1String(".velko.iso.velko-")) && (mask & IN_CREATE);
        const bool hit = part || Hits(name, mask);
        if (part)
            for (int i = 0; i < 5000 && QFileInfo(folder_ + "/" + name).size() < 1024 * 1024; ++i)
                QThread::usleep(500);
        // exchange lets only the first hit send the signal, however many events follow.
        if (hit && !fired_.exchange(true))
            ::kill(pid, signal_);
    });
}

HostRun RunHost(const QStringList& args, FileTrigger* trigger, const char* killLine, int occurrence,
                const QStringList& wrapper)
{
    HostRun out;
    ProcessRunner r;
    if (wrapper.isEmpty()) {
        r.SetProgram(VELKO_JOBHOST);
        r.SetArguments(args);
    } else {
        r.SetProgram(wrapper[0]);
        r.SetArguments(wrapper.mid(1) + QStringList{VELKO_JOBHOST} + args);
    }
    r.SetMergeChannels(false);
    if (!r.Start())
        return out;
    const pid_t pid = pid_t(r.Pid());
    if (trigger)
        trigger->Arm(pid);
    QByteArray pending;
    int seen = 0;
    r.ReadAll([&](const QByteArray& chunk) {
        pending += chunk;
        // Only complete lines are taken; a partial tail stays in pending until a later chunk ends
        // it.
        for (qsizetype nl = pending.indexOf('\n'); nl >= 0; nl = pending.indexOf('\n')) {
            const QString line = QString::fromUtf8(pending.left(nl));
            pending.remove(0, nl + 1);
            out.lines << line;
            // Only matching lines advance seen, so occurrence 2 kills at the second matching line;
            // once killed, later lines are still collected.
            if (killLine && !out.killed && line.contains(QLatin1String(killLine)) && ++seen == occurrence) {
                ::kill(pid, SIGKILL);
                out.killed = true;
            }
        }
    });
    r.TakeStdErr();
    // A trigger that fired SIGKILL also counts as a kill; a trigger armed with another signal does
    // not.
    out.killed = out.killed || (trigger && trigger->Fired() && trigger->Signal() == SIGKILL);
    out.exitCode = r.ExitCode();
    return out;
}

QStringList BuildArgs(Road road, const Work& w)
{
    return {"build", RoadName(road), w.path(), w.Image(kMemtestId), w.Image(kIpxeId)};
}

QMap<QString, QByteArray> TreeOf(const QString& root)
{
    QMap<QString, QByteArray> out;
    for (const QString& f : ListFilesNoLinks(root)) {
        // Strips the cleaned root plus its slash, so "/r/a/b" under "/r/" becomes "a/b".
        const QString rel = f.mid(QDir::cleanPath(root).size() + 1);
        out.insert(rel, ReadWholeFile(f));
    }
    return out;
}

} // namespace jobhost
