// The selection in the window: ticks through the lists' models, what the
// window shows for them, the persistence dialog, the popups' selection items,
// drops with QMimeData, and the selection coming back at start-up.
#include "catalog_tabs_fixture.h"
#include "chosen_drive.h"
#include "fake_ping.h"
#include "core/catalog_lookups.h"
#include "core/drive_files.h"
#include "core/ini.h"
#include "core/iso_lists.h"
#include "core/utils.h"
#include "core/write_behind.h"
#include "dialogs/setpersistence.h"
#include "mainwindow/controllers/download_controller.h"
#include "mainwindow/controllers/selection.h"
#include "mainwindow/formmain_startup.h"
#include "mainwindow/pages/shape_image.h"
#include "../window_logic/selection_fixture.h"
#include "drop_urls.h"
#include "window_fixture.h"
#include "wait_for.h"

#include <QAction>
#include <QApplication>
#include <QDropEvent>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QPainter>
#include <QPushButton>
#include <QTest>
#include <QTimer>

namespace {

// Reads the colour the label draws its text with, which the space checks compare against red,
// green and the window's own colour.
QColor TextColour(QLabel* label) { return label->palette().color(QPalette::WindowText); }

// Answers the persistence dialog once it shows: types the size into its
// edit, leaves it, and saves; keeps a picture of it.
struct PersistenceAnswerer {
    // The size is kept as typed, without the " Mb" that the dialog adds.
    explicit PersistenceAnswerer(const QString& size) : typed(size) {}
    QString typed;
    QPixmap picture;
    bool answered = false;
    // Posts the first Poll to the event loop rather than calling it, so that it runs while the
    // tick that opens the dialog is still inside its call. The test reads answered right after the
    // tick returns, so the dialog must be answered from there.
    void Arm()
    {
        QTimer::singleShot(0, [this] { Poll(); });
    }
    void Poll()
    {
        // Scans every top-level window for a shown persistence dialog. If none is there yet it
        // tries again in 10 ms with no limit, so answered stays false if the dialog never comes.
        for (QWidget* w : QApplication::topLevelWidgets()) {
            auto* d = qobject_cast<TSetPersistence*>(w);
            if (!d || !d->isVisible())
                continue;
            // Activates the dialog and waits for it, so that the key clicks reach the dialog's
            // edit.
            d->activateWindow();
            EXPECT_TRUE(QTest::qWaitForWindowActive(d));
            auto* edit = d->findChild<QLineEdit*>("EditPersistence");
            edit->setFocus();
            edit->selectAll();
            QTest::keyClicks(edit, typed);
            // Moving focus off the edit is what the check below relies on: after leaving, the edit
            // reads the typed size followed by " Mb".
            d->findChild<QWidget*>("CheckOverwrite")->setFocus();
            QApplication::processEvents();
            EXPECT_EQ(edit->text(), typed + " Mb");
            // The dialog is grabbed before saving, while it is still shown; the start-up test lays
            // this picture over the window's.
            picture = d->grab();
            d->findChild<QPushButton*>("btnSave")->click();
            answered = true;
            return;
        }
        QTimer::singleShot(10, [this] { Poll(); });
    }
};

class SelectionWindowTest : public TabsTest {
protected:
    void SetUp() override
    {
        // The tabs read their controllers from this set. Routing selection, binding and downloads
        // to the form's own controllers makes each tick run the window's real selection logic.
        TabsTest::SetUp();
        // The window's own controllers, not the tabs tests' stand-ins.
        EntryControllers& c = tabs().Controllers;
        c.selection = &form->Selection();
        c.binding = &form->Selection();
        c.downloads = &form->Downloads();
        // The isos folder must exist before MakeFile writes sparse files into it.
        QDir().mkpath(Iso(QString()));
    }
    // An empty name gives the folder path itself, ending in a slash, which is the form IsoPath
    // takes in Bound.
    QString Iso(const QString& name) const { return app.path() + "/isos/" + name; }
    QString MakeFile(const QString& name, qint64 mib) const { return MakeSparseFile(Iso(name), mib); }
    // Binds the entry id to isos/file in iso_loaded.xml, as an earlier run did.
    void Bound(const char* id, const QString& file, qint64 mib)
    {
        // The record is written to iso_loaded.xml with TestDataKey, the same key the checks give
        // ReadIsoList. These tests call Bound before LoadTabs, so the binding is already there
        // when the tabs load.
        MakeFile(file, mib);
        Software s;
        s.ID = id;
        s.IsoFileName = file;
        s.IsoPath = Iso(QString());
        s.IsoVersion = "1.0";
        SaveIsoLoaded(Cfg("iso_loaded.xml"), s, TestDataKey);
    }
    void LoadTabs()
    {
        // Three antivirus rows cover each case the tests need: av-1 is bound through its "rescue*"
        // pattern, av-2 is unbound but has a link to download from, and av-3 has neither.
        TestEntry avBound("av-1", "Rescue Disk");
        avBound.nameIso = "rescue*";
        TestEntry avLinked("av-2", "Cloud Scanner");
        avLinked.link = "http://127.0.0.1:9/cloud.iso";
        TestEntry avPlain("av-3", "Boot Cleaner");
        WriteCatalog("QEB_AVR.xml", CatalogXml("antivirus", {avBound, avLinked, avPlain}));
        TestEntry live("lnx-1", "Live Linux");
        // The linux row's pattern "live-*.iso" decides which dropped file binds to it. The
        // CreaPersistenza rule is spliced into the generated catalog before its closing rules tag.
        live.nameIso = "live-*.iso";
        QByteArray lnx = CatalogXml("linux", {live});
        lnx.replace("</regole>", RuleXml("CreaPersistenza", "persistence|casper-rw") + "</regole>");
        WriteCatalog("QEB_LNX.xml", lnx);
        tabs().LoadAntivirusTab();
        tabs().LoadLinuxTab();
    }
    SoftwarePtr Row(CatalogList list, int row) { return model(list)->Entry(row); }
    // Returns -1 when no row has the ID; the callers here do not check for that.
    int RowOf(CatalogList list, const char* id)
    {
        for (int r = 0; r < model(list)->rowCount(); ++r)
            if (Row(list, r)->ID == id)
                return r;
        return -1;
    }
    // Ticks or unticks a row as the user's click on its box does.
    void Tick(const char* listName, CatalogList list, const char* id, bool on)
    {
        // Works on the model the view shows and finds the row by its entry's ID, so it does not
        // depend on the row numbers of the catalog model. setData with CheckStateRole is what a
        // click on the box sends.
        QAbstractItemModel* shown = view(listName)->model();
        for (int r = 0; r < shown->rowCount(); ++r)
            if (shown->index(r, 0).data(CatalogListModel::EntryRole).value<SoftwarePtr>()->ID == id) {
                // An ASSERT here only leaves this helper; the calling test goes on.
                ASSERT_TRUE(shown->setData(shown->index(r, 0), on ? Qt::Checked : Qt::Unchecked, Qt::CheckStateRole));
                return;
            }
        // Marks the test failed, without stopping it, when no shown row has the ID.
        ADD_FAILURE() << "no row " << id;
    }
    bool Checked(CatalogList list, const char* id) { return model(list)->IsChecked(QString::fromLatin1(id)); }
    QLabel* label(const char* name) { return form->findChild<QLabel*>(name); }
    TShape* shape(const char* name) { return form->findChild<TShape*>(name); }
    QAction* item(const char* name) { return form->Item(name); }
    void Drop(const QList<QUrl>& urls) { DropUrls(form.get(), urls); }
};

} // namespace

