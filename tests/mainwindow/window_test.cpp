/*
 * Drives the main window through its public hooks and checks the visible results. Most tests build
 * a fresh Window, which owns a temporary program folder and a form whose prompts are scripted:
 * confirmations are answered from a queue, and every prompt call is recorded for later checks. The
 * tests cover the menu table against the built actions, config loading and reset, the page
 * selectors and their hover shapes, the progress caption, the job display callbacks (including
 * calls from another thread), exit and close, link opening, catalog refresh and activation.
 * Several tests wait on the event loop, a destroyed signal or a connectivity signal, so their
 * assertions hold only after the form's queued work has run.
 */
#include "builder/createTh.h"
#include "core/write_behind.h"
#include "core/keys.h"
#include "mainwindow/controllers/job_display.h"
#include "mainwindow/pages/selectors.h"
#include "mainwindow/controllers/settings_controller.h"
#include "mainwindow/controllers/update_controller.h"
#include "mainwindow/controllers/build_controller.h"
#include "mainwindow/formmain.h"
#include "mainwindow/controllers/menu_table.h"
#include "mainwindow/pages/shape_image.h"
#include "window_fixture.h"

#include <QAction>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QProgressBar>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTest>
#include <gtest/gtest.h>

namespace {
// The settings items with a handler of their own (besides the switches).
const QSet<QString> kSettingsItems{"MenuISOTimeout",  "MenuUSBTimeout",   "MenuQEMUSetRAM",      "MenuDownProxyParam",
                                   "MenuDownProxyEn", "MenuUSBNTFS",      "MenuUSBDisabTivanel", "MenuUSBChangeTemp",
                                   "MenuDownFolder",  "MenuDown20",       "MenuDown50",          "MenuDown100",
                                   "MenuQEMUSetVHD",  "MenuQEMUEnVHD",    "MenuQEMUUseVHD",      "MenuFont25",
                                   "MenuFont50",      "MenuFontIncrease", "MenuFontDecrease",    "MenuFontReset"};

// Members are built in declaration order, so app and scripted exist before form receives a context
// carrying the prompts. The form is destroyed before app, so the temporary folder outlives it.
// prompts refers to the same object the form holds, so tests can queue answers and read back the
// calls.
struct Window {
    TempProgramFolder app;
    std::shared_ptr<ScriptedPrompts> scripted = std::make_shared<ScriptedPrompts>();
    TFormMain form{WithPrompts(app.Context(), scripted)};
    ScriptedPrompts& prompts = *scripted;
    // Looks up a child by object name; findChild returns null when no child of that type and name
    // exists.
    TShape* shape(const char* name) { return form.findChild<TShape*>(name); }
    TImage* image(const char* name) { return form.findChild<TImage*>(name); }
};
} // namespace

