// The Extra menu and the user's own entries as a user meets them in the
// window: the Extra sub-menus built from CFG/extra.ini at start, every
// handler with its questions answered by scripted prompts, the size box
// following the personal files, and the editors opened from the menu, the
// tabs' Add buttons and the Extra list's popup, the tabs reloading after.
#include "bootmenu/extra_ini.h"
#include "core/catalog_lookups.h"
#include "core/ini.h"
#include "core/utils.h"
#include "dialogs/formextra.h"
#include "dialogs/formextraitem.h"
#include "dialogs/formother.h"
#include "dialogs/user_entries.h"
#include "mainwindow/controllers/catalog_tabs.h"
#include "mainwindow/controllers/selection.h"
#include "mainwindow/formmain_startup.h"
#include "mainwindow/formmain.h"
#include "mainwindow/formmain_extra.h"
#include "mainwindow/pages/catalog_block.h"
#include "dialog_answer.h"
#include "window_fixture.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

namespace {

// Set looks up a line edit under w by object name and replaces its text. The lookup result is used
// directly, so a wrong name stops the test outright instead of failing one expectation.
void Set(QWidget* w, const char* edit, const QString& text) { w->findChild<QLineEdit*>(edit)->setText(text); }
// Save clicks the dialog's BtnSave, so every scripted answer goes through the dialog's own save
// handler, just as a user's click would.
void Save(QWidget* w) { w->findChild<QPushButton*>("BtnSave")->click(); }

// ExtraWindow joins a main window over a temporary program folder with scripted prompts to a
// separate temporary folder for the user's own files. Member order matters: scripted is built
// before form, which receives it through WithPrompts, and prompts refers into that same object, so
// answers queued here reach the window's handlers.
struct ExtraWindow {
    TempProgramFolder app;
    std::shared_ptr<ScriptedPrompts> scripted = std::make_shared<ScriptedPrompts>();
    TFormMain form{WithPrompts(app.Context(), scripted)};
    ScriptedPrompts& prompts = *scripted;
    // user holds the folders and files the tests pick, kept apart from the program folder so the
    // byte counts of personal entries are known exactly.
    QTemporaryDir user;

    // Tests write this file with IniFile before LoadExtraFiles to set up stored state, and read it
    // back afterwards to check what a handler stored.
    QString Ini() const { return ExtraIniPath(app.path()); }
    TUserEntries& Entries() { return form.UserEntries(); }
    // Captions returns the action texts as shown, where each '&' is doubled so that Qt shows it
    // literally instead of taking it as a shortcut mark. Texts returns the stored text through
    // EntryText. Both cover only the run-time entries, never the fixed first entry.
    QStringList Captions(const char* submenu)
    {
        QStringList l;
        for (QAction* a : Entries().RunTimeEntries(submenu))
            l << a->text();
        return l;
    }
    QStringList Texts(const char* submenu)
    {
        QStringList l;
        for (QAction* a : Entries().RunTimeEntries(submenu))
            l << TUserEntries::EntryText(a);
        return l;
    }
    // Returns the first run-time action whose stored text matches, or nullptr when none does;
    // callers dereference it directly once the entry is known to exist.
    QAction* Entry(const char* submenu, const QString& text)
    {
        for (QAction* a : Entries().RunTimeEntries(submenu))
            if (TUserEntries::EntryText(a) == text)
                return a;
        return nullptr;
    }
    // Looks the menu item up by object name through form.Item.
    bool Enabled(const char* item) { return form.Item(item)->isEnabled(); }
    QString Spazio() { return form.findChild<QLabel*>("SpazioISO")->text(); }
    // Rebuilds what the size label should show: the selected catalog size plus the personal bytes
    // counted by GetExtraFilesSize, formatted by FormatSize. Comparing it with Spazio checks that
    // the label was refreshed after each change.
    QString ExpectedSpazio()
    {
        return FormatSize(double(form.Selection().Totals().SelectedSize() + GetExtraFilesSize(app.path())));
    }
    // Creates the folder with a single data.bin of exactly bytes bytes, so a folder made with 300
    // adds 300 to GetExtraFilesSize.
    QString MakeFolder(const QString& name, qint64 bytes)
    {
        const QString path = user.path() + "/" + name;
        QDir().mkpath(path);
        WriteWholeFile(path + "/data.bin", QByteArray(bytes, 'x'));
        return path;
    }
    // Writes one file of bytes bytes directly in the user folder.
    QString MakeFile(const QString& name, qint64 bytes)
    {
        const QString path = user.path() + "/" + name;
        WriteWholeFile(path, QByteArray(bytes, 'y'));
        return path;
    }
};

} // namespace

