// A build killed at any moment leaves a drive whose records tell the truth.
//
// The build job runs in a process of its own (velko-test-jobhost); the test
// ends it with SIGKILL at a point of the table (a line the job raises, or a
// record file renamed into place on the drive, or genisoimage's part file
// appearing), then checks what was left, runs the same build again, checks
// that every entry is complete and counted once, and (USB roads) uninstalls
// one entry and checks that it is gone. Images: memtest86+ and iPXE.
//
// Each point of the table is a test of its own, so ctest runs them side by
// side. The uninterrupted build of each road is made once, under a lock, and
// kept in the build folder as the reference tree.
#include "bench_program.h"
#include "core/drive_files.h"
#include "core/ini.h"
#include "core/process.h"
#include "core/utils.h"
#include "testutil.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QLockFile>
#include <QRegularExpression>
#include <QThread>
#include <atomic>
#include <csignal>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/inotify.h>
#include <thread>
#include <unistd.h>

namespace {

const char* kMemtest = "/usr/lib/memtest86+/memtest86+x64.iso";
const char* kIpxe = "/usr/lib/ipxe/ipxe.iso";
const char* kMemtestId = "s-uti-memtest86plus-01";
const char* kIpxeId = "s-uti-ipxe-01";
// The folders each entry's Uninstall rules name.
const QMap<QString, QString> kFolderOf{{kMemtestId, "memtest86"}, {kIpxeId, "ipxe"}};

enum class Road { Direct, Staging, Iso };

const char* RoadName(Road r) { return r == Road::Direct ? "direct" : r == Road::Staging ? "staging" : "iso"; }

// Where the kill lands: the n-th line of the job containing text, or a file
// of that name appearing (renamed or made) in the watched folder (VELKO/ of
// the drive, the drive itself, or the ISO's output folder).
struct KillPoint {
    const char* name;
    Road road;
    const char* line; // a text the job raises; or nullptr
    int occurrence;
    const char* file;  // or a file name to watch for
    const char* where; // "VELKO", "drive", "out"
};

const KillPoint kPoints[] = {
    {"boot_files", Road::Direct, "Extracting from efi", 1, nullptr, nullptr},
    {"first_entry_starts", Road::Direct, "Memtest86+ :", 1, nullptr, nullptr},
    {"inside_first_extraction", Road::Direct, "--> EFI/BOOT/bootx64.efi", 1, nullptr, nullptr},
    {"between_entries", Road::Direct, "iPXE :", 1, nullptr, nullptr},
    {"inside_second_extraction", Road::Direct, "--> esp.img", 1, nullptr, nullptr},
    {"nested_extraction", Road::Direct, "efi.img --> efi/boot", 1, nullptr, nullptr},
    {"uninstall_record_committed", Road::Direct, nullptr, 0, "_uninstall", "VELKO"},
    {"software_xml_committed", Road::Direct, nullptr, 0, "software.xml", "VELKO"},
    {"efi_menu", Road::Direct, "Building EFI menu", 1, nullptr, nullptr},
    {"bootable_step", Road::Direct, "Making USB bootable", 1, nullptr, nullptr},
    {"after_bootable", Road::Direct, "The USB is Bootable", 1, nullptr, nullptr},
    {"boot_files", Road::Staging, "Extracting from boot", 1, nullptr, nullptr},
    {"inside_first_extraction", Road::Staging, "--> EFI/BOOT/bootx64.efi", 1, nullptr, nullptr},
    {"inside_second_extraction", Road::Staging, "--> efi.img", 1, nullptr, nullptr},
    {"copy_first_entry", Road::Staging, nullptr, 0, "memtest86", "drive"},
    {"copy_second_entry", Road::Staging, nullptr, 0, "ipxe", "drive"},
    {"intent_written", Road::Staging, nullptr, 0, ".pending", "VELKO"},
    {"uninstall_record_committed", Road::Staging, nullptr, 0, "_uninstall", "VELKO"},
    {"software_xml_committed", Road::Staging, nullptr, 0, "software.xml", "VELKO"},
    {"syslinux_menu", Road::Staging, "Building menu", 1, nullptr, nullptr},
    {"bootable_step", Road::Staging, "Making USB bootable", 1, nullptr, nullptr},
    {"boot_files", Road::Iso, "Extracting from isolinux files", 1, nullptr, nullptr},
    {"inside_first_extraction", Road::Iso, "--> EFI/BOOT/bootx64.efi", 1, nullptr, nullptr},
    {"inside_second_extraction", Road::Iso, "--> esp.img", 1, nullptr, nullptr},
    {"menus", Road::Iso, "Building EFI menu", 1, nullptr, nullptr},
    {"genisoimage_starts", Road::Iso, nullptr, 0, ".velko.iso.velko-part", "out"},
    {"genisoimage_writing", Road::Iso, nullptr, 0, "+", "out"},
};

// A work folder: the program folder (bench layout), the images named after
// their entries, the drive folder with VELKO/, the ISO's output folder.
struct Work {
    QTemporaryDir dir;
    QString path() const { return dir.path(); }
    QString drive() const { return dir.path() + "/drive/"; }
    Work()
    {
        bench::SetUpProgramFolder(dir.path());
        QDir().mkpath(dir.path() + "/img");
        QDir().mkpath(dir.path() + "/drive/VELKO");
        QDir().mkpath(dir.path() + "/out");
        QFile::link(kMemtest, Image(kMemtestId));
        QFile::link(kIpxe, Image(kIpxeId));
    }
    QString Image(const QString& id) const { return dir.path() + "/img/" + id + ".iso"; }
};

struct HostRun {
    QStringList lines;
    bool killed = false;
    int exitCode = -1;
    QString Text() const { return lines.join('\n'); }
};

// Kills the process the moment a file of that name lands in folder.
class FileTrigger {
public:
    FileTrigger(const QString& folder, const QString& name) : name_(name), folder_(folder)
    {
        fd_ = inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
        inotify_add_watch(fd_, QFile::encodeName(folder).constData(), IN_CREATE | IN_MOVED_TO | IN_MODIFY);
    }
    ~FileTrigger()
    {
        stop_ = true;
        if (thread_.joinable())
            thread_.join();
        ::close(fd_);
    }
    void Arm(pid_t pid)
    {
        thread_ = std::thread([this, pid] {
            alignas(inotify_event) char buf[4096];
            while (!stop_) {
                pollfd p{fd_, POLLIN, 0};
                if (::poll(&p, 1, 20) <= 0)
                    continue;
                const ssize_t n = ::read(fd_, buf, sizeof buf);
                for (ssize_t at = 0; at < n;) {
                    const auto* ev = reinterpret_cast<const inotify_event*>(buf + at);
                    const QString name = ev->len ? QString::fromLocal8Bit(ev->name) : QString();
                    // "+": genisoimage's part file, some way into its writing.
                    const bool part = name_ == "+" && name.endsWith(".velko-part") && (ev->mask & IN_CREATE);
                    const bool hit = part || (name == name_ && (ev->mask & (IN_CREATE | IN_MOVED_TO)));
                    if (part)
                        for (int i = 0; i < 5000 && QFileInfo(folder_ + "/" + name).size() < 1024 * 1024; ++i)
                            QThread::usleep(500);
                    if (hit && !fired_.exchange(true))
                        ::kill(pid, SIGKILL);
                    at += ssize_t(sizeof(inotify_event)) + ev->len;
                }
            }
        });
    }
    bool Fired() const { return fired_; }

private:
    QString name_, folder_;
    int fd_ = -1;
    std::thread thread_;
    std::atomic_bool stop_{false}, fired_{false};
};

HostRun RunHost(const QStringList& args, const KillPoint* at = nullptr, const Work* work = nullptr)
{
    HostRun out;
    ProcessRunner r;
    r.SetProgram(VELKO_JOBHOST);
    r.SetArguments(args);
    r.SetMergeChannels(false);
    std::unique_ptr<FileTrigger> trigger;
    if (at && at->file) {
        const QString folder = QString::fromLatin1(at->where) == "VELKO"   ? work->drive() + "VELKO"
                               : QString::fromLatin1(at->where) == "drive" ? work->drive()
                                                                           : work->path() + "/out";
        trigger = std::make_unique<FileTrigger>(folder, QString::fromLatin1(at->file));
    }
    if (!r.Start())
        return out;
    const pid_t pid = pid_t(r.Pid());
    if (trigger)
        trigger->Arm(pid);
    QByteArray pending;
    int seen = 0;
    r.ReadAll([&](const QByteArray& chunk) {
        pending += chunk;
        for (qsizetype nl = pending.indexOf('\n'); nl >= 0; nl = pending.indexOf('\n')) {
            const QString line = QString::fromUtf8(pending.left(nl));
            pending.remove(0, nl + 1);
            out.lines << line;
            if (at && at->line && !out.killed && line.contains(QLatin1String(at->line)) && ++seen == at->occurrence) {
                ::kill(pid, SIGKILL);
                out.killed = true;
            }
        }
    });
    r.TakeStdErr();
    out.killed = out.killed || (trigger && trigger->Fired());
    out.exitCode = r.ExitCode();
    return out;
}

QStringList BuildArgs(Road road, const Work& w)
{
    return {"build", RoadName(road), w.path(), w.Image(kMemtestId), w.Image(kIpxeId)};
}

// Every process still running whose command line names the work folder
// (7z, genisoimage, a guard's charge), after a grace for the kernel to
// deliver the signals.
QStringList Survivors(const QString& work)
{
    QStringList left;
    for (int round = 0; round < 100; ++round) {
        left.clear();
        for (const QString& pid : QDir("/proc").entryList(QDir::Dirs)) {
            if (pid.toInt() <= 0 || pid.toInt() == ::getpid())
                continue;
            const QByteArray stat = ReadWholeFile("/proc/" + pid + "/stat");
            if (stat.isEmpty() || stat.mid(stat.lastIndexOf(')') + 2, 1) == "Z")
                continue;
            QByteArray cmd = ReadWholeFile("/proc/" + pid + "/cmdline");
            cmd.replace('\0', ' ');
            if (cmd.contains(work.toUtf8()))
                left << pid + ": " + QString::fromUtf8(cmd);
        }
        if (left.isEmpty())
            break;
        QThread::msleep(50);
    }
    return left;
}

// Files below root, relative, with their contents (links and the day's logs
// left out).
QMap<QString, QByteArray> TreeOf(const QString& root)
{
    QMap<QString, QByteArray> out;
    for (const QString& f : ListFilesNoLinks(root)) {
        const QString rel = f.mid(QDir::cleanPath(root).size() + 1);
        out.insert(rel, ReadWholeFile(f));
    }
    return out;
}

bool IsRecordOrMenu(const QString& rel)
{
    return rel.startsWith("VELKO/") || rel.endsWith(".cfg") || rel == "error.log";
}

// The reference tree of a road: its uninterrupted build, made once.
struct Reference {
    QMap<QString, QByteArray> tree; // USB roads
    qint64 isoSize = 0;             // ISO road
};

Reference ReferenceOf(Road road)
{
    const QString dir = QStringLiteral(VELKO_BINARY_DIR "/crash-reference/") + RoadName(road) + "-" +
                        QString::number(QFileInfo(VELKO_JOBHOST).lastModified().toSecsSinceEpoch());
    QDir().mkpath(dir);
    QLockFile lock(dir + ".lock");
    lock.setStaleLockTime(0);
    lock.lock();
    Reference ref;
    if (!QFileInfo::exists(dir + "/done")) {
        Work w;
        const HostRun run = RunHost(BuildArgs(road, w));
        EXPECT_EQ(run.exitCode, 0) << run.Text().toStdString();
        QDir(dir).removeRecursively();
        QDir().mkpath(dir);
        if (road == Road::Iso) {
            WriteWholeFile(dir + "/size", QByteArray::number(QFileInfo(w.path() + "/out/velko.iso").size()));
        } else {
            const auto tree = TreeOf(w.drive());
            for (auto it = tree.begin(); it != tree.end(); ++it)
                WriteWholeFile(dir + "/tree/" + it.key(), it.value());
        }
        WriteWholeFile(dir + "/done", "1");
    }
    if (road == Road::Iso)
        ref.isoSize = ReadWholeFile(dir + "/size").toLongLong();
    else
        ref.tree = TreeOf(dir + "/tree");
    return ref;
}

QMap<QString, int> Counts(const QString& root)
{
    QMap<QString, int> out;
    const IniFile ini(root + "VELKO/_uninstall");
    for (const QString& k : ini.ReadSection("Folders"))
        out.insert(k, ini.ReadInteger("Folders", k, -1));
    return out;
}

QString Describe(const QString& root)
{
    QStringList ids;
    try {
        ids = QFileInfo::exists(root + "VELKO/software.xml") ? ReadSoftwareXmlIds(root) : QStringList{};
    } catch (const std::exception& e) {
        return QString("software.xml unreadable: ") + e.what();
    }
    QStringList counts;
    const auto c = Counts(root);
    for (auto it = c.begin(); it != c.end(); ++it)
        counts << it.key() + "=" + QString::number(it.value());
    QStringList folders;
    for (const QString& f : kFolderOf)
        if (QFileInfo(root + f).isDir())
            folders << f;
    QString d = "recorded [" + ids.join(", ").replace("s-uti-", "") + "], counts [" + counts.join(", ") +
                "], folders [" + folders.join(", ") + "]";
    if (QFileInfo::exists(root + "VELKO/.pending"))
        d += ", intent file";
    return d;
}

// What a kill may leave on a USB drive: records that name only complete
// entries, counts that are right (or an intent file that makes them so),
// menus that name only recorded entries, no file of wrong content under a
// name of the finished tree.
void CheckKilledDrive(const QString& root, const Reference& ref)
{
    QStringList recorded;
    if (QFileInfo::exists(root + "VELKO/software.xml")) {
        ASSERT_NO_THROW(recorded = ReadSoftwareXmlIds(root));
    }
    const bool intent = QFileInfo::exists(root + "VELKO/.pending");
    const auto tree = TreeOf(root);
    for (auto it = tree.begin(); it != tree.end(); ++it) {
        if (IsRecordOrMenu(it.key()) || !ref.tree.contains(it.key()))
            continue;
        EXPECT_EQ(it.value(), ref.tree.value(it.key())) << "wrong content under " << it.key().toStdString();
    }
    for (auto e = kFolderOf.begin(); e != kFolderOf.end(); ++e) {
        const QString folder = e.value() + "/";
        bool complete = true;
        for (auto it = ref.tree.begin(); it != ref.tree.end(); ++it)
            if (it.key().startsWith(folder) && !it.key().endsWith(".cfg") && !tree.contains(it.key()))
                complete = false;
        if (recorded.contains(e.key())) {
            EXPECT_TRUE(complete) << e.key().toStdString() << " recorded but not complete";
        } else if (complete) {
            EXPECT_TRUE(intent) << e.key().toStdString() << " complete, not recorded, and no intent file names it";
        }
        if (!recorded.contains(e.key()))
            for (auto it = tree.begin(); it != tree.end(); ++it)
                if (it.key().endsWith(".cfg") && !it.key().startsWith(folder)) {
                    EXPECT_FALSE(it.value().contains(("/" + folder).toUtf8()))
                        << it.key().toStdString() << " names the unrecorded " << folder.toStdString();
                }
    }
    if (!intent) {
        QMap<QString, int> want;
        for (const QString& id : recorded)
            want.insert(kFolderOf.value(id), 1);
        EXPECT_EQ(Counts(root), want);
    }
}

class Crash : public ::testing::TestWithParam<KillPoint> {};

void PrintTo(const KillPoint& p, std::ostream* os) { *os << RoadName(p.road) << " " << p.name; }

} // namespace

