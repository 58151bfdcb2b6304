/*
 * Drives the catalog tabs' filters through their own widgets and checks which rows each list view
 * then shows. SetUp writes the same six-entry catalog for antivirus, utility and extra, and one
 * useful-software entry. It binds u-6 through the enciphered iso_loaded.xml, loads every tab and
 * shows the form. Each test sets a tab's status combo, category box and search field with Set,
 * then reads the view's rows with Shown. Besides plain filtering it covers the category
 * type-ahead, the search over all tabs, the optional Installed status, what a double click does,
 * and the hover hint.
 */
#include "catalog_tabs_fixture.h"

#include <QSignalSpy>
#include <QTest>
#include <QMouseEvent>
#include <QToolTip>

namespace {
// The utilities catalog of the filter table: bound and unbound entries, with
// and without rules and categories.
const QList<TestEntry> kUtilities = {
    {"u-1", "Windows Backup", {"Backup"}},
    {"u-2", "Anti Spy Tool", {"Anti-spyware"}},
    {"u-3", "Rescue without rules", {"Antivirus"}, false},
    {"u-4", "darwin tools", {}},
    {"u-5", "Über Win", {"Backup"}},
    {"u-6", "Bound without rules", {}, false},
};
} // namespace

class FiltersTest : public TabsTest {
protected:
    // The catalogs and iso_loaded.xml must be on disk before LoadAllTabs reads them. The binding
    // names u-6, which makes "Bound without rules" the one bound entry; the status 1 case depends
    // on that.
    void SetUp() override
    {
        TabsTest::SetUp();
        WriteCatalog("QEB_AVR.xml", CatalogXml("antivirus", kUtilities));
        WriteCatalog("QEB_UTI.xml", CatalogXml("utility", kUtilities));
        WriteCatalog("QEB_EXT.xml", CatalogXml("extra", kUtilities));
        WriteCatalog("QEB_SOF.xml", CatalogXml("softeng", {{"s-1", "Windows helper", {}}}, true));
        QDir().mkpath(app.path() + "/ISO");
        WriteWholeFile(app.path() + "/ISO/bound.iso", "iso");
        SaveCipheredXml(Cfg("iso_loaded.xml"),
                        XmlDeclaration + "\n<ISOs>\n<software ID=\"u-6\">\n<nameIso>bound.iso</nameIso>\n"
                                         "<pathIso>/nowhere/</pathIso>\n<version>1</version>\n</software>\n</ISOs>\n",
                        TestDataKey);
        ASSERT_TRUE(tabs().LoadAllTabs());
        // The form is shown so the views get real geometry; visualRect, the viewport checks and
        // the mouse events in the later tests need it.
        form->show();
    }
    // Sets the tab's controls as a user would: status by index, category and search typed.
    void Set(const char* prefix, int status, const QString& category, const QString& search)
    {
        const QString p = QString::fromLatin1(prefix);
        // Index 0 is the "Status" item and means no status filter; 1 is Available, 2 Unavailable,
        // 3 Selected.
        combo((p + "ComboSt").toLatin1())->setCurrentIndex(status);
        QComboBox* cat = combo((p + "ComboCat").toLatin1());
        // Selecting all and pressing Delete clears the category through key events, so the combo
        // reacts as it would to a user.
        cat->lineEdit()->selectAll();
        QTest::keyClick(cat->lineEdit(), Qt::Key_Delete);
        QTest::keyClicks(cat->lineEdit(), category);
        QLineEdit* box = edit((p + "Search").toLatin1());
        box->clear();
        // The test's key clicks know ASCII only; other letters come as one input.
        if (search.toLatin1() == search.toUtf8())
            QTest::keyClicks(box, search);
        else
            box->insert(search);
    }
};