// Values are written straight into the file before LoadExtraFiles, as a previous run would have
// left them, and then the sub-menus it builds are checked.
TEST(ExtraMenu, StartUpBuildsTheSubMenusFromTheFile)
{
    ExtraWindow w;
    {
        IniFile ini(w.Ini());
        ini.WriteString("Extra", "menu_grub4dos", "/x/menu.lst");
        // The pieces are split on '|' with surrounding spaces and an empty piece in the middle;
        // the expectation shows the spaces trimmed and the empty piece dropped, which leaves three
        // folders.
        ini.WriteString("Extra", "personal_folders", "/f/a|  /f/b||/f/c");
        ini.WriteString("Extra", "personal_files", "/g/one & two");
    }
    // Two whole items are added. The next line adds a section that has only item_kernel, which
    // shows up as a third entry with empty text.
    for (const char* name : {"A & B", "Second"})
        AddExtraItem(w.Ini(), {name, "/k", "APPEND x"});
    IniFile(w.Ini()).WriteString("Item_Menu_2", "item_kernel", "/no-name");
    // Before loading, both resets are off; loading turns them on because stored menus and personal
    // paths exist.
    EXPECT_FALSE(w.Enabled("MenuExtraResetmenu"));
    EXPECT_FALSE(w.Enabled("MenuExtraResetFile"));
    w.Entries().LoadExtraFiles();
    EXPECT_TRUE(w.Enabled("MenuExtraResetmenu"));
    EXPECT_TRUE(w.Enabled("MenuExtraResetFile"));
    // Texts keep the stored paths unchanged, and the list order follows the stored order.
    EXPECT_EQ(w.Texts("MenuExtraFolder"), QStringList({"/f/a", "/f/b", "/f/c"}));
    EXPECT_EQ(w.Texts("MenuExtraFile"), QStringList({"/g/one & two"}));
    EXPECT_EQ(w.Captions("MenuExtraFile"), QStringList({"/g/one && two"}));
    // An '&' inside an item name is kept as stored.
    EXPECT_EQ(w.Texts("MenuExtraItemMenu"), QStringList({"A & B", "Second", ""}));
    EXPECT_EQ(w.Entry("MenuExtraFolder", "/f/b")->toolTip(), "Click to remove folder /f/b");
    EXPECT_EQ(w.Entry("MenuExtraFile", "/g/one & two")->toolTip(), "Click to remove file /g/one & two");
    ASSERT_NE(w.Entry("MenuExtraItemMenu", "Second"), nullptr);
    EXPECT_EQ(w.Entry("MenuExtraItemMenu", "Second")->toolTip(), "Click to remove item Second");
    // The fixed first entries stay first.
    EXPECT_EQ(w.form.findChild<QMenu*>("MenuExtraFolder")->actions().first()->objectName(), "MenuExtraAddFolder");

    // Nothing stored: both resets stay off, the sub-menus hold their first entry only.
    ExtraWindow empty;
    empty.Entries().LoadExtraFiles();
    EXPECT_FALSE(empty.Enabled("MenuExtraResetmenu"));
    EXPECT_FALSE(empty.Enabled("MenuExtraResetFile"));
    EXPECT_EQ(empty.form.findChild<QMenu*>("MenuExtraItemMenu")->actions().size(), 1);
}

