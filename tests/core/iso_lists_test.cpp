/*
 * Tests the enciphered XML lists of ISO images. The iso_loaded list binds a user's file, folder,
 * version, name and help to catalog entries, and the charger, selection, download and uninstall
 * lists are added to, removed from or written whole. Every list is saved and loaded under a key
 * through SaveCipheredXml and LoadCipheredXml. The checks compare the plain text after newlines
 * and double blanks are stripped. Other tests check that unusable lists throw and stay byte for
 * byte as they were, that the persistence answer file follows its reading rule, and that saves
 * made while the writer is held are seen by every reader before they reach the disk.
 */
#include "catalog_fixture.h"
#include "core/ini.h"
#include "core/catalog_lookups.h"
#include "core/iso_lists.h"
#include "held_writer.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <functional>
#include <sys/stat.h>

namespace {
class IsoLoadedTest : public CatalogTest {
protected:
    // The iso_loaded list sits in the fixture's CFG folder.
    QString List() const { return Cfg("iso_loaded.xml"); }
    void WriteList(const QByteArray& elements)
    {
        // Every list written here gets the XML declaration and an ISOs root, and is enciphered
        // under TestDataKey.
        SaveCipheredXml(List(), XmlDeclaration + "\n<ISOs>\n" + elements + "</ISOs>\n", TestDataKey);
    }
    static QByteArray Element(const char* id, const QByteArray& children)
    {
        return QByteArray("<software ID=\"") + id + "\">\n" + children + "</software>\n";
    }
    static QByteArray Child(const char* name, const QString& text)
    {
        // The text is HTML-escaped, so a value such as "My <b>name</b>" is stored as text and read
        // back literally.
        return QByteArray("<") + name + ">" + text.toHtmlEscaped().toUtf8() + "</" + name + ">\n";
    }
    // Returns the first attribute of each top-level element, which is its ID. The IDs come in file
    // order, and duplicates are kept.
    QStringList IdsInFile() const
    {
        pugi::xml_document doc;
        // EXPECT is used rather than ASSERT because gtest's ASSERT macros only work in functions
        // that return void.
        EXPECT_TRUE(ParseXml(LoadCipheredXml(List(), TestDataKey), doc));
        QStringList ids;
        for (pugi::xml_node n : doc.document_element().children())
            ids << QString::fromUtf8(n.first_attribute().value());
        return ids;
    }
};
} // namespace

TEST_F(IsoLoadedTest, BindsNamesAndDropsEmptyElements)
{
    // The program's ISO folder holds moved.iso, so an entry whose stored folder no longer exists
    // can be found there.
    QDir().mkpath(app.path() + "/ISO");
    QTemporaryDir isoDir;
    const QString folder = isoDir.path() + "/";
    WriteWholeFile(folder + "here.iso", "iso");
    WriteWholeFile(app.path() + "/ISO/moved.iso", "iso");
    // The elements are: bound, whose file exists where it says; moved, whose folder is gone; gone,
    // whose file exists nowhere; named, with a user name and help but no ISO; empty, with only
    // empty children; and two elements with the ID twice.
    WriteList(Element("bound", Child("nameIso", "here.iso") + Child("pathIso", folder) + Child("version", "3")) +
              Element("moved", Child("nameIso", "moved.iso") + Child("pathIso", "/nowhere/") + Child("version", "1")) +
              Element("gone", Child("nameIso", "gone.iso") + Child("pathIso", folder) + Child("version", "1")) +
              Element("named", Child("name", "My <b>name</b>") + Child("nameIso", "") + Child("pathIso", "") +
                                   Child("version", "") + Child("TextHelp", "my help")) +
              Element("empty", Child("nameIso", "") + Child("pathIso", "") + Child("version", "")) +
              Element("twice", Child("name", "first")) + Element("twice", Child("name", "second")));

    // Expected fields after Apply for an entry that starts with Name "catalog name". For "moved",
    // the path becomes the program's ISO folder. For "twice", the later element's name wins. For
    // "absent", nothing changes.
    const struct {
        const char* id;
        QString name, path, file, version, help;
    } cases[] = {
        {"bound", "catalog name", folder, "here.iso", "3", ""},
        {"moved", "catalog name", app.path() + "/ISO/", "moved.iso", "1", ""},
        {"gone", "catalog name", "", "", "", ""},
        {"named", "My <b>name</b>", "", "", "", "my help"},
        {"empty", "catalog name", "", "", "", ""},
        {"twice", "second", "", "", "", ""},
        {"absent", "catalog name", "", "", "", ""},
    };
    Said error;
    IsoLoadedBindings b = IsoLoadedBindings::Read(List(), TestDataKey, app.path(), &error);
    EXPECT_TRUE(error.isEmpty());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        Software e;
        e.ID = c.id;
        e.Name = "catalog name";
        // Each case starts from a fresh entry, so nothing carries over from one Apply to the next.
        b.Apply(e);
        EXPECT_EQ(e.Name, c.name);
        EXPECT_EQ(e.IsoPath, c.path);
        EXPECT_EQ(e.IsoFileName, c.file);
        EXPECT_EQ(e.IsoVersion, c.version);
        EXPECT_EQ(e.TextHelp, c.help);
    }
    EXPECT_TRUE(b.Changed());
    // Only the element for "empty" is dropped. "gone" keeps its element even though its file is
    // missing, and both "twice" elements stay.
    ASSERT_TRUE(b.SaveIfChanged());
    // Only the element without any content went; the missing file keeps its element.
    EXPECT_EQ(IdsInFile(), QStringList({"bound", "moved", "gone", "named", "twice", "twice"}));
}

