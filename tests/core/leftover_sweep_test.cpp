// The sweep: what an ended run left goes, and only that, in a folder, in a
// tree below it and around an unfinished job's paths; a folder swapped for
// a link while it is swept costs nothing outside it.
#include "core/file_primitives.h"
#include "core/leftover_sweep.h"
#include "core/run_mark.h"
#include "ended_run.h"
#include "forged_record.h"
#include "second_user.h"
#include "testutil.h"
#include "wait_for.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QMap>
#include <QTemporaryDir>
#include <atomic>
#include <cstdio>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <thread>

namespace {

struct Folder {
    QTemporaryDir dir;
    QStringList told;
    QString root() const { return dir.path() + "/"; }
    void File(const QString& rel, const QByteArray& text = "x") { WriteWholeFile(root() + rel, text); }
    bool Exists(const QString& rel) const { return QFileInfo::exists(root() + rel); }
    leftovers::Report Tell()
    {
        return [this](const Said& l) { told << l.shown; };
    }
};

} // namespace

// What an ended run left beside the output goes: its part file, its
// private folder with what it holds, a link of its name (not what it points
// at), then its record. What a live run left stays, and so does everything a
// user's file could be; names as earlier versions made them are kept and
// named once.
TEST(Sweep, WhatAnEndedRunLeftGoes)
{
    Folder d;
    QTemporaryDir elsewhere;
    EndedRun ended, live;
    ended.Record(d.dir.path());
    d.File(ended.Name(".out.iso"));
    d.File(ended.Name(".ahead") + "/live/vmlinuz");
    WriteWholeFile(elsewhere.path() + "/precious", "x");
    ASSERT_TRUE(QFile::link(elsewhere.path(), d.root() + ended.Name(".link")));
    ASSERT_TRUE(live.Lock());
    live.Record(d.dir.path());
    d.File(live.Name(".out.iso"));
    d.File("out.iso");
    d.File(".out.iso.velko-part");
    d.File("software.xml.velko-Ab12Cd");
    d.File("keep.velko-part");
    const leftovers::Swept kept = leftovers::SweepFolder(d.dir.path(), d.Tell());
    EXPECT_FALSE(d.Exists(ended.Name(".out.iso")));
    EXPECT_FALSE(d.Exists(ended.Name(".ahead")));
    EXPECT_FALSE(QFileInfo(d.root() + ended.Name(".link")).isSymLink());
    EXPECT_FALSE(d.Exists(runmark::RecordName(ended.token)));
    EXPECT_TRUE(QFileInfo::exists(elsewhere.path() + "/precious"));
    EXPECT_TRUE(d.Exists(live.Name(".out.iso")));
    EXPECT_TRUE(d.Exists(runmark::RecordName(live.token)));
    for (const char* stays : {"out.iso", ".out.iso.velko-part", "software.xml.velko-Ab12Cd", "keep.velko-part"})
        EXPECT_TRUE(d.Exists(stays)) << stays;
    EXPECT_EQ(d.told.size(), 3);
    EXPECT_TRUE(d.told.contains("Left by an ended run, removed: " + d.root() + ended.Name(".ahead")))
        << d.told.join('\n').toStdString();
    EXPECT_EQ(kept.older.size(), 2);
    d.told.clear();
    leftovers::Swept twice = kept; // folders swept twice name each once
    leftovers::TellSwept(twice << kept, d.Tell());
    ASSERT_EQ(d.told.size(), 1);
    EXPECT_TRUE(d.told[0].startsWith("Kept as they are (named like temporary files of an earlier version): "));
    EXPECT_EQ(d.told[0].count("software.xml.velko-Ab12Cd"), 1) << d.told[0].toStdString();
}

