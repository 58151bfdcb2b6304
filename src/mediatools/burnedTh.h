#pragma once
#include "core/event_coalescer.h"
#include "core/program_context.h"
#include "mediatools/burner_query.h"

#include <QMetaType>
#include <QThread>
#include <atomic>

// A burn or erase as its starter describes it; the job keeps its own copy.
struct BurnJob {
    QString IsoPath;      // full path of the image to burn; empty for an erase
    QString Operation;    // "erase" or "burn"
    QString Vendor;       // VendorBR and ModelBR at the start (carried along)
    QString Model;
    QString Speed;        // the chosen speed without " X" ("8"); "Auto" or empty: the drive's choice
    QString Device;       // BurnerDevice at the start
    QString MediaClass;   // MediaClass at the start
    BurnerTool Tool;

    bool IsErase() const { return Operation == QLatin1String("erase"); }
};

// How a job ended.
struct BurnOutcome {
    QString operation;
    bool success = false;   // the tool ran and said 0
    bool started = false;   // the tool was started
    bool stopped = false;   // the user stopped it
    int exitCode = -1;
    QString error;          // why it failed: a refusal or the tool's last error line
};
Q_DECLARE_METATYPE(BurnOutcome)

// The arguments of the job's tool run (after the tool value's leading ones):
// the speed only when it is a number, the device and the image one argument
// each.
QStringList BurnArguments(const BurnJob& job);
// Why the job may not run, or empty: an address the scan would not give, an
// image that is not a readable regular file given by its full path.
QString BurnRefusal(const BurnJob& job);

// The burn or erase job on its own thread. It runs the tool through the
// privileged runner (the password, when sudo asks, goes to sudo's standard
// input only) and relays the tool's output chunk by chunk as it comes. Its
// events reach the thread the job object lives on through an
// EventCoalescer, in order, without the worker ever waiting; the last one is
// OnBurned (burn) or OnErased (erase), also after a refusal, a failure or a
// stop, followed by the closing status and panel texts. It frees itself once
// it has run and its events are delivered.
class BurnedTh : public QThread {
    Q_OBJECT
public:
    static constexpr uint StackSize = 4194304;

    BurnedTh(const ProgramContext& program, const BurnJob& job, QObject* parent = nullptr);
    ~BurnedTh() override;

    // Ends the tool run; the job then closes as failed. Any thread.
    void Stop() { stopRequested_ = true; }

    const BurnJob Job;
    QString Text;   // payload of the last event raised

signals:
    void OnReport(const QString& text);    // a chunk of the tool's output, or a line of the job
    void OnStatus(const QString& text);
    void OnPanel(const QString& text, int panel);
    void OnBurned(const BurnOutcome& outcome);
    void OnErased(const BurnOutcome& outcome);

protected:
    void run() override;
    bool event(QEvent* e) override;

private:
    void Execute();
    void DoReport(const QString& text);
    void DoStatus(const QString& text);
    void DoPanel(const QString& text, int panel);
    void DoBurned(const BurnOutcome& outcome);
    void DoErased(const BurnOutcome& outcome);

    ProgramContext program_;
    std::atomic<bool> stopRequested_{false};
    EventCoalescer delivery_{this};
};
