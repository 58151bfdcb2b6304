// The disc burner as the user meets it: the report tab's burner box, the
// toolbar's burn image and ISO > Burn ISO, offscreen, with cdrskin on a
// file-backed emulated drive (scan recorded, every other step real) and the
// questions answered by scripted prompts.
#include "core/ini.h"
#include "core/po_file.h"
#include "emulated_burner.h"
#include "fake_sudo.h"
#include "mainwindow/controllers/burner_controller.h"
#include "mainwindow/formmain.h"
#include "mainwindow/formmain_startup.h"
#include "mainwindow/pages/shape_image.h"
#include "report_view.h"
#include "window_fixture.h"
#include "wait_for.h"

#include <QAction>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTest>
#include <gtest/gtest.h>

namespace {
// The password holds a blank, a semicolon and a "$(...)" sequence, characters a shell treats
// specially; the search test checks that it reaches sudo as a password but never shows up on a
// command line.
const QByteArray kPassword = "s3cret pw;$(x)";

// One offscreen main window wired to the fake sudo and the emulated burner. The members are built
// in declaration order, so app and scripted must come before form, whose context is made from
// both; prompts is only a second name for the shared scripted object.
struct BurnerWindow {
    AppCopy app;
    FakeSudo sudo{kPassword};
    EmulatedBurner burner;
    std::shared_ptr<ScriptedPrompts> scripted = std::make_shared<ScriptedPrompts>();
    TFormMain form{MakeProgramContext(app.path(), scripted)};
    ScriptedPrompts& prompts = *scripted;

    // The order matters: the fake sudo is prepared for the emulated drive first. Then the burner
    // is installed into the form's program context. Last, the burner controller is pointed at the
    // emulated tool, so every later search or burn goes through it.
    BurnerWindow()
    {
        EmulatedBurner::Prepare(sudo);
        burner.Install(form.Program());
        form.Burner().SetTool(EmulatedBurner::Tool());
    }
    // Looks the item up through the form's own item table, so a wrong name fails inside form.Item
    // and not here.
    bool Enabled(const char* item) const { return form.Item(item)->isEnabled(); }
    TImage* Image(const char* name) const { return form.findChild<TImage*>(name); }
    // Returns the combo's entries in their list order; an empty list means the combo holds no
    // items.
    QStringList Items(const char* combo) const
    {
        QStringList out;
        auto* c = form.findChild<QComboBox*>(combo);
        for (int i = 0; i < c->count(); ++i)
            out << c->itemText(i);
        return out;
    }
    QString Edit(const char* name) const { return form.findChild<QLineEdit*>(name)->text(); }
    QString Status() const { return form.findChild<QLabel*>("Status")->text(); }
    // Clicks and waits until the query it started has been shown.
    [[nodiscard]] bool Query(const std::function<void()>& click)
    {
        // The spy is made before the click. A query that ends while the click is still being
        // handled is therefore recorded instead of missed.
        QSignalSpy done(&form.Burner(), &BurnerController::queryFinished);
        click();
        // Gives the query up to a minute; returns false if queryFinished never arrives in that
        // time.
        return done.wait(60000);
    }
    [[nodiscard]] bool Search()
    {
        // Clicks the burner box's search image, not the menu item, so the box's mouse handling is
        // covered too.
        return Query([this] { QTest::mouseClick(Image("ImageSearchBurn"), Qt::LeftButton); });
    }
    // Triggers the item and waits for the job's end and its closing texts.
    [[nodiscard]] testing::AssertionResult Job(const char* item)
    {
        // The spy exists before the trigger, so a job that ends quickly is still caught by the
        // wait below.
        QSignalSpy ended(&form.Burner(), &BurnerController::jobFinished);
        form.Item(item)->trigger();
        // A burn can take a while on the emulated drive, so up to two minutes are allowed before
        // the job is reported as stuck.
        if (!ended.wait(120000))
            return testing::AssertionFailure() << item << ": the job did not end";
        // jobFinished alone is not enough: the status and report texts are written after it, so
        // this also waits until the status reads "Finish".
        return Ready();
    }
    // The status label says the job is over (its last event).
    [[nodiscard]] testing::AssertionResult Ready() const { return VELKO_WAITED_FOR(Status() == "Finish", 10000); }
    // The burn controls: items, image, shape, speed list.
    void ExpectBurnControls(bool on) const
    {
        EXPECT_EQ(Enabled("BurnISO"), on);
        EXPECT_EQ(Image("CDburn")->isEnabled(), on);
        // The burn image shows its state through its shape as well: a solid fill when usable and
        // no brush at all when off.
        EXPECT_EQ(Image("CDburn")->shape()->brushStyle(), on ? Qt::SolidPattern : Qt::NoBrush);
        EXPECT_EQ(form.findChild<QComboBox*>("ComboVelox")->isEnabled(), on);
    }
};
} // namespace

