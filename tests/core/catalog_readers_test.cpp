/*
 * Exercises the catalog readers against small catalogs that each test writes into the
 * configuration folder with the fixture's WriteCatalog, using the fixture's context. After each
 * read, a test checks the returned entry list, the dates stored in ctx().catalogDates, the
 * messages and stop requests the fixture's prompts record, and which files remain on disk. The
 * base reader runs first wherever entries derive from a base, because LoadCatalog takes its list
 * to resolve derivata. The status out-parameter tells Ok, Missing, Undecipherable and Unreadable
 * apart. Stop requests come from a missing or unreadable base catalog, or from an undecipherable
 * catalog of any reader.
 */
#include "catalog_fixture.h"
#include "core/appversion.h"
#include "core/ini.h"
#include "core/logs.h"
#include "core/xmlfile.h"

#include <QFile>
#include <QFileInfo>

namespace {

// Keeps list order, so comparing with a QStringList checks both which entries survived and the
// order they were read in.
QStringList Names(const SoftwareList& list)
{
    QStringList out;
    for (const auto& sw : list)
        out << sw->Name;
    return out;
}

// Returns the first entry whose name matches exactly, or an empty pointer; callers dereference the
// result, so they only ask for names they expect.
SoftwarePtr ByName(const SoftwareList& list, const QString& name)
{
    for (const auto& sw : list)
        if (sw->Name == name)
            return sw;
    return {};
}

// Builds the expected rule list from UTF-8 literal pairs in the given order, because Rules
// compares as an ordered list.
QList<Rule> R(std::initializer_list<std::pair<const char*, const char*>> rules)
{
    QList<Rule> out;
    for (const auto& [n, v] : rules)
        out.append({QString::fromUtf8(n), QString::fromUtf8(v)});
    return out;
}

// A base catalog with a persistent live system, a plain one, and one not for
// this platform.
QByteArray BaseBody()
{
    // Live_DER's rules sit in its first child element, whatever that element is called, while the
    // FileCopy rule in its second child is expected to be ignored. Win_DER has only "w" in
    // supporto, so the Linux filter drops it. The other entries have "wl", "L" and "l", which
    // shows the letter is matched in either case.
    return "<derivate data=\"2021-03-04-05:06\">\n"
           "<software ID=\"ignored\" name=\"Live_DER\" supporto=\"wl\">\n"
           "<anyname>\n" +
           RuleXml("Extract", "x|live|DirEstrazione") + RuleXml("CreaPersistenza", "DirEstrazione/persistence|1|1") +
           RuleXml("DirEstrazione", "kept as a rule here") +
           "</anyname>\n"
           "<second>\n" +
           RuleXml("FileCopy", "not read|x") +
           "</second>\n"
           "</software>\n"
           "<software name=\"Plain_DER\" supporto=\"L\">\n"
           "<regole>\n" +
           RuleXml("PathMenuUSB", "name_software|LINUX /a") +
           "</regole>\n"
           "</software>\n"
           "<software name=\"Empty_DER\" supporto=\"l\"/>\n"
           "<software name=\"Win_DER\" supporto=\"w\">\n"
           "<regole>\n" +
           RuleXml("CreaPersistenza", "p|1|1") +
           "</regole>\n"
           "</software>\n"
           "</derivate>\n";
}

} // namespace

// Uses the RuleXml and fixture helpers to check base-entry reading: the Linux filter, rules from
// the first child only, the date text and CanPersist.
TEST_F(CatalogTest, BaseCatalogKeepsLinuxEntriesWithRulesOfTheFirstChild)
{
    WriteCatalog("QEB_DER.xml", BaseBody());
    CatalogReadStatus status;
    // The status pointer is optional; the reader fills it when one is given.
    const SoftwareList der = LoadBaseCatalog(ctx(), "QEB_DER.xml", &status);
    EXPECT_EQ(status, CatalogReadStatus::Ok);
    ASSERT_EQ(Names(der), QStringList({"Live_DER", "Plain_DER", "Empty_DER"}));
    // The data attribute "2021-03-04-05:06" is split at its dashes, the fourth part becomes the
    // time, and its colon turns into a dot.
    EXPECT_EQ(ctx().catalogDates.DER, "2021-03-04 05.06");

    const auto live = der[0];
    // The ID attribute is present in the XML but base entries leave ID empty.
    EXPECT_TRUE(live->ID.isEmpty()); // ID is not read from base entries
    EXPECT_EQ(live->CatalogFile, "QEB_DER.xml");
    // CanPersist follows from the CreaPersistenza rule, and that rule also stays in Rules.
    EXPECT_TRUE(live->CanPersist);
    EXPECT_EQ(live->Rules, R({{"Extract", "x|live|DirEstrazione"},
                              {"CreaPersistenza", "DirEstrazione/persistence|1|1"},
                              {"DirEstrazione", "kept as a rule here"}}));
    // In a base entry, DirEstrazione stays an ordinary rule and does not fill the field; compare
    // the main reader, which moves it into the field.
    EXPECT_TRUE(live->DirEstrazione.isEmpty());

    EXPECT_FALSE(der[1]->CanPersist);
    EXPECT_EQ(der[1]->Rules, R({{"PathMenuUSB", "name_software|LINUX /a"}}));
    EXPECT_TRUE(der[2]->Rules.isEmpty());
    // messages() and terminations() count what the fixture's prompts received; both stay empty on
    // a clean read.
    EXPECT_TRUE(messages().isEmpty());
    EXPECT_EQ(terminations(), 0);
}

