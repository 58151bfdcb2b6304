// The settings menus as the user meets them: items triggered by object name,
// dialogs and choosers answered through the scripted prompts, VELKO.ini read
// back and the window started again on the same folder; languages, font
// sizes, tool-tips and the connectivity check at activation.
#include "bootmenu/menu_common.h"
#include "bootmenu/syslinux_menu.h"
#include "core/config_switches.h"
#include "core/ini.h"
#include "core/po_file.h"
#include "core/secret_store.h"
#include "dialogs/insertText.h"
#include "mainwindow/controllers/drive_controller.h"
#include "mainwindow/controllers/settings_controller.h"
#include "mainwindow/controllers/update_controller.h"
#include "mainwindow/controllers/catalog_tabs.h"
#include "mainwindow/controllers/selection.h"
#include "mainwindow/controllers/build_controller.h"
#include "mainwindow/formmain.h"
#include "window_fixture.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPainter>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

namespace {

// Answers the next TInsertText that shows: fills its fields and presses
// Save (or Clear); keeps a picture of it.
struct DialogAnswerer {
    // A null string leaves the matching field as the dialog filled it. Any non-null value, even an
    // empty one, replaces the field's text.
    QString first, second;
    // Chooses which button is clicked: BtnSave when true, BtnClear when false.
    bool save = true;
    // Set only once a visible TInsertText has been found and handled. Answer checks it right after
    // the trigger returns.
    bool answered = false;
    QString title;
    QPixmap picture;
    // Schedules the first poll through a zero-delay timer, so it only runs once the event loop
    // turns. That happens inside the loop the handler spins while its dialog is shown, which is
    // why Answer arms the answerer before triggering the item.
    void Arm()
    {
        QTimer::singleShot(0, [this] { Poll(); });
    }
    // Looks through the top-level widgets for a visible TInsertText. If none is open yet, it tries
    // again every 10 ms.
    void Poll()
    {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            auto* d = qobject_cast<TInsertText*>(w);
            if (!d || !d->isVisible())
                continue;
            // The title is kept so callers can check which dialog the item opened.
            title = d->windowTitle();
            if (!first.isNull())
                d->EditText()->setText(first);
            if (!second.isNull())
                d->EditText2()->setText(second);
            // Grabbed after the fields are set and before the button is pressed, so the picture
            // shows the values being entered.
            picture = d->grab();
            d->findChild<QPushButton*>(save ? "BtnSave" : "BtnClear")->click();
            // A refused value leaves it open: close it as the user would.
            if (d->isVisible())
                d->reject();
            answered = true;
            return;
        }
        // No dialog seen yet: polls again later, still inside the handler's event loop.
        QTimer::singleShot(10, [this] { Poll(); });
    }
};

// Each test gets a fresh program folder, an in-memory secret store and a window started on that
// folder. The window reports through scripted prompts, so answers can be queued and calls read
// back.
class SettingsWindow : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Installed before Start, so settings loaded at start-up, such as a proxy password moved
        // out of the file, land in this store.
        secrets = std::make_shared<MemorySecretStore>(true);
        SetProgramSecrets(secrets);
        Start();
    }
    // The window is destroyed first, then the program-wide language and secret store are reset, so
    // the next test starts without either.
    void TearDown() override
    {
        form.reset();
        ApplyLanguage(QString(), QString());
        SetProgramSecrets(nullptr);
    }
    // Starts (or starts again) the window on the program folder, as start-up
    // does: the settings read or created.
    void Start(const QString& appDir = {})
    {
        // The old window is destroyed before the new one reads the folder. The scripted prompts
        // are shared across restarts, so queued answers and recorded calls survive a restart.
        form.reset();
        form = std::make_unique<TFormMain>(
            WithPrompts(MakeProgramContext(appDir.isEmpty() ? app.path() : appDir), scripted));
        // Reads VELKO.ini, or creates it on a fresh folder, before any item is looked at.
        form->LoadConfig();
        // Start-up hides what needs the Windows tab.
        form->ShowWindowsTabUnavailable();
    }
    QString IniPath() const { return app.path() + "/CFG/VELKO.ini"; }
    // A new IniFile is built on each call, so every check opens the file at its path rather than
    // reusing an object from before a restart.
    IniFile Ini() const { return IniFile(IniPath()); }
    // Menu items are looked up by object name through the window.
    QAction* item(const QString& name) const { return form->Item(name); }
    bool checked(const QString& name) const { return item(name)->isChecked(); }
    // An ASSERT inside a helper returns only from the helper. A disabled item fails the test, but
    // the caller's statements still run.
    void Trigger(const QString& name)
    {
        ASSERT_TRUE(item(name)->isEnabled()) << name.toStdString();
        item(name)->trigger();
    }
    // Triggers an item whose handler opens the settings dialog and answers it.
    DialogAnswerer Answer(const QString& name, const QString& first, const QString& second = QString(),
                          bool save = true)
    {
        // Armed before the trigger because the dialog shows, and is answered, while the handler is
        // still running.
        DialogAnswerer a;
        a.first = first;
        a.second = second;
        a.save = save;
        a.Arm();
        Trigger(name);
        // The answerer is returned by value, with the dialog's title and picture, for the caller's
        // checks.
        EXPECT_TRUE(a.answered) << name.toStdString();
        return a;
    }

    TempProgramFolder app;
    // Handed to each window on Start. The prompts member below is a reference to the same object,
    // for queuing answers and reading calls.
    std::shared_ptr<ScriptedPrompts> scripted = std::make_shared<ScriptedPrompts>();
    // Declared after scripted because members are initialised in declaration order, so scripted
    // must already hold its object here.
    ScriptedPrompts& prompts = *scripted;
    std::shared_ptr<MemorySecretStore> secrets;
    // Declared last, so on destruction the window goes before the prompts and the folder it uses.
    std::unique_ptr<TFormMain> form;
};

} // namespace

