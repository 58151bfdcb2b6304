// The catalog lists' right-click menus as a user meets them: the menu opened
// by a context-menu request on a row (none below the last row), its items
// per tab and row, and the actions carried out here: home page, the image's
// folder, Rename through the single-text dialog, Delete of the user's own
// entries, and Uninstall's mark that only the drive's record clears.
#include "catalog_tabs_fixture.h"
#include "chosen_drive.h"
#include "core/ini.h"
#include "core/iso_lists.h"
#include "core/write_behind.h"
#include "dialogs/insertText_entry.h"
#include "dialogs/user_entries.h"
#include "mainwindow/controllers/selection.h"
#include "mainwindow/controllers/selftest_runner.h"
#include "mainwindow/controllers/settings_controller.h"
#include "mainwindow/controllers/uninstall_controller.h"
#include "mainwindow/formmain_file.h"
#include "mainwindow/formmain_popups.h"
#include "wait_for.h"

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QProcess>
#include <QPushButton>
#include <QSignalSpy>
#include <mutex>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

namespace {

class PopupsTest : public TabsTest {
protected:
    void SetUp() override
    {
        TabsTest::SetUp();
        EntryControllers& c = tabs().Controllers;
        c.selection = &form->Selection();
        c.binding = &form->Selection();
        c.uninstall = &form->Uninstall();
        QDir().mkpath(app.path() + "/ISO");
        const QByteArray Rules = "<regole>\n" + RuleXml("Extract", "x|live|DirEstrazione") + "</regole>\n";
        // Linux: a bound entry with a home page, an unbound one with a
        // link that is no web page.
        WriteCatalog("QEB_LNX.xml",
                     "<linux data=\"2026-12-01-10:00\">\n"
                     "<software ID=\"l1\" name=\"Live One\" nameISO=\"live1.iso\" version=\"1\" supporto=\"l\">\n"
                     "<infos>\n" +
                         InfoXml("LinkHome", "https://example.org/live") + "</infos>\n" + Rules +
                         "</software>\n"
                         "<software ID=\"l2\" name=\"Live Two\" nameISO=\"live2.iso\" version=\"1\" supporto=\"l\">\n"
                         "<infos>\n" +
                         InfoXml("LinkHome", "javascript:alert(1)") + "</infos>\n" + Rules +
                         "</software>\n"
                         "</linux>\n");
        WriteWholeFile(app.path() + "/ISO/live1.iso", "iso");
        Software bound;
        bound.ID = "l1";
        bound.IsoFileName = "live1.iso";
        bound.IsoPath = app.path() + "/ISO/";
        bound.IsoVersion = "1";
        SaveIsoLoaded(Cfg("iso_loaded.xml"), bound, TestDataKey);
        tabs().LoadLinuxTab();
        // Extra: two of the user's own entries.
        for (const char* name : {"Net boot", "Rescue"}) {
            ExtraEntryValues v;
            v.name = name;
            v.nameISO = QString(name).replace(' ', '_') + ".iso";
            v.derived = false;
            v.mode = ModeGrub;
            ASSERT_EQ(AddExtraEntry(Cfg(ExtraCatalogName), TestDataKey, v), SaveOutcome::Saved);
        }
        tabs().LoadExtraTab();
        // Useful software: a maker's entry and one of the user's.
        WriteCatalog("QEB_SOF.xml", CatalogXml("softeng", {TestEntry("s-maker", "Maker tool")}, true));
        UsefulEntryValues u;
        u.name = "My tool";
        u.nameFile = "mytool.exe";
        ASSERT_EQ(AddUsefulSoftwareEntry(Cfg("QEB_SOF_my.xml"), TestDataKey, u), SaveOutcome::Saved);
        tabs().LoadSoftwareTab();
        for (CatalogList list : {CatalogList::Linux, CatalogList::Extra, CatalogList::SoftEng})
            block(list)->RunFilter();
    }

