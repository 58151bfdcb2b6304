/*
 * Drives the disc burner without widgets. A search or a media query runs as a one-shot job through
 * the program's job runner, and its result comes back to ApplyQuery, which folds it into panel_
 * and announces it through signals. Erase and Burn build a BurnJob, and StartJob fills it with the
 * drive found by the last search and starts a BurnedTh, whose end handler clears the busy flag.
 * The busy flag in panel_ gates every entry point: Search, QueryMedia, Erase and Burn each return
 * false while it is set. SetBusy publishes the panel again on each call.
 */
#include "mainwindow/controllers/burner_controller.h"
#include "core/program_settings.h"

#include "core/logs.h"
#include "mediatools/burner_messages.h"

#include <QDir>
#include <QFileInfo>

// The status text comes from the query's device: an empty device gives the not-found text, and
// otherwise the device path is put into one of two texts, chosen by whether the drive reports
// itself as a writer.
QString SearchOutcome(const BurnerQueryResult& q)
{
    if (q.device.isEmpty())
        return Tr(rsburnernf);
    // A drive that does not call itself a writer may still burn (an
    // emulated drive): found, but not named a burner.
    return FormatRes(q.drive.writer ? rsburnerfoundin : rsdrivenotburner, "%s", {q.device});
}

BurnerController::BurnerController(const ProgramContext& program, QObject* parent) : QObject(parent), program_(program)
{}

BurnerController::~BurnerController()
{
    // The QPointer members are null once their objects have gone, so only a job or query still
    // alive is stopped and waited for.
    if (burnThread_)
        program_.Jobs().StopAndWait(burnThread_);
    if (query_)
        program_.Jobs().StopAndWait(query_);
}

void BurnerController::SetBusy(bool busy)
{
    panel_.busy = busy;
    Publish();
}

void BurnerController::RunQuery(std::function<BurnerQueryResult()> work)
{
    // Busy goes on before the job is started, so a second call made while this one is in flight is
    // already refused.
    SetBusy(true);
    query_ = program_.Jobs().Run<BurnerQueryResult>(
        program_, this, [work = std::move(work)](OnceJob<BurnerQueryResult>&) { return work(); },
        [this](BurnerQueryResult q) {
            // query_ is cleared before ApplyQuery runs, so a query started from inside
            // ApplyQuery's signals is not overwritten.
            query_ = nullptr;
            ApplyQuery(q);
        });
}

bool BurnerController::Search()
{
    if (Busy())
        return false;
    // A new search forgets the old device and panel. mediaInfo stays off until this search finds a
    // drive, and status panel 1 is emptied.
    device_.clear();
    panel_ = BurnerPanel{};
    panel_.mediaInfo = false;
    emit panelText(QString(), 1);
    // Context and tool are copied into the worker's lambda, so the worker never reads the
    // controller's members while they may change.
    const ProgramContext ctx = program_;
    const BurnerTool tool = tool_;
    RunQuery([ctx, tool] { return SearchBurner(ctx, tool); });
    return true;
}

bool BurnerController::QueryMedia()
{
    if (Busy())
        return false;
    const ProgramContext ctx = program_;
    const BurnerTool tool = tool_;
    const QString device = device_;
    RunQuery([ctx, tool, device] { return QueryBurnerMedia(ctx, tool, device); });
    return true;
}

void BurnerController::ApplyQuery(const BurnerQueryResult& q)
{
    // The report is cleared only when the tool exists, so the lines of an earlier run stay in
    // place beside a missing-tool report.
    if (q.search) {
        if (!q.toolMissing)
            emit reportCleared();
        device_ = q.device;
    }
    for (const QString& line : q.report)
        emit reportLine(line);
    // The media query control comes back only after a search that found a device.
    if (q.search && !device_.isEmpty())
        panel_.mediaInfo = true;
    if (q.driveChecked) {
        panel_.vendor = q.drive.vendor.trimmed();
        panel_.model = q.drive.model.trimmed();
        if (q.drive.writer)
            panel_.burners = {panel_.vendor + " " + panel_.model};
    }
    // An empty media class leaves the one from an earlier query in place.
    if (!q.media.mediaClass.isEmpty())
        mediaClass_ = q.media.mediaClass;
    // Erase is only ever switched on here; a new search's panel reset is what turns it off again.
    if (q.media.erasable)
        panel_.erase = true;
    // Burn follows the speed list: {"40 X", "Auto"} enables it, while an empty list read back
    // disables it.
    if (q.speedsRead) {
        panel_.speeds = q.speeds;
        panel_.burn = !q.speeds.isEmpty();
    }
    // Busy is cleared before the signals go out, so their receivers see an idle controller and may
    // start another query at once.
    SetBusy(false);
    // The search's outcome stays in the status bar; a search that found
    // nothing says so in a box as well.
    if (q.search)
        emit panelText(SearchOutcome(q), 1);
    emit queryFinished(q);
    // The warning box comes after queryFinished, so listeners are updated before the modal
    // question blocks.
    if (q.search && device_.isEmpty())
        program_.Prompts().message(Tr(rsburnernf), Tr(rsburnernf), Severity::Warning);
}

