// Format USB and Format persistence from the window's side: the drive as the
// search found it (its listings served, the partition a loop device over a
// FAT32 image), the questions answered by the scripted prompts, the verdict
// on the report tab.
#include "../mediatools/media_fixture.h"
#include "core/usb_detect.h"
#include "mainwindow/controllers/drive_controller.h"
#include "mainwindow/controllers/format_controller.h"
#include "chosen_drive.h"
#include "mainwindow/formmain.h"
#include "mainwindow/pages/report_page.h"
#include "report_view.h"
#include "wait_for.h"
#include "window_fixture.h"

#include <QAction>
#include <QLabel>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

namespace {

// StickCase with the drive listings in place: by-uuid and by-label links that point at the stick's
// name, and a df line that puts its device at currentMount. LoadUsbParameters then builds one
// record from them in Request.
struct StickSearch : StickCase {
    StickSearch()
    {
        // Holds kStickPassword in the context that the controllers and windows of these tests are
        // built from.
        HoldPassword(app.Context(), kStickPassword);
        // The by-uuid link gives the record its Uuid, 1A2B-3C4D, which the first test reads back.
        stick.ServeListing({"ls", "-l", "/dev/disk/by-uuid/"},
                           "total 0\nlrwxrwxrwx 1 root root 10 Dec 12 10:05 1A2B-3C4D -> ../../" +
                               stick.name().toUtf8() + "\n");
        // The by-label link gives the Label OLDSTICK. That label names the drive in the question,
        // the report line and formatEnded, and it is what blkid still reads when nothing is
        // formatted.
        stick.ServeListing({"ls", "-l", "/dev/disk/by-label/"},
                           "total 0\nlrwxrwxrwx 1 root root 10 Dec 12 10:05 OLDSTICK -> ../../" +
                               stick.name().toUtf8() + "\n");
        // The df line mounts the device at currentMount, so the record's MountPoint equals it. The
        // "not mounted" case moves MountPoint away from this.
        stick.ServeListing({"df", stick.device()}, "Filesystem 1K-blocks Used Available Use% Mounted on\n" +
                                                       stick.device().toUtf8() + " 102182 1 102181 1% " +
                                                       stick.currentMount.toUtf8() + "\n");
    }
    // The search's records of the stick, as the drive page holds them.
    FormatRequest Request()
    {
        // fdisk text with one FAT32 (LBA) partition on the stick's device, covering sectors 2048
        // to 204799, or 202752 sectors. It is passed in as the fdisk output rather than run.
        const QString fdisk = "Disk /dev/stick: 100 MiB, 104857600 bytes, 204800 sectors\n\n"
                              "Device Boot Start End Sectors Size Id Type\n" +
                              stick.device() + " 2048 204799 202752 99M c W95 FAT32 (LBA)\n";
        // The EXPECT only reports a wrong count; Request still returns a request when nothing was
        // found, with an empty label and no Drive, and the callers' checks on Drive fail on that.
        const UsbInfoList found = LoadUsbParameters(app.Context(), {stick.device()}, fdisk, {}, stick.mountBase);
        EXPECT_EQ(found.size(), 1);
        FormatRequest r;
        r.ComboText = stick.device();
        // value(0) yields a null pointer on an empty list, so the label and the copy of the record
        // are skipped instead of indexing past the end.
        r.LabelText = found.value(0) ? found[0]->Label : QString();
        if (found.value(0))
            r.Drive = *found[0];
        // The job checks the drive against SearchedDevices. In the last test, a drive that is
        // chosen without a search of this run ends with "is not a drive the last search found".
        r.SearchedDevices = {stick.device()};
        r.MountBase = stick.mountBase;
        return r;
    }
};

} // namespace