TEST(ExtraMenu, LoadMenuFilesAndTheFolderQuestion)
{
    ExtraWindow w;
    // Nothing is stored yet, so the first dialog has no earlier file to start from.
    w.Entries().LoadExtraFiles();
    const QString cfg = w.MakeFile("my menu.cfg", 10);
    const QString folder = w.MakeFolder("extra stuff", 1000);

    // Nothing stored: the dialog opens beside the program folder.
    w.prompts.QueueFile(cfg);
    w.prompts.QueueConfirm(true);
    w.prompts.QueueFolder(folder);
    // One trigger uses the three queued answers in this order: the file dialog, the "Add folder"
    // question, then the folder dialog.
    w.form.Item("MenuExtraLoadMenuCFG")->trigger();
    ASSERT_EQ(w.prompts.CallsOf("chooseFile").size(), 1);
    const auto choice = w.prompts.CallsOf("chooseFile")[0];
    EXPECT_EQ(choice.title, "Load menu isolinux");
    // With nothing stored, the file dialog starts in the parent of the program folder.
    EXPECT_EQ(choice.text, QFileInfo(w.app.path()).absolutePath());
    EXPECT_EQ(choice.filters, QStringList({"Configuration File (*.cfg)"}));
    EXPECT_EQ(ReadExtraPathList(w.Ini(), "menu_isolinux"), QStringList({cfg}));
    EXPECT_TRUE(w.Enabled("MenuExtraResetmenu"));
    ASSERT_EQ(w.prompts.CallsOf("confirm").size(), 1);
    EXPECT_EQ(w.prompts.CallsOf("confirm")[0].title, "Add folder");
    EXPECT_EQ(w.prompts.CallsOf("confirm")[0].text, "Do you want add a customized folder?");
    ASSERT_EQ(w.prompts.CallsOf("chooseFolder").size(), 1);
    EXPECT_EQ(w.prompts.CallsOf("chooseFolder")[0].title, "Choose Extra folder");
    // The folder dialog starts in the program folder itself.
    EXPECT_EQ(w.prompts.CallsOf("chooseFolder")[0].text, w.app.path());
    EXPECT_EQ(w.Texts("MenuExtraFolder"), QStringList({folder}));
    EXPECT_EQ(w.Spazio(), w.ExpectedSpazio());
    // 1000 is the folder's single data.bin. The 10-byte cfg is stored as a menu, not as a personal
    // file, so it is not counted.
    EXPECT_EQ(GetExtraFilesSize(w.app.path()), 1000);

    // The same file again: nothing written, the question still comes; the
    // dialog opens in the stored file's folder.
    w.prompts.Clear();
    // A byte snapshot of the file proves that a second load of the same file writes nothing.
    const QByteArray before = ReadWholeFile(w.Ini());
    w.prompts.QueueFile(cfg);
    w.prompts.QueueConfirm(false);
    w.form.Item("MenuExtraLoadMenuCFG")->trigger();
    // The start folder is now the folder of the stored cfg.
    EXPECT_EQ(w.prompts.CallsOf("chooseFile")[0].text, w.user.path());
    EXPECT_EQ(ReadWholeFile(w.Ini()), before);
    EXPECT_EQ(w.prompts.CallsOf("confirm").size(), 1);

    // GRUB4DOS, then a cancelled dialog.
    const QString lst = w.MakeFile("menu.lst", 5);
    // A single answer is enough: the GRUB4DOS handler goes straight from the file to storing it.
    w.prompts.QueueFile(lst);
    w.form.Item("MenuExtraLoadMenuLST")->trigger();
    EXPECT_EQ(w.prompts.CallsOf("chooseFile").last().title, "Load menu GRUB4DOS");
    EXPECT_EQ(w.prompts.CallsOf("chooseFile").last().filters, QStringList({"Now Contact List Template (*.lst)"}));
    EXPECT_EQ(ReadExtraPathList(w.Ini(), "menu_grub4dos"), QStringList({lst}));
    // Kept, and said at once that no build can boot it.
    EXPECT_EQ(w.prompts.Messages().last(), lst + " is kept, but this program cannot boot a GRUB4DOS menu: GRUB4DOS "
                                                 "is not shipped, so no build writes an entry for it.");
    w.prompts.Clear();
    // Nothing is queued, so the file dialog comes back empty and the handler stops before any
    // question.
    w.form.Item("MenuExtraLoadMenuLST")->trigger();
    EXPECT_TRUE(w.prompts.CallsOf("confirm").isEmpty());

    // The reset asks nothing and says it on panel 1.
    w.form.Item("MenuExtraResetmenu")->trigger();
    // The reset drops both menu keys but leaves the personal folders.
    EXPECT_FALSE(ExtraKeyPresent(w.Ini(), "menu_isolinux"));
    EXPECT_FALSE(ExtraKeyPresent(w.Ini(), "menu_grub4dos"));
    EXPECT_FALSE(w.Enabled("MenuExtraResetmenu"));
    EXPECT_EQ(w.form.StatusPanelText(1), "Extra menu removed");
    EXPECT_EQ(w.Texts("MenuExtraFolder"), QStringList({folder}));
}

