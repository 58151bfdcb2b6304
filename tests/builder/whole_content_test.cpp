/*
 * Tests for BuildContent, run on the ContentTest fixture's job. Each test changes the fixture's
 * context (ctx), entry list (list) or the base and live entries, runs BuildContent(job), and then
 * checks three things: the staging folder or drive contents, the report text, and each entry's
 * record in job.Installed. The staging road builds in ctx.TempFolder and defers uninstall lines
 * until the copy; the direct road writes onto the drive. Failing entries must leave neither files
 * nor records behind, while earlier entries keep theirs.
 */
#include "builder/content_build.h"
#include "builder/drive_record.h"
#include "builder/rules.h"
#include "core/ini.h"
#include "core/logs.h"
#include "content_fixture.h"

#include <QDirIterator>
#include <gtest/gtest.h>

TEST_F(ContentTest, StagingUsbBuildInstallsByTheBaseEntryAndRecordsUninstall)
{
    // Leftovers from an earlier build in the staging folder must be cleared by the new build, as
    // checked below.
    WriteWholeFile(ctx.TempFolder + "/old-build/file", "old");
    ASSERT_TRUE(BuildContent(job)) << Reports().toStdString();
    const QString T = ctx.TempFolder + "/";
    EXPECT_FALSE(QFileInfo::exists(T + "old-build"));
    EXPECT_EQ(QFileInfo(T + "debusb/live/vmlinuz").size(), 300000);
    EXPECT_TRUE(QFileInfo::exists(T + "debusb/live/initrd.img"));
    EXPECT_TRUE(QFileInfo::exists(T + "VELKO/isolinux.bin"));
    // A USB job takes only the debusb half of the entry; the ISO half is never laid.
    EXPECT_FALSE(QFileInfo::exists(T + "debiso"));
    // With one entry, the job's total is just the size of its image file.
    EXPECT_EQ(job.TotalSize, QFileInfo(live->IsoPath + live->IsoFileName).size());
    // The uninstall lines wait for the staging copy: the drive holds none
    // of the entry yet. Written then, the record is on the drive.
    EXPECT_FALSE(QFileInfo::exists(drive.path() + "/VELKO/_uninstall"));
    ASSERT_EQ(job.Installed.size(), 1);
    EXPECT_TRUE(job.Installed[0].UninstallPending);
    EXPECT_TRUE(job.Installed[0].BuildPaths.contains("debusb/live/vmlinuz"));
    // BuildPaths holds created folders, with a trailing slash, beside the files.
    EXPECT_TRUE(job.Installed[0].BuildPaths.contains("debusb/"));
    EXPECT_FALSE(job.Installed[0].BuildPaths.contains("VELKO/isolinux.bin")); // boot files are no entry's
    // Called here by hand: it stands for the step that follows the staging copy to the drive.
    AddUninstallEntries(ctx, *job.Installed[0].Entry);
    EXPECT_TRUE(QFileInfo::exists(drive.path() + "/VELKO/_uninstall")) << Reports().toStdString();
    EXPECT_TRUE(Reports().contains("Debian Live : debian live.iso"));
    // 7z's own words reach the report; its item lines only the build's record.
    EXPECT_TRUE(Reports().contains("Everything is Ok")) << Reports().toStdString();
    EXPECT_FALSE(Reports().contains("- live/vmlinuz")) << Reports().toStdString();
}

TEST_F(ContentTest, IsoJobTakesTheIsoHalf)
{
    // An ISO job has no drive, so the mount point is cleared and only the debiso half is built.
    ctx.JobMode = "ISO";
    ctx.MountPoint.clear();
    ASSERT_TRUE(BuildContent(job)) << Reports().toStdString();
    EXPECT_TRUE(QFileInfo::exists(ctx.TempFolder + "/debiso/live/vmlinuz"));
    EXPECT_FALSE(QFileInfo::exists(ctx.TempFolder + "/debusb"));
}

