// A build removes only what a run of the program made. A user's files and
// folders named like every temporary form stay byte for byte in every place
// a build looks for left-overs, after a normal build and after one that
// follows a killed build, while the killed run's own left-overs go; those
// named as earlier versions named theirs are named once. Two ISO builds into
// one folder at once both succeed. The builds run in the job host, as in
// crash_test.cpp.
#include "jobhost_runs.h"
#include "testutil.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTest>
#include <gtest/gtest.h>
#include <thread>

namespace {

using namespace jobhost;

const QStringList kLookalikes{"x.velko-abc123", "Y.VELKO-SUMMER", ".velko-ahead-mine/letter.txt", ".doc.pdf.velko-part",
                              "z.velko-0123456789abcdef-Ab12Cd"};

struct RoadCase {
    Road road;
    QStringList places;   // below the work folder, where the user's files are put
    const char* killIn;   // where the killed build is killed ...
    const char* killWhen; // ... when this name appears there (see FileTrigger)
};

// The temp folder is among the places only on the direct road: on the
// others it is the staging folder, which every build empties whole.
const RoadCase kRoads[] = {
    {Road::Direct, {"drive", "drive/VELKO", "drive/boot", "drive/efi", "app/Temp"}, "drive", ".ahead.velko-*"},
    {Road::Staging, {"drive", "drive/VELKO", "drive/boot", "drive/efi"}, "app/Temp", ".ahead.velko-*"},
    {Road::Iso, {"out"}, "out", "+"},
};

QMap<QString, QByteArray> PutLookalikes(const Work& w, const QStringList& places)
{
    QMap<QString, QByteArray> put;
    for (const QString& place : places)
        for (const QString& name : kLookalikes) {
            const QString path = w.path() + "/" + place + "/" + name;
            const QByteArray bytes = "the user's " + (place + "/" + name).toUtf8();
            WriteWholeFile(path, bytes);
            put.insert(path, bytes);
        }
    return put;
}

void ExpectUnchanged(const QMap<QString, QByteArray>& put)
{
    for (auto it = put.begin(); it != put.end(); ++it)
        EXPECT_EQ(ReadWholeFile(it.key()), it.value()) << it.key().toStdString();
}

// Every name a run of the program made that is still there (its temporary
// names and its records): the whole drive, the ISO's folder, the temp folder.
QStringList RunsNames(const Work& w)
{
    static const QRegularExpression form(QStringLiteral("\\.velko-(run-[0-9a-f]{16}$|[0-9a-f]{16}-)"));
    QStringList found;
    const auto look = [&](const QString& path) {
        if (form.match(QFileInfo(path).fileName()).hasMatch() && !kLookalikes.contains(QFileInfo(path).fileName()))
            found << path;
    };
    QDirIterator drive(w.drive(), QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                       QDirIterator::Subdirectories);
    while (drive.hasNext())
        look(drive.next());
    for (const QString& folder : {w.path() + "/out", w.path() + "/app/Temp"})
        for (const QString& name :
             QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot))
            look(folder + "/" + name);
    return found;
}

QStringList OlderNamed(const HostRun& run)
{
    return run.lines.filter(QRegularExpression("^told: .*named like temporary files of an earlier version"));
}

class OwnLeftovers : public ::testing::TestWithParam<RoadCase> {};

void PrintTo(const RoadCase& c, std::ostream* os) { *os << RoadName(c.road); }

} // namespace

