/*
 * Tests that the drive record (VELKO/software.xml below a temporary folder standing for the drive)
 * is written, extended and refused as the menus need, that ResolveMenuText fills menu
 * placeholders, and that the extra and useful files land in a build folder. RecordTest gives each
 * test a fresh program folder and drive folder, and BuildJob gives the copy functions an ISO-mode
 * RuleContext whose reports it collects. Record tests call UpdateSoftwareXml and then parse the
 * result with pugixml. They check attribute order, the order of child elements and the resolved
 * values. The copy tests compare the build folder's tree, or its byte count, with what the
 * extra.ini lists name.
 */
#include "builder/drive_record.h"
#include "core/catalog_lookups.h"
#include "core/catalog_readers.h"
#include "core/drive_files.h"
#include "core/ini.h"
#include "core/xmlfile.h"
#include "whole_fixture.h"

#include <cerrno>
#include <cstring>
#include <gtest/gtest.h>
#include <pugixml.hpp>

using namespace driverecord;

namespace {

// A parse failure is a non-fatal failure naming the path; the empty document is still returned, so
// later child lookups give empty nodes instead of crashing.
pugi::xml_document ParseFile(const QString& path)
{
    pugi::xml_document doc;
    EXPECT_TRUE(ParseXml(ReadWholeFile(path), doc)) << path.toStdString();
    return doc;
}

// Element names in document order, so a comparison with a QStringList checks both which children
// there are and their order.
QStringList ChildNames(pugi::xml_node n)
{
    QStringList out;
    for (pugi::xml_node c : n.children())
        out << QString::fromUtf8(c.name());
    return out;
}

// root() ends in a slash, so paths below the drive are built by plain concatenation.
struct RecordTest : ::testing::Test {
    WholeProgramFolder app;
    QTemporaryDir drive;
    QString root() const { return drive.path() + "/"; }
    QString xml() const { return root() + "VELKO/software.xml"; }
};

// A job that builds in the given folder (an ISO job's staging folder),
// its report lines kept.
struct BuildJob {
    RuleContext job;
    QStringList reports;
    // The report lambda captures this, so a BuildJob must stay where it was built: a copy would
    // still append to the original's reports.
    BuildJob(const QString& folder, const ProgramContext& program)
    {
        job.Program = program;
        job.TempFolder = folder;
        job.JobMode = "ISO";
        job.Events.Report = [this](const QString& t) { reports << t; };
    }
};

// Sums the sizes of what ListFilesNoLinks returns, so a link inside a copied folder adds nothing,
// matching what the copy leaves out.
qint64 BytesBelow(const QString& folder)
{
    qint64 n = 0;
    for (const QString& f : ListFilesNoLinks(folder))
        n += QFileInfo(f).size();
    return n;
}

} // namespace

