// What a new user met off the main road, through the window: the drive's
// marks over a refresh, the version text and the build number, the font
// size commands and the window's size, a drive search that finds nothing,
// the Language menu's tick and a change of language at once.
#include "core/ini.h"
#include "core/logs.h"
#include "drive_window.h"
#include "mainwindow/controllers/settings_controller.h"
#include "mainwindow/formmain_startup.h"
#include "mainwindow/pages/shape_image.h"

#include <QAction>
#include <QApplication>
#include <QHeaderView>
#include <QMap>
#include <QMenu>
#include <QMenuBar>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QSet>
#include <QStackedWidget>
#include <QStatusBar>
#include <QStyle>
#include <QTest>
#include <QTextDocument>
#include <QTreeView>
#include <cmath>

namespace {

struct PlainWindow {
    AppCopy app;
    std::shared_ptr<ScriptedPrompts> scripted = std::make_shared<ScriptedPrompts>();
    TFormMain form{MakeProgramContext(app.path(), scripted)};
    ScriptedPrompts& prompts = *scripted;
};

} // namespace

// File > Refresh, the Refresh image and the reload after an update import
// all keep the chosen drive, its installed marks and its "Installed" filter.
TEST(WindowFaults, RefreshKeepsTheChosenDriveAndItsInstalledMarks)
{
    DriveWindow w;
    HoldPassword(w.form.Program(), QString::fromUtf8(kPassword));
    const QString root = w.MountedDrive("/dev/sdb1", 4000000, 1048576) + "/";
    QDir().mkpath(root + "VELKO");
    WriteWholeFile(root + "VELKO/software.xml",
                   "<?xml version=\"1.0\"?>\n<ISOs><software ID=\"s-avr-kaspersky-krd-01\"/>"
                   "<software ID=\"s-lnx-debian-live-01\"/></ISOs>\n");
    ASSERT_TRUE(w.Search());
    ASSERT_EQ(w.Field("DeviceUSB_Edit"), "/dev/sdb1");
    ASSERT_TRUE(w.Marked(CatalogList::Antivirus, "s-avr-kaspersky-krd-01"));

    const std::function<void()> refreshes[] = {
        [&] { w.form.Item("MenuFileRefresh")->trigger(); },
        [&] { emit w.form.findChild<TImage*>("refreshList")->clicked(); },
        // What the update import runs once it has applied a package.
        [&] { w.form.refreshListClick(); },
    };
    for (const auto& refresh : refreshes) {
        refresh();
        EXPECT_EQ(w.Field("DeviceUSB_Edit"), "/dev/sdb1");
        EXPECT_TRUE(w.Installed(w.form.Catalogs().CatalogAVR, "s-avr-kaspersky-krd-01"));
        EXPECT_TRUE(w.Installed(w.form.Catalogs().CatalogLNX, "s-lnx-debian-live-01"));
        EXPECT_FALSE(w.Installed(w.form.Catalogs().CatalogAVR, "s-avr-eset-sysrescue-01"));
        EXPECT_TRUE(w.Marked(CatalogList::Antivirus, "s-avr-kaspersky-krd-01"));
        EXPECT_TRUE(w.Marked(CatalogList::Linux, "s-lnx-debian-live-01"));
        EXPECT_TRUE(w.InstalledStatus("AVComboSt"));
        EXPECT_TRUE(w.InstalledStatus("LNXComboSt"));
        EXPECT_EQ(w.form.StatusPanelText(0), " Ready");
    }
}

// "Find USB" that finds no drive says so on the report tab and in panel 1.
TEST(WindowFaults, FindUsbWithoutADriveSaysSo)
{
    DriveWindow w;
    HoldPassword(w.form.Program(), QString::fromUtf8(kPassword));
    w.sudo.Serve({"fdisk", "-l"}, "Disk /dev/sda: 238.47 GiB, 256060514304 bytes, 500118192 sectors\n");
    ASSERT_TRUE(w.Search());
    EXPECT_EQ(w.ComboItems(), QStringList{"USB"});
    EXPECT_EQ(w.form.findChild<QStackedWidget*>("PageControl")->currentIndex(), 6);
    EXPECT_TRUE(w.form.ReportText().split('\n').contains("No removable device is connected!"))
        << w.form.ReportText().toStdString();
    EXPECT_EQ(w.form.StatusPanelText(1), "No removable device is connected!");
    EXPECT_FALSE(w.form.Item("MenuUSBCrea")->isEnabled());
}