TEST_F(SelectionWindowTest, TicksShowSizesBadgesAndPanel)
{
    Bound("av-1", "rescue-2.iso", 600);
    LoadTabs();
    const qint64 base = NewDriveBytes; // MenuUSBEFI is not ticked
    // With nothing ticked, the space label shows only the base size.
    EXPECT_EQ(label("SpazioISO")->text(), FormatSize(double(base)));

    Tick("ListAntivirus", CatalogList::Antivirus, "av-1", true);
    EXPECT_TRUE(Checked(CatalogList::Antivirus, "av-1"));
    ASSERT_EQ(form->SelectedSoftware().size(), 1);
    EXPECT_EQ(form->SelectedSoftware()[0]->ID, "av-1");
    // Ticking the bound row adds its 600 MiB file, 629145600 bytes, to the base.
    EXPECT_EQ(label("SpazioISO")->text(), FormatSize(double(base + 600 * MiB)));
    EXPECT_EQ(label("AVSelect")->text(), "1");
    EXPECT_EQ(label("LabelNAV")->text(), "1");
    EXPECT_FALSE(label("LabelNAV")->isHidden());
    EXPECT_FALSE(shape("ShapeNAV")->isHidden());
    EXPECT_TRUE(shape("ShapeNLNX")->isHidden());
    EXPECT_EQ(form->StatusPanelText(4), "1");
    EXPECT_EQ(TextColour(label("SpazioISO")), form->palette().color(QPalette::WindowText));
    // The tick is written to charger.xml at once: one item now, and none after the untick below.
    EXPECT_EQ(ReadIsoList(Cfg("charger.xml"), {TestDataKey}).size(), 1);

    // A drive with too little room: red; with enough: green.
    QTemporaryDir mount;
    auto drive = std::make_shared<USB_info>();
    drive->MountPoint = mount.path();
    drive->FreeBytes = 100 * MiB;
    drive->Device = "/dev/sdz1";
    // DriveChanged is called after each change of free bytes, so that the colour is worked out
    // again from the new figure.
    ChooseDrive(*form, drive);
    form->Selection().DriveChanged();
    // 100 MiB free is less than the 600 MiB file alone, so the label turns red.
    EXPECT_EQ(TextColour(label("SpazioISO")), QColor(255, 0, 0));
    drive->FreeBytes = 4096 * MiB;
    form->Selection().DriveChanged();
    EXPECT_EQ(TextColour(label("SpazioISO")), QColor(0, 0x80, 0));

    // An unbound row with a link: unticked again, the download offered; off
    // line (no ping reply) the queue says so and its link is never tried.
    {
        // The fake ping holds only inside this block.
        FakeOfflinePing offline;
        Tick("ListAntivirus", CatalogList::Antivirus, "av-2", true);
        // The tick is taken back at once. The wait lets the download queue finish its offline
        // check before the message is read.
        EXPECT_FALSE(Checked(CatalogList::Antivirus, "av-2"));
        VELKO_WAIT_FOR(form->Downloads().Idle(), 30000);
    }
    EXPECT_EQ(prompts->Messages().last(), "Connection absent or limited!");
    // No download list is written when the connection is absent.
    EXPECT_FALSE(writebehind::Exists(Cfg("d_list.xml")));
    // Without a link: unticked, and why.
    Tick("ListAntivirus", CatalogList::Antivirus, "av-3", true);
    EXPECT_FALSE(Checked(CatalogList::Antivirus, "av-3"));
    EXPECT_EQ(prompts->Messages().last(), "Boot Cleaner --> ISO ISO NOT ASSIGNED\nPlease select or download your ISO");

    // Unticking restores the base size, hides the badge and empties charger.xml.
    Tick("ListAntivirus", CatalogList::Antivirus, "av-1", false);
    EXPECT_FALSE(Checked(CatalogList::Antivirus, "av-1"));
    EXPECT_EQ(label("SpazioISO")->text(), FormatSize(double(base)));
    EXPECT_TRUE(label("LabelNAV")->isHidden());
    EXPECT_EQ(form->StatusPanelText(4), "0");
    EXPECT_TRUE(ReadIsoList(Cfg("charger.xml"), {TestDataKey}).isEmpty());
}

