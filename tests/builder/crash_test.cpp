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
#include "core/drive_files.h"
#include "core/ini.h"
#include "core/process.h"
#include "core/utils.h"
#include "jobhost_runs.h"
#include "testutil.h"

#include <QDir>
#include <QFileInfo>
#include <QLockFile>
#include <QRegularExpression>
#include <QThread>
#include <gtest/gtest.h>
#include <memory>
#include <unistd.h>

namespace {

using namespace jobhost;

// The folders each entry's Uninstall rules name.
const QMap<QString, QString> kFolderOf{{kMemtestId, "memtest86"}, {kIpxeId, "ipxe"}};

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
    {"genisoimage_starts", Road::Iso, nullptr, 0, ".velko.iso.velko-*", "out"},
    {"genisoimage_writing", Road::Iso, nullptr, 0, "+", "out"},
};

// Runs the build of the point's road and kills it at the point.
HostRun RunHostTo(const KillPoint& at, const Work& work)
{
    std::unique_ptr<FileTrigger> trigger;
    if (at.file) {
        const QString where = QString::fromLatin1(at.where);
        const QString folder = where == "VELKO"   ? work.drive() + "VELKO"
                               : where == "drive" ? work.drive()
                                                  : work.path() + "/out";
        trigger = std::make_unique<FileTrigger>(folder, QString::fromLatin1(at.file));
    }
    return RunHost(BuildArgs(at.road, work), trigger.get(), at.line, at.occurrence);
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
    const HostRun killed = RunHostTo(point, w);
    ASSERT_TRUE(killed.killed) << "the kill point never came:\n" << killed.Text().toStdString();
    // Nothing of the killed job runs on: no 7z, no genisoimage.
    EXPECT_EQ(Survivors(w.path()), QStringList{});

    QString found, after;
    if (point.road == Road::Iso) {
        const QFileInfo iso(w.path() + "/out/velko.iso");
        if (iso.exists()) {
            EXPECT_EQ(iso.size(), ref.isoSize) << "a cut image under the final name";
        }
        const QStringList parts =
            QDir(w.path() + "/out").entryList({".velko.iso.velko-*"}, QDir::AllEntries | QDir::Hidden);
        found = QString(iso.exists() ? "ISO whole" : "no ISO") + (parts.isEmpty() ? "" : ", part folder left");
    } else {
        CheckKilledDrive(w.drive(), ref);
        found = Describe(w.drive());
    }

    // The same build again puts everything right.
    const HostRun again = RunHost(BuildArgs(point.road, w));
    EXPECT_EQ(again.exitCode, 0) << again.Text().toStdString();
    if (point.road == Road::Iso) {
        EXPECT_EQ(QFileInfo(w.path() + "/out/velko.iso").size(), ref.isoSize);
        // Neither the killed run's part file nor its record stays.
        EXPECT_EQ(QDir(w.path() + "/out")
                      .entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot),
                  QStringList{"velko.iso"});
        EXPECT_EQ(QDir(w.path() + "/app/Temp").entryList({"*.velko-*"}, QDir::AllEntries | QDir::Hidden),
                  QStringList{});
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
