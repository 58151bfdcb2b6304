// Each step of the content build alone, on a small tree in a temp folder,
// with the real 7z where a step extracts.
#include "builder/boot_files.h"
#include "builder/content_steps.h"
#include "builder/drive_intent.h"
#include "builder/drive_record.h"
#include "builder/extract_ahead.h"
#include "builder/rules.h"
#include "content_fixture.h"
#include "core/file_primitives.h"

#include <QThread>
#include <gtest/gtest.h>

using namespace contentsteps;

namespace {

struct ContentStepsTest : ContentTest {
    QString iso;

    void SetUp() override
    {
        ContentTest::SetUp();
        // GTEST_SKIP in the base SetUp only returns from that function, so this SetUp must check
        // and stop itself.
        if (IsSkipped())
            return;
        // IsoPath ends in "/", so plain concatenation gives the image's full path.
        iso = live->IsoPath + live->IsoFileName;
    }
    // The record as the steps before the entry steps leave it.
    ContentRecord Tracked()
    {
        // Only StartTracking runs, so the staging, boot file and drive record steps leave the
        // record in its initial state.
        ContentRecord rec(job);
        EXPECT_EQ(StartTracking(job, ctx, rec), StepEnd::Next);
        return rec;
    }
    void TearDown() override
    {
        // Tests that stop before BuildContent's end leave the tracker and the ahead runs in the
        // context, so both are dropped here.
        ctx.Track.reset();
        ctx.Ahead.reset();
    }
};

} // namespace

TEST_F(ContentStepsTest, TheListsNameTheStepsInTheirOrder)
{
    QStringList names;
    for (const NamedStep& s : ContentSteps())
        names << s.Name;
    // The whole ordered list is compared, so any added, removed or reordered step fails the test.
    EXPECT_EQ(names, (QStringList{"staging folder", "boot files", "total gauge", "drive record", "drive intent",
                                  "Extra items", "tracking", "entries", "boot files end", "plain Extra items"}));
    names.clear();
    for (const NamedStep& s : EntrySteps())
        names << s.Name;
    EXPECT_EQ(names, (QStringList{"entry start", "next entry ahead", "entry rules", "entry checks", "entry record"}));
}

TEST_F(ContentStepsTest, StagingFolderIsEmptiedOnlyWhenItIsABuildFolder)
{
    WriteWholeFile(ctx.TempFolder + "/old/file", "old");
    ContentRecord rec(job);
    // A non-zero total shows that preparing the staging folder resets the gauge.
    ctx.TotalDone = 7;
    EXPECT_EQ(PrepareStaging(job, ctx, rec), StepEnd::Next);
    EXPECT_FALSE(QFileInfo::exists(ctx.TempFolder + "/old"));
    EXPECT_TRUE(QFileInfo(ctx.TempFolder + "/VELKO").isDir());
    EXPECT_EQ(ctx.TotalDone, 0);

    QTemporaryDir mine;
    WriteWholeFile(mine.path() + "/thesis.odt", "mine");
    ctx.TempFolder = mine.path();
    // A folder holding a user's file is refused whole; nothing in it is deleted.
    EXPECT_EQ(PrepareStaging(job, ctx, rec), StepEnd::Fail);
    EXPECT_EQ(ReadWholeFile(mine.path() + "/thesis.odt"), "mine");
    EXPECT_TRUE(Reports().contains("not a build folder")) << Reports().toStdString();

    // The direct road never touches it.
    ctx.DirectExtraction = true;
    EXPECT_EQ(PrepareStaging(job, ctx, rec), StepEnd::Next);
    EXPECT_EQ(ReadWholeFile(mine.path() + "/thesis.odt"), "mine");
}

