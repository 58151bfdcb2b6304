/*
 * Declares the StartupWindow adapter over TFormMain and two functions that run the start-up and
 * the catalog reload directly on a form. The adapter keeps only a reference to the form.
 */
#pragma once
#include "mainwindow/controllers/startup.h"

class TFormMain;

// The main window as its start-up sees it.
class FormMainStartupWindow : public StartupWindow {
public:
    explicit FormMainStartupWindow(TFormMain& form) : form_(form) {}

    ProgramContext& Program() override;
    QString ProgramVersion() const override;
    SettingsController& Settings() override;
    const CatalogLists& Catalogs() const override;
    void SetCatalogs(const CatalogLists& catalogs) override;
    CatalogTabs& Tabs() override;
    DownloadController& Downloads() override;
    bool AcceptLicense() override;
    void LoadConfig() override;
    void ForgetBurner() override;
    void ShowWindowsTabUnavailable() override;
    void LoadExtraFiles() override;
    void LoadSelectionList(const QString& path) override;
    void ShowFirstPage() override;
    void SetItemChecked(MenuId item, bool on) override;

private:
    TFormMain& form_;
};

// The start-up and the catalog reload on the main window itself.
bool FormCreate(TFormMain& form, const QDate& today);
// Takes the same adapter path as FormCreate and returns whatever the generic LoadAllCatalogs
// returns.
bool LoadAllCatalogs(TFormMain& form);