TEST_F(SelectionWindowTest, PersistenceYesThroughTheDialogAndNo)
{
    Bound("lnx-1", "live-1.iso", 700);
    LoadTabs();
    // With the EFI menu on, the total starts from the EFI base instead of the plain one.
    item("MenuUSBPersistenceOn")->setChecked(true);
    item("MenuUSBEFI")->setChecked(true);
    form->Selection().LoadSelectionList(Cfg("charger.xml"));

    // The confirm is queued before the tick. The tick asks it, then opens the dialog, which the
    // armed answerer fills with 1024.
    prompts->QueueConfirm(true);
    PersistenceAnswerer answerer("1024");
    answerer.Arm();
    Tick("ListLinux", CatalogList::Linux, "lnx-1", true);
    EXPECT_TRUE(answerer.answered);
    ASSERT_EQ(form->SelectedSoftware().size(), 1);
    EXPECT_EQ(form->SelectedSoftware()[0]->PersistenceSize, "1024");
    // The size is kept on the entry and in charger.xml, not in a persistence.txt.
    EXPECT_FALSE(QFile::exists(Cfg("persistence.txt")));
    // The 1024 MiB persistence file counts in the total next to the 700 MiB ISO.
    EXPECT_EQ(label("SpazioISO")->text(), FormatSize(double(NewDriveBytesEfi + 700 * MiB + 1024 * MiB)));
    EXPECT_EQ(prompts->CallsOf("confirm").last().text, "Do you want add persistence file to Live Linux?");
    EXPECT_TRUE(prompts->Messages().last().startsWith("ISO Live Linux selected,"));
    const QList<IsoListItem> listed = ReadIsoList(Cfg("charger.xml"), {TestDataKey});
    ASSERT_EQ(listed.size(), 1);
    EXPECT_EQ(listed[0].persistence, "1024");

    // Unticked and ticked again, answered No: no size.
    Tick("ListLinux", CatalogList::Linux, "lnx-1", false);
    // Answering No leaves PersistenceSize empty and the total without the 1024 MiB.
    prompts->QueueConfirm(false);
    Tick("ListLinux", CatalogList::Linux, "lnx-1", true);
    ASSERT_EQ(form->SelectedSoftware().size(), 1);
    EXPECT_TRUE(form->SelectedSoftware()[0]->PersistenceSize.isEmpty());
    EXPECT_EQ(label("SpazioISO")->text(), FormatSize(double(NewDriveBytesEfi + 700 * MiB)));
}

