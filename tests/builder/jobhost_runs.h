#pragma once
// Build and uninstall jobs run in a process of their own (velko-test-jobhost),
// so a test can kill or stop one at any moment and look at what it leaves:
// the work folder they share, the run of one job to its end, and a trigger
// that signals the job the moment a file lands in a folder.
#include <QMap>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <atomic>
#include <csignal>
#include <functional>
#include <sys/types.h>
#include <thread>

namespace jobhost {

inline constexpr char kMemtest[] = "/usr/lib/memtest86+/memtest86+x64.iso";
inline constexpr char kIpxe[] = "/usr/lib/ipxe/ipxe.iso";
inline constexpr char kMemtestId[] = "s-uti-memtest86plus-01";
inline constexpr char kIpxeId[] = "s-uti-ipxe-01";

enum class Road { Direct, Staging, Iso };
const char* RoadName(Road r);

// A work folder: the program folder (bench layout, its Temp the staging
// folder), the images named after their entries, the drive folder with
// VELKO/, the ISO's output folder out/.
struct Work {
    QTemporaryDir dir;
    QString path() const { return dir.path(); }
    QString drive() const { return dir.path() + "/drive/"; }
    // In the temp folder, or below parent (a folder outside /tmp, for a job
    // that runs with a /tmp of its own).
    explicit Work(const QString& parent = {});
    QString Image(const QString& id) const { return dir.path() + "/img/" + id + ".iso"; }
};

struct HostRun {
    QStringList lines;
    bool killed = false;
    int exitCode = -1;
    QString Text() const { return lines.join('\n'); }
};

// Hands each inotify event of mask in folder (the name it names, its mask)
// to seen, on a thread of its own, from Start() until it goes.
class FolderWatch {
public:
    FolderWatch(const QString& folder, uint32_t mask);
    ~FolderWatch();
    FolderWatch(const FolderWatch&) = delete;
    FolderWatch& operator=(const FolderWatch&) = delete;
    void Start(std::function<void(const QString& name, uint32_t mask)> seen);

private:
    int fd_ = -1;
    std::thread thread_;
    std::atomic_bool stop_{false};
};

// Sends a signal to the job the moment a file of that name lands in folder
// (made or renamed there). A name ending in "*" stands for every name that
// begins so; "+" for genisoimage's part file once it holds 1 MiB.
class FileTrigger {
public:
    FileTrigger(const QString& folder, const QString& name, int signal = SIGKILL);
    ~FileTrigger();
    FileTrigger(const FileTrigger&) = delete;
    FileTrigger& operator=(const FileTrigger&) = delete;
    void Arm(pid_t pid);
    bool Fired() const { return fired_; }
    int Signal() const { return signal_; }
    pid_t Pid() const { return pid_; }

private:
    bool Hits(const QString& name, uint32_t mask) const;
    QString name_, folder_;
    int signal_;
    std::atomic<pid_t> pid_{0};
    std::atomic_bool fired_{false};
    FolderWatch watch_; // last: its thread ends before the rest goes
};

// Runs the job host to its end. trigger, when given, is armed with its pid;
// killLine kills it at the occurrence-th line that contains it. wrapper,
// when given, is the command the job host is started through (its program
// and arguments, the host's own following); it must exec the host, so the
// pid stays the host's.
HostRun RunHost(const QStringList& args, FileTrigger* trigger = nullptr, const char* killLine = nullptr,
                int occurrence = 0, const QStringList& wrapper = {});
QStringList BuildArgs(Road road, const Work& w);

// Files below root, relative, with their contents (links left out).
QMap<QString, QByteArray> TreeOf(const QString& root);

} // namespace jobhost