// A new window after LoadConfig, before any search: only the search and media info items are live,
// and both combos are empty.
TEST(BurnerWindow, StartsWithTheBurnControlsOffAndTheItemsUnderIsoBurnIso)
{
    BurnerWindow w;
    w.form.LoadConfig();
    auto* burnMenu = w.form.findChild<QMenu*>("MenuISOBurn");
    ASSERT_NE(burnMenu, nullptr);
    EXPECT_EQ(burnMenu->title(), "Burn ISO");
    // The Burn ISO submenu must hang under the ISO menu through its own menu action, not be a
    // separate top-level menu.
    EXPECT_TRUE(w.form.findChild<QMenu*>("MenuISO")->actions().contains(burnMenu->menuAction()));
    QStringList captions;
    // Each entry is written as objectName=text, so the one comparison checks names, captions and
    // order together.
    for (QAction* a : burnMenu->actions())
        captions << a->objectName() + "=" + a->text();
    EXPECT_EQ(captions, (QStringList{"searchBurn=Search Burner", "MediaInfo=Check media info", "eraseDisk=Erase",
                                     "BurnISO=Burn ISO"}));
    EXPECT_TRUE(w.Enabled("searchBurn"));
    EXPECT_TRUE(w.Enabled("MediaInfo"));
    // Erase stays off until a search has found a drive.
    EXPECT_FALSE(w.Enabled("eraseDisk"));
    w.ExpectBurnControls(false);
    EXPECT_TRUE(w.Items("ComboBurner").isEmpty());
    EXPECT_FALSE(w.form.findChild<QComboBox*>("ComboBurner")->isEnabled());
    EXPECT_TRUE(w.Items("ComboVelox").isEmpty());
}

TEST(BurnerWindow, SearchShowsTheEmulatedDriveAndAutoSpeedThenMediaInfoRepeats)
{
    // A search with the password typed into the scripted text prompt, followed by a media info
    // query on the drive it found.
    BurnerWindow w;
    w.form.resize(1100, 760);
    w.form.show();
    // Nothing holds the password yet, so the search must ask for it; this queued text is the
    // answer.
    w.prompts.QueueText(QString::fromUtf8(kPassword));
    // The search clears the report before writing, which the check on "an older report" below
    // relies on.
    w.form.AddReportLine("an older report");
    ASSERT_TRUE(w.Search());
    // After the search, the window has switched to the report tab.
    EXPECT_EQ(w.form.findChild<QStackedWidget*>("PageControl")->currentWidget()->objectName(), "TabREP");
    EXPECT_EQ(w.form.BurnerDevice(), w.burner.Device());
    EXPECT_EQ(w.Edit("VendorBR"), "YOYODYNE");
    EXPECT_EQ(w.Edit("ModelBR"), "WARP DRIVE");
    // The emulated drive prints no "D-RW" line: not confirmed as a writer.
    EXPECT_TRUE(w.Items("ComboBurner").isEmpty());
    EXPECT_EQ(w.Items("ComboVelox"), QStringList{"Auto"});
    EXPECT_EQ(w.form.findChild<QComboBox*>("ComboVelox")->currentText(), "Auto");
    w.ExpectBurnControls(true);
    EXPECT_TRUE(w.Enabled("eraseDisk"));
    EXPECT_TRUE(w.Enabled("MediaInfo"));
    EXPECT_TRUE(w.Enabled("searchBurn"));
    const QString report = w.form.ReportText();
    EXPECT_FALSE(report.contains("an older report"));
    // The report must begin with the search's first line, which confirms that nothing from before
    // the search is left.
    EXPECT_TRUE(report.startsWith(" ...Check presence burner:"));
    for (const char* text :
         {" Burner not found", " Class: Unknownclass(profile0xFFFF)", " Type: stdio", " Status: empty", " Auto"})
        EXPECT_TRUE(report.contains(text)) << text;
    // Exactly one text prompt: the password is asked once and then kept for the later steps of the
    // search.
    EXPECT_EQ(w.prompts.CallsOf("askText").size(), 1);
    EXPECT_TRUE(w.sudo.Passwords().contains(kPassword));
    EXPECT_FALSE(w.sudo.CmdLines().contains("s3cret"));

    // Check media info: the media query again, on the address found.
    const int before = w.burner.Calls().size();
    ASSERT_TRUE(w.Query([&w] { w.form.Item("MediaInfo")->trigger(); }));
    const QList<QStringList> calls = w.burner.Calls().mid(before);
    ASSERT_EQ(calls.size(), 1);
    // A single run with the emulated-drive flag, the media info option and the device address that
    // the search found.
    EXPECT_EQ(calls[0], (QStringList{"--allow_emulated_drives", "-media-info", "dev=" + w.burner.Device()}));
    // Two media info sections: one written by the search itself and one by this repeat.
    EXPECT_EQ(w.form.ReportText().count(" ...Check Media Info:"), 2);

    // Pending layout events are run so the line edits have their final widths before they are
    // measured.
    QCoreApplication::processEvents();
    auto* group = w.form.findChild<QWidget*>("GroupBurner");
    for (const char* f : {"VendorBR", "ModelBR"}) {
        auto* e = w.form.findChild<QLineEdit*>(f);
        // Each field must be at least as wide as its text plus 8 pixels, so the vendor and model
        // are not cut off.
        EXPECT_GE(e->width(), e->fontMetrics().horizontalAdvance(e->text()) + 8) << f;
    }
    const QImage shot = w.form.grab().toImage();
    EXPECT_FALSE(shot.isNull());
    EXPECT_FALSE(group->grab().isNull());
    // A screenshot is saved only when the environment variable names a folder; otherwise the grab
    // is just checked for being non-null.
    if (const QString dir = qEnvironmentVariable("VELKO_SCREENSHOT_DIR"); !dir.isEmpty()) {
        EXPECT_TRUE(shot.save(dir + "/burner.png"));
    }
}