TEST_F(SettingsWindow, SwitchesFlipWriteAtOnceAndComeBackAtTheNextStart)
{
    // visible is whether the item shows right after start, before any activation.
    struct Case {
        const char* item;
        const char* section;
        const char* key;
        bool visible;
    };
    const Case cases[] = {
        {"MenuDownMsgBox", "Download", "msgBox", true}, {"MenuQEMU64bit", "Qemu", "64bit", true},
        {"MenuQEMUF12", "Qemu", "F12menu", true},       {"MenuQEMUKVM", "Qemu", "KVM", false},
        {"MenuDownRepo", "Download", "repo", false},    {"MenuUSBHideHD", "USB", "HideHD", false},
        {"MenuBLEn", "USB", "BlackList", true}, // in the hidden BlackList Unit menu
    };
    EXPECT_FALSE(item("MenuBlackList")->isVisible());
    // One case per program switch, so adding a switch without a case here fails the count.
    ASSERT_EQ(std::size(cases), size_t(SettingSwitches().size()));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.item);
        EXPECT_EQ(item(c.item)->isVisible(), c.visible);
        // A hidden item keeps its handler: shown here so the test can choose it.
        item(c.item)->setVisible(true);
        const bool before = checked(c.item);
        // Only the USB switches start a new drive search, which can take up to a minute.
        const bool searches = QString(c.section) == "USB";
        // The spy is created before the trigger so it is already connected when the search starts.
        QSignalSpy searched(&form->Drive(), &DriveController::searchFinished);
        Trigger(c.item);
        EXPECT_EQ(checked(c.item), !before);
        // Stored as "1" for checked and "0" for unchecked.
        EXPECT_EQ(Ini().ReadString(c.section, c.key), !before ? "1" : "0");
        if (searches) {
            EXPECT_TRUE(searched.wait(60000)) << "the drives are searched again";
        }
        // Each case flips twice with a restart after each flip. The switch ends where the fresh
        // file left it, so the cases do not affect one another.
        Start();
        EXPECT_EQ(checked(c.item), !before) << "read back at the next start";
        // A restart hides the item again, so it is shown once more before the second trigger.
        item(c.item)->setVisible(true);
        QSignalSpy searchedAgain(&form->Drive(), &DriveController::searchFinished);
        Trigger(c.item);
        EXPECT_EQ(checked(c.item), before);
        EXPECT_EQ(Ini().ReadString(c.section, c.key), before ? "1" : "0");
        if (searches) {
            EXPECT_TRUE(searchedAgain.wait(60000));
        }
        Start();
        EXPECT_EQ(checked(c.item), before);
    }
    // The repository wget item shows once the window is activated.
    form->FixMainFormLayout();
    EXPECT_TRUE(item("MenuDownRepo")->isVisible());
}

TEST_F(SettingsWindow, DownloadPausesActOnlyWhenNotChecked)
{
    // A new file checks none; the next start checks 2 seconds.
    EXPECT_FALSE(checked("MenuDown20") || checked("MenuDown50") || checked("MenuDown100"));
    Start();
    EXPECT_TRUE(checked("MenuDown20"));
    Trigger("MenuDown50");
    EXPECT_EQ(Ini().ReadString("Download", "wait_new"), "50");
    EXPECT_TRUE(checked("MenuDown50"));
    EXPECT_FALSE(checked("MenuDown20"));
    EXPECT_FALSE(checked("MenuDown100"));
    // Written behind the window's back. If the handler of an already checked item did anything,
    // this 77 would be overwritten.
    Ini().WriteString("Download", "wait_new", "77");
    Trigger("MenuDown50"); // checked already: nothing happens
    EXPECT_TRUE(checked("MenuDown50"));
    EXPECT_EQ(Ini().ReadString("Download", "wait_new"), "77");
    Trigger("MenuDown100");
    // The last choice, 100, is read back after a restart, and only that item is checked.
    Start();
    EXPECT_TRUE(checked("MenuDown100"));
    EXPECT_FALSE(checked("MenuDown50"));
}

TEST_F(SettingsWindow, NtfsNeverStaysTicked)
{
    // On Linux the handler refuses: the mark goes off again, one message is shown and "0" is
    // stored.
    Trigger("MenuUSBNTFS");
    EXPECT_FALSE(checked("MenuUSBNTFS"));
    EXPECT_EQ(prompts.Messages(), QStringList{"Not available on Linux System"});
    EXPECT_EQ(Ini().ReadString("USB", "NTFS"), "0");
}

TEST_F(SettingsWindow, BootTimeoutDialogsStoreTenthsTheMenusRead)
{
    // The dialog takes seconds and the file holds tenths: 25 becomes 250 and 7.5 becomes 75.
    const DialogAnswerer usb = Answer("MenuUSBTimeout", "25");
    EXPECT_EQ(usb.title, "Set Boot Timeout");
    EXPECT_EQ(Ini().ReadString("USB", "TimeoutUSB"), "250");
    Answer("MenuISOTimeout", "7.5");
    EXPECT_EQ(Ini().ReadString("ISO", "TimeoutISO"), "75");
    // The boot-menu writers' reader takes the same value as its timeout.
    MenuContext ctx = MakeRebuildContext(form->Program(), app.path());
    EXPECT_EQ(MainMenuTimeout(ctx), "250");
    // A refusal writes nothing; Clear neither.
    Answer("MenuUSBTimeout", "soon");
    EXPECT_EQ(prompts.Messages(), QStringList{"Invalid format number"});
    // Clear with a valid 90 still leaves the stored 250.
    Answer("MenuUSBTimeout", "90", QString(), false);
    EXPECT_EQ(Ini().ReadString("USB", "TimeoutUSB"), "250");
}

