/*
 * Carries out the File menu's items for the main window. Wire binds each item, and the ISO folder
 * image, to a member handler. Most handlers combine the form's prompts, selection and settings
 * with removals of files under the program folder. Two tasks run off the window thread. The image
 * integrity test is tracked through a guarded pointer to its job, which allows only one at a time.
 * The self-tests are driven by a runner whose per-test and final signals arrive in OnTestFinished
 * and OnChecksFinished. Several handlers remove charger.xml through the write-behind layer before
 * changing the selection.
 */
#include "mainwindow/formmain_file.h"
#include "bootmenu/menu_common.h"
#include "core/file_primitives.h"
#include "core/program_settings.h"
#include "core/write_behind.h"

#include "builder/build_steps.h"
#include "core/iso_lists.h"
#include "core/logs.h"
#include "core/tools.h"
#include "downloads/download_messages.h"
#include "mainwindow/controllers/build_messages.h"
#include "mainwindow/controllers/download_controller.h"
#include "mainwindow/controllers/selftest_runner.h"
#include "mainwindow/controllers/selection.h"
#include "mainwindow/controllers/settings_controller.h"
#include "mainwindow/controllers/build_controller.h"
#include "mainwindow/formmain.h"
#include "mainwindow/formmain_popups.h"
#include "mainwindow/pages/shape_image.h"

#include <QAction>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>

using namespace buildfront;

namespace {
// Title shared by every message box in this file.
const QString kTitle = QStringLiteral("VELKO Tallimor");
} // namespace

// The runner is parented to this object. Its signals are connected here, so the results of the
// first Start already arrive.
TFileMenu::TFileMenu(TFormMain& form)
    : QObject(&form), form_(form), selfTests_(new SelfTestRunner(form.Program(), this))
{
    connect(selfTests_, &SelfTestRunner::testFinished, this, &TFileMenu::OnTestFinished);
    connect(selfTests_, &SelfTestRunner::finished, this, &TFileMenu::OnChecksFinished);
}

// The callback clears integrity_ when the test ends, so only a live job is stopped, and
// destruction blocks until it is done.
TFileMenu::~TFileMenu()
{
    // A test still running keeps its thread until 7z ends.
    if (integrity_)
        form_.Program().Jobs().StopAndWait(integrity_);
}

void TFileMenu::Wire()
{
    const QList<std::pair<MenuId, void (TFileMenu::*)()>> items = {
        {MenuId::MenuFileOpenISO, &TFileMenu::MenuFileOpenISOClick},
        {MenuId::MenuFileISOIntegrity, &TFileMenu::MenuFileISOIntegrityClick},
        {MenuId::MenuFileSelectAll, &TFileMenu::MenuFileSelectAllClick},
        {MenuId::MenuFileDeselect, &TFileMenu::MenuFileDeselectClick},
        {MenuId::MenuFileChooseISO, &TFileMenu::MenuFileChooseISOClick},
        {MenuId::MenuFileDeleteOLDIm, &TFileMenu::MenuFileDeleteOLDImClick},
        {MenuId::MenuFileDeleteLog, &TFileMenu::MenuFileDeleteLogClick},
        {MenuId::MenuFileDeleteTemp, &TFileMenu::MenuFileDeleteTempClick},
        {MenuId::MenuFileSaveList, &TFileMenu::MenuFileSaveListClick},
        {MenuId::MenuFileLoadList, &TFileMenu::MenuFileLoadListClick},
        {MenuId::MenuFileReset, &TFileMenu::MenuFileResetClick},
        {MenuId::MenuFileCheckFunct, &TFileMenu::MenuFileCheckFunctClick},
    };
    for (const auto& [id, handler] : items)
        form_.Wire(id, [this, h = handler] { (this->*h)(); });
    // A click on the tool image goes to the same handler as the Choose ISO item.
    connect(form_.Tool(ToolImage::IsoFolder), &TImage::clicked, this, &TFileMenu::MenuFileChooseISOClick);
}

QString TFileMenu::Cfg(const QString& name) const { return form_.Program().CfgPath(name); }

void TFileMenu::Panel1(const QString& text) { form_.SetStatusPanelText(text, 1); }

// A fresh ProgramSettings is made on each call, so the stored value is read anew.
QString TFileMenu::ListFolder() const { return ProgramSettings(form_.Program().appDir).Read(Setting::ListFolder); }

