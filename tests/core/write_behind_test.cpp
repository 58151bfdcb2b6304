// The writer thread behind the window's files: saves, removals and log
// lines handed over in order, the last save of a file winning, and reads
// meanwhile seeing the file as the last change left it.
#include "core/ini.h"
#include "core/write_behind.h"
#include "held_writer.h"
#include "testutil.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>
#include <atomic>
#include <mutex>
#include <thread>
#include <gtest/gtest.h>
#include <sys/stat.h>

TEST(WriteBehind, SavesQueuedInOrderTheLastWinsAndReadsSeeIt)
{
    HeldWriter w;
    const QString ini = w.dir.path() + "/CFG/VELKO.ini", log = w.dir.path() + "/log/day.log";
    IniFile(ini).WriteString("Settings", "a", "1");
    IniFile(ini).WriteString("Settings", "b", "2"); // read back from the held save, then saved again
    writebehind::Append(log, "one\n", true);
    writebehind::Append(log, "two\n", true);
    // Nothing is on disk yet; every read sees the newest save whole.
    EXPECT_FALSE(QFileInfo::exists(ini));
    EXPECT_TRUE(writebehind::Exists(ini));
    EXPECT_EQ(IniFile(ini).ReadString("Settings", "a"), "1");
    EXPECT_EQ(IniFile(ini).ReadString("Settings", "b"), "2");

    w.Open();
    EXPECT_FALSE(writebehind::Pending(ini).has_value());
    EXPECT_EQ(ReadWholeFile(ini), "[Settings]\na=1\nb=2\n");
    EXPECT_EQ(ReadWholeFile(log), "one\ntwo\n");
    int iniWrites = 0;
    for (const auto& [path, thread] : w.writes) {
        EXPECT_NE(thread, std::this_thread::get_id()) << path.toStdString();
        iniWrites += path == ini;
    }
    EXPECT_EQ(iniWrites, 1); // the first save was replaced before its turn
}

TEST(WriteBehind, ARemovalTakesItsTurnAndAWorkerWaitsForTheQueuedSave)
{
    HeldWriter w;
    const QString ini = w.dir.path() + "/VELKO.ini";
    WriteWholeFile(ini, "[Old]\nk=v\n");
    IniFile(ini).WriteString("New", "k", "v");
    writebehind::Remove(ini);
    EXPECT_FALSE(writebehind::Exists(ini));
    EXPECT_TRUE(QFileInfo::exists(ini));
    EXPECT_TRUE(IniFile(ini).Sections().isEmpty());
    IniFile(ini).WriteString("After", "k", "v"); // from nothing, as after the removal

    // A worker's own save waits for the window's queued ones, then wins.
    std::atomic_bool saved{false};
    std::thread worker([&] {
        IniFile(ini).WriteString("Worker", "k", "v");
        saved = true;
    });
    // Only time can show that it waits. Had it not, its save (a few bytes
    // through a temp file in a local folder, well under a millisecond once
    // its thread runs) would end in this half second even on a loaded
    // machine; the wait ends at once if it does.
    EXPECT_FALSE(QTest::qWaitFor([&saved] { return saved.load(); }, 500));
    w.Open();
    worker.join();
    EXPECT_EQ(ReadWholeFile(ini), "[After]\nk=v\n[Worker]\nk=v\n");
}

// A save, with sync (settings) and without (lists): the file replaced whole
// with its mode kept, and nothing else left beside it (no temp name, no
// run's record); a folder at the name refuses it with the reason.
TEST(WriteBehind, ASaveLeavesOnlyTheFile)
{
    for (const bool sync : {true, false}) {
        SCOPED_TRACE(sync ? "sync" : "plain");
        QTemporaryDir dir;
        const QString path = dir.path() + "/VELKO.ini";
        WriteWholeFile(path, "old");
        ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), 0640), 0);
        QString why;
        EXPECT_TRUE(writebehind::Save(path, "new", sync, &why)) << why.toStdString();
        EXPECT_EQ(ReadWholeFile(path), "new");
        struct stat st {};
        ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, 0640u);
        const QString folder = dir.path() + "/d_list.xml";
        ASSERT_TRUE(QDir().mkpath(folder));
        EXPECT_FALSE(writebehind::Save(folder, "x", sync, &why));
        EXPECT_TRUE(why.startsWith(folder + ": ")) << why.toStdString();
        EXPECT_EQ(QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                  QStringList({"d_list.xml", "VELKO.ini"}));
    }
}