TEST_F(SettingsWindow, MemoryAndProxyDialogsFromTheMenus)
{
    // Memory is stored as given. The 16 below is refused with the same number-format message and
    // leaves 1024 in place.
    const DialogAnswerer ram = Answer("MenuQEMUSetRAM", "1024");
    EXPECT_EQ(ram.title, "Set Memory RAM");
    EXPECT_EQ(Ini().ReadString("Qemu", "memoryRAM"), "1024");
    Answer("MenuQEMUSetRAM", "16");
    EXPECT_EQ(Ini().ReadString("Qemu", "memoryRAM"), "1024");
    EXPECT_EQ(prompts.Messages(), QStringList{"Invalid format number"});

    // The proxy items are hidden but keep their handlers.
    EXPECT_FALSE(item("MenuDownProxy")->isVisible());
    // The user goes to VELKO.ini, while the password goes only to the secret store under
    // ProxyPasswordKey and never into the file.
    Answer("MenuDownProxyParam", "carol", "pw-carol");
    EXPECT_EQ(Ini().ReadString("Download", "proxy_user"), "carol");
    EXPECT_FALSE(Ini().ValueExists("Download", "proxy_pass"));
    EXPECT_EQ(secrets->Read(ProxyPasswordKey).value_or(""), "pw-carol");
}

TEST_F(SettingsWindow, EnableProxyTakesCredentialsFromBeforeTheClick)
{
    // No user yet: the parameters dialog opens, the mark stays off.
    Answer("MenuDownProxyEn", "dave", "pw-dave");
    EXPECT_FALSE(checked("MenuDownProxyEn"));
    EXPECT_FALSE(Ini().ReadBool("Download", "proxy", false));
    EXPECT_EQ(Ini().ReadString("Download", "proxy_user"), "dave");
    // The next click switches it on, the one after that off.
    Trigger("MenuDownProxyEn");
    EXPECT_TRUE(checked("MenuDownProxyEn"));
    EXPECT_EQ(Ini().ReadString("Download", "proxy"), "1");
    Trigger("MenuDownProxyEn");
    EXPECT_FALSE(checked("MenuDownProxyEn"));
    EXPECT_EQ(Ini().ReadString("Download", "proxy"), "0");
}

TEST_F(SettingsWindow, AnOldPlainProxyPasswordLeavesTheFileAtStart)
{
    // A file with the password in plain text, as an older start would have left it.
    Ini().WriteString("Download", "proxy_user", "erin");
    Ini().WriteString("Download", "proxy_pass", "plain-old");
    // Start moves the password into the secret store and removes both the key and the text from
    // VELKO.ini.
    Start();
    EXPECT_FALSE(Ini().ValueExists("Download", "proxy_pass"));
    EXPECT_FALSE(ReadWholeFile(IniPath()).contains("plain-old"));
    EXPECT_EQ(secrets->Read(ProxyPasswordKey).value_or(""), "plain-old");
}

TEST_F(SettingsWindow, IsoFolderChooser)
{
    // A fresh configuration already holds an ISO folder, and the chooser opens on it.
    const QString start = form->Settings().Config().isoDirectory;
    ASSERT_FALSE(start.isEmpty());
    // Cancelled, and the same folder again: nothing stored.
    Trigger("MenuDownFolder");
    prompts.QueueFolder(start);
    Trigger("MenuDownFolder");
    ASSERT_EQ(prompts.CallsOf("chooseFolder").size(), 2);
    EXPECT_EQ(prompts.CallsOf("chooseFolder")[0].title, "Choose ISO folder");
    EXPECT_EQ(prompts.CallsOf("chooseFolder")[0].text, start);
    EXPECT_EQ(Ini().ReadString("Settings", "ISO_directory"), start);

    const QString chosen = app.path() + "/my_isos";
    // The folder must exist before the scripted chooser returns it.
    QDir().mkpath(chosen);
    prompts.QueueFolder(chosen);
    Trigger("MenuDownFolder");
    EXPECT_EQ(form->Settings().Config().isoDirectory, chosen);
    EXPECT_EQ(Ini().ReadString("Settings", "ISO_directory"), chosen);
    // The ISOfold control's tool-tip shows the new folder.
    EXPECT_TRUE(form->findChild<QWidget*>("ISOfold")->toolTip().contains(chosen));

    // A folder CheckPath refuses serves this run only.
    const QString spaced = app.path() + "/my isos";
    QDir().mkpath(spaced);
    prompts.QueueFolder(spaced);
    Trigger("MenuDownFolder");
    EXPECT_EQ(form->Settings().Config().isoDirectory, spaced);
    EXPECT_EQ(Ini().ReadString("Settings", "ISO_directory"), chosen);
    EXPECT_EQ(prompts.CallsOf("message").size(), 1);

    // The routine itself, as the lists' popups call it.
    prompts.QueueFolder(app.path() + "/ISO");
    // Called directly with the program folder and the current folder, as the list popups call it.
    // Moving from my_isos to ISO is both a change and stored.
    const FolderChoice back = ChooseIsoFolder(app.path(), chosen, prompts);
    EXPECT_TRUE(back.changed());
    EXPECT_TRUE(back.stored);
}