TEST_F(IsoLoadedTest, UnreadableFileIsReportedAndLeftAsItIs)
{
    // Two unreadable forms are tried: text that was never enciphered, and a correctly enciphered
    // list that is cut off in the middle of an element.
    for (const QByteArray& content : {QByteArray("not enciphered at all\n"), QByteArray()}) {
        if (content.isEmpty())
            SaveCipheredXml(List(), XmlDeclaration + "\n<ISOs><software ID=\"x\">", TestDataKey); // cut short
        else
            WriteWholeFile(List(), content);
        const QByteArray before = ReadWholeFile(List());
        Software e;
        e.ID = "x";
        QString error;
        // ApplyIsoLoaded returns false with an error text, leaves the entry unbound, and must not
        // rewrite the file.
        EXPECT_FALSE(ApplyIsoLoaded(ctx(), e, &error));
        EXPECT_FALSE(error.isEmpty());
        EXPECT_FALSE(e.IsBound());
        EXPECT_EQ(ReadWholeFile(List()), before);
    }
    // No file: nothing to say.
    QFile::remove(List());
    Software e;
    QString error;
    // A missing list is not an error, and reading it must not create it.
    EXPECT_TRUE(ApplyIsoLoaded(ctx(), e, &error));
    EXPECT_TRUE(error.isEmpty());
    EXPECT_FALSE(QFileInfo::exists(List()));
}

namespace {

// A second key, for lists that are enciphered under something other than TestDataKey.
const QString OtherKey = QStringLiteral("AnotherListKey99");

// Builds an entry with a derived name and a catalog file name, which defaults to QEB_AVR.xml.
Software Entry(const QString& id, const QString& catalog = QStringLiteral("QEB_AVR.xml"))
{
    Software s;
    s.ID = id;
    s.Name = "Name of " + id;
    s.CatalogFile = catalog;
    return s;
}

class IsoLists : public ::testing::Test {
protected:
    QString Cfg(const QString& name) const { return app.path() + "/CFG/" + name; }
    // The plain text of a list under the test key, without the declaration.
    QByteArray Plain(const QString& name, const QString& key = TestDataKey) const
    {
        // Deciphers the list, checks that it starts with the declaration, and returns what follows
        // it.
        QByteArray text = LoadCipheredXml(Cfg(name), key);
        EXPECT_TRUE(text.startsWith(XmlDeclaration)) << name.toStdString();
        return text.mid(XmlDeclaration.size());
    }
    void Write(const QString& name, const QByteArray& body, const QString& key = TestDataKey) const
    {
        SaveCipheredXml(Cfg(name), XmlDeclaration + "\n" + body, key);
    }
    TempProgramFolder app;
};

} // namespace