TEST_F(CatalogTest, MainCatalogKeepsLinuxAndDerivedEntriesOnly)
{
    WriteCatalog("QEB_DER.xml", BaseBody());
    // Called without a file name, the base reader reads QEB_DER.xml, the same name that the
    // missing-file messages show.
    const SoftwareList der = LoadBaseCatalog(ctx());
    // a1 and a2 pass the Linux filter. a3 is Windows only and is dropped. a4 is Windows only but
    // derives from a kept base, so it stays. a5's derivata differs in case, a6 names the dropped
    // Win_DER, and a7 has no supporto; all three are dropped.
    const QByteArray body = "<antivirus data=\"2022-01-02-03:04\">\n"
                            "<software ID=\"a1\" name=\"lower l\" supporto=\"l\"/>\n"
                            "<software ID=\"a2\" name=\"upper L\" supporto=\"WL\"/>\n"
                            "<software ID=\"a3\" name=\"windows only\" supporto=\"w\"/>\n"
                            "<software ID=\"a4\" name=\"derived\" derivata=\"Live_DER\" supporto=\"w\"/>\n"
                            "<software ID=\"a5\" name=\"wrong case\" derivata=\"live_der\"/>\n"
                            "<software ID=\"a6\" name=\"from dropped base\" derivata=\"Win_DER\" supporto=\"w\"/>\n"
                            "<software ID=\"a7\" name=\"no attributes but ID\"/>\n"
                            "</antivirus>\n";
    WriteCatalog("QEB_AVR.xml", body);
    const SoftwareList avr = LoadCatalog(ctx(), "QEB_AVR.xml", der);
    // Kept entries come out in file order, and derived entries are kept whatever their supporto
    // says.
    EXPECT_EQ(Names(avr), QStringList({"lower l", "upper L", "derived"}));
    EXPECT_EQ(ctx().catalogDates.AVR, "2022-01-02 03.04");

    const auto derived = ByName(avr, "derived");
    EXPECT_TRUE(derived->IsDerived);
    EXPECT_EQ(derived->Derivata, "Live_DER");
    // CanPersist is taken from the base entry Live_DER; the derived entry has no rules of its own.
    EXPECT_TRUE(derived->CanPersist); // from its base entry, no rule of its own
    EXPECT_TRUE(derived->Rules.isEmpty());
    EXPECT_FALSE(ByName(avr, "lower l")->IsDerived);
    EXPECT_TRUE(ByName(avr, "lower l")->Derivata.isEmpty());

    // The same entries as user Extra entries all stay.
    WriteCatalog("QEB_EXT.xml", QByteArray(body).replace("antivirus", "extra"));
    const SoftwareList ext = LoadCatalog(ctx(), "QEB_EXT.xml", der);
    EXPECT_EQ(ext.size(), 7);
    // A derivata naming a base that was dropped, or one differing only in case, finds no base: the
    // entry is not derived and Derivata is left empty.
    EXPECT_EQ(ByName(ext, "from dropped base")->IsDerived, false);
    EXPECT_EQ(ByName(ext, "wrong case")->Derivata, "");
    EXPECT_EQ(ext[0]->CatalogFile, "QEB_EXT.xml");
    // Still holds the AVR date of the previous load, so reading the Extra catalog wrote no date
    // field.
    EXPECT_EQ(ctx().catalogDates.AVR, "2022-01-02 03.04"); // the Extra catalog's date is stored nowhere
}