TEST_F(SettingsWindow, TemporaryFolderOnlyWhereTheBuildMayEmptyIt)
{
    // A repeat target of 4096 with its item enabled, to show that any use of the temp chooser
    // drops them.
    form->Build().SetRepeatTarget({4096, ""});
    form->SetItemEnabled(MenuId::MenuUSBrepeatCopy, true);
    // Even a cancelled choice resets the repeat target size to 0 and disables the repeat-copy
    // item.
    Trigger("MenuUSBChangeTemp"); // cancelled
    EXPECT_EQ(form->Build().RepeatTarget().Size, 0);
    EXPECT_FALSE(item("MenuUSBrepeatCopy")->isEnabled());
    ASSERT_EQ(prompts.CallsOf("chooseFolder").size(), 1);
    EXPECT_EQ(prompts.CallsOf("chooseFolder")[0].title, "Choose Temp folder");
    // The chooser opens on the current temp folder, which is Temp in the program folder on a fresh
    // configuration.
    EXPECT_EQ(prompts.CallsOf("chooseFolder")[0].text, app.path() + "/Temp");

    const QString others = app.path() + "/papers";
    QDir().mkpath(others);
    WriteWholeFile(others + "/thesis.txt", "mine");
    struct Refused {
        QString folder;
        const char* reason;
    };
    // Refused in turn: the home folder, the program folder itself, and a folder holding a file no
    // build created. Each reason is matched as text within the messages.
    for (const Refused& r : {Refused{QDir::homePath(), "the home folder"}, Refused{app.path(), "a folder holding"},
                             Refused{others, "holds files no build put there"}}) {
        SCOPED_TRACE(r.folder.toStdString());
        // Cleared per case so the message check sees only this attempt's messages.
        prompts.Clear();
        prompts.QueueFolder(r.folder);
        Trigger("MenuUSBChangeTemp");
        EXPECT_TRUE(AllMessages(prompts).contains(r.reason)) << AllMessages(prompts).toStdString();
        EXPECT_EQ(Ini().ReadString("USB", "TempFolder"), app.path() + "/Temp");
    }
    // A refused folder is left untouched: thesis.txt is still there after all three attempts.
    EXPECT_TRUE(QFile::exists(others + "/thesis.txt"));

    const QString empty = app.path() + "/staging";
    QDir().mkpath(empty);
    prompts.Clear();
    prompts.QueueFolder(empty);
    Trigger("MenuUSBChangeTemp");
    // An empty folder is accepted with no message. It is stored in the file and in the live
    // configuration.
    EXPECT_TRUE(prompts.Messages().isEmpty());
    EXPECT_EQ(Ini().ReadString("USB", "TempFolder"), empty);
    EXPECT_EQ(form->Settings().Config().tempFolder, empty);
    // Chosen again: nothing to store.
    prompts.QueueFolder(empty);
    Trigger("MenuUSBChangeTemp");
    // Chosen again, the chooser opens on the new folder and nothing is stored a second time.
    EXPECT_EQ(prompts.CallsOf("chooseFolder").last().text, empty);
    Start();
    EXPECT_EQ(form->Settings().Config().tempFolder, empty);
}

TEST_F(SettingsWindow, VirtualDiskChain)
{
    // With no disk image set, both virtual-disk items start disabled.
    EXPECT_FALSE(item("MenuQEMUEnVHD")->isEnabled());
    EXPECT_FALSE(item("MenuQEMUUseVHD")->isEnabled());
    const QString disk = app.path() + "/disk.qcow2";
    WriteWholeFile(disk, "QFI");
    // A path to a file that does not exist leaves the enable item disabled.
    prompts.QueueFile(app.path() + "/missing.qcow2");
    Trigger("MenuQEMUSetVHD");
    EXPECT_FALSE(item("MenuQEMUEnVHD")->isEnabled());
    prompts.QueueFile(disk);
    Trigger("MenuQEMUSetVHD");
    const auto choices = prompts.CallsOf("chooseFile");
    ASSERT_EQ(choices.size(), 2);
    EXPECT_EQ(choices[0].title, "Choose Virtual Hard Disk Image");
    EXPECT_EQ(choices[0].text, app.path());
    // The chooser opens on the program folder and offers raw, qcow2 and vmdk images.
    EXPECT_EQ(choices[0].filters, QStringList{"Image files (*.raw *.qcow2 *.vmdk)"});
    EXPECT_EQ(Ini().ReadString("Qemu", "PositionVirtualHD"), disk);
    EXPECT_TRUE(item("MenuQEMUEnVHD")->isEnabled());
    EXPECT_TRUE(checked("MenuQEMUEnVHD"));
    EXPECT_TRUE(item("MenuQEMUUseVHD")->isEnabled());
    // The chooser ticks the enable item in the window only. EnableVHD stays "0", so after a
    // restart the item is enabled but unticked, and UseVHD is disabled.
    EXPECT_EQ(Ini().ReadString("Qemu", "EnableVHD"), "0") << "not written by the chooser";
    Start();
    EXPECT_TRUE(item("MenuQEMUEnVHD")->isEnabled());
    EXPECT_FALSE(checked("MenuQEMUEnVHD"));
    EXPECT_FALSE(item("MenuQEMUUseVHD")->isEnabled());

    // Enabling writes EnableVHD and makes UseVHD available. Both marks are read back after a
    // restart.
    Trigger("MenuQEMUEnVHD");
    EXPECT_TRUE(checked("MenuQEMUEnVHD"));
    EXPECT_EQ(Ini().ReadString("Qemu", "EnableVHD"), "1");
    Trigger("MenuQEMUUseVHD");
    EXPECT_EQ(Ini().ReadString("Qemu", "UseVHDhda"), "1");
    Start();
    EXPECT_TRUE(checked("MenuQEMUEnVHD"));
    EXPECT_TRUE(checked("MenuQEMUUseVHD"));
    // Turning the disk off also unticks and disables UseVHD and writes "0" to both keys.
    Trigger("MenuQEMUEnVHD");
    EXPECT_FALSE(checked("MenuQEMUEnVHD"));
    EXPECT_FALSE(checked("MenuQEMUUseVHD"));
    EXPECT_FALSE(item("MenuQEMUUseVHD")->isEnabled());
    EXPECT_EQ(Ini().ReadString("Qemu", "EnableVHD"), "0");
    EXPECT_EQ(Ini().ReadString("Qemu", "UseVHDhda"), "0");
}