TEST_F(FiltersTest, StatusCategoryAndSearchTable)
{
    // This makes u-4 ("darwin tools") the one selected entry, which the status 3 case expects
    // alone.
    SelectWithoutBinding(form->Catalogs().CatalogUTI[3]); // u-4
    ASSERT_EQ(form->SelectedSoftware().size(), 1);
    const struct {
        const char* prefix;
        const char* list;
        int status;
        const char* category;
        const char* search;
        // Antivirus sorts by name ascending without regard to case, with "Über" after "Windows";
        // Utility sorts descending; Extra keeps the catalog's order.
        QStringList shown; // sorted as the list sorts
    } cases[] = {
        // Antivirus and Extra show entries without rules; utilities hide them at status 0.
        {"AV",
         "ListAntivirus",
         0,
         "",
         "",
         {"Anti Spy Tool", "Bound without rules", "darwin tools", "Rescue without rules", "Windows Backup",
          "Über Win"}},
        {"UT", "ListUtility", 0, "", "", {"Über Win", "Windows Backup", "darwin tools", "Anti Spy Tool"}},
        {"EX",
         "ListExtra",
         0,
         "",
         "",
         {"Windows Backup", "Anti Spy Tool", "Rescue without rules", "darwin tools", "Über Win",
          "Bound without rules"}},
        // Status codes replace the rules test.
        {"UT", "ListUtility", 1, "", "", {"Bound without rules"}},
        {"UT",
         "ListUtility",
         2,
         "",
         "",
         {"Über Win", "Windows Backup", "Rescue without rules", "darwin tools", "Anti Spy Tool"}},
        {"UT", "ListUtility", 3, "", "", {"darwin tools"}},
        // A chosen category: an antivirus entry without categories is hidden, a utility one shown.
        {"AV", "ListAntivirus", 0, "Backup", "", {"Windows Backup", "Über Win"}},
        {"UT", "ListUtility", 0, "Backup", "", {"Über Win", "Windows Backup", "darwin tools"}},
        // Not exactly a category: no category filter.
        {"AV",
         "ListAntivirus",
         0,
         "an",
         "",
         {"Anti Spy Tool", "Bound without rules", "darwin tools", "Rescue without rules", "Windows Backup",
          "Über Win"}},
        {"AV", "ListAntivirus", 0, "antiv", "", {"Rescue without rules"}},
        // Search: A-Z in any case, at the start or inside a word; other letters only as they are.
        {"AV", "ListAntivirus", 0, "", "WIN", {"darwin tools", "Windows Backup", "Über Win"}},
        {"AV", "ListAntivirus", 0, "", "win", {"darwin tools", "Windows Backup", "Über Win"}},
        {"AV", "ListAntivirus", 0, "", "Win", {"darwin tools", "Windows Backup", "Über Win"}},
        {"AV", "ListAntivirus", 0, "", "über", {}},
        {"AV", "ListAntivirus", 0, "", "Über", {"Über Win"}},
        {"AV", "ListAntivirus", 2, "Backup", "win", {"Windows Backup", "Über Win"}},
    };
    // Each case is applied from a cleared state. The controls are reset at the end of the loop so
    // one case's filter cannot leak into the next.
    for (const auto& c : cases) {
        // Names the tab, status, category and search in any failure message.
        SCOPED_TRACE(std::string(c.prefix) + " " + std::to_string(c.status) + " '" + c.category + "' '" + c.search +
                     "'");
        Set(c.prefix, c.status, QString::fromUtf8(c.category), QString::fromUtf8(c.search));
        EXPECT_EQ(Shown(view(c.list)), c.shown);
        Set(c.prefix, 0, "", "");
    }
}