TEST(BurnerWindow, BurnFromTheLoadIsoBoxWritesTheDiscAndTurnsTheBurnControlsOff)
{
    // The password is held in advance, so no prompt is needed for the search or the burn.
    BurnerWindow w;
    HoldPassword(w.form.Program(), QString::fromUtf8(kPassword));
    ASSERT_TRUE(w.Search());
    // A cancelled box changes nothing.
    w.form.Item("BurnISO")->trigger();
    EXPECT_FALSE(w.form.Burner().Busy());
    w.ExpectBurnControls(true);

    w.prompts.QueueFile(w.burner.Image()); // "velko image.iso": a blank in the name
    QSignalSpy ended(&w.form.Burner(), &BurnerController::jobFinished);
    // The second trigger gets the queued image and starts the job asynchronously; the checks below
    // run while it is in progress.
    w.form.Item("BurnISO")->trigger();
    // While the job runs nothing else may start on the drive.
    ASSERT_TRUE(w.form.Burner().Busy());
    for (const char* item : {"searchBurn", "MediaInfo", "eraseDisk", "BurnISO"})
        EXPECT_FALSE(w.Enabled(item)) << item;
    EXPECT_FALSE(w.Image("CDburn")->isEnabled());
    EXPECT_FALSE(w.Image("ImageSearchBurn")->isEnabled());
    // Both entry points refuse while busy and return false, not only the disabled controls.
    EXPECT_FALSE(w.form.Burner().Search());
    EXPECT_FALSE(w.form.Burner().Burn("Auto"));
    ASSERT_TRUE(ended.wait(120000));
    ASSERT_TRUE(w.Ready());

    // The file behind the emulated drive must now be byte-for-byte the same as the chosen image.
    EXPECT_EQ(ReadWholeFile(w.burner.Target()), ReadWholeFile(w.burner.Image()));
    const QString report = w.form.ReportText();
    EXPECT_TRUE(report.contains("cdrskin: burning done"));
    EXPECT_TRUE(report.contains("\nUnknownclass(profile0xFFFF) Burned"));
    EXPECT_EQ(w.Status(), "Finish");
    EXPECT_EQ(w.form.StatusPanelText(1), "Unknownclass(profile0xFFFF) Burned");
    // A successful burn turns the burn controls and erase off and empties the speed list, while
    // search and media info stay usable.
    w.ExpectBurnControls(false);
    EXPECT_FALSE(w.Enabled("eraseDisk"));
    EXPECT_TRUE(w.Items("ComboVelox").isEmpty());
    EXPECT_TRUE(w.Enabled("searchBurn"));
    EXPECT_TRUE(w.Enabled("MediaInfo"));
    EXPECT_EQ(w.Edit("VendorBR"), "YOYODYNE");
    // The box: title, proposed name in the remembered folder, filter; the
    // chosen folder is remembered.
    const auto boxes = w.prompts.CallsOf("chooseFile");
    // Two boxes were shown: the cancelled one and the one that chose the image.
    ASSERT_EQ(boxes.size(), 2);
    EXPECT_EQ(boxes[0].title, "Load ISO");
    // The proposed name is velko.iso inside the ISO folder of the app copy, which is the
    // remembered folder at the start.
    EXPECT_EQ(boxes[0].text, w.app.path() + "/ISO/velko.iso");
    EXPECT_EQ(boxes[0].filters, QStringList{"Image Disk (*.iso)"});
    // The folder of the chosen image is written back to VELKO.ini with a trailing slash, for the
    // next box.
    EXPECT_EQ(IniFile(w.app.cfg("VELKO.ini")).ReadString("ISO", "ISO_VELKO"), w.burner.Dir() + "/");
}

