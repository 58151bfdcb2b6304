#pragma once
// The actions on a drive that already holds a build: removing an installed
// entry (StartUninstall and its job, TUninstall), rebuilding the drive's
// menus from its record ("Update menu", and the job's own rebuild), and the
// two Windows repair items. No widgets: the window is reached through
// BuildWindow and DriveJobHooks, the user through UiPrompts.
#include "bootmenu/menu_common.h"
#include "builder/tuninstall.h"
#include "core/program_context.h"
#include "core/records.h"
#include "mainwindow/controllers/build_controller.h"
#include "mainwindow/controllers/entry_actions.h"

#include <QObject>
#include <QPointer>
#include <functional>

// What the drive actions need of the window besides BuildWindow; every hook
// may be left empty.
struct DriveJobHooks {
    std::function<UsbInfoPtr()> chosenDrive;  // null while the combo says "USB"
    std::function<void()> searchDrives;       // searchUSBClick
    std::function<void()> reloadDrive;        // LoadUsbParameters
    std::function<void()> refreshDrive;       // RefreshUsb
    std::function<void(TUninstall&)> bindJob; // the window's event handlers
    std::function<void(const QString&)> setStatusText;
};

class UninstallController : public QObject, public UninstallControl {
    Q_OBJECT
public:
    UninstallController(const ProgramContext& program, BuildWindow& window, DriveJobHooks hooks,
                        QObject* parent = nullptr);

    // Asks nothing (the row's gesture asked): checks the drive, then starts
    // one job for all of the entry's Uninstall rules. The row's installed
    // mark follows the drive's record when the drive is read again after
    // the job.
    void StartUninstall(const SoftwarePtr& entry) override;
    bool Running() const { return !job_.isNull(); }

    // The drive's menus rebuilt from its VELKO/software.xml (the window
    // side of the menu writers); whether every file was written.
    bool UpdateSyslinuxMenu(const QString& mountPoint);
    bool UpdateEfiMenu(const QString& mountPoint);
    MenuContext RebuildContext(const QString& mountPoint) const;

    // MenuUSBUpdateMenuClick, MenuUSBFixTivanelClick, MenuUSBFixBootsectClick.
    void UpdateMenu();
    void FixTivanel();
    void FixBootsect();

    // Called with each job before it starts (tests change it here).
    std::function<void(UninstallJob&)> PrepareJob;

signals:
    void jobStarted();
    // After the window's final handler; removed: the entry left the record.
    void jobEnded(bool removed);

private:
    void OnThreadEnded(const QString& text);
    // False, with the reason on panel 1 and in the report, when one of the
    // program's own folders on the drive is a link.
    bool DriveFoldersAreOwn(const QString& mountPoint);
    QString MountedRoot(const UsbInfoPtr& drive) const;

    ProgramContext program_;
    BuildWindow& window_;
    DriveJobHooks hooks_;
    QPointer<TUninstall> job_;
};