void TFileMenu::RememberListFolder(const QString& path)
{
    // Keeps only the folder part: "/home/u/lists/a.xml" gives "/home/u/lists". A path with no "/"
    // gives -1, and left(-1) keeps the whole string.
    ProgramSettings(form_.Program().appDir).Write(Setting::ListFolder, path.left(path.lastIndexOf('/')));
}

void TFileMenu::UncheckAllLists()
{
    // Casts every index from 0 to CatalogListCount-1 to a CatalogList.
    for (int i = 0; i < CatalogListCount; ++i)
        form_.UncheckAll(CatalogList(i));
}

void TFileMenu::ClearSelection()
{
    UncheckAllLists();
    // The lists are unticked first, then the selection model is cleared.
    form_.Selection().ClearSelection();
}

void TFileMenu::EndRepeatCopy() { form_.Build().ForgetRepeatCopy(true); }

void TFileMenu::MenuFileOpenISOClick()
{
    // Nothing stored: the program folder.
    const QString folder = ProgramSettings(form_.Program().appDir).Read(Setting::IsoDirectory, form_.Program().appDir);
    // A stored folder that no longer exists gives a message instead of opening.
    if (!QFileInfo(folder).isDir()) {
        form_.Prompts().message(kTitle, FormatRes(rsnofolder, "%s", {folder}), Severity::Information);
        return;
    }
    form_.Prompts().openFolder(QDir::cleanPath(folder));
}

void TFileMenu::MenuFileISOIntegrityClick()
{
    // A second click while a test runs is ignored.
    if (IntegrityRunning())
        return;
    const std::optional<QString> path = form_.Prompts().chooseFile(
        ImageFileChoice(Tr(rsloadiso), form_.IsoDirectory()));
    if (!path)
        return;
    Panel1(Tr(rswaitamoment));
    // 7z reads the whole image: on a worker, so the window goes on.
    integrity_ = form_.Program().Jobs().Run<bool>(
        form_.Program(), this, [file = *path](OnceJob<bool>& job) { return TestArchive(job.Program(), file); },
        [this, file = *path](bool whole) {
            // The test is over once it has said so: a click right after the
            // message starts the next one, although the job is freed only later.
            integrity_.clear();
            LogLine("Integrity of " + file + (whole ? QStringLiteral(": correct") : QStringLiteral(": corrupted")));
            form_.Prompts().message(kTitle, FormatRes(whole ? rsfilewhole : rsfilecorrupted, "%s", {file}),
                                    Severity::Information);
            Panel1(QString());
            // Emitted only after the message has been shown and the panel cleared.
            emit integrityChecked(file, whole);
        });
}

void TFileMenu::MenuFileSelectAllClick()
{
    // Select all unticks the lists and removes charger.xml, then loads iso_loaded.xml. If that
    // file is absent, every list ends up unticked.
    UncheckAllLists();
    writebehind::Remove(Cfg(QStringLiteral("charger.xml")));
    const QString bindings = Cfg(QStringLiteral("iso_loaded.xml"));
    if (writebehind::Exists(bindings))
        form_.LoadSelectionList(bindings);
}

void TFileMenu::MenuFileDeselectClick()
{
    // The repeatable copy is dropped first, then the selection is cleared, then charger.xml is
    // removed.
    EndRepeatCopy();
    ClearSelection();
    writebehind::Remove(Cfg(QStringLiteral("charger.xml")));
}

void TFileMenu::MenuFileChooseISOClick() { form_.Settings().MenuDownFolderClick(); }

void TFileMenu::MenuFileDeleteOLDImClick()
{
    // CFG/older holds one path per line; blank lines and surrounding spaces are skipped.
    const QString older = Cfg(QStringLiteral("older"));
    if (!QFileInfo::exists(older)) {
        Panel1(Tr(rsnooldimage));
        return;
    }
    QFile file(older);
    if (!file.open(QIODevice::ReadOnly)) {
        // If the file cannot be opened, the error goes to the report, but CFG/older is still
        // removed and the done message is shown.
        form_.AddReportLine(FormatRes(rsfilehandlingerror, "%s", {file.errorString()}));
    } else {
        for (const QString& raw : QString::fromUtf8(file.readAll()).split('\n')) {
            const QString line = raw.trimmed();
            if (line.isEmpty())
                continue;
            // Only what the downloads set aside: a regular file "*.old",
            // never a folder or a link.
            const QFileInfo info(line);
            // QFileInfo::isFile follows links, hence the separate isSymLink test. For example, a
            // regular "/iso/a.iso.old" is deleted, while a link named "x.old", a folder, or
            // "/iso/a.iso" is logged and kept.
            if (info.isSymLink() || !info.isFile() || !line.endsWith(QLatin1String(".old"))) {
                LogLine("Not an old image, left alone: " + line);
                continue;
            }
            LogLine("Deleting file " + line);
            // The result of the removal is not checked.
            QFile::remove(line);
        }
        file.close();
    }
    RemoveBeneath(form_.Program().appDir, QStringLiteral("CFG/older"), Removing::File);
    Panel1(Tr(rsdeloldimage));
}