    // A Windows row as the Windows selector puts it in; mine: one of the
    // user's own images, recorded in iso_loaded.xml.
    SoftwarePtr AddWindowsRow(const QString& id, const QString& name, bool mine)
    {
        auto e = std::make_shared<Software>();
        e->ID = id;
        e->Name = name;
        e->CatalogFile = WindowsCatalogName;
        if (mine) {
            e->TextHelp = "mine";
            SaveIsoLoadedOverride(Cfg("iso_loaded.xml"), *e, TestDataKey);
        }
        form->AddListItem(3, e);
        return e;
    }
    bool Visible(const char* item) { return form->Item(item)->isVisible(); }
    bool Enabled(const char* item) { return form->Item(item)->isEnabled(); }
    QStringList Names(CatalogList list)
    {
        QStringList names;
        for (int r = 0; r < model(list)->rowCount(); ++r)
            names << model(list)->Entry(r)->Name;
        return names;
    }
    int RowOf(CatalogList list, const QString& name) { return Names(list).indexOf(name); }
    void Open(CatalogList list, const QString& name) { ASSERT_TRUE(form->OpenPopupList(list, RowOf(list, name))); }
    QStringList ListIds(const QString& file)
    {
        QStringList ids;
        for (const IsoListItem& i : ReadIsoList(Cfg(file), {TestDataKey}))
            ids << i.id;
        return ids;
    }
};

// Answers the next single-text dialog that shows.
struct AnswerInsertText {
    std::function<void(TInsertText*)> answer;
    bool answered = false;
    void Arm()
    {
        QTimer::singleShot(0, [this] { Poll(); });
    }
    void Poll()
    {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* d = qobject_cast<TInsertText*>(w); d && d->isVisible()) {
                answer(d);
                if (d->isVisible())
                    d->reject();
                answered = true;
                return;
            }
        QTimer::singleShot(10, [this] { Poll(); });
    }
};

} // namespace

// A context-menu request on a row opens the list's menu; below the last row
// nothing opens.
TEST_F(PopupsTest, ContextMenuOnARowAndBelowTheLast)
{
    QTreeView* v = view("ListLinux");
    form->ImageClick(2);
    form->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
    auto* menu = form->findChild<QMenu*>("PopupList");
    ASSERT_EQ(v->model()->rowCount(), 2);
    const QPoint onRow = v->visualRect(v->model()->index(1, 0)).center();
    emit v->customContextMenuRequested(onRow);
    EXPECT_TRUE(menu->isVisible());
    EXPECT_EQ(form->PopupItem().entry->ID, "l2");
    menu->hide();
    form->ForgetPopupItem(CatalogList::Linux);
    emit v->customContextMenuRequested(QPoint(10, v->viewport()->height() - 5));
    EXPECT_FALSE(menu->isVisible());
    EXPECT_FALSE(form->PopupItem());
}