TEST_F(SelectionWindowTest, PopupsTickBindAndUnbind)
{
    Bound("av-1", "rescue-2.iso", 600);
    LoadTabs();
    const int bound = RowOf(CatalogList::Antivirus, "av-1");
    const int unbound = RowOf(CatalogList::Antivirus, "av-3");

    // Empty space: no menu.
    EXPECT_FALSE(form->OpenPopupList(CatalogList::Antivirus, -1));
    // A row of -1, or one past the end, opens no menu.
    EXPECT_FALSE(form->OpenPopupList(CatalogList::Antivirus, 99));

    ASSERT_TRUE(form->OpenPopupList(CatalogList::Antivirus, unbound));
    // On an unbound row the chooser reads "Search ISO" and ticking is disabled. Of remove, open,
    // download and delete, only download is offered.
    EXPECT_EQ(item("PopupSelectISO")->text(), "Search ISO");
    EXPECT_EQ(item("PopupItemCheck")->text(), "Select");
    EXPECT_FALSE(item("PopupItemCheck")->isEnabled());
    EXPECT_FALSE(item("PopupRemove")->isVisible());
    EXPECT_FALSE(item("PopupOpenISO")->isVisible());
    EXPECT_TRUE(item("PopupDownload")->isVisible());
    EXPECT_FALSE(item("PopupDelete")->isVisible());

    ASSERT_TRUE(form->OpenPopupList(CatalogList::Antivirus, bound));
    EXPECT_EQ(item("PopupSelectISO")->text(), "Change ISO");
    // A bound row may be ticked and may have its path removed.
    EXPECT_TRUE(item("PopupItemCheck")->isEnabled());
    EXPECT_TRUE(item("PopupRemove")->isVisible());
    item("PopupItemCheck")->trigger();
    EXPECT_TRUE(Checked(CatalogList::Antivirus, "av-1"));
    ASSERT_TRUE(form->OpenPopupList(CatalogList::Antivirus, bound));
    // After the tick, the same item reads "Deselect".
    EXPECT_EQ(item("PopupItemCheck")->text(), "Deselect");

    // "Change ISO": another file, the row shows it and the totals follow.
    MakeFile("rescue-3.iso", 800);
    // QueueFile answers the next file chooser with this path.
    prompts->QueueFile(Iso("rescue-3.iso"));
    item("PopupSelectISO")->trigger();
    EXPECT_EQ(model(CatalogList::Antivirus)->Text(bound, 2), Iso("rescue-3.iso"));
    EXPECT_EQ(model(CatalogList::Antivirus)->Text(bound, 3), FormatSize(800.0 * MiB));
    // av-1 is still ticked, so the total now counts the new 800 MiB file in place of the old 600
    // MiB one.
    EXPECT_EQ(label("SpazioISO")->text(), FormatSize(double(NewDriveBytes + 800 * MiB)));

    // "Search ISO" on the unbound row binds it; a file of size 0 refreshes
    // the row and says so.
    MakeFile("cleaner.iso", 0);
    prompts->QueueFile(Iso("cleaner.iso"));
    // This bind asks for a confirmation first. The empty file then gives the "Unknown Size"
    // message.
    prompts->QueueConfirm(true);
    ASSERT_TRUE(form->OpenPopupList(CatalogList::Antivirus, unbound));
    item("PopupSelectISO")->trigger();
    EXPECT_EQ(model(CatalogList::Antivirus)->Text(unbound, 2), Iso("cleaner.iso"));
    EXPECT_EQ(prompts->Messages().last(), "Unknown Size  0,00 Kb");

    // "Remove ISO Path" on the ticked row: unticked, unbound, row cleared.
    ASSERT_TRUE(form->OpenPopupList(CatalogList::Antivirus, bound));
    item("PopupRemove")->trigger();
    EXPECT_FALSE(Checked(CatalogList::Antivirus, "av-1"));
    EXPECT_FALSE(Row(CatalogList::Antivirus, bound)->IsBound());
    EXPECT_TRUE(model(CatalogList::Antivirus)->Text(bound, 2).isEmpty());
    EXPECT_TRUE(form->SelectedSoftware().isEmpty());
    EXPECT_EQ(label("SpazioISO")->text(), FormatSize(double(NewDriveBytes)));
}