// In the program's own trees a copy side by side may have been killed in any
// folder: every folder below is swept, a linked folder is not entered (nor
// is a tree whose top is a link), and an entry's own files stay. Around an
// unfinished job's paths: below a folder, beside a file.
TEST(Sweep, TreesAndAroundAJobsPaths)
{
    Folder d;
    QTemporaryDir elsewhere;
    EndedRun ended;
    d.File("boot/grub/fonts/unicode.pf2");
    ended.Record(d.root() + "boot/grub/fonts");
    d.File("boot/grub/fonts/" + ended.Name("unicode.pf2"));
    ended.Record(d.root() + "efi/GRUB2");
    d.File("efi/GRUB2/" + ended.Name("bootx64.efi"));
    d.File("efi/boot/bootx64.efi");
    d.File("efi/boot/bootx64.efi.velko-Ab34Cd");
    ended.Record(elsewhere.path());
    WriteWholeFile(elsewhere.path() + "/" + ended.Name("kept"), "x");
    ASSERT_TRUE(QFile::link(elsewhere.path(), d.root() + "boot/linked"));
    ASSERT_TRUE(QFile::link(elsewhere.path(), d.root() + "linkedtree"));
    for (const QString& beside : {QStringLiteral("live"), QStringLiteral("entry/deep")}) {
        ended.Record(d.root() + beside);
        d.File(beside + "/" + ended.Name("file"));
    }
    d.File("entry/deep/file");
    QStringList visited;
    leftovers::SetVisitHook([&](const QString& f) { visited << f; });
    leftovers::Swept kept;
    for (const char* tree : {"boot", "efi", "missing", "linkedtree"})
        kept << leftovers::SweepTree(d.root() + tree, d.Tell());
    kept << leftovers::SweepAround(d.root(), {"live", "entry/deep/file", "../escape", "gone/file"}, d.Tell());
    leftovers::SetVisitHook({});
    EXPECT_FALSE(d.Exists("boot/grub/fonts/" + ended.Name("unicode.pf2")));
    EXPECT_FALSE(d.Exists("efi/GRUB2/" + ended.Name("bootx64.efi")));
    EXPECT_FALSE(d.Exists("efi/GRUB2/" + runmark::RecordName(ended.token)));
    EXPECT_FALSE(d.Exists("live/" + ended.Name("file")));
    EXPECT_FALSE(d.Exists("entry/deep/" + ended.Name("file")));
    EXPECT_TRUE(d.Exists("entry/deep/file"));
    EXPECT_TRUE(d.Exists("boot/grub/fonts/unicode.pf2"));
    EXPECT_TRUE(d.Exists("efi/boot/bootx64.efi"));
    EXPECT_TRUE(QFileInfo::exists(elsewhere.path() + "/" + ended.Name("kept")));
    EXPECT_EQ(d.told.size(), 4);
    EXPECT_EQ(kept.older, QStringList{d.root() + "efi/boot/bootx64.efi.velko-Ab34Cd"});
    for (const char* f : {"boot", "boot/grub", "boot/grub/fonts", "efi", "efi/GRUB2", "efi/boot", "live", "entry/deep"})
        EXPECT_TRUE(visited.contains(d.root() + f)) << f;
    EXPECT_FALSE(visited.contains(d.root() + "boot/linked"));
    EXPECT_FALSE(visited.contains(d.root() + "linkedtree"));
}