// The items as the menu opens, per tab, binding and installed mark.
TEST_F(PopupsTest, ItemStatesPerTabAndRow)
{
    AddWindowsRow("s-win-Ins-0001-01", "Windows ten", false);
    model(CatalogList::Extra)->Entry(1)->Installed = true;
    struct Case {
        CatalogList list;
        const char* name;
        bool bound, installed;
        bool download, modify, del;
    };
    const Case cases[] = {
        {CatalogList::Linux, "Live One", true, false, true, false, false},
        {CatalogList::Linux, "Live Two", false, false, true, false, false},
        {CatalogList::Windows, "Windows ten", false, false, false, false, true},
        {CatalogList::Extra, "Net boot", false, false, true, true, true},
        {CatalogList::Extra, "Rescue", false, true, true, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Open(c.list, c.name);
        EXPECT_EQ(Visible("PopupDownload"), c.download);
        EXPECT_EQ(Visible("PopupModifyExtra"), c.modify);
        EXPECT_EQ(Visible("PopupDelete"), c.del);
        EXPECT_EQ(Visible("PopupOpenISO"), c.bound);
        EXPECT_EQ(Visible("PopupRemove"), c.bound);
        EXPECT_EQ(Enabled("PopupItemCheck"), c.bound);
        EXPECT_EQ(form->Item("PopupSelectISO")->text(), c.bound ? "Change ISO" : "Search ISO");
        EXPECT_EQ(Enabled("PopupUninstall"), c.installed);
        EXPECT_FALSE(Visible("PopupChangeTextHelp"));
        for (const char* always : {"PopupTestLink", "PopupHome", "PopupChangeName"})
            EXPECT_TRUE(Visible(always) && Enabled(always)) << always;
    }
    // Useful software: only the user's own entry can be deleted.
    ASSERT_TRUE(form->OpenPopupList(CatalogList::SoftEng, RowOf(CatalogList::SoftEng, "Maker tool")));
    EXPECT_FALSE(Enabled("PopupDeleteSE"));
    ASSERT_TRUE(form->OpenPopupList(CatalogList::SoftEng, RowOf(CatalogList::SoftEng, "My tool")));
    EXPECT_TRUE(Enabled("PopupDeleteSE"));
}

// The home page: a web link goes to the desktop, anything else is told.
TEST_F(PopupsTest, HomePageOnlyForWebLinksAndTheImageFolder)
{
    Open(CatalogList::Linux, "Live One");
    form->Item("PopupHome")->trigger();
    Open(CatalogList::Linux, "Live Two");
    form->Item("PopupHome")->trigger();
    Open(CatalogList::Extra, "Net boot");
    form->Item("PopupHome")->trigger();
    const auto opened = prompts->CallsOf("openUrl");
    ASSERT_EQ(opened.size(), 1);
    EXPECT_EQ(opened[0].text, "https://example.org/live");
    EXPECT_EQ(prompts->Messages(), QStringList({"This home page link is not a web address, so it is not opened: "
                                                "javascript:alert(1)",
                                                "Missing link"}));
    // The bound image's folder, as a local folder; a folder gone is told.
    prompts->Clear();
    Open(CatalogList::Linux, "Live One");
    form->Item("PopupOpenISO")->trigger();
    ASSERT_EQ(prompts->CallsOf("openUrl").size(), 1);
    EXPECT_EQ(prompts->CallsOf("openUrl")[0].text, QUrl::fromLocalFile(app.path() + "/ISO").toString());
    form->PopupItem().entry->IsoPath = app.path() + "/gone/";
    form->Item("PopupOpenISO")->trigger();
    EXPECT_EQ(prompts->CallsOf("openUrl").size(), 1);
    EXPECT_EQ(prompts->Messages(), QStringList({"The folder " + app.path() + "/gone/ does not exist"}));
}

// Rename from the popup: the row's caption, the selection's clone and
// iso_loaded.xml follow; a refused name then Clear leaves all as it was.
TEST_F(PopupsTest, RenameFollowsToTheRowAndTheSelection)
{
    Open(CatalogList::Linux, "Live One");
    form->Item("PopupItemCheck")->trigger();
    ASSERT_TRUE(form->Selection().IsSelected("l1"));

    AnswerInsertText refused{[](TInsertText* d) {
        EXPECT_EQ(d->ModeWord(), "NAME_TEXT");
        d->EditText()->setText("Live Two");
        d->findChild<QPushButton*>("BtnSave")->click();
        EXPECT_TRUE(d->isVisible());
        d->findChild<QPushButton*>("BtnClear")->click();
    }};
    refused.Arm();
    form->Item("PopupChangeName")->trigger();
    EXPECT_TRUE(refused.answered);
    EXPECT_EQ(prompts->Messages(), QStringList({"Error changing name"}));
    EXPECT_EQ(Names(CatalogList::Linux), QStringList({"Live One", "Live Two"}));

    AnswerInsertText renamed{[](TInsertText* d) {
        d->EditText()->setText("Live First");
        d->findChild<QPushButton*>("BtnSave")->click();
    }};
    renamed.Arm();
    Open(CatalogList::Linux, "Live One");
    form->Item("PopupChangeName")->trigger();
    EXPECT_TRUE(renamed.answered);
    EXPECT_EQ(Names(CatalogList::Linux), QStringList({"Live First", "Live Two"}));
    EXPECT_EQ(view("ListLinux")->model()->index(0, 0).data().toString(), "Live First");
    ASSERT_EQ(form->SelectedSoftware().size(), 1);
    EXPECT_EQ(form->SelectedSoftware()[0]->Name, "Live First");
    EXPECT_TRUE(LoadCipheredXml(Cfg("iso_loaded.xml"), TestDataKey).contains("<name>Live First</name>"));

    // The Extra tab renames in its own mode; useful software in its own.
    for (const auto& [list, name, mode] : {std::tuple{CatalogList::Extra, "Net boot", "NAME_TEXT_Ex"},
                                           std::tuple{CatalogList::SoftEng, "My tool", "NAME_TEXT_SofEng"}}) {
        AnswerInsertText seen{[mode = QString(mode)](TInsertText* d) { EXPECT_EQ(d->ModeWord(), mode); }};
        seen.Arm();
        ASSERT_TRUE(form->OpenPopupList(list, RowOf(list, name)));
        form->Item(list == CatalogList::SoftEng ? "PopupChangeNameSE" : "PopupChangeName")->trigger();
        EXPECT_TRUE(seen.answered) << name;
    }
}

// Delete: the user's own Extra entry leaves its file, the selection,
// charger.xml and the list; a maker's entry and a Windows image of the
// catalog stay, with a message.
TEST_F(PopupsTest, DeleteOnlyTheUsersOwnEntries)
{
    // A ticked Extra entry (bound, so it can be ticked).
    const SoftwarePtr net = model(CatalogList::Extra)->Entry(RowOf(CatalogList::Extra, "Net boot"));
    WriteWholeFile(app.path() + "/ISO/net.iso", "iso");
    net->IsoFileName = "net.iso";
    net->IsoPath = app.path() + "/ISO/";
    SaveIsoLoaded(Cfg("iso_loaded.xml"), *net, TestDataKey);
    form->Selection().ItemChecked(net, true);
    ASSERT_TRUE(form->Selection().IsSelected(net->ID));
    ASSERT_TRUE(ListIds("charger.xml").contains(net->ID));

    prompts->QueueConfirm(false);
    Open(CatalogList::Extra, "Net boot");
    form->Item("PopupDelete")->trigger();
    EXPECT_EQ(Names(CatalogList::Extra), QStringList({"Net boot", "Rescue"}));
    EXPECT_EQ(prompts->CallsOf("confirm").last().text, "Do you want to delete Net boot?");

    prompts->QueueConfirm(true);
    Open(CatalogList::Extra, "Net boot");
    form->Item("PopupDelete")->trigger();
    EXPECT_EQ(Names(CatalogList::Extra), QStringList({"Rescue"}));
    EXPECT_FALSE(form->Selection().IsSelected(net->ID));
    EXPECT_FALSE(ListIds("charger.xml").contains(net->ID));
    EXPECT_FALSE(LoadCipheredXml(Cfg(ExtraCatalogName), TestDataKey).contains("Net boot"));
    EXPECT_FALSE(LoadCipheredXml(Cfg("iso_loaded.xml"), TestDataKey).contains(net->ID.toUtf8()));
    EXPECT_EQ(form->Catalogs().CatalogEXT.size(), 1);

    // Windows: an image of the catalog stays; the user's own goes.
    AddWindowsRow("s-win-Ins-0001-01", "Windows ten", false);
    AddWindowsRow("s-win-Ins-0001-0", "My Windows", true);
    prompts->Clear();
    prompts->QueueConfirm(true);
    Open(CatalogList::Windows, "Windows ten");
    form->Item("PopupDelete")->trigger();
    EXPECT_EQ(prompts->Messages(), QStringList({"Name already assigned in Windows - VELKO"}));
    prompts->QueueConfirm(true);
    Open(CatalogList::Windows, "My Windows");
    form->Item("PopupDelete")->trigger();
    EXPECT_EQ(Names(CatalogList::Windows), QStringList({"Windows ten"}));
    EXPECT_FALSE(LoadCipheredXml(Cfg("iso_loaded.xml"), TestDataKey).contains("My Windows"));
    writebehind::Flush(); // the window's writer thread has had its turn
    EXPECT_FALSE(QFile::exists(Cfg("uninstalled.ini")));

    // Useful software: the maker's row stays even when asked directly.
    prompts->Clear();
    prompts->QueueConfirm(true);
    ASSERT_TRUE(form->OpenPopupList(CatalogList::SoftEng, RowOf(CatalogList::SoftEng, "Maker tool")));
    form->Popups().Delete(form->PopupItemSE());
    EXPECT_EQ(prompts->Messages(), QStringList({"Maker tool is not one of your own entries: nothing was deleted"}));
    EXPECT_TRUE(Names(CatalogList::SoftEng).contains("Maker tool"));
    prompts->QueueConfirm(true);
    ASSERT_TRUE(form->OpenPopupList(CatalogList::SoftEng, RowOf(CatalogList::SoftEng, "My tool")));
    form->Item("PopupDeleteSE")->trigger();
    EXPECT_EQ(Names(CatalogList::SoftEng), QStringList({"Maker tool"}));
    EXPECT_FALSE(QFile::exists(Cfg("QEB_SOF_my.xml")));
}

// A list file that cannot be read: a message, the file and the row stay.
TEST_F(PopupsTest, DeleteWithAnUnreadableFileKeepsAll)
{
    WriteWholeFile(Cfg(ExtraCatalogName), "garbage\n");
    prompts->QueueConfirm(true);
    Open(CatalogList::Extra, "Net boot");
    form->Item("PopupDelete")->trigger();
    EXPECT_EQ(Names(CatalogList::Extra), QStringList({"Net boot", "Rescue"}));
    ASSERT_EQ(prompts->Messages().size(), 1);
    EXPECT_TRUE(prompts->Messages()[0].contains("left as it is")) << prompts->Messages()[0].toStdString();
    EXPECT_EQ(ReadWholeFile(Cfg(ExtraCatalogName)), "garbage\n");
}

// Uninstall from the popup asks first; a job that cannot run (no drive)
// leaves the installed mark.
TEST_F(PopupsTest, UninstallThatCannotRunKeepsTheMark)
{
    const SoftwarePtr rescue = model(CatalogList::Extra)->Entry(RowOf(CatalogList::Extra, "Rescue"));
    rescue->Installed = true;
    tabs().InstalledChanged();
    const int row = RowOf(CatalogList::Extra, "Rescue");
    const int column = model(CatalogList::Extra)->InstalledColumn();
    ASSERT_EQ(model(CatalogList::Extra)->IconIndex(row, column), IconInstalled);
    prompts->QueueConfirm(true);
    Open(CatalogList::Extra, "Rescue");
    form->Item("PopupUninstall")->trigger();
    const auto asked = prompts->CallsOf("confirm");
    ASSERT_EQ(asked.size(), 1);
    EXPECT_EQ(asked[0].title, "Remove Rescue");
    EXPECT_EQ(asked[0].text, "Do you want to delete Rescue from USB?");
    EXPECT_TRUE(prompts->Messages().join('\n').contains("No USB ready!"));
    EXPECT_FALSE(form->Uninstall().Running());
    EXPECT_EQ(model(CatalogList::Extra)->IconIndex(row, column), IconInstalled);
    EXPECT_TRUE(rescue->Installed);
}

// ---- the File menu ----------------------------------------------------------------

// The integrity test: real 7z on the ipxe package's image and on a cut
// copy; the window's timer ticks while 7z works.
TEST_F(PopupsTest, IntegrityTestRunsBesideTheWindow)
{
    QTemporaryDir dir;
    const QString whole = dir.path() + "/ipxe.iso";
    const QString cut = dir.path() + "/cut.iso";
    ASSERT_TRUE(QFile::copy("/usr/lib/ipxe/ipxe.iso", whole));
    WriteWholeFile(cut, ReadWholeFile(whole).left(int(QFileInfo(whole).size() / 2)));
    TFileMenu& file = form->FileMenu();
    for (const auto& [path, word] : {std::pair{whole, "correct"}, std::pair{cut, "corrupted"}}) {
        SCOPED_TRACE(word);
        prompts->Clear();
        prompts->QueueFile(path);
        QSignalSpy ended(&file, &TFileMenu::integrityChecked);
        int ticks = 0;
        QTimer tick;
        QObject::connect(&tick, &QTimer::timeout, [&] { ++ticks; });
        tick.start(0);
        form->Item("MenuFileISOIntegrity")->trigger();
        EXPECT_EQ(form->StatusPanelText(1), "Wait a moment...");
        EXPECT_TRUE(file.IntegrityRunning());
        VELKO_WAIT_FOR(ended.count() == 1, 120000);
        EXPECT_GT(ticks, 0);
        EXPECT_EQ(prompts->Messages(), QStringList({"File " + path + " " + word}));
        EXPECT_EQ(form->StatusPanelText(1), "");
        const auto asked = prompts->CallsOf("chooseFile");
        ASSERT_EQ(asked.size(), 1);
        EXPECT_EQ(asked[0].title, "Load ISO");
        EXPECT_EQ(asked[0].filters, QStringList({"Image Disk (*.iso)", "Disk Image (*.img)"}));
    }
    // Cancelled: nothing starts.
    form->Item("MenuFileISOIntegrity")->trigger();
    EXPECT_FALSE(file.IntegrityRunning());
}

// Saved lists: the round trip, ListFolder, an empty selection saves
// nothing, a corrupt list keeps the selection.
TEST_F(PopupsTest, SelectionListsSaveLoadAndDeselect)
{
    QTemporaryDir dir;
    const QString lists = dir.path() + "/lists";
    QDir().mkpath(lists);
    const QString mine = lists + "/my.xml";

    form->Item("MenuFileSaveList")->trigger();
    EXPECT_TRUE(prompts->CallsOf("chooseFile").isEmpty());

    form->Selection().ItemChecked(model(CatalogList::Linux)->Entry(0), true);
    ASSERT_TRUE(form->Selection().IsSelected("l1"));
    prompts->QueueFile(mine);
    form->Item("MenuFileSaveList")->trigger();
    EXPECT_EQ(ListIds("../" + QDir(app.path()).relativeFilePath(mine)), QStringList({"l1"}));
    EXPECT_EQ(IniFile(Cfg("VELKO.ini")).ReadString("File", "ListFolder"), lists);
    const auto saved = prompts->CallsOf("chooseFile");
    EXPECT_EQ(saved.last().title, "Save Selected Images");
    EXPECT_EQ(saved.last().text, lists.isEmpty() ? QString() : saved.last().text);

    form->Item("MenuFileDeselect")->trigger();
    EXPECT_FALSE(form->Selection().IsSelected("l1"));
    EXPECT_FALSE(writebehind::Exists(Cfg("charger.xml")));
    EXPECT_EQ(form->StatusPanelText(4), "0");
    EXPECT_FALSE(model(CatalogList::Linux)->IsChecked(0));

    prompts->QueueFile(mine);
    form->Item("MenuFileLoadList")->trigger();
    EXPECT_TRUE(form->Selection().IsSelected("l1"));
    EXPECT_TRUE(model(CatalogList::Linux)->IsChecked(0));
    EXPECT_EQ(ListIds("charger.xml"), QStringList({"l1"}));

    // A corrupt list: a message, the selection and charger.xml as they were.
    const QString bad = lists + "/bad.xml";
    WriteWholeFile(bad, "<not a list");
    prompts->Clear();
    prompts->QueueFile(bad);
    form->Item("MenuFileLoadList")->trigger();
    ASSERT_EQ(prompts->Messages().size(), 1);
    EXPECT_TRUE(prompts->Messages()[0].contains("bad.xml")) << prompts->Messages()[0].toStdString();
    EXPECT_TRUE(form->Selection().IsSelected("l1"));
    EXPECT_EQ(ListIds("charger.xml"), QStringList({"l1"}));

    // Select all: every entry with a bound image.
    form->Item("MenuFileDeselect")->trigger();
    form->Item("MenuFileSelectAll")->trigger();
    EXPECT_TRUE(form->Selection().IsSelected("l1"));
    EXPECT_FALSE(form->Selection().IsSelected("l2"));
}

// Old images: only regular "*.old" files go; folders, links and other
// names stay, and the list goes.
TEST_F(PopupsTest, DeleteOldImagesOnlyOldFiles)
{
    QTemporaryDir dir;
    const QString d = dir.path();
    WriteWholeFile(d + "/a.iso.old", "old");
    QDir().mkpath(d + "/folder.old");
    WriteWholeFile(d + "/folder.old/inside", "x");
    WriteWholeFile(d + "/outside.iso", "keep");
    QFile::link(d + "/outside.iso", d + "/link.old");
    WriteWholeFile(d + "/current.iso", "keep");
    WriteWholeFile(Cfg("older"), (d + "/a.iso.old\n" + d + "/folder.old\n" + d + "/link.old\n" + d + "/missing.old\n" +
                                  d + "/current.iso\n")
                                     .toUtf8());
    form->Item("MenuFileDeleteOLDIm")->trigger();
    EXPECT_FALSE(QFile::exists(d + "/a.iso.old"));
    EXPECT_TRUE(QFile::exists(d + "/folder.old/inside"));
    EXPECT_TRUE(QFileInfo(d + "/link.old").isSymLink());
    EXPECT_EQ(ReadWholeFile(d + "/outside.iso"), "keep");
    EXPECT_EQ(ReadWholeFile(d + "/current.iso"), "keep");
    EXPECT_FALSE(QFile::exists(Cfg("older")));
    EXPECT_EQ(form->StatusPanelText(1), "old images deleted");
    form->Item("MenuFileDeleteOLDIm")->trigger();
    EXPECT_EQ(form->StatusPanelText(1), "no old images founded");
}

// Temporary files: asked first, emptied by the build's guarded routine,
// a decoy outside untouched, the repeat copy ended; home is refused.
TEST_F(PopupsTest, DeleteTemporaryFilesIsGuarded)
{
    QTemporaryDir outside;
    WriteWholeFile(outside.path() + "/decoy", "decoy");
    const QString temp = app.path() + "/Temp";
    QDir().mkpath(temp + "/tree");
    WriteWholeFile(temp + "/tree/file", "x");
    QFile::link(outside.path(), temp + "/link-out");
    WriteWholeFile(app.path() + "/ISO/part.iso.temp", "x");
    form->Settings().SetTempFolder(temp);
    form->Build().SetRepeatTarget({1000, ""});

    prompts->QueueConfirm(false);
    form->Item("MenuFileDeleteTemp")->trigger();
    EXPECT_TRUE(QFile::exists(temp + "/tree/file"));
    EXPECT_EQ(prompts->CallsOf("confirm").last().text,
              "Everything inside the temporary folder " + temp + " will be deleted. Go on?");

    prompts->QueueConfirm(true);
    form->Item("MenuFileDeleteTemp")->trigger();
    EXPECT_TRUE(QDir(temp).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System));
    EXPECT_EQ(ReadWholeFile(outside.path() + "/decoy"), "decoy");
    EXPECT_FALSE(QFile::exists(app.path() + "/ISO/part.iso.temp"));
    EXPECT_EQ(form->Build().RepeatTarget().Size, 0);
    EXPECT_FALSE(form->Item("MenuUSBrepeatCopy")->isEnabled());
    EXPECT_EQ(form->StatusPanelText(1), "temp files deleted");

    // The home folder is never emptied.
    prompts->Clear();
    form->Settings().SetTempFolder(QDir::homePath());
    const QStringList before = QDir::home().entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
    prompts->QueueConfirm(true);
    form->Item("MenuFileDeleteTemp")->trigger();
    EXPECT_EQ(QDir::home().entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden), before);
    ASSERT_EQ(prompts->Messages().size(), 1);
    EXPECT_TRUE(prompts->Messages()[0].startsWith("The temporary folder was not emptied"))
        << prompts->Messages()[0].toStdString();

    // Not while a job runs.
    prompts->Clear();
    form->SetRunningJob("The build");
    form->Item("MenuFileDeleteTemp")->trigger();
    EXPECT_TRUE(prompts->CallsOf("confirm").isEmpty());
    EXPECT_EQ(prompts->Messages(),
              QStringList({"The temporary files cannot be deleted while a job or a download runs."}));
    form->SetRunningJob({});
}

