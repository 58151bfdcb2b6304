// The drive handlers of the main window and the report tab's tools.
#include "mainwindow/controllers/build_messages.h"
#include "builder/rule_messages.h"
#include "core/catalog_lookups.h"
#include "core/drive_files.h"
#include "core/logs.h"
#include "core/usb_detect.h"
#include "mainwindow/controllers/catalog_tabs.h"
#include "mainwindow/controllers/drive_controller.h"
#include "mainwindow/controllers/report_tools.h"
#include "mainwindow/controllers/selection.h"
#include "mainwindow/controllers/build_controller.h"
#include "mainwindow/formmain.h"
#include "mainwindow/pages/report_page.h"
#include "mainwindow/pages/shape_image.h"

#include <QAction>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>

namespace {
// The first %s is the record's path and the second the damage text.
constexpr ResString rsrecorddamaged{"rsrecorddamaged",
                                    "The drive's record %s is damaged (%s): no entry is shown as installed."};
constexpr ResString rssearchingusb{"rssearchingusb", "Searching USB drives..."};
constexpr ResString rssavereport{"rssavereport", "Save report"};
constexpr ResString rsreportnotsaved{"rsreportnotsaved",
                                     "The report could not be saved as %s:\n%s\n\nThe report stays on the report tab."};
// Colour of the space label when the selection plus extra files exceed the drive's free space;
// green means they fit.
const QColor SelectionTooLargeColor(Qt::red);
const QColor SelectionFitsColor(0, 128, 0);

// The catalog list whose rows a drive record's entries are marked on, by
// InstalledListIndex.
SoftwareList* InstalledList(CatalogLists& c, int index)
{
    // Indices 0 to 4 name the five catalog lists; any other index gives null.
    switch (index) {
    case 0:
        return &c.CatalogAVR;
    case 1:
        return &c.CatalogUTI;
    case 2:
        return &c.CatalogLNX;
    case 3:
        return &c.CatalogWIN;
    case 4:
        return &c.CatalogEXT;
    default:
        return nullptr;
    }
}
} // namespace

void TFormMain::WireDrive()
{
    drive_ = new DriveController(program_, this);
    drive_->setObjectName(QStringLiteral("DriveController"));
    connect(drive_, &DriveController::searchFinished, this, &TFormMain::OnSearchFinished);
    // New free space and installed entries of the chosen drive; with none
    // chosen there is nothing to show again (and the job's last words on the
    // status line stay).
    connect(drive_, &DriveController::reloaded, this, [this] {
        if (!drive_->Devices().isEmpty())
            USBComboChange();
    });

    connect(Tool(ToolImage::SearchUsb), &TImage::clicked, this, &TFormMain::searchUSBClick);
    Wire(MenuId::MenuUSBSearch, [this] { searchUSBClick(); });
    // activated fires only on user choices, so the programmatic setCurrentIndex calls elsewhere do
    // not trigger this handler.
    connect(usbCombo_, &QComboBox::activated, this, [this] { USBComboChange(); });

    connect(reportPage_->searchImage(), &TImage::clicked, this, &TFormMain::ImageSearchAllClick);
    connect(reportPage_->searchText(), &QLineEdit::returnPressed, this, &TFormMain::ImageSearchAllClick);
    connect(reportPage_->readSetImage(), &TImage::clicked, this, &TFormMain::readSetClick);
    Wire(MenuId::MenuFileSaveReport, [this] { creaLogClick(); });
    Wire(MenuId::MenuFileCleanReport, [this] { clearLogClick(); });
    // The copies box is checked once editing ends and the number is passed on to the build
    // controller.
    connect(reportPage_->copies(), &QSpinBox::editingFinished, this, &TFormMain::copieUSBChange);
}

// ---- search -----------------------------------------------------------------

void TFormMain::SetDriveItemsEnabled(bool found)
{
    // Testing the drive also needs the ISO test tool to be enabled.
    const bool test = found && Tool(ToolImage::TestIso)->isEnabled();
    SetItemEnabled(MenuId::MenuTestUSB, test);
    Tool(ToolImage::TestUsb)->setEnabled(test);
    Tool(ToolImage::TestUsb)->shape()->setBrushStyle(test ? Qt::SolidPattern : Qt::NoBrush);
    for (MenuId id : {MenuId::MenuUSBCrea, MenuId::MenuUSBFormat, MenuId::MenuUSBUpdateMenu})
        SetItemEnabled(id, found);
    // Fixing the boot sector stays off whatever the search found.
    SetItemEnabled(MenuId::MenuUSBFixBootsect, false);
}