// Checks every MenuTable row. Names must be unique. A popup must exist as a QMenu, and a separator
// row must be a separator action. An item must match its caption and the Checkable and Hidden
// flags, start unchecked, and carry the Disabled flag in designEnabled.
TEST(MainWindowMenus, EveryTableRowExistsWithCaptionAndDesignState)
{
    Window w;
    QSet<QString> names;
    for (const MenuRow& row : MenuTable()) {
        const QString name = row.name;
        SCOPED_TRACE(name.toStdString());
        EXPECT_FALSE(names.contains(name));
        names.insert(name);
        if (row.kind == MenuRow::Popup) {
            EXPECT_NE(w.form.findChild<QMenu*>(name), nullptr);
            continue;
        }
        QAction* a = w.form.Item(name);
        ASSERT_NE(a, nullptr);
        if (row.kind == MenuRow::Separator) {
            EXPECT_TRUE(a->isSeparator());
            continue;
        }
        EXPECT_EQ(a->text(), QString::fromUtf8(row.caption));
        EXPECT_EQ(a->isCheckable(), bool(row.flags & MenuRow::Checkable));
        EXPECT_EQ(a->isVisible(), !(row.flags & MenuRow::Hidden));
        EXPECT_FALSE(a->isChecked());
        // designEnabled keeps the table's Disabled flag apart from isEnabled, which also depends
        // on whether the item has a handler.
        EXPECT_EQ(a->property("designEnabled").toBool(), !(row.flags & MenuRow::Disabled));
        // Items without a handler yet cannot be chosen; the wired ones can.
        static const QSet<QString> wired{"MenuFileExit", "MenuFileRefresh", "MenuUSBSearch", "MenuFileSaveReport",
                                         "MenuFileCleanReport", "PopupItemCheck", "PopupSelectISO", "PopupRemove",
                                         "PopupItemCheckSE", "PopupSelectISOSE", "PopupRemoveSE",
                                         // the build's commands and switches
                                         "MenuUSBCrea", "MenuISOCrea", "MenuUSBEFI", "MenuUSBEstDir", "MenuUSBRWiso",
                                         "MenuUSBPersistenceOn", "MenuUSBTimeUse", "MenuUSBShutd", "MenuISOTimeUse",
                                         "MenuISOShutd", "UefiGrubItem", "UefiRefindItem", "UefiCloverItem",
                                         // the digest and format commands
                                         "MenuFileCheckHash", "MenuFileCompHashText", "MenuFileCompHashFile",
                                         "MenuUSBFormatPers",
                                         // the burner's search and media query
                                         "searchBurn", "MediaInfo",
                                         // the QEmu menu's tests and dialogs, the black list
                                         "MenuTestUSB", "MenuTestISO", "MenuQEMUSetVGA", "MenuQEMUBuildVHD",
                                         "MenuBLList",
                                         // the download queue's
                                         "MenuDownSaveList", "MenuDownLoadList", "PopupDownload", "PopupDownloadSE",
                                         "PopupTestLink", "PopupUp", "PopupDown", "PopupDeleteDown",
                                         // the Extra menu and the Extra ISOs' editor
                                         "MenuExtraAdd", "MenuExtraLoadMenuCFG", "MenuExtraLoadMenuLST",
                                         "MenuExtraAddItemMenu", "MenuExtraAddFolder", "MenuExtraAddFile",
                                         "PopupModifyExtra",
                                         // the uninstall of an installed row
                                         "PopupUninstall",
                                         // the updates, the link check, the about box and the guides
                                         "MenuHelpUpdate", "ForceUpdate", "MenuHelpImportUpdate", "MenuDownVerifyLink",
                                         "MenuHelpInfo", "MenuHelpHowTo", "MenuHelpFAQ", "MenuHelpMail",
                                         // the lists' home page, folder, rename and delete
                                         "PopupHome", "PopupHomeSE", "PopupOpenISO", "PopupChangeName",
                                         "PopupChangeTextHelp", "PopupChangeNameSE", "PopupDelete", "PopupDeleteSE",
                                         // the File menu's housekeeping
                                         "MenuFileOpenISO", "MenuFileISOIntegrity", "MenuFileSelectAll",
                                         "MenuFileDeselect", "MenuFileChooseISO", "MenuFileDeleteOLDIm",
                                         "MenuFileDeleteLog", "MenuFileDeleteTemp", "MenuFileSaveList",
                                         "MenuFileLoadList", "MenuFileReset", "MenuFileCheckFunct"};
        // An item is enabled only if it has a handler (listed in wired, a settings switch, or in
        // kSettingsItems) and is neither Disabled nor Hidden. For example, a wired item whose row
        // is Hidden must still come out disabled.
        if (row.kind == MenuRow::Item) {
            const bool settings = std::any_of(SettingSwitches().begin(), SettingSwitches().end(),
                                              [&](const SettingSwitch& s) { return name == MenuName(s.item); }) ||
                                  kSettingsItems.contains(name);
            // A hidden item cannot be chosen either, though its handler is there.
            EXPECT_EQ(a->isEnabled(),
                      (wired.contains(name) || settings) && !(row.flags & (MenuRow::Disabled | MenuRow::Hidden)));
        }
    }
    // QKeySequence::Quit is the platform's standard quit shortcut, not a fixed key.
    EXPECT_EQ(w.form.Item("MenuFileExit")->shortcut(), QKeySequence(QKeySequence::Quit));
    QStringList top;
    for (QAction* a : w.form.menuBar()->actions())
        top << a->text();
    // The menu bar must hold exactly these top-level captions, in this order.
    EXPECT_EQ(top, QStringList({"File", "USB", "ISO", "UEFI", "Downloader", "QEmu", "Extra", "Language", "?"}));
}

