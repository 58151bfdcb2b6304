// The build as the window offers it: "Create USB" and "Create ISO" from the
// tool images and the menus hand the window's selection and chosen drive to
// the build controller; the build's switches flip their mark and key; a job
// shows its progress in the caption and gauges and gives the window back;
// the window's saves at a job's end are written off its thread.
#include "builder/createTh.h"
#include "core/cipher.h"
#include "core/config_switches.h"
#include "core/ini.h"
#include "core/write_behind.h"
#include "mainwindow/controllers/build_controller.h"
#include "mainwindow/controllers/selection.h"
#include "mainwindow/controllers/selection_report.h"
#include "mainwindow/controllers/settings_controller.h"
#include "mainwindow/formmain.h"
#include "mainwindow/pages/shape_image.h"
#include "../window_logic/catalog_entries.h"
#include "build_fixture.h"
#include "chosen_drive.h"
#include "wait_for.h"
#include "window_fixture.h"

#include <QAction>
#include <QComboBox>
#include <QDeadlineTimer>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QTest>
#include <QThread>
#include <atomic>
#include <mutex>
#include <thread>
#include <gtest/gtest.h>

namespace {

// The window with its own build controller, quick checks and job steps
// (build_fixture.h). The drive is a
// folder that the served mount table shows mounted from /dev/sdz1, chosen
// in the drive combo.
struct BuildWindowFixture {
    TempProgramFolder app;
    std::shared_ptr<ScriptedPrompts> scripted = std::make_shared<ScriptedPrompts>();
    TFormMain form{WithPrompts(app.Context(), scripted)};
    ScriptedPrompts& prompts = *scripted;
    QTemporaryDir dir;
    QString mountTable;
    UsbInfoPtr drive = std::make_shared<USB_info>();
    QuickChecks quick;
    QList<CreateJob> jobs;
    std::atomic_bool release{true};
    std::function<void(CreateTh&)> inContent;
    std::optional<bool> ended;

    BuildWindowFixture()
    {
        QDir(app.path()).mkpath("Temp");
        QDir().mkpath(Drive());
        QDir().mkpath(Isos());
        mountTable = "40 1 0:51 / " + Drive() + " rw shared:1 - vfat /dev/sdz1 rw\n";
        form.Program().machine->mountTable = [this]() -> std::optional<QString> { return mountTable; };
        BuildController& ctl = form.Build();
        UseQuickChecks(ctl, quick);
        UseQuickSteps(ctl, jobs, [this](CreateTh& job) {
            if (inContent)
                inContent(job);
            while (!release && !job.Stopped())
                QThread::msleep(5);
            return !job.Stopped();
        });
        QObject::connect(&ctl, &BuildController::jobEnded, &form, [this](bool ok) { ended = ok; });
        form.Build().ShutdownCountdown = [] {};

        drive->MountPoint = Drive();
        drive->Device = "/dev/sdz1";
        drive->Uuid = "ABCD-1234";
        drive->Label = "VELKO";
        drive->PartitionType = "FAT32";
        drive->Bus = "usb";
        drive->TotalBytes = 8000000000;
        drive->FreeBytes = 7000000000;
        ChooseDrive(form, drive);
    }
    // mountTable dies before the window and its jobs: from here on they read the real table.
    ~BuildWindowFixture() { form.Program().machine->mountTable = nullptr; }

    QString Drive() const { return dir.path() + "/stick"; }
    QString Isos() const { return dir.path() + "/isos"; }
    QComboBox* Combo() const { return form.findChild<QComboBox*>("USBCombo"); }
    QString Ini() const { return app.path() + "/CFG/VELKO.ini"; }

    void Tick(const SoftwarePtr& e) { form.Selection().ItemChecked(e, true); }
    // A build command's self-tests run on their own thread: a click
    // returns once their result has been acted on.
    [[nodiscard]] testing::AssertionResult WaitForChecks()
    {
        return VELKO_WAITED_FOR(!form.Build().Checking(), 120000);
    }
    [[nodiscard]] testing::AssertionResult Trigger(const char* item)
    {
        form.Item(item)->trigger();
        return WaitForChecks();
    }
    [[nodiscard]] testing::AssertionResult Click(const char* image)
    {
        TImage* i = form.findChild<TImage*>(image);
        if (!i || !i->isEnabled())
            return testing::AssertionFailure() << image << " is not there to click";
        emit i->clicked();
        return WaitForChecks();
    }
    [[nodiscard]] testing::AssertionResult WaitForEnd() { return VELKO_WAITED_FOR(ended.has_value(), 120000); }

