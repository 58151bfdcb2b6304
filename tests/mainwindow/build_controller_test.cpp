/*
 * Tests the build controller's commands (Create USB, Create ISO and Repeat Copy) against a window
 * whose prompts are scripted, whose self-tests and job steps are replaced by quick fakes, and
 * whose mount table is a served string. The Build fixture wires these together. A test queues the
 * answers to questions, save dialogs or password prompts before calling a command, then waits
 * until the self-tests run off the GUI thread have reported back and, when a job started, until
 * jobEnded arrives. It then inspects the recorded jobs, the prompts asked, the report text and the
 * repeat target, and most tests end by checking that every job control is back.
 */
#include "builder/createTh.h"
#include "builder/staging_marker.h"
#include "core/ini.h"
#include "core/privileged.h"
#include "mainwindow/controllers/build_controller.h"
#include "mainwindow/formmain.h"
#include "mainwindow/formmain_build.h"
#include "mainwindow/pages/shape_image.h"
#include "../window_logic/catalog_entries.h"
#include "build_fixture.h"
#include "wait_for.h"
#include "window_fixture.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTest>
#include <QDeadlineTimer>
#include <QThread>
#include <QTimer>
#include <atomic>
#include <gtest/gtest.h>

namespace {

// The window, its build controller with quick checks and job steps, and a
// drive: a folder the served mount table shows mounted from /dev/sdz1.
struct Build {
    TempProgramFolder app;
    std::shared_ptr<ScriptedPrompts> scripted = std::make_shared<ScriptedPrompts>();
    // Built with the scripted prompts, so `scripted` must be declared before `form`: members are
    // built in declaration order.
    TFormMain form{WithPrompts(app.Context(), scripted)};
    ScriptedPrompts& prompts = *scripted;
    FormMainBuildWindow window{form};
    // Needs both the program and the window, so it is declared after them.
    BuildController ctl{form.Program(), window};
    QTemporaryDir driveDir;
    // The text the machine's mount-table hook returns; tests clear it or append lines to unmount
    // or add drives.
    QString mountTable;
    QuickChecks quick;
    // Result of the fake content step when the job was not stopped.
    bool contentOk = true;
    // Holds the content step until the job is stopped, so a close during a job has something to
    // stop.
    bool contentWaitsForStop = false;
    std::function<void(CreateTh&)> inContent; // runs in the content step, on the job's thread
    QList<CreateJob> jobs;                    // what each started job was given
    // How many times the shutdown countdown was asked for.
    int countdowns = 0;
    // Empty until jobEnded arrives, then the job's success flag.
    std::optional<bool> ended;

    Build()
    {
        // The staging tree and its marker in the repeat-copy test live under app/Temp, so the
        // folder exists from the start.
        QDir(app.path()).mkpath("Temp");
        // A line in /proc/self/mountinfo form: mount ID 40, parent 1, device 0:51, root /, mount
        // point, options, an optional field, the "-" separator, fs type vfat, source /dev/sdz1 and
        // super options.
        mountTable = "40 1 0:51 / " + Drive() + " rw shared:1 - vfat /dev/sdz1 rw\n";
        // The hook captures `this`, which is why the destructor clears it.
        form.Program().machine->mountTable = [this]() -> std::optional<QString> { return mountTable; };
        UseQuickChecks(ctl, quick);
        // Each started job's CreateJob is recorded into `jobs`, and this lambda stands in for its
        // content step.
        UseQuickSteps(ctl, jobs, [this](CreateTh& job) {
            if (inContent)
                inContent(job);
            // Polls every 5 ms, so a stop is seen within a few milliseconds.
            while (contentWaitsForStop && !job.Stopped())
                QThread::msleep(5);
            // A stopped job reports failure even when contentOk is set.
            return contentOk && !job.Stopped();
        });
        // The form is the context object, so `ended` is set on the GUI thread.
        QObject::connect(&ctl, &BuildController::jobEnded, &form, [this](bool ok) { ended = ok; });
        // Replaces the real countdown; only the call count is kept.
        ctl.ShutdownCountdown = [this] { ++countdowns; };
    }
    // mountTable dies before the window and its jobs: from here on they read the real table.
    ~Build() { form.Program().machine->mountTable = nullptr; }

    QString Drive() const { return driveDir.path() + "/stick"; }