// After the first LoadConfig the defaults hold: EFI and repo checked, the 20 item unchecked, and
// the Tivanel item disabled. Two switches are then turned on in memory. Deleting the file and
// loading again must turn them off, not only set checks, while EFI stays on from the defaults.
TEST(MainWindowMenus, LoadConfigMarksBothWaysAfterAReset)
{
    Window w;
    w.form.LoadConfig();
    EXPECT_TRUE(w.form.Item("MenuUSBEFI")->isChecked());
    EXPECT_TRUE(w.form.Item("MenuDownRepo")->isChecked());
    EXPECT_FALSE(w.form.Item("MenuDown20")->isChecked());
    EXPECT_FALSE(w.form.Item("MenuUSBDisabTivanel")->isEnabled());
    w.form.Item("MenuUSBShutd")->setChecked(true);
    w.form.Item("MenuQEMU64bit")->setChecked(true);
    // "Reset settings": the file goes, the new one says off.
    writebehind::Flush(); // the window's writer thread has written the file
    // The Flush must come first, so the pending write has landed before the file is removed.
    ASSERT_TRUE(QFile::remove(w.app.path() + "/CFG/VELKO.ini"));
    w.form.LoadConfig();
    EXPECT_FALSE(w.form.Item("MenuUSBShutd")->isChecked());
    EXPECT_FALSE(w.form.Item("MenuQEMU64bit")->isChecked());
    EXPECT_TRUE(w.form.Item("MenuUSBEFI")->isChecked());
}

