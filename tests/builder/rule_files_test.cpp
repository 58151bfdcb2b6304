/*
 * Tests the builder's file and folder rules through JobFixture, which gives each test a job, a
 * temp folder with a build root, an outside folder, an ISO folder and recorders for events and the
 * error log. CopyFileProgress takes full paths and is checked for its progress in blocks, for
 * replacing the target in one step (no temp file left, the old target kept after a read error or a
 * stop) and for how it handles links. The root-relative helpers and folder rules are checked for
 * the levels they create, the spaces they trim and the log line they leave when a source is
 * missing. Some failures throw RuleFault or RuleStopped and end the job, while others are only
 * logged, and each test pins which of the two happens.
 */
#include "builder_testutil.h"

#include <QFile>
#include <cerrno>
#include <cstring>
#include <gmock/gmock.h>

namespace {
// The copy's block: 4 MiB.
constexpr qint64 Block = 4 * 1024 * 1024;
// Shortens the number-to-text step used to build the expected "item:" and "itemmax:" lines.
QString N(qint64 v) { return QString::number(v); }

// The source is 2 blocks plus 1000 bytes, so progress reads 0, then the maximum 8389608, then
// 4194304 and 8388608 after each full block, then 8389608 after the partial last block.
TEST(CopyFileProgress, CopiesInBlocksWithProgress)
{
    JobFixture fx;
    const QByteArray data(2 * Block + 1000, 'z');
    WriteWholeFile(fx.dir.path() + "/src.bin", data);
    CopyFileProgress(fx.job, fx.dir.path() + "/src.bin", fx.Root() + "dst.bin");
    EXPECT_EQ(ReadWholeFile(fx.Root() + "dst.bin"), data);
    // The start (item:0) is reported before the maximum. After that there is one line per block,
    // and the last line equals the file size.
    EXPECT_EQ(fx.events.lines, (QStringList{"item:0", "itemmax:" + N(data.size()), "item:" + N(Block),
                                            "item:" + N(2 * Block), "item:" + N(data.size())}));
    EXPECT_EQ(QDir(fx.Root()).entryList(QDir::Files | QDir::Hidden), QStringList{"dst.bin"}); // no temp file left
    // The finished copy must not be writable by others.
    EXPECT_FALSE(QFileInfo(fx.Root() + "dst.bin").permissions() & QFileDevice::WriteOther);
}

// A zero-length source reports only its start; no itemmax line is sent for a size of 0.
TEST(CopyFileProgress, EmptyFileRaisesNoMaximum)
{
    JobFixture fx;
    WriteWholeFile(fx.dir.path() + "/empty", "");
    CopyFileProgress(fx.job, fx.dir.path() + "/empty", fx.Root() + "empty");
    EXPECT_TRUE(QFileInfo(fx.Root() + "empty").isFile());
    EXPECT_EQ(fx.events.lines, QStringList{"item:0"});
}

TEST(CopyFileProgress, FailuresThrowAndKeepTheOldTarget)
{
    JobFixture fx;
    // A missing source throws RuleFault rather than being logged and skipped.
    EXPECT_THROW(CopyFileProgress(fx.job, fx.dir.path() + "/none", fx.Root() + "x"), RuleFault);
    WriteWholeFile(fx.dir.path() + "/src", "new");
    // CopyFileProgress does not create missing parent folders, so this also throws.
    EXPECT_THROW(CopyFileProgress(fx.job, fx.dir.path() + "/src", fx.Root() + "no/such/dir/x"), RuleFault);
    // A link standing at the target is replaced, not written through.
    WriteWholeFile(fx.outside + "/victim", "keep");
    QFile::link(fx.outside + "/victim", fx.Root() + "link");
    // The copy replaces the link itself, so the file it pointed to outside the root is left
    // unchanged.
    CopyFileProgress(fx.job, fx.dir.path() + "/src", fx.Root() + "link");
    EXPECT_EQ(ReadWholeFile(fx.outside + "/victim"), "keep");
    EXPECT_EQ(ReadWholeFile(fx.Root() + "link"), "new");
    EXPECT_FALSE(QFileInfo(fx.Root() + "link").isSymLink());
}

TEST(CopyFileProgress, CopiesThroughALinkAndLeavesNoPartialFileOnError)
{
    JobFixture fx;
    const QString d = fx.dir.path();
    WriteWholeFile(d + "/src.bin", QByteArray(100000, 'x'));
    qint64 last = 0;
    fx.job.Events.ItemProgress = [&](qint64 n) { last = n; };
    // The destination here lies outside the root, which works because this function takes full
    // paths.
    CopyFileProgress(fx.job, d + "/src.bin", d + "/dst.bin");
    // The last progress value equals the full size.
    EXPECT_EQ(last, 100000);
    EXPECT_EQ(ReadWholeFile(d + "/dst.bin").size(), 100000);
    try {
        CopyFileProgress(fx.job, d + "/src.bin", d + "/no/such/dir/dst.bin");
        ADD_FAILURE() << "no error for a missing folder";
    } catch (const RuleFault& e) {
        // The fault message names the destination that could not be written.
        EXPECT_THAT(e.what(), testing::HasSubstr("/no/such/dir/dst.bin"));
    }
    // A user's file kept as a link (an ISO library) is copied as the file it
    // names; the copy is a plain file.
    ASSERT_TRUE(QFile::link(d + "/src.bin", d + "/link.bin"));
    // A link used as the source is followed and read as the file it names.
    CopyFileProgress(fx.job, d + "/link.bin", d + "/fromlink.bin");
    EXPECT_FALSE(QFileInfo(d + "/fromlink.bin").isSymLink());
    EXPECT_EQ(ReadWholeFile(d + "/fromlink.bin"), ReadWholeFile(d + "/src.bin"));
}

// Every file in a folder, hidden ones included (a temp file left behind
// would show here).
QStringList FilesIn(const QString& folder)
{
    // QDir::System also lists entries such as broken links, so any leftover of any kind shows up.
    // The listing is sorted by name to keep comparisons stable.
    return QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
}

TEST(CopyFileProgress, ReadErrorReportsTheFileAndKeepsTheOldTarget)
{
    JobFixture fx;
    const QByteArray old(70000, 'o');
    WriteWholeFile(fx.Root() + "target.bin", old);
    // Reading /proc/self/mem from its start fails with EIO: the first page is
    // never mapped. Before, a failed read passed for the end of the file and
    // an empty copy replaced the target.
    try {
        CopyFileProgress(fx.job, "/proc/self/mem", fx.Root() + "target.bin");
        ADD_FAILURE() << "the failed read was taken for the end of the file";
    } catch (const RuleStopped&) {
        ADD_FAILURE() << "a read error is not a stop";
    } catch (const RuleFault& e) {
        EXPECT_THAT(e.what(), testing::HasSubstr("/proc/self/mem"));
        // The message carries both the source path and the system's text for EIO.
        EXPECT_THAT(e.what(), testing::HasSubstr(std::strerror(EIO)));
    }
    EXPECT_EQ(ReadWholeFile(fx.Root() + "target.bin"), old);
    // Only the target remains, so no temp copy was left behind.
    EXPECT_EQ(FilesIn(fx.Root()), QStringList{"target.bin"});
}

// Runs the same stop twice: once over an existing target and once to a name that does not exist
// yet.
TEST(CopyFileProgress, StopMidCopyEndsStoppedAndKeepsTheOldTarget)
{
    const struct {
        const char* name;
        bool targetExists;
    } cases[] = {{"over an old target", true}, {"to a new name", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        JobFixture fx;
        const QByteArray data(5 * Block + 17, 'n');
        WriteWholeFile(fx.dir.path() + "/src.bin", data);
        const QByteArray old("the old target\n");
        if (c.targetExists)
            WriteWholeFile(fx.Root() + "target.bin", old);
        bool stop = false;
        // The copy polls ShouldStop, and the progress callback sets the flag once 2 blocks
        // (8388608 bytes) are done, so the copy ends before a third block is written.
        fx.job.ShouldStop = [&] { return stop; };
        // Assigning ItemProgress replaces the callback set before it, so this lambda appends the
        // item lines itself to keep the expected list whole.
        fx.job.Events.ItemProgress = [&](qint64 v) {
            fx.events.lines << "item:" + QString::number(v);
            stop = v >= 2 * Block; // the user presses Stop during the second block
        };
        EXPECT_THROW(CopyFileProgress(fx.job, fx.dir.path() + "/src.bin", fx.Root() + "target.bin"), RuleStopped);
        EXPECT_EQ(fx.events.lines,
                  (QStringList{"item:0", "itemmax:" + N(data.size()), "item:" + N(Block), "item:" + N(2 * Block)}));
        if (c.targetExists) {
            EXPECT_EQ(ReadWholeFile(fx.Root() + "target.bin"), old);
            EXPECT_EQ(FilesIn(fx.Root()), QStringList{"target.bin"});
        } else {
            // On failure, prints the names of any leftover files.
            EXPECT_TRUE(FilesIn(fx.Root()).isEmpty()) << FilesIn(fx.Root()).join(' ').toStdString();
        }
    }
}

TEST(CopyOneFile, CreatesTheLevelsAboveTheDestination)
{
    JobFixture fx;
    WriteWholeFile(fx.Root() + "a.txt", "A");
    // Paths are relative to the root. The spaces around the destination are trimmed, and every
    // missing level above it is created.
    CopyOneFile(fx.job, "a.txt", " one/two/three.txt ");
    EXPECT_EQ(ReadWholeFile(fx.Root() + "one/two/three.txt"), "A");
    WriteWholeFile(fx.Root() + "a.txt", "B");
    // Copying again over the same destination replaces its content.
    CopyOneFile(fx.job, "a.txt", "one/two/three.txt");
    EXPECT_EQ(ReadWholeFile(fx.Root() + "one/two/three.txt"), "B");
    CopyOneFile(fx.job, "missing.txt", "x.txt");
    // A missing source is only logged, with its full path, and the test goes on.
    EXPECT_TRUE(fx.ErrorLog().contains("File Copy: File " + fx.Root() + "missing.txt not found"));
}

TEST(MoveOneFile, SourceGoesOnlyAfterAGoodCopy)
{
    JobFixture fx;
    WriteWholeFile(fx.Root() + "a.txt", "A");
    // One missing level ("d") is created for the move.
    MoveOneFile(fx.job, "a.txt", "d/b.txt");
    EXPECT_EQ(ReadWholeFile(fx.Root() + "d/b.txt"), "A");
    EXPECT_FALSE(QFileInfo::exists(fx.Root() + "a.txt"));
    // Two missing levels: the copy fails, the job ends, the source stays.
    WriteWholeFile(fx.Root() + "c.txt", "C");
    // With two missing levels the copy throws, and the source is deleted only after a good copy,
    // so it survives.
    EXPECT_THROW(MoveOneFile(fx.job, "c.txt", "x/y/c.txt"), RuleFault);
    EXPECT_EQ(ReadWholeFile(fx.Root() + "c.txt"), "C");
    // Onto itself: nothing lost.
    MoveOneFile(fx.job, "c.txt", "./c.txt");
    EXPECT_EQ(ReadWholeFile(fx.Root() + "c.txt"), "C");
}

TEST(RenameOneFile, ReplacesFilesAndFolders)
{
    JobFixture fx;
    WriteWholeFile(fx.Root() + "d/floppy.img", "memtest");
    WriteWholeFile(fx.Root() + "d/memtest.bin", "old");
    // An existing file at the new name is replaced.
    RenameOneFile(fx.job, "d/floppy.img", "d/memtest.bin");
    EXPECT_EQ(ReadWholeFile(fx.Root() + "d/memtest.bin"), "memtest");
    EXPECT_FALSE(QFileInfo::exists(fx.Root() + "d/floppy.img"));
    // Onto an existing folder: the folder is replaced.
    WriteWholeFile(fx.Root() + "new/inner.txt", "new");
    WriteWholeFile(fx.Root() + "old/inner.txt", "old");
    WriteWholeFile(fx.Root() + "old/only-old.txt", "old");
    // An existing folder at the new name is replaced as a whole, so files found only in the old
    // folder are gone.
    RenameOneFile(fx.job, "new", "old");
    EXPECT_EQ(ReadWholeFile(fx.Root() + "old/inner.txt"), "new");
    EXPECT_FALSE(QFileInfo::exists(fx.Root() + "old/only-old.txt"));
    EXPECT_FALSE(QFileInfo::exists(fx.Root() + "new"));
    // No entry whose name contains the filtered marker is left in the root.
    EXPECT_EQ(QDir(fx.Root()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).filter("velko").size(), 0);
    // A missing old path does nothing.
    RenameOneFile(fx.job, "none", "old");
    EXPECT_EQ(ReadWholeFile(fx.Root() + "old/inner.txt"), "new");
}

TEST(RenameOneFile, AFailedRenameKeepsTheTarget)
{
    JobFixture fx;
    WriteWholeFile(fx.Root() + "a/file.txt", "a");
    WriteWholeFile(fx.Root() + "target.txt", "keep");
    // A folder cannot become a name below itself.
    RenameOneFile(fx.job, "a", "a/sub");
    EXPECT_TRUE(QFileInfo(fx.Root() + "a/file.txt").isFile());
    EXPECT_TRUE(fx.ErrorLog().contains("File rename: File " + fx.Root() + "a not found"));
    // Renaming into a folder that does not exist fails; the old target is put back.
    WriteWholeFile(fx.Root() + "b.txt", "b");
    QDir().mkpath(fx.Root() + "ro");
    // A rename into a missing folder is only logged. Both the source and the unrelated target.txt
    // keep their content.
    RenameOneFile(fx.job, "b.txt", "missing/dir/target.txt");
    EXPECT_EQ(ReadWholeFile(fx.Root() + "b.txt"), "b");
    EXPECT_EQ(ReadWholeFile(fx.Root() + "target.txt"), "keep");
}

// A star in the old file name: the kernel an image names after its version
// gets the name the menus boot, whatever release the image is.
TEST(RenameOneFile, StarTakesTheNewestMatchingVersion)
{
    struct Case {
        const char* what;
        QStringList present;
        // The expected content is also the file's old name, since each file is written with its
        // own name.
        QString expectRenamed; // empty: nothing renamed
    };
    const QList<Case> cases{
        {"one versioned kernel", {"vmlinuz-6.1.0-27-amd64"}, "vmlinuz-6.1.0-27-amd64"},
        {"two versions: the newer by number, not by letters",
         {"vmlinuz-6.1.0-9-amd64", "vmlinuz-6.1.0-27-amd64"},
         "vmlinuz-6.1.0-27-amd64"},
        {"no version: the short name stays", {"vmlinuz"}, {}},
        {"nothing there", {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        JobFixture fx;
        QDir().mkpath(fx.Root() + "e/live");
        for (const QString& n : c.present)
            WriteWholeFile(fx.Root() + "e/live/" + n, n.toUtf8());
        // The star in the old name matches the version suffix. The newest match is renamed to the
        // plain name.
        RenameOneFile(fx.job, "e/live/vmlinuz-*", "e/live/vmlinuz");
        if (c.expectRenamed.isEmpty()) {
            // When nothing matches, the folder still holds exactly what was put there.
            EXPECT_EQ(QDir(fx.Root() + "e/live").entryList(QDir::Files), QStringList(c.present).filter("vmlinuz"));
        } else {
            EXPECT_EQ(ReadWholeFile(fx.Root() + "e/live/vmlinuz"), c.expectRenamed.toUtf8());
            EXPECT_FALSE(QFileInfo::exists(fx.Root() + "e/live/" + c.expectRenamed));
        }
        // Finding no match is not an error.
        EXPECT_TRUE(fx.ErrorLog().isEmpty());
    }
    // The star never reaches out of the build root.
    JobFixture fx;
    WriteWholeFile(fx.dir.path() + "/outside-1", "x");
    // A pattern that climbs out of the root matches nothing and creates nothing.
    RenameOneFile(fx.job, "../outside-*", "inside");
    EXPECT_TRUE(QFileInfo::exists(fx.dir.path() + "/outside-1"));
    EXPECT_FALSE(QFileInfo::exists(fx.Root() + "inside"));
}

TEST(RemoveOneFile, RemovesFilesOnly)
{
    JobFixture fx;
    WriteWholeFile(fx.Root() + "d/a.cfg", "x");
    RemoveOneFile(fx.job, "d/a.cfg");
    EXPECT_FALSE(QFileInfo::exists(fx.Root() + "d/a.cfg"));
    // Removing a file that is already gone is silent.
    RemoveOneFile(fx.job, "d/a.cfg");
    // RemoveOneFile leaves folders alone, also silently.
    RemoveOneFile(fx.job, "d");
    EXPECT_TRUE(QFileInfo(fx.Root() + "d").isDir());
    EXPECT_TRUE(fx.ErrorLog().isEmpty());
}

TEST(Folders, CreateCopyRemove)
{
    JobFixture fx;
    // The space before the level "b" is dropped, so the folder is a/b/c.
    CreateFolder(fx.job, "a/ b/c");
    EXPECT_TRUE(QFileInfo(fx.Root() + "a/b/c").isDir());
    WriteWholeFile(fx.Root() + "src/1.txt", "1");
    WriteWholeFile(fx.Root() + "src/2.txt", "2");
    WriteWholeFile(fx.Root() + "src/sub/3.txt", "3");
    // CopyFolder reports success with true and creates the missing "dst" level.
    EXPECT_TRUE(CopyFolder(fx.job, "src", "dst/x"));
    EXPECT_EQ(ReadWholeFile(fx.Root() + "dst/x/sub/3.txt"), "3");
    const QStringList status = fx.events.Of("status");
    // There is one status line per file, "[ i/n ]" with a zero-based index out of 3. The third
    // line is for sub/3.txt.
    ASSERT_EQ(status.size(), 3);
    EXPECT_EQ(status[0], "  ...[ 0/3 ] Copying file 1.txt");
    EXPECT_EQ(status[2], "  ...[ 2/3 ] Copying file 3.txt");
    // The panel text is set once for the whole copy, not once per file.
    EXPECT_EQ(fx.events.Of("panel1"), QStringList{" ...Copy files in progress... "});
    RemoveFolder(fx.job, "src");
    EXPECT_FALSE(QFileInfo::exists(fx.Root() + "src"));
    RemoveFolder(fx.job, "src");
    // Removing a folder a second time logs it as not found.
    EXPECT_TRUE(fx.ErrorLog().contains("Remove Directory: Folder src not found"));
    // A missing source folder returns false and is logged.
    EXPECT_FALSE(CopyFolder(fx.job, "gone", "x"));
    EXPECT_TRUE(fx.ErrorLog().contains("Copy Folder: Folder gone not found"));
}

TEST(Folders, DirMoveMovesAndNeverIntoItself)
{
    JobFixture fx;
    Software e;
    WriteWholeFile(fx.Root() + "casper/vmlinuz", "k");
    // ExecuteRule splits the value at "|" into source and destination.
    EXPECT_TRUE(ExecuteRule(fx.job, e, "DirMove", "casper|distro/casper"));
    EXPECT_EQ(ReadWholeFile(fx.Root() + "distro/casper/vmlinuz"), "k");
    EXPECT_FALSE(QFileInfo::exists(fx.Root() + "casper"));
    // Into its own subfolder would delete the copy with the source: refused.
    EXPECT_TRUE(ExecuteRule(fx.job, e, "DirMove", "distro|distro/inner"));
    EXPECT_EQ(ReadWholeFile(fx.Root() + "distro/casper/vmlinuz"), "k");
}

TEST(Folders, MoveI386SetsTheLoaderMode)
{
    JobFixture fx;
    WriteWholeFile(fx.Root() + "i386/SETUPLDR.BIN", "ldr");
    MoveI386Folder(fx.job, "i386", "minint");
    const QFileInfo fi(fx.Root() + "minint/SETUPLDR.BIN");
    EXPECT_EQ(ReadWholeFile(fi.filePath()), "ldr");
    // rwx for the owner only (0700).
    EXPECT_EQ(int(fi.permissions() & 0x7777), 0x7700);
}

TEST(IsoCopies, CopyImageAndFilesBesideTheIso)
{
    JobFixture fx;
    WriteWholeFile(fx.isoFolder + "/my live.iso", "ISO");
    WriteWholeFile(fx.isoFolder + "/extra.txt", "EXTRA");
    WriteWholeFile(fx.isoFolder + "/tools/t1", "T1");
    Software e;
    e.Name = "Live";
    e.IsoPath = fx.isoFolder + "/";
    e.IsoFileName = "my live.iso";
    // CopyImage reads IsoPath plus IsoFileName and copies the image under the destination name.
    EXPECT_TRUE(ExecuteRule(fx.job, e, "CopyImage", "distro/krd.iso"));
    EXPECT_EQ(ReadWholeFile(fx.Root() + "distro/krd.iso"), "ISO");
    // "NomeFileISO" as the first field stands for the ISO itself. The space in its name becomes
    // "-", and the CFG file is written holding a single newline.
    EXPECT_TRUE(ExecuteRule(fx.job, e, "CopyFilesDaCartellaISO", "NomeFileISO|isos/"));
    EXPECT_EQ(ReadWholeFile(fx.Root() + "isos/my-live.iso"), "ISO");
    EXPECT_EQ(ReadWholeFile(fx.app.path() + "/CFG/TestoNomeISO.txt"), "\n");
    // A single field copies that file from beside the ISO into the root.
    EXPECT_TRUE(ExecuteRule(fx.job, e, "CopyFilesDaCartellaISO", "extra.txt"));
    EXPECT_EQ(ReadWholeFile(fx.Root() + "extra.txt"), "EXTRA");
    // A folder beside the ISO is copied with its contents into "t/".
    EXPECT_TRUE(ExecuteRule(fx.job, e, "CopyFilesDaCartellaISO", "tools|t/"));
    EXPECT_EQ(ReadWholeFile(fx.Root() + "t/t1"), "T1");
    EXPECT_TRUE(fx.events.Of("report").contains("  ...[ 1/1 ] Copying file extra.txt"));
    // A missing entry beside the ISO is logged with the word "Folder", and the rule still returns
    // true.
    EXPECT_TRUE(ExecuteRule(fx.job, e, "CopyFilesDaCartellaISO", "absent.txt"));
    EXPECT_TRUE(fx.ErrorLog().contains("Copy Files Da Cartella ISO: Folder " + fx.isoFolder + "/absent.txt not found"));
    e.IsoFileName = "gone.iso";
    // A missing image is logged with the word "File", and the rule still returns true.
    EXPECT_TRUE(ExecuteRule(fx.job, e, "CopyImage", "distro/krd2.iso"));
    EXPECT_TRUE(fx.ErrorLog().contains("Copy Image: File " + fx.isoFolder + "/gone.iso not found"));
    // A missing image is told on the report as well.
    for (const QString& line : {"Copy Files Da Cartella ISO: Folder " + fx.isoFolder + "/absent.txt not found",
                                "Copy Image: File " + fx.isoFolder + "/gone.iso not found"})
        EXPECT_TRUE(fx.events.Of("report").contains(line)) << line.toStdString();
}

TEST(IsoCopies, ExtraFolderAndExtraIso)
{
    JobFixture fx;
    WriteWholeFile(fx.outside + "/mine/a.txt", "a");
    WriteWholeFile(fx.outside + "/mine/sub/b.txt", "b");
    // The folder lands under Extra/ with its own last name. The status counts from 0 out of the 2
    // files.
    CopyExtraFolder(fx.job, fx.outside + "/mine/");
    EXPECT_EQ(ReadWholeFile(fx.Root() + "Extra/mine/sub/b.txt"), "b");
    EXPECT_TRUE(fx.events.Of("status").contains("  ...Copying extra file a.txt [ 0/2 ]"));
    WriteWholeFile(fx.isoFolder + "/tool.iso", "T");
    // An extra ISO is copied straight into Extra/.
    CopyExtraIso(fx.job, fx.isoFolder + "/tool.iso");
    EXPECT_EQ(ReadWholeFile(fx.Root() + "Extra/tool.iso"), "T");
    // A missing extra folder is logged with the "Copy Folder" wording.
    CopyExtraFolder(fx.job, fx.outside + "/none");
    EXPECT_TRUE(fx.ErrorLog().contains("Copy Folder: Folder " + fx.outside + "/none not found"));
}

TEST(TreeCopies, LinksInsideAnIsoAreNotFollowed)
{
    JobFixture fx;
    WriteWholeFile(fx.outside + "/secret", "secret");
    WriteWholeFile(fx.Root() + "src/real.txt", "real");
    QFile::link(fx.outside + "/secret", fx.Root() + "src/escape");
    QFile::link(fx.outside, fx.Root() + "src/escapedir");
    // Links to a file and to a folder outside the root are skipped. Only real.txt is copied.
    EXPECT_TRUE(CopyFolder(fx.job, "src", "dst"));
    EXPECT_EQ(ReadWholeFile(fx.Root() + "dst/real.txt"), "real");
    EXPECT_FALSE(QFileInfo::exists(fx.Root() + "dst/escape"));
    EXPECT_FALSE(QFileInfo::exists(fx.Root() + "dst/escapedir"));
    // Removing the tree removes the links, not what they point at.
    RemoveFolder(fx.job, "src");
    EXPECT_EQ(ReadWholeFile(fx.outside + "/secret"), "secret");
}
} // namespace