// With Yes queued, FormatUsb starts the job and returns true. formatEnded carries the label and a
// successful result, exactly one question is asked, one report line and one panel line are sent,
// and the stick then reads as VELKO.
TEST(FormatController, FormatsTheSearchedStickAfterTheQuestion)
{
    StickSearch s;
    FormatController formats(s.app.Context());
    QStringList report, panel;
    QObject::connect(&formats, &FormatController::reportLine, [&](const QString& l) { report << l; });
    QObject::connect(&formats, &FormatController::panelText, [&](const QString& l) { panel << l; });
    QSignalSpy ended(&formats, &FormatController::formatEnded);
    const FormatRequest request = s.Request();
    ASSERT_TRUE(request.Drive);
    EXPECT_EQ(request.Drive->MountPoint, s.stick.currentMount);
    EXPECT_EQ(request.Drive->Uuid, "1A2B-3C4D");
    // Queued before the call, because FormatUsb asks the question inside itself before it starts
    // the job.
    s.prompts->QueueConfirm(true);
    ASSERT_TRUE(formats.FormatUsb(request));
    EXPECT_TRUE(formats.Running());
    // The job really unmounts, runs mkfs and remounts, hence the two-minute wait.
    ASSERT_TRUE(ended.wait(120000));
    // formatEnded's arguments are the drive's label at index 0 and the FormatResult at index 1.
    const auto result = ended[0][1].value<FormatResult>();
    EXPECT_TRUE(result.Success()) << FormatFailureText(result).toStdString();
    EXPECT_EQ(ended[0][0].toString(), "OLDSTICK");
    const auto asked = s.prompts->CallsOf("confirm");
    ASSERT_EQ(asked.size(), 1);
    EXPECT_EQ(asked[0].title, "Format USB FAT32");
    EXPECT_EQ(asked[0].text, "Format the unit OLDSTICK?");
    EXPECT_EQ(report, QStringList{"Starting format OLDSTICK"});
    EXPECT_EQ(panel, QStringList{" ...formatting OLDSTICK"});
    EXPECT_EQ(s.stick.Blkid("LABEL"), "VELKO");
    EXPECT_FALSE(formats.Running());
}