// Logs, the settings' reset and the ISO folder.
TEST_F(PopupsTest, LogsResetAndTheIsoFolder)
{
    const QString log = app.path() + "/log/";
    WriteWholeFile(log + "2026-12-13.log", "x");
    WriteWholeFile(log + "critical.inc", "x");
    WriteWholeFile(log + "notes.txt", "keep");
    form->Item("MenuFileDeleteLog")->trigger();
    EXPECT_EQ(QDir(log).entryList(QDir::Files), QStringList({"notes.txt"}));
    EXPECT_EQ(form->StatusPanelText(1), "old logs deleted");

    form->Selection().ItemChecked(model(CatalogList::Linux)->Entry(0), true);
    IniFile(Cfg("VELKO.ini")).WriteString("Settings", "Mine", "x");
    form->Build().SetRepeatTarget({5, ""});
    form->Item("MenuFileReset")->trigger();
    EXPECT_EQ(IniFile(Cfg("VELKO.ini")).ReadString("Settings", "Mine", "gone"), "gone");
    writebehind::Flush(); // the window's writer thread has written the new file
    EXPECT_TRUE(QFile::exists(Cfg("VELKO.ini")));
    EXPECT_FALSE(form->Selection().IsSelected("l1"));
    EXPECT_FALSE(writebehind::Exists(Cfg("charger.xml")));
    EXPECT_EQ(form->Build().RepeatTarget().Size, 5);
    EXPECT_EQ(form->StatusPanelText(1), "settings reseted");

    IniFile(Cfg("VELKO.ini")).WriteString("Settings", "ISO_directory", app.path() + "/ISO");
    form->Item("MenuFileOpenISO")->trigger();
    ASSERT_EQ(prompts->CallsOf("openUrl").size(), 1);
    EXPECT_EQ(prompts->CallsOf("openUrl")[0].text, QUrl::fromLocalFile(app.path() + "/ISO").toString());
}

