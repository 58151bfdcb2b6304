#pragma once
#include "core/job.h"
#include "downloads/update_exchange.h"
#include "downloads/update_package.h"
#include "mainwindow/controllers/menu_table.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <functional>
#include <memory>

class QImage;
class QNetworkAccessManager;
class SettingsController;
struct CatalogLists;
struct LinkVerifyJob;
struct ProgramContext;

// The window side of the updates. FormMainUpdateWindow (formmain_updates.cpp)
// is the main window's: it shows the status, the report, the banner and the
// two boxes (the link check, the about box).
class UpdateWindow {
public:
    virtual ~UpdateWindow() = default;
    virtual ProgramContext& Program() = 0;
    virtual const CatalogLists& Catalogs() const = 0;
    // The running build, which the update check compares with the published one.
    virtual int BuildNumber() const = 0;
    virtual SettingsController& Settings() = 0;
    // Connects an item's handler and gives it its design-time state.
    virtual void Wire(MenuId item, const std::function<void()>& handler) = 0;
    // The window's activation asks for the exchange: start runs, with
    // receiver as its context, and calls done when the exchange has ended.
    virtual void OnExchangeDue(QObject* receiver, std::function<void(const std::function<void()>& done)> start) = 0;
    virtual void SetStatusText(const QString& text) = 0;
    virtual void SetStatusPanelText(const QString& text, int panel) = 0;
    virtual void ResetStatusDisplay() = 0;
    virtual void AddReportLine(const QString& text) = 0;
    virtual void ClearReport() = 0;
    virtual void ShowReportTab() = 0;
    // Reloads the catalogs after an update changed them.
    virtual void RefreshCatalogs() = 0;
    // The page selectors as the link check shows them.
    virtual void ShowLinkCheckSelectors() = 0;
    // The modal link check over the job's lists; its lines go to the report.
    virtual void ShowLinkCheck(LinkVerifyJob job) = 0;
    // The modal about box with the catalogs' dates (see InfoBoxData).
    virtual void ShowAbout(const QStringList& catalogDates) = 0;
    // The banner's page, and a picture of it fetched apart.
    virtual void ShowBanner(const QStringList& lines) = 0;
    virtual void AddBannerImage(const QString& source, const QUrl& url, const QImage& image) = 0;
};

// The "?" menu's update items and the update work behind them: the
// catalog-update exchange (TUpdateQEB), the import of signed update
// packages, the check for a newer build. Unpacking, checking and writing run
// on worker threads, the HTTP exchange through QtNetwork; the messages and
// questions a package carries are shown here, on the window's thread.
class UpdateController : public QObject {
    Q_OBJECT
public:
    UpdateController(std::unique_ptr<UpdateWindow> window, QObject* parent);
    ~UpdateController() override;

    void Wire();

    void MenuHelpUpdateClick();
    void ForceUpdateClick();
    void MenuHelpImportUpdateClick();
    // "Verify all link" of the Downloader menu: the modal check window.
    void MenuDownVerifyLinkClick();
    // The about box and the maker's pages.
    void MenuHelpInfoClick();
    void MenuHelpHowToClick();
    void MenuHelpFAQClick();
    void MenuHelpMailClick();

    // Starts the exchange; done runs when it and its import ended. quiet:
    // an exchange the activation starts says nothing when no service is
    // configured. False (and done not called) when one already runs.
    bool StartExchange(bool quiet, std::function<void()> done = {});
    // Applies a package checked against its detached signature; the file
    // itself is only read.
    void ImportUpdate(const QString& packagePath, const QString& signaturePath, bool backupFirst = false);
    void CheckForUpdate();
    // The banner: BannerUrl's page into HTMLPro, then its pictures, each
    // fetched apart and only from below the banner's own folder.
    void StartBanner();

    bool ExchangeRunning() const { return exchange_ != nullptr; }
    // Nothing runs: no exchange, import, check or worker.
    bool Idle() const { return !exchange_ && !importing_ && checks_ == 0 && workers_ == 0; }
    QNetworkAccessManager* Network() const { return network_; }

signals:
    // An import ended; applied: something of the package was installed.
    void importEnded(bool applied);
    void exchangeEnded();

private:
    // The connectivity check, then the exchange and the update check;
    // reportOffline: "no connection" goes to the report too.
    void OnlineThenExchange(bool reportOffline);
    void RunLinkCheck();
    void OpenGuide(const QString& url);
    void OnExchangeDone(int outcome, const Said& why);
    void ImportReply(const QString& replyPath);
    void ShowTextReply(const QStringList& lines, qint64 size);
    void OnPlanned(const UpdatePlan& plan);
    bool ShowNotice(const UpdateNotice& notice);
    void OnApplied(const UpdateOutcome& outcome, bool reload);
    void EndImport(bool applied);
    // A line of the updates: panel 1 and the report in the window's
    // language, the day log in English.
    void Tell(const Said& line);
    void RunOnWorker(std::function<void()> work);
    QString ServiceUrl() const;

    std::unique_ptr<UpdateWindow> window_;
    QNetworkAccessManager* network_;
    TUpdateQEB* exchange_ = nullptr;
    std::function<void()> exchangeDone_;
    bool importing_ = false;
    QList<Said> refusals_;     // the members the import refused, for the report
    bool replyImport_ = false; // the import is the exchange's reply
    int checks_ = 0;
    int workers_ = 0;
    QList<QPointer<Job>> workerJobs_;
};