TEST_F(ContentStepsTest, BootFilesAreLaidAndAwaited)
{
    // With direct extraction the boot files land on the drive, which is where the check below
    // looks.
    ctx.DirectExtraction = true;
    ContentRecord rec(job);
    ASSERT_EQ(StartBootFiles(job, ctx, rec), StepEnd::Next);
    ASSERT_TRUE(ctx.BootFiles);
    ASSERT_TRUE(ctx.DiscChecks);
    EXPECT_EQ(FinishBootFiles(job, ctx, rec), StepEnd::Next) << Reports().toStdString();
    EXPECT_TRUE(QFileInfo::exists(drive.path() + "/VELKO/isolinux.bin"));
    // Both were started by this test rather than by BuildContent, so they are released here.
    ctx.BootFiles.reset();
    ctx.DiscChecks.reset();
}

TEST_F(ContentStepsTest, TotalGaugeCountsTheImages)
{
    // -1 shows whether TotalMax was raised at all.
    qint64 max = -1;
    ctx.Events.TotalMax = [&](qint64 v) { max = v; };
    ContentRecord rec(job);
    EXPECT_EQ(SetTotalGauge(job, ctx, rec), StepEnd::Next);
    // One image in the list, so the total is that ISO's size.
    EXPECT_EQ(rec.TotalSize, QFileInfo(iso).size());
    EXPECT_EQ(max, TotalGaugeMax(rec.TotalSize));
}

TEST_F(ContentStepsTest, DriveRecordIsReadOrTheBuildEnds)
{
    SoftwareList held{MakeEntry("lnx-debian", "Debian Live")};
    // A real record naming lnx-debian is written to the drive first.
    ASSERT_TRUE(driverecord::UpdateSoftwareXml(app.path(), held, {}, drive.path() + "/", {}, {}).ok);
    ctx.RewriteIso = true;
    ContentRecord rec(job);
    EXPECT_EQ(ReadDriveRecord(job, ctx, rec), StepEnd::Next);
    EXPECT_EQ(rec.OnDrive, QStringList{"lnx-debian"});
    EXPECT_TRUE(rec.Rewrite);

    // An unparsable record ends the build instead of being treated as empty.
    WriteWholeFile(drive.path() + "/VELKO/software.xml", "<not xml");
    ContentRecord broken(job);
    EXPECT_EQ(ReadDriveRecord(job, ctx, broken), StepEnd::Fail);
    EXPECT_TRUE(Reports().contains("cannot be read")) << Reports().toStdString();
}

TEST_F(ContentStepsTest, DriveIntentIsWrittenForUsbJobsOnly)
{
    ContentRecord rec(job);
    EXPECT_EQ(BeginDriveIntent(job, ctx, rec), StepEnd::Next);
    EXPECT_TRUE(QFileInfo::exists(drive.path() + "/" + driveintent::IntentFile));

    QTemporaryDir other;
    // An ISO job on a fresh folder must leave it without an intent file.
    ctx.JobMode = "ISO";
    ctx.MountPoint = other.path();
    ContentRecord iso(job);
    EXPECT_EQ(BeginDriveIntent(job, ctx, iso), StepEnd::Next);
    EXPECT_FALSE(QFileInfo::exists(other.path() + "/" + driveintent::IntentFile));
}

TEST_F(ContentStepsTest, ExtraItemsArePlacedOrJoinTheEntries)
{
    QTemporaryDir x;
    WriteWholeFile(x.path() + "/tool.img", "image");
    auto plain = MakeEntry("s-ex-1", "Tool");
    plain->IsoPath = x.path() + "/";
    plain->IsoFileName = "tool.img";
    auto derived = MakeEntry("s-ex-2", "Other live", "Debian_live_DER");
    // The plain item has an image and no derivation; the derived one names the live base.
    job.ExtraList = {plain, derived};
    ContentRecord rec(job);
    ASSERT_EQ(LayExtraItems(job, ctx, rec), StepEnd::Next) << Reports().toStdString();
    EXPECT_EQ(ReadWholeFile(ctx.TempFolder + "/Extra/tool.img"), "image");
    // The derived item joins the entry list after live, while the plain one is held back in the
    // record.
    EXPECT_EQ(list, (SoftwareList{live, derived}));
    EXPECT_EQ(rec.PlainExtras, SoftwareList{plain});

    // The plain items are appended last and recorded as installed with an uninstall pending.
    EXPECT_EQ(AddPlainExtras(job, ctx, rec), StepEnd::Next);
    EXPECT_EQ(list, (SoftwareList{live, derived, plain}));
    ASSERT_EQ(rec.Installed.size(), 1);
    EXPECT_TRUE(rec.Installed[0].UninstallPending);
}

