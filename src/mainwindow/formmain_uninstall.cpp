// The window's side of the actions on a built drive: the uninstall of the
// catalog rows' double click and popup, "Update menu" and the repairs.
#include "mainwindow/controllers/build_controller.h"
#include "mainwindow/controllers/catalog_tabs.h"
#include "mainwindow/controllers/drive_controller.h"
#include "mainwindow/controllers/uninstall_controller.h"
#include "mainwindow/formmain.h"
#include "mainwindow/formmain_build.h"

#include <QAction>
#include <QLabel>

void TFormMain::WireUninstall()
{
    DriveJobHooks hooks;
    hooks.chosenDrive = [this] { return ChosenDrive(); };
    hooks.searchDrives = [this] { searchUSBClick(); };
    hooks.reloadDrive = [this] { drive_->Reload(); };
    hooks.refreshDrive = [this] { USBComboChange(); };
    hooks.bindJob = [this](TUninstall& job) { job.BindEvents(this); };
    hooks.setStatusText = [this](const QString& text) { SetMainStatusText(text); };
    // The build's window adapter serves the drive's other jobs too.
    uninstall_ = new UninstallController(program_, *buildWindow_, std::move(hooks), this);
    uninstall_->setObjectName(QStringLiteral("UninstallController"));
    tabs_->Controllers.uninstall = uninstall_;

    // The popup's row was asked about like a double click.
    Wire(MenuId::PopupUninstall, [this] {
        if (popupItem_ && popupItem_.entry->Installed)
            tabs_->AskUninstall(popupItem_.entry);
    });
    Wire(MenuId::MenuUSBUpdateMenu, [this] { uninstall_->UpdateMenu(); });
    Wire(MenuId::MenuUSBrepeatCopy, [this] { build_->RepeatCopy(MakeBuildRequest()); });
    Wire(MenuId::MenuUSBFixTivanel, [this] { uninstall_->FixTivanel(); });
    Wire(MenuId::MenuUSBFixBootsect, [this] { uninstall_->FixBootsect(); });
}
