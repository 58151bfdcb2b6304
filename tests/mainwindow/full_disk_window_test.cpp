// A build that finds its disk full, on every road, and one whose image is
// missing or cannot be read, in the Italian window: the report and the
// status bar (panel 1) say why in Italian, naming the folder that is full (a
// small tmpfs, for real), the gauges are not left full, the day log says it
// in English, and error.log keeps what the report showed.
#include "build_fixture.h"
#include "chosen_drive.h"
#include "core/ini.h"
#include "core/logs.h"
#include "core/po_file.h"
#include "core/utils.h"
#include "fake_sudo.h"
#include "mainwindow/controllers/build_controller.h"
#include "mainwindow/controllers/selection.h"
#include "mainwindow/controllers/settings_controller.h"
#include "mainwindow/formmain.h"
#include "mainwindow/formmain_startup.h"
#include "mainwindow/pages/shape_image.h"
#include "small_tmpfs.h"
#include "wait_for.h"
#include "window_fixture.h"

#include <QAction>
#include <QDir>
#include <QProgressBar>
#include <QTemporaryDir>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>
#include <memory>
#include <optional>

namespace {

// The image every road builds from; the test stops at once if it is not installed.
const char* kIpxeIso = "/usr/lib/ipxe/ipxe.iso";

// A linear search by ID that returns nullptr when no entry matches; the ASSERT below turns that
// into a test failure.
SoftwarePtr CatalogEntry(const SoftwareList& list, const QString& id)
{
    for (const SoftwarePtr& e : list)
        if (e->ID == id)
            return e;
    return nullptr;
}

// The text of the file after byte offset from, so each case sees only what its own build appended
// to the log.
QString Since(const QString& file, qint64 from) { return QString::fromUtf8(ReadWholeFile(file).mid(from)); }

} // namespace