    void ExpectIdle()
    {
        EXPECT_FALSE(form.Build().Running());
        EXPECT_TRUE(form.RunningJob().isEmpty());
        for (const char* image : {"creaUSB", "creaISO", "searchUSB"})
            EXPECT_TRUE(form.findChild<TImage*>(image)->isEnabled()) << image;
        for (const char* item : {"MenuISOCrea", "MenuUSBCrea", "MenuUSB"})
            EXPECT_TRUE(form.Item(item)->isEnabled()) << item;
        EXPECT_EQ(form.windowTitle(), form.WindowTitle());
    }
};

QStringList Names(const SoftwareList& l)
{
    QStringList out;
    for (const SoftwarePtr& e : l)
        out << e->Name;
    return out;
}

} // namespace

// Both commands, from the tool image and from the menu, start a job with
// the window's selection; the report starts with the selection's totals.
TEST(BuildWindow, TheCreateCommandsHandTheSelectionToTheJob)
{
    struct Case {
        const char* name;
        bool usb;
        bool fromMenu;
    };
    const QList<Case> cases = {
        {"Create USB image", true, false},
        {"Create USB menu item", true, true},
        {"Create ISO image", false, false},
        {"Create ISO menu item", false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BuildWindowFixture w;
        w.Tick(BoundEntry("s-lnx-one", "QEB_LNX.xml", w.Isos(), 2048));
        w.Tick(BoundEntry("s-sof-tool", "QEB_SOF.xml", w.Isos(), 1024));
        const QString iso = w.dir.path() + "/out.iso";
        if (c.usb)
            w.prompts.QueueConfirm(true);
        else
            w.prompts.QueueFile(iso);
        if (c.fromMenu)
            ASSERT_TRUE(w.Trigger(c.usb ? "MenuUSBCrea" : "MenuISOCrea"));
        else
            ASSERT_TRUE(w.Click(c.usb ? "creaUSB" : "creaISO"));
        ASSERT_EQ(w.jobs.size(), 1) << AllMessages(w.prompts).toStdString();
        ASSERT_TRUE(w.WaitForEnd());
        EXPECT_TRUE(*w.ended);
        const CreateJob& job = w.jobs[0];
        EXPECT_EQ(job.JobMode, c.usb ? "USB" : "ISO");
        EXPECT_EQ(Names(job.IsoList), QStringList{"Name s-lnx-one"});
        EXPECT_EQ(Names(job.UsefulList), QStringList{"Name s-sof-tool"});
        if (c.usb) {
            EXPECT_EQ(job.MountPoint, w.Drive());
            EXPECT_EQ(job.Partition, "/dev/sdz1");
            EXPECT_EQ(job.Uuid, "ABCD-1234");
        } else {
            EXPECT_EQ(job.IsoFile, iso);
        }
        const QString report = w.form.ReportText();
        EXPECT_TRUE(report.contains("Tot Linux ---> 1 - 2.00 Kb\n")) << report.toStdString();
        EXPECT_TRUE(report.contains("Tot Useful Software ---> 1 - 1.00 Kb\n")) << report.toStdString();
        EXPECT_TRUE(report.contains(QString("Starting to make VELKO ") + (c.usb ? "USB" : "ISO")))
            << report.toStdString();
        w.ExpectIdle();
    }
}

// The space check reads what the selection still needs on the chosen drive.
TEST(BuildWindow, CreateUsbWeighsTheSelectionAgainstTheDrive)
{
    BuildWindowFixture w;
    w.Tick(BoundEntry("s-lnx-big", "QEB_LNX.xml", w.Isos(), 64LL << 20));
    w.drive->FreeBytes = w.form.Selection().Totals().BytesToCopy() - 1;
    ASSERT_TRUE(w.Click("creaUSB"));
    EXPECT_TRUE(w.jobs.isEmpty());
    EXPECT_TRUE(AllMessages(w.prompts).contains("no space: insufficient space"))
        << AllMessages(w.prompts).toStdString();
    w.ExpectIdle();

    w.prompts.Clear();
    w.drive->FreeBytes = w.form.Selection().Totals().BytesToCopy();
    w.prompts.QueueConfirm(true);
    ASSERT_TRUE(w.Click("creaUSB"));
    ASSERT_EQ(w.jobs.size(), 1) << AllMessages(w.prompts).toStdString();
    ASSERT_TRUE(w.WaitForEnd());
    w.ExpectIdle();
}

// A drive chosen but no longer mounted: the message, and the drive display
// goes back to "no drive".
TEST(BuildWindow, AnUnmountedDriveResetsTheDriveDisplay)
{
    BuildWindowFixture w;
    w.form.findChild<QLineEdit*>("DeviceUSB_Edit")->setText("/dev/sdz1");
    w.mountTable.clear();
    ASSERT_TRUE(w.Click("creaUSB"));
    EXPECT_TRUE(w.jobs.isEmpty());
    EXPECT_TRUE(AllMessages(w.prompts).startsWith("Info: No USB ready!")) << AllMessages(w.prompts).toStdString();
    EXPECT_EQ(w.Combo()->count(), 1);
    EXPECT_EQ(w.Combo()->currentText(), "USB");
    EXPECT_TRUE(w.form.findChild<QLineEdit*>("DeviceUSB_Edit")->text().isEmpty());
    EXPECT_FALSE(w.form.findChild<TImage*>("ImageTestUSB")->isEnabled());
    EXPECT_EQ(w.form.StatusPanelText(0), " Ready");
    EXPECT_FALSE(w.form.Build().Running());
    EXPECT_TRUE(w.form.Item("MenuUSB")->isEnabled());
}

TEST(BuildWindow, TheBuildSwitchesFlipTheirMarkAndKey)
{
    struct Case {
        const char* item;
        const char* section;
        const char* key;
    };
    const QList<Case> cases = {
        {"MenuUSBRWiso", "USB", "RWiso"},         {"MenuUSBPersistenceOn", "USB", "Persistence"},
        {"MenuUSBuseoldgrub", "USB", "old_grub"}, {"MenuUSBTimeUse", "USB", "TimeoutUseUSB"},
        {"MenuUSBShutd", "USB", "Shutdown"},      {"MenuISOTimeUse", "ISO", "TimeoutUseISO"},
        {"MenuISOShutd", "ISO", "Shutdown"},      {"MenuUSBEstDir", "USB", "directEx"},
    };
    BuildWindowFixture w;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.item);
        QAction* a = w.form.Item(c.item);
        a->setVisible(true); // the old GRUB switch is hidden, its handler kept
        ASSERT_TRUE(a->isEnabled());
        for (bool want : {!a->isChecked(), a->isChecked()}) {
            a->trigger();
            EXPECT_EQ(a->isChecked(), want);
            EXPECT_EQ(IniFile(w.Ini()).ReadString(c.section, c.key), want ? "1" : "0");
        }
    }
}

