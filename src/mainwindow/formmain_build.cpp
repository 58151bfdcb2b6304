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
#include "mainwindow/formmain.h"
#include "mainwindow/pages/catalog_block.h"
#include "mainwindow/pages/report_page.h"
#include "mainwindow/pages/shape_image.h"

#include <QAction>
#include <QComboBox>
#include <QLabel>
#include <QProgressBar>

void FormMainBuildWindow::ResetStatusDisplay() { form_.ResetStatusDisplay(); }
void FormMainBuildWindow::SetPanel(int panel, const QString& text) { form_.SetStatusPanelText(text, panel); }
void FormMainBuildWindow::AddReportLine(const QString& text) { form_.AddReportLine(text); }
void FormMainBuildWindow::ClearReport() { form_.btnClearReportClick(); }
void FormMainBuildWindow::ShowReportTab() { form_.ImageREPClick(); }

void FormMainBuildWindow::HideStatusLabel()
{
    if (auto* status = form_.findChild<QLabel*>(QStringLiteral("Status"))) {
        status->clear();
        status->hide();
    }
}

void FormMainBuildWindow::ResetJobGauges()
{
    for (const char* name : {"ProgressBarF1C", "ProgressBarF2C"})
        if (auto* gauge = form_.findChild<QProgressBar*>(QString::fromLatin1(name)))
            gauge->setValue(0);
}

QString FormMainBuildWindow::WindowTitle() const { return form_.WindowTitle; }
void FormMainBuildWindow::SetCaption(const QString& caption) { form_.setWindowTitle(caption); }
void FormMainBuildWindow::SetJobMode(const QString& mode) { form_.JobMode = mode; }
void FormMainBuildWindow::DisableJobControls() { form_.DisableJobControls(); }
void FormMainBuildWindow::EnableJobControls() { form_.EnableJobControls(); }
void FormMainBuildWindow::SetUsbMenuEnabled(bool on) { form_.SetItemEnabled(QStringLiteral("MenuUSB"), on); }

void FormMainBuildWindow::ShowNoDrive()
{
    if (auto* shape = form_.findChild<TShape*>(QStringLiteral("ShapeSearchUSB")))
        shape->setBrushColor(Qt::white);
    if (ResetDriveDisplay)
        ResetDriveDisplay();
}

bool FormMainBuildWindow::ItemChecked(const QString& item) const
{
    const QAction* a = form_.Item(item);
    return a && a->isChecked();
}

bool FormMainBuildWindow::ItemEnabled(const QString& item) const
{
    // The window keeps an item's own state apart from "has a handler yet".
    const QAction* a = form_.Item(item);
    if (!a)
        return false;
    const QVariant design = a->property("designEnabled");
    return design.isValid() ? design.toBool() : a->isEnabled();
}

QString FormMainBuildWindow::TempFolder() const
{
    return form_.Config.tempFolder.isEmpty() ? form_.Program().appDir + "/Temp" : form_.Config.tempFolder;
}

MenuCatalogs FormMainBuildWindow::Catalogs() const
{
    const CatalogLists& c = form_.Catalogs;
    return MenuCatalogs{c.CatalogAVR, c.CatalogUTI, c.CatalogLNX, c.CatalogWIN, c.CatalogEXT, c.CatalogDER};
}

RepeatCopyTarget FormMainBuildWindow::RepeatTarget() const
{
    return {form_.RepeatCopySize, form_.RepeatCopyUuid, form_.RepeatCopyToken};
}

void FormMainBuildWindow::SetRepeatCopyEnabled(bool on)
{
    form_.SetItemEnabled(QStringLiteral("MenuUSBrepeatCopy"), on);
}

void FormMainBuildWindow::SetRepeatTarget(const RepeatCopyTarget& target)
{
    form_.RepeatCopySize = target.Size;
    form_.RepeatCopyUuid = target.Uuid;
    form_.RepeatCopyToken = target.Token;
}

void FormMainBuildWindow::SetRunningJob(const QString& name, std::function<void()> stop)
{
    form_.RunningJob = name;
    form_.StopRunningJob = std::move(stop);
}

void FormMainBuildWindow::SetShutdownAfterJob(bool on) { form_.ShutdownAfterJob = on; }
void FormMainBuildWindow::BindJob(CreateTh& job) { job.BindEvents(&form_); }

// ---- the window's build commands and switches -------------------------------

namespace {
constexpr ResString rsalldone{"rsalldone", "%s All done!"};

// The switches a build reads that are stored as they are clicked: the item's
// check mark (already flipped by the click) goes to its key.
struct StoredSwitch {
    const char* item;
    BoolSetting key;
};
constexpr StoredSwitch BuildSwitchKeys[] = {
    {"MenuUSBRWiso", Setting::RewriteIso},   {"MenuUSBPersistenceOn", Setting::Persistence},
    {"MenuUSBuseoldgrub", Setting::OldGrub}, {"MenuUSBTimeUse", Setting::TimeoutUseUsb},
    {"MenuUSBShutd", Setting::ShutdownUsb},  {"MenuISOTimeUse", Setting::TimeoutUseIso},
    {"MenuISOShutd", Setting::ShutdownIso},
};

// The UEFI boot managers: item, name shown, word stored as [Settings] UEFI.
struct UefiManager {
    const char* item;
    const char* shown;
    const char* stored;
};
constexpr UefiManager UefiManagers[] = {
    {"UefiGrubItem", "GRUB2 UEFI", "GRUB2"},
    {"UefiRefindItem", "rEFInd UEFI", "REFIND"},
    {"UefiCloverItem", "Clover UEFI", "CLOVER"},
};
} // namespace