// Paths that cannot live in the lists are refused with a message and
// nothing is stored.
TEST(ExtraMenu, UnkeepablePathsAreRefused)
{
    ExtraWindow w;
    w.Entries().LoadExtraFiles();
    // '|' separates entries in the stored list, so a path that contains it cannot be stored as one
    // entry.
    const QString piped = w.MakeFolder("a|b", 10);
    // A name that is not UTF-8 (byte 0xE9) does not survive decoding.
    const QByteArray raw = QFile::encodeName(w.user.path()) + "/caf\xe9.bin";
    // The raw POSIX open creates a file whose name holds the byte exactly, which a QString path
    // could not express.
    const int fd = ::open(raw.constData(), O_CREAT | O_WRONLY, 0644);
    ASSERT_GE(fd, 0);
    ::close(fd);
    const QString decoded = QFile::decodeName(raw);
    // The third path names a file that does not exist.
    const QStringList hostile = {piped, decoded, w.user.path() + "/missing.iso"};
    for (const QString& path : hostile) {
        SCOPED_TRACE(path.toStdString());
        // Calls are cleared for each path, so the three messages come one from each handler.
        w.prompts.Clear();
        w.prompts.QueueFile(path);
        w.form.Item("MenuExtraAddFile")->trigger();
        w.prompts.QueueFolder(path);
        w.form.Item("MenuExtraAddFolder")->trigger();
        w.prompts.QueueFile(path);
        w.form.Item("MenuExtraLoadMenuCFG")->trigger();
        // Each handler refused with one message and never reached the "Add folder" question.
        ASSERT_EQ(w.prompts.Messages().size(), 3);
        EXPECT_TRUE(w.prompts.Messages()[0].startsWith(path + " cannot be kept"));
        EXPECT_TRUE(w.prompts.CallsOf("confirm").isEmpty());
    }
    // No handler created the file at all.
    EXPECT_FALSE(QFileInfo::exists(w.Ini()));
    EXPECT_TRUE(w.Texts("MenuExtraFile").isEmpty());
    EXPECT_FALSE(w.Enabled("MenuExtraResetFile"));
    EXPECT_FALSE(w.Enabled("MenuExtraResetmenu"));
}

TEST(ExtraMenu, PersonalFoldersAndFilesFollowTheFileAndTheTotal)
{
    ExtraWindow w;
    w.Entries().LoadExtraFiles();
    const QString f1 = w.MakeFolder("one", 300);
    const QString f2 = w.MakeFolder("two & more", 400);
    const QString file = w.MakeFile("notes.txt", 50);
    // f1 is offered twice; the second time nothing new is stored, and the list stays as f1, f2.
    for (const QString& f : {f1, f2, f1}) {
        w.prompts.QueueFolder(f);
        w.form.Item("MenuExtraAddFolder")->trigger();
    }
    w.prompts.QueueFile(file);
    w.form.Item("MenuExtraAddFile")->trigger();
    // The second folder dialog starts in the folder of the last stored entry, here the user
    // folder.
    EXPECT_EQ(w.prompts.CallsOf("chooseFolder")[1].text, w.user.path()); // the last entry's folder
    EXPECT_EQ(w.prompts.CallsOf("chooseFile")[0].title, "Choose Extra file");
    EXPECT_EQ(ReadExtraPathList(w.Ini(), "personal_folders"), QStringList({f1, f2}));
    EXPECT_EQ(w.Texts("MenuExtraFolder"), QStringList({f1, f2}));
    EXPECT_EQ(w.Captions("MenuExtraFolder")[1], w.user.path() + "/two && more");
    EXPECT_EQ(w.Texts("MenuExtraFile"), QStringList({file}));
    EXPECT_TRUE(w.Enabled("MenuExtraResetFile"));
    // 750 is 300 + 400 + 50: two data.bin files plus the notes file.
    EXPECT_EQ(GetExtraFilesSize(w.app.path()), 750);
    EXPECT_EQ(w.Spazio(), w.ExpectedSpazio());

    // Removing asks first; "No" changes nothing.
    w.prompts.QueueConfirm(false);
    // The entry is looked up by its stored text, though its caption shows "&&".
    w.Entry("MenuExtraFolder", f2)->trigger();
    EXPECT_EQ(w.prompts.CallsOf("confirm").last().title, "Remove " + f2);
    EXPECT_EQ(w.prompts.CallsOf("confirm").last().text, "Do you want to delete " + f2 + "?");
    EXPECT_EQ(w.Texts("MenuExtraFolder"), QStringList({f1, f2}));
    // The stored text is removed, whatever the caption shows.
    w.prompts.QueueConfirm(true);
    w.Entry("MenuExtraFolder", f2)->trigger();
    EXPECT_EQ(ReadExtraPathList(w.Ini(), "personal_folders"), QStringList({f1}));
    EXPECT_EQ(w.Texts("MenuExtraFolder"), QStringList({f1}));
    EXPECT_EQ(w.Spazio(), w.ExpectedSpazio());
    // The last folder goes while a file remains: the reset goes off.
    w.prompts.QueueConfirm(true);
    w.Entry("MenuExtraFolder", f1)->trigger();
    EXPECT_FALSE(ExtraKeyPresent(w.Ini(), "personal_folders"));
    EXPECT_FALSE(w.Enabled("MenuExtraResetFile"));
    // 50 is the notes file, which is still counted after the last folder goes.
    EXPECT_EQ(GetExtraFilesSize(w.app.path()), 50);

    // The reset asks nothing and empties both sub-menus.
    w.prompts.QueueFolder(f2);
    w.form.Item("MenuExtraAddFolder")->trigger();
    EXPECT_TRUE(w.Enabled("MenuExtraResetFile"));
    // The confirm count is taken before the reset to show that the reset adds no question.
    const int confirms = w.prompts.CallsOf("confirm").size();
    w.form.Item("MenuExtraResetFile")->trigger();
    EXPECT_EQ(w.prompts.CallsOf("confirm").size(), confirms);
    EXPECT_FALSE(ExtraKeyPresent(w.Ini(), "personal_folders"));
    EXPECT_FALSE(ExtraKeyPresent(w.Ini(), "personal_files"));
    EXPECT_TRUE(w.Texts("MenuExtraFolder").isEmpty());
    EXPECT_TRUE(w.Texts("MenuExtraFile").isEmpty());
    EXPECT_FALSE(w.Enabled("MenuExtraResetFile"));
    EXPECT_EQ(w.form.StatusPanelText(1), "Extra personal files/folders removed");
    // After the reset nothing personal is counted.
    EXPECT_EQ(GetExtraFilesSize(w.app.path()), 0);
    EXPECT_EQ(w.Spazio(), w.ExpectedSpazio());
}

