// A build removes only what a run of the program made. A user's files and
// folders named like every temporary form stay byte for byte in every place
// a build looks for left-overs, after a normal build and after one that
// follows a killed build, while the killed run's own left-overs go; those
// named as earlier versions named theirs are named once. Two ISO builds into
// one folder at once both succeed. The builds run in the job host, as in
// crash_test.cpp.
#include "builder/bootable.h"
#include "core/file_primitives.h"
#include "core/run_mark.h"
#include "ended_run.h"
#include "forged_record.h"
#include "jobhost_runs.h"
#include "make_swapper.h"
#include "record_holder.h"
#include "second_user.h"
#include "shown_as_other.h"
#include "testutil.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>
#include <mutex>
#include <sys/inotify.h>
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
    // Nothing of it in /tmp: its records were its lock.
    static const QRegularExpression token(QStringLiteral("\\.velko-(?:run-)?([0-9a-f]{16})"));
    for (const QString& path : left)
        EXPECT_FALSE(QFileInfo::exists(runmark::LockPath(token.match(path).captured(1)))) << path.toStdString();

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

namespace {
// What the host said after "<kind>: ", each once.
QStringList Told(const HostRun& run, const QString& kind)
{
    QStringList out;
    for (const QString& line : run.lines)
        if (line.startsWith(kind + ": "))
            out << line.mid(kind.size() + 2);
    out.removeDuplicates();
    return out;
}
} // namespace

// The drive's intent file as a running job last wrote it (named at once
// when whole, or written through a temp name and a rename), caught while the
// job runs.
class IntentCatcher {
public:
    explicit IntentCatcher(const QString& velko) : watch_(velko, IN_CREATE | IN_MOVED_TO | IN_CLOSE_WRITE)
    {
        watch_.Start([this, velko](const QString& name, uint32_t) {
            if (name != QLatin1String(".pending"))
                return;
            if (const QByteArray text = ReadWholeFile(velko + "/.pending"); !text.isEmpty()) {
                const std::lock_guard guard(lock_);
                text_ = text;
            }
        });
    }
    QByteArray Text()
    {
        const std::lock_guard guard(lock_);
        return text_;
    }

private:
    std::mutex lock_;
    QByteArray text_;
    FolderWatch watch_; // last: its thread ends before the rest goes
};

// Every folder a build makes its record in (where a kill leaves the record
// and its names) is one the next build's sweep looks in, on every road, the
// build's own intent put back as a kill just before it went would leave it
// (so the folders its entries were written to are looked in too). The
// program folder's own folders (its settings) are swept at the program's
// start. On the drive roads nothing of the run is open on the drive when it
// is unmounted for the loader.
TEST_P(OwnLeftovers, TheNextSweepLooksInEveryFolderARunRecorded)
{
    for (const char* image : {kMemtest, kIpxe})
        ASSERT_TRUE(QFileInfo::exists(image)) << image;
    const RoadCase& c = GetParam();
    Work w;
    const QString app = QFileInfo(w.path() + "/app").canonicalFilePath();
    const QString staging = QFileInfo(w.path() + "/app/Temp").canonicalFilePath();
    QByteArray intent;
    HostRun first;
    {
        IntentCatcher catcher(w.drive() + "VELKO");
        first = RunHost(BuildArgs(c.road, w));
        intent = catcher.Text();
    }
    ASSERT_EQ(first.exitCode, 0) << first.Text().toStdString();
    if (c.road != Road::Iso) {
        ASSERT_TRUE(intent.contains("[Entry ")) << intent.toStdString();
        WriteWholeFile(w.drive() + "VELKO/.pending", intent);
    }
    const HostRun next = RunHost(BuildArgs(c.road, w));
    ASSERT_EQ(next.exitCode, 0) << next.Text().toStdString();
    const QStringList swept = Told(next, "swept");
    int checked = 0;
    for (const QString& folder : Told(first, "recorded")) {
        const bool programsOwn = (folder == app || folder.startsWith(app + '/')) && folder != staging &&
                                 !folder.startsWith(staging + '/');
        if (programsOwn)
            continue;
        ++checked;
        EXPECT_TRUE(swept.contains(folder)) << folder.toStdString() << " is never swept; swept:\n"
                                            << swept.join('\n').toStdString();
    }
    EXPECT_GT(checked, 0) << first.Text().toStdString();
    for (const HostRun* run : std::initializer_list<const HostRun*>{&first, &next}) {
        EXPECT_EQ(Told(*run, "unmount").size(), c.road == Road::Iso ? 0 : 1) << run->Text().toStdString();
        EXPECT_EQ(Told(*run, "held at unmount"), QStringList{});
    }
}