// Each road fails a USB or ISO build, with the ini set to GRUB2 UEFI, a local ping host and
// Italian. The Italian reason must be in the report and panel 1, the English one in the day log,
// and the gauges must stay short of full.
TEST(FullDiskWindow, EveryRoadSaysWhyInTheLanguageAndInEnglishInTheDayLog)
{
    ASSERT_TRUE(QFileInfo::exists(kIpxeIso));
    // SetLogFolder changes where logs go for the whole process, so the old folder is restored at
    // the end.
    const QString previousLog = LogFolder();
    AppCopy app;
    SetLogFolder(app.path() + "/log");
    IniFile ini(app.cfg("VELKO.ini"));
    ini.WriteString("Settings", "UEFI", "GRUB2");
    ini.WriteString("Settings", "PingHost", "127.0.0.1");
    ini.WriteString("Settings", "language", "it");
    const QByteArray password = "full pw";
    FakeSudo sudo{password};
    auto prompts = std::make_shared<ScriptedPrompts>();
    auto form = std::make_unique<TFormMain>(WithPrompts(MakeProgramContext(app.path(), prompts), prompts));
    ASSERT_TRUE(FormCreate(*form, QDate::currentDate())) << AllMessages(*prompts).toStdString();
    HoldPassword(form->Program(), QString::fromUtf8(password));
    QuickChecks quick;
    UseQuickChecks(form->Build(), quick);
    // TempFolderOps is kept here, because the TempOfUsb road replaces it and every case puts it
    // back first.
    const auto quickTemp = form->Build().SelfTests().Checks.TempFolderOps;
    form->Build().ShutdownCountdown = [] {};
    std::optional<bool> ended;
    // Reset before each build, so the wait below sees only that build's jobEnded.
    QObject::connect(&form->Build(), &BuildController::jobEnded, form.get(), [&ended](bool ok) { ended = ok; });

    // Shown as the user sees it; its activation's connectivity check is over
    // before the first build.
    QSignalSpy checked(&form->Settings(), &SettingsController::connectivityChecked);
    form->resize(1100, 790);
    form->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
    ASSERT_TRUE(VELKO_WAITED_FOR(checked.size() > 0, 30000));

    enum class Road { Drive, DriveAfterStaging, TempOfUsb, TempOfIso, IsoFolder, MissingImage, UnreadableImage };
    struct Case {
        const char* what;
        Road road;
        QString tmpfsSize; // the full folder's size
    } cases[] = {
        {"the drive, extracting onto it", Road::Drive, "3m"},
        {"the drive, copying the staged tree onto it", Road::DriveAfterStaging, "1m"},
        // Room for what the front end weighs, filled by another writer once
        // the build is under way: 1 MB stays free.
        {"the Temp folder of a USB build", Road::TempOfUsb, "60m"},
        {"the Temp folder of an ISO build", Road::TempOfIso, "3m"},
        {"the ISO folder", Road::IsoFolder, "2m"},
        {"a missing image", Road::MissingImage, ""},
        {"an unreadable image", Road::UnreadableImage, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The tmpfs lives for one case only; the image roads mount none.
        std::optional<SmallTmpfs> full;
        if (!c.tmpfsSize.isEmpty()) {
            full.emplace(c.tmpfsSize);
            // Mounting needs root, which is what the failure message hints at.
            ASSERT_TRUE(full->mounted) << "not root?";
        }
        QTemporaryDir work;
        const bool usb = c.road == Road::Drive || c.road == Road::DriveAfterStaging || c.road == Road::TempOfUsb;
        // full-> is used only on roads whose case sets a size, so the optional always holds a
        // tmpfs there.
        const QString drive = c.road == Road::Drive || c.road == Road::DriveAfterStaging ? full->path()
                                                                                         : work.path() + "/stick";
        const QString temp = c.road == Road::TempOfUsb || c.road == Road::TempOfIso ? full->path() + "/Temp"
                                                                                    : app.path() + "/Temp";
        const QString isoFolder = c.road == Road::IsoFolder ? full->path() : work.path();
        QDir().mkpath(drive);
        QDir().mkpath(temp);
        form->Settings().SetTempFolder(temp);
        // Checked only on the Drive road, which extracts onto the drive; DriveAfterStaging copies
        // a staged tree instead.
        form->Item("MenuUSBEstDir")->setChecked(c.road == Road::Drive);
        form->Build().SelfTests().Checks.TempFolderOps = quickTemp;
        if (c.road == Road::TempOfUsb)
            form->Build().SelfTests().Checks.TempFolderOps = [&quick, &full](const SelfTestJob&,
                                                                             const selftests::SelfTestUi&) {
                // The check fills the Temp tmpfs so that 1,000,000 bytes stay free: with
                // 50,000,000 free, the filler takes 49,000,000.
                const qint64 free = BytesAvailable(full->path()).value_or(0);
                RunTool("fallocate", {"-l", QString::number(free - 1000000), full->path() + "/filler"});
                return quick.Ran("temp", true);
            };
        // The missing image is a path inside the empty work folder; /proc/self/mem exists but
        // cannot be read as a file.
        QString image = kIpxeIso;
        if (c.road == Road::MissingImage)
            image = work.path() + "/ipxe.iso";
        else if (c.road == Road::UnreadableImage)
            image = "/proc/self/mem";
        // The catalogs are read again after a build: the entry of the day.
        const SoftwarePtr ipxe = CatalogEntry(form->Catalogs().CatalogUTI, QStringLiteral("s-uti-ipxe-01"));
        ASSERT_TRUE(ipxe) << "no longer in the shipped catalogs";
        ipxe->IsoPath = QFileInfo(image).absolutePath() + "/";
        ipxe->IsoFileName = QFileInfo(image).fileName();
        // Unchecking and then checking leaves the entry checked, whatever its state was before.
        form->Selection().ItemChecked(ipxe, false);
        form->Selection().ItemChecked(ipxe, true);

        // The current log sizes become the offsets that Since reads from after the build.
        const qint64 logFrom = QFileInfo(DayLogPath(LogNow())).size();
        const qint64 criticalFrom = QFileInfo(CriticalLogPath(LogNow())).size();
        form->btnClearReportClick();
        prompts->Clear();
        ended.reset();
        if (usb) {
            ServedDrive(*form, drive);
            prompts->QueueConfirm(true); // Create USB
        } else {
            prompts->QueueFile(isoFolder + "/velko.iso");
        }
        // The build starts as a click on the creaUSB or creaISO image does.
        emit form->findChild<TImage*>(usb ? "creaUSB" : "creaISO")->clicked();
        ASSERT_TRUE(VELKO_WAITED_FOR(!form->Build().Checking() && ended.has_value(), 600000))
            << AllMessages(*prompts).toStdString();
        EXPECT_FALSE(*ended);
        const QString report = form->ReportText();
        const QString log = Since(DayLogPath(LogNow()), logFrom);
        const QString critical = Since(CriticalLogPath(LogNow()), criticalFrom);
        SCOPED_TRACE(report.toStdString() + "\n-- day log:\n" + log.toStdString());

        QString italian, english, errorLogFolder;
        switch (c.road) {
        case Road::MissingImage:
            italian = "iPXE: Estrazione: file " + image + " non trovato";
            english = "iPXE: Extract: File " + image + " not found";
            errorLogFolder = temp;
            break;
        case Road::UnreadableImage:
            // Only the Italian prefix up to ": " is expected, while the English text ends with
            // "Input/output error".
            italian = "iPXE: Impossibile leggere " + image + ": ";
            english = "iPXE: Cannot read " + image + ": Input/output error";
            errorLogFolder = temp;
            break;
        default: {
            // The full folder named in the message: isoFolder on its road, the drive on the two
            // drive roads, and otherwise the Temp folder, TempOfUsb included, whose drive sits in
            // work.
            const QString folder = c.road == Road::IsoFolder          ? isoFolder
                                   : usb && c.road != Road::TempOfUsb ? drive
                                                                      : temp;
            italian = "Spazio esaurito su " + folder;
            english = "No space left on " + folder;
        }
        }
        EXPECT_TRUE(report.contains(italian)) << italian.toStdString();
        EXPECT_FALSE(report.contains(english));
        EXPECT_TRUE(log.contains(english)) << english.toStdString();
        EXPECT_FALSE(log.contains(italian));
        // The status bar's last word is the failure and its reason, on every
        // road (the image step's too), and no gauge stands at its end.
        const QString panel = form->StatusPanelText(1);
        EXPECT_TRUE(panel.startsWith("Creazione non riuscita: " + italian)) << panel.toStdString();
        for (const char* name : {"ProgressBarF1C", "ProgressBarF2C"}) {
            const auto* gauge = form->findChild<QProgressBar*>(name);
            EXPECT_LT(gauge->value(), gauge->maximum()) << name;
        }
        // On the IsoFolder road the reason comes just before the window's ISO error, and the
        // critical log is not checked.
        if (c.road == Road::IsoFolder) {
            // The image step says it before the window's own last word.
            EXPECT_TRUE(report.contains(italian + "\nErrore nella creazione della ISO"));
            if (const QString shots = qEnvironmentVariable("VELKO_SCREENSHOT_DIR"); !shots.isEmpty()) {
                EXPECT_TRUE(form->grab().save(shots + "/iso-build-failed-it.png"));
            }
        } else {
            EXPECT_TRUE(critical.contains("The build failed: " + english)) << critical.toStdString();
        }
        // The image roads also expect error.log in the Temp folder to hold the Italian text.
        if (!errorLogFolder.isEmpty()) {
            const QString errors = QString::fromUtf8(ReadWholeFile(errorLogFolder + "/error.log"));
            EXPECT_TRUE(errors.contains(italian)) << errors.toStdString();
        }
        // The Temp folder and mountTable are reset before the next case mounts its own tmpfs.
        form->Settings().SetTempFolder(app.path() + "/Temp");
        form->Program().machine->mountTable = nullptr;
    }
    form.reset();
    SetLogFolder(previousLog);
    ApplyLanguage(QString(), QString());
}
