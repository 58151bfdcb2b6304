/*
 * Tests the handling of a drive's files: reading the software.xml record and refusing bad ones
 * with translated reasons, marking installed entries, counting bytes still to copy, finding EFI
 * menus and paths as GRUB would, adding to softwareWIN.xml, the enciphered Tivanel configuration
 * and the renaming of Windows boot files. Most tests use the DriveFiles fixture, which gives each
 * test a temporary program folder and a temporary drive whose root ends in "/". The link tests
 * place links on the drive that point outside it and compare a snapshot of the outside folder
 * before and after, so any move, delete or write out there shows up. The confinement tables check
 * directly the path rules that these operations rely on.
 */
#include "core/confine.h"
#include "core/drive_files.h"
#include "core/logs.h"
#include "core/po_file.h"
#include "core/xmlfile.h"
#include "testutil.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {
// Five entries in record order; only w-win-3 and w-pe-4 have a Der that ends in "tivanel" and
// carry name, BCD, SRC and EFI, which the Tivanel tests use; x-gone-5 names a list that the lookup
// stub below does not know.
const char* kSoftwareXml = R"(<?xml version="1.0" encoding="utf-8"?>
<ISOs>
  <software ID="a-avr-1" Der="">
    <nameIso>av.iso</nameIso><nameXML>QEB_AVR.xml</nameXML><version>1</version>
  </software>
  <software ID="l-lnx-2" Der="Ubuntu_DER">
    <nameIso>ubu*.iso</nameIso><nameXML>QEB_LNX.xml</nameXML><version>2</version>
  </software>
  <software ID="w-win-3" Der="Windows_installer_DER_tivanel">
    <nameIso>win.iso</nameIso><nameXML>QEB_WIN.xml</nameXML><version>3</version>
    <name>Windows 10</name><BCD>BCD_W10</BCD><SRC>W10</SRC><EFI>efi/W10</EFI>
  </software>
  <software ID="w-pe-4" Der="WinPE_DER_tivanel">
    <nameIso>pe.iso</nameIso><nameXML>QEB_WIN.xml</nameXML><version>4</version>
    <name>Some PE</name><BCD>BCD_PE</BCD><SRC>PE</SRC><EFI>efi/PE</EFI>
  </software>
  <software ID="x-gone-5" Der="">
    <nameIso>g.iso</nameIso><nameXML>QEB_UTI.xml</nameXML><version>5</version>
  </software>
</ISOs>
)";

class DriveFiles : public ::testing::Test {
protected:
    // Because root ends in "/", Put and the calls under test can append paths relative to the
    // drive directly.
    void SetUp() override { root = drive.path() + "/"; }
    void Put(const QString& rel, const QByteArray& data) { WriteWholeFile(root + rel, data); }
    TempProgramFolder app;
    QTemporaryDir drive;
    QString root;
    const QString dataKey = QStringLiteral("VelkoTallimorKey");
};

// A negative isoBytes leaves IsoPath and IsoFileName empty and writes no file, giving an entry
// without an ISO; otherwise an ISO of exactly that many bytes is written as ID.iso.
SoftwarePtr Entry(const QString& id, qint64 isoBytes, const QString& folder)
{
    auto s = std::make_shared<Software>();
    s->ID = id;
    if (isoBytes >= 0) {
        s->IsoPath = folder + "/";
        s->IsoFileName = id + ".iso";
        WriteWholeFile(s->IsoPath + s->IsoFileName, QByteArray(isoBytes, 'i'));
    }
    return s;
}
} // namespace

TEST_F(DriveFiles, IdsInOrderAndMissingFileRaises)
{
    // A missing record throws, and so does a truncated one below.
    EXPECT_THROW(ReadSoftwareXmlIds(root), std::runtime_error);
    Put("VELKO/software.xml", kSoftwareXml);
    EXPECT_EQ(ReadSoftwareXmlIds(root), (QStringList{"a-avr-1", "l-lnx-2", "w-win-3", "w-pe-4", "x-gone-5"}));
    Put("VELKO/software.xml", "<ISOs><software ID=");
    EXPECT_THROW(ReadSoftwareXmlIds(root), std::runtime_error);
}