TEST_P(Crash, NextBuildPutsItRight)
{
    for (const char* tool : {kMemtest, kIpxe})
        if (!QFileInfo::exists(tool))
            GTEST_SKIP() << tool << " missing";
    const KillPoint& point = GetParam();
    const Reference ref = ReferenceOf(point.road);
    Work w;
    const HostRun killed = RunHost(BuildArgs(point.road, w), &point, &w);
    ASSERT_TRUE(killed.killed) << "the kill point never came:\n" << killed.Text().toStdString();
    // Nothing of the killed job runs on: no 7z, no genisoimage.
    EXPECT_EQ(Survivors(w.path()), QStringList{});

    QString found, after;
    if (point.road == Road::Iso) {
        const QFileInfo iso(w.path() + "/out/velko.iso");
        if (iso.exists()) {
            EXPECT_EQ(iso.size(), ref.isoSize) << "a cut image under the final name";
        }
        const QStringList parts = QDir(w.path() + "/out").entryList({"*.velko-part"}, QDir::Files | QDir::Hidden);
        found = QString(iso.exists() ? "ISO whole" : "no ISO") + (parts.isEmpty() ? "" : ", part file left");
    } else {
        CheckKilledDrive(w.drive(), ref);
        found = Describe(w.drive());
    }

    // The same build again puts everything right.
    const HostRun again = RunHost(BuildArgs(point.road, w));
    EXPECT_EQ(again.exitCode, 0) << again.Text().toStdString();
    if (point.road == Road::Iso) {
        EXPECT_EQ(QFileInfo(w.path() + "/out/velko.iso").size(), ref.isoSize);
        EXPECT_EQ(QDir(w.path() + "/out").entryList({"*.velko-part"}, QDir::Files | QDir::Hidden), QStringList{});
        EXPECT_EQ(QDir(w.path() + "/app/Temp").entryList({".velko-ahead-*"}, QDir::Dirs | QDir::Hidden), QStringList{});
        after = "ISO whole, no part file";
    } else {
        const auto tree = TreeOf(w.drive());
        QStringList differ;
        for (auto it = ref.tree.begin(); it != ref.tree.end(); ++it)
            if (it.key() != "VELKO/_uninstall" && it.key() != "error.log" && tree.value(it.key()) != it.value())
                differ << it.key();
        for (auto it = tree.begin(); it != tree.end(); ++it)
            if (!ref.tree.contains(it.key()) && it.key() != "error.log")
                differ << it.key() + " (extra)";
        EXPECT_EQ(differ, QStringList{}) << again.Text().toStdString();
        EXPECT_EQ(Counts(w.drive()), (QMap<QString, int>{{"memtest86", 1}, {"ipxe", 1}}));
        EXPECT_FALSE(QFileInfo::exists(w.drive() + "VELKO/.pending"));
        after = Describe(w.drive());

        // One entry uninstalled: gone from the records, the drive and the counts.
        const HostRun un = RunHost({"uninstall", w.path(), w.Image(kIpxeId)});
        EXPECT_EQ(un.exitCode, 0) << un.Text().toStdString();
        EXPECT_EQ(ReadSoftwareXmlIds(w.drive()), QStringList{kMemtestId});
        EXPECT_FALSE(QFileInfo::exists(w.drive() + "ipxe"));
        EXPECT_EQ(Counts(w.drive()), (QMap<QString, int>{{"memtest86", 1}}));
    }
    const QStringList told = again.lines.filter(QRegularExpression("^told: .*(Unfinished|ended run|repaired)"));
    printf("KILLPOINT | %s | %s | %s | %s | %s\n", point.name, RoadName(point.road), qPrintable(found),
           qPrintable(after), qPrintable(told.join("; ").replace("told: ", "")));
}