TEST_F(FiltersTest, CategoryTypeAhead)
{
    QComboBox* cat = combo("AVComboCat");
    // Each case gives the text typed, the drop-down items expected after it, the box text and the
    // number of antivirus rows. With two matches ("an") the text stays as typed and nothing is
    // filtered. A single prefix match ("antiv") completes to "Antivirus" and leaves one row. An
    // exact match in any case ("backup", "BACKUP") restores the full list and filters. "category"
    // names the placeholder item, which filters nothing.
    const struct {
        const char* typed;
        QStringList items;
        const char* text;
        int shown;
    } cases[] = {
        {"an", {"Category", "Anti-spyware", "Antivirus"}, "an", 6},
        {"antiv", {"Category", "Antivirus"}, "Antivirus", 1},
        {"backup", {"Category", "Anti-spyware", "Antivirus", "Backup"}, "Backup", 2},
        {"BACKUP", {"Category", "Anti-spyware", "Antivirus", "Backup"}, "Backup", 2},
        {"zz", {"Category"}, "zz", 6},
        {"category", {"Category", "Anti-spyware", "Antivirus", "Backup"}, "Category", 6},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        Set("AV", 0, QString::fromLatin1(c.typed), "");
        EXPECT_EQ(Items(cat), c.items);
        EXPECT_EQ(cat->currentText(), c.text);
        EXPECT_EQ(view("ListAntivirus")->model()->rowCount(), c.shown);
    }
    // Taking back the completion keeps what is left as typed, without a category filter.
    Set("AV", 0, "antiv", "");
    // The completion "Antivirus" loses its tail, leaving "Antiv" in the category's own case. That
    // is no exact category, so all six rows come back.
    QTest::keyClick(cat->lineEdit(), Qt::Key_Backspace);
    EXPECT_EQ(cat->currentText(), "Antiv");
    EXPECT_EQ(view("ListAntivirus")->model()->rowCount(), 6);
    // Choosing an item of the drop-down filters by it.
    Set("AV", 0, "", "");
    cat->setCurrentIndex(3);
    // setCurrentIndex does not emit activated, so the signal is raised by hand as a user's choice
    // would raise it. Index 3 is "Backup" after the "Category" placeholder.
    emit cat->activated(3);
    EXPECT_EQ(cat->currentText(), "Backup");
    EXPECT_EQ(view("ListAntivirus")->model()->rowCount(), 2);
    // The pure rule, for a text typed at once.
    const CategoryTypeAheadResult r = CategoryTypeAhead("ANTI", {"Anti-spyware", "Antivirus", "Backup"});
    EXPECT_EQ(r.items, QStringList({"Category", "Anti-spyware", "Antivirus"}));
    EXPECT_EQ(r.chosen, -1);
    EXPECT_EQ(r.text, "ANTI");
}

TEST_F(FiltersTest, SearchAllOverFiveTabsThenTheTabsOwnFilterAgain)
{
    // Utility is set to status 1, which shows only "Bound without rules". If the search-all then
    // shows three other entries, the tab's own filter was bypassed.
    Set("UT", 1, "", "");
    QLineEdit* all = edit("searchAll");
    ASSERT_NE(all, nullptr);
    // Typing "win" matches "darwin tools", "Windows Backup" and "Über Win" in each of the three
    // six-entry catalogs.
    QTest::keyClicks(all, "win");
    // Status and category of the tab are not applied; rules neither.
    EXPECT_EQ(Shown(view("ListUtility")), QStringList({"Über Win", "Windows Backup", "darwin tools"}));
    EXPECT_EQ(Shown(view("ListAntivirus")), QStringList({"darwin tools", "Windows Backup", "Über Win"}));
    EXPECT_EQ(view("ListExtra")->model()->rowCount(), 3);
    EXPECT_EQ(view("ListSoftEng")->model()->rowCount(), 1); // not searched: keeps its rows
    // Clearing the search shows all six rows in each list, not the utility tab's status 1 view.
    all->clear();
    for (const char* list : {"ListAntivirus", "ListUtility", "ListExtra"})
        EXPECT_EQ(view(list)->model()->rowCount(), 6) << list;
    // The next change of a tab's own control brings its filter back.
    QTest::keyClicks(edit("UTSearch"), "b");
    // Status 1 together with the search "b" leaves the one bound entry.
    EXPECT_EQ(Shown(view("ListUtility")), QStringList({"Bound without rules"}));
}

