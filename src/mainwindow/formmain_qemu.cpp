// The QEmu menu's test runs and the QEMU and drive settings dialogs.
#include "core/program_settings.h"
#include "dialogs/buildvhd.h"
#include "dialogs/formbl.h"
#include "dialogs/vga.h"
#include "mainwindow/controllers/drive_controller.h"
#include "mainwindow/controllers/qemu_test_controller.h"
#include "mainwindow/controllers/settings_controller.h"
#include "mainwindow/formmain.h"
#include "mainwindow/pages/shape_image.h"

#include <QAction>
#include <QComboBox>
#include <memory>

namespace {
// Shown on panel 1 while a test runs; the finished handler clears the panel only if this text is
// still there, so a message set meanwhile survives.
constexpr ResString rsqemurunning{"rsqemurunning",
                                  "QEMU test running: close the QEMU window (or QEmu > End the QEMU test) to go on"};
} // namespace

void TFormMain::WireQemu()
{
    qemu_ = new QemuTestController(program_, this);
    qemu_->setObjectName(QStringLiteral("QemuTestController"));
    Wire(MenuId::MenuTestUSB, [this] { MenuTestUSBClick(); });
    Wire(MenuId::MenuTestISO, [this] { MenuTestISOClick(); });
    Wire(MenuId::MenuTestEnd, [this] { qemu_->Stop(); });
    connect(Tool(ToolImage::TestUsb), &TImage::clicked, this, &TFormMain::MenuTestUSBClick);
    connect(Tool(ToolImage::TestIso), &TImage::clicked, this, &TFormMain::MenuTestISOClick);
    // While QEMU has the drive's disk, nothing else may search, build on or
    // format the drive; what was on before comes back on afterwards.
    auto held = std::make_shared<QList<QPair<MenuId, bool>>>();
    // Both lists are shared by the started and finished handlers: what started switches off is
    // recorded here and put back by finished.
    auto heldWidgets = std::make_shared<QList<QPair<QWidget*, bool>>>();
    connect(qemu_, &QemuTestController::started, this, [this, held, heldWidgets](QemuTestKind kind) {
        SetQemuTestItemsEnabled(false);
        SetItemEnabled(MenuId::MenuTestEnd, true);
        SetStatusPanelText(Tr(rsqemurunning), 1);
        held->clear();
        heldWidgets->clear();
        // An ISO test leaves the drive alone, so only a USB test holds the build, format, update
        // and search items and their widgets.
        if (kind != QemuTestKind::Usb)
            return;
        for (MenuId id :
             {MenuId::MenuUSBCrea, MenuId::MenuUSBFormat, MenuId::MenuUSBUpdateMenu, MenuId::MenuUSBSearch}) {
            // designEnabled is the requested state, not the shown one, so restoring it through
            // SetItemEnabled again respects whether each item is wired.
            held->append({id, Item(id)->property("designEnabled").toBool()});
            SetItemEnabled(id, false);
        }
        for (QWidget* w : {static_cast<QWidget*>(Tool(ToolImage::CreateUsb)),
                           static_cast<QWidget*>(Tool(ToolImage::SearchUsb)), static_cast<QWidget*>(usbCombo_)}) {
            heldWidgets->append({w, w->isEnabled()});
            w->setEnabled(false);
        }
    });
    connect(qemu_, &QemuTestController::reportLine, this, &TFormMain::AddReportLine);
    connect(qemu_, &QemuTestController::finished, this, [this, held, heldWidgets](const QemuTestOutcome& outcome) {
        for (const auto& [id, on] : std::as_const(*held))
            SetItemEnabled(id, on);
        for (const auto& [w, on] : std::as_const(*heldWidgets))
            w->setEnabled(on);
        held->clear();
        heldWidgets->clear();
        // The test items are recomputed rather than restored, so the USB test follows the drive
        // chosen at this moment.
        SetQemuTestItemsEnabled(true);
        SetItemEnabled(MenuId::MenuTestEnd, false);
        if (StatusPanelText(1) == Tr(rsqemurunning))
            SetStatusPanelText(QString(), 1);
        // The drive was away while QEMU had its disk: read its data again.
        if (outcome.driveUnmounted)
            drive_->Reload();
        // A close that ended the test goes on now.
        if (closeAfterQemu_) {
            closeAfterQemu_ = false;
            // Queued so the close runs after this handler has returned, outside the controller's
            // finished signal.
            QMetaObject::invokeMethod(this, &QWidget::close, Qt::QueuedConnection);
        }
    });
    Wire(MenuId::MenuQEMUSetVGA, [this] { MenuQEMUSetVGAClick(); });
    Wire(MenuId::MenuQEMUBuildVHD, [this] { MenuQEMUBuildVHDClick(); });
    Wire(MenuId::MenuBLList, [this] { MenuBLListClick(); });
}

void TFormMain::SetQemuTestItemsEnabled(bool on)
{
    const UsbInfoPtr drive = ChosenDrive();
    // The USB test needs a chosen drive; with none, its item and tool stay off even when on is
    // true.
    const bool usb = on && drive != nullptr;
    SetItemEnabled(MenuId::MenuTestISO, on);
    SetItemEnabled(MenuId::MenuTestUSB, usb);
    for (const auto& [tool, enabled] : {std::pair{ToolImage::TestIso, on}, std::pair{ToolImage::TestUsb, usb}}) {
        Tool(tool)->setEnabled(enabled);
        // A disabled tool also loses its fill, so its shape shows it as off.
        Tool(tool)->shape()->setBrushStyle(enabled ? Qt::SolidPattern : Qt::NoBrush);
    }
}

void TFormMain::MenuTestUSBClick()
{
    const UsbInfoPtr drive = ChosenDrive();
    // Ignored while a test is running or when no drive is chosen.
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
    // Settings are read afresh from disk after the dialog; only when the virtual disk is switched
    // on is its path passed on and both virtual-disk items enabled, the first also ticked.
    const ProgramSettings settings(program_.appDir);
    if (!settings.Read(Setting::VirtualHdOn))
        return;
    settings_->SetVirtualHdPath(settings.Read(Setting::VirtualHd));
    SetItemEnabled(MenuId::MenuQEMUEnVHD, true);
    if (QAction* item = Item(MenuId::MenuQEMUEnVHD))
        item->setChecked(true);
    SetItemEnabled(MenuId::MenuQEMUUseVHD, true);
}

void TFormMain::MenuBLListClick()
{
    TFormBL::Run(program_.appDir, this);
    // The drives are searched again once the dialog has closed.
    searchUSBClick();
}