// Why a record is refused, in the window's language and in English: the
// program's own words are messages, a path and the XML reader's words stay.
TEST_F(DriveFiles, ARefusedRecordSaysWhyInTheLanguageAndInEnglish)
{
    // The Italian texts are loaded from the assembled program's languages folder; the reset at the
    // end is reached even when an EXPECT fails, so later tests see English again.
    ApplyLanguage(AssembledProgramFolder() + "/languages", QStringLiteral("it"));
    struct Case {
        const char* name;
        QByteArray record;
        QString italian, english;
    };
    // Only prefixes are compared: for the unparsable record the text after "software.xml: " is the
    // XML reader's own and is the same in both languages.
    const QList<Case> cases = {
        {"NUL bytes", QByteArray("<ISOs>\0</ISOs>", 15), "software.xml: contiene byte NUL, non è un registro di testo",
         "software.xml: holds NUL bytes, not a text record"},
        {"another document", "<settings/>",
         "software.xml: non è un elenco di voci installate, elemento di primo livello <settings>",
         "software.xml: not a list of installed entries, top element <settings>"},
        {"two lists", "<ISOs/><ISOs/>", "software.xml: non è un elenco di voci installate, 2 elementi di primo livello",
         "software.xml: not a list of installed entries, 2 top elements"},
        {"no XML", "<ISOs><software ID=", "software.xml: ", "software.xml: "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Put("VELKO/software.xml", c.record);
        pugi::xml_document doc;
        Said why;
        // LoadSoftwareXml fills both texts of the Said; ReadSoftwareXmlIds must throw a SaidFault
        // that carries the same pair.
        EXPECT_FALSE(LoadSoftwareXml(root, doc, &why));
        EXPECT_TRUE(why.shown.startsWith(c.italian)) << why.shown.toStdString();
        EXPECT_TRUE(why.english.startsWith(c.english)) << why.english.toStdString();
        try {
            ReadSoftwareXmlIds(root);
            ADD_FAILURE() << "the record was read";
        } catch (const SaidFault& fault) {
            EXPECT_EQ(fault.Text().shown, why.shown);
            EXPECT_EQ(fault.Text().english, why.english);
        }
    }
    ApplyLanguage(QString(), QString());
}

TEST_F(DriveFiles, InstalledEntriesAreMarkedOnTheirLists)
{
    // Each list file maps to a fixed index; QEB_SOF.xml is not one of them and gives -1.
    const std::pair<const char*, int> lists[] = {{"QEB_AVR.xml", 0}, {"QEB_UTI.xml", 1}, {"QEB_LNX.xml", 2},
                                                 {"QEB_WIN.xml", 3}, {"QEB_EXT.xml", 4}, {"QEB_SOF.xml", -1}};
    for (const auto& [file, index] : lists)
        EXPECT_EQ(InstalledListIndex(file), index) << file;

    QList<QPair<int, QString>> marks;
    InstalledHooks hooks;
    // The stub knows three IDs; any other makes lookup return false, and that entry is not marked.
    hooks.lookup = [](const QString& id, QString& name, QString& file) {
        static const QHash<QString, QPair<QString, QString>> catalog{
            {"a-avr-1", {"Antivirus One", "QEB_AVR.xml"}},
            {"l-lnx-2", {"Ubuntu", "QEB_LNX.xml"}},
            {"w-win-3", {"Windows 10", "QEB_WIN.xml"}},
        };
        if (!catalog.contains(id))
            return false;
        name = catalog[id].first;
        file = catalog[id].second;
        return true;
    };
    hooks.markInstalled = [&](int list, const QString& name) { marks << qMakePair(list, name); };

    // No record: nothing marked, the "not found" line in the day log.
    EXPECT_TRUE(LoadInstalledFromUsb(root, "/dev/sdb1", hooks).isEmpty());
    EXPECT_TRUE(marks.isEmpty());
    EXPECT_TRUE(ReadWholeFile(DayLogPath(LogNow())).contains(root.toUtf8() + "VELKO/software.xml not found"));

    Put("VELKO/software.xml", kSoftwareXml);
    const QStringList ids = LoadInstalledFromUsb(root, "/dev/sdb1", hooks);
    EXPECT_EQ(ids.size(), 5);
    // Marks follow record order for the three known IDs only, while the returned list still holds
    // all five IDs.
    EXPECT_EQ(marks, (QList<QPair<int, QString>>{{0, "Antivirus One"}, {2, "Ubuntu"}, {3, "Windows 10"}}));
    EXPECT_TRUE(ReadWholeFile(DayLogPath(LogNow())).contains("Found 5 software"));
}

TEST_F(DriveFiles, BytesToCopyCountsOnlyWhatTheDriveLacks)
{
    QTemporaryDir isos;
    // Two entries with ISOs of 1000 and 2500 bytes, and one with no ISO, which adds nothing in any
    // case.
    const SoftwareList selection{Entry("a-avr-1", 1000, isos.path()), Entry("n-new-9", 2500, isos.path()),
                                 Entry("n-unbound", -1, isos.path())};
    struct Case {
        bool record;
        bool efi;
        QStringList ids;
        qint64 expected;
    };
    // Without a record the two ISOs (1000 + 2500 = 3500) come on top of a fixed amount that is
    // larger with EFI; with a record, IDs already listed are skipped, so a-avr-1 leaves 2500 and
    // both leave 0.
    const Case cases[] = {
        {false, true, {}, 39583744 + 3500},
        {false, false, {}, 14696448 + 3500},
        {true, true, {"a-avr-1"}, 2500},
        {true, false, {"a-avr-1", "n-new-9"}, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(BytesToCopyFor(c.record, c.efi, c.ids, selection), c.expected);
}

TEST_F(DriveFiles, EntryHasEfiMenu)
{
    Software plain;
    plain.Rules = {{"PathMenuUSB", "VELKO/x.cfg"}};
    EXPECT_FALSE(EntryHasEfiMenu(root, plain, {}, "USB"));

    Software grub;
    // CreaMenuGRUB2 is enough for an EFI menu even though the named cfg file does not exist.
    grub.Rules = {{"PathMenuEFI", "boot/grub/none.cfg"}, {"CreaMenuGRUB2", "x"}};
    EXPECT_TRUE(EntryHasEfiMenu(root, grub, {}, "USB"));

    Software withFile;
    // The C++ string holds doubled backslashes and a doubled slash; they are read as single
    // separators, so the file is found at boot/grub/ubu.cfg once it exists.
    withFile.Rules = {{"PathMenuEFI", "boot\\\\grub//ubu.cfg"}};
    EXPECT_FALSE(EntryHasEfiMenu(root, withFile, {}, "USB"));
    Put("boot/grub/ubu.cfg", "menu");
    EXPECT_TRUE(EntryHasEfiMenu(root, withFile, {}, "USB"));

    // A derived entry in an ISO job: the base entry's rules count, with the
    // entry's own folder put in.
    auto base = std::make_shared<Software>();
    base->Name = "Ubuntu_DER";
    // The base is found by its Name matching the derived entry's Derivata, and DIRESTRAZIONE in
    // its path is replaced by the derived entry's DirEstrazione.
    base->Rules = {{"PathMenuEFI", "DIRESTRAZIONE/boot/grub/loopback.cfg"}};
    Software derived;
    derived.IsDerived = true;
    derived.Derivata = "Ubuntu_DER";
    derived.DirEstrazione = "ubuntu22";
    EXPECT_FALSE(EntryHasEfiMenu(root, derived, {base}, "ISO"));
    Put("ubuntu22/boot/grub/loopback.cfg", "m");
    EXPECT_TRUE(EntryHasEfiMenu(root, derived, {base}, "ISO"));
    // In a USB job the derived entry's base rules are not used, so the same file gives false.
    EXPECT_FALSE(EntryHasEfiMenu(root, derived, {base}, "USB"));
}

// GRUB reads FAT (exFAT too) and NTFS without letter case, other file
// systems with it; a file system not known is taken with case.
TEST(BootNames, TheDrivesFileSystemSaysWhetherCaseCounts)
{
    // Names are matched without regard to their own case, and partition-type labels that mention
    // FAT or NTFS count too.
    for (const char* fs : {"FAT32", "fat16", "vfat", "W95 FAT32 (LBA)", "exFAT", "NTFS", "HPFS/NTFS/exFAT"})
        EXPECT_EQ(BootNameCase(fs), NameCase::Folded) << fs;
    for (const char* fs : {"", "ext4", "Linux", "iso9660", "btrfs"})
        EXPECT_EQ(BootNameCase(fs), NameCase::Kept) << fs;
}

// A path of a menu line is found as GRUB finds it: with case as it
// stands (a link kept inside the drive followed), without case step by step
// from the drive's folder, never through a link, never above the drive.
TEST_F(DriveFiles, APathIsFoundWithOrWithoutLetterCase)
{
    Put("EFI/Boot/BootX64.efi", "e");
    Put("live/vmlinuz", "k");
    QTemporaryDir outside;
    WriteWholeFile(outside.path() + "/Secret/key.efi", "s");
    WriteWholeFile(outside.path() + "/other.efi", "o");
    // "away" and "other.efi" lead out of the drive, to a folder and a file; "inside" leads to a
    // folder on the drive.
    ASSERT_TRUE(QFile::link(outside.path() + "/Secret", root + "away"));
    ASSERT_TRUE(QFile::link(outside.path() + "/other.efi", root + "other.efi"));
    ASSERT_TRUE(QFile::link(root + "live", root + "inside"));
    // withCase is the answer under NameCase::Kept, withoutCase under NameCase::Folded. A folder
    // counts as found, as with "/EFI/BOOT"; a file cannot be passed through, as with
    // "bootx64.efi/more". Folded lookups never pass a link, even one inside the drive, and never
    // take a ".." step, while Kept allows both when the result stays on the drive.
    const struct {
        QString path;
        bool withCase, withoutCase;
    } cases[] = {
        {"/EFI/Boot/BootX64.efi", true, true},
        {"EFI\\Boot\\BootX64.efi", true, true},
        {"/efi/boot/bootx64.EFI", false, true},
        {"/EFI/BOOT", false, true},
        {"/efi/boot/gone.efi", false, false},
        {"/efi/boot/bootx64.efi/more", false, false},
        {"/LIVE/VMLINUZ", false, true},
        {"/inside/vmlinuz", true, true}, // a link inside the drive, as it stands
        {"/INSIDE/vmlinuz", false, false},
        {"/away/key.efi", false, false}, // a link out of the drive
        {"/AWAY/key.efi", false, false},
        {"/other.efi", false, false},
        {"/OTHER.efi", false, false},
        {"/../" + QFileInfo(outside.path()).fileName() + "/other.efi", false, false},
        {"/live/../EFI/Boot/BootX64.efi", true, true},
        {"/LIVE/../efi/boot/bootx64.efi", false, false}, // no ".." step without case
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path.toStdString());
        EXPECT_EQ(FoundBelow(root, c.path, NameCase::Kept), c.withCase);
        EXPECT_EQ(FoundBelow(root, c.path, NameCase::Folded), c.withoutCase);
    }
    // An empty root finds nothing.
    EXPECT_FALSE(FoundBelow(QString(), "/live/vmlinuz", NameCase::Folded));

    // The menus' own check takes the same way: PathMenuEFI in another case.
    Software entry;
    entry.Rules = {{"PathMenuEFI", "/efi/BOOT/bootx64.efi"}};
    // The overload with a list of roots and a case mode gives the same answer as FoundBelow for
    // the PathMenuEFI path.
    EXPECT_FALSE(EntryHasEfiMenu(QStringList{root}, entry, {}, "USB", NameCase::Kept));
    EXPECT_TRUE(EntryHasEfiMenu(QStringList{root}, entry, {}, "USB", NameCase::Folded));
}

TEST_F(DriveFiles, SoftwareWinListGrowsOncePerId)
{
    // A missing list and a list with no entries both count as no list; the VELKO folder is then
    // removed so that the first add must create it.
    EXPECT_FALSE(HasSoftwareWin(root));
    Put("VELKO/softwareWIN.xml", "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<ISOs/>\n");
    EXPECT_FALSE(HasSoftwareWin(root));
    QDir(root + "VELKO").removeRecursively();

    AddSoftwareWin(root, "w-win-3", "partition=C:", "{guid-1}", "boot_w10.wim");
    AddSoftwareWin(root, "w-pe-4", "ramdisk", "{guid-2}", "pe.wim");
    // The repeated w-win-3 is skipped, and the first values stay.
    AddSoftwareWin(root, "w-win-3", "other", "{other}", "other.wim");
    EXPECT_TRUE(HasSoftwareWin(root));
    pugi::xml_document doc;
    ASSERT_TRUE(ParseXml(ReadWholeFile(root + "VELKO/softwareWIN.xml"), doc));
    QStringList seen;
    for (pugi::xml_node n : doc.document_element().children("software")) {
        seen << QString::fromUtf8(n.attribute("ID").value()) + "|" + n.child_value("namePE") + "|" +
                    n.child_value("device") + "|" + n.child_value("identifier");
        // namePE is written as each entry's first child.
        EXPECT_STREQ(n.first_child().name(), "namePE");
    }
    EXPECT_EQ(seen, (QStringList{"w-win-3|boot_w10.wim|partition=C:|{guid-1}", "w-pe-4|pe.wim|ramdisk|{guid-2}"}));

    // A list that does not parse is kept, not replaced by the new entry alone.
    const QByteArray broken = "<?xml version=\"1.0\"?>\n<ISOs><software ID=\"w-win-3\"";
    Put("VELKO/softwareWIN.xml", broken);
    // A list that does not parse makes the add return false and keeps the file byte for byte.
    EXPECT_FALSE(AddSoftwareWin(root, "w-new-5", "ramdisk", "{guid-5}", "new.wim"));
    EXPECT_EQ(ReadWholeFile(root + "VELKO/softwareWIN.xml"), broken);
}

TEST_F(DriveFiles, TivanelConfigurationRoundTrip)
{
    // Without a record nothing is written.
    ResetTivanelConfig(root, dataKey);
    EXPECT_FALSE(QFileInfo::exists(root + "boot/QEB_tvn.xml"));

    Put("VELKO/software.xml", kSoftwareXml);
    ResetTivanelConfig(root, dataKey);
    ASSERT_TRUE(QFileInfo::exists(root + "boot/QEB_tvn.xml"));
    // Enciphered line by line: no plain name in the file.
    EXPECT_FALSE(ReadWholeFile(root + "boot/QEB_tvn.xml").contains("Windows"));
    pugi::xml_document doc;
    ASSERT_TRUE(ParseXml(LoadCipheredXml(root + "boot/QEB_tvn.xml", dataKey), doc));
    QStringList shape;
    for (pugi::xml_node n : doc.document_element().children()) {
        QString s = QString::fromUtf8(n.attribute("ID").value()) + ":";
        for (pugi::xml_node c : n.children())
            s += QString::fromUtf8(c.name()) + "=" + c.child_value() + ";";
        shape << s;
    }
    // Only the two tivanel entries are written: the installer gets DirEstrazione, NomeBCD and
    // DirEFI from its SRC, BCD and EFI, the PE only NomeBCD.
    EXPECT_EQ(shape,
              (QStringList{"w-win-3:DirEstrazione=W10;NomeBCD=BCD_W10;DirEFI=efi/W10;", "w-pe-4:NomeBCD=BCD_PE;"}));

    // Reading back puts DirEFI into NomeSoftware and the record's name into Name.
    const SoftwarePtr e = ReadTivanelEntry(root + "boot/QEB_tvn.xml", "w-win-3", dataKey);
    EXPECT_EQ(e->ID, "w-win-3");
    EXPECT_EQ(e->Name, "Windows 10");
    EXPECT_EQ(e->DirEstrazione, "W10");
    EXPECT_EQ(e->NomeBCD, "BCD_W10");
    EXPECT_EQ(e->NomeSoftware, "efi/W10");
    // An unknown ID or a missing file gives an entry whose ID is empty, not a null pointer.
    EXPECT_TRUE(ReadTivanelEntry(root + "boot/QEB_tvn.xml", "nope", dataKey)->ID.isEmpty());
    EXPECT_TRUE(ReadTivanelEntry(root + "boot/none.xml", "w-win-3", dataKey)->ID.isEmpty());
    // The key itself never reaches the special log.
    EXPECT_FALSE(ReadWholeFile(SpecialLogPath(LogNow())).contains(dataKey.toUtf8()));

    // A record without tivanel entries removes the old configuration.
    Put("VELKO/software.xml",
        "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<ISOs><software ID=\"a\" Der=\"\"/></ISOs>\n");
    ResetTivanelConfig(root, dataKey);
    EXPECT_FALSE(QFileInfo::exists(root + "boot/QEB_tvn.xml"));
}

TEST_F(DriveFiles, RecoverWindowsBootNames)
{
    // No recovery file: nothing changes.
    Put("Boot/BCD", "bcd");
    Put("sources/install.wim", "w");
    // Without a configuration on the drive, the recovery renames nothing and Boot/BCD stays.
    RecoverWindowsBootNames(root, dataKey);
    EXPECT_TRUE(QFileInfo::exists(root + "Boot/BCD"));

    Put("VELKO/software.xml", kSoftwareXml);
    ResetTivanelConfig(root, dataKey);
    // The configuration is moved from boot/ to Boot/, where the recovery reads it.
    QFile::rename(root + "boot/QEB_tvn.xml", root + "Boot/QEB_tvn.xml");
    QDir(root + "boot").removeRecursively();
    // Only the line naming w-win-3 picks a configured entry; the others match none of them.
    Put("sources/recovery.txt", "first|x-other-1\nline ID|w-win-3|more\nno match\n");
    Put("EFI/microsoft/boot/bcd", "e");
    Put("Boot/TIVANEL.COM", "old");
    QDir().mkpath(root + "efi");
    // For w-win-3: Boot/BCD becomes Boot/BCD_W10, sources becomes W10, the EFI/microsoft folder
    // ends up as efi/W10, and TIVANEL.COM is overwritten with a fixed line.
    RecoverWindowsBootNames(root, dataKey);
    EXPECT_TRUE(QFileInfo::exists(root + "Boot/BCD_W10"));
    EXPECT_FALSE(QFileInfo::exists(root + "Boot/BCD"));
    EXPECT_TRUE(QFileInfo::exists(root + "W10/install.wim"));
    EXPECT_FALSE(QFileInfo::exists(root + "sources"));
    EXPECT_TRUE(QFileInfo::exists(root + "efi/W10/boot/bcd"));
    EXPECT_EQ(ReadWholeFile(root + "Boot/TIVANEL.COM"), "tivanel file configuration\n");
}

TEST_F(DriveFiles, RecoveryNamesNeverLeaveTheDrive)
{
    // A drive's records naming folders outside the drive, or no ID at all.
    const QByteArray evil = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<ISOs><software ID=\"w-1\" "
                            "Der=\"Windows_installer_DER_tivanel\"><name>n</name><BCD>../../BCD</BCD>"
                            "<SRC>../escaped</SRC><EFI>/tmp/../..</EFI></software></ISOs>\n";
    Put("VELKO/software.xml", evil);
    ResetTivanelConfig(root, dataKey);
    Put("Boot/BCD", "bcd");
    Put("sources/a", "a");
    Put("EFI/microsoft/x", "x");
    // With or without a matching recovery line, nothing on the drive moves and nothing appears
    // beside the drive.
    for (const QByteArray& recovery : {QByteArray("ID|w-1\n"), QByteArray("nothing here\n")}) {
        Put("sources/recovery.txt", recovery);
        RecoverWindowsBootNames(root, dataKey);
        EXPECT_TRUE(QFileInfo::exists(root + "Boot/BCD"));
        EXPECT_TRUE(QFileInfo::exists(root + "sources/a"));
        EXPECT_TRUE(QFileInfo::exists(root + "EFI/microsoft/x"));
        EXPECT_FALSE(QFileInfo::exists(drive.path() + "/../escaped"));
    }
}

namespace {
// Every file and folder below a folder, with the files' contents.
QStringList TreeSnapshot(const QString& folder)
{
    QStringList out;
    // Hidden and system entries are included so that nothing out there escapes the comparison;
    // folders end in "/", files carry "=" and their contents, and sorting makes the order of the
    // walk irrelevant.
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QFileInfo fi(it.next());
        out << fi.filePath().mid(folder.size()) +
                   (fi.isFile() ? "=" + QString::fromUtf8(ReadWholeFile(fi.filePath())) : "/");
    }
    out.sort();
    return out;
}

// %1, %2 and %3 are filled with the BCD, SRC and EFI names of each step.
const char* kTivanelRecord = R"(<?xml version="1.0" encoding="utf-8"?>
<ISOs><software ID="w-1" Der="Windows_installer_DER_tivanel"><name>n</name><BCD>%1</BCD><SRC>%2</SRC><EFI>%3</EFI></software></ISOs>
)";
} // namespace