void TFormMain::searchUSBClick()
{
    // A click during a running search is ignored.
    if (drive_->Busy())
        return;
    ImageREPClick();
    ResetStatusDisplay();
    // The old device list is cleared so that no stale drive can be chosen while the search runs.
    usbCombo_->clear();
    SetDriveItemsEnabled(false);
    reportPage_->SetDriveCaption(QStringLiteral("USB:"));
    // One search at a time; the window stays usable meanwhile.
    Tool(ToolImage::SearchUsb)->setEnabled(false);
    SetItemEnabled(MenuId::MenuUSBSearch, false);
    usbCombo_->setEnabled(false);
    SetStatusPanelText(Tr(rssearchingusb), 1);
    // The NTFS item's check mark is passed to the search.
    drive_->Search(Item(MenuId::MenuUSBNTFS)->isChecked());
}

void TFormMain::OnSearchFinished(const QStringList& devices, bool refused)
{
    Tool(ToolImage::SearchUsb)->setEnabled(true);
    SetItemEnabled(MenuId::MenuUSBSearch, true);
    usbCombo_->setEnabled(true);
    SetStatusPanelText(QString(), 1);
    usbCombo_->clear();
    if (devices.isEmpty()) {
        // With nothing found, the combo keeps the "USB" placeholder, which reads as no drive
        // chosen.
        usbCombo_->addItem(QStringLiteral("USB"));
        if (refused)
            LogLine(QStringLiteral("USB search without the sudo password"));
    } else {
        usbCombo_->addItems(devices);
    }
    SetDriveItemsEnabled(!devices.isEmpty());
    // Selecting index 0 and calling USBComboChange shows the first drive found, or clears the
    // drive display for the placeholder.
    usbCombo_->setCurrentIndex(0);
    USBComboChange();
    // The search showed the report tab: it says there what it found.
    if (devices.isEmpty()) {
        // The message depends on whether the sudo password was refused or no removable drive is
        // connected.
        const QString said = Tr(refused ? buildfront::rsusbsearchnopassword : buildfront::rsnoremovableconnected);
        AddReportLine(said);
        SetStatusPanelText(said, 1);
    }
    // The search a format started: the format's verdict is the last word.
    if (!formatOutcome_.isEmpty()) {
        SetStatusPanelText(formatOutcome_, 1);
        formatOutcome_.clear();
        ShowNewestReportLine();
    }
}

// ---- the chosen drive --------------------------------------------------------

UsbInfoPtr TFormMain::ChosenDrive() const
{
    const QString text = usbCombo_->currentText();
    // The placeholder or an empty combo gives null; otherwise the record with the combo's index is
    // used. Example: with ["sdb","sdc"] and "sdc" chosen, this returns Record(1).
    return text.isEmpty() || text == QLatin1String("USB") ? nullptr : drive_->Record(usbCombo_->currentIndex());
}

void TFormMain::USBComboChange()
{
    const UsbInfoPtr drive = ChosenDrive();
    // A record whose device differs from the shown text is treated as no drive, and every drive
    // field is reset.
    if (!drive || drive->Device != usbCombo_->currentText()) {
        reportPage_->ClearDrive();
        driveGauge_->setMaximum(100);
        driveGauge_->setValue(0);
        driveGauge_->setToolTip(QString());
        // Zero sizes tell the drive controller that no drive is chosen.
        drive_->SetChosenSizes(0, 0);
        ClearInstalledMarks();
        RemoveInstalledStatus();
        // The selection hears of an empty, recordless drive.
        selection_->DriveLoaded({}, false);
        spazioIso_->setPalette(QPalette());
        panels_[0]->setText(Tr(rsready));
        panels_[1]->clear();
        return;
    }
    LogLine(QStringLiteral("Charge USB main"));
    const UsbDisplay d = MakeUsbDisplay(*drive);
    reportPage_->ShowDrive(d);
    drive_->SetChosenSizes(d.TotalBytes, d.UsedBytes);
    driveGauge_->setMaximum(d.GaugeMax);
    driveGauge_->setValue(d.GaugePosition);
    driveGauge_->setToolTip(d.GaugeHint);
    LogLine(QStringLiteral("Load Softwares from USB"));
    LoadInstalledHere(*drive);
    QPalette pal = spazioIso_->palette();
    // Red when the free space is less than the extra files plus the selection. Example: 4,000 MB
    // free, 200 MB extra and 3,900 MB to copy make 4,100 MB, so the label turns red.
    const bool tooLarge = drive->FreeBytes < GetExtraFilesSize(program_.appDir) + selection_->Totals().BytesToCopy();
    pal.setColor(QPalette::WindowText, tooLarge ? SelectionTooLargeColor : SelectionFitsColor);
    spazioIso_->setPalette(pal);
    LogLine(QStringLiteral("USB charged"));
    // The log entry ends with a line of 41 dashes.
    LogLine(QString(41, QLatin1Char('-')));
}

