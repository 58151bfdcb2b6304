/*
 * Runs the archive helpers in core/tools against the real 7z and real archives: parsing 7z listing
 * lines, the FAT32 size check for WIM files, archive testing, member lookup, unpacking wget from
 * the payload and choosing the qemu program. Most inputs are built on the fly with 7z, an ISO
 * maker or a hand-made tar header. Several tests also read the system's /usr/lib/ipxe/ipxe.iso, so
 * they need that file installed.
 */
#include "core/ini.h"
#include "core/tools.h"
#include "seven_zip_fixture.h"

#include <QDir>
#include <QStandardPaths>

namespace {
// A ustar archive holding one member of the given size without its data:
// the file is sparse, so a member of 4 GiB costs nothing on disk, and 7z
// lists it from the header.
void WriteTarWithMember(const QString& path, const QByteArray& name, qint64 size)
{
    // h starts all zero, so every field written below ends in a NUL. The member name fills the
    // ustar name field at offset 0.
    QByteArray h(512, '\0');
    h.replace(0, name.size(), name);
    // Writes value as width-1 zero-padded octal digits and leaves the field's last byte NUL. The
    // 12-byte size field holds 11 digits, so sizes must stay below 8^11; 4294967296 is 40000000000
    // in octal, exactly 11 digits.
    auto octal = [&](int at, int width, qint64 value) {
        const QByteArray digits = QByteArray::number(value, 8).rightJustified(width - 1, '0');
        h.replace(at, width - 1, digits);
    };
    // Mode, uid, gid, size, mtime and type flag sit at their standard ustar offsets; type '0'
    // marks a regular file.
    octal(100, 8, 0644);
    octal(108, 8, 0);
    octal(116, 8, 0);
    octal(124, 12, size);
    octal(136, 12, 1700000000);
    h[156] = '0';
    h.replace(257, 6, QByteArray("ustar\0", 6));
    h.replace(263, 2, "00");
    // The ustar checksum is the byte sum of the header with its own field counted as eight spaces,
    // so the field is blanked before summing.
    h.replace(148, 8, QByteArray(8, ' '));
    int sum = 0;
    for (char c : h)
        sum += uchar(c);
    // The checksum is stored as six octal digits and a NUL, and the eighth byte stays a space, as
    // ustar expects.
    h.replace(148, 7, QByteArray::number(sum, 8).rightJustified(6, '0') + '\0');
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(h);
    // The file size is the header, plus the data rounded up to whole 512-byte blocks, plus two
    // zero blocks that close the archive. resize writes no data, so the member's bytes cost no
    // disk space. For 4294967295 bytes: (4294967295 + 511) / 512 = 8388608 blocks, which is
    // 4294967296 bytes.
    ASSERT_TRUE(f.resize(512 + ((size + 511) / 512) * 512 + 1024));
}
} // namespace

using ToolsWrappers = SevenZipProgramFolder;

TEST(ToolsListLine, ReadsSizeAndWholeNameFromRealListingLines)
{
    struct Case {
        const char* line;
        bool ok;
        qint64 size;
        const char* name;
    };
    // Names with blanks or digit groups stay whole, and a missing compressed column still yields
    // the size. The summary line, the ruler, the header and a line without a date are all refused.
    const Case cases[] = {
        {"2026-12-12 14:50:25 .....            3            3  sources/install.wim", true, 3, "sources/install.wim"},
        {"2026-12-12 14:50:25 .....   4294967297   4294967297  sources/my file.wim", true, 4294967297LL,
         "sources/my file.wim"},
        {"2026-12-12 14:50:25 .....   4294967296               sources/12 34.wim", true, 4294967296LL,
         "sources/12 34.wim"},
        {"2021-02-07 18:00:38 D....            0            0  sources", true, 0, "sources"},
        {"2026-12-12 14:50:25                  5            5  2 files", false, 0, ""},
        {"------------------- ----- ------------ ------------  ------------------------", false, 0, ""},
        {"                    .....         2048         2048  [BOOT]/1-Boot-NoEmul.img", false, 0, ""},
        {"   Date      Time    Attr         Size   Compressed  Name", false, 0, ""},
    };
    for (const Case& c : cases) {
        // size starts at -1, so a success that never set it cannot pass as a real zero.
        qint64 size = -1;
        QString name;
        EXPECT_EQ(ParseSevenZipListLine(c.line, size, name), c.ok) << c.line;
        if (c.ok) {
            EXPECT_EQ(size, c.size) << c.line;
            EXPECT_EQ(name, c.name) << c.line;
        }
    }
}

