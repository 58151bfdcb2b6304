#include "core/cipher.h"
#include "core/logs.h"
#include "core/process.h"
#include "core/xmlfile.h"
#include "testutil.h"

#include <QFileInfo>
#include <gtest/gtest.h>

namespace {
const QString Key = QStringLiteral("VelkoTallimorKey");

QByteArray DayLog() { return ReadWholeFile(DayLogPath(LogNow())); }
} // namespace

TEST(CipheredXml, WriteThenReadBack)
{
    TempProgramFolder app;
    const QString path = app.path() + "/new/sub/list.xml";
    const QByteArray xml =
        XmlDeclaration +
        "\n<ISOs>\n  <software ID=\"a\">\n    text spanning\n    two lines  \n  </software>\n</ISOs>\n";
    SaveCipheredXml(path, xml, Key);
    const QByteArray file = ReadWholeFile(path);
    EXPECT_EQ(file.split('\n').first(), EncipherBytes(XmlDeclaration, Key.toUtf8()));
    EXPECT_EQ(LoadCipheredXml(path, Key),
              XmlDeclaration + "<ISOs><software ID=\"a\">text spanningtwo lines</software></ISOs>");
    QString found;
    EXPECT_EQ(LoadCipheredXmlTryKeys(path, {"wrong key text!!", Key}, &found), LoadCipheredXml(path, Key));
    EXPECT_EQ(found, Key);
}

TEST(CipheredXml, WriterEmitsDeclarationAndOneElementPerLine)
{
    pugi::xml_document doc;
    auto top = doc.append_child("ISOs");
    top.append_child("software").append_attribute("ID").set_value("x");
    top.append_child("software").append_attribute("ID").set_value("y");
    const QList<QByteArray> lines = WriteXmlDocument(doc).trimmed().split('\n');
    ASSERT_EQ(lines.size(), 5);
    EXPECT_EQ(lines[0], XmlDeclaration);
    EXPECT_EQ(lines[1].trimmed(), "<ISOs>");
    EXPECT_EQ(lines[2].trimmed(), "<software ID=\"x\" />");
}

TEST(CipheredXml, KeySearchSkipsLeadingLinesAndHandlesCrlfAndEmptyLines)
{
    TempProgramFolder app;
    const QString path = app.path() + "/CFG/cat.xml";
    QByteArray file;
    file += EncipherBytes("junk before", Key.toUtf8()) + "\r\n";
    file += "not hex at all\r\n";
    file += "\r\n";
    file += EncipherBytes(XmlDeclaration, Key.toUtf8()) + "\r\n";
    file += "\r\n";
    file += EncipherBytes("<a>", Key.toUtf8()) + "\r\n";
    file += EncipherBytes("</a>", Key.toUtf8()) + "\n";
    WriteWholeFile(path, file);
    QString found;
    EXPECT_EQ(LoadCipheredXmlTryKeys(path, {"first wrong key!", Key}, &found), XmlDeclaration + "<a></a>");
    EXPECT_EQ(found, Key);
    EXPECT_EQ(LoadCipheredXml(path, Key), XmlDeclaration + "<a></a>");

    // The document keeps the key it was found under and is written back with it.
    CipheredXml doc = LoadCipheredXmlDocument(path, {"first wrong key!", Key});
    EXPECT_EQ(doc.key, Key);
    EXPECT_EQ(doc.text, XmlDeclaration + "<a></a>");
    pugi::xml_document parsed;
    ASSERT_TRUE(ParseXml(doc.text, parsed));
    parsed.document_element().append_child("b");
    doc.text = WriteXmlDocument(parsed);
    const QString copy = app.path() + "/CFG/copy.xml";
    // Another document read under another key in between changes nothing.
    const QString other = app.path() + "/CFG/other.xml";
    SaveCipheredXml(other, XmlDeclaration, "a different key text");
    EXPECT_EQ(LoadCipheredXmlDocument(other, {Key, "a different key text"}).key, "a different key text");
    SaveCipheredXml(copy, doc);
    const CipheredXml again = LoadCipheredXmlDocument(copy, {"a different key text", Key});
    EXPECT_EQ(again.key, Key);
    EXPECT_EQ(again.text, LoadCipheredXml(copy, Key));
    EXPECT_TRUE(again.text.contains("<b"));
    // A document no key fitted is not written at all.
    EXPECT_THROW(SaveCipheredXml(copy, LoadCipheredXmlDocument(other, {Key})), std::runtime_error);
    EXPECT_EQ(LoadCipheredXmlDocument(copy, {Key}).text, again.text);
}

TEST(CipheredXml, UndecipherableFileGivesEmptyBufferAndLogs)
{
    TempProgramFolder app;
    const QString path = app.path() + "/CFG/bad.xml";
    WriteWholeFile(path, EncipherBytes(XmlDeclaration, "another key text") + "\n\n" +
                             EncipherBytes("<a/>", "another key text") + "\n");
    QString found = "unchanged";
    EXPECT_TRUE(LoadCipheredXmlTryKeys(path, {Key}, &found).isEmpty());
    EXPECT_TRUE(found.isEmpty());
    // One line for the file, counting every line read, empty lines too.
    EXPECT_EQ(DayLog().count("not decripted UM"), 1);
    EXPECT_TRUE(DayLog().contains("bad.xml not decripted UM (3 lines skipped)"));
    EXPECT_TRUE(LoadCipheredXml(path, Key).isEmpty());
}