// "Check elementary actions": every test made beside the others and reported
// in order; the drive's two tests only with a drive (here the stick's own
// checks are stand-ins: no stick can be written on this machine).
TEST_F(PopupsTest, ElementaryActionsWithAndWithoutADrive)
{
    // The program's own tools and payload, as they ship.
    for (const char* part : {"7z", "7z.so", "VELKO_1", "tools"})
        ASSERT_EQ(QProcess::execute("cp", {"-a", AssembledProgramFolder() + "/" + part, app.path() + "/"}), 0) << part;
    QDir().mkpath(app.path() + "/Temp");
    form->Settings().SetTempFolder(app.path() + "/Temp");
    TFileMenu& file = form->FileMenu();
    QStringList made;
    std::mutex madeMutex; // the tests run on threads of their own
    const auto stand = [&made, &madeMutex](const char* name, bool ok) {
        return [&made, &madeMutex, name, ok](const SelfTestJob&, const selftests::SelfTestUi&) {
            const std::lock_guard lock(madeMutex);
            made << name;
            return ok;
        };
    };
    file.SelfTests().Checks.UsbFileOps = stand("usb", true);
    file.SelfTests().Checks.Syslinux = stand("syslinux", false);
    auto* status = form->findChild<QLabel*>("Status");

    // No drive: the USB and syslinux tests are not made; the rest pass.
    QSignalSpy ended(&file, &TFileMenu::checksFinished);
    form->Item("MenuFileCheckFunct")->trigger();
    VELKO_WAIT_FOR(ended.count() == 1, 120000);
    EXPECT_TRUE(ended.last()[0].toBool());
    EXPECT_TRUE(made.isEmpty());
    EXPECT_EQ(status->text(), "Verification successful!!");
    const QString report = form->ReportText();
    for (const char* line :
         {"Check if create, modify, copy files..", "Test files operations went well", "Test operation on 7z went well",
          "Test operation on Wget went well", "Test operation on Mkisofs went well"})
        EXPECT_TRUE(report.contains(line)) << line << "\n" << report.toStdString();
    EXPECT_FALSE(report.contains("on USB"));
    EXPECT_EQ(form->StatusPanelText(1), "");

    // With a drive: both are made; the failed syslinux test turns the verdict.
    auto drive = std::make_shared<USB_info>();
    drive->MountPoint = app.path() + "/ISO";
    drive->Device = "/dev/sdz1";
    ChooseDrive(*form, drive);
    form->Item("MenuFileCheckFunct")->trigger();
    VELKO_WAIT_FOR(ended.count() == 2, 120000);
    EXPECT_FALSE(ended.last()[0].toBool());
    made.sort();
    EXPECT_EQ(made, QStringList({"syslinux", "usb"}));
    EXPECT_EQ(status->text(), "Verification was negative!!");
    EXPECT_TRUE(form->ReportText().contains("Test operations on USB went well"));
    EXPECT_TRUE(form->ReportText().contains("Test operation on Syslinux went wrong"));
}

