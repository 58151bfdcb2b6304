/*
 * Runs the removal as a Job, turning each UninstallEvents callback into a signal posted to the
 * object's thread: lines through Post, and each gauge under its own key through PostLatest.
 * RunUninstall's result is kept in Outcome, and Finished emits OnUninstalled from it.
 */
#include "builder/tuninstall.h"

#include <limits>

namespace {
// Clamps to the int range, so -3 gives 0 and 5000000000 gives 2147483647.
int ToInt32(qint64 v) { return int(std::clamp<qint64>(v, 0, std::numeric_limits<qint32>::max())); }
} // namespace

TUninstall::TUninstall(const ProgramContext& program, UninstallJob job) : Job(program), job_(std::move(job)) {}

JobResult TUninstall::Run()
{
    UninstallEvents ev;
    ev.Status = [this](const QString& t) { Post([this, t] { emit OnStatus(t); }); };
    ev.Report = [this](const QString& t) { Post([this, t] { emit OnReport(t); }); };
    ev.Panel = [this](const QString& t) { Post([this, t] { emit OnPanel(t, 1); }); };
    ev.ItemProgress = [this](qint64 v) { PostLatest(ItemGauge, [this, n = ToInt32(v)] { emit OnItemProgress(n); }); };
    ev.TotalProgress = [this](qint64 v) {
        PostLatest(TotalGauge, [this, n = ToInt32(v)] { emit OnTotalProgress(n); });
    };
    ev.TotalMax = [this](qint64 v) { PostLatest(TotalMaxGauge, [this, n = ToInt32(v)] { emit OnTotalMax(n); }); };
    // RunUninstall catches every fault of the job; the final event comes
    // whatever happened.
    Outcome = RunUninstall(job_, ev);
    // A failed removal carries the outcome's text as the job's failure.
    return Outcome.Removed ? JobResult::Success() : JobResult::Failure(Outcome.Text);
}

void TUninstall::Finished(const JobResult&) { emit OnUninstalled(Outcome.Text, Outcome.Removed); }