TEST_F(FiltersTest, InstalledStatusComesAndGoes)
{
    // Adding kind 0 twice still gives a single Installed item. After kinds 4 and 5 the Extra combo
    // has it too, while the useful-software combo stays at four items.
    form->AddInstalledStatus(0);
    form->AddInstalledStatus(0);
    form->AddInstalledStatus(4);
    form->AddInstalledStatus(5);
    EXPECT_EQ(Items(combo("AVComboSt")), QStringList({"Status", "Available", "Unavailable", "Selected", "Installed"}));
    EXPECT_EQ(combo("EXComboSt")->count(), 5);
    EXPECT_EQ(combo("SOFComboSt")->count(), 4);
    form->Catalogs().CatalogAVR[1]->Installed = true;
    // The model must learn of the changed flag before the Installed filter (index 4) can show u-2.
    tabs().InstalledChanged();
    combo("AVComboSt")->setCurrentIndex(4);
    EXPECT_EQ(Shown(view("ListAntivirus")), QStringList({"Anti Spy Tool"}));
    // Removing the item drops the antivirus combo back to four entries and its list back to all
    // six rows; Extra keeps its five items.
    form->RemoveInstalledStatus();
    EXPECT_EQ(combo("AVComboSt")->count(), 4);
    EXPECT_EQ(combo("EXComboSt")->count(), 5);
    EXPECT_EQ(view("ListAntivirus")->model()->rowCount(), 6);
    // A status index outside the items, such as -1 or 7, lets any entry through.
    EXPECT_EQ(ComboStatus(-1, Software{}, {}), true);
    EXPECT_EQ(ComboStatus(7, Software{}, {}), true);
}

TEST_F(FiltersTest, DoubleClickAsksRemovesQueuesOrDoesNothing)
{
    using Call = RecordingControllers::Call;
    // Looks an entry up by ID and returns an empty pointer when none matches.
    auto entry = [&](const SoftwareList& list, const char* id) {
        for (const SoftwarePtr& e : list)
            if (e->ID == id)
                return e;
        return SoftwarePtr();
    };
    // Finds the shown row by the entry's ID, not by its caption, and clicks the centre of its
    // third column. The cell must lie inside the viewport, or the click would miss. A single click
    // comes before the double click as with a real mouse, and the spy proves exactly one
    // doubleClicked was emitted.
    auto doubleClick = [&](const char* listName, const Software& e) {
        QTreeView* v = view(listName);
        QAbstractItemModel* shown = v->model();
        for (int r = 0; r < shown->rowCount(); ++r)
            if (shown->index(r, 0).data(CatalogListModel::EntryRole).value<SoftwarePtr>()->ID == e.ID) {
                const QRect rect = v->visualRect(shown->index(r, 2));
                EXPECT_TRUE(v->viewport()->rect().contains(rect.center()))
                    << rect.x() << "," << rect.y() << " " << v->viewport()->width() << "x" << v->viewport()->height()
                    << " visible " << v->isVisible();
                QSignalSpy spy(v, &QAbstractItemView::doubleClicked);
                QTest::mouseClick(v->viewport(), Qt::LeftButton, {}, rect.center());
                QTest::mouseDClick(v->viewport(), Qt::LeftButton, {}, rect.center());
                EXPECT_EQ(spy.size(), 1);
                return;
            }
        ADD_FAILURE() << "no row " << e.ID.toStdString();
    };
    form->ImageClick(0);
    SoftwarePtr installed = entry(form->Catalogs().CatalogAVR, "u-1");
    installed->Installed = true;
    installed->LinkDownload = "https://example.org/u1.iso";
    tabs().InstalledChanged();
    // Both answers to the removal question are tried; only "yes" starts the uninstall, and neither
    // answer asks more than once.
    for (const bool yes : {false, true}) {
        recorded().Clear();
        prompts->Clear();
        prompts->QueueConfirm(yes);
        doubleClick("ListAntivirus", *installed);
        const auto asked = prompts->CallsOf("confirm");
        ASSERT_EQ(asked.size(), 1);
        EXPECT_EQ(asked[0].title, "Remove Windows Backup");
        EXPECT_EQ(asked[0].text, "Do you want to delete Windows Backup from USB?");
        EXPECT_EQ(recorded().Calls(), yes ? QList<Call>({{"StartUninstall", "u-1", false}}) : QList<Call>());
        // The drive's list, not the click, decides when the bin goes.
        EXPECT_EQ(model(CatalogList::Antivirus)->IconIndex(model(CatalogList::Antivirus)->RowOf(*installed), 7),
                  int(IconInstalled));
    }

    // A link: queued once; listed in d_list.xml: the message instead.
    SoftwarePtr linked = entry(form->Catalogs().CatalogAVR, "u-2");
    // u-2 is linked but not installed, so a double click only queues its download.
    linked->LinkDownload = "https://example.org/u2.iso";
    recorded().Clear();
    prompts->Clear();
    doubleClick("ListAntivirus", *linked);
    EXPECT_EQ(recorded().Calls(), QList<Call>({{"AddDownload", "u-2", false}}));
    // Once d_list.xml lists u-2 for QEB_AVR.xml, the same double click queues nothing and only
    // shows the message.
    SaveCipheredXml(Cfg("d_list.xml"),
                    XmlDeclaration + "\n<ISOs>\n<software ID=\"u-2\" QEB_XML=\"QEB_AVR.xml\" size=\"0\"/>\n</ISOs>\n",
                    TestDataKey);
    recorded().Clear();
    doubleClick("ListAntivirus", *linked);
    EXPECT_TRUE(recorded().Calls().isEmpty());
    EXPECT_EQ(prompts->Messages(), QStringList({"Already in download list!"}));

    // Neither installed nor linked: nothing at all.
    recorded().Clear();
    prompts->Clear();
    doubleClick("ListAntivirus", *entry(form->Catalogs().CatalogAVR, "u-4"));
    EXPECT_TRUE(recorded().Calls().isEmpty());
    EXPECT_TRUE(prompts->Calls().isEmpty());

    // Useful software: the link branch only, never the removal question.
    form->ImageClick(4);
    // The useful-software entry is installed and linked, yet only the download is queued.
    // recorded() is empty from the previous step, so the single call is this one.
    SoftwarePtr tool = form->Catalogs().CatalogSOF[0];
    tool->Installed = true;
    tool->LinkDownload = "https://example.org/tool.exe";
    doubleClick("ListSoftEng", *tool);
    EXPECT_TRUE(prompts->CallsOf("confirm").isEmpty());
    EXPECT_EQ(recorded().Calls(), QList<Call>({{"AddDownload", "s-1", false}}));

    // Windows: a row not installed opens the binding.
    auto win = std::make_shared<Software>();
    win->ID = "w-1";
    win->Name = "Windows Setup";
    win->CatalogFile = "QEB_WIN.xml";
    win->Rules = {{"Extract", "x"}}; // the Windows filter hides entries without rules
    // The entry is added to the Windows list by hand because SetUp loads no Windows catalog.
    form->AddListItem(3, win);
    form->ImageClick(3);
    // The Windows view is shown explicitly so its rows get a visual rect inside the viewport.
    view("ListWindows")->show();
    recorded().Clear();
    doubleClick("ListWindows", *win);
    EXPECT_EQ(recorded().Calls(), QList<Call>({{"setISOfolder", "w-1", false}}));
}