INSTANTIATE_TEST_SUITE_P(Roads, OwnLeftovers, ::testing::ValuesIn(kRoads),
                         [](const auto& info) { return std::string(RoadName(info.param.road)); });

namespace {
struct TwoBuilds {
    HostRun first, second;
    bool held = false; // the first was held while its part file stood
};

// How each build is started, and what is done while the first is held.
struct TwoWays {
    QStringList firstWrapper, secondWrapper;
    std::function<void(pid_t first)> whileHeld = [](pid_t) {};
};

// The first build is held (SIGSTOP) the moment genisoimage makes its part
// file; the second builds into the same folder meanwhile, its sweep meeting
// the first one's part and record; then the first goes on.
TwoBuilds BuildTwoIsosIntoOneFolder(const Work& first, const Work& second, const TwoWays& ways = {})
{
    TwoBuilds out;
    const QString folder = first.path() + "/out";
    FileTrigger hold(folder, ".velko.iso.velko-*", SIGSTOP);
    std::atomic_bool firstEnded{false};
    std::thread running([&] {
        out.first = RunHost(BuildArgs(Road::Iso, first), &hold, nullptr, 0, ways.firstWrapper);
        firstEnded = true;
    });
    const bool ended = QTest::qWaitFor([&] { return hold.Fired() || firstEnded; }, 600000);
    // A machine under load may let the first build rename its part before
    // the signal lands: then it was not held while its part stood.
    out.held = ended && hold.Fired() && !firstEnded &&
               !QDir(folder).entryList({".velko.iso.velko-*"}, QDir::AllEntries | QDir::Hidden).isEmpty();
    if (out.held) {
        ways.whileHeld(hold.Pid());
        out.second = RunHost(BuildArgs(Road::Iso, second), nullptr, nullptr, 0, ways.secondWrapper);
    }
    if (hold.Fired())
        ::kill(hold.Pid(), SIGCONT);
    running.join();
    return out;
}

QStringList Sorted(QStringList names)
{
    names.sort();
    return names;
}

QStringList Entries(const QString& folder)
{
    return Sorted(QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot));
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

// Two copies of the program, each in a mount namespace with a /tmp of its
// own (a sandboxed copy), build ISOs into one folder. While the first is
// held with its part file standing, everything in its /tmp is deleted (a
// cleaner) and the second builds: it removes nothing of the first, which
// then ends with its image. A folder left by killed runs of an earlier
// version (the record, and a lock file in /tmp the second sees) is cleared
// where that lock is not held and kept where it is; the first leaves
// nothing in its /tmp.
TEST(OwnLeftovers, ACopyWithATmpOfItsOwnSeesTheLiveRun)
{
    for (const char* image : {kMemtest, kIpxe})
        ASSERT_TRUE(QFileInfo::exists(image)) << image;
    // The work folders lie in the build tree. A clone under /tmp keeps its
    // tree in sight in each copy's own /tmp: the tree is moved aside before
    // the tmpfs covers /tmp and moved back onto its own path inside it.
    const QString parent = QStringLiteral(VELKO_BINARY_DIR "/tests");
    const QString tree = QDir::cleanPath(QStringLiteral(VELKO_BINARY_DIR));
    const QString kept = tree.startsWith(QLatin1String("/tmp/"))
                             ? "/tmp/" + tree.section('/', 1, 1, QString::SectionSkipEmpty)
                             : QString();
    QTemporaryDir aside(QStringLiteral("/var/tmp/velko-tree-aside-XXXXXX"));
    ASSERT_TRUE(aside.isValid());
    EndedRun olderEnded, olderLive;
    QString ownTmp = QStringLiteral("mount -t tmpfs -o mode=1777 velko-own-tmp /tmp");
    if (!kept.isEmpty())
        ownTmp = QStringLiteral("mount --bind '%1' '%2' && %3 && mkdir -p '%1' && mount --move '%2' '%1'")
                     .arg(kept, aside.path(), ownTmp);
    const QStringList first{"/usr/bin/unshare",         "-m", "--propagation", "private", "sh", "-c",
                            ownTmp + " && exec \"$@\"", "sh"};
    // The second's /tmp holds the earlier version's lock files: one nobody
    // holds, one the second itself holds from its start (as another process
    // would: a lock on another open of the file).
    const QStringList second{"/usr/bin/unshare",
                             "-m",
                             "--propagation",
                             "private",
                             "sh",
                             "-c",
                             ownTmp + " && : > " + olderEnded.LockPath() + " && exec 9> " + olderLive.LockPath() +
                                 " && flock -n 9 && exec \"$@\"",
                             "sh"};
    TwoBuilds two;
    QStringList firstTmp;
    for (int attempt = 0; attempt < 3 && !two.held; ++attempt) {
        Work one(parent), other(parent);
        ASSERT_TRUE(QDir(other.path() + "/out").removeRecursively());
        ASSERT_TRUE(QFile::link(one.path() + "/out", other.path() + "/out"));
        const QString out = one.path() + "/out";
        QStringList firstsOwn;
        TwoWays ways{first, second, [&](pid_t held) {
                         firstsOwn = Entries(out);
                         const QString tmp = QStringLiteral("/proc/%1/root/tmp").arg(held);
                         firstTmp = Entries(tmp);
                         // The build tree moved back in is not the copy's.
                         firstTmp.removeAll(QFileInfo(kept).fileName());
                         for (const QString& name : firstTmp)
                             RemoveTreeNoLinks(tmp + "/" + name);
                         for (EndedRun* older : {&olderEnded, &olderLive}) {
                             older->Record(out);
                             WriteWholeFile(out + "/" + older->Name(".velko.iso"), "an older part");
                         }
                     }};
        two = BuildTwoIsosIntoOneFolder(one, other, ways);
        if (!two.held)
            continue;
        EXPECT_EQ(firstsOwn.filter(".velko.iso.velko-").size(), 1) << firstsOwn.join(' ').toStdString();
        EXPECT_EQ(firstsOwn.filter(".velko-run-").size(), 1) << firstsOwn.join(' ').toStdString();
        EXPECT_TRUE(firstTmp.filter("velko").isEmpty()) << firstTmp.join(' ').toStdString();
        EXPECT_EQ(Entries(out),
                  (QStringList{runmark::RecordName(olderLive.token), olderLive.Name(".velko.iso"), "velko.iso"}));
        EXPECT_GT(QFileInfo(out + "/velko.iso").size(), 1024 * 1024);
    }
    ASSERT_TRUE(two.held) << two.first.Text().toStdString();
    EXPECT_EQ(two.second.exitCode, 0) << two.second.Text().toStdString();
    EXPECT_EQ(two.first.exitCode, 0) << two.first.Text().toStdString();
    // The second removed the older ended run's part and record, and nothing of the first.
    const QStringList removed = Told(two.second, "report").filter("Left by an ended run");
    ASSERT_EQ(removed.size(), 1) << two.second.Text().toStdString();
    EXPECT_TRUE(removed[0].endsWith("/" + olderEnded.Name(".velko.iso"))) << removed[0].toStdString();
}

// The ISO folder is a team folder (2775) the other user may write in. A
// build killed while genisoimage writes leaves its part file; the
// other user then forges a record of his own and renames the user's photo
// folder to a name of its token, and takes a shared lock on every record he
// can open, in a loop, while five builds run into the folder. Each build
// ends; the first removes the killed build's part file (its record lists
// it as the run's own) and names the forged record once; every photo stays.
TEST(OwnLeftovers, AnotherUserInATeamIsoFolderCostsTheUserNothingAndHangsNoBuild)
{
    for (const char* image : {kMemtest, kIpxe})
        ASSERT_TRUE(QFileInfo::exists(image)) << image;
    SecondUser other;
    ASSERT_TRUE(other.Valid()) << other.Why();
    Work w;
    ASSERT_EQ(::chmod(QFile::encodeName(w.path()).constData(), 0755), 0);
    const QString out = w.path() + "/out";
    ASSERT_TRUE(other.TeamFolder(out));
    for (int i = 0; i < 20; ++i)
        WriteWholeFile(out + QStringLiteral("/Photos/2025/%1.jpg").arg(i), "photo");

    FileTrigger kill(out, "+");
    const HostRun killed = RunHost(BuildArgs(Road::Iso, w), &kill);
    ASSERT_TRUE(killed.killed) << killed.Text().toStdString();
    const QStringList left = Entries(out).filter(QRegularExpression("^\\.velko\\.iso\\.velko-[0-9a-f]{16}-"));
    ASSERT_EQ(left.size(), 1) << Entries(out).join(' ').toStdString();
    ASSERT_TRUE(QFileInfo(out + "/" + left[0]).isFile());

    Forgery forged;
    ASSERT_TRUE(forged.Make(other, out, "Photos"));
    RecordGrabber grabber;
    ASSERT_TRUE(grabber.Start(other, out));
    for (int build = 0; build < 5; ++build) {
        SCOPED_TRACE(build);
        const HostRun run = RunHost(BuildArgs(Road::Iso, w));
        ASSERT_EQ(run.exitCode, 0) << run.Text().toStdString();
        const QStringList report = Told(run, "report");
        const QStringList named = report.filter("kept: not made by you");
        ASSERT_EQ(named.size(), 1) << run.Text().toStdString();
        EXPECT_EQ(named[0], forged.record + ", " + forged.renamed + ", kept: not made by you");
        EXPECT_EQ(report.filter("Left by an ended run, removed: ").size(), build == 0 ? 1 : 0)
            << run.Text().toStdString();
        if (build == 0) {
            EXPECT_TRUE(report.contains("Left by an ended run, removed: " + out + "/" + left[0]))
                << run.Text().toStdString();
        }
    }
    other.Stop();
    EXPECT_GT(grabber.Seen(), 0) << "he never saw a record";
    EXPECT_EQ(grabber.Opened(), 0) << "he opened a record";
    for (int i = 0; i < 20; ++i)
        EXPECT_EQ(ReadWholeFile(forged.renamed + QStringLiteral("/2025/%1.jpg").arg(i)), "photo") << i;
    EXPECT_EQ(Entries(out),
              Sorted({runmark::RecordName(forged.run.token), QFileInfo(forged.renamed).fileName(), "velko.iso"}));
}

// An image whose folder's records are all locked by another process that
// may open them (the user's own, or root) is not built: genisoimage never
// starts, the folder stays as it was, and the reason is one line naming the
// folder.
TEST(OwnLeftovers, AnIsoWhoseFolderRecordsAreAllLockedIsNotBuilt)
{
    const QString genisoimage = QStandardPaths::findExecutable("genisoimage");
    ASSERT_FALSE(genisoimage.isEmpty());
    QTemporaryDir dir;
    const QString out = dir.path() + "/out";
    WriteWholeFile(dir.path() + "/root/isolinux/isolinux.cfg", "default x");
    WriteWholeFile(out + "/velko.iso", "the older image");
    RecordHolder::holds = 1000;
    runmark::SetFlockForTests(RecordHolder::Flock);
    QString output;
    Said refused;
    const bool built = bootable::RunGenisoimage(genisoimage, out + "/velko.iso", dir.path() + "/root", &output,
                                                &refused);
    runmark::SetFlockForTests(nullptr);
    RecordHolder::Let();
    EXPECT_FALSE(built);
    EXPECT_EQ(refused.english,
              "Nothing was written in " + out + ": another process locked each record this run began there");
    EXPECT_EQ(Entries(out), QStringList{"velko.iso"});
    EXPECT_EQ(ReadWholeFile(out + "/velko.iso"), "the older image");
}

// Another writer of a team's ISO folder puts links to files of the user's
// at the image's name and at its part's name while genisoimage runs: the
// image is written in the file made for it, reached through its handle,
// and put in place from there (a link at the name replaced, as an earlier
// image is); nothing is written through a link, and nothing else is left.
TEST(OwnLeftovers, LinksPutInAnIsoFolderMeanwhileGetNothingWritten)
{
    QTemporaryDir dir;
    const QString out = dir.path() + "/out";
    const QString outside = dir.path() + "/users-file";
    QDir().mkpath(out);
    WriteWholeFile(outside, "the user's own");
    // Stands for genisoimage with the other writer acting while it runs: the
    // file -o names must be a held one; the part beside the image's name is
    // renamed away and a link put at its name and at the image's name.
    const QString tool = dir.path() + "/genisoimage";
    WriteWholeFile(tool, "#!/bin/sh\n"
                         "while [ $# -gt 1 ]; do [ \"$1\" = -o ] && o=$2; shift; done\n"
                         "case \"$o\" in /proc/*/fd/*) ;; *) exit 4 ;; esac\n"
                         "cd '" +
                             out.toUtf8() +
                             "' || exit 5\n"
                             "for p in .velko.iso.velko-*; do mv \"$p\" moved.part && ln -s '" +
                             outside.toUtf8() + "' \"$p\" || exit 3; done\n" + "ln -s '" + outside.toUtf8() +
                             "' velko.iso || exit 3\n"
                             "printf 'the new image' > \"$o\"\n");
    QFile::setPermissions(tool, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QString output;
    const bool built = bootable::RunGenisoimage(tool, out + "/velko.iso", dir.path() + "/root", &output);
    EXPECT_EQ(ReadWholeFile(outside), "the user's own");
    // The part moved away is no longer at its name: the image stays there,
    // whole, and what stands at the part's name is left alone.
    EXPECT_FALSE(built) << output.toStdString();
    EXPECT_EQ(ReadWholeFile(out + "/moved.part"), "the new image");
    EXPECT_TRUE(QFileInfo(out + "/velko.iso").isSymLink());
}

// An ISO folder on a share that shows every file as another user's (CIFS
// with uid=0 and 0777 modes, NFS all_squash; here bindfs): the build
// succeeds, in place of an earlier image of the name as anywhere, and
// leaves nothing but the image.
TEST(OwnLeftovers, AnIsoBuildIntoAShareThatShowsEveryFileAsAnothersSucceeds)
{
    const QString genisoimage = QStandardPaths::findExecutable("genisoimage");
    ASSERT_FALSE(genisoimage.isEmpty());
    ShownAsOther share;
    ASSERT_TRUE(share.Mounted()) << share.Why().toStdString();
    QTemporaryDir dir;
    WriteWholeFile(dir.path() + "/root/VELKO/isolinux.bin", QByteArray(2048, '\x90'));
    const QString out = share.path() + "/ISO";
    for (const bool earlier : {false, true}) {
        SCOPED_TRACE(earlier ? "an earlier image there" : "a new image");
        QDir(out).removeRecursively();
        ASSERT_TRUE(QDir().mkpath(out));
        if (earlier)
            WriteWholeFile(out + "/velko.iso", "the older image");
        QString output;
        Said refused;
        ASSERT_TRUE(bootable::RunGenisoimage(genisoimage, out + "/velko.iso", dir.path() + "/root", &output, &refused))
            << output.toStdString() << refused.english.toStdString();
        EXPECT_EQ(Entries(out), QStringList{"velko.iso"});
        EXPECT_GT(QFileInfo(out + "/velko.iso").size(), 16 * 2048);
        EXPECT_TRUE(ReadWholeFile(out + "/velko.iso").contains("CD001"));
        EXPECT_EQ(QFileInfo(out + "/velko.iso").ownerId(), share.Owner());
    }
}
