// Whole build jobs that fail: a broken image, a full drive, a full output
// folder, a read error. Each must end with its failure, say why, and leave
// the drive's record and menus describing only what is on the drive.
#include "builder/content_build.h"
#include "builder/rules.h"
#include "core/file_primitives.h"
#include "core/logs.h"
#include "core/po_file.h"
#include "core/utils.h"
#include "core/xmlfile.h"
#include "whole_driver.h"

#include <QDirIterator>
#include <gtest/gtest.h>

namespace {

const char* kMemtestIso = "/usr/lib/memtest86+/memtest86+x64.iso";
const char* kIpxeIso = "/usr/lib/ipxe/ipxe.iso";

QStringList RecordIds(const QString& drive)
{
    QStringList ids;
    pugi::xml_document doc;
    const QByteArray text = ReadWholeFile(drive + "/VELKO/software.xml");
    if (text.isEmpty() || !ParseXml(text, doc))
        return ids;
    for (pugi::xml_node n : doc.child("ISOs").children())
        ids << n.attribute("ID").value();
    return ids;
}

// Every menu file on the drive, joined: what the menus offer.
QString MenuTexts(const QString& drive)
{
    QString all;
    QDirIterator it(drive, {"*.cfg"}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext())
        all += QString::fromLatin1(ReadWholeFile(it.next()));
    return all;
}

QStringList FilesBelow(const QString& folder)
{
    QStringList out;
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext())
        out << it.next().mid(folder.size() + 1);
    out.sort();
    return out;
}

// Tmpfs data is kept in whole pages.
qint64 PagedBytes(const QString& folder, const QStringList& skipTops = {})
{
    qint64 sum = 0;
    for (const QString& rel : FilesBelow(folder)) {
        if (skipTops.contains(rel.section('/', 0, 0)))
            continue;
        sum += (QFileInfo(folder + "/" + rel).size() + 4095) / 4096 * 4096;
    }
    return sum;
}

struct FailTest : ::testing::Test {
    JobProgramFolder app;
    CatalogLists cat;
    void SetUp() override
    {
        if (!app.HasPayload() || !QFileInfo::exists(kMemtestIso) || !QFileInfo::exists(kIpxeIso))
            GTEST_SKIP() << "payload, memtest86+ or iPXE image missing";
        cat = LoadShippedCatalogs(app.Context());
        ASSERT_FALSE(cat.CatalogDER.isEmpty());
    }
    // iPXE first, then Memtest86+ bound to memtestIso.
    SoftwareList Selection(const QString& memtestIso)
    {
        SoftwareList l{BoundClone(cat, "s-uti-ipxe-01", kIpxeIso),
                       BoundClone(cat, "s-uti-memtest86plus-01", memtestIso)};
        for (const SoftwarePtr& e : l)
            EXPECT_TRUE(e) << "entry missing from the shipped catalogs";
        return l;
    }
};

void ExpectFailureEnding(const JobOutcome& out)
{
    EXPECT_TRUE(out.buildError) << out.Report().toStdString();
    EXPECT_FALSE(out.usbDone);
    EXPECT_FALSE(out.isoDone);
    EXPECT_EQ(out.order, (QStringList{"start", "stop", "error"}));
    EXPECT_FALSE(out.stopSuccess);
    EXPECT_TRUE(out.menuEnabled);
    EXPECT_FALSE(out.Report().contains("Bootable!"));
    EXPECT_FALSE(out.statuses.contains(" Finish"));
}

} // namespace