INSTANTIATE_TEST_SUITE_P(Points, Crash, ::testing::ValuesIn(kPoints), [](const auto& info) {
    return std::string(RoadName(info.param.road)) + "_" + info.param.name;
});

// An entry left out (its image holds a link that leads out of its folder)
// ends the job the same way on all three roads: a failure that names it,
// and nothing of it recorded.
TEST(LeftOutEntry, FailsTheJobAndIsNamedOnEveryRoad)
{
    Work w;
    const QString tree = w.path() + "/tree";
    WriteWholeFile(tree + "/live/vmlinuz", "kernel");
    WriteWholeFile(tree + "/live/initrd.img", "initrd");
    // The member the entry's rules take is a link that climbs out.
    ASSERT_TRUE(QFile::link("../../../../etc/passwd", tree + "/live/filesystem.squashfs"));
    const QString iso = w.path() + "/img/s-lnx-debian-live-01.iso";
    const ToolResult made = RunTool("genisoimage", {"-quiet", "-R", "-o", iso, tree});
    ASSERT_EQ(made.exitCode, 0) << made.output.toStdString();
    for (const Road road : {Road::Direct, Road::Staging, Road::Iso}) {
        SCOPED_TRACE(RoadName(road));
        const HostRun run = RunHost({"build", RoadName(road), w.path(), iso});
        EXPECT_EQ(run.exitCode, 1) << run.Text().toStdString();
        EXPECT_TRUE(run.lines.contains("end: failure"));
        EXPECT_FALSE(run.lines.filter("leads out of its folder: not installed").isEmpty()) << run.Text().toStdString();
        EXPECT_FALSE(run.lines.filter(QRegularExpression("Debian.*the entry is left out")).isEmpty())
            << run.Text().toStdString();
        if (road != Road::Iso) {
            const QStringList ids = QFileInfo::exists(w.drive() + "VELKO/software.xml") ? ReadSoftwareXmlIds(w.drive())
                                                                                        : QStringList{};
            EXPECT_FALSE(ids.contains("s-lnx-debian-live-01"));
            EXPECT_FALSE(QFileInfo::exists(w.drive() + "VELKO/.pending"));
        } else {
            EXPECT_FALSE(QFileInfo::exists(w.path() + "/out/velko.iso"));
        }
    }
}