// Off and on again brings the sizes back; the switch is stored enciphered.
TEST(BuildWindow, TheEfiSwitchMovesTheSelectionSizes)
{
    BuildWindowFixture w;
    w.Tick(BoundEntry("s-lnx-one", "QEB_LNX.xml", w.Isos(), 1 << 20));
    QAction* efi = w.form.Item("MenuUSBEFI");
    ASSERT_FALSE(efi->isChecked());
    const qint64 selected = w.form.Selection().Totals().SelectedSize();
    const qint64 toCopy = w.form.Selection().Totals().BytesToCopy();
    const QString caption = w.form.findChild<QLabel*>("SpazioISO")->text();
    efi->trigger();
    EXPECT_TRUE(efi->isChecked());
    EXPECT_EQ(w.form.Selection().Totals().SelectedSize(), selected + 24887296);
    EXPECT_EQ(w.form.Selection().Totals().BytesToCopy(), toCopy + 24887296);
    EXPECT_EQ(ReadConfigSwitch(w.app.path(), "VelkoTallimorKey", ConfigSwitch::EfiMenus), "1");
    EXPECT_NE(w.form.findChild<QLabel*>("SpazioISO")->text(), caption);
    efi->trigger();
    EXPECT_FALSE(efi->isChecked());
    EXPECT_EQ(w.form.Selection().Totals().SelectedSize(), selected);
    EXPECT_EQ(w.form.Selection().Totals().BytesToCopy(), toCopy);
    EXPECT_EQ(ReadConfigSwitch(w.app.path(), "VelkoTallimorKey", ConfigSwitch::EfiMenus), "0");
    EXPECT_EQ(w.form.findChild<QLabel*>("SpazioISO")->text(), caption);
}