// The first three cases leave no usable drive: the controller emits searchDrives once and shows
// one "No USB ready!" message without asking. The "answer No" case asks once and does neither. In
// every case no report line is sent, no command touches the stick, and the label stays OLDSTICK.
TEST(FormatController, NoDriveOrNoAnswerFormatsNothing)
{
    struct Case {
        const char* name;
        std::function<void(FormatRequest&)> change;
        bool answer;
        bool toldNoUsb;
    };
    const QList<Case> cases = {
        {"combo USB", [](FormatRequest& r) { r.ComboText = "USB"; }, true, true},
        {"not mounted", [](FormatRequest& r) { r.Drive->MountPoint = "/nowhere/at/all"; }, true, true},
        {"no record", [](FormatRequest& r) { r.Drive.reset(); }, true, true},
        {"answer No", [](FormatRequest&) {}, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh StickSearch for each case, so each one starts from an unformatted stick and an
        // empty record of prompts.
        StickSearch s;
        FormatController formats(s.app.Context());
        QSignalSpy search(&formats, &FormatController::searchDrives);
        QSignalSpy lines(&formats, &FormatController::reportLine);
        FormatRequest request = s.Request();
        // The change is applied after Request, so that the "not mounted" case keeps a record whose
        // MountPoint disagrees with the served df line.
        c.change(request);
        s.prompts->QueueConfirm(c.answer);
        EXPECT_FALSE(formats.FormatUsb(request));
        EXPECT_FALSE(formats.Running());
        EXPECT_EQ(search.count(), c.toldNoUsb ? 1 : 0);
        EXPECT_EQ(s.prompts->Messages().size(), c.toldNoUsb ? 1 : 0);
        if (c.toldNoUsb) {
            EXPECT_TRUE(s.prompts->Messages()[0].startsWith("No USB ready!\nPlease select your USB unit"));
        }
        EXPECT_EQ(s.prompts->CallsOf("confirm").size(), c.toldNoUsb ? 0 : 1);
        EXPECT_EQ(lines.count(), 0);
        // No umount, mkfs.vfat or mount is recorded against the stick, so the refusal happened
        // before the job started.
        EXPECT_TRUE(s.stick.CommandsOf({"umount", "mkfs.vfat", "mount"}).isEmpty());
        EXPECT_EQ(s.stick.Blkid("LABEL"), "OLDSTICK");
    }
}

// OnFormatEnded is called directly with three results. The report ends with "Ending format STICK"
// or with "Format STICK failed" and the reason; a "USB not formatted" message appears only on
// failure; and each end starts a new drive search, after which the menu items are enabled.
TEST(FormatWindow, VerdictOnTheReportTabThenANewSearch)
{
    AppCopy app;
    FakeSudo sudo{kStickPassword};
    // An empty fdisk -l answer lets the search started after each end finish without any drive.
    sudo.Serve({"fdisk", "-l"}, "");
    auto prompts = std::make_shared<ScriptedPrompts>();
    TFormMain form{MakeProgramContext(app.path(), prompts)};
    HoldPassword(form.Program(), kStickPassword);
    struct Case {
        FormatResult result;
        QString reportTail;
        QString message;
    };
    FormatResult good;
    good.umountExit = good.mkfsExit = 0;
    good.mounted = true;
    good.fsType = "vfat";
    good.label = "VELKO";
    // Differs from good only in its label, so the failure text compares "OLD" with "VELKO".
    FormatResult wrongLabel = good;
    wrongLabel.label = "OLD";
    FormatResult refused;
    // Only the refusal is set, and its text appears word for word in both the report and the
    // message.
    refused.refusal = Said(QStringLiteral("/dev/sdb1 is on the disk of the running system"));
    const QList<Case> cases = {
        {good, "Ending format STICK", ""},
        {wrongLabel, "Format STICK failed\nthe drive reads as vfat labelled \"OLD\", not vfat labelled \"VELKO\"",
         "USB not formatted\n\nthe drive reads as vfat labelled \"OLD\", not vfat labelled \"VELKO\""},
        {refused, "Format STICK failed\n/dev/sdb1 is on the disk of the running system",
         "USB not formatted\n\n/dev/sdb1 is on the disk of the running system"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reportTail.toStdString());
        // Prompts and report are cleared, so that endsWith and Messages see only this case's
        // output.
        prompts->Clear();
        form.btnClearReportClick();
        // The spy exists before OnFormatEnded starts the search, so a searchFinished that comes
        // quickly is still counted.
        QSignalSpy searched(&form.Drive(), &DriveController::searchFinished);
        form.OnFormatEnded("STICK", c.result);
        EXPECT_TRUE(form.ReportText().endsWith(c.reportTail)) << form.ReportText().toStdString();
        EXPECT_EQ(prompts->Messages(), c.message.isEmpty() ? QStringList() : QStringList{c.message});
        // The drives are searched again once the job is over.
        ASSERT_TRUE(searched.wait(30000));
        EXPECT_TRUE(form.Item("MenuUSBFormatPers")->isEnabled());
        EXPECT_TRUE(form.Item("MenuUSBSearch")->isEnabled());
    }
}

// The item is enabled by hand while no drive record exists. Triggering it shows one "Info"
// message, asks nothing, searches again and starts no job, and none of sudo's commands is an mkfs
// or umount.
TEST(FormatWindow, FormatUsbWithoutADriveSaysSoAndSearches)
{
    AppCopy app;
    FakeSudo sudo{kStickPassword};
    sudo.Serve({"fdisk", "-l"}, "");
    auto prompts = std::make_shared<ScriptedPrompts>();
    TFormMain form{MakeProgramContext(app.path(), prompts)};
    HoldPassword(form.Program(), kStickPassword);
    // As a search that found a drive leaves the item; the combo says "USB".
    form.SetItemEnabled(MenuId::MenuUSBFormat, true);
    QSignalSpy searched(&form.Drive(), &DriveController::searchFinished);
    form.Item("MenuUSBFormat")->trigger();
    ASSERT_EQ(prompts->CallsOf("message").size(), 1);
    EXPECT_EQ(prompts->CallsOf("message")[0].title, "Info");
    EXPECT_TRUE(prompts->Messages()[0].startsWith("No USB ready!"));
    EXPECT_TRUE(prompts->CallsOf("confirm").isEmpty());
    ASSERT_TRUE(searched.wait(30000));
    EXPECT_FALSE(form.Formats().Running());
    // Every command that sudo recorded is checked, the search's own included.
    for (const QStringList& c : sudo.Commands())
        EXPECT_FALSE(c.join(' ').contains(QRegularExpression("mkfs|umount"))) << c.join(' ').toStdString();
}

// Format persistence asks for a file and then for confirmation. A symlink is refused with a
// message, No leaves the file without a filesystem, and Yes makes it ext2 labelled casper-rw and
// reports it.
TEST(FormatWindow, PersistenceFileFromTheUsbMenu)
{
    TempProgramFolder app;
    auto prompts = std::make_shared<ScriptedPrompts>();
    TFormMain form{WithPrompts(app.Context(), prompts)};
    QTemporaryDir dir;
    const QString file = dir.path() + "/casper-rw";
    // An 8 MB file from truncate holds no filesystem, so blkid's TYPE reads empty until the
    // format.
    RunText("truncate", {"-s", "8M", file});
    QFile::link(file, dir.path() + "/link-rw");
    QAction* item = form.Item("MenuUSBFormatPers");
    ASSERT_TRUE(item->isEnabled());

    // A link is refused before any question.
    prompts->QueueFile(dir.path() + "/link-rw");
    item->trigger();
    // The refusal comes before the question: no confirm was asked, and one "is a link" message was
    // shown.
    EXPECT_TRUE(prompts->CallsOf("confirm").isEmpty());
    ASSERT_EQ(prompts->Messages().size(), 1);
    EXPECT_TRUE(prompts->Messages()[0].contains("is a link"));

    // No: nothing happens to the file.
    prompts->Clear();
    prompts->QueueFile(file);
    prompts->QueueConfirm(false);
    item->trigger();
    EXPECT_FALSE(form.Formats().Running());
    // An empty TYPE shows that the file was left unformatted after No.
    EXPECT_EQ(RunText("blkid", {"-p", "-o", "value", "-s", "TYPE", file}), "");

    prompts->Clear();
    prompts->QueueFile(file);
    prompts->QueueConfirm(true);
    QSignalSpy done(&form.Formats(), &FormatController::persistenceEnded);
    item->trigger();
    const auto chosen = prompts->CallsOf("chooseFile");
    ASSERT_EQ(chosen.size(), 1);
    EXPECT_EQ(chosen[0].title, "Load persistence file");
    // The chooser's text field carries the folder it opens in, the program folder.
    EXPECT_EQ(chosen[0].text, app.path());
    EXPECT_TRUE(prompts->CallsOf("confirm").value(0).text.contains(file));
    // count() == 1 covers a job that has already ended by this line; otherwise the test waits up
    // to 60 s.
    ASSERT_TRUE(done.count() == 1 || done.wait(60000));
    EXPECT_EQ(RunText("blkid", {"-p", "-o", "value", "-s", "LABEL", file}), "casper-rw");
    EXPECT_EQ(RunText("blkid", {"-p", "-o", "value", "-s", "TYPE", file}), "ext2");
    ASSERT_EQ(prompts->Messages().size(), 1);
    EXPECT_TRUE(prompts->Messages()[0].contains("labelled \"casper-rw\""));
}

// However a format ends, the report page shows its newest line (the report
// long, looked at from another page, the search the format starts over
// too) and the status bar says how it ended.
TEST(FormatWindow, TheEndIsTheReportsNewestLineAndTheStatusBarsText)
{
    // The window is shown at a fixed size, so that whether the report's newest line is visible can
    // really be judged.
    StickSearch s;
    TFormMain form{WithPrompts(s.app.Context(), s.prompts)};
    form.resize(1100, 760);
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    FormatResult good;
    good.umountExit = good.mkfsExit = 0;
    good.mounted = true;
    good.fsType = "vfat";
    good.label = "VELKO";
    struct Case {
        const char* name;
        std::function<void()> format; // as the user starts it, or its end as the job hands it over
        QString verdict;              // the status bar's last word
    };
    // The first case starts a format from the menu on a drive that was chosen and displayed but
    // not found by a search. The second hands a good result to OnFormatEnded.
    const Case cases[] = {
        // Chosen on the report tab but not found by a search of this run:
        // the job refuses it.
        {"refused by the job",
         [&] {
             const FormatRequest r = s.Request();
             // The chosen drive and the report page's display are set up as a search would leave
             // them, and the item is enabled, but the window's search of this run never listed the
             // device.
             ChooseDrive(form, std::make_shared<USB_info>(*r.Drive));
             UsbDisplay shown;
             shown.Device = r.Drive->Device;
             shown.Label = r.Drive->Label;
             form.ReportPage().ShowDrive(shown);
             form.SetItemEnabled(MenuId::MenuUSBFormat, true);
             s.prompts->QueueConfirm(true);
             form.Item("MenuUSBFormat")->trigger();
         },
         "Format OLDSTICK failed: " + s.stick.device() + " is not a drive the last search found"},
        {"formatted", [&] { form.OnFormatEnded("STICK", good); }, "Ending format STICK"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The report is filled before each case, so the end's line lands after a long report.
        FillReport(form);
        s.prompts->Clear();
        QSignalSpy searched(&form.Drive(), &DriveController::searchFinished);
        c.format();
        // Both cases end with the window's new search, which is awaited before panel 1 is read.
        ASSERT_TRUE(searched.wait(60000));
        EXPECT_EQ(form.StatusPanelText(1), c.verdict);
        VELKO_WAIT_FOR(NewestReportLineShown(form), 5000);
        // Cleared, so that the next case fills the report from empty.
        form.btnClearReportClick();
    }
}
