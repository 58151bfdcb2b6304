// The readers of the burner tool's output, on recorded LC_ALL=C runs of
// cdrskin 1.5.4 (fixtures/emulated-*: a file-backed emulated drive on this
// machine; fixtures/realdrive-*: real drives, in the tool's documented
// format) and on the edge cases of single lines.
#include "core/utils.h"
#include "mediatools/burnedTh.h"
#include "mediatools/burner_parse.h"
#include "testutil.h"

#include <gtest/gtest.h>

namespace {
QString Fixture(const char* name)
{
    return QString::fromUtf8(ReadWholeFile(SourceDir() + "/tests/mediatools/fixtures/" + QString::fromLatin1(name)));
}
} // namespace

TEST(BurnerWord, CountsRunsOfDelimitersAsOneGapAndSkipsLeadingOnes)
{
    struct Case {
        const char* text;
        int n;
        const char* delimiters;
        const char* word;
    };
    const Case cases[] = {
        {"  a  b c", 1, " ", "a"},
        {"  a  b c", 2, " ", "b"},
        {"  a  b c", 4, " ", ""},
        {"Vendor_info    : 'YOYODYNE'", 2, "'", "YOYODYNE"},
        {"Mountedmediaclass:DVD", 2, ":", "DVD"},
        {"\t1,0,0\t  100)", 1, "\t", "1,0,0"},
        {"", 1, " ", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(BurnerWord(QString::fromUtf8(c.text), c.n, QString::fromLatin1(c.delimiters)), c.word) << c.text;
}

TEST(BurnerScan, TheLastCdRomLineGivesTheAddress)
{
    struct Case {
        QString output;
        QString device;
        int lines;
    };
    const Case cases[] = {
        // Two drives: the second one's address; both lines kept for the report.
        {Fixture("realdrive-scanbus.txt"), "1,0,0", 2},
        // A line that starts with a tab, the address, a tab and "100)".
        {"\t1,0,0\t  100) 'VENDOR' 'MODEL' 'REV' Removable CD-ROM\n", "1,0,0", 1},
        // The emulated drive is not on any bus: no writer.
        {Fixture("emulated-scanbus.txt"), "", 0},
        {"", "", 0},
    };
    for (const Case& c : cases) {
        const BurnerScan scan = ParseBurnerScan(c.output);
        EXPECT_EQ(scan.device, c.device) << c.output.toStdString();
        EXPECT_EQ(scan.lines.size(), c.lines);
    }
    const BurnerScan two = ParseBurnerScan(Fixture("realdrive-scanbus.txt"));
    EXPECT_TRUE(two.lines[0].contains("HL-DT-ST"));
    EXPECT_TRUE(two.lines[1].contains("PIONEER"));
}

TEST(BurnerDriveCheck, VendorModelAndWriterFromRecordedRuns)
{
    struct Case {
        const char* fixture;
        bool writer;
        QString vendor, model;
    };
    const Case cases[] = {
        // The emulated drive names no rewritable kind, yet vendor and model read.
        {"emulated-checkdrive.txt", false, "YOYODYNE", "WARP DRIVE"},
        // Vendor and model come as extracted; the window trims them.
        {"realdrive-checkdrive.txt", true, "PIONEER ", "DVD-RW  DVR-219L"},
        // "dev= X" as two words: the tool finds no drive.
        {"emulated-checkdrive-two-words.txt", false, "", ""},
    };
    for (const Case& c : cases) {
        const BurnerDriveCheck d = ParseDriveCheck(Fixture(c.fixture));
        EXPECT_EQ(d.writer, c.writer) << c.fixture;
        EXPECT_EQ(d.vendor, c.vendor) << c.fixture;
        EXPECT_EQ(d.model, c.model) << c.fixture;
    }
    EXPECT_EQ(ParseDriveCheck("Identification : 'ABC'\n").model, "ABC");
}

TEST(BurnerMedia, ClassTypeSizeStatusAndEraseFromRecordedRuns)
{
    struct Case {
        const char* fixture;
        QString mediaClass, type, status;
        bool erasable;
        bool hasSize;
        qint64 size;
    };
    const Case cases[] = {
        {"emulated-media-info-blank.txt", "Unknownclass(profile0xFFFF)", "stdio", "empty", true, false, 0},
        {"emulated-media-info-complete.txt", "Unknownclass(profile0xFFFF)", "stdio", "complete", true, false, 0},
        {"realdrive-media-info-cdrw-complete.txt", "CD", "CD-RW", "complete", true, false, 0},
        // "Disk Is not erasable" names the word but enables nothing.
        {"realdrive-media-info-dvdr-blank.txt", "DVD", "DVD+R", "empty", false, true, 2295104LL * 1024},
        // "dev= X" as two words: no drive, nothing read.
        {"emulated-checkdrive-two-words.txt", "", "", "", false, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fixture);
        const BurnerMedia m = ParseMediaInfo(Fixture(c.fixture));
        EXPECT_EQ(m.mediaClass, c.mediaClass);
        EXPECT_EQ(m.type, c.type);
        EXPECT_EQ(m.status, c.status);
        EXPECT_EQ(m.erasable, c.erasable);
        EXPECT_EQ(m.hasSize, c.hasSize);
        EXPECT_EQ(m.sizeBytes, c.size);
    }
    const BurnerMedia dvd = ParseMediaInfo(Fixture("realdrive-media-info-dvdr-blank.txt"));
    EXPECT_EQ(dvd.report, (QStringList{" Class: DVD", " Type: DVD+R", " Disk Is not erasable", " Status: empty",
                                       " Size: " + FormatSize(2295104.0 * 1024)}));
}

TEST(BurnerMedia, SingleLineEdgeCases)
{
    const BurnerMedia m = ParseMediaInfo("Mounted media class:      DVD\n"
                                         "Remaining writable size:            1000\n"
                                         "  Is not erasable\n");
    EXPECT_EQ(m.mediaClass, "DVD");
    EXPECT_EQ(m.sizeBytes, 1024000);
    EXPECT_TRUE(m.report.contains(" Size: " + FormatSize(1024000.0)));
    EXPECT_FALSE(m.erasable);
    EXPECT_EQ(m.erasableLines, QStringList{"  Is not erasable"});
    // A size that is not all digits counts as 0.
    EXPECT_EQ(ParseMediaInfo("Remaining writable size: 12x\n").sizeBytes, 0);
    EXPECT_TRUE(ParseMediaInfo("Disk Is erasable\r\n").erasable);
    EXPECT_EQ(ParseMediaInfo("disk status:              incomplete\n").status, "incomplete");
}

TEST(BurnerSpeeds, ItemsPerClassFromBothForms)
{
    struct Case {
        QString output;
        QString mediaClass;
        QStringList items;
    };
    const Case cases[] = {
        {Fixture("realdrive-list-speeds-cd.txt"), "CD", {"10 X", "16 X", "24 X", "32 X", "40 X"}},
        {Fixture("realdrive-list-speeds-dvd.txt"), "DVD", {"4 X", "8 X", "16 X"}},
        // A class without a divisor: the media the tool names decides.
        {Fixture("realdrive-list-speeds-dvd.txt"), "Unknownclass(profile0xFFFF)", {"4 X", "8 X", "16 X"}},
        // The capability form: four blanks, "Write speed # 0:", kB/s as the fifth word.
        {"    Write speed # 0:  7056 kB/s\n", "CD", {"40 X"}},
        {"    Write speed # 0:  7056 kB/s\n", "DVD", {"5 X"}},
        {"    Write speed # 0:  7056 kB/s\n", "BD", {"1 X"}},
        // ... and without a class nothing to divide by.
        {"    Write speed # 0:  7056 kB/s\n", "", {}},
        // One blank before the words does not match; a fifth word that is not
        // digits and a speed of 0 are skipped.
        {" Write speed # 0:  7056 kB/s\n"
         "    Write speed # 1:  70x6 kB/s\n"
         "    Write speed # 2:  0 kB/s\n",
         "CD",
         {}},
        // The emulated drive lists none (exit 17).
        {Fixture("emulated-list-speeds.txt"), "CD", {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(SpeedItems(ParseWriteSpeeds(c.output), c.mediaClass), c.items)
            << c.output.toStdString() << " / " << c.mediaClass.toStdString();
}

TEST(BurnerSpeeds, HalfGoesToTheEvenNeighbour)
{
    // 264 / 176 = 1.5 -> 2; 440 / 176 = 2.5 -> 2; 616 / 176 = 3.5 -> 4.
    for (auto [kbps, x] : {std::pair{264, 2}, std::pair{440, 2}, std::pair{616, 4}, std::pair{7056, 40}})
        EXPECT_EQ(SpeedFactor(BurnerSpeed{kbps, QChar()}, "CD"), x) << kbps;
    EXPECT_EQ(SpeedDivisor("CD"), 176);
    EXPECT_EQ(SpeedDivisor("DVD"), 1385);
    EXPECT_EQ(SpeedDivisor("BD"), 5645);
    EXPECT_EQ(SpeedDivisor("cd"), 0);
}

TEST(BurnerErrors, LastErrorLineOfRecordedFailures)
{
    struct Case {
        QString output;
        QString line;
    };
    const Case cases[] = {
        {Fixture("emulated-burn-readonly.txt"), "cdrskin: FATAL : burning failed."},
        {Fixture("emulated-burn-noimage.txt"), "cdrskin: FATAL : failed to attach fifo."},
        {Fixture("emulated-checkdrive-two-words.txt"),
         "cdrskin: FATAL : No drive found. Cannot perform desired operation."},
        {Fixture("emulated-list-speeds.txt"), "cdrskin: SORRY: Cannot obtain speed list info"},
        // Runs that went well name no error: their last line stands.
        {Fixture("emulated-burn.txt"), "cdrskin: burning done"},
        {Fixture("emulated-blank.txt"), "cdrskin: NOTE : blank=... : media was already blank (and still is)"},
        {"Sorry, try again.\nsudo: 1 incorrect password attempt\n", "sudo: 1 incorrect password attempt"},
        {"something\n\n", "something"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(LastErrorLine(c.output), c.line);
}

TEST(BurnerDevice, OnlyTheScansFormsReachTheTool)
{
    struct Case {
        const char* device;
        bool emulated;
        bool allowed;
    };
    const Case cases[] = {
        {"1,0,0", false, true},
        {"/dev/sr0", false, true},
        {"", false, true},
        {"stdio:/tmp/x/target.iso", true, true},
        {"stdio:/tmp/x/target.iso", false, false},
        {"stdio:relative", true, false},
        {"1,0,0 -blank=all", false, false},
        {"/dev/sda", false, false},
        {"-eject", false, false},
        {"ATA:1,0,0", false, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(BurnerDeviceAllowed(QString::fromLatin1(c.device), c.emulated), c.allowed) << c.device;
}

TEST(BurnArguments, SpeedDeviceAndSizeEachOneArgumentAndTheImageFromStandardInput)
{
    BurnJob job;
    job.Operation = "burn";
    job.Device = "1,0,0";
    job.IsoPath = "/home/u/my images/velko.iso";
    job.Tool = BurnerTool{"cdrskin", {"--allow_emulated_drives"}};
    struct Case {
        const char* speed;
        QStringList args;
    };
    // The path is never the tool's: it reads the file the program opened.
    const QStringList tail = {"-v", "-dao", "-driveropts=burnfree", "-eject", "dev=1,0,0", "tsize=3543040", "-"};
    const Case cases[] = {
        {"8", QStringList{"--allow_emulated_drives", "speed=8"} + tail},
        {"Auto", QStringList{"--allow_emulated_drives"} + tail},
        {"", QStringList{"--allow_emulated_drives"} + tail},
        {"8 -blank=all", QStringList{"--allow_emulated_drives"} + tail},
    };
    for (const Case& c : cases) {
        job.Speed = c.speed;
        EXPECT_EQ(BurnArguments(job, 3543040), c.args) << c.speed;
    }
    job.Operation = "erase";
    EXPECT_EQ(BurnArguments(job), (QStringList{"--allow_emulated_drives", "-blank=minimal", "dev=1,0,0"}));
}