TEST_F(SettingsWindow, TivanelSwitchHiddenAndStoredEnciphered)
{
    form->ShowWindowsTabUnavailable();
    // The switch is hidden and disabled after start-up.
    EXPECT_FALSE(item("MenuUSBDisabTivanel")->isVisible());
    EXPECT_FALSE(item("MenuUSBDisabTivanel")->isEnabled());
    const QString key = form->Program().keys.dataKey;
    // Its handler as a click runs it: the mark flipped first.
    auto click = [this] {
        item("MenuUSBDisabTivanel")->toggle();
        form->Settings().MenuUSBDisabTivanelClick();
    };
    // A checked mark means Tivanel is off. The value is read back with the program's data key as
    // "0" after the first click and "1" after the second.
    click(); // unchecked before: Tivanel off
    EXPECT_EQ(ReadConfigSwitch(app.path(), key, ConfigSwitch::Tivanel), "0");
    EXPECT_TRUE(checked("MenuUSBDisabTivanel"));
    click();
    EXPECT_EQ(ReadConfigSwitch(app.path(), key, ConfigSwitch::Tivanel), "1");
    EXPECT_FALSE(checked("MenuUSBDisabTivanel"));
}

// Switching the Windows boot tool off keeps the first ticked installer and
// the first ticked second-stage PE; every further one of each kind leaves
// the Windows tab's marks and the selection, other kinds stay.
TEST_F(SettingsWindow, TivanelOffUnticksTheFurtherWindowsRows)
{
    // Rows are appended to the Windows list model directly, each a derived entry from the Windows
    // catalog.
    CatalogListModel* windows = form->Tabs().Model(CatalogList::Windows);
    struct Row {
        const char* id;
        const char* derived;
        bool ticked;
        bool stays;
    };
    // Order counts: w-inst-0 is unticked, so w-inst-1 is the first ticked installer and stays, and
    // w-pe-1 is the first ticked PE. w-inst-2, w-pe-2 and w-inst-3 go, while w-seven is another
    // kind and stays.
    const Row rows[] = {
        {"w-inst-0", "Windows_installer_DER", false, false}, // not ticked: not the one kept
        {"w-inst-1", "Windows_installer_DER", true, true},   {"w-pe-1", "WindowsPE_2_DER", true, true},
        {"w-inst-2", "Windows_installer_DER", true, false},  {"w-seven", "Windows_7_DER", true, true},
        {"w-pe-2", "WindowsPE_2_DER", true, false},          {"w-inst-3", "Windows_installer_DER", true, false},
    };
    for (const Row& r : rows) {
        auto e = std::make_shared<Software>();
        e->ID = r.id;
        e->Name = r.id;
        e->IsDerived = true;
        e->Derivata = r.derived;
        e->CatalogFile = "QEB_WIN.xml";
        // Bound to a small image, so a tick selects it.
        e->IsoPath = app.path() + "/ISO/";
        e->IsoFileName = QString(r.id) + ".iso";
        // A real file under the ISO folder binds each row to an image, so ticking it also puts it
        // in the selection.
        WriteWholeFile(e->IsoPath + e->IsoFileName, "image");
        windows->Append(e);
        if (r.ticked) {
            windows->SetChecked(e->ID, true);
            // The model's mark and the selection are set separately, as a click on the list would
            // set both.
            form->Selection().ItemChecked(e, true);
        }
    }
    item("MenuUSBDisabTivanel")->toggle();
    form->Settings().MenuUSBDisabTivanelClick();
    ASSERT_TRUE(checked("MenuUSBDisabTivanel"));
    QStringList selected;
    for (const SoftwarePtr& e : form->Selection().SelectedSoftware())
        selected << e->ID;
    for (const Row& r : rows) {
        SCOPED_TRACE(r.id);
        // Kept means still ticked and still selected. Rows that were never ticked stay neither.
        EXPECT_EQ(windows->IsChecked(QString(r.id)), r.ticked && r.stays);
        EXPECT_EQ(selected.contains(r.id), r.ticked && r.stays);
    }
    // Switching it on again leaves the marks as they are.
    item("MenuUSBDisabTivanel")->toggle();
    form->Settings().MenuUSBDisabTivanelClick();
    EXPECT_TRUE(windows->IsChecked(QString("w-inst-1")));
}