// Attributes are written in the order ID, QEB_XML, size. Persistence and Overwrite are added only
// for an entry with a persistence size, and a true overwrite is written as 1.
TEST_F(IsoLists, AddToIsoListAppendsOnceWithTheAttributesInOrder)
{
    Software plain = Entry("av-1");
    Software persistent = Entry("lnx-1", "QEB_LNX.xml");
    persistent.PersistenceSize = "1024";
    persistent.PersistenceOverwrite = true;
    // 629145600 is written as the size attribute exactly as it is passed in.
    AddToIsoList(Cfg("charger.xml"), plain, 629145600, TestDataKey);
    AddToIsoList(Cfg("charger.xml"), persistent, 0, TestDataKey);
    const QByteArray expected = "<ISOs><software ID=\"av-1\" QEB_XML=\"QEB_AVR.xml\" size=\"629145600\" />"
                                "<software ID=\"lnx-1\" QEB_XML=\"QEB_LNX.xml\" size=\"0\" Persistence=\"1024\" "
                                "Overwrite=\"1\" /></ISOs>";
    EXPECT_EQ(Plain("charger.xml").replace("\n", "").replace("  ", ""), expected);
    // One element per line, as the line cipher needs.
    EXPECT_EQ(ReadWholeFile(Cfg("charger.xml")).count('\n'), 5);

    // Listed already: nothing added, but the file is written again (a new
    // file renamed into place).
    struct stat before {};
    // The inode is taken before the second add and again after it.
    ASSERT_EQ(stat(QFile::encodeName(Cfg("charger.xml")).constData(), &before), 0);
    // "av-1" is listed already, so the new size of 1 is ignored and the text still carries
    // 629145600. The changed inode shows that the file was still replaced.
    AddToIsoList(Cfg("charger.xml"), plain, 1, TestDataKey);
    EXPECT_EQ(Plain("charger.xml").replace("\n", "").replace("  ", ""), expected);
    struct stat after {};
    ASSERT_EQ(stat(QFile::encodeName(Cfg("charger.xml")).constData(), &after), 0);
    EXPECT_NE(before.st_ino, after.st_ino);
}

TEST_F(IsoLists, RemoveFromIsoListTable)
{
    // A charger list with plain size attributes, and an iso_loaded list whose three elements
    // differ in whether they carry a name or help.
    const QByteArray list = "<ISOs>\n<software ID=\"a\" size=\"1\" />\n<software ID=\"b\" size=\"2\" />\n</ISOs>\n";
    const QByteArray loaded = "<ISOs>\n<software ID=\"named\">\n<name>Mine</name>\n<nameIso>x.iso</nameIso>\n"
                              "<pathIso>/isos/</pathIso>\n<version>3</version>\n</software>\n"
                              "<software ID=\"helped\">\n<nameIso>y.iso</nameIso>\n<pathIso>/isos/</pathIso>\n"
                              "<version>1</version>\n<TextHelp>Help</TextHelp>\n</software>\n"
                              "<software ID=\"bare\">\n<nameIso>z.iso</nameIso>\n<pathIso>/isos/</pathIso>\n"
                              "<version>1</version>\n</software>\n</ISOs>\n";
    struct Case {
        const char* file;
        QByteArray body;
        const char* id;
        QByteArray after;
    };
    // In the charger list, an element is removed by its ID and the match is case-sensitive, so "B"
    // leaves "b" in place. In iso_loaded, an element with a user name or help stays with its ISO
    // children emptied. An element with only ISO children is removed entirely.
    const Case cases[] = {
        {"charger.xml", list, "a", "<ISOs><software ID=\"b\" size=\"2\" /></ISOs>"},
        {"charger.xml", list, "B", "<ISOs><software ID=\"a\" size=\"1\" /><software ID=\"b\" size=\"2\" /></ISOs>"},
        {"iso_loaded.xml", loaded, "named",
         "<ISOs><software ID=\"named\"><name>Mine</name><nameIso /><pathIso /><version /></software>"
         "<software ID=\"helped\"><nameIso>y.iso</nameIso><pathIso>/isos/</pathIso><version>1</version>"
         "<TextHelp>Help</TextHelp></software><software ID=\"bare\"><nameIso>z.iso</nameIso>"
         "<pathIso>/isos/</pathIso><version>1</version></software></ISOs>"},
        {"iso_loaded.xml", loaded, "helped",
         "<ISOs><software ID=\"named\"><name>Mine</name><nameIso>x.iso</nameIso><pathIso>/isos/</pathIso>"
         "<version>3</version></software><software ID=\"helped\"><nameIso /><pathIso /><version />"
         "<TextHelp>Help</TextHelp></software><software ID=\"bare\"><nameIso>z.iso</nameIso>"
         "<pathIso>/isos/</pathIso><version>1</version></software></ISOs>"},
        {"iso_loaded.xml", loaded, "bare",
         "<ISOs><software ID=\"named\"><name>Mine</name><nameIso>x.iso</nameIso><pathIso>/isos/</pathIso>"
         "<version>3</version></software><software ID=\"helped\"><nameIso>y.iso</nameIso><pathIso>/isos/</pathIso>"
         "<version>1</version><TextHelp>Help</TextHelp></software></ISOs>"},
    };
    for (const Case& c : cases) {
        Write(c.file, c.body);
        RemoveFromIsoList(Cfg(c.file), Entry(c.id), TestDataKey);
        QByteArray after = Plain(c.file);
        after.replace("\n", "").replace("  ", "");
        EXPECT_EQ(after.toStdString(), c.after.toStdString()) << c.file << " " << c.id;
    }
    // Removing from a list that does not exist creates no file.
    RemoveFromIsoList(Cfg("none.xml"), Entry("a"), TestDataKey);
    EXPECT_FALSE(QFile::exists(Cfg("none.xml")));
}