// A process that may write in the swept folder swaps an ended run's
// leftover folder, and a folder inside it, with links to an outside folder
// as fast as it can while the folder is swept, again and again: every file
// of the outside folder survives.
TEST(Sweep, AFolderSwappedForALinkCostsNothingOutside)
{
    QTemporaryDir dir, outside;
    const QString d = dir.path();
    for (int i = 0; i < 200; ++i)
        WriteWholeFile(outside.path() + QStringLiteral("/file%1").arg(i), "outside");
    WriteWholeFile(outside.path() + "/sub/deeper", "outside");
    EndedRun ended;
    const QByteArray left = QFile::encodeName(d + "/" + ended.Name(".ahead"));
    const QByteArray decoy = QFile::encodeName(d + "/decoy");
    const QByteArray inner = left + "/live";
    const QByteArray innerDecoy = left + "/decoy";
    int sweeps = 0;
    std::atomic<long> swaps{0};
    for (int round = 0; round < 40; ++round) {
        // The ended run's leftovers as it left them, and the links beside.
        RemoveTreeNoLinks(QFile::decodeName(left));
        RemoveTreeNoLinks(QFile::decodeName(decoy));
        ended.Record(d);
        for (int i = 0; i < 20; ++i)
            WriteWholeFile(QFile::decodeName(inner) + QStringLiteral("/f%1/g").arg(i), "part");
        ASSERT_EQ(::symlink(QFile::encodeName(outside.path()).constData(), decoy.constData()), 0);
        ASSERT_EQ(::symlink(QFile::encodeName(outside.path()).constData(), innerDecoy.constData()), 0);
        std::atomic_bool stop{false};
        const long before = swaps;
        std::thread swapper([&] {
            while (!stop) {
                if (::renameat2(AT_FDCWD, left.constData(), AT_FDCWD, decoy.constData(), RENAME_EXCHANGE) == 0)
                    ++swaps;
                if (::renameat2(AT_FDCWD, inner.constData(), AT_FDCWD, innerDecoy.constData(), RENAME_EXCHANGE) == 0)
                    ++swaps;
            }
        });
        VELKO_WAIT_FOR(swaps >= before + 10, 10000);
        leftovers::SweepFolder(d, {});
        ++sweeps;
        stop = true;
        swapper.join();
    }
    EXPECT_GE(sweeps, 20);
    EXPECT_GT(swaps.load(), 0);
    for (int i = 0; i < 200; ++i)
        EXPECT_EQ(ReadWholeFile(outside.path() + QStringLiteral("/file%1").arg(i)), "outside") << i;
    EXPECT_EQ(ReadWholeFile(outside.path() + "/sub/deeper"), "outside");
}

namespace {
int NoLock(int, int)
{
    errno = ENOLCK;
    return -1;
}
} // namespace