// Attributes are matched by name in any order, and the unknown "other" attribute is ignored. Info
// names other than the five known ones are skipped. The five field rules leave Rules and fill
// fields, while CreaPersistenza stays and sets CanPersist. The raw empty "Empty" rule is kept with
// an empty value, and the rule inside the "other" element is never read.
TEST_F(CatalogTest, MainCatalogReadsAttributesInfosAndRules)
{
    const QByteArray body = "<utility data=\"2022-01-02-03:04\">\n"
                            "<software version=\"2.1\" nameISO=\"tool-*.iso\" name=\"Tool\" ID=\"u1\" tipo=\"linux\" "
                            "supporto=\"l\" other=\"x\">\n"
                            "<infos>\n" +
                            InfoXml("TextHelp", "Help text") + InfoXml("LinkDownload", "https://example.org/t.iso") +
                            InfoXml("LinkHome", "https://example.org") + InfoXml("Note", "A note") +
                            InfoXml("Categoria", "rescue DISK") + InfoXml("Unknown", "x") +
                            "</infos>\n"
                            "<regole>\n" +
                            RuleXml("Extract", "x|boot|DirEstrazione") + RuleXml("DirEstrazione", "tool") +
                            RuleXml("NomeSoftware", "soft") + RuleXml("NomeBCD", "bcd") +
                            RuleXml("NomeWim", "boot.wim") + RuleXml("NomeMenuPE", "menu pe") +
                            RuleXml("CreaPersistenza", "tool/p.dat|1|1") + RuleXml("Uninstall", "DirEstrazione") +
                            "<regola name=\"Empty\"></regola>\n"
                            "</regole>\n"
                            "<other><regola name=\"X\">00</regola></other>\n"
                            "</software>\n"
                            "<software ID=\"u2\" name=\"Bare\" supporto=\"l\"/>\n"
                            "</utility>\n";
    WriteCatalog("QEB_UTI.xml", body);
    // An empty base list is enough when no entry has a derivata attribute.
    const SoftwareList uti = LoadCatalog(ctx(), "QEB_UTI.xml", {});
    ASSERT_EQ(uti.size(), 2);
    const Software& t = *uti[0];
    EXPECT_EQ(t.ID, "u1");
    EXPECT_EQ(t.Name, "Tool");
    EXPECT_EQ(t.NameISO, "tool-*.iso");
    EXPECT_EQ(t.Version, "2.1");
    EXPECT_TRUE(t.HasTipo);
    EXPECT_EQ(t.Tipo, "linux");
    EXPECT_EQ(t.TextHelp, "Help text");
    EXPECT_EQ(t.LinkDownload, "https://example.org/t.iso");
    EXPECT_EQ(t.LinkHome, "https://example.org");
    EXPECT_EQ(t.Note, "A note");
    EXPECT_TRUE(t.HasCategory);
    // Each word of the category is title-cased, so "rescue DISK" becomes "Rescue Disk".
    EXPECT_EQ(*t.Categories, QStringList({"Rescue Disk"}));
    EXPECT_EQ(t.DirEstrazione, "tool");
    EXPECT_EQ(t.NomeSoftware, "soft");
    EXPECT_EQ(t.NomeBCD, "bcd");
    EXPECT_EQ(t.NomeWim, "boot.wim");
    EXPECT_EQ(t.NomeMenuPE, "menu pe");
    EXPECT_TRUE(t.CanPersist);
    // The remaining rules keep the order they had in regole.
    EXPECT_EQ(t.Rules, R({{"Extract", "x|boot|DirEstrazione"},
                          {"CreaPersistenza", "tool/p.dat|1|1"},
                          {"Uninstall", "DirEstrazione"},
                          {"Empty", ""}}));
    EXPECT_EQ(t.CatalogFile, "QEB_UTI.xml");
    EXPECT_EQ(ctx().catalogDates.UTI, "2022-01-02 03.04");

    // No infos and no regole: empty lists, no category.
    const Software& bare = *uti[1];
    // Categories is dereferenced even for an entry without infos, so the reader always supplies a
    // list, empty here.
    EXPECT_TRUE(bare.Categories->isEmpty());
    EXPECT_FALSE(bare.HasCategory);
    EXPECT_TRUE(bare.Rules.isEmpty());
    EXPECT_FALSE(bare.HasTipo);
    EXPECT_FALSE(bare.CanPersist);
}

// Checks category reading, one case at a time, against the same file.
TEST_F(CatalogTest, CategoriesAndTheLastCategoryDecidesHasCategory)
{
    struct Case {
        QStringList infos;
        QStringList categories;
        bool hasCategory;
    };
    // Empty Categoria values are left out of the list, but HasCategory follows only the last
    // Categoria: in {"alpha",""} the last one is empty, so HasCategory is false even though
    // "Alpha" is listed. "USB tools" shows that the rest of each word is lowered, giving "Usb
    // Tools".
    const QList<Case> cases = {
        {{"alpha", "", "beta"}, {"Alpha", "Beta"}, true},
        {{"alpha", ""}, {"Alpha"}, false},
        {{"live cd", "USB tools"}, {"Live Cd", "Usb Tools"}, true},
        {{}, {}, false},
    };
    for (const Case& c : cases) {
        QByteArray infos = "<infos>\n";
        for (const QString& cat : c.infos)
            infos += InfoXml("Categoria", cat);
        infos += "</infos>\n";
        // Each case overwrites the file, so every load sees only that case's infos.
        WriteCatalog("QEB_LNX.xml",
                     "<linux>\n<software ID=\"l1\" name=\"n\" supporto=\"l\">\n" + infos + "</software>\n</linux>\n");
        const SoftwareList lnx = LoadCatalog(ctx(), "QEB_LNX.xml", {});
        ASSERT_EQ(lnx.size(), 1);
        EXPECT_EQ(*lnx[0]->Categories, c.categories) << c.infos.join(",").toStdString();
        EXPECT_EQ(lnx[0]->HasCategory, c.hasCategory) << c.infos.join(",").toStdString();
    }
    // "unset" is the fixture's starting value; the linux element has no attribute to take a date
    // from.
    EXPECT_EQ(ctx().catalogDates.LNX, "unset"); // a top element without attributes leaves the date
}

// The successful cases show the rules of CatalogDateText. Parts after the fourth are ignored. Each
// part loses its leading spaces but keeps trailing ones: " 2019 " gives "2019 ". Every colon in
// the time turns into a dot. Three parts, or an empty part as in "2019--05-10", make it fail.
TEST_F(CatalogTest, CatalogDateText)
{
    struct Case {
        const char* value;
        bool ok;
        const char* date;
    };
    const Case cases[] = {
        {"2019-05-10-12:30", true, "2019-05-10 12.30"},
        {"2019-05-10- 12:30:15-extra-parts", true, "2019-05-10 12.30.15"},
        {" 2019 - 05-10-8:00", true, "2019 -05-10 8.00"},
        {"2019-05-10", false, ""},
        {"2019--05-10", false, ""},
        {"", false, ""},
    };
    for (const Case& c : cases) {
        QString date;
        // The output is checked only on success; the test expects nothing of it after a failure.
        EXPECT_EQ(CatalogDateText(c.value, date), c.ok) << c.value;
        if (c.ok) {
            EXPECT_EQ(date, c.date) << c.value;
        }
    }
}