void TFormMain::ClearInstalledMarks()
{
    // Only indices 0 to 4 are visited, all of which InstalledList maps to a list, and null entries
    // are skipped.
    for (int i = 0; i < 5; ++i)
        for (const SoftwarePtr& s : *InstalledList(catalogs_, i))
            if (s)
                s->Installed = false;
    tabs_->InstalledChanged();
}

void TFormMain::LoadInstalledHere(const USB_info& drive)
{
    // The marks and the "Installed" filter item are those of this drive only.
    ClearInstalledMarks();
    RemoveInstalledStatus();
    // An unmounted drive gives no root, so no record is read and ids stays empty.
    const QString root = drive.MountPoint.isEmpty() ? QString() : drive.MountPoint + "/";
    QStringList ids;
    QString damage;
    if (!root.isEmpty()) {
        InstalledHooks hooks;
        hooks.lookup = [this](const QString& id, QString& name, QString& catalogFile) {
            const QStringList found = GetNameAndCatalogByID(catalogs_, id);
            // Fewer than two fields, or a catalog of "NULL", means the ID is unknown, and the
            // entry is not marked.
            if (found.size() < 2 || found[1] == QLatin1String("NULL"))
                return false;
            name = found[0];
            catalogFile = found[1];
            return true;
        };
        // Marks every entry of the list with that name and adds the list to the installed status.
        // An unknown list index is ignored.
        hooks.markInstalled = [this](int listIndex, const QString& name) {
            SoftwareList* list = InstalledList(catalogs_, listIndex);
            if (!list)
                return;
            for (const SoftwarePtr& s : *list)
                if (s && s->Name == name)
                    s->Installed = true;
            AddInstalledStatus(listIndex);
        };
        ids = LoadInstalledFromUsb(root, usbCombo_->currentText(), hooks, &damage);
    }
    tabs_->InstalledChanged();
    // Any damage reported by the reader is named in the report with the record's path.
    if (!damage.isEmpty())
        AddReportLine(FormatRes(rsrecorddamaged, "%s %s", {root + "VELKO/software.xml", damage}));
    // Whether the record exists is checked on its own, so a damaged record still counts as found
    // even if no IDs were read.
    const bool recordFound = !root.isEmpty() && QFileInfo::exists(root + "VELKO/software.xml");
    selection_->DriveLoaded(ids, recordFound);
}

// ---- report tab ----------------------------------------------------------------

void TFormMain::ShowReportLines(const QStringList& lines)
{
    // One text, so leading and trailing empty lines stay lines of the memo.
    reportEdit_->setPlainText(lines.join('\n'));
}

void TFormMain::ImageSearchAllClick()
{
    // Replaces the whole report with the catalog search results for the typed text.
    ShowReportLines(CatalogSearchReport(catalogs_, reportPage_->searchText()->text()));
}

void TFormMain::readSetClick()
{
    SettingsReportInput in;
    in.appDir = program_.appDir;
    in.efiMenu = Item(MenuId::MenuUSBEFI)->isChecked();
    // Uses the Extra item's own enabled state.
    in.extraEnabled = Item(MenuId::MenuExtra)->isEnabled();
    in.selection = selected_;
    ShowReportLines(SettingsReport(in));
}

void TFormMain::creaLogClick()
{
    const QString logDir = program_.appDir + "/log";
    // The log folder is created if missing before the next free report path is chosen.
    QDir().mkpath(logDir);
    const QString path = NextReportPath(logDir);
    QString error;
    const QString text = reportEdit_->toPlainText();
    // An empty report saves no lines; splitting an empty string would give one empty line.
    const QStringList lines = text.isEmpty() ? QStringList() : text.split('\n');
    if (!SaveReportLines(path, lines, &error)) {
        LogLine("Report not saved to " + path + ": " + error);
        // On failure the report stays on the tab and the user sees the path and the error.
        Prompts().message(Tr(rssavereport), FormatRes(rsreportnotsaved, "%s %s", {path, error}), Severity::Error);
        return;
    }
    panels_[1]->setText(Tr(rslogcreate));
}

void TFormMain::clearLogClick() { reportEdit_->clear(); }

// The number parsed from the text is written back when the value or the text differs, for example
// text "03" becomes 3. The controller is then told the value in any case, including when the value
// did not change.
void TFormMain::copieUSBChange()
{
    TCopiesSpin* copies = reportPage_->copies();
    const int n = CopiesFromText(copies->text());
    if (copies->value() != n || copies->text() != QString::number(n))
        copies->setValue(n);
    build_->SetCopiesLeft(copies->value());
}
