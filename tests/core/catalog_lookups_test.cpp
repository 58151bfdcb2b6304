/*
 * Tests the catalog lookups on lists and files built in the test itself. Entry makes Software
 * records marked as installed, so a test can see which ones GetNameAndCatalogByID clears. The
 * wildcard cases fix the matching rules; the catalog list cases fix which list answers and which
 * match in it wins. The file tests build an extra.ini and ciphered ISO lists in a
 * TempProgramFolder, and the last test puts a logging fake lsof first on PATH to check that the
 * ISO list lookup never calls it.
 */
#include "catalog_fixture.h"
#include "core/catalog_lookups.h"
#include "core/ini.h"

#include <QDir>

namespace {

// Installed starts true so that a test can see which entries a lookup sets to false.
SoftwarePtr Entry(const QString& id, const QString& name, const QString& file)
{
    auto sw = std::make_shared<Software>();
    sw->ID = id;
    sw->Name = name;
    sw->CatalogFile = file;
    sw->Installed = true;
    return sw;
}

// A file of exactly size bytes, so the sums of sizes can be checked exactly.
void WriteBytes(const QString& path, qsizetype size) { WriteWholeFile(path, QByteArray(size, 'x')); }

} // namespace

TEST(MatchWildcard, Cases)
{
    struct Case {
        const char* pattern;
        const char* text;
        bool match;
    };
    // The cases pin down the rules: the first piece must start the text, ignoring case; later
    // pieces keep their case and must be found in order, each after the one before; and the end is
    // not anchored, so "krd.iso" matches "KRD.ISO.old". Tracing "*b*b" against "ab": the first
    // piece is empty, "b" is found at 1, and no second "b" follows it, so the result is false.
    const Case cases[] = {
        {"*.iso", "x.ISO", false}, // pieces after a star keep their case
        {"*.iso", "x.iso", true},
        {"Ubuntu*", "ubuntu-20.iso", true}, // the first piece ignores case
        {"UBUNTU*", "ubuntu-20.iso", true},
        {"a*b", "axbyz", true}, // the end is not anchored
        {"a*b", "xab", false},  // the first piece must start the text
        {"*", "anything", true},
        {"", "anything", true},
        {"", "", true},
        {"**", "x", true},
        {"krd.iso", "krd.iso", true},
        {"krd.iso", "KRD.ISO.old", true},
        {"krd.iso", "krd.is", false}, // text shorter than the first piece
        {"a*b*c", "a-c-b", false},    // pieces in order
        {"a*b*c", "a-b-c", true},
        {"a*B", "ab", false},
        {"*b*b", "abxb", true},
        {"*b*b", "ab", false}, // a piece is not found twice at one place
        {"eset_sysrescue_live*.iso", "eset_sysrescue_live_enu.iso", true},
        {"eset_sysrescue_live*.iso", "eset_sysrescue_live_enu.img", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(MatchWildcard(c.pattern, c.text), c.match) << c.pattern << " / " << c.text;
}

TEST(FindSoftwareByID, SearchesTheMainListsInOrder)
{
    CatalogLists lists;
    lists.CatalogAVR = {Entry("a", "avr", "QEB_AVR.xml")};
    // "dup" sits both in CatalogUTI and in CatalogLNX, so the search order between the lists and
    // the choice within one list are both tested.
    lists.CatalogUTI = {Entry("dup", "uti first", "QEB_UTI.xml"), Entry("dup", "uti last", "QEB_UTI.xml")};
    lists.CatalogLNX = {Entry("dup", "lnx", "QEB_LNX.xml")};
    lists.CatalogEXT = {Entry("e", "ext", "QEB_EXT.xml")};
    lists.CatalogSOF = {Entry("s", "sof", "QEB_SOF.xml")};

    EXPECT_EQ(FindSoftwareByID(lists, "a"), lists.CatalogAVR[0]);
    EXPECT_EQ(FindSoftwareByID(lists, "dup"), lists.CatalogUTI[1]); // first list, last match in it
    EXPECT_EQ(FindSoftwareByID(lists, "e"), lists.CatalogEXT[0]);

    // Useful software is not searched; no match gives a new empty entry.
    const SoftwarePtr none = FindSoftwareByID(lists, "s");
    ASSERT_TRUE(none);
    EXPECT_TRUE(none->ID.isEmpty());
    EXPECT_TRUE(none->Name.isEmpty());
    // Each miss returns a fresh entry, not one shared empty entry.
    EXPECT_NE(none, FindSoftwareByID(lists, "s"));
}

TEST(GetNameAndCatalogByID, FirstListHoldingTheIdAnswers)
{
    CatalogLists lists;
    // "u" appears twice with "x" between, so the result must gather every match in the list, not
    // only adjacent ones.
    lists.CatalogUTI = {Entry("u", "Utility", "QEB_UTI.xml"), Entry("x", "Other", "QEB_UTI.xml"),
                        Entry("u", "Utility again", "QEB_UTI.xml")};
    lists.CatalogEXT = {Entry("u", "Extra", "QEB_EXT.xml")};
    lists.CatalogSOF = {Entry("s", "Soft", "QEB_SOF.xml")};

    // Each match adds its name and then its catalog file, and the same call sets Installed to
    // false on the entries it matched.
    EXPECT_EQ(GetNameAndCatalogByID(lists, "u"),
              QStringList({"Utility", "QEB_UTI.xml", "Utility again", "QEB_UTI.xml"}));
    EXPECT_FALSE(lists.CatalogUTI[0]->Installed);
    EXPECT_FALSE(lists.CatalogUTI[2]->Installed);
    EXPECT_TRUE(lists.CatalogUTI[1]->Installed);
    EXPECT_TRUE(lists.CatalogEXT[0]->Installed); // later lists are not searched

    // Unlike FindSoftwareByID, this lookup also searches the useful-software list; an unknown or
    // differently cased id gives the pair "NULL", "NULL".
    EXPECT_EQ(GetNameAndCatalogByID(lists, "s"), QStringList({"Soft", "QEB_SOF.xml"}));
    EXPECT_EQ(GetNameAndCatalogByID(lists, "U"), QStringList({"NULL", "NULL"}));
}

TEST(GetExtraFilesSize, SumsListedFilesAndFolders)
{
    TempProgramFolder app;
    EXPECT_EQ(GetExtraFilesSize(app.path()), 0); // no extra.ini

    const QString d = app.path() + "/personal";
    WriteBytes(d + "/one.bin", 100);
    WriteBytes(d + "/folder/two.bin", 1000);
    WriteBytes(d + "/folder/sub/three.bin", 10000);
    WriteBytes(d + "/other/four.bin", 7);
    IniFile ini(app.path() + "/CFG/extra.ini");
    ini.WriteString("Extra", "unrelated", "x");
    EXPECT_EQ(GetExtraFilesSize(app.path()), 0); // neither key

    // Entries are separated by "|", and a missing path adds nothing: 100 + 1000 = 1100.
    ini.WriteString("Extra", "personal_files", d + "/one.bin|" + d + "/missing.bin|" + d + "/folder/two.bin");
    EXPECT_EQ(GetExtraFilesSize(app.path()), 1100);

    // two.bin is listed and also lies below a listed folder: counted twice.
    ini.WriteString("Extra", "personal_folders", d + "/folder|" + d + "/gone|" + d + "/other");
    // Folders are summed through their subfolders: folder gives 1000 + 10000, gone gives 0 and
    // other gives 7, added to the 1100 from the listed files.
    EXPECT_EQ(GetExtraFilesSize(app.path()), 100 + 1000 + 1000 + 10000 + 7);

    ini.DeleteKey("Extra", "personal_files");
    EXPECT_EQ(GetExtraFilesSize(app.path()), 1000 + 10000 + 7);
}

TEST(IsInIsoList, FindsTheEntryByTheFirstAttribute)
{
    TempProgramFolder app;
    const QString list = app.path() + "/CFG/d_list.xml";
    // The match is made on the value of each entry's first attribute, whatever that attribute is
    // called: "two" is found through QEB_XML, while "other", a second attribute, is not, and "ONE"
    // fails because the match keeps case.
    SaveCipheredXml(list,
                    XmlDeclaration + "\n<ISOs>\n<software ID=\"one\" size=\"1\"/>\n"
                                     "<software QEB_XML=\"two\" ID=\"other\"/>\n</ISOs>\n",
                    TestDataKey);
    Software entry;
    struct Case {
        const char* id;
        bool listed;
    };
    for (const Case& c : {Case{"one", true}, Case{"two", true}, Case{"other", false}, Case{"ONE", false}}) {
        entry.ID = c.id;
        EXPECT_EQ(IsInIsoList(entry, list, TestDataKey), c.listed) << c.id;
    }

    // A list under another key, and a missing list: not listed.
    SaveCipheredXml(list, XmlDeclaration + "\n<ISOs>\n<software ID=\"one\"/>\n</ISOs>\n", "some other key!!");
    entry.ID = "one";
    EXPECT_FALSE(IsInIsoList(entry, list, TestDataKey));
    EXPECT_FALSE(IsInIsoList(entry, app.path() + "/CFG/none.xml", TestDataKey));
}

// The window asks this on its own thread: it never asks lsof whether
// somebody holds the file, even while another process does.
TEST(IsInIsoList, NeverWaitsOnTheFile)
{
    TempProgramFolder app;
    const QString list = app.path() + "/CFG/d_list.xml";
    SaveCipheredXml(list, XmlDeclaration + "\n<ISOs>\n<software ID=\"one\"/>\n</ISOs>\n", TestDataKey);
    QDir().mkpath(app.path() + "/bin");
    // The fake lsof appends a line to lsof-calls each time it runs, so any call leaves that file
    // behind.
    WriteWholeFile(app.path() + "/bin/lsof",
                   "#!/bin/sh\necho called >> \"" + app.path().toUtf8() + "/lsof-calls\"\necho \"$@\"\n");
    QFile::setPermissions(app.path() + "/bin/lsof", QFile::Permissions(0x7755));
    const QByteArray oldPath = qgetenv("PATH");
    // Putting the fake's folder first means that any lsof the lookup runs is the fake.
    qputenv("PATH", app.path().toUtf8() + "/bin:" + oldPath);
    // The file is held open during the lookup, standing for another process that has it open.
    QFile held(list);
    ASSERT_TRUE(held.open(QIODevice::ReadOnly));
    Software entry;
    entry.ID = "one";
    EXPECT_TRUE(IsInIsoList(entry, list, TestDataKey));
    // A list that does not exist also answers false without any lsof call.
    EXPECT_FALSE(IsInIsoList(entry, app.path() + "/CFG/being-rewritten.xml", TestDataKey));
    qputenv("PATH", oldPath);
    EXPECT_FALSE(QFile::exists(app.path() + "/lsof-calls"));
}
