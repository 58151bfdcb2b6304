// The single-text dialog in its entry modes: the rename and help text of a
// catalog entry, kept in CFG/iso_loaded.xml. The entry changes only when
// Save succeeds; Default fills the field, Clear leaves entry and file alone.
#include "../core/catalog_fixture.h"
#include "core/iso_lists.h"
#include "core/xmlfile.h"
#include "dialogs/insertText_entry.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

namespace {

// Each test gets the catalog QEB_LNX.xml with Alpha (ID a, with a catalog help text) and Beta (ID
// b, with no infos). It also gets an entry for Alpha whose Name and TextHelp differ from the
// catalog's, so the effect of the Default buttons and of Save can be seen.
class EntryTextTest : public CatalogTest {
protected:
    void SetUp() override
    {
        CatalogTest::SetUp();
        // The entry modes must be in TInsertText's mode table before any dialog is opened in them.
        RegisterEntryTextModes();
        WriteCatalog("QEB_LNX.xml", "<linux data=\"2026-12-01-10:00\">\n"
                                    "<software ID=\"a\" name=\"Alpha\" nameISO=\"a*.iso\" version=\"1\">\n"
                                    "<infos>\n<info name=\"TextHelp\">Catalog help of Alpha</info>\n</infos>\n"
                                    "</software>\n"
                                    "<software ID=\"b\" name=\"Beta\" nameISO=\"b*.iso\" version=\"1\">\n"
                                    "<infos />\n</software>\n</linux>\n");
        // The dialog shares this entry, so the tests read its fields afterwards to see what Save
        // changed.
        entry = std::make_shared<Software>();
        entry->ID = "a";
        entry->Name = "Alpha renamed";
        entry->TextHelp = "User help";
        entry->CatalogFile = "QEB_LNX.xml";
        entry->IsoFileName = "a1.iso";
        entry->IsoPath = "/isos/";
        entry->IsoVersion = "1";
    }

    std::unique_ptr<TInsertText> Open(const QString& mode)
    {
        // ConnectEntryDefaults wires the Default buttons before show(). The key list holds the key
        // used to read and write iso_loaded.xml.
        auto d = std::make_unique<TInsertText>(app.path(), mode, entry, QStringList{TestDataKey}, *prompts);
        ConnectEntryDefaults(*d);
        d->show();
        // Visibility checks are only meaningful once the window is exposed.
        EXPECT_TRUE(QTest::qWaitForWindowExposed(d.get()));
        return d;
    }
    static QLineEdit* Edit(TInsertText* d, const char* name) { return d->findChild<QLineEdit*>(name); }
    static void Click(TInsertText* d, const char* name) { d->findChild<QPushButton*>(name)->click(); }
    QString IsoLoaded() const { return Cfg("iso_loaded.xml"); }
    QByteArray Plain() const
    {
        // Plain deciphers the file, drops the XML declaration and removes newlines and double
        // blanks, so an expected file can be written as one string.
        return LoadCipheredXml(IsoLoaded(), TestDataKey).mid(XmlDeclaration.size()).replace("\n", "").replace("  ", "");
    }
    // Unlike the plain bytes written in the last test, a file written this way can be read by the
    // dialog.
    void WriteIsoLoaded(const QByteArray& body) const { WriteCatalog("iso_loaded.xml", body); }

    SoftwarePtr entry;
};

} // namespace