TEST_F(IsoLists, SaveIsoLoadedSetsWhatIsThereOrAppends)
{
    Software s = Entry("lnx-1");
    s.IsoFileName = "new.iso";
    s.IsoPath = "/data/isos/";
    s.IsoVersion = "2.0";
    // With no element for the ID, a new one is appended with nameIso, pathIso and version in that
    // order.
    SaveIsoLoaded(Cfg("iso_loaded.xml"), s, TestDataKey);
    EXPECT_EQ(Plain("iso_loaded.xml").replace("\n", "").replace("  ", ""),
              "<ISOs><software ID=\"lnx-1\"><nameIso>new.iso</nameIso><pathIso>/data/isos/</pathIso>"
              "<version>2.0</version></software></ISOs>");

    // An element with the user's name keeps it; a missing child is not added.
    Write("iso_loaded.xml", "<ISOs>\n<software ID=\"lnx-1\">\n<name>Mine</name>\n<nameIso>old.iso</nameIso>\n"
                            "<pathIso>/old/</pathIso>\n<TextHelp>Help</TextHelp>\n</software>\n"
                            "<software ID=\"other\">\n<nameIso>o.iso</nameIso>\n</software>\n</ISOs>\n");
    // This time the element exists, so its nameIso and pathIso are set in place. Its name and
    // TextHelp stay, no version child is added, and the other element is untouched.
    SaveIsoLoaded(Cfg("iso_loaded.xml"), s, TestDataKey);
    EXPECT_EQ(Plain("iso_loaded.xml").replace("\n", "").replace("  ", ""),
              "<ISOs><software ID=\"lnx-1\"><name>Mine</name><nameIso>new.iso</nameIso><pathIso>/data/isos/</pathIso>"
              "<TextHelp>Help</TextHelp></software><software ID=\"other\"><nameIso>o.iso</nameIso></software></ISOs>");
}

TEST_F(IsoLists, SavedSelectionHoldsIdAndPersistenceOnly)
{
    SoftwareList selection{CloneSoftware(Entry("av-1")), CloneSoftware(Entry("lnx-1", "QEB_LNX.xml"))};
    selection[1]->PersistenceSize = "512";
    // The old content is not an enciphered list, yet the save writes over it. SaveSelectionList
    // writes the whole file rather than editing what is there.
    WriteWholeFile(Cfg("selected.xml"), "old content that is replaced\n");
    SaveSelectionList(Cfg("selected.xml"), selection, TestDataKey);
    // Only ID is kept, plus Persistence and Overwrite when a persistence size is set. An unset
    // overwrite is written as 0.
    EXPECT_EQ(Plain("selected.xml").replace("\n", "").replace("  ", ""),
              "<ISOs><software ID=\"av-1\" /><software ID=\"lnx-1\" Persistence=\"512\" Overwrite=\"0\" /></ISOs>");
    const QList<IsoListItem> items = ReadIsoList(Cfg("selected.xml"), {TestDataKey});
    ASSERT_EQ(items.size(), 2);
    EXPECT_EQ(items[1].id, "lnx-1");
    // Reading the list back gives an empty catalog and a size of 0 for the missing attributes.
    EXPECT_TRUE(items[1].catalogFile.isEmpty());
    EXPECT_EQ(items[1].size, 0);
    EXPECT_EQ(items[1].persistence, "512");
    EXPECT_FALSE(items[1].overwrite);
}