TEST(ExtraMenu, ItemsAddedThroughTheDialogAndRemovedByName)
{
    ExtraWindow w;
    // Four items, two of them named A; the sub-menu lists all four, duplicates included.
    for (const char* name : {"A", "B", "C", "A"})
        AddExtraItem(w.Ini(), {name, "/k/" + QString::fromLatin1(name), "APPEND " + QString::fromLatin1(name)});
    w.Entries().LoadExtraFiles();

    // DialogAnswer runs this step on the TFormExtraItem once it is up, so the modal editor gets
    // filled in and saved within the trigger.
    DialogAnswer<TFormExtraItem> answer{[](TFormExtraItem* d) {
        Set(d, "EditName", "New & item");
        Save(d);
    }};
    answer.Arm();
    w.form.Item("MenuExtraAddItemMenu")->trigger();
    // answered proves the editor was actually shown.
    EXPECT_TRUE(answer.answered);
    EXPECT_EQ(w.Texts("MenuExtraItemMenu"), QStringList({"A", "B", "C", "A", "New & item"}));
    // Exit writes nothing; the sub-menu is rebuilt without doubles.
    DialogAnswer<TFormExtraItem> leave{[](TFormExtraItem* d) { d->BtnExitClick(); }};
    leave.Arm();
    w.form.Item("MenuExtraAddItemMenu")->trigger();
    EXPECT_EQ(w.Texts("MenuExtraItemMenu").size(), 5);

    w.prompts.QueueConfirm(true);
    // The item is removed only after the confirmation queued just before.
    w.Entry("MenuExtraItemMenu", "B")->trigger();
    EXPECT_EQ(w.prompts.CallsOf("confirm").last().text, "Do you want to delete B?");
    QList<ExtraMenuItem> items = ReadExtraItems(w.Ini());
    // Four items remain, and C moved up to index 1. With four left, no Item_Menu_4 section
    // remains, so the sections close up after a removal.
    ASSERT_EQ(items.size(), 4);
    EXPECT_EQ(items[1], (ExtraMenuItem{"C", "/k/C", "APPEND C"}));
    EXPECT_FALSE(IniFile(w.Ini()).SectionExists("Item_Menu_4"));
    // Two of one name: the lower section goes, one entry of that name stays.
    w.prompts.QueueConfirm(true);
    w.Entry("MenuExtraItemMenu", "A")->trigger();
    items = ReadExtraItems(w.Ini());
    QStringList names;
    for (const ExtraMenuItem& i : items)
        names << i.name;
    // Of the two A items the earlier one went, and the later one now sits after C.
    EXPECT_EQ(names, QStringList({"C", "A", "New & item"}));
    EXPECT_EQ(w.Texts("MenuExtraItemMenu"), QStringList({"C", "A", "New & item"}));
    w.prompts.QueueConfirm(true);
    w.Entry("MenuExtraItemMenu", "New & item")->trigger();
    // Removing the item added through the dialog leaves two.
    EXPECT_EQ(ReadExtraItems(w.Ini()).size(), 2);
}