// A broken download (the first MiB of a real image) and a tar archive named
// ".iso", on each road: the entry fails with its name and 7z's words, and no
// record, menu or file of it stays on the drive.
TEST_F(FailTest, BrokenImageFailsItsEntryOnEveryRoad)
{
    QTemporaryDir images;
    const QString cut = images.path() + "/memtest-cut.iso";
    WriteWholeFile(cut, ReadWholeFile(kMemtestIso).left(1024 * 1024));
    WriteWholeFile(images.path() + "/t/boot/floppy.img", QByteArray(4096, 'f'));
    WriteWholeFile(images.path() + "/t/EFI/BOOT/bootx64.efi", QByteArray(4096, 'e'));
    const QString tar = images.path() + "/memtest-tar.iso";
    ASSERT_EQ(RunTool("tar", {"-cf", tar, "-C", images.path() + "/t", "boot", "EFI"}).exitCode, 0);

    struct Case {
        QString image;
        QString why;
    };
    enum class Road { Direct, Staging, Iso };
    for (const Case& c : {Case{cut, "Data Error"}, Case{tar, "opens it as tar"}})
        for (Road road : {Road::Direct, Road::Staging, Road::Iso}) {
            const std::string label = c.image.toStdString() + " road " + std::to_string(int(road));
            QTemporaryDir drive, isoOut;
            const QString iso = isoOut.path() + "/velko.iso";
            CreateTh* job = road == Road::Iso
                                ? NewIsoJob(app.Context(), iso, Selection(c.image), cat, false)
                                : NewUsbJobAt(app.Context(), drive.path(), drive.path() + "/part.img", "VELKO",
                                              Selection(c.image), cat, road == Road::Direct, false);
            const JobOutcome out = RunJob(job);
            SCOPED_TRACE(label + "\n" + out.Report().toStdString());
            ExpectFailureEnding(out);
            EXPECT_TRUE(out.Report().contains("Memtest86+: ")) << label;
            EXPECT_TRUE(out.Report().contains(c.why)) << label;
            EXPECT_TRUE(out.Report().contains(c.image)) << label;
            if (road == Road::Iso) {
                EXPECT_FALSE(QFileInfo::exists(iso));
                EXPECT_TRUE(FilesBelow(isoOut.path()).isEmpty());
                continue;
            }
            const QString D = drive.path();
            // Memtest86+'s extraction may have gone ahead while iPXE was
            // installed: nothing of it stays in a private folder either.
            for (const QString& top : {D, app.path() + "/Temp"})
                for (const QString& n : QDir(top).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot))
                    EXPECT_FALSE(n.contains(".velko-")) << label << " " << n.toStdString();
            EXPECT_FALSE(RecordIds(D).contains("s-uti-memtest86plus-01")) << label;
            EXPECT_FALSE(QFileInfo::exists(D + "/memtest86")) << label;
            EXPECT_FALSE(ReadWholeFile(D + "/VELKO/_uninstall").contains("memtest86")) << label;
            EXPECT_FALSE(MenuTexts(D).contains("memtest86/")) << label;
            EXPECT_FALSE(QFileInfo::exists(D + "/.disk/info"));
            if (road == Road::Direct) {
                // iPXE was finished before: it is on the drive, recorded and
                // in the menus rebuilt from the record.
                EXPECT_EQ(RecordIds(D), QStringList{"s-uti-ipxe-01"}) << label;
                EXPECT_EQ(ReadWholeFile(D + "/VELKO/software.xml"), ReadWholeFile(D + "/VELKO/software.xml.back"));
                EXPECT_TRUE(QFileInfo::exists(D + "/ipxe/ipxe.krn"));
                EXPECT_TRUE(ReadWholeFile(D + "/VELKO/_uninstall").contains("ipxe"));
                EXPECT_TRUE(MenuTexts(D).contains("/ipxe/ipxe.krn")) << label;
                EXPECT_TRUE(out.Report().contains("Left on the drive and recorded as installed: iPXE"));
                // The drive's error log keeps the account of the failure.
                EXPECT_TRUE(ReadWholeFile(D + "/error.log").contains(c.image.toUtf8())) << label;
            } else {
                // The staging road never reached the drive.
                EXPECT_TRUE(FilesBelow(D).isEmpty()) << FilesBelow(D).join(' ').toStdString();
                EXPECT_TRUE(out.Report().contains("Nothing of this build was recorded on the drive"));
            }
        }
}