// Each state a record can be met in, with a name it would cover beside it
// and one that only looks like one (a newline ends it): what the sweep
// removes, what it keeps, what it names as unknown, and what it names as
// not made by the user (the name of a record that is no record of the
// user's, with the names of its token).
TEST(Sweep, RecordStates)
{
    // Each case makes what stands under the record's name (or the name of a
    // record in the making) and gives its path.
    struct Case {
        const char* name;
        std::function<QString(EndedRun& run, const QString& record)> make;
        bool recordGoes, nameGoes;
        bool unknown = false;
        runmark::FlockCall flock = nullptr;
        bool notYours = false;
    };
    const auto whole = [](EndedRun& r, const QString& at) {
        WriteWholeFile(at, runmark::RecordText(r.token));
        return at;
    };
    const QList<Case> cases{
        {"whole, unlocked: an ended run", whole, true, true},
        {"whole, locked: a live run",
         [](EndedRun& r, const QString& at) {
             EXPECT_TRUE(r.HoldRecord(QFileInfo(at).path()));
             return at;
         },
         false, false},
        {"whole, its lock file in /tmp held: a live run of an earlier version",
         [&](EndedRun& r, const QString& at) {
             EXPECT_TRUE(r.Lock());
             return whole(r, at);
         },
         false, false},
        {"whole, its lock file in /tmp not held: an ended run of an earlier version",
         [&](EndedRun& r, const QString& at) {
             WriteWholeFile(r.LockPath(), "");
             return whole(r, at);
         },
         true, true},
        {"empty",
         [](EndedRun&, const QString& at) {
             WriteWholeFile(at, "");
             return at;
         },
         true, false},
        {"partial",
         [](EndedRun& r, const QString& at) {
             WriteWholeFile(at, runmark::RecordText(r.token).left(20));
             return at;
         },
         true, false},
        {"its first line and the names it listed: an ended run",
         [&](EndedRun& r, const QString& at) {
             WriteWholeFile(at,
                            runmark::RecordText(r.token) + runmark::OwnLine('f', 12, "x") + runmark::LetGoLine("x"));
             return at;
         },
         true, true},
        {"the earlier version's text: an ended run of the earlier version",
         [](EndedRun& r, const QString& at) {
             WriteWholeFile(at, runmark::EarlierRecordText(r.token));
             return at;
         },
         true, true},
        {"the earlier version's text, locked: a live run of the earlier version",
         [](EndedRun& r, const QString& at) {
             WriteWholeFile(at, runmark::EarlierRecordText(r.token));
             EXPECT_TRUE(r.HoldRecord(QFileInfo(at).path()));
             return at;
         },
         false, false},
        {"the earlier version's text and more: not made by you",
         [](EndedRun& r, const QString& at) {
             WriteWholeFile(at, runmark::EarlierRecordText(r.token) + "more");
             return at;
         },
         false, false, false, nullptr, true},
        {"whole, but its group may write it: not made by you",
         [&](EndedRun& r, const QString& at) {
             whole(r, at);
             EXPECT_TRUE(QFile::setPermissions(at, QFile::ReadOwner | QFile::WriteOwner | QFile::WriteGroup));
             return at;
         },
         false, false, false, nullptr, true},
        {"a newline ending its name: no record", [&](EndedRun& r, const QString& at) { return whole(r, at + "\n"); },
         false, false},
        {"a link to a whole record: not followed, not made by you",
         [&](EndedRun& r, const QString& at) {
             const QString elsewhere = QFileInfo(at).path() + "/../elsewhere";
             whole(r, elsewhere);
             EXPECT_TRUE(QFile::link(elsewhere, at));
             return at;
         },
         false, false, false, nullptr, true},
        {"a FIFO: never opened, not made by you",
         [](EndedRun&, const QString& at) {
             EXPECT_EQ(::mkfifo(QFile::encodeName(at).constData(), 0644), 0);
             return at;
         },
         false, false, false, nullptr, true},
        {"whole, on a file system that takes no lock", whole, false, false, true, NoLock},
        {"in the making, unlocked: left by a killed run",
         [](EndedRun& r, const QString& at) {
             WriteWholeFile(at + "-Xy12Zw", runmark::RecordText(r.token).left(30));
             return at + "-Xy12Zw";
         },
         true, false},
        {"in the making, locked: a live run making it",
         [](EndedRun& r, const QString& at) {
             EXPECT_TRUE(r.HoldRecord(QFileInfo(at).path(), QFileInfo(at).fileName() + "-Xy12Zw"));
             return at + "-Xy12Zw";
         },
         false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        const QString f = dir.path() + "/folder";
        QDir().mkpath(f);
        EndedRun run;
        const QString made = c.make(run, f + "/" + runmark::RecordName(run.token));
        const QString covered = f + "/" + run.Name("a.iso");
        const QString lookalike = f + "/" + run.Name("b.iso") + "\n";
        WriteWholeFile(covered, "part");
        WriteWholeFile(lookalike, "a name that only looks like one");
        const bool tmpLockHeld = QByteArray(c.name).contains("/tmp held");
        QStringList told;
        runmark::SetFlockForTests(c.flock);
        const leftovers::Swept kept = leftovers::SweepFolder(f, [&](const Said& l) { told << l.shown; });
        leftovers::TellSwept(kept, [&](const Said& l) { told << l.shown; });
        runmark::SetFlockForTests(nullptr);
        EXPECT_EQ(!QFileInfo::exists(made) && !QFileInfo(made).isSymLink(), c.recordGoes);
        EXPECT_EQ(!QFileInfo::exists(covered), c.nameGoes);
        EXPECT_TRUE(QFileInfo::exists(lookalike));
        EXPECT_EQ(kept.unknown, c.unknown ? QStringList{made} : QStringList{});
        EXPECT_EQ(told.filter("cannot be told here").size(), c.unknown ? 1 : 0) << told.join('\n').toStdString();
        const QStringList notYours = told.filter("kept: not made by you");
        ASSERT_EQ(notYours.size(), c.notYours ? 1 : 0) << told.join('\n').toStdString();
        if (c.notYours) {
            EXPECT_EQ(notYours[0], made + ", " + covered + ", kept: not made by you");
        }
        EXPECT_EQ(QFileInfo::exists(run.LockPath()), tmpLockHeld);
    }
}

// A record in the making that a sweep of another copy takes for an ended
// run's (in the moment between its making and its lock) is made again: the
// maker's rename fails, and the record stands whole and locked.
TEST(Sweep, ARecordSweptWhileItIsMadeIsMadeAgain)
{
    QTemporaryDir dir;
    static QString folder;
    static int calls;
    folder = dir.path();
    calls = 0;
    runmark::SetFlockForTests([](int fd, int op) {
        if (calls++ == 0)
            for (const QString& n : QDir(folder).entryList({".velko-run-*"}, QDir::Files | QDir::Hidden))
                QFile::remove(folder + "/" + n);
        return ::flock(fd, op);
    });
    {
        const runmark::FolderRecord made(folder);
        runmark::SetFlockForTests(nullptr);
        const QString record = folder + "/" + runmark::RecordName(runmark::Token());
        EXPECT_EQ(ReadWholeFile(record), runmark::RecordText(runmark::Token()));
        EXPECT_EQ(QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                  QStringList{runmark::RecordName(runmark::Token())});
        const int fd = ::open(QFile::encodeName(record).constData(), O_RDONLY | O_CLOEXEC);
        EXPECT_NE(::flock(fd, LOCK_SH | LOCK_NB), 0);
        ::close(fd);
        EXPECT_GE(calls, 2);
    }
    EXPECT_TRUE(QDir(folder).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot));
}