TEST(ExtraMenu, AFailedWriteStoresNothingAndSaysSo)
{
    ExtraWindow w;
    w.Entries().LoadExtraFiles();
    const QString folder = w.MakeFolder("kept", 10);
    // ReadOnlyBind makes the CFG folder unwritable for this scope, and ok() reports whether that
    // took effect.
    ReadOnlyBind ro(w.app.path() + "/CFG");
    ASSERT_TRUE(ro.ok());
    w.prompts.QueueFolder(folder);
    w.form.Item("MenuExtraAddFolder")->trigger();
    // Exactly one message names the file that could not be written.
    EXPECT_EQ(w.prompts.Messages(), QStringList({"CFG/extra.ini could not be written"}));
    // The menu is not updated for a path that was not stored.
    EXPECT_TRUE(w.Texts("MenuExtraFolder").isEmpty());
    EXPECT_FALSE(w.Enabled("MenuExtraResetFile"));
}

// ---- the editors from the window ---------------------------------------------------------

struct CatalogWindow {
    // The constructor loads every catalog of this program folder; the EXPECT fails the test if
    // loading does, without stopping it.
    AppCopy app;
    std::shared_ptr<ScriptedPrompts> scripted = std::make_shared<ScriptedPrompts>();
    TFormMain form{MakeProgramContext(app.path(), scripted)};
    ScriptedPrompts& prompts = *scripted;
    CatalogWindow() { EXPECT_TRUE(LoadAllCatalogs(form)); }
    // Returns the Name of each row of that list's model, in row order.
    QStringList Names(CatalogList list)
    {
        QStringList l;
        CatalogListModel* m = form.Tabs().Model(list);
        for (int r = 0; r < m->rowCount(); ++r)
            l << m->Entry(r)->Name;
        return l;
    }
};

