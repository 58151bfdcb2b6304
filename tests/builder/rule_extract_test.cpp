#include "builder_testutil.h"
#include "builder/extract_ahead.h"
#include "core/archive.h"

namespace {
// A small live-like ISO: a folder with two files, a hidden folder, a file
// at the root.
QString MakeLiveIso(const JobFixture& fx, const QString& name = "live.iso")
{
    const QString tree = fx.dir.path() + "/tree-" + name;
    WriteWholeFile(tree + "/live/vmlinuz", "kernel");
    WriteWholeFile(tree + "/live/initrd.img", "initrd-data");
    WriteWholeFile(tree + "/.disk/info", "Live disk");
    WriteWholeFile(tree + "/isolinux/isolinux.cfg", "label live\r\n  append boot=live\r\n");
    const QString iso = fx.isoFolder + "/" + name;
    MakeIso(tree, iso);
    return iso;
}

TEST(ExtractWith7z, ExtractsEachMemberIntoTheSubFolderWithProgress)
{
    JobFixture fx;
    const QString iso = MakeLiveIso(fx);
    fx.job.ItemSize = 1000000;
    fx.job.TotalDone = 5000;
    EXPECT_TRUE(ExtractWith7z(fx.job, iso, "x", "live isolinux", "distro"));
    EXPECT_EQ(ReadWholeFile(fx.Root() + "distro/live/vmlinuz"), "kernel");
    EXPECT_EQ(ReadWholeFile(fx.Root() + "distro/live/initrd.img"), "initrd-data");
    EXPECT_TRUE(QFileInfo::exists(fx.Root() + "distro/isolinux/isolinux.cfg"));
    // One run for both members, a report header for each, and the item
    // gauge grows by what the run wrote.
    EXPECT_EQ(fx.events.lines.filter("report: ...Extracting from " + iso).size(), 2);
    EXPECT_EQ(fx.events.lines.filter("report:").filter("Extracting archive: ").size(), 1);
    const qint64 cfgSize = QFileInfo(fx.Root() + "distro/isolinux/isolinux.cfg").size();
    EXPECT_EQ(fx.job.ItemDone, 6 + 11 + cfgSize);
    EXPECT_EQ(fx.events.Of("item"), (QStringList{QString::number(17 + cfgSize)}));
    EXPECT_EQ(fx.events.Of("total"), (QStringList{"5"}));
    EXPECT_EQ(fx.events.Of("panel1").filter("Extracting from").size(), 2);
    EXPECT_TRUE(fx.events.Of("direct").isEmpty());
    EXPECT_EQ(fx.events.Of("panel1").first(), " ...Extracting from " + iso + " --> live");
    EXPECT_EQ(fx.events.Of("panel1").last(), "");
    // No mode changes: extracted files keep ordinary permissions.
    EXPECT_FALSE(QFileInfo(fx.Root() + "distro/live/vmlinuz").permissions() & QFileDevice::WriteOther);
    EXPECT_FALSE(QFileInfo(fx.Root() + "distro").permissions() & QFileDevice::WriteOther);
}

// A member list too long for a command line goes to 7z in a list file and
// takes the same members.
TEST(ExtractWith7z, LongMemberListsTakeTheSameMembers)
{
    JobFixture fx;
    const QString iso = MakeLiveIso(fx);
    QStringList members;
    for (int i = 0; i < 1500; ++i)
        members << QString("absent/member-%1.bin").arg(i);
    members << "live/vmlinuz"
            << "-o" + fx.outside;
    EXPECT_TRUE(ExtractWith7z(fx.job, iso, "x", members.join(' '), "long"));
    EXPECT_EQ(ReadWholeFile(fx.Root() + "long/live/vmlinuz"), "kernel");
    EXPECT_FALSE(QFileInfo::exists(fx.Root() + "long/live/initrd.img"));
    EXPECT_FALSE(QFileInfo::exists(fx.Root() + "long/isolinux"));
    EXPECT_TRUE(QDir(fx.outside).isEmpty());
    EXPECT_TRUE(fx.ErrorLog().isEmpty()) << fx.ErrorLog().toStdString();
}

TEST(ExtractWith7z, FlatExtractionAndDirectBytes)
{
    JobFixture fx;
    const QString iso = MakeLiveIso(fx);
    fx.job.DirectExtraction = true;
    fx.job.ItemSize = 100;
    EXPECT_TRUE(ExtractWith7z(fx.job, iso, "e", "live/vmlinuz", "k"));
    EXPECT_EQ(ReadWholeFile(fx.drive + "/k/vmlinuz"), "kernel");
    EXPECT_EQ(fx.events.Of("direct"), QStringList{"6"});
    fx.job.AlreadyOnUsb = true;
    EXPECT_TRUE(ExtractWith7z(fx.job, iso, "e", "live/initrd.img", "k"));
    EXPECT_EQ(fx.events.Of("direct"), QStringList{"6"});
}

TEST(ExtractWith7z, DotMembersGoToTheDriveRootInUsbJobs)
{
    JobFixture fx("USB");
    const QString iso = MakeLiveIso(fx);
    EXPECT_TRUE(ExtractWith7z(fx.job, iso, "x", ".disk live", ""));
    EXPECT_EQ(ReadWholeFile(fx.drive + "/.disk/info"), "Live disk");
    EXPECT_FALSE(QFileInfo::exists(fx.Root() + ".disk"));
    EXPECT_TRUE(QFileInfo::exists(fx.Root() + "live/vmlinuz"));

    JobFixture isoJob("ISO");
    const QString iso2 = MakeLiveIso(isoJob);
    EXPECT_TRUE(ExtractWith7z(isoJob.job, iso2, "x", ".disk", ""));
    EXPECT_TRUE(QFileInfo::exists(isoJob.Root() + ".disk/info"));
    EXPECT_FALSE(QFileInfo::exists(isoJob.drive + "/.disk"));
}

TEST(ExtractWith7z, MissingArchiveAndMissingMember)
{
    JobFixture fx;
    EXPECT_TRUE(ExtractWith7z(fx.job, fx.isoFolder + "/nothere.iso", "x", "live", ""));
    EXPECT_TRUE(fx.ErrorLog().contains("Extract: File " + fx.isoFolder + "/nothere.iso not found"));
    // The user learns it from the report too.
    EXPECT_TRUE(fx.events.Of("report").contains("Extract: File " + fx.isoFolder + "/nothere.iso not found"));
    // A member that is not in the archive ends 7z with 0: no error line.
    const QString iso = MakeLiveIso(fx);
    const QString before = fx.ErrorLog();
    EXPECT_TRUE(ExtractWith7z(fx.job, iso, "x", "casper", ""));
    EXPECT_EQ(fx.ErrorLog(), before);
}

namespace {
// The fault an extraction ended with, empty when it ended well.
QString FaultOf(const std::function<void()>& run)
{
    try {
        run();
    } catch (const RuleFault& f) {
        return QString::fromUtf8(f.what());
    }
    return {};
}
} // namespace

TEST(ExtractWith7z, RealSevenZipErrorsAreReported)
{
    JobFixture fx;
    const QString bad = fx.isoFolder + "/broken.7z";
    WriteWholeFile(bad, QByteArray("7z\xBC\xAF\x27\x1C", 6) + QByteArray(100, 'x'));
    // An error status fails the extraction, with 7z's own words.
    const QString fault = FaultOf([&] { ExtractWith7z(fx.job, bad, "x", "a", ""); });
    EXPECT_TRUE(fault.contains("Cannot open the file as [7z] archive")) << fault.toStdString();
    EXPECT_TRUE(fx.ErrorLog().contains("Extract: 7z ended with error 2 on " + bad)) << fx.ErrorLog().toStdString();
    EXPECT_FALSE(fx.events.lines.filter("7z ended with error").isEmpty());
}

TEST(ExtractWith7z, CutImageFailsAndImagesOfOtherTypesAreRefused)
{
    const QString memtest = "/usr/lib/memtest86+/memtest86+x64.iso";
    if (!QFileInfo::exists(memtest))
        GTEST_SKIP() << "memtest86+ image missing";
    JobFixture fx;
    // A broken download: the first MiB of a real image.
    const QString cut = fx.isoFolder + "/memtest-cut.iso";
    WriteWholeFile(cut, ReadWholeFile(memtest).left(1024 * 1024));
    QString fault = FaultOf([&] { ExtractWith7z(fx.job, cut, "e", "boot/floppy.img", "m"); });
    EXPECT_TRUE(fault.contains("7z ended with error 2 on " + cut)) << fault.toStdString();
    EXPECT_TRUE(fault.contains("Data Error")) << fault.toStdString();
    EXPECT_NO_THROW(RequireDiscImage(fx.job, cut)); // still an ISO, only cut short

    // A tar archive named like an image opens as tar: refused before any
    // extraction, naming the file.
    WriteWholeFile(fx.dir.path() + "/t/boot/floppy.img", "not a floppy");
    const QString tar = fx.isoFolder + "/memtest.iso";
    ASSERT_EQ(RunTool("tar", {"-cf", tar, "-C", fx.dir.path() + "/t", "boot"}).exitCode, 0);
    fault = FaultOf([&] { RequireDiscImage(fx.job, tar); });
    EXPECT_TRUE(fault.contains(tar + " is not a disc image: 7z opens it as tar")) << fault.toStdString();
    fault = FaultOf([&] {
        Software e;
        e.IsoPath = fx.isoFolder + "/";
        e.IsoFileName = "memtest.iso";
        ExecuteRule(fx.job, e, "Extract", "e|boot/floppy.img|fromtar");
    });
    EXPECT_TRUE(fault.contains("opens it as tar")) << fault.toStdString();
    EXPECT_FALSE(QFileInfo::exists(fx.Root() + "fromtar/floppy.img"));
    EXPECT_NO_THROW(RequireDiscImage(fx.job, memtest));
    EXPECT_EQ(ArchiveType(TestSevenZip(), memtest), "Iso");
    QString why;
    EXPECT_EQ(ArchiveType(TestSevenZip(), fx.isoFolder + "/memtest-cut.iso.none", &why), "");
}

// An entry whose image is missing or cannot be read fails at its Extract
// rule with the reason (the kernel answers EIO for the unmapped start of a
// process's memory), before 7z is asked: nothing is extracted.
TEST(ExtractWith7z, AMissingOrUnreadableImageFailsItsEntryWithTheReason)
{
    JobFixture fx;
    struct Case {
        QString folder, file, fault;
    } cases[] = {
        {fx.isoFolder + "/", "nothere.iso", "Extract: File " + fx.isoFolder + "/nothere.iso not found"},
        {"/proc/self/", "mem", "Cannot read /proc/self/mem: Input/output error"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file.toStdString());
        const QString fault = FaultOf([&] {
            Software e;
            e.IsoPath = c.folder;
            e.IsoFileName = c.file;
            ExecuteRule(fx.job, e, "Extract", "x|live|entry");
        });
        EXPECT_EQ(fault, c.fault);
        EXPECT_FALSE(QFileInfo::exists(fx.Root() + "entry"));
    }
}

TEST(ExtractWith7z, LinksLeavingTheEntryFolderAreDroppedOnEveryRoad)
{
    struct Road {
        QString mode;
        bool direct;
    };
    for (const Road& road : {Road{"USB", true}, Road{"USB", false}, Road{"ISO", false}}) {
        JobFixture fx(road.mode);
        fx.job.DirectExtraction = road.direct;
        // Rock Ridge only, so 7z sees the links as links.
        const QString tree = fx.dir.path() + "/tree";
        WriteWholeFile(tree + "/live/vmlinuz", "kernel");
        ASSERT_TRUE(QFile::link("vmlinuz", tree + "/live/inside"));
        ASSERT_TRUE(QFile::link("/etc/passwd", tree + "/live/absolute"));
        ASSERT_TRUE(QFile::link("../../../../../etc/passwd", tree + "/live/climbing"));
        ASSERT_TRUE(QFile::link("../../other-entry/secret", tree + "/live/sideways"));
        const QString iso = fx.isoFolder + "/links.iso";
        const ToolResult made = RunTool("genisoimage", {"-quiet", "-R", "-o", iso, tree});
        ASSERT_EQ(made.exitCode, 0) << made.output.toStdString();
        const QString root = fx.job.BuildRoot();
        EXPECT_TRUE(FaultOf([&] { ExtractWith7z(fx.job, iso, "x", "live", "entry"); }).isEmpty())
            << road.mode.toStdString() << road.direct;
        const QString live = root + "entry/live/";
        EXPECT_EQ(ReadWholeFile(live + "vmlinuz"), "kernel");
        EXPECT_TRUE(QFileInfo(live + "inside").isSymLink());
        for (const char* gone : {"absolute", "climbing", "sideways"}) {
            const QFileInfo fi(live + gone);
            EXPECT_FALSE(fi.exists() || fi.isSymLink()) << gone << " " << road.mode.toStdString() << road.direct;
        }
        const QStringList reports = fx.events.Of("report").filter("leads out of its folder");
        EXPECT_GE(reports.size(), 3) << fx.events.lines.join('\n').toStdString();
        EXPECT_TRUE(fx.ErrorLog().contains("leads out of its folder") ||
                    ReadWholeFile(root + "error.log").contains("leads out of its folder"));
    }
}

TEST(ExtractWith7z, OnlyExtractionCommandsAndNoSwitchesFromMembers)
{
    JobFixture fx;
    const QString iso = MakeLiveIso(fx);
    // "a" would add to the archive: refused.
    EXPECT_TRUE(ExtractWith7z(fx.job, iso, "a", "live", ""));
    EXPECT_TRUE(fx.ErrorLog().contains("refused"));
    // A member that looks like a switch stays a member name.
    EXPECT_TRUE(ExtractWith7z(fx.job, iso, "x", "-o" + fx.outside, ""));
    EXPECT_TRUE(QDir(fx.outside).isEmpty());
}

TEST(ExtractWith7z, PathUsbBecomesTheBuildRoot)
{
    JobFixture fx;
    EXPECT_EQ(ReplacePathUsb(fx.job, "Path_USB/boot/a.img"), fx.Root() + "boot/a.img");
    EXPECT_EQ(ReplacePathUsb(fx.job, "path_usbx.img"), fx.Root() + "x.img");
    EXPECT_EQ(ReplacePathUsb(fx.job, "/abs/a.img"), "/abs/a.img");
    // Extraction of an archive that an earlier rule put below the root.
    const QString iso = MakeLiveIso(fx);
    QFile::copy(iso, fx.Root() + "inner.iso");
    EXPECT_TRUE(ExtractWith7z(fx.job, "Path_USB/inner.iso", "e", "live/vmlinuz", "k"));
    EXPECT_EQ(ReadWholeFile(fx.Root() + "k/vmlinuz"), "kernel");
}

TEST(ExtractWith7z, PayloadGivesNoReportLines)
{
    JobFixture fx;
    const QString tree = fx.dir.path() + "/payload";
    WriteWholeFile(tree + "/ISO/isolinux/menu.c32", "c32");
    const QString payload = fx.app.path() + "/VELKO_1";
    // 7z adds ".7z" to a name without extension: build, then rename.
    const ToolResult r = RunTool(TestSevenZip(), {"a", "-t7z", payload + ".7z", "ISO"}, true, tree);
    ASSERT_EQ(r.exitCode, 0) << r.output.toStdString();
    ASSERT_TRUE(QFile::rename(payload + ".7z", payload));
    fx.job.ItemSize = 10;
    EXPECT_TRUE(ExtractWith7z(fx.job, payload, "e", "ISO/isolinux/*.c32", "VELKO"));
    EXPECT_EQ(ReadWholeFile(fx.Root() + "VELKO/menu.c32"), "c32");
    EXPECT_TRUE(fx.events.Of("report").isEmpty());
    EXPECT_FALSE(fx.events.Of("panel1").isEmpty());
    EXPECT_EQ(fx.events.Of("item"), QStringList{"3"});
}

TEST(ExtractWith7z, RefusesOversizeWindowsImageOnFat32)
{
    // A sparse 5 GiB install.wim in a tar archive: 7z lists its full size.
    JobFixture fx("USB");
    const QString tree = fx.dir.path() + "/win";
    QDir().mkpath(tree + "/sources");
    WriteWholeFile(tree + "/sources/boot.wim", "small");
    ASSERT_EQ(RunTool("truncate", {"-s", "5G", tree + "/sources/install.wim"}).exitCode, 0);
    const QString archive = fx.isoFolder + "/win.tar";
    ASSERT_EQ(RunTool("tar", {"-S", "-cf", archive, "-C", tree, "sources"}).exitCode, 0);

    EXPECT_FALSE(WimFitsFat32Local(fx.job, archive));
    EXPECT_TRUE(fx.events.Of("report").join("").contains("sources/install.wim greater than 4gb!"));

    fx.events.lines.clear();
    EXPECT_FALSE(ExtractWith7z(fx.job, archive, "x", "sources", ""));
    EXPECT_FALSE(QFileInfo::exists(fx.Root() + "sources"));

    // NTFS, an ISO job, or a member without "sources" extract as usual.
    fx.job.FileSystem = "NTFS";
    EXPECT_TRUE(ExtractWith7z(fx.job, archive, "e", "sources/boot.wim", ""));
    EXPECT_EQ(ReadWholeFile(fx.Root() + "boot.wim"), "small");
}

TEST(ExtractWith7z, SmallWindowsImageFits)
{
    JobFixture fx("USB");
    const QString tree = fx.dir.path() + "/win";
    WriteWholeFile(tree + "/sources/install.wim", "small");
    const QString archive = fx.isoFolder + "/win.tar";
    ASSERT_EQ(RunTool("tar", {"-cf", archive, "-C", tree, "sources"}).exitCode, 0);
    EXPECT_TRUE(WimFitsFat32Local(fx.job, archive));
    EXPECT_TRUE(ExtractWith7z(fx.job, archive, "x", "sources", ""));
    EXPECT_EQ(ReadWholeFile(fx.Root() + "sources/install.wim"), "small");
}

struct SizeCase {
    const char* what;
    QByteArray chunk;
    qint64 itemSize, itemDoneBefore, totalDone;
    qint64 expectRead;
    QStringList expectEvents;
};

class SizeLineTable : public ::testing::TestWithParam<SizeCase> {};

TEST_P(SizeLineTable, ReadsTheClosingSizeLine)
{
    const SizeCase& c = GetParam();
    RuleContext job;
    EventLog log;
    log.Attach(job);
    job.ItemSize = c.itemSize;
    job.ItemDone = c.itemDoneBefore;
    job.TotalDone = c.totalDone;
    EXPECT_EQ(HandleSizeChunk(job, c.chunk), c.expectRead) << c.what;
    EXPECT_EQ(log.lines, c.expectEvents) << c.what;
}

INSTANTIATE_TEST_SUITE_P(
    Chunks, SizeLineTable,
    ::testing::Values(
        SizeCase{"one mebibyte of four",
                 "Everything is Ok\n\nSize:       1048576\nCompressed: 9\n",
                 4194304,
                 0,
                 0,
                 1048576,
                 {"item:1048576", "total:1048"}},
        SizeCase{"the ISO header lines are not the size line",
                 "Physical Size = 382976\nVolumeSpaceSize: 382976\n",
                 4194304,
                 0,
                 0,
                 -1,
                 {}},
        SizeCase{"header and closing line in one chunk",
                 "Physical Size = 9\n{\nVolumeSpaceSize: 9\n}\nSize:       6\nCompressed: 9\n",
                 100,
                 0,
                 1000,
                 6,
                 {"item:6", "total:1"}},
        SizeCase{"a cut line counts for nothing", "Size:       104", 4194304, 0, 0, -1, {}},
        SizeCase{"the gauge stops one short of the item size", "Size: 500\n", 400, 0, 0, 500, {"item:399", "total:0"}},
        SizeCase{"no item size, no events", "Size: 500\n", 0, 0, 0, 500, {}},
        SizeCase{"no number", "Size: many\n", 100, 0, 0, -1, {}}));
} // namespace