    BuildRequest UsbRequest() const
    {
        // The mount point must exist, and it matches the mount-table line: /dev/sdz1 on Drive().
        QDir().mkpath(Drive());
        BuildRequest r;
        r.DriveComboText = "/dev/sdz1";
        USB_info d;
        d.MountPoint = Drive();
        d.Device = "/dev/sdz1";
        d.Uuid = "ABCD-1234";
        d.Label = "VELKO";
        d.PartitionType = "FAT32";
        d.Bus = "usb";
        // 8 GB total and 7 GB free against 1000 bytes to copy leave plenty of room; refusal cases
        // shrink these numbers.
        d.TotalBytes = 8000000000;
        d.FreeBytes = 7000000000;
        r.Drive = d;
        r.SelectedSize = 1000;
        r.BytesToCopy = 1000;
        // This text appears in the report just before "Starting to make VELKO ISO", as the ISO
        // test checks.
        r.TotalsReport = {"Tot VELKO  ---> 37.75 MB"};
        return r;
    }

    void Check(const char* item, bool on) { form.Item(item)->setChecked(on); }

    // A build command's self-tests run on their own thread: each command
    // here returns once their result has come back and been acted on.
    [[nodiscard]] testing::AssertionResult CreateUsb(const BuildRequest& r)
    {
        ctl.CreateUsb(r);
        return WaitForChecks();
    }
    [[nodiscard]] testing::AssertionResult CreateIso(const BuildRequest& r)
    {
        ctl.CreateIso(r);
        return WaitForChecks();
    }
    // Waits up to 120 s for Checking() to turn false. A command refused before its checks leaves
    // it false, so the wait returns at once.
    [[nodiscard]] testing::AssertionResult WaitForChecks() { return VELKO_WAITED_FOR(!ctl.Checking(), 120000); }

    [[nodiscard]] testing::AssertionResult WaitForEnd() { return VELKO_WAITED_FOR(ended.has_value(), 120000); }

    // The window at rest: nothing runs, every job control is back.
    void ExpectIdle()
    {
        EXPECT_FALSE(ctl.Running());
        EXPECT_TRUE(form.RunningJob().isEmpty());
        EXPECT_TRUE(form.Item("MenuUSB")->isEnabled());
        // The tool images and the USB menu must be enabled again.
        for (const char* image : {"creaUSB", "creaISO", "searchUSB", "runDL"})
            EXPECT_TRUE(form.findChild<TImage*>(image)->isEnabled()) << image;
        for (const char* item : {"MenuISOCrea", "MenuHelp"})
            EXPECT_TRUE(form.Item(item)->property("designEnabled").toBool()) << item;
        EXPECT_EQ(form.windowTitle(), form.WindowTitle());
    }
};

} // namespace