TEST_P(OwnLeftovers, OnlyWhatTheKilledRunMadeGoes)
{
    for (const char* image : {kMemtest, kIpxe})
        ASSERT_TRUE(QFileInfo::exists(image)) << image;
    const RoadCase& c = GetParam();
    {
        SCOPED_TRACE("a normal build");
        Work w;
        const QMap<QString, QByteArray> user = PutLookalikes(w, c.places);
        const HostRun normal = RunHost(BuildArgs(c.road, w));
        EXPECT_EQ(normal.exitCode, 0) << normal.Text().toStdString();
        ExpectUnchanged(user);
        EXPECT_EQ(RunsNames(w), QStringList{});
        const QStringList named = OlderNamed(normal);
        ASSERT_EQ(named.size(), 1) << normal.Text().toStdString();
        for (const char* older : {"/x.velko-abc123", "/.doc.pdf.velko-part"})
            EXPECT_TRUE(named[0].contains(w.path() + "/" + c.places[0] + older)) << named[0].toStdString();
        EXPECT_FALSE(named[0].contains("Y.VELKO-SUMMER") || named[0].contains("velko-ahead-mine") ||
                     named[0].contains("z.velko-"))
            << named[0].toStdString();
    }

    SCOPED_TRACE("a build that follows a killed one");
    Work w;
    const QMap<QString, QByteArray> user = PutLookalikes(w, c.places);
    FileTrigger kill(w.path() + "/" + c.killIn, c.killWhen);
    const HostRun killed = RunHost(BuildArgs(c.road, w), &kill);
    ASSERT_TRUE(killed.killed) << killed.Text().toStdString();
    const QStringList left = RunsNames(w);
    ASSERT_FALSE(left.isEmpty()) << "the killed build left nothing of its own";

    const HostRun again = RunHost(BuildArgs(c.road, w));
    EXPECT_EQ(again.exitCode, 0) << again.Text().toStdString();
    ExpectUnchanged(user);
    for (const QString& path : left)
        EXPECT_FALSE(QFileInfo::exists(path) || QFileInfo(path).isSymLink()) << path.toStdString();
    EXPECT_EQ(RunsNames(w), QStringList{});
    EXPECT_EQ(OlderNamed(again).size(), 1);
    printf("LEFT BY THE KILLED %s BUILD | %s\n", RoadName(c.road),
           qPrintable(left.join(", ").replace(w.path() + "/", "")));
}

INSTANTIATE_TEST_SUITE_P(Roads, OwnLeftovers, ::testing::ValuesIn(kRoads),
                         [](const auto& info) { return std::string(RoadName(info.param.road)); });

namespace {
struct TwoBuilds {
    HostRun first, second;
    bool held = false; // the first was held while its part file stood
};

// The first build is held (SIGSTOP) the moment genisoimage makes its part
// file; the second builds into the same folder meanwhile, its sweep meeting
// the first one's part and record; then the first goes on.
TwoBuilds BuildTwoIsosIntoOneFolder(const Work& first, const Work& second)
{
    TwoBuilds out;
    const QString folder = first.path() + "/out";
    FileTrigger hold(folder, ".velko.iso.velko-*", SIGSTOP);
    std::atomic_bool firstEnded{false};
    std::thread running([&] {
        out.first = RunHost(BuildArgs(Road::Iso, first), &hold);
        firstEnded = true;
    });
    const bool ended = QTest::qWaitFor([&] { return hold.Fired() || firstEnded; }, 600000);
    // A machine under load may let the first build rename its part before
    // the signal lands: then it was not held while its part stood.
    out.held = ended && hold.Fired() && !firstEnded &&
               !QDir(folder).entryList({".velko.iso.velko-*"}, QDir::Files | QDir::Hidden).isEmpty();
    if (out.held)
        out.second = RunHost(BuildArgs(Road::Iso, second));
    if (hold.Fired())
        ::kill(hold.Pid(), SIGCONT);
    running.join();
    return out;
}
} // namespace

TEST(OwnLeftovers, TwoIsoBuildsIntoOneFolderBothSucceed)
{
    for (const char* image : {kMemtest, kIpxe})
        ASSERT_TRUE(QFileInfo::exists(image)) << image;
    TwoBuilds two;
    for (int attempt = 0; attempt < 3 && !two.held; ++attempt) {
        Work first, second;
        ASSERT_TRUE(QDir(second.path() + "/out").removeRecursively());
        ASSERT_TRUE(QFile::link(first.path() + "/out", second.path() + "/out"));
        two = BuildTwoIsosIntoOneFolder(first, second);
        const QString out = first.path() + "/out";
        if (two.held) {
            EXPECT_EQ(QDir(out).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot),
                      QStringList{"velko.iso"});
            EXPECT_GT(QFileInfo(out + "/velko.iso").size(), 1024 * 1024);
        }
    }
    ASSERT_TRUE(two.held) << two.first.Text().toStdString();
    EXPECT_EQ(two.second.exitCode, 0) << two.second.Text().toStdString();
    EXPECT_EQ(two.first.exitCode, 0) << two.first.Text().toStdString();
    EXPECT_TRUE(two.second.lines.filter("Left by an ended run").isEmpty()) << two.second.Text().toStdString();
}