// ShowWindowsTabUnavailable marks the Windows selector, index 3: its shape gets a red diagonal
// cross, its image is disabled and its badge is hidden. The loop clicks each other image and
// checks that its page becomes current and that only its shape is solid.
TEST(MainWindowSelectors, ChosenPageAndHover)
{
    Window w;
    auto* pages = w.form.findChild<QStackedWidget*>("PageControl");
    ASSERT_EQ(pages->count(), 7);
    w.form.ShowWindowsTabUnavailable();
    const char* tabs[] = {"TabAV", "TabUT", "TabLNX", "TabWIN", "TabEX", "TabDL", "TabREP"};
    const char* shapes[] = {"ShapeAV", "ShapeUT", "ShapeLNX", "ShapeWIN", "ShapeEX", "ShapeDL", "ShapeREP"};
    const char* images[] = {"ImageAV", "ImageUT", "ImageLNX", "ImageWIN", "ImageEX", "ImageDL", "ImageREP"};
    // Index 3 is skipped because ImageWIN is disabled, so clicking it would not switch pages.
    for (int k : {0, 1, 2, 4, 5, 6}) {
        QTest::mouseClick(w.image(images[k]), Qt::LeftButton);
        EXPECT_EQ(pages->currentWidget()->objectName(), tabs[k]);
        for (int i = 0; i < 7; ++i) {
            const TShape* s = w.shape(shapes[i]);
            if (i == 3) {
                EXPECT_EQ(s->brushStyle(), Qt::DiagCrossPattern);
                EXPECT_EQ(s->brushColor(), QColor(Qt::red));
            } else {
                EXPECT_EQ(s->brushStyle(), i == k ? Qt::SolidPattern : Qt::NoBrush) << shapes[i];
            }
        }
    }
    // The Windows image is disabled and its badge ShapeNWIN is hidden as part of marking the tab
    // unavailable.
    EXPECT_FALSE(w.image("ImageWIN")->isEnabled());
    EXPECT_FALSE(w.form.findChild<QWidget*>("ShapeNWIN")->isVisible());

    // Utilities after antivirus: hovering the chosen one changes nothing, the other shows the hover colour.
    QTest::mouseClick(w.image("ImageAV"), Qt::LeftButton);
    // After these two clicks Utilities is the chosen page.
    QTest::mouseClick(w.image("ImageUT"), Qt::LeftButton);
    // The three points are local, scene and global position. sendEvent delivers synchronously, so
    // each check can follow the send directly.
    QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(w.image("ImageUT"), &enter);
    // Hovering the chosen selector keeps ChosenPageColor instead of switching to the hover colour.
    EXPECT_EQ(w.shape("ShapeUT")->brushColor(), ChosenPageColor);
    QApplication::sendEvent(w.image("ImageAV"), &enter);
    EXPECT_EQ(w.shape("ShapeAV")->brushColor(), HoverColor);
    EXPECT_EQ(w.shape("ShapeAV")->brushStyle(), Qt::SolidPattern);
    QApplication::sendEvent(w.image("ImageAV"), &leave);
    // Leave clears an unchosen selector's brush again.
    EXPECT_EQ(w.shape("ShapeAV")->brushStyle(), Qt::NoBrush);
    QApplication::sendEvent(w.image("ImageWIN"), &enter);
    // The unavailable Windows shape keeps its cross pattern on hover.
    EXPECT_EQ(w.shape("ShapeWIN")->brushStyle(), Qt::DiagCrossPattern);

    // Tool images: colour only; a cleared shape shows nothing.
    QApplication::sendEvent(w.image("refreshList"), &enter);
    // Tool shapes change only colour: HoverColor on enter, white on leave.
    EXPECT_EQ(w.shape("ShaperefreshList")->brushColor(), HoverColor);
    QApplication::sendEvent(w.image("refreshList"), &leave);
    EXPECT_EQ(w.shape("ShaperefreshList")->brushColor(), QColor(Qt::white));
    w.shape("ShaperunDL")->setBrushStyle(Qt::NoBrush);
    QApplication::sendEvent(w.image("runDL"), &enter);
    // A shape whose brush was set to NoBrush stays invisible on hover; only its colour would
    // change.
    EXPECT_EQ(w.shape("ShaperunDL")->brushStyle(), Qt::NoBrush);

    // The downloads page removes the queue's highlight of runDL.
    w.shape("ShaperunDL")->setBrushStyle(Qt::SolidPattern);
    QTest::mouseClick(w.image("ImageDL"), Qt::LeftButton);
    // Choosing the downloads page clears the solid highlight set on ShaperunDL just before.
    EXPECT_EQ(w.shape("ShaperunDL")->brushStyle(), Qt::NoBrush);
    // The Windows selector clears every other shape.
    SelectPage(pages, {w.shape("ShapeAV"), w.shape("ShapeUT"), w.shape("ShapeLNX"), w.shape("ShapeWIN")}, 3, 3);
    EXPECT_EQ(w.shape("ShapeWIN")->brushStyle(), Qt::SolidPattern);
    EXPECT_EQ(w.shape("ShapeAV")->brushStyle(), Qt::NoBrush);
}

// ChangeNSelect writes the count into both the count label and the badge label. A count of 3 shows
// the badge; a count of 0 hides both the badge and its label.
TEST(MainWindowSelectors, BadgeFollowsTheCount)
{
    Window w;
    auto* count = w.form.findChild<QLabel*>("AVSelect");
    auto* badge = w.form.findChild<TShape*>("ShapeNAV");
    auto* label = w.form.findChild<QLabel*>("LabelNAV");
    w.form.ChangeNSelect(count, badge, label, 3);
    EXPECT_EQ(count->text(), "3");
    EXPECT_EQ(label->text(), "3");
    EXPECT_FALSE(badge->isHidden());
    w.form.ChangeNSelect(count, badge, label, 0);
    EXPECT_TRUE(badge->isHidden());
    EXPECT_TRUE(label->isHidden());
}

