// The catalogs shipped in the assembled program folder: every one deciphers
// and parses, and every entry, rule name and link is one the program uses.
#include "catalog_fixture.h"
#include "core/keys.h"

#include <QDir>
#include <QFile>
#include <QSet>
#include <QUrl>

namespace {

// Names the rule dispatcher runs (including the names it renames), the five
// rules that become fields, the uninstall and the menu rules.
const QSet<QString> KnownRuleNames = {
    "Extract",
    "TestoDaSost",
    "FileCopy",
    "DirCreate",
    "DirMove",
    "DirRemove",
    "ExtractFromFile",
    "CercaVolume",
    "CopyIDFromFile",
    "CopyImage",
    "IsoHybrid",
    "CopyFilesDaCartellaISO",
    "FileMove",
    "EseguiBatch",
    "PrendiValore",
    "FileRename",
    "FileRemove",
    "ScriviIni",
    "DirMovei386",
    "PreparaMiniISO",
    "AggiungiTesto",
    "DeleteINI",
    "ExtractFromFileTemp",
    "MiniIsoXP",
    "SostituisciVolume",
    "MenuEuristico",
    "CreaPersistenza",
    "MenuGrub2ToSyslinux",
    "TestoDaSostPer",
    "EseguiBatch1",
    "EseguiBatch2",
    "DirEstrazione",
    "NomeSoftware",
    "NomeBCD",
    "NomeWim",
    "NomeMenuPE",
    "Uninstall",
    "PathMenuUSB",
    "PathMenuISO",
    "PathMenuEFI",
    "CreaMenuGRUB2",
};

// The main catalogs go through LoadCatalog with the base list; the Extra file is among them.
const QStringList MainCatalogs = {"QEB_AVR.xml", "QEB_UTI.xml", "QEB_LNX.xml", "QEB_WIN.xml", "QEB_EXT.xml"};
// These go through LoadSoftwareCatalog, which takes no base list.
const QStringList UsefulCatalogs = {"QEB_SOF.xml", "QEB_SOF_my.xml"};

// The link must parse in strict mode, use http or https, and have a host; a bare word or a
// relative path fails.
bool IsWebLink(const QString& link)
{
    const QUrl url(link, QUrl::StrictMode);
    return url.isValid() && (url.scheme() == "http" || url.scheme() == "https") && !url.host().isEmpty();
}

// Copies every shipped catalog into the test configuration folder and loads the program's keys
// before each test.
class ShippedCatalogs : public CatalogTest {
protected:
    void SetUp() override
    {
        CatalogTest::SetUp();
        const QDir cfg(AssembledProgramFolder() + "/CFG");
        // Only plain .xml files, sorted by name.
        shipped_ = cfg.entryList({"*.xml"}, QDir::Files, QDir::Name);
        // Skipping inside SetUp also skips the test body, so these tests pass quietly where no
        // program folder has been assembled.
        if (shipped_.isEmpty())
            GTEST_SKIP() << "no catalog in " << cfg.path().toStdString();
        // The readers work on copies, so a failure cannot touch the program folder.
        for (const QString& name : shipped_)
            ASSERT_TRUE(QFile::copy(cfg.filePath(name), Cfg(name))) << name.toStdString();
        // The data key as the program builds it from its key settings.
        ctx().keys = ReadProgramKeys(cfg.filePath("keys.ini"));
        // The checks below depend on this key; an empty one would fail every decipher.
        ASSERT_FALSE(ctx().keys.dataKey.isEmpty());
    }
    QStringList shipped_;
};

} // namespace

// Checks that each shipped catalog deciphers with the program's data key and parses, and that a
// date attribute, where one exists, is valid date text.
TEST_F(ShippedCatalogs, EveryCatalogDeciphersAndParses)
{
    for (const QString& name : shipped_) {
        QString key;
        // Tries only the data key; an empty result means it did not work.
        const QByteArray text = LoadCipheredXmlTryKeys(Cfg(name), {ctx().keys.dataKey}, &key);
        ASSERT_FALSE(text.isEmpty()) << name.toStdString();
        pugi::xml_document doc;
        QString error;
        EXPECT_TRUE(ParseXml(text, doc, &error)) << name.toStdString() << ": " << error.toStdString();
        const pugi::xml_node top = doc.document_element();
        ASSERT_TRUE(top) << name.toStdString();
        // The readers take the date from the top element's first attribute, so only that one is
        // checked.
        if (const pugi::xml_attribute date = top.first_attribute()) {
            QString dateText;
            EXPECT_TRUE(CatalogDateText(QString::fromUtf8(date.value()), dateText)) << name.toStdString();
        }
    }
}

