// The catalogs of the assembled program folder, enciphered by the build,
// read the way the program reads them: every entry of every plain source in
// data/catalogs comes out of its reader with the texts it was written with,
// and no reader logs a value that does not decipher.
#include "bootmenu/syslinux_menu.h"
#include "core/catalog_cipher.h"
#include "core/appversion.h"
#include "core/catalog_readers.h"
#include "core/cipher.h"
#include "core/logs.h"
#include "core/utils.h"
#include "core/xmlfile.h"
#include "testutil.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

namespace {

// A missing attribute reads as an empty text. KeyOf takes the first attribute, whatever its name.
QString Attr(const pugi::xml_node& n, const char* name) { return QString::fromUtf8(n.attribute(name).value()); }
QString KeyOf(const pugi::xml_node& n) { return QString::fromUtf8(n.first_attribute().value()); }

// Only element children are kept, so indexes match the order of the entries a reader returns,
// unaffected by text or comment nodes.
QList<pugi::xml_node> Elements(const pugi::xml_node& parent)
{
    QList<pugi::xml_node> out;
    for (pugi::xml_node c : parent.children())
        if (c.type() == pugi::node_element)
            out << c;
    return out;
}

// The (name, text) pairs below a rule holder of the plain source.
QList<Rule> PlainRules(const pugi::xml_node& holder)
{
    QList<Rule> out;
    for (const pugi::xml_node& r : Elements(holder))
        out.append({KeyOf(r), XmlTextContent(r).trimmed()});
    return out;
}

// Rules are shown as name=value lines for failure messages.
std::string Show(const QList<Rule>& rules)
{
    QStringList s;
    for (const Rule& r : rules)
        s << r.Name + "=" + r.Value;
    return s.join("\n").toStdString();
}

class AssembledCatalogs : public ::testing::Test {
protected:
    TempProgramFolder app;
    QStringList sources;

    // The sources are sorted by name. The run is skipped when the assembled folder has no
    // keys.ini. The catalogs and keys.ini are copied into the temporary program folder, and the
    // keys are reloaded from there. Every later read depends on a non-empty data key.
    void SetUp() override
    {
        sources = QDir(SourceDir() + "/data/catalogs").entryList({"*.xml"}, QDir::Files, QDir::Name);
        ASSERT_FALSE(sources.isEmpty());
        const QDir cfg(AssembledProgramFolder() + "/CFG");
        if (!cfg.exists("keys.ini"))
            GTEST_SKIP() << "no assembled program folder at " << cfg.path().toStdString();
        // The readers work on copies: they may write ISO.ini or move a file aside.
        for (const QString& f : sources + QStringList{"keys.ini"})
            ASSERT_TRUE(QFile::copy(cfg.filePath(f), app.path() + "/CFG/" + f)) << f.toStdString() << " not assembled";
        app.ReloadKeys();
        ASSERT_FALSE(app.Context().keys.dataKey.isEmpty());
    }

    // The caller owns the document, because the returned node lives inside it.
    pugi::xml_node Plain(pugi::xml_document& doc, const QString& name)
    {
        QString error;
        EXPECT_TRUE(ParseXml(ReadWholeFile(SourceDir() + "/data/catalogs/" + name), doc, &error))
            << name.toStdString() << ": " << error.toStdString();
        return doc.document_element();
    }

    // The Tools menu of one kind of tree, written from CFG/QEB_TLS.xml.
    QStringList ToolsMenu(MenuTree tree)
    {
        QTemporaryDir root;
        MenuContext ctx;
        ctx.tree = tree;
        ctx.appDir = app.path();
        ctx.dataKey = app.Context().keys.dataKey;
        ctx.root = root.path() + "/";
        QDir(root.path()).mkpath("VELKO");
        EXPECT_TRUE(WriteToolsMenu(ctx).ok());
        return QString::fromUtf8(ReadWholeFile(root.path() + "/VELKO/tools.cfg")).split('\n');
    }
};

} // namespace

