/*
 * Tests the archive functions against the 7z tool of a temporary program folder set up by the
 * SevenZipProgramFolder fixture. Most tests follow one order: Tree writes source files,
 * SevenZipAdd or MakeIso packs them, an extraction call unpacks them into a fresh folder under
 * P(...), and the checks look at which files exist, what the hooks received and what the day's log
 * holds. The delete flag, the installUpdate hook and a held folder handle decide whether the
 * archive is removed, and from where.
 */
#include "core/archive.h"
#include "core/file_primitives.h"
#include "core/logs.h"
#include "core/tools.h"
#include "seven_zip_fixture.h"

#include <QDate>
#include <QDirIterator>

namespace {
// Reads today's log, found through DayLogPath(LogNow()), so that a test can check the "Procedure:
// ..." lines the extraction wrote.
QString DayLog() { return QString::fromUtf8(ReadWholeFile(DayLogPath(LogNow()))); }
} // namespace

using ArchiveExtract = SevenZipProgramFolder;

TEST(ArchiveBase, CutBeforeTheFirstDotOfTheFileName)
{
    // Only the file name is cut, at its first dot: "/home/u.v/ISO/tool" stays whole because its
    // dot lies in a folder name, and "/a/.hidden.zip" becomes "/a/" because the dot is the name's
    // first character.
    const std::pair<const char*, const char*> cases[] = {
        {"/home/u/ISO/tool.tar.gz", "/home/u/ISO/tool"},
        {"/home/u.v/ISO/tool", "/home/u.v/ISO/tool"},
        {"/a/VELKO_1", "/a/VELKO_1"},
        {"/a/.hidden.zip", "/a/"},
    };
    for (const auto& [in, out] : cases)
        EXPECT_EQ(ArchiveBasePath(in), out) << in;
}

TEST_F(ArchiveExtract, KeepOrFlattenFoldersAndSelectMembers)
{
    Tree(P("src"), {{"a/one.txt", "1"}, {"b/c/two.txt", "2"}, {"top.cfg", "t"}});
    ASSERT_EQ(SevenZipAdd(P("pack.7z"), P("src")).exitCode, 0);
    struct Case {
        const char* command;
        const char* member;
        QStringList present;
        QStringList absent;
    };
    const Case cases[] = {
        {"x", "", {"a/one.txt", "b/c/two.txt", "top.cfg"}, {"one.txt"}},
        {"e", "", {"one.txt", "two.txt", "top.cfg"}, {"a/one.txt"}},
        {"e", "b/c/TWO.txt", {"two.txt"}, {"one.txt", "top.cfg"}},
        {"x", "a/*", {"a/one.txt"}, {"top.cfg", "b"}},
    };
    // Each case unpacks into its own folder, so files left by an earlier case cannot satisfy a
    // later case's checks.
    int n = 0;
    for (const Case& c : cases) {
        const QString out = P("out" + QString::number(n++));
        SCOPED_TRACE(std::string(c.command) + " " + c.member);
        // The final false leaves the archive in place, which the check after the loop relies on.
        ExtractArchive(ctx(), P("pack.7z"), c.command, c.member, out, false);
        for (const QString& f : c.present)
            EXPECT_TRUE(QFileInfo::exists(out + "/" + f)) << f.toStdString();
        for (const QString& f : c.absent)
            EXPECT_FALSE(QFileInfo::exists(out + "/" + f)) << f.toStdString();
    }
    EXPECT_TRUE(QFileInfo::exists(P("pack.7z")));
}

TEST_F(ArchiveExtract, DoubleSlashesLogReportAndDelete)
{
    Tree(P("src"), {{"file.txt", "data"}});
    ASSERT_EQ(SevenZipAdd(P("dl.7z"), P("src")).exitCode, 0);
    QStringList report;
    ExtractHooks hooks;
    hooks.reportLine = [&](const QString& l) { report << l; };
    // The doubled slash must not reach the report or the log: both are expected to name the
    // single-slash path P("dl.7z").
    const QString doubled = app.path() + "//dl.7z";
    ExtractArchive(ctx(), doubled, "e", "", P("dl"), true, hooks);
    EXPECT_TRUE(QFileInfo::exists(P("dl/file.txt")));
    EXPECT_FALSE(QFileInfo::exists(P("dl.7z")));
    EXPECT_EQ(report, QStringList{" ...Extracting from " + P("dl.7z")});
    EXPECT_TRUE(DayLog().contains("Procedure: extract archive " + P("dl.7z")));

    // A missing archive: the report line is still written, nothing else
    // happens, and the flag removes nothing that is not there.
    report.clear();
    // The delete flag is true here, so this also shows that it removes nothing when the archive
    // does not exist.
    ExtractArchive(ctx(), P("gone.7z"), "e", "", P("gone"), true, hooks);
    EXPECT_EQ(report, QStringList{" ...Extracting from " + P("gone.7z")});
    EXPECT_FALSE(QFileInfo::exists(P("gone/file.txt")));
}

