/*
 * Tests how the boot files are laid into a build root: isolinux files flat in the root and in
 * VELKO/, GRUB files, and an efi tree only for a UEFI menu on a non-NTFS file system, with the
 * loader marker taken from VELKO.ini. InstallUefiLoader is also run alone on a drive tree to check
 * marker switching, shell moves and links. BootFilesBeside must give the same tree and report
 * lines as LayBootFiles while an extraction writes beside it. It must also say which folders are
 * apart from the boot files, and fail with the same reason on an unreadable payload.
 */
#include "builder/boot_files.h"
#include "builder_testutil.h"
#include "core/ini.h"
#include "whole_fixture.h"

#include <QDirIterator>
#include <QMap>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace bootfiles;

namespace {

struct BootFilesTest : ::testing::Test {
    WholeProgramFolder app;
    QTemporaryDir build;
    // Build root with a trailing slash, so relative paths such as "VELKO/VELKO" are appended
    // directly.
    QString R() const { return build.path() + "/"; }
    void SetUp() override
    {
        // Every fixture test needs the VELKO_1 payload in the assembled program folder, so each is
        // skipped without it.
        if (!app.HasPayload())
            GTEST_SKIP() << "no VELKO_1 in the assembled program folder";
    }
    // Sets Settings/UEFI in the program folder's CFG/VELKO.ini, which LayBootFiles reads to pick
    // the UEFI loader.
    void Choose(const QString& uefi) { IniFile(app.path() + "/CFG/VELKO.ini").WriteString("Settings", "UEFI", uefi); }
    BootFilesJob Job(bool efi, const QString& fs, bool direct = false)
    {
        BootFilesJob j;
        j.ProgramFolder = app.path();
        j.BuildRoot = R();
        j.EfiMenu = efi;
        j.FileSystem = fs;
        j.DirectExtraction = direct;
        return j;
    }
    bool Has(const QString& rel) const { return QFileInfo::exists(R() + rel); }
    // Checks the three marker names in a fixed order, so comparing with a one-element list proves
    // exactly that marker and no other.
    QStringList Markers() const
    {
        QStringList m;
        for (const char* n : {"GRUB_UEFI", "REFIND_UEFI", "CLOVER_UEFI"})
            if (Has(QString("efi/boot/") + n))
                m << n;
        return m;
    }
};

} // namespace

TEST_F(BootFilesTest, IsolinuxFilesLandFlatInRootAndVelko)
{
    QStringList reports;
    BootFilesJob j = Job(false, "FAT32");
    // Collects every MainReport line so the exact progress strings can be checked below.
    j.Events.MainReport = [&](const QString& t) { reports << t; };
    LayBootFiles(j);
    for (const char* f :
         {"ldlinux.c32", "libcom32.c32", "libutil.c32", "vesamenu.c32", "memdisk", "copyng_VELKO", "VELKO/isolinux.bin",
          "VELKO/ldlinux.c32", "VELKO/vesamenu.c32", "VELKO/VELKO", "VELKO/LICENSE_png", "VELKO/help.msg"})
        EXPECT_TRUE(Has(f)) << f;
    EXPECT_FALSE(Has("ISO"));
    EXPECT_FALSE(Has("isolinux.bin")); // the boot image lives only in VELKO/
    EXPECT_FALSE(Has("efi"));
    // Matched whole, leading space and trailing arrow included; on failure all lines are shown
    // joined by '|'.
    EXPECT_TRUE(reports.contains(" ...Extracting from isolinux files --> ")) << reports.join('|').toStdString();
    EXPECT_TRUE(reports.contains(" ...Extracting from GRUB Files --> "));
}

TEST_F(BootFilesTest, NtfsNeverGetsUefiTrees)
{
    Choose("GRUB2");
    // A UEFI menu with GRUB2 chosen is asked for, yet on NTFS no efi folder appears while the BIOS
    // files still do.
    LayBootFiles(Job(true, "ntfs"));
    EXPECT_FALSE(Has("efi"));
    EXPECT_TRUE(Has("VELKO/isolinux.bin"));
}