// Only a WIM under sources/ larger than 4294967295 bytes, the FAT32 file-size limit, fails the
// check and adds one report line. Small WIMs and ISOs without WIMs pass and add no line.
TEST_F(ToolsWrappers, WimFitsFat32OnRealIsoAndLargeMembers)
{
    Tree(P("iso"), {{"sources/install.wim", "small"}, {"sources/boot.wim", "b"}, {"boot/x.txt", "x"}});
    ASSERT_EQ(MakeIso(P("win.iso"), P("iso")).exitCode, 0);
    Tree(P("plain"), {{"boot/x.txt", "x"}});
    ASSERT_EQ(MakeIso(P("plain.iso"), P("plain")).exitCode, 0);
    QStringList report;
    const auto rep = [&](const QString& l) { report << l; };
    EXPECT_TRUE(WimFitsFat32(ctx(), P("win.iso"), rep));
    EXPECT_TRUE(WimFitsFat32(ctx(), P("plain.iso"), rep));
    EXPECT_TRUE(WimFitsFat32(ctx(), "/usr/lib/ipxe/ipxe.iso", rep));
    EXPECT_TRUE(report.isEmpty());

    WriteTarWithMember(P("limit.tar"), "sources/install.wim", 4294967295LL);
    EXPECT_TRUE(WimFitsFat32(ctx(), P("limit.tar"), rep));
    EXPECT_TRUE(report.isEmpty());
    WriteTarWithMember(P("big.tar"), "sources/install.wim", 4294967296LL);
    EXPECT_FALSE(WimFitsFat32(ctx(), P("big.tar"), rep));
    ASSERT_EQ(report.size(), 1);
    EXPECT_EQ(report[0], P("big.tar") + " contain file sources/install.wim greater than 4gb!");
    // This member is over the limit but sits outside sources/, so it passes and the report keeps
    // one line.
    WriteTarWithMember(P("other.tar"), "other/install.wim", 5000000000LL);
    EXPECT_TRUE(WimFitsFat32(ctx(), P("other.tar"), rep));
    EXPECT_EQ(report.size(), 1);
}

TEST_F(ToolsWrappers, TestArchiveOnSoundDamagedAndMissingArchives)
{
    Tree(P("src"), {{"a.txt", QByteArray(100000, 'a')}, {"d/b.bin", QByteArray(50000, 'b')}});
    ASSERT_EQ(SevenZipAdd(P("good.7z"), P("src")).exitCode, 0);
    EXPECT_TRUE(TestArchive(ctx(), P("good.7z")));
    // Every seventh byte from offset 40 up to 40 bytes before the end is flipped, which spreads
    // damage across the archive so 7z's test fails.
    QByteArray data = ReadWholeFile(P("good.7z"));
    for (qsizetype i = 40; i < data.size() - 40; i += 7)
        data[i] = char(data[i] ^ 0x5a);
    WriteWholeFile(P("bad.7z"), data);
    EXPECT_FALSE(TestArchive(ctx(), P("bad.7z")));
    // An archive that does not exist counts as failed, not as sound.
    EXPECT_FALSE(TestArchive(ctx(), P("missing.7z")));
    EXPECT_TRUE(TestArchive(ctx(), "/usr/lib/ipxe/ipxe.iso"));
}

TEST(ToolsChunks, WordCutBetweenTwoChunksIsFound)
{
    TempProgramFolder app;
    // A 7z stand-in whose report is cut inside "Everything" by the 2048-byte
    // chunk size.
    WriteWholeFile(app.path() + "/7z",
                   "#!/bin/sh\nhead -c 2044 /dev/zero | tr '\\0' x\nprintf 'Everything is Ok\\n'\n");
    QFile::setPermissions(app.path() + "/7z", QFile::Permissions(0x7755));
    WriteWholeFile(app.path() + "/a.7z", "x");
    app.Context().sevenZip = app.path() + "/7z";
    const ProgramContext& ctx = app.Context();
    EXPECT_TRUE(TestArchive(ctx, app.path() + "/a.7z"));
    // The report is cut at the same place but lacks the success text, so the archive must count as
    // failed.
    WriteWholeFile(app.path() + "/7z", "#!/bin/sh\nhead -c 2044 /dev/zero | tr '\\0' x\nprintf 'ERROR\\n'\n");
    EXPECT_FALSE(TestArchive(ctx, app.path() + "/a.7z"));
}