// The version text is "3.4.2" wherever the program version shows; the
// running build the update check compares with is 17.
TEST(WindowFaults, VersionTextAndBuildNumber)
{
    PlainWindow w;
    EXPECT_EQ(w.form.ProgramVersion(), "3.4.2");
    EXPECT_EQ(w.form.BuildNumber(), 17);
    EXPECT_EQ(w.form.windowTitle(), "VELKO Tallimor 3.4.2");
    w.form.FormActivate();
    EXPECT_EQ(w.form.windowTitle(), "VELKO Tallimor 3.4.2");
    w.form.Program().endpoints.homePageUrl = "https://velko.example";
    w.form.LogoImageClick();
    ASSERT_EQ(w.prompts.CallsOf("openUrl").size(), 1);
    EXPECT_EQ(w.prompts.CallsOf("openUrl")[0].text, "https://velko.example/index.php?utm_source=app_3.4.2");
    // The day log's start header.
    const QString previousLog = LogFolder();
    SetLogFolder(w.app.path() + "/log");
    IniFile(w.app.cfg("VELKO.ini")).WriteString("Settings", "UEFI", "GRUB2"); // not a first start
    ASSERT_TRUE(FormCreate(w.form, QDate::currentDate())) << AllMessages(w.prompts).toStdString();
    const QString log = QString::fromUtf8(ReadWholeFile(DayLogPath(LogNow())));
    SetLogFolder(previousLog);
    EXPECT_TRUE(log.contains("VELKO Tallimor Version 3.4.2")) << log.right(2000).toStdString();
    EXPECT_FALSE(log.contains("3.4.2.0"));
    // What start-up loads, each load with its line, in the order of its steps.
    qsizetype at = log.indexOf("Load configuration");
    for (const char* line :
         {"Load link", "Load Section Files...", "Load Derivates ", "Load Antivirus ", "Load Utility ", "Load Linux ",
          "Load Windows ", "Load Extra", "Load Useful Softwares ", "Load Downloads", "Extra Files loaded", "Run!"}) {
        const qsizetype next = log.indexOf(QLatin1String(line), at + 1);
        EXPECT_GT(next, at) << line;
        at = std::max(at, next);
    }
}

