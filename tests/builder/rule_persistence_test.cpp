#include "builder_testutil.h"
#include "fake_sudo.h"
#include "link_swapper.h"
#include "core/privileged.h"

namespace {
TEST(Persistence, SizeMustBeWholeMebibytesInRange)
{
    struct C {
        const char* size;
        bool ok;
    };
    const C cases[] = {{"256", true},   {"512", true},     {"4000", true},   {"255", false},
                       {"4001", false}, {"", false},       {"512 ", false},  {"5e2", false},
                       {"-512", false}, {"512;rm", false}, {"0x200", false}, {"99999", false}};
    for (const C& c : cases)
        EXPECT_EQ(ValidPersistenceSize(c.size), c.ok) << c.size;
}

TEST(Persistence, RefusedSizeCreatesNothing)
{
    JobFixture fx;
    CreatePersistenceFile(fx.job, "casper-rw", "100", "1", "1", false);
    EXPECT_FALSE(QFileInfo::exists(fx.Root() + "casper-rw"));
    EXPECT_TRUE(fx.ErrorLog().contains("Persistence: size 100 refused"));
}

TEST(Persistence, MakeFlagOffLeavesAnEmptyFile)
{
    JobFixture fx;
    CreatePersistenceFile(fx.job, "persistence.dat", "512", "0", "1", false);
    EXPECT_TRUE(QFileInfo(fx.Root() + "persistence.dat").isFile());
    EXPECT_EQ(QFileInfo(fx.Root() + "persistence.dat").size(), 0);
}

TEST(Persistence, ExistingFileWithoutOverwriteIsLeftAlone)
{
    JobFixture fx;
    WriteWholeFile(fx.Root() + "p.dat", "mine");
    CreatePersistenceFile(fx.job, "p.dat", "256", "1", "1", false);
    EXPECT_EQ(ReadWholeFile(fx.Root() + "p.dat"), "mine");
}

// dd and mke2fs run for real (as root they run directly; otherwise they
// need the password, which a test cannot give).
TEST(Persistence, MakesAndFormatsAnExt2File)
{
    if (!RunningAsRoot())
        GTEST_SKIP() << "needs root for the privileged runner";
    JobFixture fx;
    fx.job.Persistence = true;
    fx.job.Uuid = "1A2B-3C4D";
    Software e;
    e.PersistenceSize = "256";
    e.PersistenceOverwrite = true;
    WriteWholeFile(fx.Root() + "live data/old", "x");
    EXPECT_TRUE(ExecuteRule(fx.job, e, "CreaPersistenza", "live data/casper-rw.overlay|1|1"));
    const QString file = fx.Root() + "live data/casper-rw.overlay-VELKO-1A2B-3C4D";
    ASSERT_TRUE(QFileInfo(file).isFile()) << fx.ErrorLog().toStdString();
    EXPECT_EQ(QFileInfo(file).size(), 256LL * 1024 * 1024);
    const ToolResult label = RunTool("e2label", {file});
    EXPECT_EQ(label.output.trimmed(), "casper-rw");
    EXPECT_TRUE(fx.events.Of("status").contains("Persistence file created!"));
    // Without the job's persistence flag the rule does nothing.
    fx.job.Persistence = false;
    EXPECT_TRUE(ExecuteRule(fx.job, e, "CreaPersistenza", "other.dat|1|1"));
    EXPECT_FALSE(QFileInfo::exists(fx.Root() + "other.dat"));
}

// Through a sudo: one that asks nothing runs dd and mke2fs without the user
// being asked; a refusal at either step is reported, never taken for success.
TEST(Persistence, SudoWithoutPasswordStillMakesTheFileAndFailuresAreReported)
{
    struct Case {
        const char* name;
        QStringList noPassword;
        QString held;
        bool made, formatted;
        const char* failure;
    };
    const Case cases[] = {
        {"sudo asks nothing", {"ALL"}, "", true, true, nullptr},
        {"dd refused", {}, "wrong", false, false, "Persistence creation failed"},
        {"mke2fs refused", {"dd"}, "wrong", true, false, "Persistence formatting failed"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        JobFixture fx;
        FakeSudo sudo;
        sudo.SetNoPassword(c.noPassword);
        if (!c.held.isEmpty())
            HoldPassword(fx.job.Program, c.held);
        int asked = 0;
        fx.job.Events.AskPassword = [&] { ++asked; };
        CreatePersistenceFile(fx.job, "casper-rw", "256", "1", "1", true);
        EXPECT_EQ(asked, 0);
        const QString file = fx.Root() + "casper-rw";
        EXPECT_EQ(QFileInfo(file).size(), c.made ? 256LL * 1024 * 1024 : 0);
        EXPECT_EQ(RunTool("e2label", {file}).output.trimmed() == "casper-rw", c.formatted);
        if (c.failure) {
            EXPECT_TRUE(fx.ErrorLog().contains(c.failure)) << fx.ErrorLog().toStdString();
            EXPECT_FALSE(fx.events.Of("report").filter(c.failure).isEmpty());
            EXPECT_TRUE(fx.events.Of("status").contains("Persistence file not created!"));
        } else {
            EXPECT_TRUE(fx.events.Of("status").contains("Persistence file created!"));
            EXPECT_TRUE(sudo.Passwords().isEmpty());
        }
    }
}
} // namespace

namespace {
// The folder on the way to the persistence file swapped for a link to an
// outside folder holding a file of the same name, again and again, while the
// file is made, filled by dd and formatted by mke2fs as root: the outside
// file is never touched, and each round either makes the file beneath the
// build root or says it made none.
TEST(Persistence, AFolderSwappedForALinkNeverTurnsTheToolsOnAFileOutside)
{
    if (!RunningAsRoot())
        GTEST_SKIP() << "needs root for the privileged runner";
    JobFixture fx;
    const QByteArray outsideData = "someone's file outside the build";
    const QString victim = fx.outside + "/casper-rw";
    const QString folder = fx.Root() + "live";
    QDir().mkpath(folder);
    WriteWholeFile(victim, outsideData);
    LinkSwapper swapper(folder, fx.outside);
    ASSERT_TRUE(swapper.Made());
    int made = 0, refused = 0;
    for (int round = 0; round < 20; ++round) {
        SCOPED_TRACE(round);
        // Every other round the file is made anew; the others fill and
        // format the one that stands.
        if (round % 2 == 0)
            QFile::remove(folder + "/casper-rw");
        const int logged = fx.events.Of("status").filter("Persistence file created!").size();
        ASSERT_TRUE(swapper.Start());
        CreatePersistenceFile(fx.job, "live/casper-rw", "256", "1", "1", true);
        swapper.Stop();
        EXPECT_EQ(ReadWholeFile(victim), outsideData);
        EXPECT_EQ(QDir(fx.outside).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System | QDir::Hidden),
                  QStringList{"casper-rw"});
        if (fx.events.Of("status").filter("Persistence file created!").size() > logged) {
            ++made;
            EXPECT_EQ(QFileInfo(folder + "/casper-rw").size(), 256LL * 1024 * 1024);
        } else {
            ++refused;
        }
    }
    EXPECT_GT(swapper.Swaps(), 20);
    RecordProperty("made", made);
    RecordProperty("refused", refused);
}
} // namespace
