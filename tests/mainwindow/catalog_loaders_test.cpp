/*
 * Checks how catalog files become tab rows and combo items. It covers loading twice, the
 * useful-software, Extra and Windows loaders, and an unreadable binding list. The TabsTest cases
 * write catalogs into the config folder and call the CatalogTabs loaders directly. The last test
 * starts a TFormMain on a copy of the program folder through FormCreate, then removes the
 * antivirus catalog and triggers File > Refresh.
 */
#include "catalog_tabs_fixture.h"
#include "core/ini.h"
#include "mainwindow/formmain_startup.h"
#include "window_fixture.h"

#include <QAction>

namespace {
// Categories are given in mixed case, and "Antivirus" appears twice, so the loader's capitalising
// and removal of duplicates can be checked.
const QList<TestEntry> kAntivirus = {
    {"av-1", "Backup Rescue", {"Backup"}},
    {"av-2", "Kaspersky Rescue", {"Antivirus", "anti-spyware"}},
    {"av-3", "No Category", {}},
    {"av-4", "Eset Rescue", {"Antivirus"}},
};
} // namespace

TEST_F(TabsTest, LoadingTwiceShowsEachEntryOnceWithSortedDistinctCategories)
{
    WriteCatalog("QEB_AVR.xml", CatalogXml("antivirus", kAntivirus));
    tabs().LoadAntivirusTab();
    const SoftwareList first = form->Catalogs().CatalogAVR;
    // The first load's record is marked installed. After the reload the model must show the new
    // records, none of which carry that flag.
    first[0]->Installed = true;
    tabs().LoadAntivirusTab();
    EXPECT_NE(form->Catalogs().CatalogAVR[0], first[0]); // a new list each time
    ASSERT_EQ(model(CatalogList::Antivirus)->rowCount(), 4);
    for (int r = 0; r < 4; ++r)
        EXPECT_FALSE(model(CatalogList::Antivirus)->Entry(r)->Installed);
    // The reader capitalises; case is ignored in the order; "Category" first.
    EXPECT_EQ(tabs().Categories(CatalogList::Antivirus), QStringList({"Anti-spyware", "Antivirus", "Backup"}));
    EXPECT_EQ(Items(combo("AVComboCat")), QStringList({"Category", "Anti-spyware", "Antivirus", "Backup"}));
    // After loading, the box shows the "Category" placeholder, not any real category.
    EXPECT_EQ(combo("AVComboCat")->currentText(), "Category");
    EXPECT_EQ(edit("AVSearch")->placeholderText(), "search your antivirus ISO");
    EXPECT_TRUE(prompts->Messages().isEmpty());
}

TEST_F(TabsTest, UsefulSoftwareExtraAndWindowsLoaders)
{
    // Only the user's own useful software.
    WriteCatalog("QEB_SOF_my.xml", CatalogXml("softeng", {{"my-1", "My Tool", {"Mine"}}}, true));
    tabs().LoadSoftwareTab();
    ASSERT_EQ(model(CatalogList::SoftEng)->rowCount(), 1);
    EXPECT_EQ(model(CatalogList::SoftEng)->Entry(0)->CatalogFile, "QEB_SOF_my.xml");
    EXPECT_EQ(Items(combo("SOFComboCat")), QStringList({"Category", "Mine"}));
    // The maker's first, then the user's.
    WriteCatalog("QEB_SOF.xml", CatalogXml("softeng", {{"sof-1", "Maker Tool", {}}}, true));
    tabs().LoadSoftwareTab();
    ASSERT_EQ(form->Catalogs().CatalogSOF.size(), 2);
    EXPECT_EQ(form->Catalogs().CatalogSOF[0]->ID, "sof-1");
    EXPECT_EQ(form->Catalogs().CatalogSOF[1]->ID, "my-1");
    // Neither file: "Category" alone.
    QFile::remove(Cfg("QEB_SOF.xml"));
    QFile::remove(Cfg("QEB_SOF_my.xml"));
    tabs().LoadSoftwareTab();
    EXPECT_EQ(model(CatalogList::SoftEng)->rowCount(), 0);
    EXPECT_EQ(Items(combo("SOFComboCat")), QStringList({"Category"}));

    // A missing Extra catalog: empty tab, no message, the combo keeps its items.
    WriteCatalog("QEB_EXT.xml", CatalogXml("extra", {{"ex-1", "Extra One", {"Tools"}}}));
    tabs().LoadExtraTab();
    EXPECT_EQ(model(CatalogList::Extra)->rowCount(), 1);
    QFile::remove(Cfg("QEB_EXT.xml"));
    tabs().LoadExtraTab();
    EXPECT_EQ(model(CatalogList::Extra)->rowCount(), 0);
    EXPECT_TRUE(form->Catalogs().CatalogEXT.isEmpty());
    EXPECT_EQ(Items(combo("EXComboCat")), QStringList({"Category", "Tools"}));

    // Windows: nothing is read, nothing is shown.
    CatalogLists withWindows = form->Catalogs();
    // A record is put into the Windows list first to show that LoadWindowsTab empties it rather
    // than keeping it.
    withWindows.CatalogWIN << std::make_shared<Software>();
    form->SetCatalogs(withWindows);
    tabs().LoadWindowsTab();
    EXPECT_TRUE(form->Catalogs().CatalogWIN.isEmpty());
    EXPECT_EQ(model(CatalogList::Windows)->rowCount(), 0);
    EXPECT_EQ(Items(combo("WINComboCat")), QStringList({"Category"}));
    EXPECT_EQ(edit("WINSearch")->placeholderText(), "search your windows ISO");
    EXPECT_TRUE(prompts->Messages().isEmpty());
}