TEST_F(ContentTest, DirectExtractionWritesTheDriveAndLeavesTheStagingFolderAlone)
{
    // The direct road writes straight to the drive, so unlike the old-build case above, foreign
    // files in the staging folder survive.
    ctx.DirectExtraction = true;
    WriteWholeFile(ctx.TempFolder + "/keep", "k");
    ASSERT_TRUE(BuildContent(job)) << Reports().toStdString();
    EXPECT_TRUE(QFileInfo::exists(drive.path() + "/debusb/live/vmlinuz"));
    EXPECT_TRUE(QFileInfo::exists(drive.path() + "/VELKO/isolinux.bin"));
    EXPECT_TRUE(QFileInfo::exists(ctx.TempFolder + "/keep"));
}

TEST_F(ContentTest, EntryOfWhichNothingWasExtractedEndsTheBuildWithoutUninstallRecord)
{
    // The member pattern matches nothing in the image, so the entry yields no file.
    base->Rules = {{"Extract", "x|no/such/member*|DirEstrazione"}};
    EXPECT_FALSE(BuildContent(job));
    EXPECT_TRUE(Reports().contains("Nothing was extracted for Debian Live")) << Reports().toStdString();
    EXPECT_FALSE(QFileInfo::exists(drive.path() + "/VELKO/_uninstall"));
}

TEST_F(ContentTest, EntryWhoseMenuBootsNothingExtractedFailsAndIsRemoved)
{
    // The image is fine, but the rules take out something else than what
    // the menu line boots.
    base->Rules = {{"Extract", "x|.disk|DirEstrazione"},
                   {"PathMenuUSB", "name_software|LINUX /DirEstrazione/live/vmlinuz"}};
    // Direct, so the missing boot file is looked for on the drive itself and the entry's folder
    // there is removed.
    ctx.DirectExtraction = true;
    EXPECT_FALSE(BuildContent(job));
    EXPECT_TRUE(Reports().contains("Debian Live: none of the files its menu boots came out of " + live->IsoPath +
                                   live->IsoFileName + " (" + drive.path() + "/debusb/live/vmlinuz)"))
        << Reports().toStdString();
    EXPECT_FALSE(QFileInfo::exists(drive.path() + "/debusb"));            // the failed entry's files are gone
    EXPECT_TRUE(QFileInfo::exists(drive.path() + "/VELKO/isolinux.bin")); // the boot files stay
    EXPECT_TRUE(ReadWholeFile(drive.path() + "/error.log").contains("none of the files its menu boots"));
    EXPECT_TRUE(job.Installed.isEmpty());
    EXPECT_FALSE(QFileInfo::exists(drive.path() + "/VELKO/_uninstall"));
}

// What each entry laid down comes from the build's record, where it can go
// wrong: an entry that only renames or moves what stands there, an entry
// whose image gives nothing after one that gave files, entries sharing a
// folder.
TEST_F(ContentTest, EntriesThatOnlyRenameOrMoveFilesHaveWrittenTheNewNames)
{
    // Direct road: the drive holds files of an earlier build.
    WriteWholeFile(drive.path() + "/tools/a.cfg", "a");
    WriteWholeFile(drive.path() + "/tools/c.cfg", "c");
    // Entries with no base entry name and only rename or move rules: they extract nothing, but
    // still count as having written files.
    auto renamer = MakeEntry("u-rename", "Renamer", {}, {{"FileRename", "tools/a.cfg|tools/b.cfg"}});
    auto mover = MakeEntry("u-move", "Mover", {}, {{"FileMove", "tools/c.cfg|moved/c.cfg"}});
    // Both need an image bound to them, so they share the live entry's.
    for (const SoftwarePtr& e : {renamer, mover}) {
        e->IsoPath = live->IsoPath;
        e->IsoFileName = live->IsoFileName;
    }
    list = {live, renamer, mover};
    ctx.DirectExtraction = true;
    ASSERT_TRUE(BuildContent(job)) << Reports().toStdString();
    EXPECT_FALSE(Reports().contains("Nothing was extracted")) << Reports().toStdString();
    ASSERT_EQ(job.Installed.size(), 3);
    EXPECT_TRUE(job.Installed[0].BuildPaths.contains("debusb/live/vmlinuz"));
    // tools/ was already on the drive, so the live entry does not own it.
    EXPECT_FALSE(job.Installed[0].BuildPaths.contains("tools/"));
    // A rename inside an existing folder owns only the new name; the mover also owns moved/
    // because it made that folder.
    EXPECT_EQ(job.Installed[1].BuildPaths, QStringList{"tools/b.cfg"});
    EXPECT_EQ(job.Installed[2].BuildPaths, (QStringList{"moved/", "moved/c.cfg"}));
    EXPECT_EQ(ReadWholeFile(drive.path() + "/tools/b.cfg"), "a");
    EXPECT_EQ(ReadWholeFile(drive.path() + "/moved/c.cfg"), "c");
    EXPECT_FALSE(QFileInfo::exists(drive.path() + "/tools/c.cfg"));

    // A rename whose file is not there writes nothing at all.
    auto idle = MakeEntry("u-idle", "Idle", {}, {{"FileRename", "tools/gone.cfg|tools/d.cfg"}});
    idle->IsoPath = live->IsoPath;
    idle->IsoFileName = live->IsoFileName;
    // A fresh list and cleared reports, so the checks below see only this run.
    list = {idle};
    reports.clear();
    EXPECT_FALSE(BuildContent(job));
    EXPECT_TRUE(Reports().contains("Nothing was extracted for Idle")) << Reports().toStdString();
}