// The staging road onto a drive with room for the shared files and iPXE
// but not for Memtest86+: the copy stops with the system's reason, iPXE is
// recorded and in the menus, no file of Memtest86+ and no cut file stays.
TEST_F(FailTest, FullDriveOnTheStagingAndDirectRoads)
{
    // How much the shared files and iPXE take, from a content build alone.
    QTemporaryDir measureDrive;
    qint64 shared = 0, ipxe = 0;
    {
        RuleContext ctx;
        ctx.Program = app.Context();
        ctx.MountPoint = measureDrive.path();
        ctx.TempFolder = app.path() + "/Temp";
        ctx.JobMode = "USB";
        ctx.FileSystem = "FAT32";
        SoftwareList list = Selection(kMemtestIso);
        ContentJob cj;
        cj.Ctx = &ctx;
        cj.IsoList = &list;
        cj.CatalogDer = cat.CatalogDER;
        ASSERT_TRUE(BuildContent(cj));
        shared = PagedBytes(ctx.TempFolder, {"ipxe", "memtest86"});
        ipxe = PagedBytes(ctx.TempFolder + "/ipxe");
    }
    // Room for the shared files, iPXE (while it is installed directly, also
    // the 864 KiB efi.img it unpacks and removes again), records and menus;
    // Memtest86+ needs 1.6 MB more than is then left.
    const qint64 room = shared + ipxe + 884736 + 256 * 1024;
    const QString size = QString::number((room + 4095) / 4096 * 4) + "k";

    for (bool direct : {false, true}) {
        SmallTmpfs drive(size);
        if (!drive.mounted)
            GTEST_SKIP() << "cannot mount a tmpfs here: the full-drive roads need root";
        const QString D = drive.path();
        const JobOutcome out = RunJob(
            NewUsbJobAt(app.Context(), D, D + "/part.img", "VELKO", Selection(kMemtestIso), cat, direct, false));
        SCOPED_TRACE(std::string(direct ? "direct" : "staging") + "\n" + out.Report().toStdString());
        ExpectFailureEnding(out);
        EXPECT_TRUE(out.Report().contains("No space left on device"));
        // The last line names the full folder.
        EXPECT_TRUE(out.reports.last().startsWith("No space left on " + D)) << out.reports.last().toStdString();
        EXPECT_FALSE(out.Report().contains("Unknown error"));
        EXPECT_EQ(RecordIds(D), QStringList{"s-uti-ipxe-01"});
        EXPECT_EQ(ReadWholeFile(D + "/VELKO/software.xml"), ReadWholeFile(D + "/VELKO/software.xml.back"));
        EXPECT_TRUE(ReadWholeFile(D + "/VELKO/_uninstall").contains("ipxe"));
        EXPECT_FALSE(ReadWholeFile(D + "/VELKO/_uninstall").contains("memtest86"));
        EXPECT_TRUE(out.Report().contains("Left on the drive and recorded as installed: iPXE"));
        const QString menus = MenuTexts(D);
        EXPECT_TRUE(menus.contains("/ipxe/ipxe.krn"));
        EXPECT_FALSE(menus.contains("memtest86/"));
        EXPECT_FALSE(QFileInfo::exists(D + "/memtest86"));
        EXPECT_EQ(QFileInfo(D + "/ipxe/ipxe.krn").size(), 306521);
        EXPECT_FALSE(QFileInfo::exists(D + "/.disk/info"));
        // No cut file under a final name, no temp file left.
        for (const QString& rel : FilesBelow(D)) {
            EXPECT_FALSE(rel.contains(".velko-")) << rel.toStdString();
            const QFileInfo staged(app.path() + "/Temp/" + rel);
            if (!direct && staged.isFile() && !rel.startsWith("VELKO/software.xml")) {
                EXPECT_EQ(QFileInfo(D + "/" + rel).size(), staged.size()) << rel.toStdString();
            }
        }
    }
}