TEST_F(TabsTest, UnreadableBindingsAreReportedOnceAndTheTabsLoadUnbound)
{
    WriteCatalog("QEB_AVR.xml", CatalogXml("antivirus", kAntivirus));
    WriteCatalog("QEB_UTI.xml", CatalogXml("utility", kAntivirus));
    WriteCatalog("QEB_LNX.xml", CatalogXml("linux", kAntivirus));
    WriteCatalog("QEB_SOF.xml", CatalogXml("softeng", {{"sof-1", "Maker Tool", {}}}, true));
    // Plain text where an enciphered list is expected. Loading still succeeds with one message,
    // every tab unbound, and the file left unchanged.
    WriteWholeFile(Cfg("iso_loaded.xml"), "this is no enciphered list\n");
    ASSERT_TRUE(tabs().LoadAllTabs());
    ASSERT_EQ(prompts->Messages().size(), 1);
    EXPECT_TRUE(prompts->Messages()[0].contains("iso_loaded.xml cannot be read"));
    EXPECT_EQ(model(CatalogList::Antivirus)->rowCount(), 4);
    EXPECT_EQ(model(CatalogList::Linux)->rowCount(), 4);
    EXPECT_EQ(model(CatalogList::SoftEng)->rowCount(), 1);
    EXPECT_EQ(ReadWholeFile(Cfg("iso_loaded.xml")), "this is no enciphered list\n");
}

// The program's own start-up on a copy of the program folder, then File >
// "Refresh" after the antivirus catalog went away.
TEST(CatalogTabsStartup, StartUpFillsTheTabsAndRefreshSaysWhatIsAbsent)
{
    AppCopy app;
    // Writing the UEFI setting makes the start-up treat this as a later start.
    IniFile(app.cfg("VELKO.ini")).WriteString("Settings", "UEFI", "GRUB2"); // not a first start
    auto prompts = std::make_shared<ScriptedPrompts>();
    TFormMain form(MakeProgramContext(app.path(), prompts));
    ASSERT_TRUE(FormCreate(form, QDate::currentDate())) << AllMessages(*prompts).toStdString();
    CatalogTabs& tabs = form.Tabs();
    // The antivirus model holds exactly the records in the catalog list.
    EXPECT_EQ(tabs.Model(CatalogList::Antivirus)->rowCount(), form.Catalogs().CatalogAVR.size());
    EXPECT_GT(tabs.Model(CatalogList::Antivirus)->rowCount(), 0);
    EXPECT_GT(tabs.Model(CatalogList::Linux)->rowCount(), 0);
    EXPECT_GT(tabs.Model(CatalogList::SoftEng)->rowCount(), 0);
    EXPECT_EQ(tabs.Model(CatalogList::Windows)->rowCount(), 0);
    EXPECT_EQ(form.findChild<QLineEdit*>("LNXSearch")->placeholderText(), "search your linux ISO");
    EXPECT_TRUE(prompts->Messages().isEmpty()) << AllMessages(*prompts).toStdString();

    QFile::remove(app.cfg("QEB_AVR.xml"));
    // Refresh reloads the tabs. Only the missing antivirus catalog is reported, and only its list
    // empties.
    form.Item("MenuFileRefresh")->trigger();
    EXPECT_EQ(prompts->Messages(), QStringList({"QEB Antivirus absent"}));
    EXPECT_EQ(tabs.Model(CatalogList::Antivirus)->rowCount(), 0);
    EXPECT_GT(tabs.Model(CatalogList::Linux)->rowCount(), 0);
    // The combo keeps its categories when the file is gone.
    EXPECT_GT(form.findChild<QComboBox*>("AVComboCat")->count(), 1);
}