TEST(UserEntriesWindow, ExtraIsosAddedAndModifiedFromTheWindow)
{
    CatalogWindow w;
    // The Extra tab starts with no rows, so any row found later was added by these editors.
    EXPECT_TRUE(w.Names(CatalogList::Extra).isEmpty());
    auto* add = w.form.Block(CatalogList::Extra)->AddButton();
    ASSERT_TRUE(add->isEnabled());
    DialogAnswer<TFormExtra> first{[](TFormExtra* d) {
        // For a new Extra ISO, Windows_PE_DER is not offered among the derivatives.
        EXPECT_FALSE(d->findChild<QComboBox*>("ComboDerivata")->findText("Windows_PE_DER") >= 0);
        Set(d, "EditName", "Net boot");
        Set(d, "EditNameISO", "ipxe.iso");
        // The mode radio and ModeMemdisk are chosen; the modify step later sees this as "memdisk
        // in RAM".
        d->findChild<QRadioButton*>("RadioMode")->click();
        d->findChild<QComboBox*>("ComboMode")->setCurrentIndex(ModeMemdisk);
        Save(d);
    }};
    first.Arm();
    add->click();
    EXPECT_TRUE(first.answered);
    EXPECT_EQ(w.Names(CatalogList::Extra), QStringList({"Net boot"}));

    // The menu item opens the same editor.
    DialogAnswer<TFormExtra> second{[](TFormExtra* d) {
        Set(d, "EditName", "Live");
        Set(d, "EditNameISO", "live*.iso");
        d->findChild<QComboBox*>("ComboDerivata")->setCurrentIndex(0);
        Save(d);
    }};
    second.Arm();
    // The Extra menu's Add item opens the same editor as the tab's Add button.
    w.form.Item("MenuExtraAdd")->trigger();
    EXPECT_EQ(w.Names(CatalogList::Extra), QStringList({"Net boot", "Live"}));

    // "Modify software" on the first row: the kind is fixed, the name
    // changes, the row follows; no password is asked.
    ASSERT_TRUE(w.form.OpenPopupList(CatalogList::Extra, 0));
    EXPECT_TRUE(w.form.Item("PopupModifyExtra")->isVisible());
    // The ID is kept so it can be checked that the renamed row is still the same entry.
    const QString id = w.form.PopupItem().entry->ID;
    DialogAnswer<TFormExtra> modify{[](TFormExtra* d) {
        EXPECT_EQ(d->findChild<QComboBox*>("ComboMode")->currentText(), "memdisk in RAM");
        EXPECT_FALSE(d->findChild<QRadioButton*>("RadioDerivata")->isEnabled());
        Set(d, "EditName", "Net boot 2");
        Save(d);
    }};
    modify.Arm();
    w.form.Item("PopupModifyExtra")->trigger();
    EXPECT_TRUE(modify.answered);
    // The renamed entry now comes after Live and keeps its ID, so it was changed, not added again.
    EXPECT_EQ(w.Names(CatalogList::Extra), QStringList({"Live", "Net boot 2"}));
    EXPECT_EQ(w.form.Tabs().Model(CatalogList::Extra)->Entry(1)->ID, id);
    EXPECT_TRUE(w.prompts.CallsOf("askText").isEmpty());

    // Without a row under the popup nothing opens.
    w.form.ForgetPopupItem(CatalogList::Extra);
    // The handler is called directly after the popup row is forgotten; with no row it opens
    // nothing, and the count stays at 2.
    w.form.UserEntries().PopupModifyExtraClick();
    EXPECT_EQ(w.Names(CatalogList::Extra).size(), 2);
}

TEST(UserEntriesWindow, UsefulSoftwareAfterTheMakersAndWindowsNeedsARow)
{
    CatalogWindow w;
    // The SoftEng rows come from the shipped catalogs, and the new entry must come after all of
    // them.
    const QStringList makers = w.Names(CatalogList::SoftEng);
    ASSERT_FALSE(makers.isEmpty());
    DialogAnswer<TFormOther> answer{[](TFormOther* d) {
        Set(d, "EditName", "My tool");
        Set(d, "EditNameISO", "mytool.exe");
        Set(d, "EditHelp", "Shown on the tab");
        Save(d);
    }};
    answer.Arm();
    w.form.Block(CatalogList::SoftEng)->AddButton()->click();
    EXPECT_TRUE(answer.answered);
    EXPECT_EQ(w.Names(CatalogList::SoftEng), makers + QStringList({"My tool"}));
    // Row makers.size() is the first row after the catalog rows, which is the added one.
    const SoftwarePtr mine = w.form.Tabs().Model(CatalogList::SoftEng)->Entry(makers.size());
    EXPECT_EQ(mine->ID, "s-sofmy-ISO-0");
    // The help text typed into EditHelp becomes the entry's Note.
    EXPECT_EQ(mine->Note, "Shown on the tab");

    // The Windows tab has no rows: its button asks for one.
    w.form.Block(CatalogList::Windows)->AddButton()->click();
    EXPECT_EQ(w.prompts.Messages().last(), "Select a Windows");
}

