/*
 * Adapts the main window to the build controller and wires the window's build commands and
 * switches. FormMainBuildWindow forwards each BuildWindow call to the TFormMain it holds by
 * reference, so the controller reaches the window only through that interface. WireBuild creates
 * the adapter before the BuildController that uses it. It also hands the controller callbacks for
 * reloading the drive and for the shutdown countdown, and connects the create buttons, stored
 * switches and UEFI manager items. A create click snapshots the selection, totals, tab counters
 * and chosen drive into a BuildRequest and passes it to CreateUsb or CreateIso. BindJob connects a
 * running job's signals to the window's status, report, gauge and password slots.
 */
#include "mainwindow/formmain_build.h"
#include "core/program_settings.h"

#include "core/catalog_lookups.h"
#include "core/config_switches.h"
#include "core/logs.h"
#include "core/ui_prompts.h"
#include "mainwindow/controllers/build_messages.h"
#include "mainwindow/controllers/choice_messages.h"
#include "mainwindow/controllers/drive_controller.h"
#include "mainwindow/controllers/selection.h"
#include "mainwindow/controllers/selection_report.h"
#include "mainwindow/controllers/settings_controller.h"
#include "dialogs/formsd.h"
#include "mainwindow/formmain.h"
#include "mainwindow/pages/catalog_block.h"
#include "mainwindow/pages/report_page.h"
#include "mainwindow/pages/shape_image.h"

#include <QAction>
#include <QComboBox>
#include <QLabel>
#include <QProgressBar>
#include <QSpinBox>

void FormMainBuildWindow::ResetStatusDisplay() { form_.ResetStatusDisplay(); }
void FormMainBuildWindow::SetPanel(int panel, const QString& text) { form_.SetStatusPanelText(text, panel); }
void FormMainBuildWindow::AddReportLine(const QString& text) { form_.AddReportLine(text); }
// Clearing the report runs the same handler as the report tab's clear button.
void FormMainBuildWindow::ClearReport() { form_.btnClearReportClick(); }
// Showing the report tab goes through the report image's click handler.
void FormMainBuildWindow::ShowReportTab() { form_.ImageREPClick(); }

void FormMainBuildWindow::HideStatusLabel() { form_.HideStatusLabel(); }
void FormMainBuildWindow::ResetJobGauges() { form_.ResetJobGauges(); }

QString FormMainBuildWindow::WindowTitle() const { return form_.WindowTitle(); }
void FormMainBuildWindow::SetCaption(const QString& caption) { form_.setWindowTitle(caption); }
void FormMainBuildWindow::DisableJobControls(const QString& jobMode) { form_.DisableJobControls(jobMode); }
void FormMainBuildWindow::EnableJobControls(const QString& jobMode) { form_.EnableJobControls(jobMode); }
void FormMainBuildWindow::SetUsbMenuEnabled(bool on) { form_.SetItemEnabled(MenuId::MenuUSB, on); }

// Paints the search tool's shape white, then ResetDriveDisplay leaves only the "USB" placeholder
// in the combo, so no drive counts as chosen.
void FormMainBuildWindow::ShowNoDrive()
{
    form_.Tool(ToolImage::SearchUsb)->shape()->setBrushColor(Qt::white);
    form_.ResetDriveDisplay();
}

bool FormMainBuildWindow::ItemChecked(MenuId item) const { return form_.Item(item)->isChecked(); }

// Reads the designEnabled property instead of QAction::isEnabled; a missing property converts to
// false.
bool FormMainBuildWindow::ItemEnabled(MenuId item) const
{
    // The window keeps an item's own state apart from "has a handler yet".
    return form_.Item(item)->property("designEnabled").toBool();
}

QString FormMainBuildWindow::TempFolder() const
{
    const QString& chosen = form_.Settings().Config().tempFolder;
    // An empty configured folder falls back to the application folder, so with appDir "/opt/app"
    // the result is "/opt/app/Temp".
    return chosen.isEmpty() ? form_.Program().appDir + "/Temp" : chosen;
}

MenuCatalogs FormMainBuildWindow::Catalogs() const
{
    const CatalogLists& c = form_.Catalogs();
    // Aggregate initialisation fills MenuCatalogs' members in declaration order, so this list must
    // keep AVR, UTI, LNX, WIN, EXT, DER in that order.
    return MenuCatalogs{c.CatalogAVR, c.CatalogUTI, c.CatalogLNX, c.CatalogWIN, c.CatalogEXT, c.CatalogDER};
}

void FormMainBuildWindow::SetRepeatCopyEnabled(bool on) { form_.SetItemEnabled(MenuId::MenuUSBrepeatCopy, on); }

void FormMainBuildWindow::SetRunningJob(const QString& name, std::function<void()> stop)
{
    form_.SetRunningJob(name, std::move(stop));
}

void FormMainBuildWindow::ShowChosenDrive() { form_.USBComboChange(); }
void FormMainBuildWindow::ShowCopiesLeft(int copies) { form_.ReportPage().copies()->setValue(copies); }