TEST_F(CatalogTest, DatesGoToTheCatalogOfTheirFile)
{
    // The date is taken from the top element's first attribute whatever its name; the second
    // attribute, "second", is never used as a date.
    const QString body = "<top first=\"2020-%1-01-10:00\" second=\"x\">\n"
                         "<software ID=\"e\" name=\"n\" supporto=\"l\"/>\n</top>\n";
    // Each main catalog file maps to its own date field; the Extra file has none.
    const QList<std::pair<QString, QString*>> mains = {{"QEB_AVR.xml", &ctx().catalogDates.AVR},
                                                       {"QEB_UTI.xml", &ctx().catalogDates.UTI},
                                                       {"QEB_LNX.xml", &ctx().catalogDates.LNX},
                                                       {WindowsCatalogName, &ctx().catalogDates.WIN}};
    int month = 1;
    for (const auto& [file, date] : mains) {
        // Months are padded to two digits: 1 gives "01", so the expected text reads "2020-01-01
        // 10.00".
        const QString mm = QStringLiteral("%1").arg(month++, 2, 10, QLatin1Char('0'));
        WriteCatalog(file, body.arg(mm).toUtf8());
        EXPECT_EQ(LoadCatalog(ctx(), file, {}).size(), 1) << file.toStdString();
        EXPECT_EQ(*date, "2020-" + mm + "-01 10.00") << file.toStdString();
    }
    // The Extra catalog's date changes none of them.
    WriteCatalog("QEB_EXT.xml", body.arg("12").toUtf8());
    LoadCatalog(ctx(), "QEB_EXT.xml", {});
    // No field may hold the December date written into the Extra catalog.
    for (const auto& [file, date] : mains)
        EXPECT_FALSE(date->contains("2020-12")) << file.toStdString();

    // Every useful-software catalog sets the one date; the last read wins.
    WriteCatalog("QEB_SOF.xml", body.arg("05").toUtf8());
    WriteCatalog("QEB_SOF_my.xml", body.arg("06").toUtf8());
    LoadSoftwareCatalog(ctx(), "QEB_SOF.xml");
    EXPECT_EQ(ctx().catalogDates.SOF, "2020-05-01 10.00");
    LoadSoftwareCatalog(ctx(), "QEB_SOF_my.xml");
    EXPECT_EQ(ctx().catalogDates.SOF, "2020-06-01 10.00");
}

// A disp of "u" records the entry's ID with value "u" under NotISO, and "i" records it under
// NotUSB. The values "ui", "x" and "" record nothing. The ID is found even when it follows disp,
// and an entry is recorded even when supporto drops it.
TEST_F(CatalogTest, DispRecordsSingleKindEntriesInIsoIni)
{
    const QString iniPath = Cfg("ISO.ini");
    WriteCatalog("QEB_LNX.xml",
                 "<linux>\n"
                 "<software ID=\"both\" name=\"b\" disp=\"ui\" supporto=\"l\"/>\n"
                 "<software ID=\"usb\" name=\"u\" disp=\"u\" supporto=\"l\"/>\n"
                 "<software ID=\"iso\" name=\"i\" disp=\"i\" supporto=\"w\"/>\n" // dropped, still recorded
                 "<software disp=\"u\" name=\"late id\" ID=\"late\" supporto=\"l\"/>\n"
                 "<software ID=\"odd\" name=\"o\" disp=\"x\" supporto=\"l\"/>\n"
                 "<software ID=\"blank\" name=\"e\" disp=\"\" supporto=\"l\"/>\n"
                 "</linux>\n");
    // Five entries: only "iso", which is Windows only, is dropped, yet its NotUSB key is written.
    EXPECT_EQ(LoadCatalog(ctx(), "QEB_LNX.xml", {}).size(), 5);
    {
        IniFile ini(iniPath);
        EXPECT_EQ(ini.ReadSectionValues("NotISO"), (QList<QPair<QString, QString>>{{"usb", "u"}, {"late", "u"}}));
        EXPECT_EQ(ini.ReadSectionValues("NotUSB"), (QList<QPair<QString, QString>>{{"iso", "i"}}));
        // Exactly two named sections; one unnamed section, if IniFile reports it, is allowed for.
        EXPECT_EQ(ini.Sections().size(), 2 + (ini.Sections().contains("") ? 1 : 0));
    }

    // A later load that finds the entry suited to both kinds leaves the old key.
    WriteCatalog("QEB_LNX.xml", "<linux>\n<software ID=\"usb\" name=\"u\" disp=\"ui\" supporto=\"l\"/>\n"
                                "<software ID=\"iso\" name=\"i\" disp=\"u\" supporto=\"l\"/>\n</linux>\n");
    LoadCatalog(ctx(), "QEB_LNX.xml", {});
    IniFile ini(iniPath);
    EXPECT_EQ(ini.ReadString("NotISO", "usb"), "u");
    EXPECT_EQ(ini.ReadString("NotISO", "iso"), "u");
    EXPECT_EQ(ini.ReadString("NotUSB", "iso"), "i");
}

TEST_F(CatalogTest, NoIsoIniWhenEveryEntrySuitsBothKinds)
{
    // Only a "ui" entry, so there is nothing to record and ISO.ini must not be created.
    WriteCatalog("QEB_AVR.xml", "<a>\n<software ID=\"x\" name=\"x\" disp=\"ui\" supporto=\"l\"/>\n</a>\n");
    EXPECT_EQ(LoadCatalog(ctx(), "QEB_AVR.xml", {}).size(), 1);
    EXPECT_FALSE(QFileInfo::exists(Cfg("ISO.ini")));
}