TEST(BuildWindow, DirectExtractionEndsTheRepeatCopy)
{
    BuildWindowFixture w;
    w.form.Item("MenuUSBEstDir")->setChecked(false);
    w.form.Build().SetRepeatTarget({8000000000, "ABCD-1234"});
    ASSERT_TRUE(w.Trigger("MenuUSBEstDir"));
    EXPECT_EQ(w.form.Build().RepeatTarget().Size, 0);
    EXPECT_TRUE(w.form.Build().RepeatTarget().Uuid.isEmpty());
    EXPECT_TRUE(w.form.Settings().Config().directExtraction);
    // A later job takes the switch when it starts.
    EXPECT_TRUE(w.form.Build().ReadSwitches("USB").DirectExtraction);
    ASSERT_TRUE(w.Trigger("MenuUSBEstDir"));
    EXPECT_FALSE(w.form.Build().ReadSwitches("USB").DirectExtraction);
}

TEST(BuildWindow, AUefiManagerIsAskedForThenStored)
{
    struct Step {
        const char* item;
        bool yes;
        QString stored;      // [Settings] UEFI afterwards
        const char* checked; // the one item ticked afterwards
        QString question;
    };
    const QList<Step> steps = {
        {"UefiRefindItem", false, "GRUB2", "UefiGrubItem", "Are you sure you want to choose rEFInd UEFI ?"},
        {"UefiRefindItem", true, "REFIND", "UefiRefindItem", "Are you sure you want to choose rEFInd UEFI ?"},
        {"UefiRefindItem", true, "REFIND", "UefiRefindItem", "Are you sure you want to choose rEFInd UEFI ?"},
        {"UefiCloverItem", true, "CLOVER", "UefiCloverItem", "Are you sure you want to choose Clover UEFI ?"},
        {"UefiGrubItem", false, "CLOVER", "UefiCloverItem", "Are you sure you want to choose GRUB2 UEFI ?"},
    };
    BuildWindowFixture w;
    IniFile(w.Ini()).WriteString("Settings", "UEFI", "GRUB2");
    w.form.Item("UefiGrubItem")->setChecked(true);
    for (const Step& s : steps) {
        SCOPED_TRACE(std::string(s.item) + (s.yes ? " yes" : " no"));
        w.prompts.Clear();
        w.form.btnClearReportClick();
        w.prompts.QueueConfirm(s.yes);
        ASSERT_TRUE(w.Trigger(s.item));
        const auto asked = w.prompts.CallsOf("confirm");
        ASSERT_EQ(asked.size(), 1);
        EXPECT_EQ(asked[0].title, "Confirmation choice");
        EXPECT_EQ(asked[0].text, s.question);
        EXPECT_EQ(IniFile(w.Ini()).ReadString("Settings", "UEFI"), s.stored);
        for (const char* item : {"UefiGrubItem", "UefiRefindItem", "UefiCloverItem"})
            EXPECT_EQ(w.form.Item(item)->isChecked(), QString(item) == s.checked) << item;
        const QString shown = asked[0].text.mid(32).chopped(2);
        // Clover is stored, and the user is told at once that the payload has none.
        const bool clover = s.yes && s.stored == "CLOVER";
        const QString noClover = "This program's payload has no Clover loader (see the README): a build with Clover "
                                 "chosen stops before it writes anything. Choose GRUB2 or rEFInd for a drive that "
                                 "starts on UEFI computers.";
        EXPECT_EQ(w.form.ReportText(),
                  s.yes ? shown + " All done!" + (clover ? "\n" + noClover : QString()) : QString());
        EXPECT_EQ(w.prompts.Messages(), clover ? QStringList{noClover} : QStringList{});
    }
}

