/*
 * Runs THash jobs that compute an image's digests or compare two images, and turns the job's
 * events into signals. CheckHash, CompareWithText and CompareFiles choose the files through the
 * prompts and call Start with the first file, the second (or empty) and the compare-with-text
 * flag. Start connects the job's report, progress, done and end events; shared pointers let
 * separate handlers collect the last report lines and the digests and read them once the job ends.
 * job_ is held only while a job runs, and Stop asks that job to cancel.
 */
#include "mainwindow/controllers/hash_controller.h"
#include "core/program_settings.h"

#include "core/logs.h"

#include <QFileInfo>

#include <array>
#include <memory>
#include <optional>

HashController::HashController(const ProgramContext& program, QObject* parent) : QObject(parent), program_(program) {}

HashController::~HashController()
{
    if (job_)
        program_.Jobs().StopAndWait(job_);
}

void HashController::CheckHash(const QString& isoDirectory)
{
    if (Running())
        return;
    // The dialog opens in the folder given by the caller.
    const auto file = program_.Prompts().chooseFile(ImageFileChoice(Tr(rsloadiso), isoDirectory));
    if (!file || file->isEmpty())
        return;
    emit showReportTab();
    Start(HashJob{*file, QString(), false});
}

void HashController::CompareWithText()
{
    if (Running())
        return;
    // This dialog starts in the folder from the settings, not a parameter.
    const QString folder = ProgramSettings(program_.appDir).Read(Setting::IsoDirectory);
    const auto file = program_.Prompts().chooseFile(ImageFileChoice(Tr(rschooseiso), folder));
    if (!file || file->isEmpty())
        return;
    // The report tab stays where it is: the dialog comes when the digests do.
    Start(HashJob{*file, QString(), true});
}

void HashController::CompareFiles(const QString& isoDirectory)
{
    if (Running())
        return;
    UiPrompts& ui = program_.Prompts();
    const auto first = ui.chooseFile(
        ImageFileChoice(FormatRes(rschooseniso, "%s", {Tr(rschoosenfirst)}), isoDirectory));
    if (!first || first->isEmpty())
        return;
    // The second dialog opens in the first file's folder.
    const auto second = ui.chooseFile(
        ImageFileChoice(FormatRes(rschooseniso, "%s", {Tr(rschoosensecond)}), QFileInfo(*first).absolutePath()));
    if (!second || second->isEmpty())
        return;
    emit showReportTab();
    Start(HashJob{*first, *second, false});
}

bool HashController::Start(const HashJob& description)
{
    if (Running())
        return false;
    auto* job = new THash(program_, description);
    connect(job, &THash::OnReport, this, &HashController::reportLine);
    // The job's last lines with text: a verdict, or why it stopped.
    auto said = std::make_shared<QStringList>();
    // Keeps the last two non-empty lines: after A, B and C it holds B and C.
    connect(job, &THash::OnReport, this, [said](const QString& line) {
        if (line.isEmpty())
            return;
        *said << line;
        if (said->size() > 2)
            said->removeFirst();
    });
    connect(job, &THash::OnProgress, this, &HashController::progress);
    // The dialog comes after the job has ended, so the window is out of its
    // job state (and the stop control gone) while the user compares.
    auto ready = std::make_shared<std::optional<std::array<QString, 3>>>();
    // Only stored here; the digests are emitted after the job ends.
    connect(job, &THash::OnDone, this, [ready](const QString& file, const QString& md5, const QString& sha1) {
        *ready = std::array<QString, 3>{file, md5, sha1};
    });
    connect(job, &THash::OnEnded, this, [this, ready, said, description](HashEnd end) {
        job_.clear();
        // Not done: the last line said, or empty if there was none; one file done: the done text
        // with its file name; two files: the last two lines joined by "; ".
        if (end != HashEnd::Done)
            emit outcome(said->value(said->size() - 1));
        else if (description.File2.isEmpty())
            emit outcome(FormatRes(rshashdone, "%s", {QFileInfo(description.File1).fileName()}));
        else
            emit outcome(said->join(QStringLiteral("; ")));
        emit jobEnded(end);
        // Follows jobEnded, and only when OnDone came before the end.
        if (*ready)
            emit digestsReady((**ready)[0], (**ready)[1], (**ready)[2]);
    });
    // Set before jobStarted, so Running() is already true for slots reacting to it.
    job_ = job;
    LogLine("Hash of " + description.File1 + (description.File2.isEmpty() ? QString() : " and " + description.File2));
    emit jobStarted();
    program_.Jobs().Start(job, QThread::LowPriority);
    return true;
}

void HashController::Stop()
{
    // Only asks the job to cancel; job_ is cleared when its end event arrives.
    if (job_)
        job_->Cancel();
}