TEST(BurnerWindow, EraseAsksFirstThenQueriesTheDiscAgain)
{
    // Erase must ask for confirmation. The first trigger has no answer queued, so the confirm
    // comes back declined and nothing runs.
    BurnerWindow w;
    HoldPassword(w.form.Program(), QString::fromUtf8(kPassword));
    ASSERT_TRUE(w.Search());
    ASSERT_TRUE(w.Enabled("eraseDisk"));
    // Declined: nothing runs.
    w.form.Item("eraseDisk")->trigger();
    EXPECT_FALSE(w.form.Burner().Busy());
    ASSERT_EQ(w.prompts.CallsOf("confirm").size(), 1);
    // The question warns that the disc's data will be lost.
    EXPECT_TRUE(w.prompts.CallsOf("confirm")[0].text.contains("lost"));

    w.prompts.QueueConfirm(true);
    // This spy is made before the job, because the repeat query after the erase may finish while
    // Job is still waiting.
    QSignalSpy queried(&w.form.Burner(), &BurnerController::queryFinished);
    ASSERT_TRUE(w.Job("eraseDisk"));
    EXPECT_TRUE(w.form.ReportText().contains("\nUnknownclass(profile0xFFFF) Erased"));
    // The disc is read again after the erase.
    ASSERT_TRUE(queried.count() > 0 || queried.wait(60000));
    // Only the text after the last " Erased" is searched, so the media info found there must come
    // from the repeat query.
    const QString after = w.form.ReportText().section(" Erased", -1);
    EXPECT_TRUE(after.contains(" ...Check Media Info:"));
    EXPECT_TRUE(after.contains(" Status: empty"));
    EXPECT_EQ(w.Status(), "Finish");
    EXPECT_EQ(w.form.StatusPanelText(1), "Unknownclass(profile0xFFFF) Erased");
    // From every sudo command that blanks, the part from -blank=minimal onward is kept. Exactly
    // one blank must have run, and on the found device.
    QStringList blanks;
    for (const QStringList& c : w.sudo.Commands())
        if (c.contains("-blank=minimal"))
            blanks << c.mid(c.indexOf("-blank=minimal")).join(' ');
    EXPECT_EQ(blanks, QStringList{"-blank=minimal dev=" + w.burner.Device()});
}