TEST_F(BootFilesTest, LoaderChoiceTable)
{
    struct Case {
        QString choice;
        bool direct;
        QString marker;
        QString bootx64From;
    };
    // For example, REFIND staging copies efi/boot/Volume_x64.efi to bootx64.efi, while direct
    // copies refind_x64.efi. An empty or lowercase choice sets no marker and gives no
    // efi/boot/bootx64.efi.
    const QList<Case> cases{
        {"GRUB2", false, "GRUB_UEFI", "efi/GRUB2/bootx64.efi"},
        {"REFIND", false, "REFIND_UEFI", "efi/boot/Volume_x64.efi"},
        {"REFIND", true, "REFIND_UEFI", "efi/boot/refind_x64.efi"},
        {"", false, "", ""},
        {"grub2", false, "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.choice.toStdString() + (c.direct ? " direct" : " staging"));
        // Each case starts from an empty build root and no VELKO.ini, so files or a UEFI key from
        // the case before cannot leak in. removeRecursively drops the folder itself, hence the
        // mkpath.
        QDir(R()).removeRecursively();
        QDir().mkpath(R());
        QFile::remove(app.path() + "/CFG/VELKO.ini");
        if (!c.choice.isEmpty())
            Choose(c.choice);
        LayBootFiles(Job(true, "FAT32", c.direct));
        // Whatever the choice, the GRUB2 loader and boot/grub are laid.
        EXPECT_TRUE(Has("efi/GRUB2/bootx64.efi"));
        EXPECT_TRUE(Has("boot/grub"));
        EXPECT_EQ(Markers(), c.marker.isEmpty() ? QStringList{} : QStringList{c.marker});
        if (!c.bootx64From.isEmpty())
            EXPECT_EQ(ReadWholeFile(R() + "efi/boot/bootx64.efi"), ReadWholeFile(R() + c.bootx64From));
        else
            EXPECT_FALSE(Has("efi/boot/bootx64.efi"));
    }
}

TEST(UefiLoader, SwitchingLoaderOnADriveLeavesOneMarkerAndMovesShells)
{
    QTemporaryDir d;
    const QString R = d.path() + "/";
    // Each file holds its own path as content, so where a copy came from can be read back.
    for (const char* f : {"efi/boot/REFIND_UEFI", "efi/boot/CLOVER_UEFI", "efi/boot/shell.efi", "efi/boot/shellx64.efi",
                          "efi/boot/UefiShell.inf", "efi/GRUB2/bootx64.efi", "efi/GRUB2/grubx64.efi"})
        WriteWholeFile(R + f, f);
    // Switching to GRUB2 on a direct build removes the other markers and moves shellx64.efi from
    // efi/boot to the root.
    InstallUefiLoader(R, "GRUB2", true);
    EXPECT_TRUE(QFileInfo::exists(R + "efi/boot/GRUB_UEFI"));
    EXPECT_FALSE(QFileInfo::exists(R + "efi/boot/REFIND_UEFI"));
    EXPECT_FALSE(QFileInfo::exists(R + "efi/boot/CLOVER_UEFI"));
    EXPECT_EQ(ReadWholeFile(R + "shell.efi"), "efi/boot/shell.efi"); // direct build: shell.efi too
    EXPECT_TRUE(QFileInfo::exists(R + "shellx64.efi"));
    EXPECT_FALSE(QFileInfo::exists(R + "efi/boot/shellx64.efi"));
    EXPECT_EQ(ReadWholeFile(R + "efi/boot/grubx64.efi"), "efi/GRUB2/grubx64.efi");

    QTemporaryDir s;
    WriteWholeFile(s.path() + "/efi/boot/shell.efi", "x");
    // Same call with no loader and a staging build: shell.efi is not copied to the root.
    InstallUefiLoader(s.path() + "/", "", false);
    EXPECT_FALSE(QFileInfo::exists(s.path() + "/shell.efi")); // staging build: no shell.efi at the root
}

// A linked efi folder on the drive: the loader files behind it stay as they are.
TEST(UefiLoader, LinkedEfiFolderIsLeftAlone)
{
    QTemporaryDir d, outside;
    const QString R = d.path() + "/";
    for (const char* f : {"boot/REFIND_UEFI", "boot/shellx64.efi", "GRUB2/bootx64.efi"})
        WriteWholeFile(outside.path() + "/" + f, f);
    // Asserted because creating the link can fail, which would make the checks below meaningless.
    ASSERT_TRUE(QFile::link(outside.path(), R + "efi"));
    InstallUefiLoader(R, "GRUB2", true);
    EXPECT_EQ(ReadWholeFile(outside.path() + "/boot/REFIND_UEFI"), "boot/REFIND_UEFI");
    EXPECT_EQ(ReadWholeFile(outside.path() + "/boot/shellx64.efi"), "boot/shellx64.efi");
    EXPECT_FALSE(QFileInfo::exists(outside.path() + "/boot/GRUB_UEFI"));
    EXPECT_FALSE(QFileInfo::exists(outside.path() + "/boot/bootx64.efi"));
    EXPECT_FALSE(QFileInfo::exists(R + "shellx64.efi"));
    // Nothing behind the link is changed; the refusal is written to error.log at the drive root
    // instead.
    EXPECT_TRUE(ReadWholeFile(R + "error.log").contains("through a link"));
}

// Laid beside an extraction, the boot files come out as when laid alone:
// the same tree, the same report lines in the same order; what they stand
// for afterwards is theirs only, not what another writer put down meanwhile.
TEST_F(BootFilesTest, LaidBesideTheSameAsLaidAlone)
{
    for (const bool efi : {true, false}) {
        SCOPED_TRACE(efi ? "UEFI trees" : "GRUB files");
        QTemporaryDir alone, beside;
        QStringList aloneLines, besideLines;
        BootFilesJob a = Job(efi, "FAT32", true);
        a.BuildRoot = alone.path() + "/";
        a.Events.MainReport = [&](const QString& t) { aloneLines << t; };
        ASSERT_TRUE(LayBootFiles(a));

        // A copy of the reference job that differs only in build root and report sink.
        BootFilesJob b = a;
        b.BuildRoot = beside.path() + "/";
        b.Events.MainReport = [&](const QString& t) { besideLines << t; };
        // Constructing the object already raises all report lines, before any file is laid.
        BootFilesBeside laying(b);
        EXPECT_EQ(besideLines, aloneLines); // raised at once, before a file is laid
        // An extraction may write into live0 only after Apart has agreed.
        ASSERT_TRUE(laying.Apart(b.BuildRoot + "live0"));
        WriteWholeFile(b.BuildRoot + "live0/live/vmlinuz", "kernel"); // an extraction beside it
        // Preset to a non-empty value so that isEmpty afterwards proves Finish cleared it.
        Said why(QStringLiteral("unset"));
        EXPECT_TRUE(laying.Finish(&why));
        EXPECT_TRUE(why.isEmpty());
        EXPECT_TRUE(laying.Finish()); // the same answer again
        // The extraction's three entries are dropped so only the boot files are compared.
        QMap<QString, QByteArray> got = TreeContents(b.BuildRoot);
        got.remove("live0");
        got.remove("live0/live");
        got.remove("live0/live/vmlinuz");
        // Keys are compared first for a readable difference, then the whole map including
        // contents.
        EXPECT_EQ(got.keys(), TreeContents(a.BuildRoot).keys());
        EXPECT_TRUE(got == TreeContents(a.BuildRoot));

        // Relative paths, with folders ending in '/'; the extraction's paths are never included,
        // and a second call returns nothing.
        const QStringList laid = laying.TakeLaid();
        EXPECT_TRUE(laid.contains("VELKO/")) << laid.join(' ').toStdString();
        EXPECT_TRUE(laid.contains("VELKO/isolinux.bin"));
        EXPECT_TRUE(laid.contains("memdisk"));
        EXPECT_EQ(laid.contains("efi/boot/"), efi);
        EXPECT_FALSE(laid.contains("live0/"));
        EXPECT_FALSE(laid.contains("live0/live/vmlinuz"));
        EXPECT_TRUE(laying.TakeLaid().isEmpty()); // once
    }
}

// Which folders a 7z run may write into while the boot files are being
// laid: none whose first name below the build root the boot files use,
// compared as FAT compares names, and nothing outside the build root.
TEST_F(BootFilesTest, RunsBesideOnlyIntoFoldersApartFromTheBootFiles)
{
    const BootFilesJob j = Job(true, "FAT32", true);
    BootFilesBeside laying(j);
    struct Case {
        QString folder;
        bool apart;
    };
    // "EFI/boot/" and "velko/sub" are refused because FAT ignores case. "live0/../efi" resolves to
    // efi, and "../elsewhere" and "/tmp/elsewhere" lie outside the root.
    for (const Case& c :
         {Case{R() + "live0", true}, Case{R() + "live0/", true}, Case{R() + "debian/live", true}, Case{R(), false},
          Case{R() + ".", false}, Case{R() + "efi", false}, Case{R() + "EFI/boot/", false},
          Case{R() + "Boot/grub", false}, Case{R() + "VELKO", false}, Case{R() + "velko/sub", false},
          Case{R() + "memdisk", false}, Case{R() + "ShellX64.efi", false}, Case{R() + "../elsewhere", false},
          Case{R() + "live0/../efi", false}, Case{"/tmp/elsewhere", false}})
        EXPECT_EQ(laying.Apart(c.folder), c.apart) << c.folder.toStdString();
    // Queries alone do not spoil the laying; Finish still succeeds.
    EXPECT_TRUE(laying.Finish());
}

// A payload that cannot be read: no folder is apart (what the boot files
// would use is unknown), and the stage fails with the reason it always gave.
TEST_F(BootFilesTest, UnreadablePayloadFailsBesideAsAlone)
{
    QTemporaryDir program;
    QDir().mkpath(program.path() + "/CFG");
    // A VELKO_1 that exists but is not an archive.
    WriteWholeFile(program.path() + "/VELKO_1", "not an archive");
    BootFilesJob j = Job(true, "FAT32", true);
    j.ProgramFolder = program.path();
    Said aloneWhy, besideWhy;
    {
        QTemporaryDir alone;
        BootFilesJob a = j;
        a.BuildRoot = alone.path() + "/";
        EXPECT_FALSE(LayBootFiles(a, &aloneWhy));
    }
    BootFilesBeside laying(j);
    // With the payload unreadable, not even an unrelated folder counts as apart.
    EXPECT_FALSE(laying.Apart(R() + "live0"));
    EXPECT_FALSE(laying.Finish(&besideWhy));
    EXPECT_FALSE(besideWhy.isEmpty());
    // Both the shown and the English reason must equal the plain run's.
    EXPECT_EQ(besideWhy.shown, aloneWhy.shown);
    EXPECT_EQ(besideWhy.english, aloneWhy.english);
}