// Linked folders on the drive pointing outside it: the Windows name recovery
// and the Tivanel reset neither move, delete nor write anything out there.
TEST_F(DriveFiles, WindowsNameRecoveryNeverFollowsLinksOnTheDrive)
{
    QTemporaryDir outsideDir;
    const QString outside = outsideDir.path() + "/";
    // The outside folder repeats the names that the recovery touches, each file holding its own
    // path, so a write, move or delete there changes the snapshot.
    for (const char* f : {"target/keep", "boot/BCD", "boot/QEB_tvn.xml", "boot/TIVANEL.COM", "sources/install.wim",
                          "EFI/microsoft/boot/bcd", "tivanel.txt"})
        WriteWholeFile(outside + f, QByteArray("outside ") + f);
    WriteWholeFile(outside + "sources/recovery.txt", "ID|w-1\n");
    const QStringList before = TreeSnapshot(outside);
    auto link = [&](const QString& target, const QString& at) {
        ASSERT_TRUE(QFile::link(outside + target, root + at));
    };

    // 1. Real folders on the drive; the new names lead through a link.
    link("target", "out");
    // SRC and EFI lead through the "out" link, while BCD_W10 stays a plain name on the drive.
    Put("VELKO/software.xml", QString(kTivanelRecord).arg("BCD_W10", "out/W10", "out/efi").toUtf8());
    ResetTivanelConfig(root, dataKey);
    ASSERT_TRUE(QFileInfo::exists(root + "boot/QEB_tvn.xml"));
    Put("boot/BCD", "bcd");
    Put("sources/recovery.txt", "ID|w-1\n");
    Put("EFI/microsoft/x", "x");
    RecoverWindowsBootNames(root, dataKey);
    // sources and the EFI folder stay where they are, since their new names would lead through the
    // link.
    EXPECT_TRUE(QFileInfo::exists(root + "boot/BCD_W10")); // a move inside the drive still happens
    EXPECT_TRUE(QFileInfo::exists(root + "sources/recovery.txt"));
    EXPECT_TRUE(QFileInfo::exists(root + "EFI/microsoft/x"));
    EXPECT_EQ(TreeSnapshot(outside), before);

    // 2. The drive's own folders and files are links to outside ones.
    QDir(root + "boot").removeRecursively();
    QDir(root + "sources").removeRecursively();
    QDir(root + "EFI").removeRecursively();
    QFile::remove(root + "out");
    Put("VELKO/software.xml", QString(kTivanelRecord).arg("BCD_W10", "W10", "efi/W10").toUtf8());
    // The configuration written by the reset is moved to a real Boot folder, and the files and
    // folders that the recovery would move are then made links to outside.
    ResetTivanelConfig(root, dataKey); // writes boot/QEB_tvn.xml on the drive
    const QByteArray tvn = ReadWholeFile(root + "boot/QEB_tvn.xml");
    QDir(root + "boot").removeRecursively();
    QDir().mkpath(root + "Boot");
    WriteWholeFile(root + "Boot/QEB_tvn.xml", tvn);
    link("boot/BCD", "Boot/BCD");
    link("tivanel.txt", "Boot/TIVANEL.COM");
    link("sources", "sources");
    link("EFI", "EFI");
    RecoverWindowsBootNames(root, dataKey);
    // The links stay in place, no new folder is made, and the day log records the refusal.
    EXPECT_TRUE(QFileInfo(root + "Boot/BCD").isSymLink());
    EXPECT_TRUE(QFileInfo(root + "sources").isSymLink());
    EXPECT_TRUE(QFileInfo(root + "EFI").isSymLink());
    EXPECT_FALSE(QFileInfo::exists(root + "W10"));
    EXPECT_FALSE(QFileInfo::exists(root + "efi/W10"));
    EXPECT_TRUE(ReadWholeFile(DayLogPath(LogNow())).contains("Refused rename of sources to W10"));
    EXPECT_EQ(TreeSnapshot(outside), before);

    // 3. The whole boot folder is a link: the reset neither deletes nor
    // rewrites the configuration found through it, and the recovery renames
    // nothing in it.
    QDir(root + "Boot").removeRecursively();
    // Both spellings of the boot folder lead to the same outside folder, which holds a
    // configuration of its own.
    link("boot", "Boot");
    link("boot", "boot");
    WriteWholeFile(outside + "boot/QEB_tvn.xml", tvn);
    const QStringList withConfiguration = TreeSnapshot(outside);
    ResetTivanelConfig(root, dataKey);
    RecoverWindowsBootNames(root, dataKey);
    EXPECT_EQ(TreeSnapshot(outside), withConfiguration);
    // The day log says the configuration was reached through a link.
    EXPECT_TRUE(ReadWholeFile(DayLogPath(LogNow())).contains("through a link"));
}