// Each signal gets the form as receiver, so Qt's default automatic connection runs the slot in the
// form's thread. Binding the same job twice would connect every pair twice and deliver each signal
// twice.
void FormMainBuildWindow::BindJob(CreateTh& job)
{
    TFormMain* f = &form_;
    job.connect(&job, &CreateTh::OnStatus, f, &TFormMain::SetStatusText);
    job.connect(&job, &CreateTh::OnPanel, f, &TFormMain::SetStatusPanelText);
    job.connect(&job, &CreateTh::OnReport, f, &TFormMain::AddReportLine);
    job.connect(&job, &CreateTh::OnItemProgress, f, &TFormMain::SetItemProgress);
    job.connect(&job, &CreateTh::OnItemMax, f, &TFormMain::SetItemMax);
    job.connect(&job, &CreateTh::OnTotalProgress, f, &TFormMain::SetTotalProgress);
    job.connect(&job, &CreateTh::OnTotalMax, f, &TFormMain::SetTotalMax);
    job.connect(&job, &CreateTh::OnDirectBytes, f, &TFormMain::OnUsbBytesWritten);
    job.connect(&job, &CreateTh::OnJobStart, f, &TFormMain::OnJobStarted);
    job.connect(&job, &CreateTh::OnJobStop, f, &TFormMain::OnJobStopped);
    job.connect(&job, &CreateTh::OnPasswordNeeded, f, &TFormMain::AskSudoPassword);
    job.connect(&job, &CreateTh::OnEnableUsbMenu, f, &TFormMain::EnableUSBMenu);
}

// ---- the window's build commands and switches -------------------------------

namespace {
// Filled with the shown name of the chosen UEFI manager, giving for example "rEFInd UEFI All
// done!".
constexpr ResString rsalldone{"rsalldone", "%s All done!"};

// The switches a build reads that are stored as they are clicked: the item's
// check mark (already flipped by the click) goes to its key.
struct StoredSwitch {
    // Checkable menu item whose check state is stored.
    MenuId item;
    // Settings key that receives the item's check state.
    BoolSetting key;
};
// Seven pairs, each turned into one handler in WireBuild that writes the item's current check mark
// to its key.
constexpr StoredSwitch BuildSwitchKeys[] = {
    {MenuId::MenuUSBRWiso, Setting::RewriteIso},   {MenuId::MenuUSBPersistenceOn, Setting::Persistence},
    {MenuId::MenuUSBuseoldgrub, Setting::OldGrub}, {MenuId::MenuUSBTimeUse, Setting::TimeoutUseUsb},
    {MenuId::MenuUSBShutd, Setting::ShutdownUsb},  {MenuId::MenuISOTimeUse, Setting::TimeoutUseIso},
    {MenuId::MenuISOShutd, Setting::ShutdownIso},
};

// The UEFI boot managers: item, name shown, word stored as [Settings] UEFI.
struct UefiManager {
    // Menu item of this manager; the items act as one exclusive group.
    MenuId item;
    // Name used in the confirmation prompt and the report lines.
    const char* shown;
    // Word written to the Uefi setting; "CLOVER" also triggers the warning about the missing
    // loader.
    const char* stored;
};
constexpr UefiManager UefiManagers[] = {
    {MenuId::UefiGrubItem, "GRUB2 UEFI", "GRUB2"},
    {MenuId::UefiRefindItem, "rEFInd UEFI", "REFIND"},
    {MenuId::UefiCloverItem, "Clover UEFI", "CLOVER"},
};
} // namespace