TEST_F(AssembledCatalogs, EveryEntryOfEveryCatalogIsReadWithItsPlainTexts)
{
    ProgramContext& ctx = app.Context();
    CatalogReadStatus status;
    // The base entries first: the main readers match derivata against them.
    const SoftwareList der = LoadBaseCatalog(ctx, BaseCatalogName, &status);
    ASSERT_EQ(status, CatalogReadStatus::Ok);

    for (const QString& name : sources) {
        SCOPED_TRACE(name.toStdString());
        pugi::xml_document doc;
        const QList<pugi::xml_node> entries = Elements(Plain(doc, name));
        // The Windows catalog is the only source that may have no entries.
        ASSERT_FALSE(entries.isEmpty() && name != WindowsCatalogName);

        switch (CatalogLayoutOf(name)) {
        case CatalogLayout::Base:
            // Base entries are matched by position: the reader keeps the source order and takes
            // its rules from the holder BaseRuleHolder picks.
            ASSERT_EQ(der.size(), entries.size());
            for (int i = 0; i < entries.size(); ++i) {
                EXPECT_EQ(der[i]->Name, Attr(entries[i], "name"));
                EXPECT_EQ(der[i]->Rules, PlainRules(BaseRuleHolder(entries[i]))) << Show(der[i]->Rules);
            }
            break;
        case CatalogLayout::Main: {
            const SoftwareList list = LoadCatalog(ctx, name, der, &status);
            ASSERT_EQ(status, CatalogReadStatus::Ok);
            ASSERT_EQ(list.size(), entries.size());
            for (int i = 0; i < entries.size(); ++i) {
                const Software& sw = *list[i];
                EXPECT_EQ(sw.ID, Attr(entries[i], "ID"));
                QList<Rule> plain;
                // The expected rules are the pairs from every holder IsMainRuleHolder accepts, in
                // document order, across holders.
                for (const pugi::xml_node& holder : Elements(entries[i]))
                    if (IsMainRuleHolder(holder))
                        plain << PlainRules(holder);
                // The five field rules leave the list for the entry's fields.
                const QList<QPair<QString, QString>> fields{{"DirEstrazione", sw.DirEstrazione},
                                                            {"NomeSoftware", sw.NomeSoftware},
                                                            {"NomeBCD", sw.NomeBCD},
                                                            {"NomeWim", sw.NomeWim},
                                                            {"NomeMenuPE", sw.NomeMenuPE}};
                for (const auto& [field, value] : fields) {
                    // The loop walks backwards so removeAt does not skip elements. Each rule
                    // carrying a field's name must equal that field's value, even when it repeats.
                    // Whatever remains must equal sw.Rules in order.
                    for (qsizetype k = plain.size() - 1; k >= 0; --k)
                        if (plain[k].Name == field) {
                            EXPECT_EQ(value, plain[k].Value) << sw.ID.toStdString() << " " << field.toStdString();
                            plain.removeAt(k);
                        }
                }
                EXPECT_EQ(sw.Rules, plain) << sw.ID.toStdString() << "\n" << Show(sw.Rules);
            }
            break;
        }
        case CatalogLayout::Useful: {
            const SoftwareList list = LoadSoftwareCatalog(ctx, name, &status);
            ASSERT_EQ(status, CatalogReadStatus::Ok);
            ASSERT_EQ(list.size(), entries.size());
            for (int i = 0; i < entries.size(); ++i)
                EXPECT_EQ(list[i]->ID, Attr(entries[i], "ID"));
            break;
        }
        case CatalogLayout::Endpoints: {
            // Every text starts as something no catalog holds: each one the
            // reader sets shows that it recognised its enciphered name.
            CatalogEndpoints& e = ctx.endpoints;
            const QList<QPair<QString, QString*>>
                fields{{"link_banner_html", &e.bannerUrl},    {"link_velko", &e.homePageUrl},
                       {"link_version", &e.versionFileUrl},   {"link_changelog", &e.changelogUrl},
                       {"link_download", &e.downloadPageUrl}, {"link_contact", &e.contactUrl},
                       {"release_velko", &e.catalogRelease},  {"link_update", &e.updateUrl},
                       {"link_howto", &e.howToUrl},           {"link_faq", &e.faqUrl},
                       {"link_facebook", &e.facebookUrl},     {"link_twitter", &e.twitterUrl},
                       {"link_linkedin", &e.linkedinUrl},     {"link_mail", &e.mailUrl}};
            for (const auto& field : fields)
                *field.second = QStringLiteral("unset");
            ASSERT_TRUE(LoadEndpointEntries(ctx));
            for (const pugi::xml_node& entry : entries)
                for (const auto& [id, text] : fields)
                    if (id == Attr(entry, EndpointNameAttribute)) {
                        // The value compared is the plain stato attribute. For link_contact it is
                        // combined with the version through TrackedAddress.
                        const QString value = Attr(entry, "stato");
                        // Only a real contact address gets the version after it.
                        EXPECT_EQ(*text, id == "link_contact" ? TrackedAddress(value, VersionText("{mjr}.{mnr}.{rev}"))
                                                              : value)
                            << id.toStdString();
                    }
            // Each name as the reader takes it: the attribute deciphered.
            pugi::xml_document shipped;
            // The shipped file is deciphered as a whole with the data key, and each name attribute
            // is then deciphered again on its own. This shows that names are enciphered separately
            // from the file.
            ASSERT_TRUE(ParseXml(LoadCipheredXml(ctx.CfgPath(name), ctx.keys.dataKey), shipped));
            const QList<pugi::xml_node> read = Elements(shipped.document_element());
            ASSERT_EQ(read.size(), entries.size());
            for (int i = 0; i < entries.size(); ++i)
                EXPECT_EQ(DecipherString(Attr(read[i], EndpointNameAttribute), ctx.keys.dataKey),
                          Attr(entries[i], EndpointNameAttribute));
            break;
        }
        case CatalogLayout::Tools:
            // For each tree, a tool gets one LABEL line, in catalog order, for each value named by
            // that tree's path key. Help texts appear indented by eight blanks, and the first
            // field of the path value appears indented by four.
            for (const MenuTree tree : {MenuTree::Usb, MenuTree::Iso}) {
                const QString wanted = tree == MenuTree::Iso ? "PathMenuISO" : "PathMenuUSB";
                const QStringList menu = ToolsMenu(tree);
                QStringList expectedLabels;
                for (const pugi::xml_node& tool : entries) {
                    const QString toolName = KeyOf(tool);
                    for (const pugi::xml_node& v : Elements(ToolValueHolder(tool))) {
                        const QString text = XmlTextContent(v).trimmed();
                        if (KeyOf(v) == "TextHelp") {
                            EXPECT_TRUE(menu.contains("        " + text)) << text.toStdString();
                        } else if (KeyOf(v) == wanted) {
                            expectedLabels << "LABEL " + toolName;
                            EXPECT_TRUE(menu.contains("    " + SplitRuleValue(text).first()))
                                << toolName.toStdString() << ": " << text.toStdString();
                        }
                    }
                }
                QStringList labels;
                for (const QString& l : menu)
                    if (l.startsWith("LABEL "))
                        labels << l;
                EXPECT_EQ(labels, expectedLabels) << wanted.toStdString() << "\n" << menu.join('\n').toStdString();
                // At least one tool must have a menu for each tree, so an empty catalog cannot
                // pass because both label lists are empty.
                EXPECT_GT(labels.size(), 0);
            }
            break;
        }
    }
    // The readers log to the day's log. Any of these phrases there means a value was not
    // deciphered or a catalog message was logged while reading.
    const QString dayLog = QString::fromUtf8(ReadWholeFile(DayLogPath(LogNow())));
    EXPECT_FALSE(dayLog.contains("does not decipher")) << dayLog.toStdString();
    EXPECT_FALSE(dayLog.contains("Tools catalog")) << dayLog.toStdString();
    EXPECT_FALSE(dayLog.contains("Catalog message")) << dayLog.toStdString();
}