TEST_F(ToolsWrappers, ArchiveHasFileLeavesNoCopyBehind)
{
    Tree(P("src"), {{"deep/er/menu.lst", "menu"}, {"top.txt", "t"}});
    ASSERT_EQ(SevenZipAdd(P("pack.7z"), P("src")).exitCode, 0);
    EXPECT_TRUE(ArchiveHasFile(ctx(), "menu.lst", P("pack.7z")));
    // Lookup ignores case and folders: TOP.TXT finds top.txt, and menu.lst is found at
    // deep/er/menu.lst.
    EXPECT_TRUE(ArchiveHasFile(ctx(), "TOP.TXT", P("pack.7z")));
    EXPECT_FALSE(ArchiveHasFile(ctx(), "nothere.txt", P("pack.7z")));
    EXPECT_TRUE(ArchiveHasFile(ctx(), "isolinux.cfg", "/usr/lib/ipxe/ipxe.iso"));
    // A name that looks like a 7z switch gives false, like any name that is absent.
    EXPECT_FALSE(ArchiveHasFile(ctx(), "-r", P("pack.7z")));
    // Neither the member's private folder nor the run's record stays.
    const QStringList left = QDir(P("log")).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    for (const QString& f : left)
        EXPECT_TRUE(f.endsWith(".log")) << f.toStdString();
}

TEST_F(ToolsWrappers, ArchiveListContainsIgnoresCase)
{
    EXPECT_TRUE(ArchiveListContains(ctx(), "ISOLINUX.BIN", "/usr/lib/ipxe/ipxe.iso"));
    EXPECT_TRUE(ArchiveListContains(ctx(), "ipxe.krn", "/usr/lib/ipxe/ipxe.iso"));
    EXPECT_FALSE(ArchiveListContains(ctx(), "vmlinuz", "/usr/lib/ipxe/ipxe.iso"));
}

TEST_F(ToolsWrappers, EnsureWgetFromSystemOrPayload)
{
    QStringList messages;
    const auto show = [&](const QString& m) { messages << m; };
    // The first call passes true, and its result must match whether wget is on PATH. A message
    // appears only when no wget is found.
    const bool systemHasWget = !QStandardPaths::findExecutable("wget").isEmpty();
    EXPECT_EQ(EnsureWget(ctx(), true, show), systemHasWget);
    EXPECT_EQ(messages.isEmpty(), systemHasWget);

    // No payload: the "not present" message, not found.
    messages.clear();
    EXPECT_FALSE(EnsureWget(ctx(), false, show));
    EXPECT_EQ(messages, QStringList{"Wget is not present. Update VELKO_1!"});

    // A payload holding wget_linux/wget: unpacked into tools/wget.
    Tree(P("payload"), {{"wget_linux/wget", "#!/bin/sh\necho wget\n"}, {"menu.lst", "m"}});
    ASSERT_EQ(SevenZipAdd(P("VELKO_1"), P("payload")).exitCode, 0);
    // 7z a adds .7z to an archive name without an extension, so the file is renamed to the bare
    // VELKO_1 name the payload uses.
    QFile::rename(P("VELKO_1.7z"), P("VELKO_1"));
    messages.clear();
    EXPECT_TRUE(EnsureWget(ctx(), false, show));
    EXPECT_TRUE(messages.isEmpty());
    // The wget_linux folder is flattened away: the file lands directly in tools/wget, can be run,
    // and cannot be written by others.
    EXPECT_TRUE(QFileInfo(P("tools/wget/wget")).isFile());
    EXPECT_FALSE(QFileInfo::exists(P("tools/wget/wget_linux")));
    EXPECT_TRUE(QFileInfo(P("tools/wget/wget")).isExecutable());
    EXPECT_FALSE(QFileInfo(P("tools/wget/wget")).permissions() & QFile::WriteOther);

    // Already there: found without running the archiver.
    QFile::remove(P("VELKO_1"));
    EXPECT_TRUE(EnsureWget(ctx(), false, show));
}

TEST(ToolsQemu, ProgramNameFollowsTheSetting)
{
    TempProgramFolder app;
    // With no Qemu/64bit setting in CFG/VELKO.ini the i386 program is chosen; after the setting is
    // written as true, the x86_64 one is.
    EXPECT_EQ(QemuProgramName(app.path()), "qemu-system-i386");
    IniFile ini(app.path() + "/CFG/VELKO.ini");
    ini.WriteBool("Qemu", "64bit", true);
    EXPECT_EQ(QemuProgramName(app.path()), "qemu-system-x86_64");
    // Availability is judged by finding the chosen program's name on PATH.
    EXPECT_EQ(QemuAvailable(app.path()), !QStandardPaths::findExecutable("qemu-system-x86_64").isEmpty());
}
