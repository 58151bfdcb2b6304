/*
 * Declares the UpdateWindow adapter through which update checks, link checks, the about box and
 * the banner reach the main window. Only a reference to TFormMain is stored, so the form must
 * outlive the adapter.
 */
#pragma once
#include "mainwindow/controllers/update_controller.h"

class TFormMain;

// The main window as the updates see it.
class FormMainUpdateWindow : public UpdateWindow {
public:
    explicit FormMainUpdateWindow(TFormMain& form) : form_(form) {}

    ProgramContext& Program() override;
    const CatalogLists& Catalogs() const override;
    int BuildNumber() const override;
    SettingsController& Settings() override;
    void Wire(MenuId item, const std::function<void()>& handler) override;
    // start receives a done callback; receiver is the context of the connection that OnExchangeDue
    // makes.
    void OnExchangeDue(QObject* receiver, std::function<void(const std::function<void()>& done)> start) override;
    void SetStatusText(const QString& text) override;
    void SetStatusPanelText(const QString& text, int panel) override;
    void ResetStatusDisplay() override;
    void AddReportLine(const QString& text) override;
    void ClearReport() override;
    void ShowReportTab() override;
    void RefreshCatalogs() override;
    void ShowLinkCheckSelectors() override;
    void ShowLinkCheck(LinkVerifyJob job) override;
    void ShowAbout(const QStringList& catalogDates) override;
    void ShowBanner(const QStringList& lines) override;
    void AddBannerImage(const QString& source, const QUrl& url, const QImage& image) override;

private:
    TFormMain& form_;
};