// The useful-software reader keeps every entry. It ignores supporto, derivata and regole, and
// takes NameISO from nameFile rather than nameISO.
TEST_F(CatalogTest, UsefulSoftwareCatalogKeepsEveryEntryWithItsNoteAndNoRules)
{
    WriteCatalog("QEB_SOF_my.xml",
                 "<softeng data=\"2023-04-05-06:07\">\n"
                 "<software ID=\"s1\" name=\"Seven\" nameFile=\"7z*.exe\" nameISO=\"ignored.iso\" version=\"24\" "
                 "supporto=\"w\" derivata=\"Live_DER\">\n"
                 "<regole>\n" +
                     RuleXml("Extract", "x|y") +
                     "</regole>\n"
                     "<infos>\n" +
                     InfoXml("TextHelp", "Archiver") + InfoXml("LinkDownload", "https://d") +
                     InfoXml("LinkHome", "https://h") + InfoXml("Note", "Read by the tab") +
                     InfoXml("Categoria", "archives") +
                     "</infos>\n"
                     "</software>\n"
                     "<software ID=\"s2\" name=\"No infos\"/>\n"
                     "</softeng>\n");
    // This reader takes no base list, which is why derivata is never resolved here.
    const SoftwareList sof = LoadSoftwareCatalog(ctx(), "QEB_SOF_my.xml");
    ASSERT_EQ(sof.size(), 2);
    const Software& s = *sof[0];
    EXPECT_EQ(s.ID, "s1");
    // nameFile supplies NameISO, and the nameISO attribute is not used.
    EXPECT_EQ(s.NameISO, "7z*.exe");
    EXPECT_EQ(s.Version, "24");
    EXPECT_EQ(s.TextHelp, "Archiver");
    EXPECT_EQ(s.LinkDownload, "https://d");
    EXPECT_EQ(s.LinkHome, "https://h");
    EXPECT_EQ(s.Note, "Read by the tab");
    EXPECT_EQ(*s.Categories, QStringList({"Archives"}));
    EXPECT_TRUE(sof[1]->Note.isEmpty());
    EXPECT_TRUE(s.HasCategory);
    EXPECT_TRUE(s.Rules.isEmpty());
    // The derivata of a kept base entry elsewhere still leaves IsDerived false here.
    EXPECT_FALSE(s.IsDerived);
    EXPECT_EQ(s.CatalogFile, "QEB_SOF_my.xml");
    EXPECT_TRUE(sof[1]->Categories->isEmpty());
    EXPECT_EQ(ctx().catalogDates.SOF, "2023-04-05 06.07");
}

// A missing main or useful catalog returns an empty list and Missing, with no message and no stop.
TEST_F(CatalogTest, MissingCatalogs)
{
    CatalogReadStatus status;
    EXPECT_TRUE(LoadCatalog(ctx(), "QEB_AVR.xml", {}, &status).isEmpty());
    EXPECT_EQ(status, CatalogReadStatus::Missing);
    EXPECT_TRUE(LoadSoftwareCatalog(ctx(), "QEB_SOF_my.xml", &status).isEmpty());
    EXPECT_EQ(status, CatalogReadStatus::Missing);
    EXPECT_TRUE(messages().isEmpty());
    EXPECT_EQ(terminations(), 0);

    // Without base entries the program cannot go on.
    EXPECT_TRUE(LoadBaseCatalog(ctx(), "QEB_DER.xml", &status).isEmpty());
    EXPECT_EQ(status, CatalogReadStatus::Missing);
    EXPECT_EQ(messages(), QStringList({"File QEB_DER.xml not found"}));
    EXPECT_EQ(terminations(), 1);
}

TEST_F(CatalogTest, MissingBaseCatalogMessageFollowsTheTranslationOnlyWhenItsPlaceholderHolds)
{
    // The "rsfilespnotfound" translation is used when it contains the %s placeholder that takes
    // the file name.
    SetTranslations({{"rsfilespnotfound", "Datei %s fehlt"}});
    LoadBaseCatalog(ctx());
    // Without a placeholder the translation is rejected: the English text is shown instead and the
    // bad line is logged.
    SetTranslations({{"rsfilespnotfound", "Datei fehlt"}});
    LoadBaseCatalog(ctx());
    // The two messages arrive in load order: the accepted translation first, then the English
    // fallback.
    EXPECT_EQ(messages(), QStringList({"Datei QEB_DER.xml fehlt", "File QEB_DER.xml not found"}));
    EXPECT_TRUE(ReadWholeFile(DayLogPath(LogNow())).contains("Error format line Datei fehlt"));
}