TEST_F(SettingsWindow, FontSizesOnTheListedControls)
{
    struct Case {
        const char* stored; // nullptr: no key
        const char* item;
        int applied;
        const char* afterwards; // nullptr: key removed
    };
    // The rows show the results as applied: 24 is not raised and 2 is not lowered, while 14 goes
    // up to 16 and 9 down to 7. With no key, decrease gives 10 and increase gives 12. Reset
    // applies StartPointSize and removes the key.
    const Case cases[] = {
        {"24", "MenuFontIncrease", 24, "24"},
        {"2", "MenuFontDecrease", 2, "2"},
        {nullptr, "MenuFontDecrease", 10, "10"},
        {nullptr, "MenuFontIncrease", 12, "12"},
        {"14", "MenuFontIncrease", 16, "16"},
        {"9", "MenuFontDecrease", 7, "7"},
        {"14", "MenuFont25", 8, "8"},
        {"14", "MenuFont50", 6, "6"},
        {"14", "MenuFontReset", SettingsController::StartPointSize, nullptr},
    };
    // Every control listed here must carry the new size. A missing control is reported, and the
    // loop goes on with the others.
    const char* controls[] = {"ListAntivirus", "AVSearch",   "LNXComboCat", "ListSoftEng",    "ListDownload", "NumDL",
                              "startDL",       "ReportEdit", "USBCombo",    "btnClearReport", "Status"};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.item) + " from " + (c.stored ? c.stored : "none"));
        // Each case starts from the size written here, or from no key at all, not from the
        // previous case's result.
        if (c.stored)
            Ini().WriteString("Settings", "textsize", c.stored);
        else
            Ini().DeleteKey("Settings", "textsize");
        Trigger(c.item);
        for (const char* name : controls) {
            auto* w = form->findChild<QWidget*>(name);
            if (!w) {
                ADD_FAILURE() << "no control " << name;
                continue;
            }
            EXPECT_EQ(w->font().pointSize(), c.applied) << name;
        }
        if (c.afterwards)
            EXPECT_EQ(Ini().ReadString("Settings", "textsize"), c.afterwards);
        else
            EXPECT_FALSE(Ini().ValueExists("Settings", "textsize"));
    }
    // The stored size comes back at the next start, and an activation keeps it.
    Ini().WriteString("Settings", "textsize", "13");
    Start();
    form->FormActivate();
    // ListLinux is not in the list above, yet after a restart and an activation it carries the
    // stored 13.
    EXPECT_EQ(form->findChild<QWidget*>("ListLinux")->font().pointSize(), 13);
}

TEST_F(SettingsWindow, ToolTips)
{
    // The first activation gives the tool-tips, with no translation there.
    form->FormActivate();
    struct Case {
        const char* name;
        QString tip;
    };
    for (const Case& c : {Case{"creaUSB", "Create VELKO USB"}, Case{"creaISO", "Create VELKO ISO"},
                          Case{"ImageTestISO", "Test ISO with QEMU"}, Case{"closeAll", "Exit from VELKO"},
                          Case{"NumDL", "Number of simultaneous downloads"}, Case{"ImageLNX", "Linux"},
                          Case{"BurnISO", "Burn ISO"}, Case{"LogoImage", "Open VELKO's web site"}}) {
        QObject* o = form->findChild<QObject*>(c.name);
        ASSERT_NE(o, nullptr) << c.name;
        // Read as a property so the check works for widgets and actions alike. BurnISO is checked
        // again below as a menu item.
        EXPECT_EQ(o->property("toolTip").toString(), c.tip) << c.name;
    }
    EXPECT_EQ(item("BurnISO")->toolTip(), "Burn ISO");
}

namespace {

// A program folder with a dot in its path and four translation files.
struct LanguageFolder {
    // Removed with the object, together with the whole program folder.
    QTemporaryDir tmp;
    QString appDir;
    LanguageFolder()
    {
        // The dot in the folder name checks that the language code is taken from the file name,
        // not from the path.
        appDir = tmp.path() + "/velko.3.4";
        QDir().mkpath(appDir + "/CFG");
        QDir().mkpath(appDir + "/log");
        QDir().mkpath(appDir + "/languages");
        // Only x.it.po and x.de.po give menu entries. x.po has no code, and x.it.utf8.po has two
        // parts after the name.
        QFile::copy(AssembledProgramFolder() + "/languages/velko.it.po", appDir + "/languages/x.it.po");
        WriteWholeFile(appDir + "/languages/x.de.po",
                       "msgctxt \"MenuUSBTimeout\"\nmsgid \"Set boot timeout\"\nmsgstr \"Boot-Timeout setzen\"\n");
        WriteWholeFile(appDir + "/languages/x.po", "");
        WriteWholeFile(appDir + "/languages/x.it.utf8.po", "");
    }
    // Returns the entry texts of the Language menu in menu order.
    QStringList Items(TFormMain& form) const
    {
        QStringList codes;
        for (QAction* a : form.findChild<QMenu*>("MenuLingua")->actions())
            codes << a->text();
        return codes;
    }
};

} // namespace

