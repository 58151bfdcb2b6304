#include "builder/tuninstall.h"

#include <QCoreApplication>
#include <limits>

namespace {
int ToInt32(qint64 v) { return int(std::clamp<qint64>(v, 0, std::numeric_limits<qint32>::max())); }
} // namespace

TUninstall::TUninstall(const ProgramContext& program, UninstallJob job, QObject* parent)
    : QThread(parent), program_(program), job_(std::move(job))
{
    // Free on terminate: the job lets go of itself once it has run.
    connect(this, &QThread::finished, this, &QObject::deleteLater);
    setStackSize(StackSize);
}

void TUninstall::run()
{
    UninstallEvents ev;
    ev.Status = [this](const QString& t) { delivery_.Add([this, t] { emit OnStatus(t); }); };
    ev.Report = [this](const QString& t) { delivery_.Add([this, t] { emit OnReport(t); }); };
    ev.Panel = [this](const QString& t) { delivery_.Add([this, t] { emit OnPanel(t, 1); }); };
    ev.ItemProgress = [this](qint64 v) {
        delivery_.Set(ItemGauge, [this, n = ToInt32(v)] { emit OnItemProgress(n); });
    };
    ev.TotalProgress = [this](qint64 v) {
        delivery_.Set(TotalGauge, [this, n = ToInt32(v)] { emit OnTotalProgress(n); });
    };
    ev.TotalMax = [this](qint64 v) {
        delivery_.Set(TotalMaxGauge, [this, n = ToInt32(v)] { emit OnTotalMax(n); });
    };
    // RunUninstall catches every fault of the job; the final event comes
    // whatever happened.
    Outcome = RunUninstall(job_, ev);
    delivery_.Add([this, text = Outcome.Text, removed = Outcome.Removed] { emit OnUninstalled(text, removed); });
    delivery_.Flush();
}

// The final handler may still be showing things with events of the job
// behind it: the job goes once they are delivered.
bool TUninstall::event(QEvent* e)
{
    if (e->type() == QEvent::DeferredDelete && delivery_.Busy()) {
        delivery_.WhenIdle([this] { QCoreApplication::postEvent(this, new QDeferredDeleteEvent); });
        return true;
    }
    return QThread::event(e);
}