// Undecipherable catalogs of all three readers: message, ".bak" copy over an
// old one, the catalog deleted, the program told to stop.
TEST_F(CatalogTest, UndecipherableCatalogIsMovedAsideAndStopsTheProgram)
{
    // Each case pairs a catalog, its ".bak" name and the reader that loads it.
    struct Case {
        const char* file;
        const char* backup;
        std::function<SoftwareList()> load;
    };
    const QList<Case> cases = {
        {"QEB_DER.xml", "QEB_DER.bak", [this] { return LoadBaseCatalog(ctx()); }},
        {"QEB_AVR.xml", "QEB_AVR.bak", [this] { return LoadCatalog(ctx(), "QEB_AVR.xml", {}); }},
        {"QEB_SOF_my.xml", "QEB_SOF_my.bak", [this] { return LoadSoftwareCatalog(ctx(), "QEB_SOF_my.xml"); }},
    };
    for (const Case& c : cases) {
        // Clears the recorded prompts, so each case starts from zero messages and zero stops.
        prompts->Clear();
        // The third argument writes the catalog with a key text other than the one the readers
        // use, so deciphering fails.
        WriteCatalog(c.file, "<top>\n<software ID=\"x\" name=\"x\" supporto=\"l\"/>\n</top>\n",
                     QStringLiteral("another key text"));
        // An old backup already exists, to show that it gets replaced rather than kept.
        WriteWholeFile(Cfg(c.backup), "an older copy");
        const QByteArray original = ReadWholeFile(Cfg(c.file));
        EXPECT_TRUE(c.load().isEmpty()) << c.file;
        EXPECT_EQ(messages(), QStringList({QString("File %1 is cripted with unknown key").arg(c.file)}));
        EXPECT_EQ(terminations(), 1) << c.file;
        EXPECT_FALSE(QFileInfo::exists(Cfg(c.file))) << c.file;
        // The backup holds the catalog's exact bytes from before the read, and the catalog itself
        // is gone.
        EXPECT_EQ(ReadWholeFile(Cfg(c.backup)), original) << c.file;
        // No temporary ".part" file is left beside the backup.
        EXPECT_FALSE(QFileInfo::exists(Cfg(QString(c.backup) + ".part")));
    }
    EXPECT_TRUE(ReadWholeFile(DayLogPath(LogNow())).contains("not decripted UM"));

    // With the catalog gone, the next start finds it missing.
    CatalogReadStatus status;
    // With the catalog deleted, a later load reports Missing rather than Undecipherable.
    LoadCatalog(ctx(), "QEB_AVR.xml", {}, &status);
    EXPECT_EQ(status, CatalogReadStatus::Missing);
}

TEST_F(CatalogTest, RuleValueThatIsNotHexTakesTheUndecipherablePath)
{
    // One bad rule makes the whole catalog undecipherable, including the good entry read before it
    // and the iso entry after it.
    WriteCatalog("QEB_LNX.xml", "<linux>\n<software ID=\"good\" name=\"g\" supporto=\"l\">\n<regole>\n" +
                                    RuleXml("Extract", "x|y") +
                                    "</regole>\n</software>\n"
                                    "<software ID=\"bad\" name=\"b\" supporto=\"l\">\n<regole>\n"
                                    "<regola name=\"Extract\">plain text, not hex</regola>\n</regole>\n</software>\n"
                                    "<software ID=\"iso\" name=\"i\" disp=\"i\" supporto=\"l\"/>\n"
                                    "</linux>\n");
    CatalogReadStatus status;
    EXPECT_TRUE(LoadCatalog(ctx(), "QEB_LNX.xml", {}, &status).isEmpty());
    EXPECT_EQ(status, CatalogReadStatus::Undecipherable);
    EXPECT_EQ(messages(), QStringList({"File QEB_LNX.xml is cripted with unknown key"}));
    EXPECT_EQ(terminations(), 1);
    EXPECT_FALSE(QFileInfo::exists(Cfg("QEB_LNX.xml")));
    EXPECT_TRUE(QFileInfo::exists(Cfg("QEB_LNX.bak")));
    // The iso entry's disp would have created ISO.ini; nothing from a rejected catalog is written.
    EXPECT_FALSE(QFileInfo::exists(Cfg("ISO.ini"))); // nothing recorded from a catalog being thrown away
    // The log names both the rule and the entry that failed.
    EXPECT_TRUE(ReadWholeFile(DayLogPath(LogNow())).contains("rule Extract of entry bad"));

    // The same fault in a base entry's rules.
    WriteCatalog("QEB_DER.xml", "<d>\n<software name=\"B\" supporto=\"l\">\n<r>\n<regola name=\"Extract\">0G</regola>\n"
                                "</r>\n</software>\n</d>\n");
    // "0G" is not hex either, so the base catalog takes the same path.
    EXPECT_TRUE(LoadBaseCatalog(ctx(), "QEB_DER.xml", &status).isEmpty());
    EXPECT_EQ(status, CatalogReadStatus::Undecipherable);
    // Stops add up over the test: one from the LNX catalog and one from this one.
    EXPECT_EQ(terminations(), 2);
    EXPECT_TRUE(QFileInfo::exists(Cfg("QEB_DER.bak")));
}

