#pragma once
#include "builder/uninstall.h"
#include "core/job.h"

// The removal job. Its starter makes it from the program's context and an
// UninstallJob, connects the events and hands it to the program's JobRunner;
// it frees itself when it has run and its events are delivered.
//
// Like the build job, its events reach the thread the job object lives on
// (the window's) through an EventCoalescer: report and status lines in
// order, each gauge some twenty times a second with its latest value last.
// OnUninstalled always comes, last, also after an error.
class TUninstall : public Job {
    Q_OBJECT
public:
    TUninstall(const ProgramContext& program, UninstallJob job);

    const UninstallJob& Input() const { return job_; }

    // Connects the events to the receiver's handlers of the same role:
    // SetStatusText, AddReportLine, SetStatusPanelText, SetItemProgress,
    // SetItemMax, SetTotalProgress, SetTotalMax (queued, coalesced).
    template <class Receiver>
    void BindEvents(Receiver* r)
    {
        connect(this, &TUninstall::OnStatus, r, &Receiver::SetStatusText);
        connect(this, &TUninstall::OnReport, r, &Receiver::AddReportLine);
        connect(this, &TUninstall::OnPanel, r, &Receiver::SetStatusPanelText);
        connect(this, &TUninstall::OnItemProgress, r, &Receiver::SetItemProgress);
        connect(this, &TUninstall::OnItemMax, r, &Receiver::SetItemMax);
        connect(this, &TUninstall::OnTotalProgress, r, &Receiver::SetTotalProgress);
        connect(this, &TUninstall::OnTotalMax, r, &Receiver::SetTotalMax);
    }
    // Set when the job has run (read it in the OnUninstalled handler).
    UninstallOutcome Outcome;

signals:
    void OnStatus(const QString& text);
    void OnReport(const QString& text);
    void OnPanel(const QString& text, int panel);
    void OnItemProgress(int value);
    void OnItemMax(int value);
    void OnTotalProgress(int value);
    void OnTotalMax(int value);
    // The final event: the job's last word and whether the entry left the
    // drive's record.
    void OnUninstalled(const QString& text, bool removed);

protected:
    JobResult Run() override;
    void Finished(const JobResult& result) override;

private:
    enum GaugeKey { ItemGauge, TotalGauge, TotalMaxGauge };
    const UninstallJob job_;
};