TEST(BurnerWindow, FailedBurnSaysSoAndKeepsTheControls)
{
    // A burn that fails keeps the burn controls and the speed list, so the user can try again.
    BurnerWindow w;
    HoldPassword(w.form.Program(), QString::fromUtf8(kPassword));
    ASSERT_TRUE(w.Search());
    // A read-only target makes the emulated drive refuse to write, and cdrskin reports a fatal
    // burn failure.
    QFile::setPermissions(w.burner.Target(), QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther);
    w.prompts.QueueFile(w.burner.Image());
    ASSERT_TRUE(w.Job("BurnISO"));
    const QString report = w.form.ReportText();
    EXPECT_TRUE(report.contains("Burn failed: cdrskin: FATAL : burning failed.")) << report.toStdString();
    EXPECT_FALSE(report.contains(" Burned"));
    w.ExpectBurnControls(true);
    EXPECT_EQ(w.Items("ComboVelox"), QStringList{"Auto"});

    // An image removed after it was chosen never reaches the tool.
    const QString gone = w.burner.MakeImage("gone.iso");
    w.prompts.QueueFile(gone);
    QFile::remove(gone);
    const int runs = w.sudo.Commands().size();
    ASSERT_TRUE(w.Job("BurnISO"));
    EXPECT_TRUE(w.form.ReportText().contains("Burn failed: the image is gone: " + gone));
    // The number of sudo commands is unchanged, so the missing image was caught before any tool
    // ran.
    EXPECT_EQ(w.sudo.Commands().size(), runs);
    EXPECT_FALSE(w.form.ReportText().contains(" Burned"));
}

// The burn never follows a link at the image's name: a link chosen in the
// box stands for the file it leads to, and that file is burnt.
TEST(BurnerWindow, AChosenLinkBurnsTheImageItLeadsTo)
{
    BurnerWindow w;
    HoldPassword(w.form.Program(), QString::fromUtf8(kPassword));
    ASSERT_TRUE(w.Search());
    // The link sits next to the real image, in the same folder of the emulated burner.
    const QString link = w.burner.Dir() + "/latest.iso";
    ASSERT_TRUE(QFile::link(w.burner.Image(), link));
    w.prompts.QueueFile(link);
    ASSERT_TRUE(w.Job("BurnISO"));
    // The report is printed on failure, to show why the burn did not end as burned.
    EXPECT_EQ(w.form.StatusPanelText(1), "Unknownclass(profile0xFFFF) Burned") << w.form.ReportText().toStdString();
    EXPECT_EQ(ReadWholeFile(w.burner.Target()), ReadWholeFile(w.burner.Image()));
}

TEST(BurnerWindow, CancelledPasswordRefusesTheBurn)
{
    // The password is typed once for the search and then cleared, so the burn has to ask for it
    // again.
    BurnerWindow w;
    w.prompts.QueueText(QString::fromUtf8(kPassword));
    ASSERT_TRUE(w.Search());
    w.form.Program().Password().Clear();
    w.prompts.QueueFile(w.burner.Image());
    // No password queued this time: the box is cancelled.
    ASSERT_TRUE(w.Job("BurnISO"));
    EXPECT_TRUE(w.form.ReportText().contains("Burn failed: the sudo password was not given"));
    // The refusal is also said in a message box, and it does not ask the application to quit.
    EXPECT_TRUE(AllMessages(w.prompts).contains("You need sudo password to access!"));
    EXPECT_TRUE(w.prompts.QuitRequests().isEmpty());
    // The target stays empty, so nothing was written without the password.
    EXPECT_TRUE(ReadWholeFile(w.burner.Target()).isEmpty());
    w.ExpectBurnControls(true);
}

TEST(BurnerWindow, NoDriveInTheScanSaysBurnerNotFound)
{
    BurnerWindow w;
    // This scan fixture lists no drive the search can use, so the search must come back
    // empty-handed.
    w.burner.SetScan(ReadWholeFile(SourceDir() + "/tests/mediatools/fixtures/emulated-scanbus.txt"));
    ASSERT_TRUE(w.Search());
    EXPECT_TRUE(w.form.BurnerDevice().isEmpty());
    EXPECT_TRUE(AllMessages(w.prompts).contains("Burner not found: Burner not found"));
    EXPECT_FALSE(w.Enabled("MediaInfo"));
    EXPECT_FALSE(w.Enabled("eraseDisk"));
    w.ExpectBurnControls(false);
    // Only the scan ran; with no device found, no media info or speed query follows.
    EXPECT_EQ(w.burner.Calls().size(), 1);
    EXPECT_TRUE(w.Enabled("searchBurn"));
}