// The checks started ahead answer for the file as it was then: an image
// that changed since (here: replaced by a tar of another size) is checked
// again, and a file nobody asked ahead is checked on the spot.
TEST(ExtractWith7z, DiscChecksStartedAheadAnswerOnlyForTheUnchangedImage)
{
    const QString memtest = "/usr/lib/memtest86+/memtest86+x64.iso";
    if (!QFileInfo::exists(memtest))
        GTEST_SKIP() << "memtest86+ image missing";
    JobFixture fx;
    const QString image = fx.isoFolder + "/live.iso", other = fx.isoFolder + "/other.iso";
    ASSERT_TRUE(QFile::copy(memtest, image));
    WriteWholeFile(fx.dir.path() + "/t/boot/floppy.img", "not a floppy");
    ASSERT_EQ(RunTool("tar", {"-cf", other, "-C", fx.dir.path() + "/t", "boot"}).exitCode, 0);

    StartDiscImageChecks(fx.job, {image, fx.isoFolder + "/missing.iso"});
    EXPECT_NO_THROW(RequireDiscImage(fx.job, image));
    QString fault = FaultOf([&] { RequireDiscImage(fx.job, other); });
    EXPECT_TRUE(fault.contains(other + " is not a disc image: 7z opens it as tar")) << fault.toStdString();

    StartDiscImageChecks(fx.job, {image});
    ASSERT_TRUE(QFile::remove(image));
    ASSERT_TRUE(QFile::copy(other, image));
    fault = FaultOf([&] { RequireDiscImage(fx.job, image); });
    EXPECT_TRUE(fault.contains(image + " is not a disc image: 7z opens it as tar")) << fault.toStdString();
}