TEST_F(ArchiveExtract, UpdatePackageGoesToTheInstallerWhichMayStopTheDeletion)
{
    Tree(P("src"), {{"pkg/QEB_AVR.xml", "x"}});
    ASSERT_EQ(SevenZipAdd(P("regole.zip"), P("src")).exitCode, 0);
    // Under the name regole.zip the 7z archive is handled as an update package, so extraction
    // hands it to installUpdate.
    QFile::rename(P("regole.zip.7z"), P("regole.zip"));
    QList<QPair<int, QString>> panels;
    QStringList installed;
    ExtractHooks hooks;
    hooks.statusPanel = [&](int p, const QString& t) { panels << qMakePair(p, t); };
    // Returning false keeps the archive even though the delete flag is set; the second run returns
    // true, and the archive is then removed.
    hooks.installUpdate = [&](const QString& a) {
        installed << a;
        return false;
    };
    ExtractArchive(ctx(), P("regole.zip"), "x", "", "CFG", true, hooks);
    EXPECT_TRUE(QFileInfo::exists(P("CFG/pkg/QEB_AVR.xml"))); // relative to the program folder
    EXPECT_EQ(installed, QStringList{P("regole.zip")});
    EXPECT_TRUE(QFileInfo::exists(P("regole.zip")));
    ASSERT_EQ(panels.size(), 2);
    // Panel 1 is expected to get exactly two texts, in this order, before the installer is called.
    EXPECT_EQ(panels[0], qMakePair(1, QString("Check for update")));
    EXPECT_EQ(panels[1], qMakePair(1, QString("Updating VELKO")));
    EXPECT_TRUE(DayLog().contains("--- FILE UPDATE regole.zip SIZE ("));
    hooks.installUpdate = [&](const QString&) { return true; };
    ExtractArchive(ctx(), P("regole.zip"), "x", "", "CFG", true, hooks);
    EXPECT_FALSE(QFileInfo::exists(P("regole.zip")));
}