TEST(BurnerWindow, ClosingTheWindowDuringABurnStopsItAndClosesAfterItsEnd)
{
    // Closing the window during a burn asks first, and with a yes it stops the job and closes once
    // the job has ended.
    BurnerWindow w;
    HoldPassword(w.form.Program(), QString::fromUtf8(kPassword));
    w.form.show();
    ASSERT_TRUE(w.Search());
    // sudo takes its time: the burn is surely still running when the window closes.
    w.sudo.SetDelayMs(2000);
    w.prompts.QueueFile(w.burner.Image());
    QSignalSpy ended(&w.form.Burner(), &BurnerController::jobFinished);
    w.form.Item("BurnISO")->trigger();
    ASSERT_TRUE(w.form.Burner().Busy());
    EXPECT_EQ(w.form.RunningJob(), "The disc burn");
    // This queued yes answers the "still running" question that close raises.
    w.prompts.QueueConfirm(true);
    w.form.close();
    ASSERT_TRUE(ended.wait(60000));
    ASSERT_EQ(ended.size(), 1);
    // The job's single outcome is flagged as stopped, not as a plain failure.
    EXPECT_TRUE(ended[0][0].value<BurnOutcome>().stopped);
    EXPECT_TRUE(w.prompts.CallsOf("confirm").value(0).text.startsWith("The disc burn is still running"));
    // The window hides only after the job has ended.
    VELKO_WAIT_FOR(!w.form.isVisible(), 10000);
    EXPECT_TRUE(w.form.ReportText().contains("Burn failed: stopped by the user"));
    EXPECT_FALSE(w.form.ReportText().contains(" Burned"));
    EXPECT_TRUE(w.form.RunningJob().isEmpty());
}

// However a burn ends, the report page shows its newest line (the report
// long, looked at from another page) and the status bar says how it ended.
TEST(BurnerWindow, TheEndIsTheReportsNewestLineAndTheStatusBarsText)
{
    // The same check runs twice: first with a failing burn, then with a successful one.
    BurnerWindow w;
    w.form.resize(1100, 760);
    w.form.show();
    // The window must really be exposed, because whether the newest line is visible depends on the
    // report's laid-out size.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w.form));
    HoldPassword(w.form.Program(), QString::fromUtf8(kPassword));
    ASSERT_TRUE(w.Search());
    for (const bool fails : {true, false}) {
        SCOPED_TRACE(fails ? "failed" : "burned");
        // Only the owner's bits are set: read-only makes the burn fail, and read-write lets it
        // succeed.
        QFile::setPermissions(w.burner.Target(), fails ? QFile::ReadOwner : QFile::ReadOwner | QFile::WriteOwner);
        // A long report is filled in first, so its end lies beyond the visible area.
        FillReport(w.form);
        w.prompts.QueueFile(w.burner.Image());
        ASSERT_TRUE(w.Job("BurnISO"));
        const QString verdict = fails ? "Burn failed: cdrskin: FATAL : burning failed."
                                      : "Unknownclass(profile0xFFFF) Burned";
        EXPECT_EQ(w.form.StatusPanelText(1), verdict);
        EXPECT_TRUE(w.form.ReportText().trimmed().endsWith(verdict)) << w.form.ReportText().toStdString();
        // The switch to the report page comes from another page; that page must then scroll to the
        // newest line.
        w.form.ImageREPClick();
        VELKO_WAIT_FOR(NewestReportLineShown(w.form), 5000);
        // The report is cleared so the second round starts from an empty report.
        w.form.btnClearReportClick();
    }
}