// Font size: every widget follows the chosen size (those drawn larger keep
// their proportion), the window keeps its size on the screen and scrolls,
// nothing is cut or elided at the largest size (tiles, banner and search
// fields grow or go on in a further row, list headers widen), and Reset
// gives back the start look. Runs on the window tests' 1440 x 900 screen,
// the window at y = 80 as the user had it. The picture at the largest size
// goes to VELKO_SCREENSHOT_DIR when set.
TEST(WindowFaults, FontSizeReachesEveryWidgetAndTheWindowStaysOnTheScreen)
{
    PlainWindow w;
    ASSERT_TRUE(LoadAllCatalogs(w.form));
    w.form.LoadConfig();
    w.form.resize(1100, 760);
    w.form.show();
    w.form.FormActivate();
    const QRect avail = w.form.screen()->availableGeometry();
    w.form.move(avail.left() + 40, avail.top() + 80);
    QApplication::processEvents();
    // A smaller screen opens it smaller (see ProgramEntry.TheWindowOpensWithinTheScreensFreeArea).
    if (!avail.contains(w.form.frameGeometry()) || w.form.width() < 1100 || w.form.height() < 760)
        GTEST_SKIP() << "the screen (" << avail.width() << "x" << avail.height()
                     << ") cannot hold the window at its start size: run on a 1440 x 900 screen";
    const QSize start = w.form.size();

    auto widgets = [&] {
        QList<QWidget*> out;
        for (QWidget* x : w.form.findChildren<QWidget*>())
            if (x->styleSheet().isEmpty() && !x->isWindow())
                out << x;
        return out;
    };
    QHash<QWidget*, qreal> startSizes;
    for (QWidget* x : widgets())
        startSizes.insert(x, x->font().pointSizeF());
    // The tiles and the banner, which grow with their texts.
    QHash<QWidget*, QSize> startTiles;
    for (TImage* image : w.form.findChildren<TImage*>())
        startTiles.insert(image->shape(), image->shape()->size());
    ASSERT_EQ(w.form.findChild<TBannerView*>()->height(), TBannerView::StartHeight);
    ASSERT_EQ(w.form.findChild<QWidget*>("ListAntivirus")->font().pointSize(), SettingsController::StartPointSize);

    for (int i = 0; i < 8; ++i)
        w.form.Item("MenuFontIncrease")->trigger();
    QApplication::processEvents();
    EXPECT_EQ(IniFile(w.app.cfg("VELKO.ini")).ReadString("Settings", "textsize"), "24");
    const qreal scale = 24.0 / SettingsController::StartPointSize;
    for (QWidget* x : widgets()) {
        if (!startSizes.contains(x))
            continue;
        EXPECT_NEAR(x->font().pointSizeF(), startSizes[x] * scale, 0.6)
            << x->metaObject()->className() << " " << x->objectName().toStdString();
    }
    for (const char* name : {"ListAntivirus", "ReportEdit", "USBCombo", "StatusBar1", "Status", "AVSearch"})
        EXPECT_EQ(w.form.findChild<QWidget*>(name)->font().pointSize(), 24) << name;
    EXPECT_EQ(w.form.menuBar()->font().pointSize(), 24);
    EXPECT_EQ(w.form.findChild<QMenu*>("MenuQEMU")->font().pointSize(), 24);
    // The window did not grow and is wholly on the screen; the content scrolls.
    EXPECT_EQ(w.form.size(), start);
    EXPECT_TRUE(avail.contains(w.form.frameGeometry())) << w.form.frameGeometry().bottom() << " > " << avail.bottom();
    auto* scroll = w.form.findChild<QScrollArea*>("MainScroll");
    ASSERT_NE(scroll, nullptr);
    // It scrolls down, never sideways: the tools and the search fields go on
    // in further rows, so nothing stands past the right edge.
    EXPECT_GT(scroll->verticalScrollBar()->maximum(), 0);
    EXPECT_EQ(scroll->horizontalScrollBar()->maximum(), 0);
    // Nothing is cut or elided: each tile holds its caption, the banner its
    // text, each list header section its caption; on every page.
    auto* banner = w.form.findChild<TBannerView*>();
    ASSERT_NE(banner, nullptr);
    EXPECT_GT(banner->height(), TBannerView::StartHeight);
    EXPECT_LE(banner->document()->size().height(), banner->viewport()->height());
    EXPECT_LE(banner->document()->size().width(), banner->viewport()->width());
    EXPECT_EQ(banner->verticalScrollBar()->maximum(), 0);
    auto* pages = w.form.findChild<QStackedWidget*>("PageControl");
    QSet<QObject*> seen;
    int headers = 0;
    for (int page = 0; page < pages->count(); ++page) {
        pages->setCurrentIndex(page);
        QApplication::processEvents();
        for (TImage* image : w.form.findChildren<TImage*>()) {
            if (image->caption().isEmpty() || !image->isVisible())
                continue;
            seen << image;
            const QFontMetrics fm(image->CaptionFont());
            const QRect room = image->CaptionRect();
            EXPECT_LE(fm.horizontalAdvance(image->caption()), room.width() - 2) << image->objectName().toStdString();
            EXPECT_LE(fm.height(), room.height()) << image->objectName().toStdString();
        }
        for (QTreeView* view : w.form.findChildren<QTreeView*>()) {
            QAbstractItemModel* model = view->model();
            QHeaderView* header = view->header();
            if (!view->isVisible() || !model)
                continue;
            const int margins = 2 * header->style()->pixelMetric(QStyle::PM_HeaderMargin, nullptr, header);
            for (int c = 0; c < model->columnCount(); ++c) {
                const QString caption = model->headerData(c, Qt::Horizontal).toString();
                if (caption.isEmpty() || view->isColumnHidden(c))
                    continue;
                ++headers;
                EXPECT_GE(header->sectionSize(c), header->fontMetrics().horizontalAdvance(caption) + margins)
                    << view->objectName().toStdString() << " " << caption.toStdString();
            }
        }
    }
    pages->setCurrentIndex(0);
    QApplication::processEvents();
    EXPECT_EQ(seen.size(), w.form.findChildren<TImage*>().size());
    EXPECT_GT(headers, 20);
    if (const QString dir = qEnvironmentVariable("VELKO_SCREENSHOT_DIR"); !dir.isEmpty()) {
        EXPECT_TRUE(w.form.grab().save(dir + "/font-size-largest.png"));
    }

    w.form.Item("MenuFontReset")->trigger();
    // The rows of tools settle in a few layout passes.
    for (int i = 0; i < 5; ++i)
        QApplication::processEvents();
    EXPECT_FALSE(IniFile(w.app.cfg("VELKO.ini")).ValueExists("Settings", "textsize"));
    for (QWidget* x : widgets()) {
        if (startSizes.contains(x)) {
            EXPECT_NEAR(x->font().pointSizeF(), startSizes[x], 0.01)
                << x->metaObject()->className() << " " << x->objectName().toStdString();
        }
    }
    EXPECT_EQ(w.form.size(), start);
    for (auto it = startTiles.cbegin(); it != startTiles.cend(); ++it)
        EXPECT_EQ(it.key()->size(), it.value()) << it.key()->objectName().toStdString();
    EXPECT_EQ(w.form.findChild<TBannerView*>()->height(), TBannerView::StartHeight);
    EXPECT_EQ(scroll->verticalScrollBar()->maximum(), 0);
    // An activation keeps what was chosen.
    w.form.Item("MenuFontDecrease")->trigger();
    w.form.FormActivate();
    EXPECT_EQ(w.form.findChild<QWidget*>("ListAntivirus")->font().pointSize(), 10);
    EXPECT_EQ(w.form.findChild<QWidget*>("ImageAV")->font().pointSize(), 10);
}

