#pragma once
#include "mainwindow/controllers/build_controller.h"

#include <functional>

class TFormMain;

// The main window as the build front end sees it.
class FormMainBuildWindow : public BuildWindow {
public:
    explicit FormMainBuildWindow(TFormMain& form) : form_(form) {}

    // The drive page's reset to "no drive" (combo, drive fields, gauge);
    // the drive controller fills it.
    std::function<void()> ResetDriveDisplay;

    void ResetStatusDisplay() override;
    void SetPanel(int panel, const QString& text) override;
    void AddReportLine(const QString& text) override;
    void ClearReport() override;
    void ShowReportTab() override;
    void HideStatusLabel() override;
    void ResetJobGauges() override;
    QString WindowTitle() const override;
    void SetCaption(const QString& caption) override;
    void SetJobMode(const QString& mode) override;
    void DisableJobControls() override;
    void EnableJobControls() override;
    void SetUsbMenuEnabled(bool on) override;
    void ShowNoDrive() override;
    bool ItemChecked(MenuId item) const override;
    bool ItemEnabled(MenuId item) const override;
    QString TempFolder() const override;
    MenuCatalogs Catalogs() const override;
    RepeatCopyTarget RepeatTarget() const override;
    void SetRepeatTarget(const RepeatCopyTarget& target) override;
    void SetRunningJob(const QString& name, std::function<void()> stop) override;
    void SetShutdownAfterJob(bool on) override;
    void BindJob(CreateTh& job) override;
    void SetRepeatCopyEnabled(bool on) override;

private:
    TFormMain& form_;
};