TEST_F(IsoLists, SavedDownloadListIsNewEachTime)
{
    // A stale element is put in first. It must be gone afterwards, because the saved list comes
    // only from the rows.
    Write("download_list.xml", "<ISOs>\n<software ID=\"stale\" size=\"9\" />\n</ISOs>\n");
    auto row = [](const char* id, const char* size) {
        return DownloadListRow{std::make_shared<Software>(Entry(id, "QEB_UTI.xml")), QString::fromLatin1(size)};
    };
    // Sizes are parsed from text: "1.50 Mb" becomes 1.5 × 1048576 = 1572864, while an empty size
    // or "lots" becomes 0. The second row for "one" is dropped, so the first row wins, and the row
    // with no software is skipped.
    SaveDownloadList(Cfg("download_list.xml"),
                     {row("one", "1.50 Mb"), row("two", ""), row("three", "lots"), row("one", "2.00 Kb"),
                      DownloadListRow{nullptr, "1 b"}},
                     TestDataKey);
    EXPECT_EQ(Plain("download_list.xml").replace("\n", "").replace("  ", ""),
              "<ISOs><software ID=\"one\" QEB_XML=\"QEB_UTI.xml\" size=\"1572864\" />"
              "<software ID=\"two\" QEB_XML=\"QEB_UTI.xml\" size=\"0\" />"
              "<software ID=\"three\" QEB_XML=\"QEB_UTI.xml\" size=\"0\" /></ISOs>");
}

TEST_F(IsoLists, MarkUninstalledRemovesAndNotes)
{
    const QString ini = Cfg("uninstalled.ini");
    // Three elements under another key: two stay, written back under that key.
    Write("QEB_EXT.xml", "<ISOs>\n<software ID=\"e1\" />\n<software ID=\"e2\" />\n<software ID=\"e3\" />\n</ISOs>\n",
          OtherKey);
    // The keys are tried in order. This list opens only with OtherKey and is written back under
    // OtherKey, without e2, and e2 is noted as True in the Uninstalled section.
    EXPECT_TRUE(MarkUninstalled(Cfg("QEB_EXT.xml"), "e2", {TestDataKey, OtherKey}, ini));
    EXPECT_EQ(Plain("QEB_EXT.xml", OtherKey).replace("\n", "").replace("  ", ""),
              "<ISOs><software ID=\"e1\" /><software ID=\"e3\" /></ISOs>");
    EXPECT_EQ(IniFile(ini).ReadString("Uninstalled", "e2"), "True");

    // Not there: nothing noted, file kept.
    EXPECT_FALSE(MarkUninstalled(Cfg("QEB_EXT.xml"), "e9", {TestDataKey, OtherKey}, ini));
    // The default of "False" comes back, so no e9 key was written.
    EXPECT_EQ(IniFile(ini).ReadString("Uninstalled", "e9", "False"), "False");

    // The last element: the file goes.
    Write("iso_loaded.xml", "<ISOs>\n<software ID=\"w1\">\n<name>My Windows</name>\n</software>\n</ISOs>\n");
    // Removing the last element deletes the list file instead of leaving an empty root.
    EXPECT_TRUE(MarkUninstalled(Cfg("iso_loaded.xml"), "w1", {TestDataKey}, ini));
    EXPECT_FALSE(QFile::exists(Cfg("iso_loaded.xml")));
    EXPECT_EQ(IniFile(ini).ReadString("Uninstalled", "w1"), "True");

    // A missing list returns false.
    EXPECT_FALSE(MarkUninstalled(Cfg("missing.xml"), "w1", {TestDataKey}, ini));
}