void TFileMenu::MenuFileDeleteLogClick()
{
    const QDir logs(form_.Program().appDir + "/log");
    // QDir::System adds FIFOs, sockets and device files on Unix, so those are removed too when
    // they match *.log or *.inc.
    for (const QString& pattern : {QStringLiteral("*.log"), QStringLiteral("*.inc")})
        for (const QString& name : logs.entryList({pattern}, QDir::Files | QDir::System))
            RemoveBeneath(form_.Program().appDir, "log/" + name, Removing::File);
    Panel1(Tr(rsdeloldlog));
}

void TFileMenu::MenuFileDeleteTempClick()
{
    UiPrompts& ui = form_.Prompts();
    // Refused while a build job or a download runs.
    if (!form_.RunningJob().isEmpty() || form_.Downloads().Running()) {
        ui.message(kTitle, Tr(rsdeltempbusy), Severity::Information);
        return;
    }
    const QString folder = form_.Settings().Config().tempFolder;
    if (!ui.confirm(Tr(rsdeltempfile), FormatRes(rsdeltempask, "%s", {folder})))
        return;
    // An empty setting or a missing folder skips the emptying. The *.temp files are still deleted
    // and the done message is shown. The repeatable copy is dropped even when emptying reported a
    // failure.
    if (!folder.isEmpty() && QFileInfo(folder).isDir()) {
        const UsbInfoPtr drive = form_.ChosenDrive();
        Said why;
        // The build's own guard: never home, the program folder or the drive.
        if (!buildsteps::EmptyStagingFolder(form_.Program().appDir, folder, drive ? drive->MountPoint : QString(),
                                            &why)) {
            const QString line = FormatRes(rsdeltempleft, "%s", {why.shown});
            // English goes to the log; the translated line goes to the report and the message box.
            LogLine(FormatEnglish(rsdeltempleft, {why.english}));
            form_.AddReportLine(line);
            ui.message(kTitle, line, Severity::Warning);
        }
        // The staging tree is gone: nothing is left to repeat.
        EndRepeatCopy();
    }
    // Unfinished downloads.
    const QDir isos(form_.IsoDirectory());
    // Only regular files matching *.temp directly inside the ISO folder are removed, not files in
    // its sub-folders.
    for (const QString& name : isos.entryList({QStringLiteral("*.temp")}, QDir::Files))
        RemoveBeneath(isos.path(), name, Removing::File);
    Panel1(Tr(rsdeltempfile));
}

void TFileMenu::MenuFileSaveListClick()
{
    // With nothing selected, returns without a message.
    if (form_.Selection().Totals().Count() == 0)
        return;
    FileChoice choice;
    choice.title = Tr(rssaveselected);
    // The dialog proposes selected.xml in the last folder a list was saved to or loaded from.
    choice.start = ListFolder() + "/selected.xml";
    choice.filters = QStringList{Tr(rslistfilter)};
    choice.save = true;
    const std::optional<QString> path = form_.Prompts().chooseFile(choice);
    if (!path)
        return;
    RememberListFolder(*path);
    form_.Selection().SaveSelectionList(*path);
}

void TFileMenu::MenuFileLoadListClick()
{
    FileChoice choice;
    choice.title = Tr(rsloadselected);
    choice.start = ListFolder() + "/selected.xml";
    choice.filters = QStringList{Tr(rslistfilter)};
    const std::optional<QString> path = form_.Prompts().chooseFile(choice);
    if (!path)
        return;
    // Read and checked before anything is unticked: a bad file leaves the
    // selection as it is.
    try {
        // The result is discarded: the call only checks that the file parses, throwing
        // IsoListError otherwise.
        ReadIsoList(*path, {form_.Program().keys.dataKey});
    } catch (const IsoListError& e) {
        form_.Prompts().message(Tr(rsloadselected), e.Text(), Severity::Warning);
        return;
    }
    // A list saved a moment ago may still wait for the writer thread.
    if (!writebehind::IsFile(*path)) {
        // Checked through the write-behind layer, which knows of writes still pending.
        form_.Prompts().message(Tr(rsloadselected), FormatRes(rsfilespnotfound, "%s", {*path}), Severity::Warning);
        return;
    }
    // The selection changes only after both checks have passed.
    UncheckAllLists();
    writebehind::Remove(Cfg(QStringLiteral("charger.xml")));
    RememberListFolder(*path);
    form_.LoadSelectionList(*path);
}