// The cipher step converts exactly what each reader deciphers: a value of a
// kind the Tools menu never reads stays plain, and each layout's texts come
// back unchanged after a round trip.
TEST(CatalogCipherLayout, ConvertsWhatTheReadersDecipher)
{
    const struct {
        CatalogLayout layout;
        const char* xml;
        QStringList converted;
    } cases[] = {
        {CatalogLayout::Tools,
         "<tools d=\"x\"><tool name=\"T\"><valori><valore name=\"PathMenuUSB\"> A|b </valore>"
         "<valore name=\"Other\">keep</valore><valore name=\"TextHelp\">h</valore></valori></tool></tools>",
         {"A|b", "h"}},
        {CatalogLayout::Main,
         "<c d=\"x\"><software ID=\"a\" name=\"n\"><infos><info name=\"TextHelp\">plain</info></infos>"
         "<regole><regola name=\"Extract\">x|y</regola></regole><regole><regola name=\"PathMenuUSB\">z</regola>"
         "</regole></software></c>",
         {"x|y", "z"}},
        {CatalogLayout::Base,
         "<c d=\"x\"><software name=\"B\" supporto=\"l\"><anyname><r name=\"Extract\">e</r></anyname>"
         "<regole><r name=\"X\">second holder</r></regole></software></c>",
         {"e"}},
        {CatalogLayout::Endpoints,
         "<e d=\"x\"><software id=\"link_velko\" stato=\"\"/><software ID=\"no\"/></e>",
         {"link_velko"}},
        {CatalogLayout::Useful,
         "<c d=\"x\"><software ID=\"s\"><regole><r name=\"X\">plain</r></regole></software></c>",
         {}},
    };
    // The first pass records the texts handed to the converter and enciphers them; their count
    // must match the returned number. The second pass deciphers the same selection, so getting the
    // same list back proves the round trip. The cases show that Tools values are trimmed (" A|b "
    // becomes "A|b") and that a value named Other is skipped. Base converts only the first holder.
    // Endpoints converts the lowercase id attribute but not ID. Useful converts nothing.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.xml);
        pugi::xml_document doc;
        ASSERT_TRUE(ParseXml(c.xml, doc));
        QStringList seen;
        const int n = ConvertCipheredTexts(doc, c.layout, [&](const QString& t) {
            seen << t;
            return EncipherString(t, "TestKeyOfLayout");
        });
        EXPECT_EQ(seen, c.converted);
        EXPECT_EQ(n, c.converted.size());
        QStringList back;
        ConvertCipheredTexts(doc, c.layout, [&](const QString& t) {
            back << DecipherString(t, "TestKeyOfLayout");
            return back.last();
        });
        EXPECT_EQ(back, c.converted);
    }
    // Every file the program reads has the layout of its reader.
    EXPECT_EQ(CatalogLayoutOf("QEB_DER.xml"), CatalogLayout::Base);
    EXPECT_EQ(CatalogLayoutOf("QEB_TLS.xml"), CatalogLayout::Tools);
    EXPECT_EQ(CatalogLayoutOf("QEB.xml"), CatalogLayout::Endpoints);
    EXPECT_EQ(CatalogLayoutOf("QEB_SOF_my.xml"), CatalogLayout::Useful);
    for (const char* main : {"QEB_AVR.xml", "QEB_UTI.xml", "QEB_LNX.xml", "QEB_WIN.xml", "QEB_EXT.xml"})
        EXPECT_EQ(CatalogLayoutOf(main), CatalogLayout::Main) << main;
}
