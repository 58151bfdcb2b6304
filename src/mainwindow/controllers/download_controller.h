#pragma once
#include "core/catalog_readers.h"
#include "core/program_context.h"
#include "core/records.h"
#include "downloads/download_worker.h"
#include "downloads/link_check.h"
#include "mainwindow/controllers/entry_actions.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <array>
#include <functional>
#include <memory>

// What the download queue asks of the window; every hook may be left empty.
struct DownloadHooks {
    // Asks whether the internet answers and calls back on the window's
    // thread; empty: the connectivity check's ping, watched by the event loop.
    std::function<void(std::function<void(bool online)>)> checkOnline;
    std::function<void()> resetStatusDisplay;
    // Asks for the proxy password the settings keep (keyring or this run's
    // memory) and calls back on the window's thread; empty: none.
    std::function<void(std::function<void(const QString& password)>)> proxyPassword;
};

// The download queue: the wait list (ListDownload, mirrored in
// CFG/d_list.xml), five slots each run by a TDownload worker, the link
// checks that queue entries, and the saved download lists. It has no widgets:
// the Downloader page draws Rows(), Slot(i) and Buttons() whenever the
// signals say they changed. Everything here runs on the window's thread and
// never waits: pings and checks run on threads of their own, the workers are
// jobs of the program's runner whose events arrive queued and coalesced, the
// proxy password comes when the keyring answers, and the pauses are timers.
class DownloadController : public QObject, public DownloadControl {
    Q_OBJECT
public:
    static constexpr int SlotCount = 5;

    struct Row {
        SoftwarePtr entry;
        QString sizeText;
        qint64 size = 0; // bytes as the link check found them
    };
    // What one slot row shows.
    struct SlotView {
        QString name, size, speed, remaining;
        int percent = 0;
        bool stopEnabled = false;
    };
    // The queue's controls: startDL, clearDL, the toolbar's runDL and its
    // shape, and the lime highlight of ShapeDL and ShaperunDL.
    struct ButtonState {
        bool startEnabled = false;
        QString startCaption = QStringLiteral("START");
        bool clearEnabled = false;
        bool runEnabled = false;
        bool runShapeSolid = false;
        bool lime = false;
    };

    DownloadController(const ProgramContext& program, CatalogLists& catalogs, DownloadHooks hooks,
                       QObject* parent = nullptr);
    ~DownloadController() override;

    // ---- putting entries on the queue ----
    // The catalog's download action: connectivity, "already queued", the
    // link check, or the home-page offer of an entry without link.
    void DownloadColumnClick(const SoftwarePtr& entry, bool askConfirm) override;
    // Starts the link check that ends in queueing.
    void AddDownload(const SoftwarePtr& entry, bool askConfirm) override;
    // Starts a link check that reports whether the file is on-line.
    void testLinkDown(const SoftwarePtr& entry) override;
    // Whether the entry is queued: in the queue file, on the list, in a slot,
    // or its link check runs.
    bool IsQueued(const Software& entry) const;

    // ---- the Downloader page ----
    void startDLClick(); // START or PAUSE (also runDL)
    void NumDLChange(int value);
    // The box was set from the settings, not by the user: the slots follow
    // it, and nothing is stored (the first start shows 1, the file keeps 3).
    void NumDLShown(int value);
    void clearDLClick();
    void closeSingleThread(int slot);   // a slot's Stop
    void closeThDownload();             // stops every slot (also closing the window)
    void ListDownloadDblClick(int row); // removes a row after asking
    // The download list's popup.
    void PopupUp(int row);
    void PopupDown(int row);
    void PopupDeleteDown(int row);

    // ---- list files ----
    // Fills the wait list from a list file (the queue file at start-up and
    // refresh, a saved list). A file that cannot be read leaves everything
    // as it was and says why; false then.
    bool LoadDownloadList(const QString& path);
    void MenuDownSaveListClick();
    void MenuDownLoadListClick();
    // Start-up and refresh: counters to 0, the queue file loaded.
    void StartUp();