// In a team folder (2775: the other user may add, rename and remove names
// there), the other user forges records of his own holding a record's
// exact text, of this version and of the earlier one, and renames two of
// the user's photo folders to names of their tokens: the sweep keeps every
// photo and names each forged record once. The user's own ended run left
// two names there: the one its record lists as its own (a private folder
// with what it holds) goes; the one it does not list stays, named with the
// reason, and the record stays with it.
TEST(Sweep, AForgedRecordInATeamFolderCostsTheUserNothing)
{
    SecondUser other;
    ASSERT_TRUE(other.Valid()) << other.Why();
    TeamPlace place;
    ASSERT_TRUE(place.Make(other));
    const QString team = place.team();
    QMap<QString, QByteArray> photos;
    for (const char* album : {"Photos", "Holidays"})
        for (int i = 0; i < 20; ++i) {
            const QString rel = QStringLiteral("%1/2025/%2.jpg").arg(album).arg(i);
            WriteWholeFile(team + "/" + rel, "photo " + rel.toUtf8());
            photos.insert(rel, "photo " + rel.toUtf8());
        }
    EndedRun own;
    const QString listed = own.Name(".unpack"), unlisted = own.Name("b.iso");
    WriteWholeFile(team + "/" + listed + "/1/big.zip", "archive");
    own.Own(team, listed);
    WriteWholeFile(team + "/" + unlisted, "part");
    Forgery forged, earlier;
    ASSERT_TRUE(forged.Make(other, team, "Photos"));
    ASSERT_TRUE(earlier.Make(other, team, "Holidays", true));

    QStringList told;
    const leftovers::Report tell = [&](const Said& l) { told << l.english; };
    for (int sweep = 0; sweep < 2; ++sweep) {
        SCOPED_TRACE(sweep);
        told.clear();
        leftovers::TellSwept(leftovers::SweepFolder(team, tell), tell);
        for (auto it = photos.begin(); it != photos.end(); ++it) {
            const QString album = it.key().section('/', 0, 0);
            const QString now = (album == "Photos" ? forged.renamed : earlier.renamed) + "/" + it.key().section('/', 1);
            EXPECT_EQ(ReadWholeFile(now), it.value()) << now.toStdString();
        }
        for (const Forgery* f : {&forged, &earlier}) {
            EXPECT_TRUE(QFileInfo::exists(f->record));
            EXPECT_EQ(told.filter(f->record).size(), 1) << told.join('\n').toStdString();
            EXPECT_TRUE(told.contains(f->record + ", " + f->renamed + ", kept: not made by you"))
                << told.join('\n').toStdString();
        }
        EXPECT_FALSE(QFileInfo::exists(team + "/" + listed));
        EXPECT_EQ(ReadWholeFile(team + "/" + unlisted), "part");
        EXPECT_TRUE(QFileInfo::exists(team + "/" + runmark::RecordName(own.token)));
        EXPECT_TRUE(told.contains("Left by an ended run, kept (other users may write in their folder, and the run's "
                                  "record does not list them as its own): " +
                                  team + "/" + unlisted))
            << told.join('\n').toStdString();
    }
    EXPECT_EQ(told.filter("removed").size(), 0) << "the second sweep removed something";
}

