#include "catalog_fixture.h"
#include "core/iso_lists.h"

#include <QDir>
#include <QFileInfo>

namespace {
class IsoLoadedTest : public CatalogTest {
protected:
    QString List() const { return Cfg("iso_loaded.xml"); }
    void WriteList(const QByteArray& elements)
    {
        SaveCipheredXml(List(), XmlDeclaration + "\n<ISOs>\n" + elements + "</ISOs>\n", TestDataKey);
    }
    static QByteArray Element(const char* id, const QByteArray& children)
    {
        return QByteArray("<software ID=\"") + id + "\">\n" + children + "</software>\n";
    }
    static QByteArray Child(const char* name, const QString& text)
    {
        return QByteArray("<") + name + ">" + text.toHtmlEscaped().toUtf8() + "</" + name + ">\n";
    }
    QStringList IdsInFile() const
    {
        pugi::xml_document doc;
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
    QDir().mkpath(app.path() + "/ISO");
    QTemporaryDir isoDir;
    const QString folder = isoDir.path() + "/";
    WriteWholeFile(folder + "here.iso", "iso");
    WriteWholeFile(app.path() + "/ISO/moved.iso", "iso");
    WriteList(Element("bound", Child("nameIso", "here.iso") + Child("pathIso", folder) + Child("version", "3")) +
              Element("moved", Child("nameIso", "moved.iso") + Child("pathIso", "/nowhere/") + Child("version", "1")) +
              Element("gone", Child("nameIso", "gone.iso") + Child("pathIso", folder) + Child("version", "1")) +
              Element("named", Child("name", "My <b>name</b>") + Child("nameIso", "") + Child("pathIso", "") +
                                   Child("version", "") + Child("TextHelp", "my help")) +
              Element("empty", Child("nameIso", "") + Child("pathIso", "") + Child("version", "")) +
              Element("twice", Child("name", "first")) + Element("twice", Child("name", "second")));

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
    QString error;
    IsoLoadedBindings b = IsoLoadedBindings::Read(List(), TestDataKey, app.path(), &error);
    EXPECT_TRUE(error.isEmpty());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        Software e;
        e.ID = c.id;
        e.Name = "catalog name";
        b.Apply(e);
        EXPECT_EQ(e.Name, c.name);
        EXPECT_EQ(e.IsoPath, c.path);
        EXPECT_EQ(e.IsoFileName, c.file);
        EXPECT_EQ(e.IsoVersion, c.version);
        EXPECT_EQ(e.TextHelp, c.help);
    }
    EXPECT_TRUE(b.Changed());
    ASSERT_TRUE(b.SaveIfChanged());
    // Only the element without any content went; the missing file keeps its element.
    EXPECT_EQ(IdsInFile(), QStringList({"bound", "moved", "gone", "named", "twice", "twice"}));
}

TEST_F(IsoLoadedTest, UnreadableFileIsReportedAndLeftAsItIs)
{
    for (const QByteArray& content : {QByteArray("not enciphered at all\n"), QByteArray()}) {
        if (content.isEmpty())
            SaveCipheredXml(List(), XmlDeclaration + "\n<ISOs><software ID=\"x\">", TestDataKey);   // cut short
        else
            WriteWholeFile(List(), content);
        const QByteArray before = ReadWholeFile(List());
        Software e;
        e.ID = "x";
        QString error;
        EXPECT_FALSE(ApplyIsoLoaded(ctx(), e, &error));
        EXPECT_FALSE(error.isEmpty());
        EXPECT_FALSE(e.IsBound());
        EXPECT_EQ(ReadWholeFile(List()), before);
    }
    // No file: nothing to say.
    QFile::remove(List());
    Software e;
    QString error;
    EXPECT_TRUE(ApplyIsoLoaded(ctx(), e, &error));
    EXPECT_TRUE(error.isEmpty());
    EXPECT_FALSE(QFileInfo::exists(List()));
}