// The search as an Italian user meets it: every line it adds to the report
// in Italian, and its outcome as the status bar's text (and, when nothing
// was found, the box's too): a writer, a drive that does not call itself
// one (the emulated drive), and a scan with no drive at all.
TEST(BurnerWindow, SearchSaysItsLinesAndItsOutcomeInItalian)
{
    // The window is built from scratch here, because the language is read from VELKO.ini when the
    // form is created.
    AppCopy app;
    IniFile ini(app.cfg("VELKO.ini"));
    ini.WriteString("Settings", "UEFI", "GRUB2");
    ini.WriteString("Settings", "PingHost", "127.0.0.1");
    ini.WriteString("Settings", "language", "it");
    FakeSudo sudo{kPassword};
    EmulatedBurner burner;
    EmulatedBurner::Prepare(sudo);
    auto prompts = std::make_shared<ScriptedPrompts>();
    TFormMain form(WithPrompts(MakeProgramContext(app.path(), prompts), prompts));
    // The destructor puts the language back to English even when an ASSERT below leaves the test
    // early.
    struct English {
        ~English() { ApplyLanguage(QString(), QString()); }
    } backToEnglish;
    // On failure, the messages shown during startup are printed.
    ASSERT_TRUE(FormCreate(form, QDate::currentDate())) << AllMessages(*prompts).toStdString();
    HoldPassword(form.Program(), QString::fromUtf8(kPassword));
    burner.Install(form.Program());
    form.Burner().SetTool(EmulatedBurner::Tool());
    // The drive's own answers where a case serves them; the emulated drive's otherwise.
    const auto emulated = form.Program().machine->listings;
    QByteArray scan, checkdrive;
    // The wrapper reads scan and checkdrive by reference. An empty buffer means the emulated
    // drive's own answer is used for that query.
    form.Program().machine->listings = [&](const QString& tool, const QStringList& args) {
        if (!scan.isEmpty() && args.contains("-scanbus"))
            return std::optional<QByteArray>(scan);
        if (!checkdrive.isEmpty() && args.contains("-checkdrive"))
            return std::optional<QByteArray>(checkdrive);
        return emulated(tool, args);
    };
    const QString fixtures = SourceDir() + "/tests/mediatools/fixtures/";
    const QString device = burner.Device();

    // Each case sets which fixtures stand in for the scan and the drive check, and what the search
    // must then show.
    struct Case {
        const char* what;
        QString scanFile, checkdriveFile; // empty: the emulated drive's
        QString status;                   // the status bar's text after the search
        QStringList lines;                // in the report, in this order
        bool box;                         // "not found" is said in a box too
    } cases[] = {
        {"a writer",
         "",
         "realdrive-checkdrive.txt",
         "Masterizzatore trovato in " + device,
         {" ...Verifica presenza masterizzatore:", " ...Verifica se il lettore CD è un masterizzatore:",
          "\n Masterizzatore trovato in " + device + "\n Produttore: PIONEER \n Modello: DVD-RW  DVR-219L\n",
          " ...Verifica informazioni sul disco:", " Classe: Unknownclass(profile0xFFFF)", " Tipo: stdio",
          " Stato: empty", " ...Verifica velocità di masterizzazione:", " Auto"},
         false},
        {"a drive not confirmed as a writer",
         "",
         "",
         "Unità trovata in " + device + ", non confermata come masterizzatore",
         {" ...Verifica presenza masterizzatore:", " ...Verifica se il lettore CD è un masterizzatore:",
          "\n Masterizzatore non trovato\n", " ...Verifica informazioni sul disco:", " Stato: empty"},
         false},
        {"no drive",
         "emulated-scanbus.txt",
         "",
         "Masterizzatore non trovato",
         {" ...Verifica presenza masterizzatore:"},
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case replaces both buffers, so nothing carries over from the case before.
        scan = c.scanFile.isEmpty() ? QByteArray() : ReadWholeFile(fixtures + c.scanFile);
        checkdrive = c.checkdriveFile.isEmpty() ? QByteArray() : ReadWholeFile(fixtures + c.checkdriveFile);
        // Clearing the prompts makes the message check below see only this case's boxes.
        prompts->Clear();
        QSignalSpy done(&form.Burner(), &BurnerController::queryFinished);
        form.Item("searchBurn")->trigger();
        ASSERT_TRUE(done.wait(60000));
        const QString report = form.ReportText();
        SCOPED_TRACE(report.toStdString());
        // The report must start with the first expected line, so the report was cleared before the
        // search wrote to it.
        EXPECT_TRUE(report.startsWith(c.lines.value(0)));
        // The lines are searched in order, each from where the last one was found. A missing line
        // gives -1, which fails the check, and qMax keeps the position from going backwards.
        qsizetype at = 0;
        for (const QString& line : c.lines) {
            const qsizetype found = report.indexOf(line, at);
            EXPECT_GE(found, at) << line.toStdString();
            at = qMax(at, found);
        }
        // None of these English labels may appear; each has an Italian counterpart in the expected
        // lines.
        for (const char* english : {"Check", "Burner", "Vendor:", "Model:", "Class:", "Type:", "Size:", "Status:"})
            EXPECT_FALSE(report.contains(english)) << english;
        EXPECT_EQ(form.StatusPanelText(1).toStdString(), c.status.toStdString());
        // A box is shown only when no drive was found, and it repeats the status text as title and
        // message.
        EXPECT_EQ(AllMessages(*prompts).toStdString(),
                  c.box ? "Masterizzatore non trovato: Masterizzatore non trovato" : "");
    }
    // The saved function is put back. The form then no longer holds a function that refers to scan
    // and checkdrive, which are destroyed before the form.
    form.Program().machine->listings = emulated;
}