// A catalog of a megabyte under a key the program does not hold: the day log
// grows by one line, not by one line per line of the file.
TEST(CipheredXml, LargeUndecipherableFileLogsOneLine)
{
    TempProgramFolder app;
    const QString path = app.path() + "/CFG/big.xml";
    QByteArray plain = XmlDeclaration + "\n<catalog>\n";
    while (plain.size() < 520 * 1024)
        plain += "<software ID=\"x\" name=\"n\" supporto=\"l\"/>\n";
    plain += "</catalog>\n";
    SaveCipheredXml(path, plain, "another key text");
    ASSERT_GE(QFileInfo(path).size(), 1024 * 1024);
    const qsizetype fileLines = ReadWholeFile(path).count('\n');
    ASSERT_GT(fileLines, 10000);
    const qsizetype logLinesBefore = DayLog().count('\n');

    EXPECT_TRUE(LoadCipheredXmlTryKeys(path, {Key}, nullptr).isEmpty());
    EXPECT_EQ(DayLog().count('\n') - logLinesBefore, 1);
    EXPECT_TRUE(
        DayLog().contains(QStringLiteral("big.xml not decripted UM (%1 lines skipped)").arg(fileLines).toUtf8()));

    // The reader under a known key says it once as well when no line is cipher text.
    WriteWholeFile(path, QByteArray("not cipher text\n").repeated(20000));
    const qsizetype before = DayLog().count('\n');
    EXPECT_TRUE(LoadCipheredXml(path, Key).isEmpty());
    EXPECT_EQ(DayLog().count('\n') - before, 1);
    EXPECT_TRUE(DayLog().contains("big.xml: 20000 lines not decripted"));
}

TEST(CipheredXml, NonHexLineInsideDocumentFailsTheFileWithoutCrash)
{
    TempProgramFolder app;
    const QString path = app.path() + "/CFG/broken.xml";
    WriteWholeFile(path, EncipherBytes(XmlDeclaration, Key.toUtf8()) + "\nGGGG-not-hex\n" +
                             EncipherBytes("<a/>", Key.toUtf8()) + "\n");
    EXPECT_TRUE(LoadCipheredXmlTryKeys(path, {Key}, nullptr).isEmpty());
    EXPECT_TRUE(DayLog().contains("not a valid hexadecimal number"));
    EXPECT_TRUE(LoadCipheredXml(path, Key).isEmpty());
}

TEST(CipheredXml, OnlyDeclarationAndShortKeyRefused)
{
    TempProgramFolder app;
    const QString path = app.path() + "/CFG/decl.xml";
    SaveCipheredXml(path, XmlDeclaration, Key);
    EXPECT_EQ(LoadCipheredXmlTryKeys(path, {Key}, nullptr), XmlDeclaration);
    // A current key shorter than 12 characters is refused by the key search.
    SaveCipheredXml(path, XmlDeclaration, "short");
    QString key;
    EXPECT_FALSE(FindCatalogKey(EncipherString(QString::fromLatin1(XmlDeclaration), "short"), {"short"}, key));
    EXPECT_TRUE(ReadWholeFile(CriticalLogPath(LogNow())).contains("KS fail"));
}

// The writer's output grows linearly with a document's depth (indentation
// stops past a small depth); the reader refuses a document deeper than the
// limit with the reason and keeps nothing of it.
TEST(XmlDepth, WriterIsLinearAndReaderRefusesPastTheLimit)
{
    struct Case {
        int depth;
        bool readable;
    };
    for (const Case c : {Case{XmlIndentDepth, true}, Case{XmlMaxDepth, true}, Case{XmlMaxDepth + 1, false},
                         Case{4000, false}, Case{100000, false}}) {
        SCOPED_TRACE(c.depth);
        pugi::xml_document doc;
        pugi::xml_node n = doc.append_child("ISOs");
        for (int i = 1; i < c.depth; ++i)
            n = n.append_child("n");
        EXPECT_EQ(XmlDepth(doc), c.depth);
        const QByteArray text = WriteXmlDocument(doc);
        // "<n>" and "</n>" with their line ends, a few bytes of indentation
        // at most while the document is shallow.
        EXPECT_LE(text.size(), qsizetype(c.depth) * (c.depth <= XmlIndentDepth ? 2 * XmlIndentDepth + 12 : 12) + 100);
        pugi::xml_document back;
        QString why;
        EXPECT_EQ(ParseXml(text, back, &why), c.readable) << why.toStdString();
        if (!c.readable) {
            EXPECT_EQ(why, QStringLiteral("elements nested deeper than 256 levels"));
            EXPECT_FALSE(back.first_child());
        }
    }
}

// velko-cipher reads through the same reader: a catalog nested 100,000 deep
// ends cleanly with the reason, and no output file is made.
TEST(XmlDepth, CipherToolRefusesADeepCatalog)
{
    TempProgramFolder app;
    QByteArray deep = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<linux data=\"2022-01-02-03:04\">";
    for (int i = 0; i < 100000; ++i)
        deep += "<i>";
    for (int i = 0; i < 100000; ++i)
        deep += "</i>";
    deep += "</linux>\n";
    WriteWholeFile(app.path() + "/deep.xml", deep);
    const ToolResult r = RunTool(VELKO_BINARY_DIR "/tools/velko-cipher/velko-cipher",
                                 {"catalog-encipher", app.path() + "/deep.xml", app.path() + "/QEB_LNX.xml", "--keys",
                                  AssembledProgramFolder() + "/CFG/keys.ini"});
    ASSERT_TRUE(r.started);
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_TRUE(r.output.contains("nested deeper than 256 levels")) << r.output.toStdString();
    EXPECT_FALSE(QFileInfo::exists(app.path() + "/QEB_LNX.xml"));
}