TEST_F(ContentTest, EntryOfWhichNothingCameOutAfterOneThatGaveFilesStillFails)
{
    // Both patterns match nothing, so this entry gives no file even though the previous entry gave
    // some.
    auto empty = MakeEntry("lnx-empty", "Empty Live", {}, {{"Extract", "x|no/such/member* .nothing*|emptyfolder"}});
    empty->IsoPath = live->IsoPath;
    empty->IsoFileName = live->IsoFileName;
    list = {live, empty};
    EXPECT_FALSE(BuildContent(job));
    EXPECT_TRUE(Reports().contains("Nothing was extracted for Empty Live (" + live->IsoPath + live->IsoFileName + ")"))
        << Reports().toStdString();
    EXPECT_FALSE(Reports().contains("Nothing was extracted for Debian Live")) << Reports().toStdString();
    EXPECT_TRUE(QFileInfo::exists(ctx.TempFolder + "/debusb/live/vmlinuz")); // the first entry's files stay
    EXPECT_FALSE(QFileInfo::exists(ctx.TempFolder + "/emptyfolder"));
    EXPECT_FALSE(QFileInfo::exists(drive.path() + "/emptyfolder"));
    // No path is left listed in job.Left.
    EXPECT_TRUE(job.Left.isEmpty()) << job.Left.join(", ").toStdString();
}

TEST_F(ContentTest, EntriesSharingAFolderEachOwnWhatTheyMade)
{
    // The second entry lays the same files again, the third one more file;
    // when the third fails, only its own file goes.
    auto again = MakeEntry("lnx-again", "Debian Again", "Debian_live_DER");
    again->IsoPath = live->IsoPath;
    again->IsoFileName = live->IsoFileName;
    // Same base entry and same folder as live, so its extraction lands on files that are already
    // there.
    again->DirEstrazione = live->DirEstrazione;
    struct Case {
        QList<Rule> thirdRules;
        bool builds;
    };
    // The first case only adds filesystem*. The second also gives a menu line booting a file that
    // is never extracted, so the third entry fails.
    const QList<Case> cases = {
        {{{"Extract", "x|live/filesystem*|debusb"}}, true},
        {{{"Extract", "x|live/filesystem*|debusb"}, {"PathMenuUSB", "name|LINUX /debusb/live/absent"}}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.builds ? "third entry builds" : "third entry fails");
        auto third = MakeEntry("lnx-third", "Third", {}, c.thirdRules);
        third->IsoPath = live->IsoPath;
        third->IsoFileName = live->IsoFileName;
        list = {live, again, third};
        reports.clear();
        EXPECT_EQ(BuildContent(job), c.builds) << Reports().toStdString();
        EXPECT_FALSE(Reports().contains("Nothing was extracted")) << Reports().toStdString();
        const QString T = ctx.TempFolder + "/";
        EXPECT_TRUE(QFileInfo::exists(T + "debusb/live/vmlinuz"));
        // The squashfs belongs to the third entry alone, so it exists only when that entry
        // succeeds. The shared vmlinuz stays in both cases.
        EXPECT_EQ(QFileInfo::exists(T + "debusb/live/filesystem.squashfs"), c.builds);
        EXPECT_TRUE(job.Left.isEmpty()) << job.Left.join(", ").toStdString();
        if (!c.builds)
            continue;
        ASSERT_EQ(job.Installed.size(), 3);
        EXPECT_EQ(job.Installed[0].BuildPaths,
                  (QStringList{"debusb/", "debusb/live/", "debusb/live/initrd.img", "debusb/live/vmlinuz"}));
        // Laying the same files again gives the second entry no paths of its own.
        EXPECT_TRUE(job.Installed[1].BuildPaths.isEmpty()) << job.Installed[1].BuildPaths.join(", ").toStdString();
        EXPECT_EQ(job.Installed[2].BuildPaths, QStringList{"debusb/live/filesystem.squashfs"});
    }
}