// The checks started ahead list every image in one 7z run; an image that
// run does not give as a disc image is checked on its own, so a refusal
// says exactly what a check of that image alone says.
TEST(ExtractWith7z, OneRunGivesEachImageItsTypeAndRefusalsReadAsAlone)
{
    const QString memtest = "/usr/lib/memtest86+/memtest86+x64.iso";
    if (!QFileInfo::exists(memtest))
        GTEST_SKIP() << "memtest86+ image missing";
    JobFixture fx;
    const QString iso = fx.isoFolder + "/live one.iso", tar = fx.isoFolder + "/tar.iso",
                  junk = fx.isoFolder + "/junk.iso", starred = fx.isoFolder + "/live*.iso";
    ASSERT_TRUE(QFile::copy(memtest, iso));
    ASSERT_TRUE(QFile::copy(memtest, starred));
    WriteWholeFile(fx.dir.path() + "/t/boot/floppy.img", "not a floppy");
    ASSERT_EQ(RunTool("tar", {"-cf", tar, "-C", fx.dir.path() + "/t", "boot"}).exitCode, 0);
    WriteWholeFile(junk, "no archive at all");

    const QHash<QString, QString> types = ArchiveTypes(TestSevenZip(), {iso, tar, junk, starred});
    EXPECT_EQ(types.value(iso), "Iso");
    EXPECT_EQ(types.value(tar), "tar");
    EXPECT_FALSE(types.contains(junk));    // 7z cannot open it
    EXPECT_FALSE(types.contains(starred)); // a pattern for 7z, not a name
    EXPECT_TRUE(ArchiveTypes(TestSevenZip(), {}).isEmpty());

    StartDiscImageChecks(fx.job, {iso, tar, junk, starred});
    EXPECT_NO_THROW(RequireDiscImage(fx.job, iso));
    EXPECT_NO_THROW(RequireDiscImage(fx.job, starred));
    for (const QString& refused : {tar, junk}) {
        const QString ahead = FaultOf([&] { RequireDiscImage(fx.job, refused); });
        RuleContext alone;
        alone.Program = fx.job.Program;
        const QString lone = FaultOf([&] { RequireDiscImage(alone, refused); });
        EXPECT_FALSE(ahead.isEmpty()) << refused.toStdString();
        EXPECT_EQ(ahead, lone);
    }
}