// With max 200 and progress 50 the caption starts with 50/200 = 25%. Progress 300 is clamped to
// the bar's maximum of 200 and shows 100%. With max 0 and progress 0 the caption still reads 100%.
TEST(JobDisplay, TotalProgressPutsThePercentInTheCaption)
{
    Window w;
    w.form.SetProgramVersion("3.4.2");
    w.form.SetTotalMax(200);
    w.form.SetTotalProgress(50);
    EXPECT_EQ(w.form.windowTitle(), "25% VELKO Tallimor 3.4.2");
    w.form.SetTotalProgress(300);
    EXPECT_EQ(w.form.findChild<QProgressBar*>("ProgressBarF2C")->value(), 200);
    EXPECT_EQ(w.form.windowTitle(), "100% VELKO Tallimor 3.4.2");
    w.form.SetTotalMax(0);
    w.form.SetTotalProgress(0);
    EXPECT_EQ(w.form.windowTitle(), "100% VELKO Tallimor 3.4.2");
}

// DisableJobControls("ISO") turns off the Help menu and the creaISO image. An ISO job with an
// empty staging folder has no steps, so it fails. Once it has run, the controls are back, the
// percent prefix is gone from the caption, and the failure appears in status panel 1 and in the
// report.
TEST(JobDisplay, BuildWithoutStepsEndsInTheErrorHandlerWithControlsBack)
{
    Window w;
    w.form.SetProgramVersion("test");
    w.form.DisableJobControls("ISO");
    EXPECT_FALSE(w.form.Item("MenuHelp")->isEnabled());
    EXPECT_FALSE(w.image("creaISO")->isEnabled());
    w.form.setWindowTitle("0% VELKO Tallimor test");
    QTemporaryDir staging;
    CreateJob what;
    what.JobMode = "ISO";
    what.TempFolder = staging.path();
    what.IsoFile = staging.path() + "/out.iso";
    // The test never deletes the job; the job's destroyed signal is what ends the event loop
    // below.
    auto* job = new CreateTh(w.form.Program(), what);
    w.form.Build().Bind(*job);
    QEventLoop loop;
    // The connection is made before Start, so the destroyed signal cannot be missed.
    QObject::connect(job, &QObject::destroyed, &loop, &QEventLoop::quit);
    job->Program.Jobs().Start(job);
    loop.exec();
    EXPECT_TRUE(w.form.Item("MenuHelp")->isEnabled());
    EXPECT_TRUE(w.image("creaISO")->isEnabled());
    EXPECT_EQ(w.form.windowTitle(), "VELKO Tallimor test");
    EXPECT_TRUE(w.form.StatusPanelText(1).startsWith("Build failed: "));
    EXPECT_FALSE(w.form.ReportText().contains("4GB"));
    EXPECT_TRUE(w.form.ReportText().contains("The build failed: "));
}