    // ---- state ----
    const QList<Row>& Rows() const { return rows_; }
    const SlotView& Slot(int slot) const { return slots_[size_t(slot)].view; }
    bool SlotActive(int slot) const { return slots_[size_t(slot)].active; }
    const ButtonState& Buttons() const { return buttons_; }
    bool Running() const { return running_; }
    int DownloadsDone() const { return done_; }
    int DownloadsQueued() const { return queued_; }
    int NumDL() const { return numDL_; }
    // No ping, link check or worker is under way and no event waits.
    bool Idle();
    QString DownloadListPath() const { return program_.CfgPath(QStringLiteral("d_list.xml")); }

signals:
    void rowsChanged();
    void slotChanged(int slot);
    void buttonsChanged();
    void countersChanged(int done, int queued);
    void reportLine(const QString& text);
    void statusPanel(int panel, const QString& text);
    void statusText(const QString& text);
    void showPage();
    // A download was bound to its entry: the catalog row and the selection's
    // copy follow.
    void entryBound(const SoftwarePtr& entry);
    // A link check ended (tests wait for it).
    void linkChecked(const QString& id, qint64 size);
    // A download ended, its verdict in the report and the status bar.
    void downloadEnded();

private:
    struct SlotState {
        bool active = false;      // counts as a running slot
        bool waitingTurn = false; // started by START, its transfer not yet begun
        bool finishing = false;   // wget ended; the pause before the next row runs
        bool noNext = false;
        bool progressed = false;
        SoftwarePtr entry;
        QString sizeText;
        qint64 size = 0;
        quint64 serial = 0; // of the worker that serves it
        quint64 order = 0;  // when it was started
        SlotView view;
    };
    struct Settings {
        QString isoDir;
        int waitNew = 20;
        bool systemWget = true;
    };

    void Online(std::function<void(bool)> then);
    void OnLinkVerifiedAddDownload(const SpiderReport& report, const SoftwarePtr& entry, bool askConfirm);
    void OnLinkTested(const SpiderReport& report, const SoftwarePtr& entry);
    void StartCheck(const SoftwarePtr& entry, bool systemWget, std::function<void(const SpiderReport&)> then);
    void LaunchCheck(const SoftwarePtr& entry, const TVerificaLink::Job& job,
                     std::function<void(const SpiderReport&)> then);
    std::optional<TVerificaLink::Job> CheckJob(bool systemWget) const;
    void ProxyAccount(std::function<void(const QString& user, const QString& password)> then);
    Settings ReadSettings() const;
    bool SystemWgetChosen() const;
    void StartQueue();
    void StartNextDownload(int slot);
    bool TakeRowInto(int slot, const Settings& s);
    void StartWorker(int slot);
    void LaunchWorker(quint64 serial, const DownloadJob& job);
    void AdvanceTurn();
    void stopThDownload();
    void StopSlot(int slot);
    void OnProgress(quint64 serial, const WgetProgress& p, const QString& sizeText);
    void OnEnded(quint64 serial, const DownloadResult& result);
    void Failed(int slot, const QString& text);
    void Tail(int slot);
    void OnDownloadsEnded(int slot);
    void OnDownloadFinished(const SoftwarePtr& entry);
    int LowestFreeSlot() const;
    int ActiveCount() const;
    bool TempBusy(const SoftwarePtr& entry) const;
    void SetButtons(const std::function<void(ButtonState&)>& change);
    void EmptyQueueButtons();
    void ReadyQueueButtons();
    void Counters();
    void RemoveFromQueueFile(const Software& entry);
    SoftwarePtr FindEntry(const QString& id, const QString& catalogFile) const;
    qint64 BoundFileSize(const Software& entry) const;
    QString Report(const QString& text);

    const ProgramContext& program_;
    CatalogLists& catalogs_;
    DownloadHooks hooks_;
    QList<Row> rows_;
    std::array<SlotState, SlotCount> slots_{};
    ButtonState buttons_;
    bool running_ = false;
    bool startPending_ = false;
    int done_ = 0;
    int queued_ = 0;
    int numDL_ = 3;
    quint64 nextSerial_ = 1;
    quint64 nextOrder_ = 1;
    int turnHolder_ = -1;
    QList<int> turnQueue_;
    Settings runSettings_;
    QSet<QString> checking_;             // IDs whose link check runs
    int pings_ = 0;                      // connectivity checks under way
    int timers_ = 0;                     // pauses under way
    QList<QPointer<TDownload>> workers_; // alive, stopped ones included
    QList<QPointer<TVerificaLink>> checks_;
};