bool BurnerController::Erase(const QString& speedText)
{
    if (Busy())
        return false;
    // The writer is named by the first entry of burners; with none, for example before a drive
    // check, the device path is used.
    const QString what = panel_.burners.value(0, device_);
    if (!program_.Prompts().confirm(Tr(rserasetitle), FormatRes(rseraseconfirm, "%s", {what})))
        return false;
    BurnJob job;
    job.Operation = QStringLiteral("erase");
    // The " X" suffix is dropped, so "40 X" becomes "40", while "Auto" passes unchanged.
    job.Speed = QString(speedText).remove(QStringLiteral(" X"));
    return StartJob(job);
}

bool BurnerController::Burn(const QString& speedText)
{
    if (Busy())
        return false;
    ProgramSettings settings(program_.appDir);
    QString folder = settings.Read(Setting::IsoVelko);
    // A stored folder that no longer exists is replaced by the default, and the default is also
    // saved back.
    if (!QDir(folder).exists()) {
        folder = settings.Default(Setting::IsoVelko);
        settings.Write(Setting::IsoVelko, folder);
    }
    FileChoice choice;
    choice.title = Tr(rsloadiso);
    choice.start = QDir(folder).filePath(QStringLiteral("velko.iso"));
    choice.filters = {Tr(rsimagediskfilter)};
    const std::optional<QString> chosen = program_.Prompts().chooseFile(choice);
    // A cancelled box or an empty name starts nothing.
    if (!chosen || chosen->isEmpty())
        return false;
    const QFileInfo chosenFile(*chosen);
    const QString chosenFolder = chosenFile.absolutePath() + "/";
    // The burn never follows a link at the image's name: a link chosen here
    // stands for the file it leads to now.
    const QString resolved = chosenFile.isSymLink() ? chosenFile.canonicalFilePath() : QString();
    const QString path = resolved.isEmpty() ? chosenFile.absoluteFilePath() : resolved;
    // chosenFolder ends in "/", so a stored folder without the slash is written again even when it
    // names the same place.
    if (chosenFolder != folder)
        settings.Write(Setting::IsoVelko, chosenFolder);
    BurnJob job;
    job.Operation = QStringLiteral("burn");
    job.IsoPath = path;
    job.Speed = QString(speedText).remove(QStringLiteral(" X"));
    return StartJob(job);
}

bool BurnerController::StartJob(BurnJob job)
{
    // Device, drive and media data are taken from the controller at start time, not when the speed
    // text was read.
    job.Vendor = panel_.vendor;
    job.Model = panel_.model;
    job.Device = device_;
    job.MediaClass = mediaClass_;
    job.Tool = tool_;
    auto* th = new BurnedTh(program_, job);
    burnThread_ = th;
    connect(th, &BurnedTh::OnReport, this, &BurnerController::reportText);
    connect(th, &BurnedTh::OnStatus, this, &BurnerController::statusText);
    connect(th, &BurnedTh::OnPanel, this, &BurnerController::panelText);
    // An erase ends in OnMediaInfoRequest, so the blank disc is read again; a burn ends in
    // OnNoBurner.
    if (job.IsErase())
        connect(th, &BurnedTh::OnErased, this, &BurnerController::OnMediaInfoRequest);
    else
        connect(th, &BurnedTh::OnBurned, this, &BurnerController::OnNoBurner);
    SetBusy(true);
    program_.Jobs().Start(th);
    emit jobStarted(job.Operation);
    return true;
}

void BurnerController::Stop()
{
    // With no live job this does nothing, because the QPointer is null once the thread object has
    // gone.
    if (burnThread_)
        burnThread_->Stop();
}

// After a burn the disc is no longer blank: the burn controls go off until a
// new query finds one. A failed burn leaves them as they were.
void BurnerController::OnNoBurner(const BurnOutcome& outcome)
{
    if (outcome.success) {
        panel_.erase = false;
        panel_.burn = false;
        panel_.speeds.clear();
    }
    // Busy is cleared before jobFinished, so handlers of that signal can start the next step.
    SetBusy(false);
    emit jobFinished(outcome);
}

// After an erase the disc is read again (and, blank, its speeds).
void BurnerController::OnMediaInfoRequest(const BurnOutcome& outcome)
{
    // Busy must be cleared before QueryMedia is called, or that call would be refused by its own
    // Busy check.
    SetBusy(false);
    emit jobFinished(outcome);
    if (outcome.success)
        QueryMedia();
}