// A list that does not decipher or parse, or is no list, fails with a text
// for the user and stays as it was.
TEST_F(IsoLists, UnusableFilesAreLeftAlone)
{
    struct Case {
        const char* what;
        QByteArray bytes;
    };
    // Each unusable form is produced once by writing probe.xml and keeping its bytes, and the
    // cases below reuse those bytes.
    QByteArray foreignKey;
    {
        // Enciphered under OtherKey, while every routine below uses only TestDataKey.
        Write("probe.xml", "<ISOs>\n<software ID=\"a\" />\n</ISOs>\n", OtherKey);
        foreignKey = ReadWholeFile(Cfg("probe.xml"));
    }
    QByteArray broken;
    {
        // An element that is never closed, so the text does not parse.
        Write("probe.xml", "<ISOs>\n<software ID=\"a\"\n");
        broken = ReadWholeFile(Cfg("probe.xml"));
    }
    QByteArray twoTops;
    {
        // Two root elements one after another.
        Write("probe.xml", "<ISOs>\n</ISOs>\n<ISOs>\n<software ID=\"a\" />\n</ISOs>\n");
        twoTops = ReadWholeFile(Cfg("probe.xml"));
    }
    const Case cases[] = {{"another key", foreignKey},
                          {"not XML", broken},
                          {"two top elements", twoTops},
                          {"plain text", "<ISOs></ISOs>\n"}};
    // Each of these five routines must throw IsoListError, and the error text must name the file.
    const Software s = Entry("a");
    const QList<std::function<void(const QString&)>> routines{
        [&](const QString& p) { AddToIsoList(p, s, 1, TestDataKey); },
        [&](const QString& p) { RemoveFromIsoList(p, s, TestDataKey); },
        [&](const QString& p) { SaveIsoLoaded(p, s, TestDataKey); },
        [&](const QString& p) { MarkUninstalled(p, "a", {TestDataKey}, Cfg("uninstalled.ini")); },
        [&](const QString& p) { ReadIsoList(p, {TestDataKey}); },
    };
    for (const Case& c : cases) {
        for (qsizetype r = 0; r < routines.size(); ++r) {
            // The same bytes are written before every routine, so each one starts from the case's
            // exact content.
            WriteWholeFile(Cfg("list.xml"), c.bytes);
            try {
                routines[r](Cfg("list.xml"));
                // Reached only when the routine returned without throwing.
                ADD_FAILURE() << c.what << ": routine " << r << " did not fail";
            } catch (const IsoListError& e) {
                EXPECT_TRUE(e.Text().contains("list.xml")) << e.what();
            }
            // Whether or not it threw, the routine must leave the file byte for byte as it was.
            EXPECT_EQ(ReadWholeFile(Cfg("list.xml")), c.bytes) << c.what << ", routine " << r;
        }
    }
    // MarkUninstalled failed every time, so it must never have created the uninstalled list.
    EXPECT_FALSE(QFile::exists(Cfg("uninstalled.ini")));
}

TEST(PersistenceAnswer, ReadingRule)
{
    TempProgramFolder app;
    const QString file = app.path() + "/CFG/persistence.txt";
    struct Case {
        const char* text;
        std::optional<QString> size;
        bool overwrite;
    };
    // Each line has the form ID|size|overwrite, and only lines with exactly three fields count.
    // The ID match is case-sensitive. Overwrite is true only for 1, so "yes" reads as false. The
    // size is passed on as text without a range check, and an empty file gives nothing.
    const Case cases[] = {
        {"lnx-1|1024|0\n", "1024", false},
        {"lnx-1|1024|1\n", "1024", true},
        {"lnx-1|512|0\nlnx-1|2048|1\n", "2048", true}, // the last match wins
        {" lnx-1| 768| 1\r\n", "768", true},           // blanks before a field skipped
        {"lnx-1|1024\n", std::nullopt, false},         // two fields: ignored
        {"lnx-1|1024|0|x\n", std::nullopt, false},     // four fields: ignored
        {"other|1024|1\n", std::nullopt, false},
        {"LNX-1|1024|1\n", std::nullopt, false},
        {"lnx-1|1024|yes\n", "1024", false},
        {"lnx-1|99999999999|1\n", "99999999999", true}, // returned as written; the caller judges it
        {"", std::nullopt, false},
    };
    for (const Case& c : cases) {
        WriteWholeFile(file, c.text);
        const std::optional<PersistenceAnswer> answer = ReadPersistenceAnswer(file, "lnx-1");
        ASSERT_EQ(answer.has_value(), c.size.has_value()) << c.text;
        if (answer) {
            EXPECT_EQ(answer->size, *c.size) << c.text;
            EXPECT_EQ(answer->overwrite, c.overwrite) << c.text;
        }
    }
    // A missing file gives no answer.
    EXPECT_FALSE(ReadPersistenceAnswer(app.path() + "/CFG/none.txt", "lnx-1").has_value());
}