TEST_F(RecordTest, WritesEntriesWithAttributesAndChildrenInOrder)
{
    // The live entry names this base entry by its name, Debian_live_DER, and not by its ID, and
    // takes its Extract-free menu rules.
    auto base = MakeEntry("DER1", "Debian_live_DER");
    base->Rules = {{"Extract", "x|live"},
                   {"PathMenuUSB", "/DirEstrazione/menu.cfg"},
                   {"CreaMenuGRUB2", "linux /DirEstrazione/live/vmlinuz"}};
    auto live = MakeEntry("LNX1", "Debian Live", "Debian_live_DER", {{"PathMenuEFI", "/NomeISO"}});
    live->IsoFileName = "debian live 12.iso";
    live->DirEstrazione = "debiso|debusb";
    live->HasTipo = true;
    live->Tipo = "linux";
    auto plain = MakeEntry("UTI1", "Memtest", {}, {{"PathMenuUSB", "/DirEstrazione/x name_software"}});
    plain->DirEstrazione = "memiso|memusb";
    SoftwareList list{live, plain};

    // Only the entries of the list are recorded; the base entry passed beside them is read for its
    // rules and is not added itself.
    const RecordResult r = UpdateSoftwareXml(app.path(), list, {base}, root(), app.path() + "/Temp", {});
    ASSERT_TRUE(r.ok) << r.error.toStdString();
    EXPECT_EQ(r.added, 2);
    EXPECT_TRUE(ReadWholeFile(xml()).startsWith(XmlDeclaration));
    // After a successful write the .back copy equals the record byte for byte.
    EXPECT_EQ(ReadWholeFile(xml()), ReadWholeFile(xml() + ".back"));

    pugi::xml_document doc = ParseFile(xml());
    pugi::xml_node top = doc.child("ISOs");
    pugi::xml_node first = top.first_child();
    EXPECT_STREQ(first.first_attribute().name(), "ID");
    EXPECT_STREQ(first.first_attribute().value(), "LNX1");
    EXPECT_STREQ(first.first_attribute().next_attribute().name(), "Der");
    EXPECT_STREQ(first.first_attribute().next_attribute().value(), "Debian_live_DER");
    // The three fixed fields come first, then tipo (this entry has HasTipo set), then the entry's
    // own rule, then the rules inherited from the base entry.
    EXPECT_EQ(ChildNames(first),
              (QStringList{"nameIso", "nameXML", "version", "tipo", "PathMenuEFI", "PathMenuUSB", "CreaMenuGRUB2"}));
    // Blanks of the ISO name become "-"; the USB half of the extraction folder.
    EXPECT_STREQ(first.child_value("PathMenuEFI"), "/debian-live-12.iso");
    EXPECT_STREQ(first.child_value("PathMenuUSB"), "/debusb/menu.cfg");
    // The base entry's GRUB2 line is resolved with the derived entry's folder, debiso|debusb
    // giving debusb.
    EXPECT_STREQ(first.child_value("CreaMenuGRUB2"), "linux /debusb/live/vmlinuz");

    pugi::xml_node second = first.next_sibling();
    // Der is written even when empty, so every record element carries both attributes.
    EXPECT_STREQ(second.attribute("Der").value(), "");
    // An entry without a base entry takes its own USB half too.
    EXPECT_STREQ(second.child_value("PathMenuUSB"), "/memusb/x Memtest");
}

// Der holds the base-entry name as the job left it, also one that names no
// base entry (a Windows entry of the boot-tool kind), so the menus rebuilt
// from the record know the entry's kind; a boot-tool name brings the fields
// of the boot tool's configuration. An entry without one keeps Der empty.
TEST_F(RecordTest, DerKeepsTheBaseEntryNameTheMenusNeed)
{
    auto base = MakeEntry("DERW", "Win_DER_tivanel", {}, {{"PathMenuUSB", "KERNEL /boot/grub/grub.exe|--x"}});
    struct Case {
        const char* id;
        QString derivata;
        bool derived;
        QStringList children;
    };
    const QStringList tool{"nameIso", "nameXML", "version", "name", "BCD", "SRC", "EFI", "PathMenuUSB"};
    // W2's name matches no base entry yet still gets the boot-tool fields, while U1, with Der
    // empty, gets only the plain fields.
    const Case cases[] = {{"W1", "Win_DER_tivanel", true, tool},
                          {"W2", "W_DER_tivanel", false, tool},
                          {"U1", "", false, {"nameIso", "nameXML", "version", "PathMenuUSB"}}};
    SoftwareList list;
    for (const Case& c : cases) {
        auto e = MakeEntry(c.id, QString(c.id) + " name", c.derivata);
        e->IsDerived = c.derived;
        e->CatalogFile = WindowsCatalogName;
        e->NomeSoftware = "w";
        if (!c.derived)
            e->Rules = {{"PathMenuUSB", "KERNEL /boot/grub/grub.exe|--y"}};
        list << e;
    }
    ASSERT_TRUE(UpdateSoftwareXml(app.path(), list, {base}, root(), app.path() + "/Temp", {}).ok);
    pugi::xml_document doc = ParseFile(xml());
    pugi::xml_node n = doc.child("ISOs").first_child();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        ASSERT_TRUE(n);
        EXPECT_STREQ(n.attribute("ID").value(), c.id);
        EXPECT_EQ(QString::fromUtf8(n.attribute("Der").value()), c.derivata);
        EXPECT_EQ(ChildNames(n), c.children);
        if (!c.derivata.isEmpty()) {
            EXPECT_EQ(QString::fromUtf8(n.child_value("name")), QString(c.id) + " name");
            // The EFI field is efi/ followed by NomeSoftware, which is w for every case.
            EXPECT_STREQ(n.child_value("EFI"), "efi/w");
        }
        // The nodes are walked in list order, so this also checks that the record keeps the order
        // the entries were given in.
        n = n.next_sibling();
    }
}