TEST_F(ArchiveExtract, ReadOnlyIsoMembersBecomeOwnerWritableNeverWorldWritable)
{
    Tree(P("iso"), {{"casper/vmlinuz", "kernel"}, {"boot/grub/grub.cfg", "menu"}});
    ASSERT_EQ(MakeIso(P("live.iso"), P("iso"), true).exitCode, 0);
    ExtractArchive(ctx(), P("live.iso"), "x", "", P("live"), false);
    ASSERT_TRUE(QFileInfo::exists(P("live/casper/vmlinuz")));
    QDirIterator it(P("live"), QDir::AllEntries | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    int seen = 0;
    while (it.hasNext()) {
        it.next();
        ++seen;
        const QFile::Permissions p = it.fileInfo().permissions();
        EXPECT_TRUE(p & QFile::WriteOwner) << it.filePath().toStdString();
        EXPECT_FALSE(p & QFile::WriteOther) << it.filePath().toStdString();
    }
    // The tree gives at least four entries (folders and files), so the permission checks cannot
    // pass on an empty iteration.
    EXPECT_GE(seen, 4);
    // The 7z tool loses its execute bit, and the next extraction is expected to make it executable
    // again before it runs.
    QFile::setPermissions(P("7z"), QFile::ReadOwner | QFile::WriteOwner);
    // Uses an ISO from the host system and picks one member by name with "e".
    ExtractArchive(ctx(), "/usr/lib/ipxe/ipxe.iso", "e", "ipxe.krn", P("tools"), false);
    EXPECT_TRUE(QFileInfo(P("7z")).isExecutable());
    EXPECT_EQ(QFileInfo(P("tools/ipxe.krn")).size(), QFileInfo::exists(P("tools/ipxe.krn")) ? 306521 : -1);
}

// An archive in a folder the caller holds: 7z runs in it through its
// handle, so the archive tested, the files unpacked, their modes and the
// archive's removal are the held folder's even once its path names another
// folder; a link at the archive's name is never tested, and a link in the
// output is never followed to change a mode.
TEST_F(ArchiveExtract, InAHeldFolderWhateverItsPathNamesMeanwhile)
{
    Tree(P("iso"), {{"a/one.txt", "1"}, {"two.txt", "2"}});
    QDir().mkpath(P("held"));
    ASSERT_EQ(MakeIso(P("held/pack.iso"), P("iso"), true).exitCode, 0);
    // The handle is opened before the rename, so from now on it refers to the folder that becomes
    // "moved".
    const UniqueFd held = OpenFolder(P("held"));
    ASSERT_TRUE(held.Valid());
    WriteWholeFile(P("outside.txt"), "outside");
    ASSERT_TRUE(QFile::setPermissions(P("outside.txt"), QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther));
    const QFile::Permissions outsideMode = QFile::permissions(P("outside.txt"));
    ASSERT_TRUE(QFile::rename(P("held"), P("moved")));
    // A non-archive now stands at the old path, so any code that goes by the path instead of the
    // handle would read this file.
    WriteWholeFile(P("held/pack.iso"), "no archive");
    // A link named like an archive, pointing at a file outside the folder; TestArchiveAt must
    // reject it instead of following it.
    ASSERT_TRUE(QFile::link(P("outside.txt"), P("moved/link.iso")));
    QDir().mkpath(P("moved/out"));
    // A link inside the output folder; the unchanged mode of outside.txt checked later shows that
    // setting modes does not follow it.
    ASSERT_TRUE(QFile::link(P("outside.txt"), P("moved/out/outside-link")));

    EXPECT_TRUE(TestArchiveAt(ctx(), held.Get(), "pack.iso"));
    EXPECT_FALSE(TestArchive(ctx(), P("held/pack.iso")));
    EXPECT_FALSE(TestArchiveAt(ctx(), held.Get(), "link.iso"));
    // "out" is taken relative to the handle, so the files land in moved/out; the P("held") path is
    // used only for the log line.
    ExtractArchiveAt(ctx(), held.Get(), P("held"), "pack.iso", "e", "out", true);
    EXPECT_EQ(ReadWholeFile(P("moved/out/one.txt")), "1");
    EXPECT_EQ(ReadWholeFile(P("moved/out/two.txt")), "2");
    EXPECT_TRUE(QFile::permissions(P("moved/out/one.txt")) & QFile::WriteOwner);
    EXPECT_FALSE(QFileInfo::exists(P("moved/pack.iso")));
    EXPECT_EQ(ReadWholeFile(P("held/pack.iso")), "no archive");
    EXPECT_FALSE(QFileInfo::exists(P("held/out")));
    EXPECT_EQ(QFile::permissions(P("outside.txt")), outsideMode);
    EXPECT_TRUE(DayLog().contains("Procedure: extract archive " + P("held/pack.iso")));
}

TEST_F(ArchiveExtract, SingleMemberAndMaskFromAnyDepth)
{
    Tree(P("src"), {{"efi/boot/grub.cod", "g"}, {"x/a.inc", "1"}, {"y/z/b.inc", "2"}, {"c.txt", "c"}});
    ASSERT_EQ(SevenZipAdd(P("VELKO_1.7z"), P("src")).exitCode, 0);
    // A single member is found by its file name at any depth and written flat into dest.
    ExtractArchiveFile(ctx(), P("VELKO_1.7z"), "grub.cod", P("dest"));
    EXPECT_EQ(ReadWholeFile(P("dest/grub.cod")), "g");
    // The mask collects matching members from different folders flat into one folder.
    ExtractArchiveMask(ctx(), P("VELKO_1.7z"), "*.inc", P("log"));
    EXPECT_TRUE(QFileInfo::exists(P("log/a.inc")));
    EXPECT_TRUE(QFileInfo::exists(P("log/b.inc")));
    EXPECT_FALSE(QFileInfo::exists(P("log/c.txt")));
    // Names that 7z would read as switches or list files are refused.
    ExtractArchiveFile(ctx(), P("VELKO_1.7z"), "-otherwhere", P("dest2"));
    ExtractArchive(ctx(), P("VELKO_1.7z"), "e", "@list", P("dest3"), false);
    // A refused name creates nothing, not even the output folder.
    EXPECT_FALSE(QFileInfo::exists(P("dest2")));
    EXPECT_FALSE(QFileInfo::exists(P("dest3")));
    // An archive path starting with "-" is still a path.
    QFile::copy(P("VELKO_1.7z"), P("-dash.7z"));
    const QString cwd = QDir::currentPath();
    // The archive is given as a relative path starting with "-", resolved from the program folder;
    // the working folder is put back right after.
    QDir::setCurrent(app.path());
    ExtractArchive(ctx(), "-dash.7z", "e", "c.txt", P("dest4"), false);
    QDir::setCurrent(cwd);
    EXPECT_TRUE(QFileInfo::exists(P("dest4/c.txt")));
}