TEST_F(FiltersTest, HintUnderTheMouseShowsAtOnceAndGoesOnEmptySpace)
{
    form->ImageClick(0);
    QTreeView* v = view("ListAntivirus");
    const QModelIndex first = v->model()->index(0, 3);
    const QString name = first.siblingAtColumn(0).data().toString();
    // Sends a plain mouse move without buttons to the viewport, as hovering would.
    auto moveTo = [v](QPoint at) {
        QMouseEvent move(QEvent::MouseMove, at, v->viewport()->mapToGlobal(at), Qt::NoButton, Qt::NoButton,
                         Qt::NoModifier);
        QApplication::sendEvent(v->viewport(), &move);
    };
    moveTo(v->visualRect(first).center());
    // No wait is needed here; the hint must already be visible right after the move.
    ASSERT_TRUE(QToolTip::isVisible());
    EXPECT_EQ(QToolTip::text(), first.data(Qt::ToolTipRole).toString());
    EXPECT_TRUE(QToolTip::text().contains("To assign ISO at " + name.toHtmlEscaped()));
    // Below the last row there is no hint.
    moveTo(QPoint(10, v->viewport()->height() - 3));
    // Hiding can take a moment, so the test waits up to two seconds for the tooltip to go.
    EXPECT_TRUE(QTest::qWaitFor([] { return !QToolTip::isVisible(); }, 2000));
}