// A catalog that deciphers but does not parse, or whose date is malformed:
// a message naming the file and the reason, an empty tab, the program goes
// on and the file stays; only the base catalog stops the program.
TEST_F(CatalogTest, UnreadableCatalogGivesAnEmptyListAndAMessage)
{
    struct Case {
        const char* name;
        QByteArray body;
        const char* reason;
    };
    // Each reason is a piece of the message text. A malformed date counts as unreadable, just like
    // broken XML. A body holding only a newline leaves no document element.
    const QList<Case> cases = {
        {"broken xml", "<linux>\n<software ID=\"a\" name=\"a\" supporto=\"l\">\n</linux>\n", "XML error"},
        {"short date", "<linux data=\"2020-01-02\">\n<software ID=\"a\" name=\"a\" supporto=\"l\"/>\n</linux>\n",
         "catalog date \"2020-01-02\""},
        {"declaration only", "\n", "No document element"},
    };
    for (const Case& c : cases) {
        for (const QString file : {"QEB_LNX.xml", "QEB_SOF.xml", "QEB_DER.xml"}) {
            prompts->Clear();
            WriteCatalog(file, c.body);
            CatalogReadStatus status;
            // Picks the reader that matches the file: base, useful-software or main.
            const SoftwareList list = file == "QEB_DER.xml"   ? LoadBaseCatalog(ctx(), file, &status)
                                      : file == "QEB_SOF.xml" ? LoadSoftwareCatalog(ctx(), file, &status)
                                                              : LoadCatalog(ctx(), file, {}, &status);
            const std::string what = std::string(c.name) + " in " + file.toStdString();
            EXPECT_TRUE(list.isEmpty()) << what;
            EXPECT_EQ(status, CatalogReadStatus::Unreadable) << what;
            ASSERT_EQ(messages().size(), 1) << what;
            // The message names the file, and the text after the colon gives the reason.
            EXPECT_TRUE(messages()[0].startsWith("Catalog " + file + " cannot be read: ")) << what;
            EXPECT_TRUE(messages()[0].contains(c.reason)) << what << ": " << messages()[0].toStdString();
            // Only an unreadable base catalog stops the program.
            EXPECT_EQ(terminations(), file == "QEB_DER.xml" ? 1 : 0) << what;
            // Unlike an undecipherable catalog, an unreadable one stays where it is.
            EXPECT_TRUE(QFileInfo::exists(Cfg(file))) << what;
        }
    }
    // The short-date case did not change the LNX date either.
    EXPECT_EQ(ctx().catalogDates.LNX, "unset");
}

TEST_F(CatalogTest, WithoutAWindowThePromptsOnlyLog)
{
    // With LoggingPrompts in place, messages and stop requests go only to the day log.
    ctx().prompts = std::make_shared<LoggingPrompts>();
    LoadBaseCatalog(ctx());
    const QByteArray log = ReadWholeFile(DayLogPath(LogNow()));
    EXPECT_TRUE(log.contains("Catalog message: File QEB_DER.xml not found"));
    EXPECT_TRUE(log.contains("Program stop requested, code 0"));
    // The fixture's recording prompts receive nothing once they have been replaced.
    EXPECT_TRUE(prompts->Calls().isEmpty());
}

// Only the file name's last suffix is replaced: "x.y.xml" becomes "x.y.bak", a dotted folder name
// is left alone, and a name with no suffix gets ".bak" appended.
TEST(CatalogBackupPath, ReplacesTheExtension)
{
    EXPECT_EQ(CatalogBackupPath("/a/CFG/QEB_AVR.xml"), "/a/CFG/QEB_AVR.bak");
    EXPECT_EQ(CatalogBackupPath("/a/CFG/QEB_SOF_my.xml"), "/a/CFG/QEB_SOF_my.bak");
    EXPECT_EQ(CatalogBackupPath("/a/CFG/catalog"), "/a/CFG/catalog.bak");
    EXPECT_EQ(CatalogBackupPath("/a.d/CFG/x.y.xml"), "/a.d/CFG/x.y.bak");
}

TEST_F(CatalogTest, EndpointEntries)
{
    CatalogEndpoints& e = ctx().endpoints;
    // Every field starts as "old", so any field the reader sets shows up.
    e.bannerUrl = e.homePageUrl = e.versionFileUrl = e.changelogUrl = e.downloadPageUrl = e.contactUrl =
        e.catalogRelease = "old";
    // Without QEB.xml the reader returns false and changes no field.
    EXPECT_FALSE(LoadEndpointEntries(ctx())); // missing file: texts unchanged
    EXPECT_EQ(ctx().endpoints.bannerUrl, "old");

    // The id attribute holds the enciphered entry name and stato holds the plain value.
    auto entry = [](const QString& name, const QString& value) {
        return "<software id=\"" + EncipherString(name, TestDataKey).toUtf8() + "\" stato=\"" + value.toUtf8() +
               "\"/>\n";
    };
    // The unknown name, the plain id and the entry without an id change no field. The plain
    // "link_velko" entry comes after the enciphered one, yet homePageUrl keeps the enciphered
    // entry's value.
    WriteCatalog("QEB.xml",
                 "<endpoints data=\"2024-01-01-00:00\">\n" + entry("link_banner_html", "https://b/banner.html") +
                     entry("link_velko", "https://home") + entry("link_version", "https://home/version.txt") +
                     entry("link_changelog", "https://home/changes") + entry("link_download", "https://home/download") +
                     entry("link_contact", "https://home/contact") + entry("release_velko", "2024-01-01") +
                     entry("link_unknown", "https://nowhere") +
                     "<software id=\"link_velko\" stato=\"plain id, not enciphered\"/>\n"
                     "<software stato=\"no id\"/>\n"
                     "</endpoints>\n");
    EXPECT_TRUE(LoadEndpointEntries(ctx()));
    EXPECT_EQ(ctx().endpoints.bannerUrl, "https://b/banner.html");
    EXPECT_EQ(ctx().endpoints.homePageUrl, "https://home");
    EXPECT_EQ(ctx().endpoints.versionFileUrl, "https://home/version.txt");
    EXPECT_EQ(ctx().endpoints.changelogUrl, "https://home/changes");
    EXPECT_EQ(ctx().endpoints.downloadPageUrl, "https://home/download");
    const QString version = VersionText().section('.', 0, 2);
    EXPECT_EQ(version.count('.'), 2); // the build number is left out
    // The contact address gets "?utm_source=app_" followed by that three-part version.
    EXPECT_EQ(ctx().endpoints.contactUrl, "https://home/contact?utm_source=app_" + version);
    EXPECT_EQ(ctx().endpoints.catalogRelease, "2024-01-01");
    EXPECT_TRUE(messages().isEmpty());
}

