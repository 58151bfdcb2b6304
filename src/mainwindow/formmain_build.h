/*
 * Declares the adapter through which the build controller reaches TFormMain by way of the
 * BuildWindow interface. Every override forwards to the form it references, so the form must
 * outlive the adapter.
 */
#pragma once
#include "mainwindow/controllers/build_controller.h"

class TFormMain;

// The main window as the build front end sees it.
class FormMainBuildWindow : public BuildWindow {
public:
    // Stores only a reference and takes no ownership of the form.
    explicit FormMainBuildWindow(TFormMain& form) : form_(form) {}

    void ResetStatusDisplay() override;
    void SetPanel(int panel, const QString& text) override;
    void AddReportLine(const QString& text) override;
    void ClearReport() override;
    void ShowReportTab() override;
    void HideStatusLabel() override;
    void ResetJobGauges() override;
    QString WindowTitle() const override;
    void SetCaption(const QString& caption) override;
    void DisableJobControls(const QString& jobMode) override;
    void EnableJobControls(const QString& jobMode) override;
    void SetUsbMenuEnabled(bool on) override;
    void ShowNoDrive() override;
    bool ItemChecked(MenuId item) const override;
    bool ItemEnabled(MenuId item) const override;
    QString TempFolder() const override;
    MenuCatalogs Catalogs() const override;
    void SetRunningJob(const QString& name, std::function<void()> stop) override;
    void BindJob(CreateTh& job) override;
    void SetRepeatCopyEnabled(bool on) override;
    void ShowChosenDrive() override;
    void ShowCopiesLeft(int copies) override;

private:
    // The window that every override forwards to.
    TFormMain& form_;
};