// Each refusal starts no job, asks the expected number of questions, shows the expected message,
// runs only the listed checks and leaves the window idle.
TEST(BuildFrontEnd, EveryRefusalLeavesTheWindowIdle)
{
    struct Case {
        const char* name;
        std::function<void(Build&, BuildRequest&)> setup;
        QList<bool> confirms;
        QString messagePart; // a message shown (empty: none)
        QStringList checks;  // the checks run
        // How many confirm questions were asked.
        int questions;
    };
    // The recorded name of the boot-loader check: the word syslinux, then the device and UUID from
    // UsbRequest.
    const QString sz = "syslinux /dev/sdz1 ABCD-1234";
    const QList<Case> cases = {
        {"no drive chosen",
         [](Build&, BuildRequest& r) { r.DriveComboText = "USB"; },
         {},
         "Info: No USB ready!",
         {},
         0},
        {"the drive is no longer mounted",
         [](Build& b, BuildRequest&) { b.mountTable.clear(); },
         {},
         "Info: No USB ready!",
         {},
         0},
        {"no room on the drive",
         [](Build&, BuildRequest& r) {
             // 10 bytes free against 100 to copy.
             r.Drive->FreeBytes = 10;
             r.BytesToCopy = 100;
         },
         {},
         "no space: insufficient space",
         {},
         0},
        {"no room for the staging tree",
         [](Build&, BuildRequest& r) { r.SelectedSize = 1LL << 62; },
         {},
         "use direct extraction!",
         {},
         0},
        {"No to Create USB", [](Build&, BuildRequest&) {}, {false}, "", {}, 1},
        // The checks run beside each other: all are made, whichever fails.
        {"the boot-loader test fails",
         [](Build& b, BuildRequest&) { b.quick.syslinuxOk = false; },
         {true},
         "Something is preventing VELKO to create USB",
         {sz, "temp", "usb "},
         1},
        {"a file test fails",
         [](Build& b, BuildRequest&) { b.quick.usbOk = false; },
         {true},
         "Velko can't execute some operations on files",
         {sz, "temp", "usb "},
         1},
        {"No to Change device",
         [](Build& b, BuildRequest&) {
             // The same size and UUID as the request, so a second question (Change device) follows
             // the checks; answering No ends the command there.
             b.ctl.SetRepeatTarget({8000000000, "ABCD-1234"});
         },
         {true, false},
         "",
         {sz, "temp", "usb "},
         2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets a fresh fixture, so no state leaks between cases.
        Build b;
        BuildRequest r = b.UsbRequest();
        c.setup(b, r);
        // Answers are queued before the command, because the questions are asked while it runs.
        for (bool yes : c.confirms)
            b.prompts.QueueConfirm(yes);
        ASSERT_TRUE(b.CreateUsb(r));
        // Lets any queued events land before the assertions.
        QCoreApplication::processEvents();
        EXPECT_TRUE(b.jobs.isEmpty());
        EXPECT_EQ(b.prompts.CallsOf("confirm").size(), c.questions);
        if (c.messagePart.isEmpty()) {
            EXPECT_TRUE(b.prompts.Messages().isEmpty()) << AllMessages(b.prompts).toStdString();
        } else {
            EXPECT_TRUE(AllMessages(b.prompts).contains(c.messagePart)) << AllMessages(b.prompts).toStdString();
        }
        // The check name starting with "usb " carries a varying suffix, so it is cut to "usb ".
        // Both lists are sorted because the checks run side by side and finish in any order.
        QStringList run = b.quick.run, expected = c.checks;
        for (QString& s : run)
            if (s.startsWith("usb "))
                s = "usb ";
        run.sort();
        expected.sort();
        EXPECT_EQ(run, expected);
        b.ExpectIdle();
    }
}

// The Create USB question adds a hard-disk warning whenever the bus is not "usb", an empty bus
// included.
TEST(BuildFrontEnd, TheCreateUsbQuestionWarnsOfHardDisks)
{
    for (const QString bus : {"usb", "ata", ""}) {
        SCOPED_TRACE(bus.toStdString());
        Build b;
        BuildRequest r = b.UsbRequest();
        r.Drive->Bus = bus;
        // With software.xml present in the drive's VELKO folder, the question speaks of
        // overwriting an old version.
        WriteWholeFile(b.Drive() + "/VELKO/software.xml", "<software/>");
        ASSERT_TRUE(b.CreateUsb(r));
        const auto asked = b.prompts.CallsOf("confirm");
        ASSERT_EQ(asked.size(), 1);
        EXPECT_EQ(asked[0].title, "Create USB");
        const QString overwrite = "Do you want to overwrite an old version of VELKO?";
        EXPECT_EQ(asked[0].text,
                  bus == "usb" ? overwrite : overwrite + "\nWARNING: Do you want write VELKO to a hard disk?");
    }
}

TEST(BuildFrontEnd, IsoRefusalsLeaveTheWindowIdle)
{
    struct Case {
        const char* name;
        bool genisoOk, tempOk;
        QList<bool> confirms;
        QString reportPart;
        int fileDialogs;
    };
    const QList<Case> cases = {
        {"genisoimage test fails", false, true, {}, "Test operation on Mkisofs went wrong", 0},
        {"staging test fails, No", true, false, {false}, "Verification was negative!!", 0},
        {"save dialog cancelled", true, true, {}, "Verification successful!!", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Build b;
        b.quick.genisoOk = c.genisoOk;
        b.quick.tempOk = c.tempOk;
        for (bool yes : c.confirms)
            b.prompts.QueueConfirm(yes);
        ASSERT_TRUE(b.CreateIso(b.UsbRequest()));
        QCoreApplication::processEvents();
        EXPECT_TRUE(b.jobs.isEmpty());
        EXPECT_TRUE(b.form.ReportText().contains(c.reportPart)) << b.form.ReportText().toStdString();
        EXPECT_EQ(b.prompts.CallsOf("chooseFile").size(), c.fileDialogs);
        if (!c.confirms.isEmpty()) {
            const auto asked = b.prompts.CallsOf("confirm");
            ASSERT_EQ(asked.size(), 1);
            EXPECT_EQ(asked[0].title, "Create ISO");
            EXPECT_EQ(asked[0].text, "Do you want to create ISO image with VELKO?\nWARNING: Velko can't execute some "
                                     "operations on files. Something is blocking it!");
        }
        b.ExpectIdle();
    }
}

TEST(BuildFrontEnd, IsoJobFromTheSaveDialogToTheFinalHandler)
{
    Build b;
    // The NotISO section names lnx-2, so entry Two is left out with a message.
    WriteWholeFile(b.app.path() + "/CFG/ISO.ini", "[NotISO]\nlnx-2=u\n");
    BuildRequest r = b.UsbRequest();
    // lnx-1 goes into IsoList, S-EX-1 into ExtraList, and lnx-2 is dropped.
    r.Selected = {Entry("lnx-1", "One"), Entry("lnx-2", "Two"), Entry("S-EX-1", "Extra")};
    QTemporaryDir out;
    const QString iso = out.path() + "/mine.iso";
    b.prompts.QueueFile(iso);
    // Set before the command. The countdown count of 1 checked later shows the job kept this
    // value.
    b.Check("MenuISOShutd", true);
    ASSERT_TRUE(b.CreateIso(r));
    ASSERT_EQ(b.jobs.size(), 1);
    // A later change of the switch acts on the next job only.
    b.Check("MenuISOShutd", false);
    ASSERT_TRUE(b.WaitForEnd());
    EXPECT_TRUE(*b.ended);

    const auto files = b.prompts.CallsOf("chooseFile");
    ASSERT_EQ(files.size(), 1);
    EXPECT_EQ(files[0].title, "Save VELKO ISO");
    EXPECT_TRUE(
        QRegularExpression("/ISO/velko_\\d\\d_\\d\\d_\\d{4}_\\d\\d_\\d\\d\\.iso$").match(files[0].text).hasMatch())
        << files[0].text.toStdString();
    // The folder of the chosen file is saved as ISO_VELKO in the [ISO] section.
    EXPECT_EQ(IniFile(b.app.path() + "/CFG/VELKO.ini").ReadString("ISO", "ISO_VELKO"), out.path());
    const CreateJob& job = b.jobs[0];
    EXPECT_EQ(job.JobMode, "ISO");
    EXPECT_EQ(job.IsoFile, iso);
    ASSERT_EQ(job.IsoList.size(), 1);
    EXPECT_EQ(job.IsoList[0]->Name, "One");
    ASSERT_EQ(job.ExtraList.size(), 1);
    EXPECT_FALSE(job.RepeatCopy || job.DirectExtraction || job.Persistence || job.OldGrub);
    const QStringList shown = b.prompts.Messages();
    ASSERT_EQ(shown.size(), 1);
    EXPECT_EQ(shown[0], "Two\nThis product is not compatible with the creation of a ISO and will not be considered");
    EXPECT_EQ(b.prompts.CallsOf("message")[0].title, "Error building ISO");
    const QString report = b.form.ReportText();
    // The totals, a blank line, the start line and a rule of 99 dashes, in that order.
    EXPECT_TRUE(report.contains("Tot VELKO  ---> 37.75 MB\n\nStarting to make VELKO ISO\n" + QString(99, '-')))
        << report.toStdString();
    EXPECT_TRUE(report.contains("ISO Built!\n\n" + iso)) << report.toStdString();
    EXPECT_EQ(b.countdowns, 1);
    b.ExpectIdle();
}

// The job's settings are read when it starts: switches changed afterwards do not reach it.
TEST(BuildFrontEnd, AUsbJobTakesTheSwitchesWhenItStarts)
{
    Build b;
    IniFile ini(b.app.path() + "/CFG/VELKO.ini");
    ini.WriteBool("USB", "TimeoutUseUSB", true);
    // A timeout of 250 with the timeout switch on; the job must see "250", not the 5 written
    // later.
    ini.WriteInteger("USB", "TimeoutUSB", 250);
    for (const char* item : {"MenuUSBEFI", "MenuUSBRWiso", "MenuUSBPersistenceOn", "MenuUSBuseoldgrub"})
        b.Check(item, true);
    b.form.SetItemEnabled(MenuId::MenuUSBEFI, true);
    b.prompts.QueueConfirm(true);
    ASSERT_TRUE(b.CreateUsb(b.UsbRequest()));
    ASSERT_EQ(b.jobs.size(), 1);
    EXPECT_TRUE(b.ctl.Running());
    EXPECT_FALSE(b.form.findChild<TImage*>("creaUSB")->isEnabled());
    EXPECT_FALSE(b.form.Item("MenuUSB")->isEnabled());
    EXPECT_EQ(b.form.RunningJob(), "The USB build");
    // Everything flipped here and below happens after the start, so the expectations that follow
    // prove the job kept its starting values.
    for (const char* item : {"MenuUSBEFI", "MenuUSBRWiso", "MenuUSBPersistenceOn", "MenuUSBuseoldgrub"})
        b.Check(item, false);
    b.Check("MenuUSBShutd", true);
    ini.WriteInteger("USB", "TimeoutUSB", 5);
    ASSERT_TRUE(b.WaitForEnd());
    const CreateJob& job = b.jobs[0];
    EXPECT_TRUE(job.EfiMenu);
    EXPECT_EQ(job.RewriteIso, std::optional<bool>(true));
    EXPECT_TRUE(job.Persistence);
    EXPECT_TRUE(job.OldGrub);
    EXPECT_FALSE(job.DirectExtraction);
    EXPECT_EQ(job.MenuTimeout, std::optional<QString>("250"));
    EXPECT_EQ(job.MountPoint, b.Drive());
    EXPECT_EQ(job.Uuid, "ABCD-1234");
    EXPECT_EQ(job.Partition, "/dev/sdz1");
    // The shutdown switch was turned on only after the start, so no countdown happened.
    EXPECT_EQ(b.countdowns, 0);
    // The job left a VELKO folder on the drive.
    EXPECT_TRUE(QFileInfo(b.Drive() + "/VELKO").isDir());
    EXPECT_TRUE(b.form.ReportText().contains("If you want to repeat the copy")) << b.form.ReportText().toStdString();
    b.ExpectIdle();
}

TEST(BuildFrontEnd, RepeatCopySizeOnlyAfterAGoodStagingBuild)
{
    Build b;
    b.ctl.SetCopiesLeft(5);
    struct Step {
        const char* name;
        bool contentOk;
        QString uuid;
        QList<bool> confirms; // Create USB, then Change device when asked
        bool repeatCopy;      // the job copies the last staging tree
        double sizeAfter;
        QString uuidAfter;
    };
    // A failed build leaves the size at 0. A good one records 8 GB and its UUID. The same UUID
    // again asks Change device, and Yes makes a full build. A different UUID of the same size gets
    // a repeat copy.
    const QList<Step> steps = {
        {"a failed build leaves nothing to copy", false, "ABCD-1234", {true}, false, 0, ""},
        {"a good build", true, "ABCD-1234", {true}, false, 8000000000, "ABCD-1234"},
        {"the same drive again: asked, then built", true, "ABCD-1234", {true, true}, false, 8000000000, "ABCD-1234"},
        {"another stick of the same size: copied", true, "FFFF-0000", {true}, true, 8000000000, "FFFF-0000"},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.name);
        // One fixture runs all steps, so the per-step state is reset here.
        b.ended.reset();
        b.jobs.clear();
        b.prompts.Clear();
        b.contentOk = s.contentOk;
        for (bool yes : s.confirms)
            b.prompts.QueueConfirm(yes);
        BuildRequest r = b.UsbRequest();
        r.Drive->Uuid = s.uuid;
        ASSERT_TRUE(b.CreateUsb(r));
        ASSERT_EQ(b.jobs.size(), 1);
        ASSERT_TRUE(b.WaitForEnd());
        EXPECT_EQ(*b.ended, s.contentOk);
        EXPECT_EQ(b.prompts.CallsOf("confirm").size(), s.confirms.size());
        EXPECT_EQ(b.jobs[0].RepeatCopy, s.repeatCopy);
        EXPECT_EQ(b.ctl.RepeatTarget().Size, s.sizeAfter);
        EXPECT_EQ(b.ctl.RepeatTarget().Uuid, s.uuidAfter);
        if (!s.contentOk) {
            EXPECT_TRUE(b.form.ReportText().contains("The build failed")) << b.form.ReportText().toStdString();
        }
        b.ExpectIdle();
    }
}

TEST(BuildFrontEnd, ClosingDuringAJobStopsItAndThenCloses)
{
    Build b;
    // Keeps the job alive until the close stops it.
    b.contentWaitsForStop = true;
    b.form.show();
    b.prompts.QueueConfirm(true);
    ASSERT_TRUE(b.CreateUsb(b.UsbRequest()));
    ASSERT_TRUE(b.ctl.Running());
    // The answer to the exit question the close asks.
    b.prompts.QueueConfirm(true);
    b.form.close();
    // value(1) returns an empty call if no second question came, so the check fails instead of
    // crashing.
    EXPECT_TRUE(b.prompts.CallsOf("confirm").value(1).text.startsWith("The USB build is still running"));
    ASSERT_TRUE(b.WaitForEnd());
    EXPECT_FALSE(*b.ended);
    // The window hides only after the job has ended.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !b.form.isVisible(); }, 30000));
    EXPECT_TRUE(b.form.ReportText().contains("The build failed")) << b.form.ReportText().toStdString();
    EXPECT_FALSE(b.ctl.Running());
}

// A job's password prompt answered with Cancel ends the job through its
// error event; the program goes on.
TEST(BuildFrontEnd, ACancelledPasswordPromptEndsTheJobNotTheProgram)
{
    QTemporaryDir bin;
    // A sudo that always fails, found first on PATH, together with the switch that forces the sudo
    // route.
    WriteWholeFile(bin.path() + "/sudo", "#!/bin/sh\nexit 1\n");
    QFile::setPermissions(bin.path() + "/sudo", QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    const QByteArray oldPath = qgetenv("PATH");
    qputenv("PATH", bin.path().toUtf8() + ":" + oldPath);
    SetPrivilegedAlwaysSudo(true);
    {
        Build b;
        // The content step asks for privileges with the job's password holder and its AskPassword
        // event.
        b.inContent = [](CreateTh& job) { PrivilegesReady(job.Program.Password(), job.Events.AskPassword); };
        b.prompts.QueueConfirm(true);
        // nullopt answers the password prompt with Cancel.
        b.prompts.QueueText(std::nullopt);
        ASSERT_TRUE(b.CreateUsb(b.UsbRequest()));
        ASSERT_TRUE(b.WaitForEnd());
        EXPECT_FALSE(*b.ended);
        const auto asked = b.prompts.CallsOf("askText");
        ASSERT_EQ(asked.size(), 1);
        EXPECT_TRUE(asked[0].masked);
        // Cancelling ends only the job, so no quit was requested.
        EXPECT_TRUE(b.prompts.QuitRequests().isEmpty());
        EXPECT_TRUE(b.form.ReportText().contains("The sudo password was not given"))
            << b.form.ReportText().toStdString();
        b.ExpectIdle();
    }
    // Restores the sudo switch and PATH for later tests.
    SetPrivilegedAlwaysSudo(false);
    qputenv("PATH", oldPath);
}

// "Repeat Copy": the staging tree of the last good build onto another
// drive, after the drive, room and tree checks and the Create USB question;
// never straight onto the drive, never with persistence files.
TEST(BuildFrontEnd, RepeatCopyChecksThenCopiesTheLastTreeOnly)
{
    Build b;
    b.prompts.QueueConfirm(true);
    // A first good build sets the repeat target and its token.
    b.ctl.CreateUsb(b.UsbRequest());
    ASSERT_TRUE(b.WaitForEnd());
    ASSERT_EQ(b.ended, true);
    const QString token = b.ctl.RepeatTarget().Token;
    ASSERT_FALSE(token.isEmpty());
    const QString temp = b.app.path() + "/Temp";
    WriteWholeFile(temp + "/live/vmlinuz", "kernel"); // the tree the repeat copy brings
    // (the fake content step left the tree empty: mark it again with a file in it)
    b.ctl.SetRepeatTarget({b.ctl.RepeatTarget().Size, b.ctl.RepeatTarget().Uuid, WriteStagingMarker(temp)});
    b.ended.reset();
    b.jobs.clear();
    b.prompts.Clear();
    // A second drive with UUID FFFF-0000 mounted at driveDir/second.
    auto other = [&b] {
        BuildRequest r = b.UsbRequest();
        r.Drive->Uuid = "FFFF-0000";
        r.Drive->MountPoint = b.driveDir.path() + "/second";
        QDir().mkpath(r.Drive->MountPoint);
        return r;
    };
    // Adds the second folder to the mount table so it counts as mounted.
    b.mountTable += "41 1 0:52 / " + b.driveDir.path() + "/second rw shared:1 - vfat /dev/sdy1 rw\n";

    // No drive chosen, a drive no longer mounted, too little room: nothing asked, nothing started.
    BuildRequest none = other();
    none.DriveComboText = "USB";
    b.ctl.RepeatCopy(none);
    BuildRequest unmounted = other();
    unmounted.Drive->MountPoint = b.driveDir.path() + "/gone";
    b.ctl.RepeatCopy(unmounted);
    BuildRequest full = other();
    full.Drive->FreeBytes = 10;
    b.ctl.RepeatCopy(full);
    const QStringList told = b.prompts.Messages();
    // One message for each refusal, and no question.
    ASSERT_EQ(told.size(), 3);
    EXPECT_TRUE(told[0].startsWith("No USB ready!"));
    EXPECT_TRUE(told[1].startsWith("No USB ready!"));
    EXPECT_EQ(told[2], "insufficient space");
    EXPECT_TRUE(b.prompts.CallsOf("confirm").isEmpty());

    // No to the question: nothing starts.
    b.prompts.QueueConfirm(false);
    b.ctl.RepeatCopy(other());
    ASSERT_EQ(b.prompts.CallsOf("confirm").size(), 1);
    EXPECT_EQ(b.prompts.CallsOf("confirm")[0].title, "Create USB");
    EXPECT_EQ(b.prompts.CallsOf("confirm")[0].text, "Do you want to create USB pen bootable with VELKO?");
    EXPECT_TRUE(b.jobs.isEmpty());
    b.ExpectIdle();

    // Yes, with direct extraction and persistence ticked: the copy takes neither.
    b.Check("MenuUSBEstDir", true);
    b.Check("MenuUSBPersistenceOn", true);
    BuildRequest yes = other();
    yes.Selected = {Entry("s-lnx-1", "Live"), Entry("s-sof-1", "Tool", "QEB_SOF_my.xml")};
    b.prompts.QueueConfirm(true);
    b.ctl.RepeatCopy(yes);
    ASSERT_EQ(b.jobs.size(), 1);
    EXPECT_TRUE(b.jobs[0].RepeatCopy);
    EXPECT_FALSE(b.jobs[0].DirectExtraction);
    EXPECT_FALSE(b.jobs[0].Persistence);
    EXPECT_EQ(b.jobs[0].IsoList.size(), 1);
    // Of the two selected entries, one lands in IsoList and the other in UsefulList.
    EXPECT_EQ(b.jobs[0].UsefulList.size(), 1);
    ASSERT_TRUE(b.WaitForEnd());
    EXPECT_EQ(b.ended, true);
    // The kernel file written into Temp reached the second drive.
    EXPECT_EQ(ReadWholeFile(yes.Drive->MountPoint + "/live/vmlinuz"), "kernel");
    EXPECT_EQ(b.ctl.RepeatTarget().Uuid, "FFFF-0000");
    EXPECT_FALSE(b.ctl.RepeatTarget().Token.isEmpty());
    b.ExpectIdle();

    // The tree changed since the build: the job copies nothing, the item goes off.
    b.Check("MenuUSBEstDir", false);
    b.Check("MenuUSBPersistenceOn", false);
    // A file added after the build changes the tree, so its marker no longer matches.
    WriteWholeFile(temp + "/foreign.bin", "not of the build");
    b.ended.reset();
    b.jobs.clear();
    BuildRequest changed = other();
    changed.Drive->MountPoint = b.driveDir.path() + "/third";
    QDir().mkpath(changed.Drive->MountPoint);
    b.mountTable += "42 1 0:53 / " + changed.Drive->MountPoint + " rw shared:1 - vfat /dev/sdx1 rw\n";
    b.prompts.QueueConfirm(true);
    b.ctl.RepeatCopy(changed);
    ASSERT_TRUE(b.WaitForEnd());
    EXPECT_EQ(b.ended, false);
    EXPECT_FALSE(QFileInfo::exists(changed.Drive->MountPoint + "/live/vmlinuz"));
    EXPECT_TRUE(b.form.ReportText().contains("has changed since the last build")) << b.form.ReportText().toStdString();
    // The refused copy clears the repeat target and turns the Repeat Copy item off.
    EXPECT_EQ(b.ctl.RepeatTarget().Size, 0);
    EXPECT_TRUE(b.ctl.RepeatTarget().Token.isEmpty());
    EXPECT_FALSE(b.form.Item("MenuUSBrepeatCopy")->property("designEnabled").toBool());

    // No marker of the last build: refused before the question.
    b.ctl.SetRepeatTarget({8000000000, b.ctl.RepeatTarget().Uuid, token});
    b.prompts.Clear();
    b.jobs.clear();
    b.ctl.RepeatCopy(other());
    EXPECT_TRUE(b.prompts.CallsOf("confirm").isEmpty());
    EXPECT_TRUE(b.prompts.Messages().value(0).contains("no longer holds the tree of the last build"));
    EXPECT_TRUE(b.jobs.isEmpty());
    EXPECT_EQ(b.ctl.RepeatTarget().Size, 0);
}

// The self-tests run off the GUI thread: the window's timers go on while
// they work (the first test waits for three ticks, which a blocked GUI
// thread never gives), the window is in its job state meanwhile, and the
// job starts after their result.
TEST(BuildFrontEnd, TheWindowAnswersWhileTheSelfTestsRun)
{
    // Runs for both commands: each has its own slow check.
    for (const bool usb : {true, false}) {
        SCOPED_TRACE(usb ? "Create USB" : "Create ISO");
        Build b;
        // Atomic, because the check thread reads and writes them while the GUI thread ticks.
        std::atomic_int ticks{0}, seen{-1};
        QTimer timer;
        QObject::connect(&timer, &QTimer::timeout, &timer, [&ticks] { ++ticks; });
        timer.start(10);
        SelfTestChecks& checks = b.ctl.SelfTests().Checks;
        (usb ? checks.Syslinux : checks.Genisoimage) = [&](const SelfTestJob&, const selftests::SelfTestUi&) {
            const QDeadlineTimer bound(60000);
            while (ticks < 3 && !bound.hasExpired())
                QThread::msleep(5);
            seen = ticks.load();
            return true;
        };
        QTemporaryDir out;
        if (usb) {
            b.prompts.QueueConfirm(true);
            b.ctl.CreateUsb(b.UsbRequest());
        } else {
            b.prompts.QueueFile(out.path() + "/velko.iso");
            b.ctl.CreateIso(b.UsbRequest());
        }
        // Right after the command returns, the checks are still running, no job exists yet and the
        // window is in its job state.
        EXPECT_TRUE(b.ctl.Checking());
        EXPECT_TRUE(b.jobs.isEmpty());
        for (const char* image : {"creaUSB", "creaISO", "searchUSB"})
            EXPECT_FALSE(b.form.findChild<TImage*>(image)->isEnabled()) << image;
        EXPECT_EQ(b.form.RunningJob(), usb ? "The USB build" : "The ISO build");
        ASSERT_TRUE(b.WaitForChecks());
        // Three ticks seen inside the check prove the GUI thread was not blocked.
        EXPECT_GE(seen.load(), 3);
        ASSERT_EQ(b.jobs.size(), 1);
        ASSERT_TRUE(b.WaitForEnd());
        EXPECT_TRUE(*b.ended);
        b.ExpectIdle();
    }
}

// Closing the window while the self-tests run asks, lets the running tests
// end and starts no job; then the window closes.
TEST(BuildFrontEnd, ClosingDuringTheSelfTestsStartsNoJob)
{
    Build b;
    b.form.show();
    // `started` shows the check is running; `release` lets it finish.
    std::atomic_bool started{false}, release{false};
    b.ctl.SelfTests().Checks.Syslinux = [&](const SelfTestJob&, const selftests::SelfTestUi&) {
        started = true;
        const QDeadlineTimer bound(60000);
        while (!release && !bound.hasExpired())
            QThread::msleep(5);
        return true;
    };
    b.prompts.QueueConfirm(true);
    b.ctl.CreateUsb(b.UsbRequest());
    // The close must come while the check is still running.
    ASSERT_TRUE(QTest::qWaitFor([&] { return started.load(); }, 60000));
    b.prompts.QueueConfirm(true);
    b.form.close();
    EXPECT_TRUE(b.prompts.CallsOf("confirm").value(1).text.startsWith("The USB build is still running"));
    EXPECT_TRUE(b.form.isVisible()); // until the running test has ended
    // Releases the check; only then can the window close.
    release = true;
    ASSERT_TRUE(b.WaitForChecks());
    EXPECT_TRUE(QTest::qWaitFor([&] { return !b.form.isVisible(); }, 30000));
    EXPECT_TRUE(b.jobs.isEmpty());
    EXPECT_FALSE(b.ctl.Running());
    // No job started, so jobEnded never came.
    EXPECT_FALSE(b.ended.has_value());
}

// The failure texts of the self-tests reach panel 1 and the report, their
// message boxes are shown, and the window is idle again.
TEST(BuildFrontEnd, ASelfTestsFailureIsReportedInItsOwnWords)
{
    Build b;
    b.ctl.SelfTests().Checks.Syslinux = [](const SelfTestJob&, const selftests::SelfTestUi& ui) {
        // ui.message shows a message box; ui.failure below only writes its text to the report and
        // panel 1.
        ui.message("syslinux_linux missed!");
        return false;
    };
    b.ctl.SelfTests().Checks.TempFolderOps = [](const SelfTestJob&, const selftests::SelfTestUi& ui) {
        ui.failure("Files not removed from temp folder");
        return false;
    };
    b.prompts.QueueConfirm(true);
    ASSERT_TRUE(b.CreateUsb(b.UsbRequest()));
    EXPECT_TRUE(b.jobs.isEmpty());
    const auto shown = b.prompts.CallsOf("message");
    // The check's own message, then the summary error box.
    ASSERT_EQ(shown.size(), 2);
    EXPECT_EQ(shown[0].text, "syslinux_linux missed!");
    EXPECT_TRUE(shown[1].text.startsWith("ERROR: Something is preventing VELKO to create USB"));
    EXPECT_TRUE(b.form.ReportText().contains("Test operation on Syslinux went wrong"))
        << b.form.ReportText().toStdString();
    b.ExpectIdle();

    b.prompts.Clear();
    // Second round: the boot-loader test passes and only the temp-folder test fails, so panel 1
    // shows the negative verification.
    b.ctl.SelfTests().Checks.Syslinux = [](const SelfTestJob&, const selftests::SelfTestUi&) { return true; };
    b.prompts.QueueConfirm(true);
    ASSERT_TRUE(b.CreateUsb(b.UsbRequest()));
    EXPECT_TRUE(b.jobs.isEmpty());
    EXPECT_TRUE(b.form.ReportText().contains("Files not removed from temp folder\nVerification was negative!!"))
        << b.form.ReportText().toStdString();
    EXPECT_EQ(b.form.StatusPanelText(1), "Verification was negative!!");
    b.ExpectIdle();
}