// What each mode shows: prompts, values, the Default buttons.
TEST_F(EntryTextTest, ModesShowTheirFieldsAndDefaults)
{
    struct Case {
        const char* mode;
        bool second;
        bool default1, default2;
        QString first;
    };
    // Both NAME modes show two fields with Default buttons. The _Ex variants hide the Default
    // buttons. The Text_help modes show only the help text, in the first field.
    const Case cases[] = {
        {"NAME_TEXT", true, true, true, "Alpha renamed"},      {"NAME_TEXT_SofEng", true, true, true, "Alpha renamed"},
        {"NAME_TEXT_Ex", true, false, false, "Alpha renamed"}, {"Text_help", false, true, false, "User help"},
        {"Text_help_Ex", false, false, false, "User help"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        auto d = Open(c.mode);
        EXPECT_EQ(d->windowTitle(), "Set text help");
        EXPECT_EQ(Edit(d.get(), "EditText")->text(), c.first);
        EXPECT_EQ(Edit(d.get(), "EditText2")->isVisible(), c.second);
        EXPECT_EQ(d->Default1()->isVisible(), c.default1);
        EXPECT_EQ(d->Default2()->isVisible(), c.default2);
        // With two fields, the first label asks for the name and the second asks for the help
        // text. With one field, the first label carries the help prompt. Both prompts quote the
        // entry's current Name.
        if (c.second) {
            EXPECT_EQ(d->LabelDescr()->text(), "Rename the software");
            EXPECT_EQ(d->LabelDescr2()->text(), "Rewrite text help for Alpha renamed");
            EXPECT_EQ(Edit(d.get(), "EditText2")->text(), "User help");
        } else {
            EXPECT_EQ(d->LabelDescr()->text(), "Rewrite text help for Alpha renamed");
        }
    }
}

// The name checks against the catalog file and iso_loaded.xml.
TEST_F(EntryTextTest, RenameChecksTheNameEverywhere)
{
    // The name "My Windows", held by the override of w1, counts as taken.
    WriteIsoLoaded("<ISOs>\n<software ID=\"w1\">\n<name>My Windows</name>\n<TextHelp>x</TextHelp>\n</software>\n"
                   "</ISOs>\n");
    struct Case {
        const char* name;
        bool accepted;
    };
    // The check is case-sensitive, so "beta" passes. The entry's own catalog name "Alpha" is also
    // allowed.
    const Case cases[] = {
        {"Beta", false},       // another entry of the catalog
        {"My Windows", false}, // another entry's override
        {"beta", true},        // exact, with case
        {"Alpha", true},       // its own catalog name
        {"Alpha 2", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The name is reset because an accepted case changes it.
        entry->Name = "Alpha renamed";
        // Messages then holds only this case's prompts.
        prompts->Clear();
        auto d = Open("NAME_TEXT");
        Edit(d.get(), "EditText")->setText(c.name);
        Edit(d.get(), "EditText2")->setText("New help");
        Click(d.get(), "BtnSave");
        EXPECT_EQ(d->Result().saved, c.accepted);
        EXPECT_EQ(d->isVisible(), !c.accepted);
        EXPECT_EQ(entry->Name, c.accepted ? QString(c.name) : QString("Alpha renamed"));
        EXPECT_EQ(entry->TextHelp, c.accepted ? QString("New help") : QString("User help"));
        if (!c.accepted) {
            EXPECT_EQ(prompts->Messages(), QStringList({"Error changing name"}));
            // Then Clear: nothing of the refused name is left.
            Click(d.get(), "BtnClear");
            EXPECT_FALSE(d->isVisible());
            EXPECT_EQ(entry->Name, "Alpha renamed");
            // "My Windows" is already in the file through w1, so for that case the check is
            // instead that no element for a was written. No earlier case was accepted at that
            // point.
            EXPECT_FALSE(Plain().contains(c.name == QString("My Windows") ? "ID=\"a\"" : c.name));
        }
        // An accepted case sets TextHelp to "New help", so it is reset for the next case.
        entry->TextHelp = "User help";
    }
    // The accepted ones were written, the last wins; the override of w1 stays.
    const QByteArray xml = Plain();
    // Each accepted case rewrote the same element for a, which is left holding "Alpha 2".
    EXPECT_TRUE(xml.contains("<software ID=\"a\"><name>Alpha 2</name>")) << xml.constData();
    EXPECT_TRUE(xml.contains("<name>My Windows</name>"));
}

// iso_loaded.xml as the override rules write it.
TEST_F(EntryTextTest, OverrideElementRules)
{
    struct Case {
        const char* name;
        QByteArray before; // empty: no file
        QByteArray after;
    };
    // With no file, a full element is created from the entry. An element that has TextHelp is
    // updated in place, keeps its own nameIso and gains no pathIso or version. An element without
    // TextHelp is removed, and a full element is appended after z.
    const Case cases[] = {
        {"first rename creates the file",
         {},
         "<ISOs><software ID=\"a\"><name>N</name><nameIso>a1.iso</nameIso><pathIso>/isos/</pathIso>"
         "<version>1</version><TextHelp>H</TextHelp></software></ISOs>"},
        {"complete element updated in place",
         "<ISOs>\n<software ID=\"a\">\n<name>old</name>\n<nameIso>keep.iso</nameIso>\n<TextHelp>old</TextHelp>\n"
         "</software>\n<software ID=\"z\">\n<name>Z</name>\n</software>\n</ISOs>\n",
         "<ISOs><software ID=\"a\"><name>N</name><nameIso>keep.iso</nameIso><TextHelp>H</TextHelp></software>"
         "<software ID=\"z\"><name>Z</name></software></ISOs>"},
        {"element without TextHelp replaced at the end",
         "<ISOs>\n<software ID=\"a\">\n<nameIso>x.iso</nameIso>\n</software>\n<software ID=\"z\">\n<name>Z</name>\n"
         "</software>\n</ISOs>\n",
         "<ISOs><software ID=\"z\"><name>Z</name></software><software ID=\"a\"><name>N</name><nameIso>a1.iso</nameIso>"
         "<pathIso>/isos/</pathIso><version>1</version><TextHelp>H</TextHelp></software></ISOs>"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The file is removed first so that the first case starts without one.
        QFile::remove(IsoLoaded());
        if (!c.before.isEmpty())
            WriteIsoLoaded(c.before);
        auto d = Open("NAME_TEXT");
        Edit(d.get(), "EditText")->setText("N");
        Edit(d.get(), "EditText2")->setText("H");
        Click(d.get(), "BtnSave");
        EXPECT_TRUE(d->Result().saved);
        EXPECT_EQ(Plain(), c.after);
    }
}

// Default fills the field from the catalog; the entry and the file change
// only on Save, never on Clear.
TEST_F(EntryTextTest, DefaultFillsTheFieldsAndClearKeepsEverything)
{
    {
        auto d = Open("NAME_TEXT");
        Click(d.get(), "Default1");
        Click(d.get(), "Default2");
        // Default1 and Default2 take the catalog's name and help for ID a. They fill only the
        // fields.
        EXPECT_EQ(Edit(d.get(), "EditText")->text(), "Alpha");
        EXPECT_EQ(Edit(d.get(), "EditText2")->text(), "Catalog help of Alpha");
        EXPECT_EQ(entry->Name, "Alpha renamed");
        Click(d.get(), "BtnClear");
        EXPECT_FALSE(d->Result().saved);
        EXPECT_EQ(entry->Name, "Alpha renamed");
        EXPECT_EQ(entry->TextHelp, "User help");
        // Clear after the Defaults neither creates iso_loaded.xml nor touches the entry.
        EXPECT_FALSE(QFile::exists(IsoLoaded()));
    }
    {
        // Text_help: Default1 restores the help text; Save writes it alone.
        auto d = Open("Text_help");
        Click(d.get(), "Default1");
        EXPECT_EQ(Edit(d.get(), "EditText")->text(), "Catalog help of Alpha");
        Click(d.get(), "BtnSave");
        EXPECT_TRUE(d->Result().saved);
        EXPECT_EQ(entry->TextHelp, "Catalog help of Alpha");
        EXPECT_EQ(entry->Name, "Alpha renamed");
        // The element still carries the entry's unchanged name next to the new help text.
        EXPECT_TRUE(Plain().contains("<name>Alpha renamed</name>"));
        EXPECT_TRUE(Plain().contains("<TextHelp>Catalog help of Alpha</TextHelp>"));
    }
}

// An iso_loaded.xml that cannot be read: a message, the file as it was, the
// entry unchanged, the dialog open.
TEST_F(EntryTextTest, UnreadableIsoLoadedIsKept)
{
    // These bytes cannot be deciphered, and before keeps them for a byte-for-byte comparison.
    WriteWholeFile(IsoLoaded(), "not enciphered at all\n");
    const QByteArray before = ReadWholeFile(IsoLoaded());
    for (const char* mode : {"NAME_TEXT", "Text_help"}) {
        SCOPED_TRACE(mode);
        prompts->Clear();
        auto d = Open(mode);
        Edit(d.get(), "EditText")->setText("Other");
        Click(d.get(), "BtnSave");
        EXPECT_FALSE(d->Result().saved);
        EXPECT_TRUE(d->isVisible());
        // Each mode refuses with exactly one message, and the dialog stays open.
        ASSERT_EQ(prompts->Messages().size(), 1);
        EXPECT_TRUE(prompts->Messages().first().contains("iso_loaded.xml cannot be read"))
            << prompts->Messages().first().toStdString();
        EXPECT_EQ(ReadWholeFile(IsoLoaded()), before);
        EXPECT_EQ(entry->Name, "Alpha renamed");
        EXPECT_EQ(entry->TextHelp, "User help");
    }
}