// The window's thread hands its lists to the writer thread: while the
// writer is held nothing is on the disk, yet every reader and every check
// of the program's sees the lists as saved, each save building on the one
// before; once the writer goes on, the files on the disk are those, written
// by the writer, not by the window's thread.
TEST_F(IsoLists, WindowSavesOfListsGoToTheWriterAndReadsSeeThem)
{
    // Lists the IDs that ReadIsoList returns, in order.
    const auto Ids = [](const QString& path) {
        QStringList ids;
        for (const IsoListItem& item : ReadIsoList(path, {TestDataKey}))
            ids << item.id;
        return ids;
    };
    const QString loaded = Cfg("iso_loaded.xml"), charger = Cfg("charger.xml");
    Software a = Entry("lnx-1"), b = Entry("lnx-2");
    a.IsoFileName = "a.iso";
    a.IsoPath = "/data/";
    b.IsoFileName = "b.iso";
    b.IsoPath = "/data/";
    std::thread::id writerOfLoaded;
    {
        // While w is in scope the writer is held, so none of these saves can reach the disk.
        HeldWriter w;
        SaveIsoLoaded(loaded, a, TestDataKey);
        // The second save reads the first save, still held, and adds lnx-2 to it.
        SaveIsoLoaded(loaded, b, TestDataKey); // reads the held save, adds to it
        AddToIsoList(charger, a, 10, TestDataKey);
        AddToIsoList(charger, b, 20, TestDataKey);
        // The removal works on the held charger list, so only lnx-2 is left in it.
        RemoveFromIsoList(charger, a, TestDataKey);
        EXPECT_FALSE(QFile::exists(loaded));
        EXPECT_FALSE(QFile::exists(charger));
        // The files are not on the disk, yet writebehind::Exists and every reader below already
        // see the held content.
        EXPECT_TRUE(writebehind::Exists(loaded));
        EXPECT_TRUE(IsInIsoList(b, charger, TestDataKey));
        EXPECT_FALSE(IsInIsoList(a, charger, TestDataKey));
        Said why;
        const IsoLoadedBindings held = IsoLoadedBindings::Read(loaded, TestDataKey, app.path(), &why);
        EXPECT_TRUE(why.isEmpty()) << why.english.toStdString();
        EXPECT_EQ(Ids(charger), QStringList{"lnx-2"});
        EXPECT_EQ(Ids(loaded), (QStringList{"lnx-1", "lnx-2"}));
        // Open lets the writer go on. The lock on w.m guards w.writes while the thread that wrote
        // iso_loaded.xml is looked up by its absolute path.
        w.Open();
        const std::lock_guard lock(w.m);
        for (const auto& [path, thread] : w.writes)
            if (path == QFileInfo(loaded).absoluteFilePath())
                writerOfLoaded = thread;
    }
    // A writer thread was recorded, and it is not this test's thread.
    EXPECT_NE(writerOfLoaded, std::thread::id());
    EXPECT_NE(writerOfLoaded, std::this_thread::get_id());
    // After the scope ends, the lists on the disk hold what the readers saw while the writer was
    // held.
    EXPECT_EQ(Ids(loaded), (QStringList{"lnx-1", "lnx-2"}));
    EXPECT_EQ(Ids(charger), QStringList{"lnx-2"});
    EXPECT_TRUE(IsInIsoList(b, charger, TestDataKey));
    EXPECT_FALSE(IsInIsoList(a, charger, TestDataKey));
}