// The Extra ISO editor beside the Extra menu with entries, as the user sees
// them; the picture for the documentation when VELKO_SCREENSHOT_DIR names a
// folder.
TEST(UserEntriesWindow, EditorAndExtraMenuShowUnclipped)
{
    ExtraWindow w;
    // The '&' in the name checks how the item caption shows it in the picture.
    AddExtraItem(w.Ini(), {"Rescue & repair", "/boot/grub.exe", "APPEND --config-file=\"/menu.lst"});
    AddExtraItem(w.Ini(), {"Memory test", "/boot/memtest", "APPEND -"});
    // Stored paths show whether or not they exist here.
    WriteExtraPathList(w.Ini(), "personal_folders",
                       {"/home/anna/Documents for the stick", "/home/anna/Portable tools"});
    // The stored menu path points to a real 1-byte file.
    WriteExtraPathList(w.Ini(), "menu_isolinux", {w.MakeFile("my menu.cfg", 1)});
    // The window is shown before loading so the menus lay out as a user sees them.
    w.form.show();
    w.Entries().LoadExtraFiles();

    // CreateAdd builds the add editor directly, parented to the form and owned here by unique_ptr,
    // so no modal loop is needed to drive it.
    std::unique_ptr<TFormExtra> editor(
        TFormExtra::CreateAdd(w.app.path(), "VelkoTallimorKey", w.prompts, {"Casper_DER", "Debian_live_DER"}, &w.form));
    editor->show();
    Set(editor.get(), "EditName", "My rescue stick");
    Set(editor.get(), "EditNameISO", "rescue-2024*.iso");
    Set(editor.get(), "EditVersion", "2024.1");
    Set(editor.get(), "EditHelp", "Tools to repair a system that no longer boots");
    Set(editor.get(), "EditHome", "https://example.org");
    Set(editor.get(), "EditCat", "rescue; tools");
    editor->findChild<QComboBox*>("ComboDerivata")->setCurrentIndex(1);
    // A name the boot lines cannot take: the red text shows under it.
    Set(editor.get(), "EditNameISO", "rescue-2024*.iso.part");
    // Saving with a name the boot lines cannot take keeps the editor open and fills the error
    // label.
    editor->findChild<QPushButton*>("BtnSave")->click();
    EXPECT_TRUE(editor->isVisible());
    EXPECT_EQ(editor->findChild<QLabel*>("LabelNameISOErr")->text(), "False name ISO format");
    // Processing events lets the layouts settle before widths are measured.
    QCoreApplication::processEvents();
    // Each visible label that does not wrap must be at least as wide as its size hint, meaning its
    // text is not cut off. Wrapping labels are skipped because their hint does not bound their
    // width.
    for (QLabel* l : editor->findChildren<QLabel*>())
        if (l->isVisible() && !l->wordWrap()) {
            EXPECT_GE(l->width(), l->sizeHint().width()) << l->text().toStdString();
        }
    for (QWidget* b : editor->findChildren<QPushButton*>())
        EXPECT_GE(b->width(), b->sizeHint().width()) << b->objectName().toStdString();
    EXPECT_GE(editor->width(), 600);
    EXPECT_GE(editor->height(), 450);

    QMenu* extra = w.form.findChild<QMenu*>("MenuExtra");
    QMenu* folders = w.form.findChild<QMenu*>("MenuExtraFolder");
    QMenu* items = w.form.findChild<QMenu*>("MenuExtraItemMenu");
    // Each menu pops up at the origin only so it can be grabbed, and is hidden again after.
    extra->popup(QPoint(0, 0));
    folders->popup(QPoint(0, 0));
    items->popup(QPoint(0, 0));
    QCoreApplication::processEvents();
    const QPixmap editorShot = editor->grab();
    const QPixmap extraShot = extra->grab();
    const QPixmap foldersShot = folders->grab();
    const QPixmap itemsShot = items->grab();
    extra->hide();
    folders->hide();
    items->hide();
    // Three actions: the fixed first entry and the two stored folders, shown whether or not they
    // exist here.
    EXPECT_EQ(folders->actions().size(), 3);

    const int gap = 16;
    // The picture has the editor on the left, the Extra menu to its right, the folders menu beside
    // the Extra menu 40 px down, and the items menu below the folders menu. For example, with an
    // editor 600 wide, menus 200, 300 and 250 wide: right = max(516, 250) = 516, and the width is
    // 600 + 16 + 516 + 32 = 1164.
    const int right = std::max({extraShot.width() + gap + foldersShot.width(), itemsShot.width()});
    QPixmap shot(editorShot.width() + gap + right + 2 * gap,
                 std::max(editorShot.height(), extraShot.height() + gap + itemsShot.height()) + 2 * gap);
    shot.fill(QColor(236, 238, 242));
    QPainter p(&shot);
    p.drawPixmap(gap, gap, editorShot);
    const int x = gap + editorShot.width() + gap;
    p.drawPixmap(x, gap, extraShot);
    p.drawPixmap(x + extraShot.width() + gap, gap + 40, foldersShot);
    p.drawPixmap(x + extraShot.width() + gap, gap + 60 + foldersShot.height(), itemsShot);
    p.end();
    EXPECT_FALSE(shot.isNull());
    // The picture is saved only when the environment variable names a folder.
    if (const QString dir = qEnvironmentVariable("VELKO_SCREENSHOT_DIR"); !dir.isEmpty()) {
        EXPECT_TRUE(shot.save(dir + "/user-entries.png"));
    }
}