TEST_F(ContentTest, MissingIsoFileEndsTheBuild)
{
    live->IsoFileName = "gone.iso";
    EXPECT_FALSE(BuildContent(job));
    // A build that ends at a missing image reports -1 as its total.
    EXPECT_EQ(job.TotalSize, -1);
    // The entry ends at its image, with the reason.
    EXPECT_TRUE(Reports().contains(live->Name + ": Extract: File " + live->IsoPath + "gone.iso not found"))
        << Reports().toStdString();
}

TEST_F(ContentTest, ForeignStagingFolderIsRefused)
{
    // A folder holding a user's file that no build made; the build must refuse it and leave the
    // file untouched.
    QTemporaryDir mine;
    WriteWholeFile(mine.path() + "/thesis.odt", "mine");
    ctx.TempFolder = mine.path();
    EXPECT_FALSE(BuildContent(job));
    EXPECT_EQ(ReadWholeFile(mine.path() + "/thesis.odt"), "mine");
    EXPECT_TRUE(Reports().contains("not a build folder")) << Reports().toStdString();
}

TEST_F(ContentTest, EntryAlreadyOnTheDriveIsSkippedUnlessRewriteIsOn)
{
    SoftwareList rec{MakeEntry("lnx-debian", "Debian Live")};
    // Writes the drive's software record as if lnx-debian were already installed.
    ASSERT_TRUE(driverecord::UpdateSoftwareXml(app.path(), rec, {}, drive.path() + "/", {}, {}).ok);
    qint64 lastTotal = -1;
    ctx.Events.TotalProgress = [&](qint64 v) { lastTotal = v; };
    ASSERT_TRUE(BuildContent(job));
    EXPECT_TRUE(Reports().contains("Debian Live is already present in USB pen " + drive.path() + "/"));
    EXPECT_FALSE(QFileInfo::exists(ctx.TempFolder + "/debusb"));
    // Even with the entry skipped, the last progress value, counted in thousands of bytes, reaches
    // the whole total.
    EXPECT_EQ(lastTotal, job.TotalSize / 1000);

    // RWiso set to 1 in the USB section makes the build rewrite entries already on the drive.
    IniFile(app.path() + "/CFG/VELKO.ini").WriteString("USB", "RWiso", "1");
    reports.clear();
    ASSERT_TRUE(BuildContent(job));
    EXPECT_TRUE(QFileInfo::exists(ctx.TempFolder + "/debusb/live/vmlinuz"));
    EXPECT_FALSE(QFileInfo::exists(drive.path() + "/VELKO/_uninstall")); // no second record
}