// Font size > Reset gives every list its column widths back, after a larger
// size had widened them; the path column, which takes the spare width,
// takes it again.
TEST(WindowFaults, FontResetGivesTheListsTheirColumnWidthsBack)
{
    PlainWindow w;
    ASSERT_TRUE(LoadAllCatalogs(w.form));
    w.form.LoadConfig();
    w.form.show();
    w.form.FormActivate();
    QApplication::processEvents();
    QList<QTreeView*> lists = w.form.findChildren<QTreeView*>();
    ASSERT_GE(lists.size(), 7);
    auto widths = [&] {
        QMap<QString, QList<int>> out;
        for (QTreeView* view : lists)
            for (int c = 0; c < view->header()->count(); ++c)
                out[view->objectName()] << (view->header()->sectionResizeMode(c) == QHeaderView::Stretch
                                                ? -1
                                                : view->header()->sectionSize(c));
        return out;
    };
    const auto start = widths();
    ASSERT_EQ(start["ListAntivirus"].value(2), -1);
    for (int i = 0; i < 8; ++i)
        w.form.Item("MenuFontIncrease")->trigger();
    QApplication::processEvents();
    const auto large = widths();
    EXPECT_NE(large, start);
    for (const char* name : {"ListAntivirus", "ListSoftEng"})
        EXPECT_GT(large[name].value(0) + large[name].value(3), start[name].value(0) + start[name].value(3)) << name;
    w.form.Item("MenuFontReset")->trigger();
    QApplication::processEvents();
    const auto again = widths();
    for (auto it = start.cbegin(); it != start.cend(); ++it)
        EXPECT_EQ(again[it.key()], it.value()) << it.key().toStdString();
}

// The Language menu ticks the language in use (a region such as en_US
// ticks "en"); another choice is applied at once and ticked.
TEST(WindowFaults, LanguageMenuTicksTheCurrentLanguageAndAppliesAChoiceAtOnce)
{
    const QByteArray lang = qgetenv("LANG");
    qputenv("LANG", "en_US.UTF-8");
    PlainWindow w;
    w.form.FormActivate();
    auto ticked = [&] {
        QStringList out;
        for (QAction* a : w.form.findChild<QMenu*>("MenuLingua")->actions())
            if (a->property("languageItem").toBool() && a->isChecked())
                out << a->text();
        return out;
    };
    EXPECT_EQ(ticked(), QStringList{"en"});
    ASSERT_NE(w.form.findChild<QAction*>("MenuLingua_it"), nullptr);
    w.form.findChild<QAction*>("MenuLingua_it")->trigger();
    // Applied without a new activation: the menus speak Italian now.
    EXPECT_EQ(w.form.Item("MenuTestISO")->text(), "Prova ISO");
    EXPECT_EQ(IniFile(w.app.cfg("VELKO.ini")).ReadString("Settings", "language"), "it");
    EXPECT_EQ(ticked(), QStringList{"it"});
    QApplication::processEvents(); // the old items go
    w.form.findChild<QAction*>("MenuLingua_en")->trigger();
    EXPECT_EQ(w.form.Item("MenuTestISO")->text(), "Test ISO");
    EXPECT_EQ(ticked(), QStringList{"en"});
    qputenv("LANG", lang);
}