// A record of the user's own in a folder no other user can put a name in,
// a sticky one (1777, root's) or a private one (0700): every name of its
// run the user owns goes, listed by the record or not, then the record. A
// name of its token someone else put in the sticky folder stays, named.
TEST(Sweep, InAStickyOrPrivateFolderTheUsersLeftoversGo)
{
    SecondUser other;
    ASSERT_TRUE(other.Valid()) << other.Why();
    for (const mode_t mode : {mode_t(01777), mode_t(0700)}) {
        SCOPED_TRACE(mode);
        QTemporaryDir dir;
        ASSERT_EQ(::chmod(QFile::encodeName(dir.path()).constData(), 0755), 0);
        const QString f = dir.path() + "/out";
        ASSERT_TRUE(QDir().mkpath(f));
        ASSERT_EQ(::chmod(QFile::encodeName(f).constData(), mode), 0);
        EndedRun ended;
        ended.Record(f);
        WriteWholeFile(f + "/" + ended.Name(".ahead") + "/live/vmlinuz", "k");
        WriteWholeFile(f + "/" + ended.Name("a.iso"), "part");
        ended.Own(f, ended.Name("a.iso"));
        const QString his = f + "/" + ended.Name("his");
        if (mode & S_ISVTX) {
            WriteWholeFile(his, "his");
            ASSERT_EQ(::chown(QFile::encodeName(his).constData(), other.Uid(), other.Gid()), 0);
        }
        QStringList told;
        const leftovers::Report tell = [&](const Said& l) { told << l.english; };
        leftovers::TellSwept(leftovers::SweepFolder(f, tell), tell);
        EXPECT_FALSE(QFileInfo::exists(f + "/" + ended.Name(".ahead")));
        EXPECT_FALSE(QFileInfo::exists(f + "/" + ended.Name("a.iso")));
        EXPECT_EQ(told.filter("Left by an ended run, removed: ").size(), 2) << told.join('\n').toStdString();
        if (mode & S_ISVTX) {
            EXPECT_EQ(ReadWholeFile(his), "his");
            EXPECT_TRUE(told.contains(his + ", kept: not made by you")) << told.join('\n').toStdString();
        } else {
            EXPECT_FALSE(QFileInfo::exists(f + "/" + runmark::RecordName(ended.token)));
            EXPECT_EQ(told.size(), 2) << told.join('\n').toStdString();
        }
    }
}