TEST_F(ContentStepsTest, TrackingWatchesTheBuildRootAndTheDrive)
{
    ContentRecord rec = Tracked();
    EXPECT_EQ(ctx.Track, rec.Track);
    EXPECT_TRUE(ctx.Ahead);
    // With one entry, what is left to install starts at the one ISO's size.
    EXPECT_EQ(rec.LeftToInstall, QFileInfo(iso).size());
    EXPECT_TRUE(rec.StagingUsb);
}

TEST_F(ContentStepsTest, EntryOnTheDriveIsSkippedElseAnnounced)
{
    ContentRecord rec = Tracked();
    // An entry already on the drive is skipped, yet its size still goes into TotalDone so the
    // gauge reaches its maximum.
    rec.OnDrive = {"lnx-debian"};
    EXPECT_EQ(BeginEntry(job, ctx, rec), StepEnd::Skip);
    EXPECT_TRUE(Reports().contains("Debian Live is already present in USB pen " + drive.path() + "/"));
    EXPECT_EQ(ctx.TotalDone, QFileInfo(iso).size());

    reports.clear();
    // With Rewrite the same entry is built again, announced between two lines of 99 dashes.
    rec.Rewrite = true;
    EXPECT_EQ(BeginEntry(job, ctx, rec), StepEnd::Next);
    EXPECT_EQ(reports, (QStringList{QString(99, '-'), "Debian Live : debian live.iso", QString(99, '-')}));
    EXPECT_TRUE(ctx.AlreadyOnUsb);
}

// The entries after this one go ahead side by side, one per core;
// each then takes its run when its turn comes.
TEST_F(ContentStepsTest, NextEntriesGoAheadWhenThereIsRoom)
{
    // Two more entries read the same ISO but extract into their own folders, "two" and "three".
    auto second = MakeEntry("lnx-two", "Second", {}, {{"Extract", "x|live/vmlinuz*|two"}});
    auto third = MakeEntry("lnx-three", "Third", {}, {{"Extract", "x|live/vmlinuz*|three"}});
    for (const auto& e : {second, third}) {
        e->IsoPath = live->IsoPath;
        e->IsoFileName = live->IsoFileName;
    }
    list = {live, second, third};
    QDir().mkpath(ctx.TempFolder);
    ContentRecord rec = Tracked();
    // The boot files step is not run here, so the disc image checks are started by hand.
    StartDiscImageChecks(ctx, {iso}); // as the boot files' step does
    ASSERT_EQ(BeginEntry(job, ctx, rec), StepEnd::Next);
    EXPECT_EQ(ExtractNextAhead(job, ctx, rec), StepEnd::Next);
    // At most two entries follow, and the count is bounded by the cores: 8 cores give 2, 1 core
    // gives 1.
    const int spare = qMin(2, qMax(1, QThread::idealThreadCount()));
    EXPECT_EQ(rec.AheadUpTo, spare);
    for (int i : {1, 2}) {
        // Each later entry in turn runs its rules, which take up the run that went ahead for it.
        rec.Index = i;
        ASSERT_EQ(BeginEntry(job, ctx, rec), StepEnd::Next);
        ASSERT_EQ(RunEntryRules(job, ctx, rec), StepEnd::Next) << Reports().toStdString();
    }
    EXPECT_EQ(ctx.Ahead->Taken(), spare);
    EXPECT_TRUE(QFileInfo::exists(ctx.TempFolder + "/two/live/vmlinuz"));
    EXPECT_TRUE(QFileInfo::exists(ctx.TempFolder + "/three/live/vmlinuz"));
}

