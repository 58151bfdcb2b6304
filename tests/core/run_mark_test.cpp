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
