// The sweep: what an ended run left goes, and only that, in a folder, in a
// tree below it and around an unfinished job's paths; a folder swapped for
// a link while it is swept costs nothing outside it.
#include "core/file_primitives.h"
#include "core/leftover_sweep.h"
#include "core/run_mark.h"
#include "ended_run.h"
#include "testutil.h"
#include "wait_for.h"

#include <QDir>
#include <QFileInfo>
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
// removes, what it keeps, and what it names as unknown.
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
        {"its text and more: no record",
         [](EndedRun& r, const QString& at) {
             WriteWholeFile(at, runmark::RecordText(r.token) + "more");
             return at;
         },
         false, false},
        {"a newline ending its name: no record", [&](EndedRun& r, const QString& at) { return whole(r, at + "\n"); },
         false, false},
        {"a link to a whole record: not followed",
         [&](EndedRun& r, const QString& at) {
             const QString elsewhere = QFileInfo(at).path() + "/../elsewhere";
             whole(r, elsewhere);
             EXPECT_TRUE(QFile::link(elsewhere, at));
             return at;
         },
         false, false},
        {"a FIFO: never opened",
         [](EndedRun&, const QString& at) {
             EXPECT_EQ(::mkfifo(QFile::encodeName(at).constData(), 0644), 0);
             return at;
         },
         false, false},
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