// The first image carries an ISO 9660 volume descriptor but is a tar: it
// is extracted while the check of the images still runs (the check's 7z
// answers late here), then refused in the check's words; nothing of it
// stays, nothing is recorded, on either road.
TEST_F(FailTest, DiscLookalikeExtractedBeforeItsVerdictIsTakenBack)
{
    QTemporaryDir images;
    QByteArray pad(65536, '\0');
    pad.replace(32768 - 512, 6,
                QByteArray("\x01"
                           "CD001",
                           6));
    WriteWholeFile(images.path() + "/t/pad.bin", pad);
    WriteWholeFile(images.path() + "/t/boot/floppy.img", QByteArray(4096, 'f'));
    WriteWholeFile(images.path() + "/t/EFI/BOOT/bootx64.efi", QByteArray(4096, 'e'));
    const QString dressed = images.path() + "/memtest-dressed.iso";
    ASSERT_EQ(RunTool("tar", {"-cf", dressed, "-C", images.path() + "/t", "pad.bin", "boot", "EFI"}).exitCode, 0);
    ProgramContext program = app.Context();
    const QString slow = images.path() + "/7z-slow-listing";
    WriteWholeFile(slow, "#!/bin/sh\n[ \"$1\" = l ] && sleep 3\nexec '" + program.sevenZip.toUtf8() + "' \"$@\"\n");
    QFile::setPermissions(slow, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    program.sevenZip = slow;

    for (const bool direct : {true, false}) {
        SCOPED_TRACE(direct ? "direct" : "staging");
        QTemporaryDir drive;
        const QString D = drive.path();
        const SoftwareList only{BoundClone(cat, "s-uti-memtest86plus-01", dressed)};
        const JobOutcome out = RunJob(NewUsbJobAt(program, D, D + "/part.img", "VELKO", only, cat, direct, false));
        SCOPED_TRACE(out.Report().toStdString());
        ExpectFailureEnding(out);
        EXPECT_TRUE(out.Report().contains(dressed + " is not a disc image: 7z opens it as tar"));
        EXPECT_TRUE(out.Report().contains(" ...Extracting from " + dressed)); // before the verdict
        EXPECT_FALSE(QFileInfo::exists(D + "/memtest86"));
        EXPECT_FALSE(QFileInfo::exists(app.path() + "/Temp/memtest86"));
        EXPECT_TRUE(RecordIds(D).isEmpty());
        EXPECT_FALSE(MenuTexts(D).contains("memtest86/"));
    }
}

// A drive whose VELKO folder is a link to elsewhere, on each road: the job
// stops before it writes anything, on the drive or where the link leads.
TEST_F(FailTest, DriveWhoseVelkoFolderIsALinkStopsTheJob)
{
    for (const bool direct : {true, false}) {
        SCOPED_TRACE(direct ? "direct" : "staging");
        QTemporaryDir drive, elsewhere;
        const QString D = drive.path();
        ASSERT_TRUE(QFile::link(elsewhere.path(), D + "/VELKO"));
        const JobOutcome out = RunJob(
            NewUsbJobAt(app.Context(), D, D + "/part.img", "VELKO", Selection(kMemtestIso), cat, direct, false));
        SCOPED_TRACE(out.Report().toStdString());
        ExpectFailureEnding(out);
        EXPECT_TRUE(out.Report().contains("VELKO on the drive " + D + "/ is a link: nothing is written through it"));
        EXPECT_TRUE(QDir(elsewhere.path()).isEmpty());
        EXPECT_EQ(QDir(D).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList{"VELKO"});
    }
}

// A drive too small even for the boot files, on the direct road: the
// build fails with their reason; of the first entry, extracted beside them,
// nothing stays.
TEST_F(FailTest, DriveTooSmallForTheBootFiles)
{
    SmallTmpfs drive("1m");
    if (!drive.mounted)
        GTEST_SKIP() << "cannot mount a tmpfs here: the full-drive road needs root";
    const QString D = drive.path();
    const JobOutcome out = RunJob(
        NewUsbJobAt(app.Context(), D, D + "/part.img", "VELKO", Selection(kMemtestIso), cat, true, false));
    ExpectFailureEnding(out);
    EXPECT_TRUE(out.Report().contains(" not copied from ")) << out.Report().toStdString();
    EXPECT_TRUE(out.reports.last().startsWith("No space left on " + D)) << out.Report().toStdString();
    EXPECT_FALSE(out.Report().contains("iPXE: "));
    EXPECT_FALSE(QFileInfo::exists(D + "/ipxe"));
    EXPECT_TRUE(RecordIds(D).isEmpty());
    EXPECT_TRUE(out.Report().contains("Nothing of this build was recorded on the drive"));
}

// genisoimage writing into a full folder: no image, no temp file, the
// reason in the report; an old image of that name stays as it was.
TEST_F(FailTest, FullIsoOutputFolderLeavesNoImage)
{
    SmallTmpfs out("2m");
    if (!out.mounted)
        GTEST_SKIP() << "cannot mount a tmpfs here: the full-folder road needs root";
    const QString iso = out.path() + "/velko.iso";
    WriteWholeFile(iso, "an older image");
    const JobOutcome r = RunJob(NewIsoJob(app.Context(), iso, Selection(kMemtestIso).mid(0, 1), cat, false));
    EXPECT_FALSE(r.stopSuccess) << r.Report().toStdString();
    EXPECT_EQ(r.statuses.last(), "ISO not created!");
    EXPECT_FALSE(r.statuses.contains(" Finish"));
    EXPECT_TRUE(r.Report().contains("No space left on device")) << r.Report().toStdString();
    EXPECT_TRUE(r.Report().contains("No space left on " + out.path())) << r.Report().toStdString();
    EXPECT_EQ(ReadWholeFile(iso), "an older image");
    EXPECT_EQ(FilesBelow(out.path()), QStringList{"velko.iso"});
}

// A Windows entry whose base entry's Extract rule refuses its image (an
// install.wim over 4 GiB for a FAT32 drive) stops the entry with the rule's
// name, in the window's language, and in English in the day log. An image
// that big cannot be made here: 7z's listing of its sources/*.wim is what
// the refusal reads, so a 7z in front of the real one answers that listing
// with a 5 GiB install.wim and runs the real 7z for everything else.
TEST_F(FailTest, AWindowsRuleThatFailsStopsTheEntryInEveryLanguage)
{
    QTemporaryDir work;
    WriteWholeFile(work.path() + "/tree/sources/install.wim", "a small wim");
    WriteWholeFile(work.path() + "/tree/sources/boot.wim", "a boot wim");
    const QString image = work.path() + "/windows.iso";
    ASSERT_EQ(RunTool("genisoimage", {"-quiet", "-r", "-o", image, work.path() + "/tree"}).exitCode, 0);
    ProgramContext program = app.Context();
    const QString listing = work.path() + "/7z-big-wim";
    WriteWholeFile(listing, "#!/bin/sh\n"
                            "if [ \"$1\" = l ] && [ \"$4\" = 'sources/*.wim' ]; then\n"
                            "  echo '2026-01-01 00:00:00 .....   5368709120   5368709120  sources/install.wim'\n"
                            "  exit 0\n"
                            "fi\n"
                            "exec '" +
                                program.sevenZip.toUtf8() + "' \"$@\"\n");
    QFile::setPermissions(listing, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    program.sevenZip = listing;

    auto base = MakeEntry("der-win", "Test_windows_DER", {}, {{"Extract", "x|sources|DirEstrazione"}});
    CatalogLists withBase = cat;
    withBase.CatalogDER << base;
    const QString previousLog = LogFolder();
    SetLogFolder(app.path() + "/log");
    struct Case {
        QString language, line;
    } cases[] = {
        {"en", "Windows test: Build stopped: rule Extract of Windows test failed"},
        {"it", QString::fromUtf8("Windows test: Creazione fermata: la regola Extract di Windows test non è riuscita")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.language.toStdString());
        ApplyLanguage(AssembledProgramFolder() + "/languages", c.language);
        auto win = MakeEntry("s-win-test-01", "Windows test", "Test_windows_DER");
        win->CatalogFile = WindowsCatalogName;
        win->NomeSoftware = "win";
        win->DirEstrazione = "win";
        win->IsoPath = work.path() + "/";
        win->IsoFileName = "windows.iso";
        QTemporaryDir drive;
        const QString D = drive.path();
        const JobOutcome out = RunJob(NewUsbJobAt(program, D, D + "/part.img", "VELKO", {win}, withBase, true, false));
        SCOPED_TRACE(out.Report().toStdString());
        ExpectFailureEnding(out);
        EXPECT_TRUE(out.Report().contains(c.line));
        EXPECT_FALSE(QFileInfo::exists(D + "/win/install.wim"));
        const QString log = QString::fromUtf8(ReadWholeFile(DayLogPath(LogNow())));
        EXPECT_TRUE(log.contains("Windows test: Build stopped: rule Extract of Windows test failed"));
        EXPECT_FALSE(log.contains(QString::fromUtf8("Creazione fermata")));
    }
    ApplyLanguage(QString(), QString());
    SetLogFolder(previousLog);
}

TEST(FailedWrites, EveryWriteErrorNamesTheFileAndTheReason)
{
    SmallTmpfs small("1m");
    if (!small.mounted)
        GTEST_SKIP() << "cannot mount a tmpfs here: the full-disk case needs root";
    const QString keep = small.path() + "/record.xml";
    QString why;
    ASSERT_TRUE(SaveFileAtomic(keep, "<old/>", &why)) << why.toStdString();
    ASSERT_FALSE(SaveFileAtomic(small.path() + "/filler", QByteArray(2 * 1024 * 1024, 'x'), &why));
    EXPECT_EQ(why, small.path() + "/filler: No space left on device");
    // Fill the disk with a plain file, then small and large rewrites.
    {
        QFile fill(small.path() + "/fill");
        ASSERT_TRUE(fill.open(QIODevice::WriteOnly));
        while (fill.write(QByteArray(4096, 'x')) == 4096 && fill.flush()) {}
    }
    for (qsizetype bytes : {qsizetype(100), qsizetype(300000)}) {
        why.clear();
        EXPECT_FALSE(SaveFileAtomic(keep, QByteArray(bytes, 'n'), &why)) << bytes;
        EXPECT_EQ(why, keep + ": No space left on device") << bytes;
        EXPECT_EQ(ReadWholeFile(keep), "<old/>") << bytes;
    }
    // The rule engine's copy says the same.
    WholeProgramFolder app;
    RuleContext ctx;
    ctx.Program = app.Context();
    ctx.TempFolder = small.path();
    WriteWholeFile(app.path() + "/big.bin", QByteArray(300000, 'b'));
    try {
        CopyFileProgress(ctx, app.path() + "/big.bin", small.path() + "/big.bin");
        ADD_FAILURE() << "the copy onto a full disk passed";
    } catch (const RuleFault& f) {
        EXPECT_TRUE(QString::fromUtf8(f.what()).contains(small.path() + "/big.bin: No space left on device"))
            << f.what();
    }
    EXPECT_FALSE(QFileInfo::exists(small.path() + "/big.bin"));
}

// A read error in the middle of a copy (the kernel answers EIO for the
// unmapped start of a process's memory) fails it: no short file.
TEST(FailedWrites, ReadErrorDuringACopyFailsIt)
{
    QTemporaryDir d;
    RuleContext ctx;
    ctx.TempFolder = d.path();
    const QString target = d.path() + "/copied.bin";
    try {
        CopyFileProgress(ctx, "/proc/self/mem", target);
        ADD_FAILURE() << "a copy that could not read passed";
    } catch (const RuleFault& f) {
        EXPECT_TRUE(QString::fromUtf8(f.what()).contains("Cannot read /proc/self/mem: Input/output error")) << f.what();
    }
    EXPECT_FALSE(QFileInfo::exists(target));
    EXPECT_TRUE(FilesBelow(d.path()).isEmpty());
}

TEST(MenuBootFilesOf, MenuLinesNameTheBootFilesBelowTheEntryFolder)
{
    auto base = MakeEntry("der", "Base_DER", {},
                          {{"PathMenuUSB", "name_software|LINUX /DirEstrazione/live/vmlinuz|initrd=/DirEstrazione/live/"
                                           "initrd.img,/DirEstrazione/live/extra.img boot=live"},
                           {"PathMenuISO", "name_software|KERNEL /linux.c32|/DirEstrazione/live/vmlinuz"}});
    auto entry = MakeEntry("e", "Entry", "Base_DER");
    auto memdisk = MakeEntry("m", "Image", {},
                             {{"PathMenuUSB", "name_software|KERNEL /memdisk|initrd=/img/x.iso iso"}});
    const QString R = "/r/";
    EXPECT_EQ(MenuBootFiles(*entry, {base}, R, "deb", false),
              (QStringList{"/r/deb/live/vmlinuz", "/r/deb/live/initrd.img", "/r/deb/live/extra.img"}));
    EXPECT_EQ(MenuBootFiles(*entry, {base}, R, "deb", true), QStringList{"/r/deb/live/vmlinuz"});
    EXPECT_EQ(MenuBootFiles(*memdisk, {}, R, "img", false), QStringList{"/r/img/x.iso"});
    EXPECT_TRUE(MenuBootFiles(*entry, {}, R, "deb", false).isEmpty());
}