// While the job runs the window is in job mode, its caption carries the
// total gauge's percentage and the gauges move; afterwards all is back.
TEST(BuildWindow, AJobShowsItsProgressAndGivesTheWindowBack)
{
    BuildWindowFixture w;
    w.Tick(BoundEntry("s-lnx-one", "QEB_LNX.xml", w.Isos(), 2048));
    w.release = false;
    w.inContent = [](CreateTh& job) {
        job.RaiseTotalMax(200);
        job.RaiseTotalProgress(84);
        job.RaiseItemMax(1000);
        job.RaiseItemProgress(250);
    };
    w.prompts.QueueConfirm(true);
    ASSERT_TRUE(w.Click("creaUSB"));
    ASSERT_TRUE(w.form.Build().Running());
    ASSERT_TRUE(QTest::qWaitFor([&] { return w.form.windowTitle() == "42% " + w.form.WindowTitle(); }, 60000))
        << w.form.windowTitle().toStdString();
    EXPECT_EQ(w.form.findChild<QProgressBar*>("ProgressBarF2C")->value(), 84);
    EXPECT_EQ(w.form.findChild<QProgressBar*>("ProgressBarF1C")->value(), 250);
    for (const char* image : {"creaUSB", "creaISO", "searchUSB", "runDL"})
        EXPECT_FALSE(w.form.findChild<TImage*>(image)->isEnabled()) << image;
    for (const char* item : {"MenuUSBCrea", "MenuISOCrea", "MenuHelp", "MenuUSBEstDir", "MenuUSBRWiso", "MenuUSB"})
        EXPECT_FALSE(w.form.Item(item)->isEnabled()) << item;
    EXPECT_EQ(w.form.RunningJob(), "The USB build");
    // A second click while the job runs starts nothing.
    w.form.creaISOClick();
    EXPECT_EQ(w.jobs.size(), 1);
    w.release = true;
    ASSERT_TRUE(w.WaitForEnd());
    EXPECT_TRUE(*w.ended);
    EXPECT_TRUE(AllMessages(w.prompts).contains("USB Built!")) << AllMessages(w.prompts).toStdString();
    w.ExpectIdle();
}

TEST(BuildWindow, TheSavesAtAJobsEndRunOffTheWindowsThreadAndAReadSeesThemWhole)
{
    BuildWindowFixture w;
    w.Tick(BoundEntry("s-lnx-one", "QEB_LNX.xml", w.Isos(), 2048));
    IniFile(w.Ini()).WriteString("Settings", "Marker", "kept");
    writebehind::Flush();
    QFile before(w.Ini());
    ASSERT_TRUE(before.open(QIODevice::ReadOnly));
    const QByteArray onDisk = before.readAll();
    const int counted = ReadUsageCounter(w.form.Program(), "USB");

    // The writer is held on a file of the test's own, queued on the window's
    // thread, so everything the window saves after it waits behind it.
    const std::thread::id gui = std::this_thread::get_id();
    const QString gate = w.dir.path() + "/gate";
    std::mutex m;
    QList<std::pair<QString, std::thread::id>> writes;
    std::atomic_bool open{false};
    writebehind::SetObserver([&](const QString& path) {
        {
            std::lock_guard lock(m);
            writes << std::pair{path, std::this_thread::get_id()};
        }
        // Bounded: a failed test never leaves the writer held.
        const QDeadlineTimer bound(60000);
        while (path == gate && !open && !bound.hasExpired())
            QThread::msleep(2);
    });
    w.release = false;
    std::atomic_bool inside{false};
    w.inContent = [&inside](CreateTh&) { inside = true; };
    w.prompts.QueueConfirm(true);
    ASSERT_TRUE(w.Click("creaUSB"));
    ASSERT_TRUE(w.form.Build().Running());
    // The job has written out what the window saved before it (at its start).
    ASSERT_TRUE(QTest::qWaitFor([&] { return inside.load(); }, 60000));
    writebehind::Append(gate, "held\n");
    w.release = true;
    ASSERT_TRUE(w.WaitForEnd());
    ASSERT_TRUE(*w.ended);

    // The job's end counted the build while the writer was held: a read sees
    // the new file whole, the disk still the old one whole.
    EXPECT_TRUE(writebehind::Pending(w.Ini()).has_value());
    EXPECT_EQ(ReadUsageCounter(w.form.Program(), "USB"), counted + 1);
    EXPECT_EQ(IniFile(w.Ini()).ReadString("Settings", "Marker"), "kept");
    QFile held(w.Ini());
    ASSERT_TRUE(held.open(QIODevice::ReadOnly));
    EXPECT_EQ(held.readAll(), onDisk);

    open = true;
    writebehind::Flush();
    writebehind::SetObserver({});
    EXPECT_FALSE(writebehind::Pending(w.Ini()).has_value());
    EXPECT_EQ(ReadUsageCounter(w.form.Program(), "USB"), counted + 1);
    EXPECT_EQ(IniFile(w.Ini()).ReadString("Settings", "Marker"), "kept");
    int iniWrites = 0;
    for (const auto& [path, thread] : writes) {
        EXPECT_NE(thread, gui) << path.toStdString();
        iniWrites += path == QFileInfo(w.Ini()).absoluteFilePath();
    }
    EXPECT_GE(iniWrites, 1);
}
