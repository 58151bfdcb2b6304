#pragma once
#include "core/file_primitives.h"
#include "core/job.h"
#include "core/messages.h"
#include "mediatools/burner_query.h"

#include <QMetaType>

// A burn or erase as its starter describes it; the job keeps its own copy.
struct BurnJob {
    QString IsoPath;   // full path of the image to burn; empty for an erase
    QString Operation; // "erase" or "burn"
    QString Vendor;    // VendorBR and ModelBR at the start (carried along)
    QString Model;
    QString Speed;      // the chosen speed without " X" ("8"); "Auto" or empty: the drive's choice
    QString Device;     // BurnerDevice at the start
    QString MediaClass; // MediaClass at the start
    BurnerTool Tool;

    bool IsErase() const { return Operation == QLatin1String("erase"); }
};

// How a job ended.
struct BurnOutcome {
    QString operation;
    bool success = false; // the tool ran, took the whole image and said 0
    bool started = false; // the tool was started
    bool stopped = false; // the user stopped it
    int exitCode = -1;
    Said error; // why it failed: a refusal or the tool's last error line
};
Q_DECLARE_METATYPE(BurnOutcome)

// The image a burn writes, held open: the tool, run as root, is handed this
// open file, never the image's path.
struct BurnImage {
    UniqueFd file;
    qint64 size = 0;
};

// The arguments of the job's tool run (after the tool value's leading ones):
// the speed only when it is a number, the device one argument, then for a
// burn the image's size in bytes and "-": the tool reads the image from its
// standard input.
QStringList BurnArguments(const BurnJob& job, qint64 imageSize = 0);
// Opens the image as the program's user: looked at in the folder its full
// path names, without following a link at its name, then opened for reading
// through that folder's handle only when it is a regular file (a link, a
// device or a FIFO put there is never opened), and taken only when what was
// opened is what was looked at (the same file, size and time). Why not, or
// empty with image set.
Said OpenBurnImage(const QString& path, BurnImage& image);
// Why the job may not run, or empty: an address the scan would not give, or
// for a burn an image OpenBurnImage does not take (image holds it otherwise).
Said BurnRefusal(const BurnJob& job, BurnImage& image);

// The burn or erase job. It runs the tool through the privileged runner (the
// password, when sudo asks, goes to sudo's standard input only; the image,
// opened as the user, follows it there, fed by the job's own thread) and
// relays the tool's output chunk by chunk as it comes. The tool pads a short
// input to the size it was given and says success: a burn whose tool did
// not take the whole image fails. Its events reach the window's
// thread in order, without the worker ever waiting; the last one is OnBurned
// (burn) or OnErased (erase), also after a refusal, a failure or a stop,
// followed by the closing status and panel texts. It frees itself once it has
// run and its events are delivered.
class BurnedTh : public Job {
    Q_OBJECT
public:
    BurnedTh(const ProgramContext& program, const BurnJob& job);
    ~BurnedTh() override;

    const BurnJob Input;
    QString Text; // payload of the last event raised

signals:
    void OnReport(const QString& text); // a chunk of the tool's output, or a line of the job
    void OnStatus(const QString& text);
    void OnPanel(const QString& text, int panel);
    void OnBurned(const BurnOutcome& outcome);
    void OnErased(const BurnOutcome& outcome);

protected:
    JobResult Run() override;
    void Finished(const JobResult& result) override;

private:
    using Send = std::function<void(EventCoalescer::Delivery)>;
    BurnOutcome Execute();
    // The closing lines and the final events, through send.
    void Close(const BurnOutcome& outcome, const Send& send);
    void DoReport(const QString& text, const Send& send);
    void DoStatus(const QString& text, const Send& send);
    void DoPanel(const QString& text, int panel, const Send& send);

    BurnOutcome outcome_;
};