// The one confinement of outside paths, with both link rules and both kinds.
TEST(ConfineBelow, Table)
{
    QTemporaryDir drive, outside;
    const QString root = drive.path() + "/";
    QDir().mkpath(root + "real/sub");
    // "linked" leads outside, "inner" leads to "real" on the drive, and "dangling" leads nowhere.
    ASSERT_TRUE(QFile::link(outside.path(), root + "linked"));
    ASSERT_TRUE(QFile::link(root + "real", root + "inner"));
    ASSERT_TRUE(QFile::link(root + "nowhere", root + "dangling"));
    // ok: StayInside / NoLinks, both strictly below; root: what Any says of it.
    struct Case {
        const char* rel;
        bool stayInside;
        bool noLinks;
    };
    // StayInside accepts a link whose target stays on the drive, as "inner/sub" shows, while
    // NoLinks refuses every link; both refuse dangling links, climbing out, absolute paths, and
    // "", "." or "/", which are the root rather than below it. Backslashes are read as separators.
    const Case cases[] = {
        {"real/sub", true, true},
        {"real/sub/new/deeper", true, true},
        {"new", true, true},
        {"real\\sub", true, true},
        {"linked", false, false},
        {"linked/new", false, false},
        {"inner/sub", true, false},
        {"dangling", false, false},
        {"dangling/x", false, false},
        {"../escape", false, false},
        {"real/../../escape", false, false},
        {"", false, false},
        {".", false, false},
        {"/", false, false},
        {"/etc", false, false},
        {"\\etc", false, false},
        {"real/../real/sub", true, true},
    };
    for (const Case& c : cases) {
        // An accepted path must come back cleaned, with backslashes turned into slashes.
        const QString expected = QDir::cleanPath(root + QString(c.rel).replace('\\', '/'));
        for (const LinkRule rule : {LinkRule::StayInside, LinkRule::NoLinks}) {
            const bool ok = rule == LinkRule::StayInside ? c.stayInside : c.noLinks;
            const auto got = ConfineBelow(root, c.rel, PathKind::StrictlyBelow, rule);
            EXPECT_EQ(got.has_value(), ok) << c.rel << " rule " << int(rule);
            if (ok && got) {
                EXPECT_EQ(*got, expected);
            }
        }
    }
    // The drive's own paths read a leading "/" as the drive root.
    EXPECT_EQ(DrivePathNoLinks(root, "/etc"), root + "etc");
    EXPECT_EQ(DrivePathNoLinks(root, "/inner/sub"), QString());
    // Any takes the root itself; no rule takes a root of "/" or nothing.
    EXPECT_EQ(ConfineBelow(root, "", PathKind::Any), QDir::cleanPath(root));
    EXPECT_EQ(ConfineBelow(root, ".", PathKind::Any), QDir::cleanPath(root));
    EXPECT_FALSE(ConfineBelow("/", "etc", PathKind::Any));
    EXPECT_FALSE(ConfineBelow("", "etc", PathKind::Any));
    // Absolute paths inside one of several areas.
    EXPECT_EQ(ConfineAbsoluteBelow(root + "real/sub", {outside.path(), root}, PathKind::StrictlyBelow),
              QDir::cleanPath(root + "real/sub"));
    EXPECT_FALSE(ConfineAbsoluteBelow(root + "linked/x", {root}, PathKind::StrictlyBelow));
    // A relative path is refused even under Any.
    EXPECT_FALSE(ConfineAbsoluteBelow("real/sub", {root}, PathKind::Any));
}

// A record's path is read relative to the drive root; what is left is
// still confined.
TEST(DriveRelative, Table)
{
    // Leading separators are dropped, backslashes become slashes and repeated slashes collapse;
    // "/../etc" keeps its ".." so ConfineBelow still refuses it below.
    const std::pair<const char*, const char*> cases[] = {
        {"/Extra/name.iso", "Extra/name.iso"},
        {"\\boot\\x", "boot/x"},
        {"a//b///c", "a/b/c"},
        {"//", ""},
        {"plain", "plain"},
        {"/../etc", "../etc"},
    };
    for (const auto& [in, out] : cases)
        EXPECT_EQ(DriveRelative(in), QString(out)) << in;
    QTemporaryDir drive;
    EXPECT_FALSE(ConfineBelow(drive.path(), DriveRelative("/../etc"), PathKind::Any));
}