// The catalogs ship the contact address empty until the maker fills it in:
// then no tracking suffix stands alone where an address belongs.
TEST_F(CatalogTest, AnEmptyContactAddressStaysEmpty)
{
    const QString version = VersionText().section('.', 0, 2);
    // Covers an empty value and one made only of spaces.
    for (const char* value : {"", "  "}) {
        SCOPED_TRACE(value);
        // "old" shows that the entry replaces the field even when its own value is blank.
        ctx().endpoints.contactUrl = "old";
        WriteCatalog("QEB.xml", "<endpoints data=\"2024-01-01-00:00\">\n<software id=\"" +
                                    EncipherString("link_contact", TestDataKey).toUtf8() + "\" stato=\"" + value +
                                    "\"/>\n</endpoints>\n");
        EXPECT_TRUE(LoadEndpointEntries(ctx()));
        EXPECT_EQ(ctx().endpoints.contactUrl, "");
    }
}

// The address is followed by the page and then "?utm_source=app_" with the version. An address
// that is empty or only spaces gives "", whatever the page.
TEST(TrackedAddress, TheSuffixFollowsOnlyARealAddress)
{
    const struct {
        const char *address, *page, *tracked;
    } cases[] = {
        {"https://home/contact", "", "https://home/contact?utm_source=app_1.2.3"},
        {"https://home", "/index.php", "https://home/index.php?utm_source=app_1.2.3"},
        {"", "", ""},
        {"", "/index.php", ""},
        {" ", "/index.php", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(TrackedAddress(c.address, "1.2.3", c.page), c.tracked) << c.address << c.page;
}

// A catalog is data from outside: nesting within the limit is read like any
// other, text in document order; one element nested 100,000 deep (1.4 MB once
// enciphered) is refused whole with a message and the file kept, without
// exhausting the stack or the memory.
TEST_F(CatalogTest, DeeplyNestedElementsAreReadUpToTheLimitAndRefusedPastIt)
{
    // One depth just inside XmlMaxDepth and one far beyond it.
    for (const int depth : {XmlMaxDepth - 8, 100000}) {
        SCOPED_TRACE(depth);
        // Only messages added after this point count for this depth.
        const qsizetype seen = messages().size();
        QByteArray deep;
        // Each level adds "<i>" and "</i>", 7 bytes in all, plus room for the text in the middle.
        deep.reserve(depth * 7 + 16);
        for (int i = 0; i < depth; ++i)
            deep += "<i>";
        deep += "bottom";
        for (int i = 0; i < depth; ++i)
            deep += "</i>";
        // Puts the enciphered rule value at the bottom of the nesting, so deciphering has to work
        // on the text gathered from deep inside.
        const QByteArray deepRule = QByteArray(deep).replace("bottom", EncipherString("deep", TestDataKey).toUtf8());
        const QByteArray body = "<linux data=\"2022-01-02-03:04\">\n"
                                "<software ID=\"d1\" name=\"Deep\" supporto=\"l\">\n<infos>\n"
                                "<info name=\"TextHelp\">top " +
                                deep +
                                " end</info>\n"
                                "<info name=\"LinkHome\">a<b>b<c>c</c><c/>d</b>e<![CDATA[f]]></info>\n"
                                "</infos>\n<regole>\n"
                                "<regola name=\"DirEstrazione\">" +
                                deepRule +
                                "</regola>\n</regole>\n</software>\n"
                                "<software ID=\"d2\" name=\"After\" supporto=\"l\"/>\n</linux>\n";
        WriteCatalog("QEB_LNX.xml", body);
        const QByteArray stored = ReadWholeFile(Cfg("QEB_LNX.xml"));
        // Starting from Missing, Ok can only come from the reader.
        CatalogReadStatus status = CatalogReadStatus::Missing;
        const SoftwareList lnx = LoadCatalog(ctx(), "QEB_LNX.xml", {}, &status);
        if (depth > XmlMaxDepth) {
            // At 100000 levels the enciphered file is over 1.4 MB.
            EXPECT_GT(stored.size(), 1'400'000);
            EXPECT_EQ(status, CatalogReadStatus::Unreadable);
            EXPECT_TRUE(lnx.isEmpty());
            const QString told = messages().mid(seen).join('\n');
            // The refusal message gives the limit as 256 levels.
            EXPECT_TRUE(told.contains("nested deeper than 256 levels")) << told.toStdString();
            // An unreadable catalog stays on disk unchanged, byte for byte.
            EXPECT_EQ(ReadWholeFile(Cfg("QEB_LNX.xml")), stored);
            continue;
        }
        EXPECT_EQ(status, CatalogReadStatus::Ok);
        ASSERT_EQ(lnx.size(), 2);
        EXPECT_EQ(lnx[0]->TextHelp, "top bottom end");
        EXPECT_EQ(lnx[0]->LinkHome, "abcdef");
        EXPECT_EQ(lnx[0]->DirEstrazione, "deep");
        EXPECT_EQ(lnx[1]->Name, "After");
        // A read within the limit adds no message.
        EXPECT_EQ(messages().size(), seen);
    }
}