// Three cases: a good job with a non-empty image reports "ISO Built!"; a failed job and an empty
// image both report the error. Each case calls start and stop on the form and on Build, then
// OnIsoBuilt with the path.
TEST(JobDisplay, IsoBuiltOnlyForANewNonEmptyImageOfAGoodJob)
{
    Window w;
    QTemporaryDir dir;
    const QString iso = dir.path() + "/out.iso";
    struct Case {
        bool success;
        QByteArray content;
        bool built;
    };
    for (const Case& c : {Case{true, "image", true}, Case{false, "image", false}, Case{true, "", false}}) {
        // The report is cleared in each round, so the contains checks see only the current case.
        w.form.btnClearReportClick();
        w.form.OnJobStarted();
        w.form.Build().OnJobStarted();
        WriteWholeFile(iso, c.content);
        w.form.OnJobStopped(c.success);
        w.form.Build().OnJobStopped(c.success);
        w.form.Build().OnIsoBuilt(iso);
        EXPECT_EQ(w.form.ReportText().contains("ISO Built!"), c.built);
        EXPECT_EQ(w.form.ReportText().contains("Error building ISO"), !c.built);
    }
    w.form.btnClearReportClick();
    // Panel 1 is preset, so the check below proves the failure text replaces it instead of being
    // appended.
    w.form.SetStatusPanelText("before", 1);
    w.form.OnJobStarted();
    w.form.Build().OnJobStarted();
    w.form.OnJobStopped(true);
    w.form.Build().OnJobStopped(true);
    // A path that does not exist after a successful job still counts as a failed image step.
    w.form.Build().OnIsoBuilt(dir.path() + "/missing.iso");
    EXPECT_EQ(w.form.ReportText(), "Error building ISO");
    // The image step failed: the status bar says so, in place of what stood there.
    EXPECT_EQ(w.form.StatusPanelText(1), "Build failed: Error building ISO");
}

// A worker thread calls the report, status and menu hooks 10000 times. BlockingQueuedConnection
// runs the lambda on the worker and blocks this thread until it returns. A single processEvents
// call must then deliver every line, in order.
TEST(JobDisplay, HooksFromAWorkerArriveInOrder)
{
    Window w;
    QThread worker;
    QObject context;
    context.moveToThread(&worker);
    worker.start();
    QMetaObject::invokeMethod(
        &context,
        [&w] {
            for (int i = 0; i < 10000; ++i)
                w.form.AddMainReportLine(QString::number(i));
            w.form.SetMainStatusPanelText(1, "done");
            w.form.SetUSBMenuEnabled(false);
        },
        Qt::BlockingQueuedConnection);
    worker.quit();
    worker.wait();
    QCoreApplication::processEvents();
    // Splitting gives exactly 10000 parts only if the report has no trailing newline.
    const QStringList lines = w.form.ReportText().split('\n');
    ASSERT_EQ(lines.size(), 10000);
    for (int i = 0; i < 10000; ++i)
        ASSERT_EQ(lines[i], QString::number(i));
    EXPECT_EQ(w.form.StatusPanelText(1), "done");
    EXPECT_FALSE(w.form.Item("MenuUSB")->isEnabled());
}

// With 3 copies left, OnUsbBuilt(false) counts down to 2. It offers the repeat in the report, sets
// designEnabled on the repeat-copy item, updates panel 1 and shows a "USB Built!" message. With
// true and the item preset off, no repeat text appears and the item stays off.
TEST(JobDisplay, UsbBuiltCountsCopiesAndOffersTheRepeat)
{
    Window w;
    w.form.Build().SetCopiesLeft(3);
    w.form.Build().OnUsbBuilt(false);
    EXPECT_EQ(w.form.Build().CopiesLeft(), 2);
    EXPECT_TRUE(w.form.ReportText().contains("or click on 'Create USB'"));
    EXPECT_TRUE(w.form.Item("MenuUSBrepeatCopy")->property("designEnabled").toBool());
    EXPECT_EQ(w.form.StatusPanelText(1), " ...USB Built");
    ASSERT_FALSE(w.prompts.Messages().isEmpty());
    EXPECT_TRUE(w.prompts.Messages().last().startsWith("USB Built!"));
    w.form.btnClearReportClick();
    w.form.Item("MenuUSBrepeatCopy")->setProperty("designEnabled", false);
    w.form.Build().OnUsbBuilt(true);
    EXPECT_FALSE(w.form.ReportText().contains("repeat copy"));
    EXPECT_FALSE(w.form.Item("MenuUSBrepeatCopy")->property("designEnabled").toBool());
}