namespace {
// A 7z whose listings answer late, so that the checks started ahead are
// still running when the extraction comes.
QString SlowListingSevenZip(const QString& folder)
{
    const QString path = folder + "/7z-slow-listing";
    WriteWholeFile(path, "#!/bin/sh\n[ \"$1\" = l ] && sleep 3\nexec '" + TestSevenZip().toUtf8() + "' \"$@\"\n");
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    return path;
}

// A tar that carries the volume descriptor of an ISO 9660 disc in its
// first member's data, at byte 32768: 7z still opens it as tar.
QString TarLookingLikeADisc(const QString& folder, const QString& name)
{
    QByteArray pad(65536, '\0');
    pad.replace(32768 - 512, 6,
                QByteArray("\x01"
                           "CD001",
                           6));
    WriteWholeFile(folder + "/sig/pad.bin", pad);
    WriteWholeFile(folder + "/sig/boot/floppy.img", "not a floppy");
    const QString tar = folder + "/" + name;
    RunTool("tar", {"-cf", tar, "-C", folder + "/sig", "pad.bin", "boot"});
    return tar;
}
} // namespace

// While the check of all the images runs, an image that carries a disc's
// volume descriptors is extracted at once and judged after: a real disc
// passes, a tar dressed as one is refused in the words a check before the
// extraction gives (what came out is taken back by the entry's failure).
// Without a disc's descriptors, or once the verdict is in, the check comes
// first as always.
TEST(ExtractWith7z, ImageWithADiscSignatureIsExtractedWhileItsCheckRuns)
{
    const QString memtest = "/usr/lib/memtest86+/memtest86+x64.iso";
    if (!QFileInfo::exists(memtest))
        GTEST_SKIP() << "memtest86+ image missing";
    JobFixture fx;
    fx.job.Program.sevenZip = SlowListingSevenZip(fx.dir.path());
    const QString disc = fx.isoFolder + "/disc.iso", plainTar = fx.isoFolder + "/plain.iso";
    ASSERT_TRUE(QFile::copy(memtest, disc));
    const QString dressed = TarLookingLikeADisc(fx.isoFolder, "dressed.iso");
    ASSERT_EQ(RunTool("tar", {"-cf", plainTar, "-C", fx.isoFolder + "/sig", "boot"}).exitCode, 0);
    EXPECT_FALSE(DiscVerdictMayFollow(fx.job, disc)); // no checks started

    StartDiscImageChecks(fx.job, {disc, dressed, plainTar});
    struct Case {
        QString image;
        bool early;
    };
    for (const Case& c :
         {Case{disc, true}, Case{dressed, true}, Case{plainTar, false}, Case{fx.isoFolder + "/missing.iso", false}})
        EXPECT_EQ(DiscVerdictMayFollow(fx.job, c.image), c.early) << c.image.toStdString();

    const auto extract = [&](const QString& image, const QString& into) {
        return FaultOf([&] {
            Software e;
            e.IsoPath = fx.isoFolder + "/";
            e.IsoFileName = QFileInfo(image).fileName();
            ExecuteRule(fx.job, e, "Extract", "e|boot/floppy.img|" + into);
        });
    };
    const QString fault = extract(dressed, "fromdressed");
    EXPECT_TRUE(fault.contains(dressed + " is not a disc image: 7z opens it as tar")) << fault.toStdString();
    EXPECT_TRUE(QFileInfo::exists(fx.Root() + "fromdressed/floppy.img")); // out before the verdict
    EXPECT_TRUE(extract(disc, "fromdisc").isEmpty());
    EXPECT_TRUE(QFileInfo::exists(fx.Root() + "fromdisc/floppy.img"));
    EXPECT_FALSE(DiscVerdictMayFollow(fx.job, disc)); // the verdict is in
    EXPECT_TRUE(extract(plainTar, "fromplain").contains("opens it as tar"));
    EXPECT_FALSE(QFileInfo::exists(fx.Root() + "fromplain/floppy.img"));
}

