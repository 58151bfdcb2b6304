/*
 * Declares the SettingsView adapter over the main window; each override is carried out by calling
 * into the TFormMain it refers to. The adapter is built from a reference and never owns the form,
 * so the form must outlive it.
 */
#pragma once
#include "mainwindow/controllers/settings_controller.h"

class TFormMain;

// The main window as the settings see it: it draws what they decide.
class FormMainSettingsWindow : public SettingsView {
public:
    explicit FormMainSettingsWindow(TFormMain& form) : form_(form) {}

    ProgramContext& Program() override;
    void Wire(MenuId item, const std::function<void()>& handler) override;
    bool ItemChecked(MenuId item) const override;
    void SetItemChecked(MenuId item, bool on) override;
    void SetItemEnabled(MenuId item, bool on) override;
    QString StatusPanelText(int panel) const override;
    void SetStatusPanelText(const QString& text, int panel) override;
    void SearchDrives() override;
    CatalogTabs& Tabs() override;
    SelectionController& Selection() override;
    BuildController& Build() override;
    void EditValue(const QString& key) override;
    void ShowLanguages(const QStringList& codes, const QString& ticked,
                       const std::function<void(const QString&)>& chosen) override;
    void ShowTitle() override;
    void RetranslateCaptions() override;
    void ApplyFontSize(int pointSize) override;
    void ShowHints() override;

private:
    // A borrowed reference, bound once in the constructor.
    TFormMain& form_;
};