TEST_F(SelectionWindowTest, DroppedFilesBindTheirEntries)
{
    LoadTabs();
    // The files are chosen so that each rule shows. live-12.iso fits "live-*.iso", rescue.ISO has
    // an upper-case extension, stranger.iso fits no pattern, rescue-5.img fits "rescue*", and the
    // ftp URL is not a local file.
    const QString live = MakeFile("live-12.iso", 300);
    const QString capital = MakeFile("rescue.ISO", 1);
    const QString stranger = MakeFile("stranger.iso", 1);
    const QString rescue = MakeFile("rescue-5.img", 40);
    // One confirm is asked per file that finds its entry; two are queued and exactly two are
    // asked.
    prompts->QueueConfirm(true);
    prompts->QueueConfirm(true);
    Drop({QUrl::fromLocalFile(live), QUrl::fromLocalFile(capital), QUrl::fromLocalFile(stranger),
          QUrl::fromLocalFile(rescue), QUrl("ftp://127.0.0.1/rescue-9.iso")});
    // Only the upper-case extension and the non-local URL are reported. A file that fits no entry
    // is passed over without a message, and an .img file is accepted.
    EXPECT_EQ(prompts->Messages(), QStringList({"Incorrect file format: " + capital,
                                                "Incorrect file format: ftp://127.0.0.1/rescue-9.iso"}));
    EXPECT_EQ(prompts->CallsOf("confirm").size(), 2);
    const int liveRow = RowOf(CatalogList::Linux, "lnx-1");
    EXPECT_EQ(model(CatalogList::Linux)->Text(liveRow, 2), live);
    EXPECT_EQ(model(CatalogList::Antivirus)->Text(RowOf(CatalogList::Antivirus, "av-1"), 2), rescue);
    // Both binds are stored in iso_loaded.xml.
    const QList<IsoListItem> bound = ReadIsoList(Cfg("iso_loaded.xml"), {TestDataKey});
    EXPECT_EQ(bound.size(), 2);
}