TEST_F(ShippedCatalogs, EveryEntryIsKeptAndEveryRuleIsKnown)
{
    ASSERT_TRUE(shipped_.contains("QEB_DER.xml"));
    CatalogReadStatus status;
    const SoftwareList der = LoadBaseCatalog(ctx(), "QEB_DER.xml", &status);
    ASSERT_EQ(status, CatalogReadStatus::Ok);
    EXPECT_FALSE(der.isEmpty());

    // Raw entry counts: every shipped entry must survive its reader.
    auto countEntries = [this](const QString& name) {
        pugi::xml_document doc;
        EXPECT_TRUE(ParseXml(LoadCipheredXml(Cfg(name), ctx().keys.dataKey), doc));
        int n = 0;
        for (pugi::xml_node c : doc.document_element().children())
            n += c.type() == pugi::node_element;
        return n;
    };
    // The base reader drops entries whose supporto lacks Linux, so equal counts mean every shipped
    // base entry is meant for Linux.
    EXPECT_EQ(der.size(), countEntries("QEB_DER.xml"));

    QSet<QString> baseNames;
    for (const auto& base : der) {
        // Main entries refer to a base by its exact name, so each base name must appear only once.
        EXPECT_FALSE(baseNames.contains(base->Name)) << "base name twice: " << base->Name.toStdString();
        baseNames.insert(base->Name);
        for (const Rule& r : base->Rules)
            EXPECT_TRUE(KnownRuleNames.contains(r.Name)) << base->Name.toStdString() << ": " << r.Name.toStdString();
    }

    QSet<QString> ids;
    int read = 0;
    // Catalogs not shipped are skipped; the test only requires that at least one entry is read in
    // all.
    for (const QString& name : MainCatalogs + UsefulCatalogs) {
        if (!shipped_.contains(name))
            continue;
        const bool useful = UsefulCatalogs.contains(name);
        const SoftwareList list = useful ? LoadSoftwareCatalog(ctx(), name, &status)
                                         : LoadCatalog(ctx(), name, der, &status);
        ASSERT_EQ(status, CatalogReadStatus::Ok) << name.toStdString();
        // An entry is dropped by the Linux filter or by a derivata that finds no kept base, so
        // equal counts rule out both.
        EXPECT_EQ(list.size(), countEntries(name)) << name.toStdString() << ": an entry was dropped";
        read += list.size();
        for (const auto& sw : list) {
            const std::string where = name.toStdString() + " " + sw->ID.toStdString();
            EXPECT_FALSE(sw->ID.isEmpty()) << where;
            // IDs must be unique across every catalog, not only within one file.
            EXPECT_FALSE(ids.contains(sw->ID)) << "ID twice: " << where;
            ids.insert(sw->ID);
            EXPECT_FALSE(sw->Name.isEmpty()) << where;
            // In the useful catalogs NameISO comes from nameFile, so this also requires that
            // attribute.
            EXPECT_FALSE(sw->NameISO.isEmpty()) << where;
            if (!sw->Derivata.isEmpty()) {
                EXPECT_TRUE(baseNames.contains(sw->Derivata)) << where;
            }
            for (const Rule& r : sw->Rules)
                EXPECT_TRUE(KnownRuleNames.contains(r.Name)) << where << ": " << r.Name.toStdString();
            for (const QString& link : {sw->LinkDownload, sw->LinkHome}) {
                if (!link.isEmpty()) {
                    EXPECT_TRUE(IsWebLink(link)) << where << ": " << link.toStdString();
                }
            }
            // Each entry must have at least one of the two links.
            EXPECT_FALSE(sw->LinkDownload.isEmpty() && sw->LinkHome.isEmpty()) << where << ": no link";
        }
    }
    EXPECT_GT(read, 0);

    // Every derivata attribute, kept or not, names a base entry.
    for (const QString& name : MainCatalogs) {
        if (!shipped_.contains(name))
            continue;
        pugi::xml_document doc;
        ASSERT_TRUE(ParseXml(LoadCipheredXml(Cfg(name), ctx().keys.dataKey), doc));
        for (pugi::xml_node c : doc.document_element().children()) {
            if (pugi::xml_attribute d = c.attribute("derivata")) {
                EXPECT_TRUE(baseNames.contains(QString::fromUtf8(d.value())))
                    << name.toStdString() << ": " << d.value();
            }
        }
    }
    // A clean run shows no message and requests no stop.
    EXPECT_TRUE(messages().isEmpty()) << messages().join("\n").toStdString();
    EXPECT_EQ(terminations(), 0);
}

TEST_F(ShippedCatalogs, EndpointEntriesAreWebLinks)
{
    if (!shipped_.contains("QEB.xml"))
        GTEST_SKIP() << "no QEB.xml shipped";
    // Cleared first, so any value checked below came from the shipped file.
    ctx().endpoints = {};
    const CatalogEndpoints& e = ctx().endpoints;
    ASSERT_TRUE(LoadEndpointEntries(ctx()));
    // Only links that are set must be web links; an empty one passes.
    for (const QString& link : {e.bannerUrl, e.homePageUrl, e.versionFileUrl, e.changelogUrl, e.downloadPageUrl}) {
        if (!link.isEmpty()) {
            EXPECT_TRUE(IsWebLink(link)) << link.toStdString();
        }
    }
    // The contact text carries the program version when there is an
    // address to carry it; a shipped empty one stays empty.
    EXPECT_TRUE(e.contactUrl.isEmpty() || (!e.contactUrl.startsWith('?') && e.contactUrl.contains("?utm_source=app_")))
        << e.contactUrl.toStdString();
}