// A drive record nested thousands deep (one entry whose child nests n
// elements) is refused by a build and by an uninstall with the reason; the
// file is kept as it is and no copy of it grows anywhere.
TEST(DeepRecord, RefusedByABuildAndAnUninstallAndKept)
{
    for (const int depth : {4000, 16000}) {
        SCOPED_TRACE(depth);
        Work w;
        QByteArray deep =
            "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<ISOs>\n<software ID=\"s-uti-ipxe-01\" Der=\"\">";
        for (int i = 0; i < depth; ++i)
            deep += "<n>";
        for (int i = 0; i < depth; ++i)
            deep += "</n>";
        deep += "</software>\n</ISOs>\n";
        const QString record = w.drive() + "VELKO/software.xml";
        WriteWholeFile(record, deep);
        WriteWholeFile(w.drive() + "VELKO/_uninstall", "[Folders]\nipxe=1\n");
        for (const QStringList& args :
             {BuildArgs(Road::Direct, w), QStringList{"uninstall", w.path(), w.Image(kIpxeId)}}) {
            const HostRun run = RunHost(args);
            EXPECT_EQ(run.exitCode, 1) << run.Text().toStdString();
            EXPECT_FALSE(run.lines.filter("nested deeper than 256 levels").isEmpty()) << run.Text().toStdString();
            EXPECT_EQ(ReadWholeFile(record), deep);
            EXPECT_FALSE(QFileInfo::exists(record + ".back"));
            EXPECT_EQ(Counts(w.drive()), (QMap<QString, int>{{"ipxe", 1}}));
        }
    }
}