// Refresh and start-up: the selection comes back from charger.xml by ID.
TEST_F(SelectionWindowTest, RefreshRestoresTheSelection)
{
    Bound("av-1", "rescue-2.iso", 600);
    Bound("lnx-1", "live-1.iso", 100);
    LoadTabs();
    // Ticking writes both entries to charger.xml.
    Tick("ListAntivirus", CatalogList::Antivirus, "av-1", true);
    Tick("ListLinux", CatalogList::Linux, "lnx-1", true);
    // Loading a list file that does not exist empties the selection. charger.xml still holds both
    // ticks, as the reload below shows.
    form->Selection().LoadSelectionList(Cfg("none.xml"));
    EXPECT_TRUE(form->SelectedSoftware().isEmpty());
    // The tabs are reloaded before the selection, so the restored ticks land on the fresh models.
    tabs().LoadAntivirusTab();
    tabs().LoadLinuxTab();
    form->LoadSelectionList(Cfg("charger.xml"));
    EXPECT_EQ(form->SelectedSoftware().size(), 2);
    EXPECT_TRUE(Checked(CatalogList::Antivirus, "av-1"));
    EXPECT_TRUE(Checked(CatalogList::Linux, "lnx-1"));
    // Panel 4 counts everything selected, while LNXSelect counts only the linux entries.
    EXPECT_EQ(form->StatusPanelText(4), "2");
    EXPECT_EQ(label("LNXSelect")->text(), "1");
}

