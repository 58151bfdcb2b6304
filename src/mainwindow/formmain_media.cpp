// The media-tool handlers of the main window: the digest commands of the
// File menu and their comparison dialog, Format USB and Format persistence.
#include "core/ui_prompts.h"
#include "dialogs/formhash.h"
#include "mainwindow/controllers/drive_controller.h"
#include "mainwindow/controllers/format_controller.h"
#include "mainwindow/controllers/hash_controller.h"
#include "mainwindow/controllers/settings_controller.h"
#include "mainwindow/formmain.h"
#include "mainwindow/pages/hash_bar.h"
#include "mainwindow/pages/report_page.h"
#include "mainwindow/pages/shape_image.h"

#include <QAction>
#include <QComboBox>
#include <QLineEdit>

namespace {
const QString kHashingText = QStringLiteral("Computing MD5 and SHA-1...");
} // namespace

void TFormMain::WireMediaTools()
{
    hashes_ = new HashController(program_, this);
    hashes_->setObjectName(QStringLiteral("HashController"));
    hashBar_ = new THashBar(reportPage_);
    reportPage_->AddJobRow(hashBar_);
    connect(hashBar_->stopAction(), &QAction::triggered, hashes_, &HashController::Stop);
    connect(hashes_, &HashController::showReportTab, this, &TFormMain::ImageREPClick);
    connect(hashes_, &HashController::reportLine, this, &TFormMain::AddReportLine);
    connect(hashes_, &HashController::progress, hashBar_, &THashBar::SetProgress);
    // The percentage also on panel 1, seen from every tab.
    connect(hashes_, &HashController::progress, this, [this](qint64 done, qint64 total) {
        if (!StatusPanelText(1).startsWith(kHashingText))
            return;
        const int percent = total > 0 ? int(std::min(done, total) * 100 / total) : 0;
        SetStatusPanelText(kHashingText + QLatin1Char(' ') + QString::number(percent) + QLatin1Char('%'), 1);
    });
    connect(hashes_, &HashController::digestsReady, this, &TFormMain::ShowHashResult);
    static constexpr MenuId hashItems[] = {MenuId::MenuFileCheckHash, MenuId::MenuFileCompHashText,
                                           MenuId::MenuFileCompHashFile};
    // One digest job at a time: its gauge and stop control are the report tab's.
    connect(hashes_, &HashController::jobStarted, this, [this] {
        hashBar_->Started();
        // Seen from every tab (the text comparison leaves the report tab where it is).
        SetStatusPanelText(kHashingText, 1);
        for (MenuId id : hashItems)
            SetItemEnabled(id, false);
    });
    connect(hashes_, &HashController::outcome, this, [this](const QString& text) { SetStatusPanelText(text, 1); });
    connect(hashes_, &HashController::jobEnded, this, [this] {
        hashBar_->Ended();
        for (MenuId id : hashItems)
            SetItemEnabled(id, true);
        ShowNewestReportLine();
    });
    Wire(MenuId::MenuFileCheckHash, [this] { MenuFileCheckHashClick(); });
    Wire(MenuId::MenuFileCompHashText, [this] { MenuFileCompHashTextClick(); });
    Wire(MenuId::MenuFileCompHashFile, [this] { MenuFileCompHashFileClick(); });
    WireFormats();
}

QString TFormMain::IsoDirectory() const
{
    const QString& chosen = settings_->Config().isoDirectory;
    return chosen.isEmpty() ? program_.appDir + "/ISO" : chosen;
}

void TFormMain::MenuFileCheckHashClick() { hashes_->CheckHash(IsoDirectory()); }
void TFormMain::MenuFileCompHashTextClick() { hashes_->CompareWithText(); }
void TFormMain::MenuFileCompHashFileClick() { hashes_->CompareFiles(IsoDirectory()); }

void TFormMain::ShowHashResult(const QString& file, const QString& md5, const QString& sha1)
{
    TFormHash::Run(program_.appDir, file, md5, sha1, Prompts(), this);
    setEnabled(true);
}

// ---- formatting ------------------------------------------------------------------

void TFormMain::WireFormats()
{
    formats_ = new FormatController(program_, this);
    formats_->setObjectName(QStringLiteral("FormatController"));
    connect(formats_, &FormatController::searchDrives, this, &TFormMain::searchUSBClick);
    connect(formats_, &FormatController::reportLine, this, &TFormMain::AddReportLine);
    connect(formats_, &FormatController::panelText, this, [this](const QString& text) { SetStatusPanelText(text, 1); });
    // While the drive is being formatted nothing else may reach it: no
    // search (which would mount it mid-format), no build, no second format.
    connect(formats_, &FormatController::formatStarted, this, [this] {
        SetDriveItemsEnabled(false);
        SetItemEnabled(MenuId::MenuUSBSearch, false);
        SetItemEnabled(MenuId::MenuUSBFormatPers, false);
        Tool(ToolImage::SearchUsb)->setEnabled(false);
        usbCombo_->setEnabled(false);
    });
    connect(formats_, &FormatController::formatEnded, this, &TFormMain::OnFormatEnded);
    Wire(MenuId::MenuUSBFormat, [this] { MenuUSBFormatClick(); });
    Wire(MenuId::MenuUSBFormatPers, [this] { MenuUSBFormatPersClick(); });
}

void TFormMain::MenuUSBFormatClick()
{
    SetStatusPanelText(QString(), 1);
    AddReportLine(QString());
    ResetStatusDisplay();
    FormatRequest request;
    request.ComboText = usbCombo_->currentText();
    request.LabelText = reportPage_->DriveLabelText();
    if (request.ComboText != QLatin1String("USB"))
        if (const UsbInfoPtr drive = drive_->Record(usbCombo_->currentIndex());
            drive && drive->Device == request.ComboText)
            request.Drive = *drive;
    request.SearchedDevices = drive_->Devices();
    request.MountBase = drive_->MountBase();
    formats_->FormatUsb(request);
}

void TFormMain::MenuUSBFormatPersClick() { formats_->FormatPersistence(); }

void TFormMain::OnFormatEnded(const QString& labelText, const FormatResult& result)
{
    if (result.Success()) {
        if (const auto line = FormatResStrict(rsformatend, "%s", {labelText})) {
            AddReportLine(*line);
            formatOutcome_ = *line;
        }
    } else {
        const QString why = FormatFailureText(result);
        Prompts().message(Tr(rsformatusb), Tr(rsnoformat) + "\n\n" + why, Severity::Error);
        const auto line = FormatResStrict(rsformatfail, "%s", {labelText});
        if (line)
            AddReportLine(*line);
        AddReportLine(why);
        formatOutcome_ = line ? *line + ": " + why : why;
    }
    // Said again when the search below is over, which takes the bar meanwhile.
    SetStatusPanelText(formatOutcome_, 1);
    ShowNewestReportLine();
    // The drive was unmounted and mounted again (or not): its records are
    // read afresh, now that nothing works on it any more.
    SetItemEnabled(MenuId::MenuUSBFormatPers, true);
    SetItemEnabled(MenuId::MenuUSBSearch, true);
    usbCombo_->setEnabled(true);
    Tool(ToolImage::SearchUsb)->setEnabled(true);
    searchUSBClick();
}