void TFormMain::WireBuild()
{
    buildWindow_ = std::make_unique<FormMainBuildWindow>(*this);
    buildWindow_->ResetDriveDisplay = [this] { ResetDriveDisplay(); };
    build_ = std::make_unique<BuildController>(program_, *buildWindow_);
    build_->setObjectName(QStringLiteral("BuildController"));
    // Asked from the job's thread; the drive controller takes it over to its own.
    build_->RefreshDrive = [drive = drive_] { drive->Reload(); };

    if (auto* usb = findChild<TImage*>(QStringLiteral("creaUSB")))
        connect(usb, &TImage::clicked, this, &TFormMain::creaUSBClick);
    if (auto* iso = findChild<TImage*>(QStringLiteral("creaISO")))
        connect(iso, &TImage::clicked, this, &TFormMain::creaISOClick);
    Wire(QStringLiteral("MenuUSBCrea"), [this] { creaUSBClick(); });
    Wire(QStringLiteral("MenuISOCrea"), [this] { creaISOClick(); });

    const QString appDir = program_.appDir;
    for (const StoredSwitch& s : BuildSwitchKeys) {
        const QString item = QString::fromLatin1(s.item);
        Wire(item, [this, item, appDir, s] { ProgramSettings(appDir).Write(s.key, Item(item)->isChecked()); });
    }
    Wire(QStringLiteral("MenuUSBEFI"), [this, appDir] {
        const bool on = Item(QStringLiteral("MenuUSBEFI"))->isChecked();
        WriteConfigSwitch(appDir, program_.keys.dataKey, ConfigSwitch::EfiMenus, on);
        selection_->EfiMenuSwitched(on);
    });
    Wire(QStringLiteral("MenuUSBEstDir"), [this, appDir] {
        const bool on = Item(QStringLiteral("MenuUSBEstDir"))->isChecked();
        Config.directExtraction = on;
        // A direct build leaves no staging tree to copy again.
        if (on) {
            RepeatCopySize = 0;
            RepeatCopyUuid.clear();
            SetItemEnabled(QStringLiteral("MenuUSBrepeatCopy"), false);
        }
        ProgramSettings(appDir).Write(Setting::DirectExtraction, on);
    });
    for (const UefiManager& m : UefiManagers) {
        const QString item = QString::fromLatin1(m.item);
        Wire(item, [this, item, appDir, m] {
            // The click has flipped the mark; the answer decides it.
            QAction* chosen = Item(item);
            chosen->setChecked(!chosen->isChecked());
            const QString shown = QString::fromLatin1(m.shown);
            if (!Prompts().confirm(Tr(rsconfirm), FormatRes(rsconfirma, "%s", {shown})))
                return;
            ProgramSettings(appDir).Write(Setting::Uefi, QString::fromLatin1(m.stored));
            for (const UefiManager& other : UefiManagers)
                Item(QString::fromLatin1(other.item))->setChecked(qstrcmp(other.item, m.item) == 0);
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

BuildRequest TFormMain::MakeBuildRequest() const
{
    BuildRequest r;
    const SelectionTotals& totals = selection_->Totals();
    r.Selected = selection_->SelectedSoftware();
    r.SelectedSize = totals.SelectedSize();
    r.BytesToCopy = totals.BytesToCopy();
    r.ExtraFilesSize = GetExtraFilesSize(program_.appDir);
    TabCounterCaptions counters;
    for (int i = 0; i < CatalogListCount; ++i)
        counters[size_t(i)] = Block(CatalogList(i))->CountLabel()->text();
    const SelectionTotalsReport report =
        ReportSelectionTotals(r.Selected, Item(QStringLiteral("MenuUSBEFI"))->isChecked(), counters);
    r.TotalsReport = report.lines;
    r.TotalsLogLine = report.logLine;
    r.DriveComboText = usbCombo_->currentText();
    if (const UsbInfoPtr drive = ChosenDrive ? ChosenDrive() : UsbInfoPtr())
        r.Drive = *drive;
    return r;
}

void TFormMain::creaUSBClick() { build_->CreateUsb(MakeBuildRequest()); }
void TFormMain::creaISOClick() { build_->CreateIso(MakeBuildRequest()); }

void TFormMain::ResetDriveDisplay()
{
    usbCombo_->clear();
    usbCombo_->addItem(QStringLiteral("USB"));
    usbCombo_->setCurrentIndex(0);
    // Fields, gauge, installed marks, the size box's colour and the panels.
    USBComboChange();
    reportPage_->SetDriveCaption(QStringLiteral("USB"));
    if (auto* testUsb = findChild<TImage*>(QStringLiteral("ImageTestUSB"))) {
        testUsb->setEnabled(false);
        testUsb->shape()->setBrushStyle(Qt::NoBrush);
    }
}