TEST_F(RecordTest, SecondBuildAddsOnlyNewEntries)
{
    SoftwareList first{MakeEntry("A", "Alpha", {}, {{"PathMenuUSB", "/a"}})};
    ASSERT_TRUE(UpdateSoftwareXml(app.path(), first, {}, root(), {}, {}).ok);
    SoftwareList second{MakeEntry("A", "Alpha again", {}, {{"PathMenuUSB", "/changed"}}),
                        MakeEntry("B", "Beta", {}, {{"PathMenuUSB", "/b"}})};
    const RecordResult r = UpdateSoftwareXml(app.path(), second, {}, root(), {}, {});
    ASSERT_TRUE(r.ok);
    // A, already recorded, is not counted again; only B is new.
    EXPECT_EQ(r.added, 1);
    EXPECT_EQ(ReadSoftwareXmlIds(root()), (QStringList{"A", "B"}));
    pugi::xml_document doc = ParseFile(xml());
    // The first build's value is kept: a later build with the same ID does not rewrite its
    // element.
    EXPECT_STREQ(doc.child("ISOs").first_child().child_value("PathMenuUSB"), "/a");
}

TEST_F(RecordTest, UnreadableRecordKeepsBothFilesAndSaysSo)
{
    QDir().mkpath(root() + "VELKO");
    // A truncated record; the .back below is well formed, yet the writer does not fall back on it.
    const QByteArray broken = "<?xml version=\"1.0\"?>\n<ISOs><software ID=\"X\"";
    const QByteArray back = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<ISOs><software ID=\"X\" Der=\"\"/></ISOs>\n";
    WriteWholeFile(xml(), broken);
    WriteWholeFile(xml() + ".back", back);
    QStringList reports;
    StepEvents ev;
    ev.Report = [&](const QString& t) { reports << t; };
    SoftwareList list{MakeEntry("N", "New")};
    const RecordResult r = UpdateSoftwareXml(app.path(), list, {}, root(), {}, ev);
    // The update fails and leaves both files as they were, so nothing on the drive is lost or
    // overwritten.
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(ReadWholeFile(xml()), broken);
    EXPECT_EQ(ReadWholeFile(xml() + ".back"), back);
    ASSERT_FALSE(reports.isEmpty());
    EXPECT_TRUE(reports.join('\n').contains("software.xml")) << reports.join('\n').toStdString();
    // The ID reader refuses an unparsable record with a runtime_error instead of returning an
    // empty list.
    EXPECT_THROW(ReadSoftwareXmlIds(root()), std::runtime_error);
}

