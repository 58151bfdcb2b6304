// The run's token on its temporary names, the record a folder holds while
// any stands there, and what a later run takes for an ended run's leftovers.
#include "core/file_primitives.h"
#include "core/leftover_sweep.h"
#include "core/run_mark.h"
#include "core/utils.h"
#include "ended_run.h"
#include "forged_record.h"
#include "record_holder.h"
#include "second_user.h"
#include "testutil.h"
#include "wait_for.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QDeadlineTimer>
#include <QTemporaryFile>
#include <QTest>
#include <QThread>
#include <atomic>
#include <cstring>
#include <dirent.h>
#include <functional>
#include <gtest/gtest.h>
#include <mutex>
#include <optional>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

bool LockHeldByOthers(const QString& path)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool held = ::flock(fd, LOCK_SH | LOCK_NB) != 0 && errno == EWOULDBLOCK;
    ::close(fd);
    return held;
}

QStringList Sorted(QStringList l)
{
    l.sort();
    return l;
}

} // namespace

// The record stands while any temporary name of the run may stand in the
// folder, however the folder is named, and the run holds it locked.
TEST(RunMark, FolderRecordStandsWhileANameMay)
{
    const QString token = runmark::Token();
    EXPECT_TRUE(QRegularExpression("^[0-9a-f]{16}$").match(token).hasMatch()) << token.toStdString();
    EXPECT_EQ(runmark::NameBeside("/a/b.cfg", "XXXXXX"), "/a/b.cfg.velko-" + token + "-XXXXXX");
    EXPECT_TRUE(QRegularExpression("^[A-Za-z0-9]{6}$").match(runmark::RandomTail()).hasMatch());

    QTemporaryDir dir;
    QDir().mkpath(dir.path() + "/sub");
    ASSERT_TRUE(QFile::link(dir.path(), dir.path() + "/sub/again"));
    const QString record = dir.path() + "/" + runmark::RecordName(token);
    {
        std::optional<runmark::FolderRecord> first(std::in_place, dir.path());
        EXPECT_FALSE(first->Refused());
        EXPECT_EQ(ReadWholeFile(record), runmark::RecordText(token));
        // No other user can open it, so none can lock it.
        struct stat st {};
        ASSERT_EQ(::stat(QFile::encodeName(record).constData(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, 0600u);
        // The record is the lock: nothing of the run stands in /tmp.
        EXPECT_TRUE(LockHeldByOthers(record));
        EXPECT_FALSE(QFileInfo::exists(runmark::LockPath(token)));
        {
            const runmark::FolderRecord second(dir.path() + "/sub/again"); // the same folder
            first.reset();
            EXPECT_TRUE(QFileInfo::exists(record));
        }
        EXPECT_FALSE(QFileInfo::exists(record));
    }
    const runmark::FolderRecord missing(dir.path() + "/missing");
    EXPECT_FALSE(missing.Refused()); // left for the action's own step to fail at
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList{"sub"});
}

// Saves and copies, with unnamed temp files and as on FAT, leave neither a
// temp file nor the folder's record behind.
TEST(RunMark, SavesAndCopiesLeaveNoRecordBehind)
{
    QTemporaryDir dir;
    const QString d = dir.path();
    ASSERT_TRUE(SaveFileAtomic(d + "/saved.txt", "text"));
    WriteWholeFile(d + "/src", "bytes");
    for (const bool unnamed : {true, false}) {
        CopyFailure why;
        ASSERT_TRUE(CopyFileWhole(d + "/src", d + "/copy", &why, unnamed)) << why.reason.toStdString();
        ASSERT_TRUE(CopyFileWhole(d + "/src", d + "/copy", &why, unnamed)) << why.reason.toStdString();
    }
    EXPECT_EQ(QDir(d).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              (QStringList{"copy", "saved.txt", "src"}));
}

// Only what carries the token of a run recorded in the folder whose lock
// nobody holds is taken; a live run's names, this run's own, names of a run
// the folder does not record, a record that is not one, and every user's
// file that merely looks like a temporary name are not. Names of the forms
// earlier versions made are listed apart.
TEST(RunMark, OnlyAnEndedRunsNamesAreFound)
{
    QTemporaryDir dir;
    const QString f = dir.path();
    EndedRun ended, live, unrecorded, impostor, killedWriting, killedWithLockFile;
    ended.Record(f);
    WriteWholeFile(f + "/" + ended.Name("a.iso"), "part");
    WriteWholeFile(f + "/" + ended.Name(".ahead") + "/live/vmlinuz", "k");
    ASSERT_TRUE(QFile::link("/etc", f + "/" + ended.Name("link")));
    WriteWholeFile(f + "/" + ended.Name("Upper").toUpper(), "a token in capitals is none");
    ASSERT_TRUE(live.Lock());
    live.Record(f);
    WriteWholeFile(f + "/" + live.Name("b.iso"), "a live part");
    WriteWholeFile(f + "/" + unrecorded.Name("c"), "no record names this run here");
    WriteWholeFile(f + "/" + runmark::RecordName(impostor.token), "a user's notes\n");
    WriteWholeFile(f + "/" + impostor.Name("d"), "x");
    WriteWholeFile(f + "/" + runmark::RecordName(killedWriting.token), ""); // killed before its first name
    killedWithLockFile.Record(f);
    WriteWholeFile(killedWithLockFile.LockPath(), ""); // left unlocked
    const runmark::FolderRecord own(f);
    WriteWholeFile(runmark::NameBeside(f + "/own", "Zz9Zz9"), "this run's");
    for (const char* user : {"x.velko-abc123", "Y.VELKO-SUMMER", ".velko-ahead-mine/letter.txt", ".doc.pdf.velko-part",
                             "thesis.velko-backup", ".velko-ahead-AbC123/f", ".velko-unpack-Qw3rty/a.zip",
                             "z.velko-part", ".velko-run-mine"})
        WriteWholeFile(f + "/" + user, "user");

    const runmark::FolderLeftovers found = runmark::FindLeftovers(f);
    QMap<QString, QStringList> byRecord;
    for (const runmark::EndedRun& run : found.ended)
        byRecord.insert(run.record, Sorted(run.names)); // names in the folder
    EXPECT_EQ(byRecord, (QMap<QString, QStringList>{
                            {runmark::RecordName(ended.token),
                             Sorted({ended.Name("a.iso"), ended.Name(".ahead"), ended.Name("link")})},
                            {runmark::RecordName(killedWriting.token), {}},
                            {runmark::RecordName(killedWithLockFile.token), {}},
                        }));
    EXPECT_EQ(Sorted(found.older), Sorted({"x.velko-abc123", ".doc.pdf.velko-part", "thesis.velko-backup",
                                           ".velko-ahead-AbC123", ".velko-unpack-Qw3rty"}));
    EXPECT_FALSE(QFileInfo::exists(killedWithLockFile.LockPath()));
    EXPECT_TRUE(runmark::FindLeftovers(f + "/missing").ended.empty());
}

// The earlier version took a file for a record of its own when it held the
// earlier text or the start of it (the empty file included), reading at
// most that text's size: a record of this version, whole, with the names it
// lists, or cut short anywhere but before its first byte, is none to it, so
// it never removes one, nor takes it for a record covering names.
TEST(RunMark, TheEarlierVersionTakesThisVersionsRecordForNone)
{
    const QString token = runmark::Token();
    const QByteArray earlier = runmark::EarlierRecordText(token);
    const auto earlierTakes = [&](const QByteArray& held) {
        return held.size() <= earlier.size() && earlier.startsWith(held);
    };
    const QByteArray first = runmark::RecordText(token);
    const QByteArray listing = first + runmark::OwnLine('d', 4242, ".a.iso.velko-" + token.toLatin1() + "-Ab12Cd");
    for (const QByteArray& whole : {first, listing, listing + runmark::LetGoLine("x")})
        for (qsizetype cut = 1; cut <= whole.size(); ++cut)
            EXPECT_FALSE(earlierTakes(whole.left(cut))) << whole.left(cut).toStdString();
    EXPECT_TRUE(earlierTakes(earlier));
}

// What a sweep makes of one name of a record's form, from all it saw: whose
// it is, its mode, its folder's mode and owner, the lock's answer, its link
// count, what its name names now, and how its run's names are covered.
TEST(RunMark, TheRecordDecision)
{
    using runmark::Cover;
    using runmark::LockAnswer;
    using runmark::TextForm;
    using runmark::Verdict;
    constexpr uid_t user = 1000, other = 1001;
    struct Row {
        const char* name;
        std::function<void(runmark::RecordSight&)> seen;
        Verdict verdict;
        Cover cover = Cover::Nothing;
    };
    const QList<Row> rows{
        {"the user's whole record, 0600, in the user's 0700 folder, the lock had", [](auto&) {}, Verdict::Ended,
         Cover::Token},
        {"owned by another user", [](auto& s) { s.owner = other; }, Verdict::NotYours},
        {"owned by root while the user is not", [](auto& s) { s.owner = 0; }, Verdict::NotYours},
        {"its group may write it", [](auto& s) { s.mode = 0620; }, Verdict::NotYours},
        {"anyone may write it", [](auto& s) { s.mode = 0606; }, Verdict::NotYours},
        {"0644, as the earlier version made it", [](auto& s) { s.mode = 0644; }, Verdict::Ended, Cover::Token},
        {"a link, a FIFO, a folder", [](auto& s) { s.regular = false; }, Verdict::NotYours},
        {"any other text", [](auto& s) { s.text = TextForm::Other; }, Verdict::NotYours},
        {"another user's, whose lock is held",
         [](auto& s) {
             s.owner = other;
             s.lock = LockAnswer::Refused;
         },
         Verdict::NotYours},
        {"the lock refused: a live run", [](auto& s) { s.lock = LockAnswer::Refused; }, Verdict::Live},
        {"the lock refused, last written over a day ago",
         [](auto& s) {
             s.lock = LockAnswer::Refused;
             s.aDayOld = true;
         },
         Verdict::HeldLong},
        {"in the making, the lock refused, over a day old",
         [](auto& s) {
             s.making = true;
             s.lock = LockAnswer::Refused;
             s.aDayOld = true;
         },
         Verdict::Live},
        {"no lock taken here", [](auto& s) { s.lock = LockAnswer::Failed; }, Verdict::Unknown},
        {"no lock taken here, the earlier lock file held",
         [](auto& s) {
             s.lock = LockAnswer::Failed;
             s.olderLockHeld = true;
         },
         Verdict::Live},
        {"the lock had, the earlier lock file held", [](auto& s) { s.olderLockHeld = true; }, Verdict::Live},
        {"the lock had, the earlier lock file held, over a day old",
         [](auto& s) {
             s.olderLockHeld = true;
             s.aDayOld = true;
         },
         Verdict::HeldLong},
        {"the lock had, but its link count is 0: its run dropped it", [](auto& s) { s.links = 0; }, Verdict::Changed},
        {"the lock had, but its name names another file now", [](auto& s) { s.sameAtName = false; }, Verdict::Changed},
        {"partial", [](auto& s) { s.text = TextForm::Partial; }, Verdict::Ended},
        {"in the making", [](auto& s) { s.making = true; }, Verdict::Ended},
        {"in the user's 2775 folder: only what it lists", [](auto& s) { s.folderMode = S_IFDIR | S_ISGID | 0775; },
         Verdict::Ended, Cover::Identity},
        {"the earlier text in the user's 2775 folder: it lists nothing",
         [](auto& s) {
             s.folderMode = S_IFDIR | S_ISGID | 0775;
             s.text = TextForm::Earlier;
         },
         Verdict::Ended, Cover::Unproven},
        {"in root's 1777 folder",
         [](auto& s) {
             s.folderOwner = 0;
             s.folderMode = S_IFDIR | S_ISVTX | 0777;
         },
         Verdict::Ended, Cover::Token},
        {"in root's 0755 folder",
         [](auto& s) {
             s.folderOwner = 0;
             s.folderMode = S_IFDIR | 0755;
         },
         Verdict::Ended, Cover::Token},
        {"in a 0777 folder without the sticky bit", [](auto& s) { s.folderMode = S_IFDIR | 0777; }, Verdict::Ended,
         Cover::Identity},
        {"in another user's 0755 folder", [](auto& s) { s.folderOwner = other; }, Verdict::Ended, Cover::Identity},
        {"in another user's 1777 folder",
         [](auto& s) {
             s.folderOwner = other;
             s.folderMode = S_IFDIR | S_ISVTX | 0777;
         },
         Verdict::Ended, Cover::Identity},
        {"on FAT (owners and modes the mount's), its 0700 folder",
         [](auto& s) {
             s.ownersKept = false;
             s.owner = other;
             s.mode = 0777;
             s.folderOwner = other;
             s.folderMode = S_IFDIR | 0700;
         },
         Verdict::Ended, Cover::Token},
        {"on FAT mounted for everyone",
         [](auto& s) {
             s.ownersKept = false;
             s.mode = 0777;
             s.folderMode = S_IFDIR | 0777;
         },
         Verdict::Ended, Cover::NoIdentity},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        runmark::RecordSight seen;
        seen.user = user;
        seen.owner = user;
        seen.folderOwner = user;
        seen.folderMode = S_IFDIR | 0700;
        row.seen(seen);
        const runmark::Decision d = runmark::Decide(seen);
        EXPECT_EQ(int(d.verdict), int(row.verdict));
        EXPECT_EQ(int(d.cover), int(row.cover));
    }
}

// In a folder others may write in (0775 here), an ended run's names go only
// when its record lists each as its own, name, type and inode matching,
// and not struck since; every other name of its token stays, named with
// the reason, and so does the record, for them.
TEST(RunMark, WhereOthersMayWriteOnlyWhatTheRecordListsGoes)
{
    QTemporaryDir dir;
    const QString f = dir.path() + "/shared";
    ASSERT_TRUE(QDir().mkpath(f));
    ASSERT_EQ(::chmod(QFile::encodeName(f).constData(), 0775), 0);
    struct Row {
        const char* name;
        // Makes the entry stem names (a name of the run's) and lists it, or not.
        std::function<void(EndedRun& run, const QString& name)> make;
        bool goes;
    };
    const auto file = [&](const QString& name) { WriteWholeFile(f + "/" + name, "x"); };
    const auto append = [&](EndedRun& run, const QByteArray& line) {
        run.Record(f);
        QFile record(f + "/" + runmark::RecordName(run.token));
        ASSERT_TRUE(record.open(QIODevice::Append));
        record.write(line);
    };
    const QList<Row> rows{
        {"a file it lists", [&](EndedRun& r, const QString& n) { file(n), r.Own(f, n); }, true},
        {"a folder it lists, with what it holds",
         [&](EndedRun& r, const QString& n) {
             WriteWholeFile(f + "/" + n + "/1/big.zip", "x");
             r.Own(f, n);
         },
         true},
        {"one it does not list", [&](EndedRun&, const QString& n) { file(n); }, false},
        {"another file renamed to a name it lists",
         [&](EndedRun& r, const QString& n) {
             file(n);
             r.Own(f, n);
             file("other");
             ASSERT_TRUE(::rename(QFile::encodeName(f + "/other").constData(), QFile::encodeName(f + "/" + n)) == 0);
         },
         false},
        {"a folder where it lists a file",
         [&](EndedRun& r, const QString& n) {
             file(n);
             struct stat st {};
             ASSERT_EQ(::lstat(QFile::encodeName(f + "/" + n).constData(), &st), 0);
             QFile::remove(f + "/" + n);
             ASSERT_TRUE(QDir().mkpath(f + "/" + n));
             append(r, runmark::OwnLine('f', ino_t(st.st_ino), QFile::encodeName(n)));
         },
         false},
        {"one it listed, then struck",
         [&](EndedRun& r, const QString& n) {
             file(n);
             r.Own(f, n);
             append(r, runmark::LetGoLine(QFile::encodeName(n)));
         },
         false},
        {"one whose line was cut short",
         [&](EndedRun& r, const QString& n) {
             file(n);
             struct stat st {};
             ASSERT_EQ(::lstat(QFile::encodeName(f + "/" + n).constData(), &st), 0);
             append(r, runmark::OwnLine('f', ino_t(st.st_ino), QFile::encodeName(n)).chopped(1));
         },
         false},
        {"one named by an earlier version's record",
         [&](EndedRun& r, const QString& n) {
             file(n);
             r.RecordEarlier(f);
         },
         false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EndedRun run;
        const QString name = run.Name("a.iso");
        row.make(run, name);
        run.Record(f);
        QStringList told;
        const leftovers::Swept kept = leftovers::SweepFolder(f, [&](const Said& l) { told << l.english; });
        leftovers::TellSwept(kept, [&](const Said& l) { told << l.english; });
        EXPECT_EQ(!QFileInfo::exists(f + "/" + name), row.goes);
        EXPECT_EQ(!QFileInfo::exists(f + "/" + runmark::RecordName(run.token)), row.goes);
        EXPECT_EQ(told.join('\n').toStdString(),
                  (row.goes ? "Left by an ended run, removed: " + f + "/" + name
                            : "Left by an ended run, kept (other users may write in their folder, and the run's "
                              "record does not list them as its own): " +
                                  f + "/" + name)
                      .toStdString());
        RemoveTreeNoLinks(f + "/" + name);
        QFile::remove(f + "/" + runmark::RecordName(run.token));
    }
}

// Making a record never waits for another process that holds a lock on it:
// the name is dropped and another made; when every try meets a lock, the
// action writes nothing there and says so in one line naming the folder.
TEST(RunMark, MakingARecordNeverWaits)
{
    QTemporaryDir dir;
    const QString f = dir.path();
    const QString target = f + "/settings.ini";
    WriteWholeFile(target, "old");
    runmark::SetFlockForTests(RecordHolder::Flock);
    for (const int holds : {3, 1000}) {
        SCOPED_TRACE(holds);
        RecordHolder::holds = holds;
        QString error;
        const bool saved = SaveFileAtomic(target, "new", &error);
        const bool made = holds < 16;
        EXPECT_EQ(saved, made) << error.toStdString();
        EXPECT_EQ(ReadWholeFile(target), made ? "new" : "old");
        if (!made) {
            EXPECT_EQ(error, target + ": Nothing was written in " + f +
                                 ": another process locked each record this run began there");
            const runmark::FolderRecord refused(f);
            EXPECT_TRUE(refused.Refused());
            EXPECT_EQ(refused.Failure().english,
                      "Nothing was written in " + f + ": another process locked each record this run began there");
        }
        // Nothing half-made stands: no record, no record in the making.
        EXPECT_EQ(QDir(f).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                  QStringList{"settings.ini"});
        WriteWholeFile(target, "old");
        RecordHolder::Let();
    }
    runmark::SetFlockForTests(nullptr);
}

namespace {
// A file system that hangs while a record is made in one folder.
struct Hang {
    static inline std::atomic_bool hanging{false};
    static inline std::atomic_bool release{false};
    static inline QByteArray folder;
    static int Flock(int fd, int op)
    {
        const QString at = QFileInfo(QStringLiteral("/proc/self/fd/%1").arg(fd)).symLinkTarget();
        if (op == (LOCK_EX | LOCK_NB) && QFile::encodeName(QFileInfo(at).path()) == folder) {
            hanging = true;
            const QDeadlineTimer bound(60000);
            while (!release && !bound.hasExpired())
                QThread::msleep(2);
        }
        return ::flock(fd, op);
    }
};
} // namespace

// A record hanging in the making in one folder (a share that stopped
// answering) holds up only what writes in that folder: a save elsewhere
// goes on meanwhile.
TEST(RunMark, ARecordHangingInOneFolderHoldsUpNoOtherFolder)
{
    QTemporaryDir dir;
    const QString hung = dir.path() + "/hung", other = dir.path() + "/other";
    ASSERT_TRUE(QDir().mkpath(hung) && QDir().mkpath(other));
    WriteWholeFile(other + "/settings.ini", "old");
    Hang::folder = QFile::encodeName(hung);
    Hang::hanging = false;
    Hang::release = false;
    runmark::SetFlockForTests(Hang::Flock);
    std::thread held([&] { const runmark::FolderRecord record(hung); });
    VELKO_WAIT_FOR(Hang::hanging.load(), 10000);
    std::atomic_bool saved{false};
    std::thread saving([&] { saved = SaveFileAtomic(other + "/settings.ini", "new"); });
    const bool savedMeanwhile = QTest::qWaitFor([&] { return saved.load(); }, 10000);
    Hang::release = true;
    held.join();
    saving.join();
    runmark::SetFlockForTests(nullptr);
    EXPECT_TRUE(savedMeanwhile);
    EXPECT_EQ(ReadWholeFile(other + "/settings.ini"), "new");
}

// Another user who may read the folder (a team folder, 2775) takes a shared
// lock on every record he can open, in a loop, while the user's run saves
// into it again and again: he can open none (they are 0600), and every save
// ends.
TEST(RunMark, AnotherUserLockingRecordsHangsNoSave)
{
    SecondUser other;
    ASSERT_TRUE(other.Valid()) << other.Why();
    TeamPlace place;
    ASSERT_TRUE(place.Make(other));
    const QString team = place.team();
    const QString target = team + "/notes.txt";
    WriteWholeFile(target, "0");
    RecordGrabber grabber;
    ASSERT_TRUE(grabber.Start(other, team));
    std::atomic_int done{0};
    std::atomic_bool allSaved{true};
    std::thread saving([&] {
        for (int i = 0; i < 200 || (grabber.Seen() == 0 && i < 5000); ++i, ++done)
            if (!SaveFileAtomic(target, QByteArray::number(i)))
                allSaved = false;
    });
    const bool ended = QTest::qWaitFor([&] { return done >= 200 && grabber.Seen() > 0; }, 120000);
    other.Stop();
    saving.join();
    EXPECT_TRUE(ended) << done << " saves ended";
    EXPECT_TRUE(allSaved);
    EXPECT_GT(grabber.Seen(), 0) << "he never saw a record";
    EXPECT_EQ(grabber.Opened(), 0) << "he opened a record";
    EXPECT_EQ(QDir(team).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList{"notes.txt"});
}

// How a record's identity line covers the name it lists, in a folder others
// may write in, and how the other covers take every name of their run:
// type, inode, generation and birth time each compared as far as the line
// gives them; a line of the version before compares type and inode alone;
// one that gives neither generation nor birth time proves nothing.
TEST(RunMark, TheCoverOfANameCarryingAnEndedRunsToken)
{
    using runmark::Cover;
    using runmark::NameFate;
    const runmark::Birth made{1797329848, 103101914}, tickLater{1797329848, 107902725};
    struct Row {
        const char* name;
        Cover cover;
        std::function<void(runmark::NameSight&)> seen;
        NameFate fate;
    };
    const QList<Row> rows{
        {"listed as it stands: type, inode, generation, birth time", Cover::Identity, [](auto&) {}, NameFate::Goes},
        {"not listed", Cover::Identity, [](auto& s) { s.listed.reset(); }, NameFate::Unproven},
        {"listed, but someone else's or on another device", Cover::Identity, [](auto& s) { s.own = false; },
         NameFate::Unproven},
        {"another inode", Cover::Identity, [](auto& s) { s.seen.ino = 43; }, NameFate::Unproven},
        {"a folder where it lists a file", Cover::Identity, [](auto& s) { s.seen.type = 'd'; }, NameFate::Unproven},
        {"a link where it lists a file", Cover::Identity, [](auto& s) { s.seen.type = '?'; }, NameFate::Unproven},
        {"its inode given again within one tick (ext4): the birth time kept, the generation not", Cover::Identity,
         [](auto& s) { s.seen.generation = 99; }, NameFate::Unproven},
        {"its inode given again a tick later", Cover::Identity,
         [&](auto& s) {
             s.seen.generation = 99;
             s.seen.birth = tickLater;
         },
         NameFate::Unproven},
        {"the same generation, another birth time", Cover::Identity, [&](auto& s) { s.seen.birth = tickLater; },
         NameFate::Unproven},
        {"no generation now where it listed one", Cover::Identity, [](auto& s) { s.seen.generation.reset(); },
         NameFate::Unproven},
        {"listed with a birth time alone (tmpfs), the same", Cover::Identity,
         [](auto& s) {
             s.listed->generation.reset();
             s.seen.generation.reset();
         },
         NameFate::Goes},
        {"listed with a birth time alone, another", Cover::Identity,
         [&](auto& s) {
             s.listed->generation.reset();
             s.seen.generation.reset();
             s.seen.birth = tickLater;
         },
         NameFate::Unproven},
        {"listed with a generation alone, the same", Cover::Identity,
         [](auto& s) {
             s.listed->birth.reset();
             s.seen.birth.reset();
         },
         NameFate::Goes},
        {"listed with neither generation nor birth time", Cover::Identity,
         [](auto& s) {
             s.listed->generation.reset();
             s.listed->birth.reset();
         },
         NameFate::NoIdentity},
        {"listed with neither, another inode", Cover::Identity,
         [](auto& s) {
             s.listed->generation.reset();
             s.listed->birth.reset();
             s.seen.ino = 43;
         },
         NameFate::Unproven},
        {"a line of the version before: type and inode alone", Cover::Identity,
         [](auto& s) {
             s.listed->inodeOnly = true;
             s.listed->generation.reset();
             s.listed->birth.reset();
             s.seen.generation = 99;
         },
         NameFate::Goes},
        {"a line of the version before, another inode", Cover::Identity,
         [](auto& s) {
             s.listed->inodeOnly = true;
             s.seen.ino = 43;
         },
         NameFate::Unproven},
        {"where nobody else can put a name: the user's", Cover::Token, [](auto& s) { s.listed.reset(); },
         NameFate::Goes},
        {"where nobody else can put a name: someone else's", Cover::Token, [](auto& s) { s.own = false; },
         NameFate::NotYours},
        {"an earlier version's record lists none", Cover::Unproven, [](auto&) {}, NameFate::Unproven},
        {"inode numbers that do not last (FAT)", Cover::NoIdentity, [](auto&) {}, NameFate::NoIdentity},
        {"an empty or partial record", Cover::Nothing, [](auto&) {}, NameFate::Untold},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        runmark::NameSight seen;
        seen.seen = runmark::Identity{'f', 42, 7, made, false};
        seen.listed = seen.seen;
        row.seen(seen);
        EXPECT_EQ(int(runmark::Covered(row.cover, seen)), int(row.fate));
    }
}

// A record's line gives what tells the entry from a later one: its type,
// inode, generation and birth time ("-" each where not given), then the
// name; the line of the version before had type, inode and name alone. The
// identity is taken alike from an O_PATH handle and an open one, and on
// ext4, xfs and btrfs holds a generation.
TEST(RunMark, ARecordsLineGivesTheEntrysIdentity)
{
    EXPECT_EQ(runmark::OwnLine(runmark::Identity{'d', 4242, 17u, runmark::Birth{1797329848, 5}, false}, "a b"),
              "+ d 4242 a%20b 17 1797329848.000000005\n");
    EXPECT_EQ(runmark::OwnLine(runmark::Identity{'f', 12, std::nullopt, std::nullopt, false}, "x"), "+ f 12 x - -\n");
    EXPECT_EQ(runmark::OwnLine('f', 12, "x"), "+ f 12 x\n");

    QTemporaryDir dir;
    ASSERT_TRUE(QDir().mkpath(dir.path() + "/made"));
    const QByteArray path = QFile::encodeName(dir.path() + "/made");
    const UniqueFd place(::open(path.constData(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
    const UniqueFd open(::open(path.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    ASSERT_TRUE(place.Valid() && open.Valid());
    const runmark::Identity a = runmark::IdentityOf(place.Get()), b = runmark::IdentityOf(open.Get());
    struct stat st {};
    ASSERT_EQ(::stat(path.constData(), &st), 0);
    EXPECT_EQ(a.type, 'd');
    EXPECT_EQ(a.ino, quint64(st.st_ino));
    EXPECT_EQ(a.generation, b.generation);
    EXPECT_EQ(a.birth, b.birth);
    struct statfs fs {};
    ASSERT_EQ(::statfs(path.constData(), &fs), 0);
    if (fs.f_type == 0xEF53 /* ext4 */ || fs.f_type == 0x58465342 /* xfs */ || fs.f_type == 0x9123683E /* btrfs */) {
        EXPECT_TRUE(a.generation.has_value());
        EXPECT_TRUE(a.birth.has_value());
    }
}

// A killed run's empty folder, listed in its record in a team folder
// (2775): the sweep removes it. The other user removes another such folder
// (he may, there), the user's next folder there, holding twenty files he
// cannot remove, gets its inode number, and he renames it to the listed
// name: the sweep keeps it whole and names it. Where the file system gives
// the number to no new folder in a while, the record lists the new folder's
// number with the old folder's generation and birth time: what an inode
// given again leaves to compare.
TEST(RunMark, AnInodeGivenAgainIsNeverTheEndedRunsOwn)
{
    SecondUser other;
    ASSERT_TRUE(other.Valid()) << other.Why();
    TeamPlace place;
    ASSERT_TRUE(place.Make(other));
    const QString team = place.team();
    QStringList told;
    const leftovers::Report tell = [&](const Said& l) { told << l.english; };

    EndedRun killed;
    const QString unpack = killed.Name(".unpack"), genisoimage = killed.Name(".image");
    for (const QString& name : {unpack, genisoimage}) {
        ASSERT_TRUE(QDir().mkpath(team + "/" + name));
        ASSERT_EQ(::chmod(QFile::encodeName(team + "/" + name).constData(), 0700), 0);
        killed.Own(team, name);
    }
    struct stat freed {};
    ASSERT_EQ(::stat(QFile::encodeName(team + "/" + unpack).constData(), &freed), 0);
    const QByteArray gone = QFile::encodeName(team + "/" + unpack);
    ASSERT_TRUE(other.Run([&] { return ::rmdir(gone.constData()) == 0; }));
    // The user's next folder there: made again until it gets the freed number.
    const QByteArray reports = QFile::encodeName(team + "/Reports");
    struct stat st {};
    bool given = false;
    for (int tries = 0; tries < 200 && !given; ++tries) {
        ASSERT_EQ(::mkdir(reports.constData(), 0755), 0);
        ASSERT_EQ(::stat(reports.constData(), &st), 0);
        given = st.st_ino == freed.st_ino;
        if (!given) {
            ASSERT_EQ(::rmdir(reports.constData()), 0);
        }
    }
    if (!given) {
        ASSERT_EQ(::mkdir(reports.constData(), 0755), 0);
        ASSERT_EQ(::stat(reports.constData(), &st), 0);
        QByteArray record = ReadWholeFile(team + "/" + killed.RecordName());
        const QByteArray was = "+ d " + QByteArray::number(quint64(freed.st_ino)) + ' ';
        ASSERT_TRUE(record.contains(was));
        record.replace(was, "+ d " + QByteArray::number(quint64(st.st_ino)) + ' ');
        WriteWholeFile(team + "/" + killed.RecordName(), record);
    }
    QMap<QString, QByteArray> files;
    for (int i = 0; i < 20; ++i) {
        const QString name = QStringLiteral("report%1.odt").arg(i);
        WriteWholeFile(team + "/Reports/" + name, "report " + name.toUtf8());
        ASSERT_EQ(::chmod(QFile::encodeName(team + "/Reports/" + name).constData(), 0644), 0);
        files.insert(name, "report " + name.toUtf8());
    }
    SCOPED_TRACE(given ? "the file system gave the freed number again" : "the record lists the new number");
    const QByteArray to = QFile::encodeName(team + "/" + unpack);
    ASSERT_TRUE(other.Run([&] { return ::rename(reports.constData(), to.constData()) == 0; }));

    leftovers::TellSwept(leftovers::SweepFolder(team, tell), tell);
    for (auto it = files.begin(); it != files.end(); ++it)
        EXPECT_EQ(ReadWholeFile(team + "/" + unpack + "/" + it.key()).toStdString(), it.value().toStdString());
    EXPECT_FALSE(QFileInfo::exists(team + "/" + genisoimage));
    EXPECT_TRUE(QFileInfo::exists(team + "/" + killed.RecordName())); // kept with the name it does not prove
    EXPECT_EQ(told, (QStringList{"Left by an ended run, removed: " + team + "/" + genisoimage,
                                 "Left by an ended run, kept (other users may write in their folder, and the run's "
                                 "record does not list them as its own): " +
                                     team + "/" + unpack}))
        << told.join('\n').toStdString();
}

// A record's line that gives neither generation nor birth time (a file
// system that keeps neither) proves nothing where others may write: the
// name it lists is kept and named, and the record stays with it. A line of
// the version before still covers its name by type and inode, as it did.
TEST(RunMark, ALineThatProvesNothingCoversNothingWhereOthersMayWrite)
{
    QTemporaryDir dir;
    const QString f = dir.path() + "/shared";
    ASSERT_TRUE(QDir().mkpath(f));
    ASSERT_EQ(::chmod(QFile::encodeName(f).constData(), 0775), 0);
    for (const bool before : {false, true}) {
        SCOPED_TRACE(before);
        EndedRun run;
        const QString name = run.Name(".unpack");
        ASSERT_TRUE(QDir().mkpath(f + "/" + name));
        struct stat st {};
        ASSERT_EQ(::stat(QFile::encodeName(f + "/" + name).constData(), &st), 0);
        run.Append(f, before ? runmark::OwnLine('d', st.st_ino, QFile::encodeName(name))
                             : runmark::OwnLine(runmark::Identity{'d', st.st_ino, std::nullopt, std::nullopt, false},
                                                QFile::encodeName(name)));
        QStringList told;
        const leftovers::Report tell = [&](const Said& l) { told << l.english; };
        leftovers::TellSwept(leftovers::SweepFolder(f, tell), tell);
        EXPECT_EQ(QFileInfo::exists(f + "/" + name), !before);
        EXPECT_EQ(QFileInfo::exists(f + "/" + run.RecordName()), !before);
        EXPECT_EQ(told, QStringList{before ? "Left by an ended run, removed: " + f + "/" + name
                                           : "Left by an ended run, kept (other users may write in their folder, "
                                             "and its file system keeps no lasting identity to tell the run's own "
                                             "by): " +
                                                 f + "/" + name});
        RemoveTreeNoLinks(f + "/" + name);
        QFile::remove(f + "/" + run.RecordName());
    }
}

// Another user's file at this run's record name in a team folder (2775) or
// a sticky one (1777, root's), put there once the run's record had gone:
// the next saves there all succeed, their record standing meanwhile under
// its other name, and his file stays as it was.
TEST(RunMark, AnotherUsersFileAtTheRecordsNameCostsNoSave)
{
    SecondUser other;
    ASSERT_TRUE(other.Valid()) << other.Why();
    for (const bool sticky : {false, true}) {
        SCOPED_TRACE(sticky);
        TeamPlace place;
        ASSERT_TRUE(place.Make(other));
        const QString f = place.team();
        if (sticky) {
            ASSERT_EQ(::chmod(QFile::encodeName(f).constData(), 01777), 0);
        }
        const QString target = f + "/notes.txt";
        ASSERT_TRUE(SaveFileAtomic(target, "first"));
        ASSERT_TRUE(SaveFileAtomic(target, "second")); // the record came and went
        const QByteArray his = QFile::encodeName(f + "/" + runmark::RecordName(runmark::Token()));
        ASSERT_TRUE(other.Run([&] {
            const int fd = ::open(his.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
            return fd >= 0 && ::write(fd, "his", 3) == 3 && ::close(fd) == 0;
        }));
        for (int i = 0; i < 20; ++i) {
            QString error;
            EXPECT_TRUE(SaveFileAtomic(target, QByteArray::number(i), &error)) << error.toStdString();
        }
        EXPECT_EQ(ReadWholeFile(target).toStdString(), "19");
        {
            const runmark::FolderRecord held(f);
            EXPECT_FALSE(held.Refused()) << held.Failure().english.toStdString();
            const QStringList records = QDir(f)
                                            .entryList({".velko-run-*"}, QDir::Files | QDir::Hidden)
                                            .filter(QRegularExpression("\\.[A-Za-z0-9]{6}$"));
            ASSERT_EQ(records.size(), 1);
            EXPECT_EQ(ReadWholeFile(f + "/" + records[0]).toStdString(),
                      runmark::RecordText(runmark::Token()).toStdString());
            EXPECT_TRUE(LockHeldByOthers(f + "/" + records[0]));
        }
        EXPECT_EQ(ReadWholeFile(QFile::decodeName(his)).toStdString(), "his");
        EXPECT_EQ(QDir(f).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                  (QStringList{QFileInfo(QFile::decodeName(his)).fileName(), "notes.txt"}));
    }
}

// The version before takes a record under its other name, and one in the
// making under that name, for none of its own: neither a record nor one in
// the making, nor a name carrying a token, nor a name of the forms earlier
// versions made (its expressions as they stood).
TEST(RunMark, TheVersionBeforeTakesTheOtherRecordNameForNone)
{
    const QStringList forms{
        "\\.velko-run-([0-9a-f]{16})",
        "\\.velko-run-([0-9a-f]{16})-[A-Za-z0-9]{6}",
        ".+\\.velko-([0-9a-f]{16})-[A-Za-z0-9]+",
        "\\..+\\.velko-part|\\.velko-(ahead|unpack)-[A-Za-z0-9]{6}|.+\\.velko-[A-Za-z0-9]{6}",
    };
    for (int i = 0; i < 100; ++i) {
        const QString other = runmark::OtherRecordName(runmark::Token(), runmark::RandomTail());
        for (const QString& name : {other, other + "-" + runmark::RandomTail()})
            for (const QString& form : forms)
                EXPECT_FALSE(QRegularExpression(QRegularExpression::anchoredPattern(form)).match(name).hasMatch())
                    << name.toStdString() << " " << form.toStdString();
    }
    EXPECT_TRUE(QRegularExpression(QRegularExpression::anchoredPattern(forms[0]))
                    .match(runmark::RecordName(runmark::Token()))
                    .hasMatch());
}

// A sweep reads a record under its other name as it reads one under its
// name, beside another user's file at that name in a team folder (2775):
// an ended run's record there covers what it lists, which goes, and then
// the record; a live run's keeps its names, which are called nobody
// else's; one in the making is removed; the other user's own record under
// the other name is kept with its names. His file at the record's name is
// named once, kept.
TEST(RunMark, TheSweepReadsARecordUnderItsOtherName)
{
    SecondUser other;
    ASSERT_TRUE(other.Valid()) << other.Why();
    enum class Kind { Ended, Live, Making, His };
    for (const Kind kind : {Kind::Ended, Kind::Live, Kind::Making, Kind::His}) {
        SCOPED_TRACE(int(kind));
        TeamPlace place;
        ASSERT_TRUE(place.Make(other));
        const QString f = place.team();
        EndedRun run;
        run.UseOtherRecordName();
        const QString record = f + "/" + run.RecordName();
        const QString his = f + "/" + runmark::RecordName(run.token);
        WriteWholeFile(his, "his");
        const QString file = run.Name("a.iso"), folder = run.Name(".unpack");
        WriteWholeFile(f + "/" + file, "part");
        WriteWholeFile(f + "/" + folder + "/1/big.zip", "archive");
        run.Own(f, file);
        run.Own(f, folder);
        for (const QString& mine : {his, record})
            ASSERT_EQ(::chown(QFile::encodeName(mine).constData(), mine == his || kind == Kind::His ? other.Uid() : 0,
                              other.Gid()),
                      0);
        if (kind == Kind::Live) {
            ASSERT_TRUE(run.HoldRecord(f));
        }
        const QString making = record + "-Ab12Cd";
        if (kind == Kind::Making) {
            ASSERT_TRUE(QFile::rename(record, making));
        }
        QStringList told;
        const leftovers::Report tell = [&](const Said& l) { told << l.english; };
        leftovers::TellSwept(leftovers::SweepFolder(f, tell), tell);

        EXPECT_EQ(ReadWholeFile(his).toStdString(), "his");
        const bool goes = kind == Kind::Ended;
        EXPECT_EQ(QFileInfo::exists(f + "/" + file), !goes);
        EXPECT_EQ(QFileInfo::exists(f + "/" + folder), !goes);
        EXPECT_EQ(QFileInfo::exists(record), kind == Kind::Live || kind == Kind::His);
        EXPECT_FALSE(QFileInfo::exists(making));
        QStringList expected;
        switch (kind) {
        case Kind::Ended:
            expected = QStringList{"Left by an ended run, removed: " + f + "/" + file,
                                   "Left by an ended run, removed: " + f + "/" + folder};
            expected.sort();
            expected << his + ", kept: not made by you";
            break;
        case Kind::Live:
        case Kind::Making:
            expected << his + ", kept: not made by you";
            break;
        case Kind::His:
            break;
        }
        if (kind == Kind::His) {
            // Each of his names once, the names of its token with one.
            EXPECT_EQ(told.size(), 2) << told.join('\n').toStdString();
            EXPECT_EQ(told.filter(", kept: not made by you").size(), 2) << told.join('\n').toStdString();
            EXPECT_EQ(told.filter(f + "/" + file + ", ").size(), 1) << told.join('\n').toStdString();
        } else {
            QStringList removed = told.filter("removed");
            removed.sort();
            EXPECT_EQ(removed + told.filter("not made by you"), expected) << told.join('\n').toStdString();
            EXPECT_EQ(told.size(), expected.size()) << told.join('\n').toStdString();
        }
    }
}