// When every image carries a disc's descriptors, an image is judged by the
// type its own extraction gives: no listing runs for it. (An image its
// extraction names otherwise is judged by a listing, as above.)
TEST(ExtractWith7z, AnImageItsExtractionNamesADiscNeedsNoListing)
{
    const QString memtest = "/usr/lib/memtest86+/memtest86+x64.iso";
    if (!QFileInfo::exists(memtest))
        GTEST_SKIP() << "memtest86+ image missing";
    JobFixture fx;
    const QString log = fx.dir.path() + "/7z-runs.log", logging = fx.dir.path() + "/7z-logging";
    WriteWholeFile(logging,
                   "#!/bin/sh\necho \"$1\" >> '" + log.toUtf8() + "'\nexec '" + TestSevenZip().toUtf8() + "' \"$@\"\n");
    QFile::setPermissions(logging, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    fx.job.Program.sevenZip = logging;
    const QString disc = fx.isoFolder + "/disc.iso";
    ASSERT_TRUE(QFile::copy(memtest, disc));

    StartDiscImageChecks(fx.job, {disc});
    Software e;
    e.IsoPath = fx.isoFolder + "/";
    e.IsoFileName = "disc.iso";
    EXPECT_TRUE(FaultOf([&] { ExecuteRule(fx.job, e, "Extract", "e|boot/floppy.img|fromdisc"); }).isEmpty());
    EXPECT_TRUE(QFileInfo::exists(fx.Root() + "fromdisc/floppy.img"));
    EXPECT_EQ(ReadWholeFile(log), "e\n"); // the extraction alone
}

namespace {
// The events, with 7z's output taken as one text: how it was cut into
// chunks depends on the moment, not on the run.
QString Normalised(const QStringList& events)
{
    QString out;
    bool inReport = false;
    for (const QString& e : events) {
        const bool report = e.startsWith("report:");
        if (!(report && inReport))
            out += "\n" + e.section(':', 0, 0) + ":";
        out += report ? e.mid(7) : e.section(':', 1);
        inReport = report;
    }
    return out;
}

struct AheadOutcome {
    QStringList events;
    QMap<QString, QByteArray> tree;
    QString fault;
    int taken = 0;
};

// One Extract rule of the image's members into "entry"; with ahead, its 7z
// run is started before, and meanwhile happens between the start and the
// rule's turn (in the build: while the entry before is installed).
AheadOutcome ExtractOnce(const QString& image, bool ahead, const std::function<void(JobFixture&)>& meanwhile,
                         const QString& aheadMembers = "live/*")
{
    JobFixture fx;
    StartDiscImageChecks(fx.job, {image});
    fx.job.Ahead = std::make_shared<ExtractAhead>(fx.Root());
    if (ahead)
        ExtractAheadOfTurn(fx.job, image, "x", aheadMembers, "entry");
    if (meanwhile)
        meanwhile(fx);
    Software e;
    e.IsoPath = QFileInfo(image).absolutePath() + "/";
    e.IsoFileName = QFileInfo(image).fileName();
    AheadOutcome out;
    out.fault = FaultOf([&] { ExecuteRule(fx.job, e, "Extract", "x|live/*|entry"); });
    out.taken = fx.job.Ahead->Taken();
    fx.job.Ahead.reset(); // what was not taken goes
    out.events = fx.events.lines;
    out.tree = TreeContents(fx.Root());
    return out;
}
} // namespace

// A run that went ahead of its turn stands for the run due then only when it
// is that very run and nothing changed meanwhile; either way the rule ends
// as it ends without it: the same events, the same tree, the same failure,
// and no private folder left.
TEST(ExtractAhead, StandsForTheRunOnlyWhenNothingChangedAndEndsTheSameEitherWay)
{
    QTemporaryDir images;
    WriteWholeFile(images.path() + "/tree/live/vmlinuz", QByteArray(300000, 'k'));
    WriteWholeFile(images.path() + "/tree/live/initrd.img", QByteArray(200000, 'i'));
    WriteWholeFile(images.path() + "/tree/pool/other.deb", "not taken");
    const QString image = images.path() + "/live.iso";
    MakeIso(images.path() + "/tree", image);
    const QString cut = images.path() + "/cut.iso";
    WriteWholeFile(cut, ReadWholeFile(image).left(40000));

    struct Case {
        const char* what;
        QString image;
        std::function<void(JobFixture&)> meanwhile;
        QString aheadMembers;
        int taken;
    };
    const std::function<void(JobFixture&)> nothing;
    const QList<Case> cases = {
        {"nothing changed", image, nothing, "live/*", 1},
        {"the entry before made the folder", image,
         [](JobFixture& fx) { WriteWholeFile(fx.Root() + "entry/before.txt", "the entry before"); }, "live/*", 0},
        {"other members went ahead", image, nothing, "live/vmlinuz", 0},
        {"the image changed", image,
         [&](JobFixture&) {
             QFile f(image);
             ASSERT_TRUE(f.open(QIODevice::Append));
             f.write(QByteArray(2048, '\0'));
         },
         "live/*", 0},
        {"7z fails on the image", cut, nothing, "live/*", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QByteArray original = ReadWholeFile(c.image);
        const AheadOutcome withAhead = ExtractOnce(c.image, true, c.meanwhile, c.aheadMembers);
        WriteWholeFile(c.image, original);
        const AheadOutcome without = ExtractOnce(c.image, false, c.meanwhile);
        WriteWholeFile(c.image, original);
        EXPECT_EQ(withAhead.taken, c.taken);
        EXPECT_EQ(without.taken, 0);
        EXPECT_EQ(withAhead.fault, without.fault);
        EXPECT_EQ(Normalised(withAhead.events).toStdString(), Normalised(without.events).toStdString());
        EXPECT_EQ(withAhead.tree.keys().join(' ').toStdString(), without.tree.keys().join(' ').toStdString());
        EXPECT_TRUE(withAhead.tree == without.tree);
        for (const QString& path : withAhead.tree.keys())
            EXPECT_FALSE(path.contains(".velko-")) << path.toStdString();
    }
    EXPECT_TRUE(ExtractOnce(image, false, nothing).tree.contains("entry/live/vmlinuz"));
    EXPECT_FALSE(ExtractOnce(cut, false, nothing).fault.isEmpty());
}

// Runs that cannot go ahead are never started: a folder that already
// exists, members for the drive's root or a Windows image, an image its
// check refused, the build root itself or a place outside it.
TEST(ExtractAhead, StartsOnlyRunsNothingElseCanMeet)
{
    QTemporaryDir images;
    WriteWholeFile(images.path() + "/tree/live/vmlinuz", QByteArray(1000, 'k'));
    const QString image = images.path() + "/live.iso";
    MakeIso(images.path() + "/tree", image);
    WriteWholeFile(images.path() + "/t/live/vmlinuz", "a tar");
    const QString tar = images.path() + "/tar.iso";
    ASSERT_EQ(RunTool("tar", {"-cf", tar, "-C", images.path() + "/t", "live"}).exitCode, 0);
    struct Case {
        const char* what;
        QString image, members, folder;
        bool starts = false;
    };
    for (const Case& c :
         {Case{"a folder still missing", image, "live/*", "entry", true},
          Case{"the folder exists", image, "live/*", "there"}, Case{"drive root members", image, "./live/*", "entry"},
          Case{"a Windows image's sources", image, "sources/*", "entry"},
          Case{"a refused image", tar, "live/*", "entry"}, Case{"the root itself", image, "live/*", ""},
          Case{"out of the build root", image, "live/*", "../outside"}}) {
        SCOPED_TRACE(c.what);
        JobFixture fx;
        QDir().mkpath(fx.Root() + "there");
        StartDiscImageChecks(fx.job, {c.image});
        FaultOf([&] { RequireDiscImage(fx.job, c.image); }); // the verdict is in
        fx.job.Ahead = std::make_shared<ExtractAhead>(fx.Root());
        ExtractAheadOfTurn(fx.job, c.image, "x", c.members, c.folder);
        bool started = false;
        for (const QString& n : QDir(fx.Root()).entryList(QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot))
            started = started || n.startsWith(".ahead.velko-");
        EXPECT_EQ(started, c.starts);
    }
}