TEST_F(SettingsWindow, LanguageMenuChoiceAppliesAtOnceAndStaysOverActivations)
{
    LanguageFolder lang;
    Start(lang.appDir);
    // Program arguments with no --lang, so only the stored language counts.
    form->Settings().SetArguments({"velko"});
    form->FormActivate();
    // Only de and it are listed, from the two files with a plain code.
    EXPECT_EQ(lang.Items(*form), QStringList({"de", "it"}));
    EXPECT_EQ(item("MenuUSBTimeout")->text(), "Set boot timeout");

    // The choice is stored at once and the translated captions apply before any new activation.
    form->findChild<QAction*>("MenuLingua_it")->trigger();
    EXPECT_EQ(IniFile(lang.appDir + "/CFG/VELKO.ini").ReadString("Settings", "language"), "it");
    EXPECT_EQ(item("MenuUSBTimeout")->text(), "Imposta timeout di avvio") << "applied at once";

    // A later activation keeps Italian, and also translates titles, tool-tips, buttons and combo
    // entries.
    form->FormActivate();
    EXPECT_EQ(item("MenuUSBTimeout")->text(), "Imposta timeout di avvio");
    EXPECT_EQ(form->findChild<QMenu*>("MenuLingua")->title(), "Lingua");
    EXPECT_EQ(form->findChild<QMenu*>("MenuFile")->title(), "File");
    EXPECT_EQ(item("MenuFileExit")->text(), "Esci");
    EXPECT_EQ(item("BurnISO")->toolTip(), "Masterizza ISO");
    EXPECT_EQ(form->findChild<QObject*>("creaUSB")->property("toolTip").toString(), "Crea VELKO USB");
    auto* startDl = form->findChild<QPushButton*>("startDL");
    ASSERT_NE(startDl, nullptr);
    EXPECT_EQ(startDl->text(), "AVVIA");
    EXPECT_EQ(form->findChild<QComboBox*>("AVComboSt")->itemText(1), "Disponibile");
    EXPECT_TRUE(form->findChild<QAction*>("MenuLingua_it")->isChecked());
    // Messages follow too, and Qt's own texts through the translator.
    EXPECT_EQ(Tr(rsinvalidfn), "Formato numerico non valido");
    // Qt's own texts go through the installed translator, so a standard button caption follows
    // too.
    EXPECT_EQ(QCoreApplication::translate("QDialogButtonBox", "Save"), "Salva");

    // Back to English through the menu: captions return at the activation.
    Start(lang.appDir);
    form->FormActivate();
    EXPECT_EQ(item("MenuUSBTimeout")->text(), "Imposta timeout di avvio") << "the stored language";
    form->findChild<QAction*>("MenuLingua_de")->trigger();
    form->FormActivate();
    EXPECT_EQ(item("MenuUSBTimeout")->text(), "Boot-Timeout setzen");
    // de translates only one entry. Everything else, such as Exit and START, falls back to
    // English.
    EXPECT_EQ(item("MenuFileExit")->text(), "Exit") << "untranslated in de: English";
    EXPECT_EQ(form->findChild<QPushButton*>("startDL")->text(), "START");
}

TEST_F(SettingsWindow, LanguageFromTheCommandLineWhenNoneIsStored)
{
    LanguageFolder lang;
    Start(lang.appDir);
    // The command-line language applies and is ticked in the menu, but is not written to
    // VELKO.ini.
    form->Settings().SetArguments({"velko", "--lang", "de"});
    form->FormActivate();
    EXPECT_EQ(item("MenuUSBTimeout")->text(), "Boot-Timeout setzen");
    EXPECT_TRUE(form->findChild<QAction*>("MenuLingua_de")->isChecked());
    EXPECT_FALSE(IniFile(lang.appDir + "/CFG/VELKO.ini").ValueExists("Settings", "language"));
}

TEST_F(SettingsWindow, BrokenTranslationFallsBackWithoutACrash)
{
    LanguageFolder lang;
    // Two entries whose placeholders differ from their msgid, and one with an unterminated msgid
    // string. Only the Refresh entry is well formed.
    WriteWholeFile(lang.appDir + "/languages/x.it.po",
                   "msgctxt \"rshinttestqemu\"\nmsgid \"Test %s with QEMU\"\nmsgstr \"Prova con QEMU\"\n\n"
                   "msgctxt \"rshintcreavelko\"\nmsgid \"Create VELKO %s\"\nmsgstr \"Crea %s %s\"\n\n"
                   "msgctxt \"MenuFileExit\"\nmsgid \"Exit\nmsgstr \"Esci\"\n\n"
                   "msgctxt \"MenuFileRefresh\"\nmsgid \"Refresh\"\nmsgstr \"Aggiorna\"\n");
    // Stored before Start so the window loads Italian from the file.
    IniFile(lang.appDir + "/CFG/VELKO.ini").WriteString("Settings", "language", "it");
    Start(lang.appDir);
    form->FormActivate();
    EXPECT_EQ(item("MenuFileRefresh")->text(), "Aggiorna");
    // The bad Exit entry is skipped, and so are both entries with mismatched placeholders: their
    // tool-tips stay in English.
    EXPECT_EQ(item("MenuFileExit")->text(), "Exit") << "the malformed entry is skipped";
    EXPECT_EQ(form->findChild<QObject*>("ImageTestISO")->property("toolTip").toString(), "Test ISO with QEMU");
    EXPECT_EQ(form->findChild<QObject*>("creaUSB")->property("toolTip").toString(), "Create VELKO USB");
}

TEST_F(SettingsWindow, ConnectivityCheckAtActivationGatesTheUpdateExchange)
{
    int exchanges = 0;
    // The update controller is unhooked and replaced by a counter that calls done at once, so no
    // real exchange takes place.
    QObject::disconnect(form.get(), &TFormMain::updateExchangeDue, &form->Updates(), nullptr);
    QObject::connect(form.get(), &TFormMain::updateExchangeDue, form.get(), [&](const std::function<void()>& done) {
        ++exchanges;
        done();
    });
    QSignalSpy checked(&form->Settings(), &SettingsController::connectivityChecked);
    form->FormActivate();
    // The status line is set at activation, before the check has answered.
    EXPECT_EQ(form->StatusPanelText(1), "Checking Internet connection...");
    // No exchange runs before a positive answer.
    EXPECT_EQ(exchanges, 0) << "not before the check said yes";
    ASSERT_TRUE(checked.wait(20000));
    EXPECT_TRUE(checked.first().first().toBool());
    EXPECT_EQ(exchanges, 1);

    // No answer: no exchange, and the window went on meanwhile.
    QTemporaryDir bin;
    // A ping that waits 0.2 s and then fails, put first on PATH so the check finds it before the
    // system one.
    WriteWholeFile(bin.path() + "/ping", "#!/bin/sh\nsleep 0.2\nexit 1\n");
    QFile::setPermissions(bin.path() + "/ping", QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    const QByteArray path = qgetenv("PATH");
    qputenv("PATH", bin.path().toLocal8Bit() + ":" + path);
    checked.clear();
    // A 20 ms timer counts event-loop turns. Ticks during the wait show the window was not blocked
    // while the check ran.
    int ticks = 0;
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, [&] { ++ticks; });
    timer.start(20);
    // Refreshing the list starts another check.
    form->refreshListClick();
    const bool ended = checked.wait(20000);
    // PATH is restored before the ASSERT, so a failed wait does not leave the fake ping in place
    // for later tests.
    qputenv("PATH", path);
    ASSERT_TRUE(ended);
    EXPECT_FALSE(checked.first().first().toBool());
    EXPECT_GT(ticks, 0);
    // A failed check leaves the exchange count at the one from before.
    EXPECT_EQ(exchanges, 1);
}

