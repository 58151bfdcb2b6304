#pragma once
#include "core/program_context.h"
#include "mediatools/burnedTh.h"
#include "mediatools/burner_query.h"

#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QThread>

// What the burner controls show. The window applies it as it comes; while a
// query or a job runs (busy) the search, the media query, erase and burn are
// all off, so no second tool run starts on the drive.
struct BurnerPanel {
    bool busy = false;
    bool mediaInfo = true; // MediaInfo
    bool erase = false;    // eraseDisk
    bool burn = false;     // BurnISO, CDburn, ComboVelox; ShapeCDburn solid
    QStringList burners;   // ComboBurner: vendor and model of the writer
    QString vendor, model; // VendorBR, ModelBR (trimmed)
    QStringList speeds;    // ComboVelox: "40 X", ... or "Auto"
};

// What a search found, as the status bar says it: the burner and its
// address, a drive not confirmed as a burner, or no burner.
QString SearchOutcome(const BurnerQueryResult& q);

// The burner of the report tab and of ISO > Burn ISO without widgets: the
// search for a writer, the media query, and the erase and burn jobs. Every
// tool runs off the GUI thread (the queries on a worker of their own, the
// jobs in BurnedTh); this object alone changes the burner state, on the GUI
// thread, when a worker hands its findings back.
class BurnerController : public QObject {
    Q_OBJECT
public:
    explicit BurnerController(const ProgramContext& program, QObject* parent = nullptr);
    ~BurnerController() override; // stops a running job and waits for the workers

    // The tool value every step runs (tests: the leading arguments for
    // emulated drives).
    void SetTool(const BurnerTool& tool) { tool_ = tool; }
    const BurnerTool& Tool() const { return tool_; }

    QString BurnerDevice() const { return device_; }
    QString MediaClass() const { return mediaClass_; }
    const BurnerPanel& Panel() const { return panel_; }
    bool Busy() const { return panel_.busy; }
    // The last job created; null once it has gone.
    BurnedTh* BurnThread() const { return burnThread_; }

    // searchBurnerClick: the scan, the drive check and the media query.
    // False (nothing starts) while something runs.
    bool Search();
    // MediaInfoClick / OnMediaInfoRequest: the media query on BurnerDevice.
    bool QueryMedia();
    // eraseDiskClick: asks first (the disc's content is lost), then starts
    // the erase job. speedText: ComboVelox's text.
    bool Erase(const QString& speedText);
    // BurnISOClick: the image from the "Load ISO" box (its folder kept in
    // [ISO] ISO_VELKO), then the burn job.
    bool Burn(const QString& speedText);
    // Stops a running burn or erase.
    void Stop();

signals:
    void panelChanged(const BurnerPanel& panel);
    void reportCleared();
    void reportLine(const QString& text); // one line (may hold line breaks)
    void reportText(const QString& text); // tool output as it comes: appended as it stands
    void statusText(const QString& text);
    void panelText(const QString& text, int panel);
    void queryFinished(const BurnerQueryResult& result);
    void jobStarted(const QString& operation); // "burn" or "erase"
    void jobFinished(const BurnOutcome& outcome);

private:
    void RunQuery(std::function<BurnerQueryResult()> work);
    void ApplyQuery(const BurnerQueryResult& q);
    bool StartJob(BurnJob job);
    void OnNoBurner(const BurnOutcome& outcome);
    void OnMediaInfoRequest(const BurnOutcome& outcome);
    void SetBusy(bool busy);
    void Publish() { emit panelChanged(panel_); }

    ProgramContext program_;
    BurnerTool tool_;
    QString device_;     // BurnerDevice
    QString mediaClass_; // MediaClass
    BurnerPanel panel_;
    QPointer<Job> query_;
    QPointer<BurnedTh> burnThread_;
};
