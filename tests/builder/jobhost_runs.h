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
    Work();
    QString Image(const QString& id) const { return dir.path() + "/img/" + id + ".iso"; }
};

struct HostRun {
    QStringList lines;
    bool killed = false;
    int exitCode = -1;
    QString Text() const { return lines.join('\n'); }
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
    int fd_ = -1;
    std::atomic<pid_t> pid_{0};
    std::thread thread_;
    std::atomic_bool stop_{false}, fired_{false};
};

// Runs the job host to its end. trigger, when given, is armed with its pid;
// killLine kills it at the occurrence-th line that contains it.
HostRun RunHost(const QStringList& args, FileTrigger* trigger = nullptr, const char* killLine = nullptr,
                int occurrence = 0);
QStringList BuildArgs(Road road, const Work& w);

// Files below root, relative, with their contents (links left out).
QMap<QString, QByteArray> TreeOf(const QString& root);

} // namespace jobhost