// A language chosen while the connectivity check runs: the check's line in
// the status bar, shown in the language of before, still goes when the
// check ends.
TEST_F(SettingsWindow, TheCheckLineGoesAlsoAfterALanguageChosenMeanwhile)
{
    LanguageFolder lang;
    Start(lang.appDir);
    QSignalSpy checked(&form->Settings(), &SettingsController::connectivityChecked);
    form->FormActivate();
    // The check line is shown in English, the language in use before the switch.
    ASSERT_EQ(form->StatusPanelText(1), "Checking Internet connection...");
    // The check ends in the event loop, so it still runs here.
    form->findChild<QAction*>("MenuLingua_it")->trigger();
    ASSERT_EQ(item("MenuFileExit")->text(), "Esci");
    ASSERT_TRUE(checked.wait(20000));
    // After the language change, the check's end still clears the line.
    EXPECT_EQ(form->StatusPanelText(1), "");
}

// The picture of the closing note: the window in Italian with its Language
// menu open and the boot-timeout dialog over it. Saved where
// VELKO_SCREENSHOT_DIR points (docs/screenshots when made for the repository).
TEST_F(SettingsWindow, PictureOfLanguageMenuAndTimeoutDialog)
{
    LanguageFolder lang;
    // An English translation file is also put in the folder, next to the Italian one.
    QFile::copy(AssembledProgramFolder() + "/languages/velko.en.po", lang.appDir + "/languages/velko.en.po");
    IniFile(lang.appDir + "/CFG/VELKO.ini").WriteString("Settings", "language", "it");
    Start(lang.appDir);
    // A fixed version and window size keep the picture the same from one run to the next.
    form->SetProgramVersion("3.4.2");
    form->resize(1100, 760);
    form->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
    form->FormActivate();
    form->ImageAVClick();
    QApplication::processEvents();

    QMenu* menu = form->findChild<QMenu*>("MenuLingua");
    const QRect barItem = form->menuBar()->actionGeometry(menu->menuAction());
    // The menu is opened just under its menu-bar item, grabbed on its own, and closed again before
    // the dialog shows.
    menu->popup(form->menuBar()->mapToGlobal(barItem.bottomLeft()));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(menu));
    const QPixmap menuPicture = menu->grab();
    menu->hide();

    // Built directly for USB instead of through the menu item, so it can be grabbed and closed
    // here. Its title and description come out in Italian.
    TInsertText dialog(lang.appDir, "USB", prompts, form.get());
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    const QPixmap dialogPicture = dialog.grab();
    EXPECT_EQ(dialog.windowTitle(), "Imposta timeout di avvio");
    EXPECT_EQ(dialog.LabelDescr()->text(), "Imposta il timeout, in secondi, per l'avvio USB");
    dialog.close();

    QPixmap picture = form->grab();
    {
        QPainter p(&picture);
        // The menu picture is drawn at its bar item's bottom-left corner, mapped from menu-bar to
        // window coordinates.
        const QPoint menuAt = form->menuBar()->mapTo(form.get(), barItem.bottomLeft());
        p.drawPixmap(menuAt, menuPicture);
        p.setPen(QColor(90, 90, 90));
        p.drawRect(QRect(menuAt, menuPicture.size()).adjusted(0, 0, -1, -1));
        // The dialog with a title bar of its own, as a desktop draws it.
        const int bar = 26;
        // The frame is centred with the 26-pixel bar counted in. For a 1100×760 window and a
        // 400×200 dialog it starts at x 350, y 254, and is 400×226.
        const QRect frame(QPoint((picture.width() - dialogPicture.width()) / 2,
                                 (picture.height() - dialogPicture.height()) / 2 - bar),
                          QSize(dialogPicture.width(), dialogPicture.height() + bar));
        // A shadow offset by 4 pixels down and right is drawn first, then the bar, its title, the
        // dialog below the bar and a border.
        p.fillRect(frame.adjusted(4, 4, 4, 4), QColor(0, 0, 0, 60));
        p.fillRect(QRect(frame.topLeft(), QSize(frame.width(), bar)), QColor(232, 232, 232));
        p.setPen(Qt::black);
        p.drawText(QRect(frame.topLeft(), QSize(frame.width(), bar)), Qt::AlignCenter, dialog.windowTitle());
        p.drawPixmap(frame.topLeft() + QPoint(0, bar), dialogPicture);
        p.setPen(QColor(60, 60, 60));
        p.drawRect(frame.adjusted(0, 0, -1, -1));
    }
    EXPECT_FALSE(picture.isNull());
    const QString folder = qEnvironmentVariable("VELKO_SCREENSHOT_DIR");
    // The picture is saved only when VELKO_SCREENSHOT_DIR is set. Otherwise it is only checked to
    // be non-null.
    if (!folder.isEmpty()) {
        EXPECT_TRUE(picture.save(folder + "/settings-language.png"));
    }
}