// Runs once for each answer. Four work files are seeded, one confirm is queued and Exit is
// triggered. Exactly one confirm must be asked. The files are deleted and the window hidden only
// when the answer is yes.
TEST(MainWindowClose, ExitAsksDeletesWorkFilesOrDoesNothing)
{
    for (const bool yes : {false, true}) {
        Window w;
        const QStringList files = {w.app.path() + "/CheckContiguous.txt", w.app.path() + "/CFG/TestoNomeISO.txt",
                                   w.app.path() + "/CFG/uninstalled.ini", w.app.path() + "/CFG/VociMenu.ini"};
        for (const QString& f : files)
            WriteWholeFile(f, "x");
        w.form.show();
        // The answer is queued before the trigger, because the confirm is asked during trigger
        // itself.
        w.prompts.QueueConfirm(yes);
        w.form.Item("MenuFileExit")->trigger();
        const auto asked = w.prompts.CallsOf("confirm");
        ASSERT_EQ(asked.size(), 1);
        EXPECT_EQ(asked[0].title, "Exit");
        EXPECT_EQ(asked[0].text, "Exit from VELKO?");
        for (const QString& f : files)
            EXPECT_EQ(QFile::exists(f), !yes) << f.toStdString();
        EXPECT_EQ(w.form.isVisible(), !yes);
    }
}

// With a named job running, a refused close keeps the window open and does not call the stop
// callback. The prompt text starts with the job's name. An accepted close calls stop at once but
// hides the window only after EnableJobControls reports the job's end.
TEST(MainWindowClose, CloseDuringAJobNamesItAndStopsItFirst)
{
    Window w;
    w.form.show();
    bool stopped = false;
    w.form.SetRunningJob("The USB build", [&] { stopped = true; });
    w.prompts.QueueConfirm(false);
    w.form.close();
    EXPECT_TRUE(w.form.isVisible());
    EXPECT_FALSE(stopped);
    EXPECT_TRUE(w.prompts.CallsOf("confirm").value(0).text.startsWith("The USB build is still running"));
    w.prompts.QueueConfirm(true);
    w.form.close();
    EXPECT_TRUE(stopped);
    EXPECT_TRUE(w.form.isVisible()); // waits for the job's final event
    w.form.EnableJobControls("USB"); // the final handler ran
    // The close finishes asynchronously, so the test waits up to 10 seconds for the window to
    // hide.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !w.form.isVisible(); }, 10000));
}

// An empty home URL gives a message and opens nothing. An https URL opens once, with a query
// appended. A file URL opens nothing, so the count stays at 1.
TEST(MainWindowLinks, LogoAndBannerOpenOnlyWebAddresses)
{
    Window w;
    CatalogEndpoints& links = w.form.Program().endpoints;
    auto opened = [&] { return w.prompts.CallsOf("openUrl"); };
    links.homePageUrl.clear();
    w.form.LogoImageClick();
    EXPECT_TRUE(opened().isEmpty());
    ASSERT_EQ(w.prompts.Messages().size(), 1);
    links.homePageUrl = "https://velko.example";
    w.form.LogoImageClick();
    ASSERT_EQ(opened().size(), 1);
    EXPECT_TRUE(opened()[0].text.startsWith("https://velko.example/index.php?utm_source=app_"));
    links.homePageUrl = "file:///etc";
    w.form.LogoImageClick();
    EXPECT_EQ(opened().size(), 1);

    auto* banner = w.form.findChild<TBannerView*>("HTMLPro");
    // loadResource returns an invalid QVariant for both a local file and a loopback http image, so
    // neither is fetched.
    EXPECT_FALSE(banner->loadResource(QTextDocument::ImageResource, QUrl("file:///etc/passwd")).isValid());
    EXPECT_FALSE(banner->loadResource(QTextDocument::ImageResource, QUrl("http://127.0.0.1/x.png")).isValid());
    links.bannerUrl = "https://banner.example/b/page.html";
    for (const char* url :
         {"https://banner.example/offer", "https://elsewhere.example/", "file:///etc/passwd", "javascript:alert(1)"})
        emit banner->anchorClicked(QUrl(url));
    // The count of 2 is the earlier logo open plus exactly one anchor: the one on the banner's own
    // host.
    ASSERT_EQ(opened().size(), 2);
    EXPECT_EQ(QUrl(opened()[1].text).host(), "banner.example");
}