// A record whose top element is not ISOs (or that has more than one) would
// get a second top element no reader sees: it is kept byte for byte, nothing
// is appended, and the report says why.
TEST_F(RecordTest, RecordOfAnotherKindIsKeptAndNotExtended)
{
    struct Case {
        const char* name;
        QByteArray text;
        const char* shape;
    };
    const QByteArray decl = XmlDeclaration + "\n";
    // Each case's shape is the text the report and error.log must hold: the unexpected top
    // element's name, or the count of top elements.
    const Case cases[] = {
        {"another top element", decl + "<catalog>\n  <software ID=\"X\" Der=\"\" />\n</catalog>\n",
         "top element <catalog>"},
        {"ISOs second", decl + "<other/>\n<ISOs><software ID=\"X\" Der=\"\"/></ISOs>\n", "2 top elements"},
        {"two lists", decl + "<ISOs/><ISOs/>", "2 top elements"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from an empty VELKO folder, so a .back left by one case cannot hide a
        // failure in the next.
        QDir(root() + "VELKO").removeRecursively();
        QDir().mkpath(root() + "VELKO");
        WriteWholeFile(xml(), c.text);
        QStringList reports;
        StepEvents ev;
        ev.Report = [&](const QString& t) { reports << t; };
        SoftwareList list{MakeEntry("N", "New", {}, {{"PathMenuUSB", "/n"}})};
        const RecordResult r = UpdateSoftwareXml(app.path(), list, {}, root(), {}, ev);
        EXPECT_FALSE(r.ok);
        EXPECT_EQ(r.added, 0);
        EXPECT_EQ(ReadWholeFile(xml()), c.text);
        // A refused record gets no backup, since nothing was written.
        EXPECT_FALSE(QFileInfo::exists(xml() + ".back"));
        ASSERT_EQ(reports.size(), 1);
        EXPECT_TRUE(reports[0].contains("is not a list of installed entries")) << reports[0].toStdString();
        EXPECT_TRUE(reports[0].contains(c.shape)) << reports[0].toStdString();
        EXPECT_TRUE(reports[0].contains(xml())) << reports[0].toStdString();
        // The refusal is also logged in error.log at the drive root, which is removed at the end
        // of each case so the next case checks its own line.
        EXPECT_TRUE(ReadWholeFile(root() + "error.log").contains(c.shape));
        // The build's early look at the record refuses it as well.
        EXPECT_THROW(ReadSoftwareXmlIds(root()), std::runtime_error);
        // The Windows boot list on the same drive is not replaced either.
        const QByteArray win = QByteArray(c.text).replace("software", "entry");
        WriteWholeFile(root() + "VELKO/softwareWIN.xml", win);
        // The Windows list, with the same shape after software becomes entry, is refused the same
        // way and left byte for byte.
        EXPECT_FALSE(AddSoftwareWin(root(), "W", "ramdisk", "{g}", "pe.wim"));
        EXPECT_EQ(ReadWholeFile(root() + "VELKO/softwareWIN.xml"), win);
        QFile::remove(root() + "error.log");
    }
    // A plain list still takes the entry.
    WriteWholeFile(xml(), XmlDeclaration + "\n<ISOs>\n  <software ID=\"X\" Der=\"\" />\n</ISOs>\n");
    SoftwareList list{MakeEntry("N", "New", {}, {{"PathMenuUSB", "/n"}})};
    ASSERT_TRUE(UpdateSoftwareXml(app.path(), list, {}, root(), {}, {}).ok);
    // The existing ID comes first and the new entry is appended after it.
    EXPECT_EQ(ReadSoftwareXmlIds(root()), (QStringList{"X", "N"}));
}

TEST_F(RecordTest, IsoNameOverrideFromTestoNomeIsoIsUsedAndDeleted)
{
    // Of the file's two lines, the name that appears in the record is the second one, my
    // image.iso.
    WriteWholeFile(app.path() + "/CFG/TestoNomeISO.txt", "first\nmy image.iso\n");
    auto e = MakeEntry("E", "Entry", {}, {{"PathMenuUSB", "/x/NomeISO|NomeFileIso"}});
    e->IsoFileName = "orig.iso";
    SoftwareList list{e};
    ASSERT_TRUE(UpdateSoftwareXml(app.path(), list, {}, root(), {}, {}).ok);
    pugi::xml_document doc = ParseFile(xml());
    // NomeISO takes the override with blanks turned into -, and NomeFileIso the entry's own
    // IsoFileName.
    EXPECT_STREQ(doc.child("ISOs").first_child().child_value("PathMenuUSB"), "/x/my-image.iso|orig.iso");
    // The override file is deleted once used, so it applies to one build only.
    EXPECT_FALSE(QFileInfo::exists(app.path() + "/CFG/TestoNomeISO.txt"));
}

TEST(ResolveMenuText, PlaceholdersTable)
{
    Software e;
    e.ID = "W10";
    e.Name = "My Tool";
    e.IsoFileName = "sub/my tool.iso";
    e.NomeSoftware = "soft";
    e.DirEstrazione = "isodir|usbdir";
    struct Case {
        QString value;
        QString catalog;
        bool derived;
        QString want;
    };
    // Placeholders match whatever their case (DIRESTRAZIONE, nomesoftware). NomeISO keeps the sub/
    // folder with blanks turned into -, name_iso takes only the file name, and name_iso is
    // replaced only for non-derived entries of QEB_EXT.xml.
    const QList<Case> cases{
        {"direzione DIRESTRAZIONE", "QEB_UTI.xml", false, "direzione usbdir"},
        {"nomesoftware name_software", "QEB_UTI.xml", false, "soft My Tool"},
        {"NomeISO NomeFileIso", "QEB_UTI.xml", false, "sub/my-tool.iso sub/my tool.iso"},
        {"ID-ISO-Windows.cfg", "QEB_UTI.xml", false, "W10.cfg"},
        {"name_iso", "QEB_EXT.xml", false, "my tool.iso"},
        {"name_iso", "QEB_EXT.xml", true, "name_iso"},
        {"name_iso", "QEB_UTI.xml", false, "name_iso"},
        // The EFI mode's line as earlier versions saved it names the copy in
        // /Extra/; the same words in another mode's value are left alone.
        {"Extra\\name_iso.cfg|T|chainloader /name_iso|# Testing EFI", "QEB_EXT.xml", false,
         "Extra\\my tool.iso.cfg|T|chainloader /Extra/my tool.iso|# Testing EFI"},
        {"Extra\\name_iso.cfg|T|chainloader /Extra/name_iso|# Testing EFI", "QEB_EXT.xml", false,
         "Extra\\my tool.iso.cfg|T|chainloader /Extra/my tool.iso|# Testing EFI"},
        {"T|chainloader /name_iso|echo", "QEB_EXT.xml", false, "T|chainloader /my tool.iso|echo"},
        {"T|chainloader /name_iso|# Testing EFI", "QEB_UTI.xml", false, "T|chainloader /name_iso|# Testing EFI"},
    };
    for (const Case& c : cases) {
        e.CatalogFile = c.catalog;
        e.IsDerived = c.derived;
        EXPECT_EQ(ResolveMenuText(e, c.value, {}), c.want) << c.value.toStdString();
    }
    // Without a bar the whole folder name is used; with an empty USB half, as in isoonly|, the
    // placeholder becomes empty, giving [].
    e.DirEstrazione = "onlyone";
    EXPECT_EQ(ResolveMenuText(e, "DirEstrazione", {}), "onlyone");
    e.DirEstrazione = "isoonly|";
    EXPECT_EQ(ResolveMenuText(e, "[DirEstrazione]", {}), "[]");
}

TEST_F(RecordTest, ExtraFilesCopiesWhatExistsAndSkipsTheRest)
{
    QTemporaryDir src;
    WriteWholeFile(src.path() + "/one.txt", "1");
    WriteWholeFile(src.path() + "/folder/sub/two.txt", "22");
    IniFile ini(app.path() + "/CFG/extra.ini");
    // A blank after the bar and an empty trailing part are tolerated; missing.txt and the missing
    // folder are skipped without making the copy fail.
    ini.WriteString("Extra", "personal_files", src.path() + "/one.txt| " + src.path() + "/missing.txt|");
    ini.WriteString("Extra", "personal_folders", src.path() + "/folder|/no/such/folder");
    QTemporaryDir build;
    BuildJob b(build.path(), app.Context());
    EXPECT_TRUE(CopyExtraFiles(b.job));
    // A listed folder is copied under Extra with its own name and all its subfolders; Tree marks
    // folders with a trailing slash.
    EXPECT_EQ(Tree(build.path()), (QStringList{"Extra/", "Extra/folder/", "Extra/folder/sub/",
                                               "Extra/folder/sub/two.txt", "Extra/one.txt"}));
}

// The space check (GetExtraFilesSize) and the copy read the lists the same
// way: whatever the names hold, what is counted is what is copied.
TEST_F(RecordTest, ExtraSizeCountedEqualsBytesCopied)
{
    QTemporaryDir src;
    const QString s = src.path();
    WriteWholeFile(s + "/it's mine.txt", QByteArray(1000, 'a'));
    WriteWholeFile(s + "/\"quoted\" name.bin", QByteArray(2000, 'b'));
    WriteWholeFile(s + "/12\" floppy.img", QByteArray(300, 'c'));
    WriteWholeFile(s + "/plain.txt", QByteArray(30, 'd'));
    WriteWholeFile(s + "/Rock 'n' roll/a.txt", QByteArray(400, 'e'));
    WriteWholeFile(s + "/Rock 'n' roll/sub/.hidden", QByteArray(50, 'f'));
    ASSERT_TRUE(QFile::link(s + "/plain.txt", s + "/Rock 'n' roll/link.txt")); // links in a folder are left out
    const struct {
        const char* what;
        QString files;
        QString folders;
        qint64 bytes;
    } cases[] = {
        {"apostrophe", s + "/it's mine.txt|" + s + "/plain.txt", {}, 1000 + 30},
        {"double quotes",
         s + "/\"quoted\" name.bin|" + s + "/12\" floppy.img|" + s + "/plain.txt",
         {},
         2000 + 300 + 30},
        {"blanks and empty parts",
         "|  " + s + "/plain.txt|| " + s + "/it's mine.txt |" + s + "/it's mine.txt|",
         {},
         1000 + 30},
        {"missing files and folders", s + "/missing.txt|" + s + "/plain.txt",
         s + "/gone|" + s + "/plain.txt|" + s + "/Rock 'n' roll/", 30 + 400 + 50},
        {"apostrophes in files and folders", s + "/it's mine.txt", s + "/Rock 'n' roll", 1000 + 400 + 50},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        IniFile ini(app.path() + "/CFG/extra.ini");
        ini.WriteString("Extra", "personal_files", c.files);
        // The same extra.ini serves every case, so a case without folders deletes the key instead
        // of keeping the previous case's value.
        if (c.folders.isEmpty())
            ini.DeleteKey("Extra", "personal_folders");
        else
            ini.WriteString("Extra", "personal_folders", c.folders);
        QTemporaryDir build;
        BuildJob b(build.path(), app.Context());
        // The size is read before the copy, so it comes from the lists alone and not from what the
        // copy left behind.
        const qint64 counted = GetExtraFilesSize(app.path());
        EXPECT_TRUE(CopyExtraFiles(b.job)) << b.reports.join('\n').toStdString();
        EXPECT_EQ(counted, c.bytes);
        EXPECT_EQ(BytesBelow(build.path() + "/Extra"), c.bytes);
    }
}

// A file that cannot be read is reported with the system's reason and
// leaves nothing in Extra; the other files are still copied.
TEST_F(RecordTest, ExtraFileThatCannotBeReadIsReportedAndSkipped)
{
    QTemporaryDir src;
    WriteWholeFile(src.path() + "/plain.txt", "plain");
    IniFile ini(app.path() + "/CFG/extra.ini");
    // Reading /proc/self/mem from its start fails with EIO, a file that exists and yet cannot be
    // read.
    ini.WriteString("Extra", "personal_files", "/proc/self/mem|" + src.path() + "/plain.txt");
    QTemporaryDir build;
    BuildJob b(build.path(), app.Context());
    // The copy reports failure but goes on: plain.txt is still copied, and error.log is written in
    // the build folder.
    EXPECT_FALSE(CopyExtraFiles(b.job));
    EXPECT_EQ(Tree(build.path()), (QStringList{"Extra/", "Extra/plain.txt", "error.log"}));
    // Exactly one report, for the unreadable file; plain.txt adds none.
    ASSERT_EQ(b.reports.size(), 1);
    EXPECT_TRUE(b.reports[0].contains("/proc/self/mem")) << b.reports[0].toStdString();
    EXPECT_TRUE(b.reports[0].contains(std::strerror(EIO))) << b.reports[0].toStdString();
    EXPECT_TRUE(ReadWholeFile(build.path() + "/error.log").contains("/proc/self/mem"));
}

TEST_F(RecordTest, UsefulSoftwareCopiesBoundFilesOnly)
{
    QTemporaryDir iso;
    WriteWholeFile(iso.path() + "/tool.exe", "tool");
    auto a = MakeEntry("S1", "Tool");
    a->IsoPath = iso.path() + "/";
    a->IsoFileName = "tool.exe";
    auto b = MakeEntry("S2", "Gone");
    b->IsoPath = iso.path() + "/";
    b->IsoFileName = "gone.exe";
    QTemporaryDir build;
    BuildJob job(build.path(), app.Context());
    // A bound entry whose file is missing is skipped without failing the copy; only tool.exe
    // reaches _useful-softwares.
    EXPECT_TRUE(CopyUsefulSoftware(job.job, {a, b}));
    EXPECT_EQ(Tree(build.path()), (QStringList{"_useful-softwares/", "_useful-softwares/tool.exe"}));
}