TEST(ContentGauges, WholeJobMaximum)
{
    // A total of 1000 or less, or -1, gives 100. Larger totals give total/1000 truncated: 1001
    // gives 1, and 5,000,000,000 gives 5,000,000.
    EXPECT_EQ(TotalGaugeMax(1000), 100);
    EXPECT_EQ(TotalGaugeMax(-1), 100);
    EXPECT_EQ(TotalGaugeMax(1001), 1);
    EXPECT_EQ(TotalGaugeMax(5'000'000'000LL), 5'000'000);
}

TEST_F(ContentTest, PlainExtraItemsAreCopiedAndListedLastDerivedOnesInstalled)
{
    QTemporaryDir x;
    WriteWholeFile(x.path() + "/my tool.img", "image");
    auto plain = MakeEntry("s-ex-1", "My tool");
    plain->IsoPath = x.path() + "/";
    plain->IsoFileName = "my tool.img";
    // With this catalog the item is a plain file copied into Extra/, while the derived item is
    // extracted into its own folder.
    plain->CatalogFile = "QEB_EXT.xml";
    auto derived = MakeEntry("s-ex-2", "Another live", "Debian_live_DER");
    derived->IsoPath = live->IsoPath;
    derived->IsoFileName = live->IsoFileName;
    derived->DirEstrazione = "other";
    job.ExtraList = {plain, derived};
    ASSERT_TRUE(BuildContent(job)) << Reports().toStdString();
    EXPECT_EQ(ReadWholeFile(ctx.TempFolder + "/Extra/my tool.img"), "image");
    EXPECT_TRUE(QFileInfo::exists(ctx.TempFolder + "/other/live/vmlinuz"));
    QStringList ids;
    for (const SoftwarePtr& e : list)
        ids << e->ID;
    // The job's list ends up holding the extra items too: the derived one right after the existing
    // entry, and the plain one last.
    EXPECT_EQ(ids, (QStringList{"lnx-debian", "s-ex-2", "s-ex-1"}));
}

// The Windows default names set up on the drive itself (direct road): a
// linked efi folder and a linked TIVANEL.COM lead outside the drive, and
// neither the move nor the write goes through them.
TEST_F(ContentTest, WindowsDefaultNamesOnTheDriveNeverFollowLinks)
{
    QTemporaryDir outsideDir;
    const QString outside = outsideDir.path() + "/";
    WriteWholeFile(outside + "efi/W/bootmgfw.efi", "outside efi");
    WriteWholeFile(outside + "tivanel.txt", "outside tivanel");
    // Lists every path below the outside folder, with file contents, sorted, so any change made
    // through the links shows as a difference.
    const auto snapshot = [&] {
        QStringList out;
        QDirIterator it(outside, QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QFileInfo fi(it.next());
            out << fi.filePath() + (fi.isFile() ? "=" + QString::fromUtf8(ReadWholeFile(fi.filePath())) : "/");
        }
        out.sort();
        return out;
    };
    const QStringList before = snapshot();
    // Both links on the drive lead into the outside folder.
    ASSERT_TRUE(QFile::link(outside + "efi", drive.path() + "/efi"));
    QDir().mkpath(drive.path() + "/boot");
    ASSERT_TRUE(QFile::link(outside + "tivanel.txt", drive.path() + "/boot/TIVANEL.COM"));

    base->Name = "Win_DER_tivanel";
    // Making the live entry derive from a base named Win_DER_tivanel brings in the Windows
    // default-name handling under test.
    live->Derivata = "Win_DER_tivanel";
    live->DirEstrazione = "winsrc";
    live->NomeSoftware = "W";
    live->NomeBCD = "bcd_w";
    ctx.DirectExtraction = true;
    ASSERT_TRUE(BuildContent(job)) << Reports().toStdString();

    EXPECT_TRUE(QFileInfo::exists(drive.path() + "/sources/live/vmlinuz")); // the move on the drive itself
    EXPECT_TRUE(QFileInfo(drive.path() + "/efi").isSymLink());
    EXPECT_TRUE(QFileInfo(drive.path() + "/boot/TIVANEL.COM").isSymLink());
    // Nothing was created through the efi link.
    EXPECT_FALSE(QFileInfo::exists(drive.path() + "/EFI/microsoft"));
    EXPECT_EQ(snapshot(), before);
    // The day log records each link that was left alone.
    EXPECT_TRUE(ReadWholeFile(DayLogPath(LogNow())).contains("reached through a link, left alone"));
}