// buildWindow_ must exist before build_, which is handed a reference to it. WireDrive must already
// have run, because RefreshDrive copies the drive_ pointer as it is at this moment.
void TFormMain::WireBuild()
{
    buildWindow_ = std::make_unique<FormMainBuildWindow>(*this);
    build_ = std::make_unique<BuildController>(program_, *buildWindow_);
    build_->setObjectName(QStringLiteral("BuildController"));
    // Asked from the job's thread; the drive controller takes it over to its own.
    build_->RefreshDrive = [drive = drive_] { drive->Reload(); };
    // The countdown dialog gets the power-off action and this window as parent.
    build_->ShutdownCountdown = [this] { TFormSD::Run(program_, SystemPowerOff(), this); };
    // Every change of the copies spin box updates the controller's count of copies still to make.
    connect(reportPage_->copies(), &QSpinBox::valueChanged, build_.get(), &BuildController::SetCopiesLeft);

    connect(Tool(ToolImage::CreateUsb), &TImage::clicked, this, &TFormMain::creaUSBClick);
    connect(Tool(ToolImage::CreateIso), &TImage::clicked, this, &TFormMain::creaISOClick);
    Wire(MenuId::MenuUSBCrea, [this] { creaUSBClick(); });
    Wire(MenuId::MenuISOCrea, [this] { creaISOClick(); });

    const QString appDir = program_.appDir;
    for (const StoredSwitch& s : BuildSwitchKeys) {
        // Opens the settings anew on each click and writes the mark the click has just set.
        Wire(s.item, [this, appDir, s] { ProgramSettings(appDir).Write(s.key, Item(s.item)->isChecked()); });
    }
    // The EFI menus switch is stored through the config switches with the data key rather than
    // ProgramSettings, and the selection is told so it can react.
    Wire(MenuId::MenuUSBEFI, [this, appDir] {
        const bool on = Item(MenuId::MenuUSBEFI)->isChecked();
        WriteConfigSwitch(appDir, program_.keys.dataKey, ConfigSwitch::EfiMenus, on);
        selection_->EfiMenuSwitched(on);
    });
    // The settings controller hears first, then any repeat copy is dropped, and the switch is
    // stored last.
    Wire(MenuId::MenuUSBEstDir, [this, appDir] {
        const bool on = Item(MenuId::MenuUSBEstDir)->isChecked();
        settings_->SetDirectExtraction(on);
        // A direct build leaves no staging tree to copy again.
        if (on)
            build_->ForgetRepeatCopy();
        ProgramSettings(appDir).Write(Setting::DirectExtraction, on);
    });
    for (const UefiManager& m : UefiManagers) {
        Wire(m.item, [this, appDir, m] {
            // The click has flipped the mark; the answer decides it.
            QAction* chosen = Item(m.item);
            // Undoes the click's flip, so a declined prompt leaves every mark as it was. Example:
            // GRUB is checked and rEFInd is clicked. The click checks rEFInd, this line unchecks
            // it, and after a yes the loop below unchecks GRUB and checks rEFInd.
            chosen->setChecked(!chosen->isChecked());
            const QString shown = QString::fromLatin1(m.shown);
            if (!Prompts().confirm(Tr(rsconfirm), FormatRes(rsconfirma, "%s", {shown})))
                return;
            // Only a confirmed choice reaches the settings.
            ProgramSettings(appDir).Write(Setting::Uefi, QString::fromLatin1(m.stored));
            // Exactly one manager item ends up checked, the one just chosen.
            for (const UefiManager& other : UefiManagers)
                Item(other.item)->setChecked(other.item == m.item);
            AddReportLine(FormatRes(rsalldone, "%s", {shown}));
            // Stored as asked; the user hears now, not from a failed build,
            // that the payload has no such loader.
            if (qstrcmp(m.stored, "CLOVER") == 0) {
                AddReportLine(Tr(buildfront::rsnoclover));
                Prompts().message(shown, Tr(buildfront::rsnoclover), Severity::Warning);
            }
        });
    }
}

// Builds a fresh snapshot on each call. r.Drive keeps its default value when the combo shows only
// the placeholder, because ChosenDrive then returns null.
BuildRequest TFormMain::MakeBuildRequest() const
{
    BuildRequest r;
    const SelectionTotals& totals = selection_->Totals();
    r.Selected = selection_->SelectedSoftware();
    r.SelectedSize = totals.SelectedSize();
    r.BytesToCopy = totals.BytesToCopy();
    r.ExtraFilesSize = GetExtraFilesSize(program_.appDir);
    TabCounterCaptions counters;
    // One caption per catalog list index, read from that block's count label, from 0 up to
    // CatalogListCount minus one.
    for (int i = 0; i < CatalogListCount; ++i)
        counters[size_t(i)] = Block(CatalogList(i))->CountLabel()->text();
    const SelectionTotalsReport report = ReportSelectionTotals(r.Selected, Item(MenuId::MenuUSBEFI)->isChecked(),
                                                               counters);
    r.TotalsReport = report.lines;
    r.TotalsLogLine = report.logLine;
    r.DriveComboText = usbCombo_->currentText();
    if (const UsbInfoPtr drive = ChosenDrive())
        r.Drive = *drive;
    return r;
}

// Each click builds its own request, so the controller sees the window as it is at click time.
void TFormMain::creaUSBClick() { build_->CreateUsb(MakeBuildRequest()); }
void TFormMain::creaISOClick() { build_->CreateIso(MakeBuildRequest()); }

void TFormMain::ResetDriveDisplay()
{
    // A single "USB" entry is the placeholder that ChosenDrive reads as "no drive", so
    // USBComboChange takes its clearing branch.
    usbCombo_->clear();
    usbCombo_->addItem(QStringLiteral("USB"));
    usbCombo_->setCurrentIndex(0);
    // Fields, gauge, installed marks, the size box's colour and the panels.
    USBComboChange();
    reportPage_->SetDriveCaption(QStringLiteral("USB"));
    // Without a drive there is nothing to test, so the tool is disabled and drawn unfilled.
    Tool(ToolImage::TestUsb)->setEnabled(false);
    Tool(ToolImage::TestUsb)->shape()->setBrushStyle(Qt::NoBrush);
}