// A record whose run has held it for more than a day (its time set back)
// is named with the time it was last written; one held for less is not.
// The same for a record kept because its run holds the earlier version's
// lock file in /tmp; that lock counts only when the record's owner holds
// it: another user's lock file keeps nothing.
TEST(Sweep, ARecordHeldForMoreThanADayIsNamed)
{
    SecondUser other;
    ASSERT_TRUE(other.Valid()) << other.Why();
    Folder d;
    const QString f = d.dir.path();
    EndedRun fresh, old, olderLock, foreignLock;
    ASSERT_TRUE(fresh.HoldRecord(f));
    ASSERT_TRUE(old.HoldRecord(f));
    olderLock.Record(f);
    ASSERT_TRUE(olderLock.Lock());
    foreignLock.Record(f);
    ASSERT_TRUE(foreignLock.Lock());
    ASSERT_EQ(::chown(QFile::encodeName(foreignLock.LockPath()).constData(), other.Uid(), other.Gid()), 0);
    const qint64 twoDaysAgo = QDateTime::currentSecsSinceEpoch() - 2 * 24 * 3600;
    for (EndedRun* run : {&fresh, &old, &olderLock, &foreignLock})
        d.File(run->Name("a.iso"), "part");
    for (EndedRun* run : {&old, &olderLock}) {
        const timespec times[2] = {{twoDaysAgo, 0}, {twoDaysAgo, 0}};
        ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(f + "/" + runmark::RecordName(run->token)).constData(), times,
                              AT_SYMLINK_NOFOLLOW),
                  0);
    }
    leftovers::TellSwept(leftovers::SweepFolder(f, d.Tell()), d.Tell());
    const QString since = QDateTime::fromSecsSinceEpoch(twoDaysAgo).toString("yyyy-MM-dd HH:mm");
    const QStringList held = d.told.filter("kept: its run still holds it");
    EXPECT_EQ(held.size(), 2) << d.told.join('\n').toStdString();
    for (EndedRun* run : {&old, &olderLock})
        EXPECT_TRUE(held.contains(d.root() + runmark::RecordName(run->token) + ", " + d.root() + run->Name("a.iso") +
                                  ", kept: its run still holds it, since " + since))
            << d.told.join('\n').toStdString();
    for (EndedRun* run : {&fresh, &old, &olderLock})
        EXPECT_TRUE(d.Exists(run->Name("a.iso")));
    EXPECT_FALSE(d.Exists(foreignLock.Name("a.iso")));
    EXPECT_FALSE(d.Exists(runmark::RecordName(foreignLock.token)));
    EXPECT_TRUE(QFileInfo::exists(foreignLock.LockPath())); // not the user's to remove
}

namespace {
// What happens to a record between the sweep's open and its lock.
struct Meanwhile {
    static inline std::function<void()> act;
    static int Flock(int fd, int op)
    {
        if ((op & LOCK_SH) && act) {
            act();
            act = {};
        }
        return ::flock(fd, op);
    }
};
} // namespace

// The sweep reads a record as an ended run's only when, with its lock had,
// it still stands and still stands at its name: a run that dropped its
// record (and made another) between the sweep's open and its lock keeps
// everything, and the record made again stays. A record renamed away keeps
// its one link: only the look at its name tells that another file stands
// there now (whole, unlocked, of the same run: read, it would be taken for
// the ended run's record). The other way round, a link count of 0 while its
// name still names it, no file system here can show: a file with no link
// has no name, and the held record's inode is given to no other file while
// it is held; RunMark.TheRecordDecision holds that row.
TEST(Sweep, ARecordIsReadAsEndedOnlyWhileItStillStands)
{
    struct Case {
        const char* name;
        std::function<void(const QString& record, EndedRun& run)> meanwhile;
        bool goes;
        bool recordStands; // a file stands at the record's name after the sweep
    };
    const QList<Case> cases{
        {"nothing", [](const QString&, EndedRun&) {}, true, false},
        {"dropped", [](const QString& record, EndedRun&) { QFile::remove(record); }, false, false},
        {"dropped and made again",
         [](const QString& record, EndedRun& run) {
             QFile::remove(record);
             EXPECT_TRUE(run.HoldRecord(QFileInfo(record).path()));
         },
         false, true},
        {"renamed away, its link count still 1, another file at its name",
         [](const QString& record, EndedRun& run) {
             ASSERT_TRUE(QFile::rename(record, QFileInfo(record).path() + "/moved-away"));
             run.Record(QFileInfo(record).path());
         },
         false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Folder d;
        EndedRun run;
        run.Record(d.dir.path());
        d.File(run.Name("a.iso"), "part");
        const QString record = d.root() + runmark::RecordName(run.token);
        Meanwhile::act = [&] { c.meanwhile(record, run); };
        runmark::SetFlockForTests(Meanwhile::Flock);
        leftovers::SweepFolder(d.dir.path(), d.Tell());
        runmark::SetFlockForTests(nullptr);
        EXPECT_EQ(!d.Exists(run.Name("a.iso")), c.goes);
        EXPECT_EQ(d.Exists(runmark::RecordName(run.token)), c.recordStands);
    }
}
