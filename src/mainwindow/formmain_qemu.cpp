// The QEmu menu's test runs and the QEMU and drive settings dialogs.
#include "core/program_settings.h"
#include "dialogs/buildvhd.h"
#include "dialogs/formbl.h"
#include "dialogs/vga.h"
#include "mainwindow/controllers/qemu_test_controller.h"
#include "mainwindow/formmain.h"
#include "mainwindow/pages/shape_image.h"

#include <QAction>
#include <memory>

namespace {
const QString QemuRunningText = QStringLiteral(
    "QEMU test running: close the QEMU window (or QEmu > End the QEMU test) to go on");
} // namespace

void TFormMain::WireQemu()
{
    qemu_ = new QemuTestController(program_, this);
    qemu_->setObjectName(QStringLiteral("QemuTestController"));
    Wire(QStringLiteral("MenuTestUSB"), [this] { MenuTestUSBClick(); });
    Wire(QStringLiteral("MenuTestISO"), [this] { MenuTestISOClick(); });
    Wire(QStringLiteral("MenuTestEnd"), [this] { qemu_->Stop(); });
    if (auto* image = findChild<TImage*>(QStringLiteral("ImageTestUSB")))
        connect(image, &TImage::clicked, this, &TFormMain::MenuTestUSBClick);
    if (auto* image = findChild<TImage*>(QStringLiteral("ImageTestISO")))
        connect(image, &TImage::clicked, this, &TFormMain::MenuTestISOClick);
    // While QEMU has the drive's disk, nothing else may search, build on or
    // format the drive; what was on before comes back on afterwards.
    auto held = std::make_shared<QList<QPair<QString, bool>>>();
    connect(qemu_, &QemuTestController::started, this, [this, held](QemuTestKind kind) {
        SetQemuTestItemsEnabled(false);
        SetItemEnabled(QStringLiteral("MenuTestEnd"), true);
        SetStatusPanelText(QemuRunningText, 1);
        held->clear();
        if (kind != QemuTestKind::Usb)
            return;
        for (const char* name : {"MenuUSBCrea", "MenuUSBFormat", "MenuUSBUpdateMenu", "MenuUSBSearch"})
            if (QAction* item = Item(QString::fromLatin1(name))) {
                held->append({QString::fromLatin1(name), item->property("designEnabled").toBool()});
                SetItemEnabled(QString::fromLatin1(name), false);
            }
        for (const char* name : {"creaUSB", "searchUSB", "USBCombo"})
            if (auto* w = findChild<QWidget*>(QString::fromLatin1(name))) {
                held->append({QStringLiteral("#") + QString::fromLatin1(name), w->isEnabled()});
                w->setEnabled(false);
            }
    });
    connect(qemu_, &QemuTestController::reportLine, this, &TFormMain::AddReportLine);
    connect(qemu_, &QemuTestController::finished, this, [this, held](const QemuTestOutcome& outcome) {
        for (const auto& [name, on] : std::as_const(*held)) {
            if (!name.startsWith(QLatin1Char('#')))
                SetItemEnabled(name, on);
            else if (auto* w = findChild<QWidget*>(name.mid(1)))
                w->setEnabled(on);
        }
        held->clear();
        SetQemuTestItemsEnabled(true);
        SetItemEnabled(QStringLiteral("MenuTestEnd"), false);
        if (StatusPanelText(1) == QemuRunningText)
            SetStatusPanelText(QString(), 1);
        // The drive was away while QEMU had its disk: read its data again.
        if (outcome.driveUnmounted && LoadUsbParameters)
            LoadUsbParameters();
        // A close that ended the test goes on now.
        if (closeAfterQemu_) {
            closeAfterQemu_ = false;
            QMetaObject::invokeMethod(this, &QWidget::close, Qt::QueuedConnection);
        }
    });
    Wire(QStringLiteral("MenuQEMUSetVGA"), [this] { MenuQEMUSetVGAClick(); });
    Wire(QStringLiteral("MenuQEMUBuildVHD"), [this] { MenuQEMUBuildVHDClick(); });
    Wire(QStringLiteral("MenuBLList"), [this] { MenuBLListClick(); });
}

void TFormMain::SetQemuTestItemsEnabled(bool on)
{
    const UsbInfoPtr drive = ChosenDrive ? ChosenDrive() : UsbInfoPtr();
    const bool usb = on && drive != nullptr;
    SetItemEnabled(QStringLiteral("MenuTestISO"), on);
    SetItemEnabled(QStringLiteral("MenuTestUSB"), usb);
    for (const auto& [name, enabled] : {std::pair{"ImageTestISO", on}, std::pair{"ImageTestUSB", usb}})
        if (auto* image = findChild<TImage*>(QString::fromLatin1(name))) {
            image->setEnabled(enabled);
            image->shape()->setBrushStyle(enabled ? Qt::SolidPattern : Qt::NoBrush);
        }
}

void TFormMain::MenuTestUSBClick()
{
    const UsbInfoPtr drive = ChosenDrive ? ChosenDrive() : UsbInfoPtr();
    if (drive && !qemu_->Busy())
        qemu_->TestUsb(drive);
}

void TFormMain::MenuTestISOClick()
{
    if (!qemu_->Busy())
        qemu_->TestIso();
}

void TFormMain::MenuQEMUSetVGAClick() { TVGA::Run(program_.appDir, this); }

void TFormMain::MenuQEMUBuildVHDClick()
{
    TBuildVHD::Run(program_.appDir, Prompts(), this);
    const ProgramSettings settings(program_.appDir);
    if (!settings.Read(Setting::VirtualHdOn))
        return;
    Config.virtualHDPath = settings.Read(Setting::VirtualHd);
    SetItemEnabled(QStringLiteral("MenuQEMUEnVHD"), true);
    if (QAction* item = Item(QStringLiteral("MenuQEMUEnVHD")))
        item->setChecked(true);
    SetItemEnabled(QStringLiteral("MenuQEMUUseVHD"), true);
}

void TFormMain::MenuBLListClick()
{
    TFormBL::Run(program_.appDir, this);
    searchUSBClick();
}