TEST_F(ContentStepsTest, EntryRulesExtractTheBaseEntrysFilesIntoItsHalf)
{
    QDir().mkpath(ctx.TempFolder);
    ContentRecord rec = Tracked();
    ASSERT_EQ(BeginEntry(job, ctx, rec), StepEnd::Next);
    ASSERT_EQ(RunEntryRules(job, ctx, rec), StepEnd::Next) << Reports().toStdString();
    // The USB half of "debiso|debusb".
    EXPECT_EQ(rec.DirExtr, "debusb");
    // 300000 bytes is the dummy kernel's full size, so the file came out whole.
    EXPECT_EQ(QFileInfo(ctx.TempFolder + "/debusb/live/vmlinuz").size(), 300000);
    EXPECT_TRUE(rec.NoBootFiles.isEmpty()) << rec.NoBootFiles.english.toStdString();
    EXPECT_EQ(CheckEntry(job, ctx, rec), StepEnd::Next) << Reports().toStdString();

    EXPECT_EQ(RecordEntry(job, ctx, rec), StepEnd::Next);
    ASSERT_EQ(rec.Installed.size(), 1);
    // Build paths are relative to the staging folder.
    EXPECT_TRUE(rec.Installed[0].BuildPaths.contains("debusb/live/vmlinuz"));
    EXPECT_TRUE(rec.Installed[0].UninstallPending);
}

// Each failing check names the entry, and what the entry made goes again.
TEST_F(ContentStepsTest, EntryChecksFailTheBuild)
{
    struct Case {
        const char* name;
        QList<Rule> rules;
        // Set when a refused link must be simulated after the rules have run.
        bool refuseLink;
        QString line;
    };
    const QList<Case> cases = {
        {"nothing came out", {{"Extract", "x|no/such*|DirEstrazione"}}, false, "Nothing was extracted for Debian Live"},
        {"menu boots nothing",
         {{"Extract", "x|live/initrd*|DirEstrazione"}, {"PathMenuUSB", "name|LINUX /DirEstrazione/live/vmlinuz"}},
         false,
         "Debian Live: none of the files its menu boots came out of"},
        {"link left out", {{"Extract", "x|live/vmlinuz*|DirEstrazione"}}, true, "Debian Live: links that lead out"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        base->Rules = c.rules;
        reports.clear();
        // Each case starts on an empty staging folder, so no case sees what an earlier case
        // extracted.
        RemoveTreeNoLinks(ctx.TempFolder);
        QDir().mkpath(ctx.TempFolder);
        ContentRecord rec = Tracked();
        ASSERT_EQ(BeginEntry(job, ctx, rec), StepEnd::Next);
        ASSERT_EQ(RunEntryRules(job, ctx, rec), StepEnd::Next) << Reports().toStdString();
        if (c.refuseLink)
            ++ctx.LinksRefused;
        EXPECT_EQ(CheckEntry(job, ctx, rec), StepEnd::Fail);
        EXPECT_TRUE(Reports().contains(c.line)) << Reports().toStdString();
        // A failed check removes the entry's folder and records nothing of it.
        EXPECT_FALSE(QFileInfo::exists(ctx.TempFolder + "/debusb"));
        EXPECT_TRUE(rec.Installed.isEmpty());
    }
}

TEST_F(ContentStepsTest, BuildContentRunsTheStepsAndHandsBackItsRecord)
{
    // BuildContent runs every step itself, with the fixture's job and context.
    ASSERT_TRUE(BuildContent(job)) << Reports().toStdString();
    EXPECT_EQ(job.TotalSize, QFileInfo(iso).size());
    ASSERT_EQ(job.Installed.size(), 1);
    // At the end of the build, the context holds no tracker, ahead runs, boot files or disc
    // checks.
    EXPECT_FALSE(ctx.Track || ctx.Ahead || ctx.BootFiles || ctx.DiscChecks);
}