void TFileMenu::MenuFileResetClick()
{
    // The settings file is removed before LoadConfig runs, so LoadConfig finds no stored settings.
    writebehind::Remove(ProgramSettings::PathIn(form_.Program().appDir));
    form_.LoadConfig();
    writebehind::Remove(Cfg(QStringLiteral("charger.xml")));
    ClearSelection();
    Panel1(Tr(rsresetset));
}

void TFileMenu::CheckLine(const QString& text)
{
    // Each line goes both to status panel 1 and to the report.
    Panel1(text);
    form_.AddReportLine(text);
}

void TFileMenu::MenuFileCheckFunctClick()
{
    // A click while the runner is busy is ignored.
    if (selfTests_->Busy())
        return;
    LogLine(QStringLiteral("======================="));
    LogLine(QStringLiteral("Check Elementary Actions"));
    CheckLine(Tr(rscheckcopy));
    SelfTestJob job;
    job.tempFolder = form_.Settings().Config().tempFolder;
    const UsbInfoPtr drive = form_.ChosenDrive();
    // The order is TempFolderOps, UsbFileOps, SevenZip, Wget, Syslinux, Genisoimage. That makes
    // six tests with a drive, and four without one, since UsbFileOps and Syslinux are dropped.
    job.tests = {SelfTest::TempFolderOps};
    if (drive) {
        job.tests << SelfTest::UsbFileOps;
        job.mountPoint = drive->MountPoint;
        job.target = bootable::UsbTarget{drive->MountPoint,    drive->Label,
                                         drive->Device,        form_.DriveCombo()->currentText(),
                                         drive->PartitionType, drive->Uuid};
    }
    job.tests << SelfTest::SevenZip << SelfTest::Wget;
    if (drive)
        job.tests << SelfTest::Syslinux;
    job.tests << SelfTest::Genisoimage;
    // Every test runs even after a failure.
    job.stopAtFirstFailure = false;
    selfTests_->Start(job);
}

void TFileMenu::OnTestFinished(const SelfTestResult& result)
{
    // Each message gets its own error box, shown before the test's report lines.
    for (const QString& m : result.messages)
        form_.Prompts().message(kTitle, m, Severity::Error);
    for (const QString& line : result.reportLines)
        CheckLine(line);
    switch (result.test) {
    // The two file-operation tests have their own result lines and return here. The others fall
    // through to the shared verdict below.
    case SelfTest::TempFolderOps:
        LogLine(result.ok ? QStringLiteral("Check CMC done") : QStringLiteral("Check CMC fail"));
        CheckLine(Tr(result.ok ? rscheckcmcok : rscheckcmcko));
        return;
    case SelfTest::UsbFileOps:
        CheckLine(Tr(result.ok ? rscheckusbok : rscheckusbko));
        return;
    default:
        break;
    }
    const QString name = SelfTestName(result.test);
    // Genisoimage is logged as "mkisofs"; every other test is logged by its lowercased name.
    LogLine("Result test " + (result.test == SelfTest::Genisoimage ? QStringLiteral("mkisofs") : name.toLower()) +
            (result.ok ? QStringLiteral(": OK") : QStringLiteral(": KO")));
    // A translation that lost its %s still shows the result, in English.
    const ResString& verdict = result.ok ? rschecksofok : rschecksofko;
    CheckLine(FormatRes(verdict, "%s", {name}));
}

void TFileMenu::OnChecksFinished(const SelfTestReport& report)
{
    // Clears panel 1, puts the verdict on the status label, writes the closing separator, then
    // emits.
    Panel1(QString());
    const bool ok = report.ok();
    form_.SetStatusText(Tr(ok ? rscheckok : rscheckko));
    LogLine(QStringLiteral("======================="));
    emit checksFinished(ok);
}