// Built on AppCopy's folder and a plain ScriptedPrompts, not on the Window helper. The refresh
// item stays enabled while panel 1 shows "busy". Triggering it refills the three catalogs, sets
// panel 0 to " Ready" and shows the connection message in panel 1 until connectivityChecked fires.
TEST(MainWindowMenus, RefreshReadsEveryCatalogAgain)
{
    AppCopy app;
    TFormMain form(MakeProgramContext(app.path(), std::make_shared<ScriptedPrompts>()));
    form.SetStatusPanelText("busy", 1);
    ASSERT_TRUE(form.Item("MenuFileRefresh")->isEnabled());
    // The spy is created before the trigger, so an early emission is still recorded.
    QSignalSpy online(&form.Settings(), &SettingsController::connectivityChecked);
    form.Item("MenuFileRefresh")->trigger();
    EXPECT_FALSE(form.Catalogs().CatalogDER.isEmpty());
    EXPECT_FALSE(form.Catalogs().CatalogAVR.isEmpty());
    EXPECT_FALSE(form.Catalogs().CatalogLNX.isEmpty());
    EXPECT_EQ(form.StatusPanelText(0), " Ready");
    // The refresh checks the connection; panel 1 says so while it runs.
    EXPECT_EQ(form.StatusPanelText(1), "Checking Internet connection...");
    ASSERT_TRUE(online.wait(20000));
    EXPECT_EQ(form.StatusPanelText(1), "");
}

// FormActivate resets the caption without a percent, forces the font to 10 points, shows
// MenuDownRepo and hides ListWindows. Repeated activations start only one update exchange while it
// is unfinished; after finish(), the next activation starts another.
TEST(MainWindowActivation, LayoutAndOneUpdateExchangeAtATime)
{
    Window w;
    w.form.SetProgramVersion("3.4.2");
    w.form.Item("MenuDownRepo")->setVisible(false);
    w.form.findChild<QWidget*>("ListWindows")->show();
    QFont small = w.form.font();
    small.setPointSize(7);
    w.form.setFont(small);
    int started = 0;
    std::function<void()> finish;
    // The real update handler is disconnected. The lambda counts each start and keeps its done
    // callback, which must be called before another exchange may begin.
    QObject::disconnect(&w.form, &TFormMain::updateExchangeDue, &w.form.Updates(), nullptr);
    QObject::connect(&w.form, &TFormMain::updateExchangeDue, &w.form, [&](const std::function<void()>& done) {
        ++started;
        finish = done;
    });
    // The exchange starts once the connectivity check (this machine, in
    // tests) has answered.
    QSignalSpy online(&w.form.Settings(), &SettingsController::connectivityChecked);
    w.form.FormActivate();
    EXPECT_EQ(w.form.windowTitle(), "VELKO Tallimor 3.4.2");
    EXPECT_EQ(w.form.font().pointSize(), 10);
    EXPECT_TRUE(w.form.Item("MenuDownRepo")->isVisible());
    EXPECT_TRUE(w.form.findChild<QWidget*>("ListWindows")->isHidden());
    w.form.FormActivate();
    w.form.FormActivate();
    ASSERT_TRUE(online.wait(20000));
    EXPECT_EQ(started, 1);
    EXPECT_TRUE(w.prompts.Messages().isEmpty());
    finish();
    // Clearing the spy drops the earlier emission, so the next wait counts only a new connectivity
    // check.
    online.clear();
    w.form.FormActivate();
    ASSERT_TRUE(online.wait(20000));
    EXPECT_EQ(started, 2);
}