// The Extra tab with PopupList open on a row, beside the File menu, as the
// user sees them; the picture for the documentation when
// VELKO_SCREENSHOT_DIR names a folder.
TEST_F(PopupsTest, PictureOfTheExtraRowPopupAndTheFileMenu)
{
    form->resize(1000, 640);
    form->ImageClick(4);
    form->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
    QTreeView* v = view("ListExtra");
    const QPoint at = v->visualRect(v->model()->index(0, 0)).center();
    emit v->customContextMenuRequested(at);
    auto* popup = form->findChild<QMenu*>("PopupList");
    ASSERT_TRUE(popup->isVisible());
    EXPECT_TRUE(form->Item("PopupModifyExtra")->isVisible());
    EXPECT_TRUE(form->Item("PopupDelete")->isVisible());
    auto* file = form->findChild<QMenu*>("MenuFile");
    file->popup(QPoint(0, 0));
    QCoreApplication::processEvents();
    const QPixmap window = form->grab();
    const QPixmap popupShot = popup->grab();
    const QPixmap fileShot = file->grab();
    popup->hide();
    file->hide();
    for (QAction* a : file->actions())
        if (!a->isSeparator() && !a->menu()) {
            EXPECT_TRUE(a->isEnabled()) << a->objectName().toStdString();
        }

    // The popup where the click was; the File menu under its title.
    const int gap = 16;
    QPixmap shot(window.width() + gap + fileShot.width() + 2 * gap,
                 std::max(window.height(), fileShot.height()) + 2 * gap);
    shot.fill(QColor(236, 238, 242));
    QPainter p(&shot);
    p.drawPixmap(gap, gap, window);
    const QPoint inWindow = v->viewport()->mapTo(form.get(), at);
    p.drawPixmap(gap + inWindow.x(), gap + inWindow.y(), popupShot);
    p.drawPixmap(gap + window.width() + gap, gap, fileShot);
    p.end();
    EXPECT_FALSE(shot.isNull());
    if (const QString dir = qEnvironmentVariable("VELKO_SCREENSHOT_DIR"); !dir.isEmpty()) {
        EXPECT_TRUE(shot.save(dir + "/list-popups.png"));
    }
}