// The program's own start-up on a copy of the program folder finds the
// selection and the bindings of the last run; it also takes the picture of
// ticked rows, sizes and the persistence dialog.
TEST(SelectionStartup, StartUpFindsSelectionAndBindingsBack)
{
    AppCopy app;
    IniFile(app.cfg("VELKO.ini")).WriteString("Settings", "UEFI", "GRUB2"); // not a first start
    // One prompts object serves both the context used to write the files and the form, so
    // start-up's messages can be printed on failure.
    auto prompts = std::make_shared<ScriptedPrompts>();
    QTemporaryDir isos;
    struct Bind {
        const char* id;
        const char* file;
        qint64 mib;
    };
    const Bind binds[] = {{"s-lnx-debian-live-01", "debian-live-12.8.0-amd64-kde.iso", 3100},
                          {"s-lnx-archlinux-01", "archlinux-2024.12.01-x86_64.iso", 1200},
                          {"s-lnx-tails-01", "tails-amd64-6.10.iso", 1400}};
    {
        // This context is made only for its data key, which is the key start-up reads the files
        // with.
        ProgramContext ctx = MakeProgramContext(app.path(), prompts);
        for (const Bind& b : binds) {
            MakeSparseFile(isos.path() + "/" + b.file, b.mib);
            Software s;
            s.ID = b.id;
            s.IsoFileName = b.file;
            s.IsoPath = isos.path() + "/";
            SaveIsoLoaded(app.cfg("iso_loaded.xml"), s, ctx.keys.dataKey);
        }
        Software first;
        first.ID = binds[0].id;
        first.CatalogFile = "QEB_LNX.xml";
        // Only the first binding is written to charger.xml, with its size in bytes, so start-up
        // should tick exactly one row.
        AddToIsoList(app.cfg("charger.xml"), first, binds[0].mib * MiB, ctx.keys.dataKey);
    }
    TFormMain form(MakeProgramContext(app.path(), prompts));
    // A false result means start-up failed; the messages it gave are printed.
    ASSERT_TRUE(FormCreate(form, QDate::currentDate())) << AllMessages(*prompts).toStdString();
    ASSERT_EQ(form.SelectedSoftware().size(), 1);
    EXPECT_EQ(form.SelectedSoftware()[0]->ID, binds[0].id);
    CatalogListModel* lnxModel = form.Tabs().Model(CatalogList::Linux);
    int ticked = 0;
    // Each row with a binding must show its file name again, and the ticked rows are counted
    // across the whole list.
    for (int r = 0; r < lnxModel->rowCount(); ++r) {
        const SoftwarePtr e = lnxModel->Entry(r);
        for (const Bind& b : binds) {
            if (e->ID == b.id) {
                EXPECT_EQ(e->IsoFileName, b.file);
            }
        }
        ticked += lnxModel->IsChecked(r) ? 1 : 0;
    }
    EXPECT_EQ(ticked, 1);
    // The base follows whatever EFI state start-up read.
    const qint64 base = form.Item("MenuUSBEFI")->isChecked() ? NewDriveBytesEfi : NewDriveBytes;
    EXPECT_EQ(form.findChild<QLabel*>("SpazioISO")->text(), FormatSize(double(base + 3100 * MiB)));

    // The second one ticked by the user, with a persistence file of 2048 MB;
    // the picture shows the ticked rows, the sizes and the dialog.
    form.Item("MenuUSBPersistenceOn")->setChecked(true);
    // Only the tails entry gets CanPersist, so only its tick asks about persistence; the one
    // ticked before it binds without a dialog.
    for (int r = 0; r < lnxModel->rowCount(); ++r)
        if (lnxModel->Entry(r)->ID == binds[2].id)
            lnxModel->Entry(r)->CanPersist = true;
    form.ImageClick(2);
    form.resize(1280, 800);
    form.show();
    // One confirm is queued for the one question that is asked.
    prompts->QueueConfirm(true);
    PersistenceAnswerer answerer("2048");
    answerer.Arm();
    // The rows are ticked through the catalog model itself and in order, so the persistent entry
    // ends up third in the selection.
    for (const Bind& b : {binds[1], binds[2]}) {
        for (int r = 0; r < lnxModel->rowCount(); ++r)
            if (lnxModel->Entry(r)->ID == b.id)
                lnxModel->setData(lnxModel->index(r, 0), Qt::Checked, Qt::CheckStateRole);
    }
    EXPECT_TRUE(answerer.answered);
    ASSERT_EQ(form.SelectedSoftware().size(), 3);
    EXPECT_EQ(form.SelectedSoftware()[2]->PersistenceSize, "2048");
    // Several rounds of posted and pending events let the window lay itself out and repaint before
    // it is grabbed.
    for (int i = 0; i < 3; ++i) {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
    }
    QPixmap window = form.grab();
    QPainter painter(&window);
    const QPixmap& dialog = answerer.picture;
    // Below the rows, beside the size box it changes.
    const QPoint at(window.width() / 2 + 40, window.height() - dialog.height() - 160);
    painter.fillRect(QRect(at + QPoint(4, 4), dialog.size()), QColor(0, 0, 0, 90));
    painter.drawPixmap(at, dialog);
    painter.end();
    QDir().mkpath(QStringLiteral(VELKO_BINARY_DIR) + "/screenshots");
    // The image is written under the build folder's screenshots directory, which is created first.
    EXPECT_TRUE(window.save(QStringLiteral(VELKO_BINARY_DIR) + "/screenshots/selection-binding.png"));
    form.close();
}
