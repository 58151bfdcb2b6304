#pragma once
#include "builder/content_build.h"
#include "builder/rule_context.h"
#include "core/job.h"
#include "core/records.h"

#include <atomic>
#include <functional>

// The rest of what the starter decides before a build job runs: the drive
// or image, the entries, the flags.
struct BuildTarget {
    QString UsbLabel;
    QString Device;
    QString Partition;
    QString Model;
    SoftwareList IsoList;
    SoftwareList UsefulList;
    SoftwareList ExtraList;
    bool RepeatCopy = false;
    bool TivanelOnFat32 = false;
    bool OldGrub = false;
    QString IsoFile;
    // The boot menu's timeout as the starter read it; unset: from VELKO.ini.
    std::optional<QString> MenuTimeout;
    double FreeBytes = 0;
    double TotalBytes = 0;
    // A repeat copy: the token of the staging tree's marker that the last
    // good build left (staging_marker.h); the copy refuses any other tree.
    QString StagingToken;
};

// A build job as its starter describes it. The job gets it once, when it is
// made, and works on copies of its own.
struct CreateJob : RuleJobFields, BuildTarget {};

// The build job: one USB build, ISO build or repeat copy. The starter makes
// it from the program's context and a CreateJob, connects the events
// (BindEvents, or connects of its own) and hands it to the program's
// JobRunner; it frees itself when it has run and its events are delivered.
// The final event (OnUsbDone, OnIsoDone or OnBuildError, then
// OnEnableUsbMenu) always comes, also after an error or a stop before it
// began, after every other line and gauge value of the job.
//
// The events reach the thread the job object lives on (the window's) through
// the job's EventCoalescer: the worker never waits for them, lines (OnStatus,
// OnPanel, OnReport) all come in order, and each gauge (item, total, their
// maxima, the drive-space count of OnDirectBytes) at most some twenty times a
// second, its latest value always among them. Connect them with the default
// connection: they are raised on the job object's thread. The one event the
// worker waits on, OnPasswordNeeded, is its question: raised on the
// window's thread after everything before it, while the worker waits for
// the handler to return (a stop gives the question up); the worker then
// shows the password boxes through the prompts itself.
//
// The rule engine's fields (MountPoint, TempFolder, DirectExtraction,
// FileSystem, EfiMenu, Persistence, AlreadyOnUsb, Uuid, ValoreDevice,
// ValoreIdentifier, OldVolumeLabel, ItemDone, ItemSize, TotalDone) come from
// RuleContext, so the job itself is handed to ExecuteRule.
class CreateTh : public Job, public RuleContext, public BuildTarget {
    Q_OBJECT
public:
    // program: the program's context, copied, so the job reads nothing the
    // window changes later (the password holder is shared). job: what to
    // build, copied into the fields below.
    CreateTh(const ProgramContext& program, const CreateJob& job);
    ~CreateTh() override;

    // The rule engine's copy of the context (the same as the job's).
    using RuleContext::Program;

    bool Success = false;
    bool Failed = false;
    QString Text;     // payload of OnReport, OnStatus, OnPanel
    qint32 Panel = 0; // payload of OnPanel
    qint64 Value = 0; // payload of the progress events and OnDirectBytes
    // The entries the content build installed, and those the drive record
    // is to list: only what is on the drive (after the staging copy, or what
    // a failed job finished before its failure).
    QList<InstalledEntry> Installed;
    QList<InstalledEntry> ToRecord;
    qint64 TotalSize = 0;
    // A good job through the staging folder: the token of the tree's marker
    // (a repeat copy keeps the one it was given). Empty otherwise.
    QString MarkerToken;
    // A repeat copy found the staging tree not as the last build left it and
    // copied nothing.
    bool StagingRefused = false;
    // The job's last report line in both languages (a line of the job's own
    // words has its English, any other line is the same in both); read once
    // the final event came.
    Said LastLine() const { return lastLine_; }
    void Report(const Said& line, ErrorLog errorLog = ErrorLog::Skip) const override;

    // The steps that other parts of the build supply. A step that is not
    // there ends the job with a report line and OnBuildError: nothing is
    // pretended. Each returns false when it failed.
    struct Steps {
        std::function<bool(CreateTh&)> BuildContent;
        std::function<bool(CreateTh&)> CopyUsefulSoftware;
        std::function<bool(CreateTh&)> CopyExtraFiles;
        std::function<bool(CreateTh&)> UpdateSoftwareXml;
        std::function<bool(CreateTh&)> BuildSyslinuxMenu;
        std::function<bool(CreateTh&)> BuildEfiMenu;
        std::function<bool(CreateTh&)> MakeUsbBootable;
        std::function<bool(CreateTh&)> BuildIsoImage;
        // Optional: lowers use counts that drifted on a drive written before
        // the intent file (needs the catalogs to know who uses a path).
        std::function<void(CreateTh&)> RepairUseCounts{};
    };
    Steps JobSteps;

    // Connects every event to the receiver's handler of the same role:
    // SetStatusText, SetStatusPanelText, AddReportLine, SetItemProgress,
    // SetItemMax, SetTotalProgress, SetTotalMax, OnUsbBuilt, OnIsoBuilt,
    // OnExtractError, OnUsbBytesWritten, OnJobStarted, OnJobStopped,
    // EnableUSBMenu as they come (queued, coalesced); AskSudoPassword as the
    // job's question: the worker waits for it, then asks for the password.
    template <class Receiver>
    void BindEvents(Receiver* r)
    {
        connect(this, &CreateTh::OnStatus, r, &Receiver::SetStatusText);
        connect(this, &CreateTh::OnPanel, r, &Receiver::SetStatusPanelText);
        connect(this, &CreateTh::OnReport, r, &Receiver::AddReportLine);
        connect(this, &CreateTh::OnItemProgress, r, &Receiver::SetItemProgress);
        connect(this, &CreateTh::OnItemMax, r, &Receiver::SetItemMax);
        connect(this, &CreateTh::OnTotalProgress, r, &Receiver::SetTotalProgress);
        connect(this, &CreateTh::OnTotalMax, r, &Receiver::SetTotalMax);
        connect(this, &CreateTh::OnUsbDone, r, &Receiver::OnUsbBuilt);
        connect(this, &CreateTh::OnIsoDone, r, &Receiver::OnIsoBuilt);
        connect(this, &CreateTh::OnBuildError, r, &Receiver::OnExtractError);
        connect(this, &CreateTh::OnDirectBytes, r, &Receiver::OnUsbBytesWritten);
        connect(this, &CreateTh::OnJobStart, r, &Receiver::OnJobStarted);
        connect(this, &CreateTh::OnJobStop, r, &Receiver::OnJobStopped);
        connect(this, &CreateTh::OnPasswordNeeded, r, &Receiver::AskSudoPassword);
        connect(this, &CreateTh::OnEnableUsbMenu, r, &Receiver::EnableUSBMenu);
    }

    // Settles the final event: OnBuildError when the job failed, else
    // OnUsbDone in a USB job and OnIsoDone in an ISO job; it comes once the
    // job has run, followed by OnEnableUsbMenu.
    void SyncFinished();

    // The job's steps, in the order Execute runs them. Each takes the job's
    // record (what the steps before it found) and says how the job goes on:
    // the next step, the failure ending, or the failure ending that first
    // records what is on the drive and rebuilds its menus from that record.
    struct JobRecord {
        bool Usb = false;
        QString Root;           // the drive root, or the ISO job's mount folder, "/" at its end
        QStringList HeldBefore; // a repeat copy: the entries the drive's record listed
    };
    enum class StepEnd { Next, Fail, FailAfterDriveWrites };
    struct JobStep {
        const char* Name;
        StepEnd (CreateTh::*Run)(JobRecord&);
    };
    static const QList<JobStep>& JobStepList();
    // job start, drive folders, UEFI loader, recovery (what a killed run
    // left), staging tree (repeat copy), content, useful software, Extra
    // files, copy (staging tree onto the drive), drive record, syslinux
    // menu, EFI menu, disk marker, sync, bootable step (or ISO), job end.
    StepEnd BeginJob(JobRecord&);
    StepEnd CheckDriveFolders(JobRecord&);
    StepEnd CheckUefiLoader(JobRecord&);
    StepEnd RecoverDrive(JobRecord&);
    StepEnd CheckStagingForRepeat(JobRecord&);
    StepEnd RunContent(JobRecord&);
    StepEnd RunUsefulSoftware(JobRecord&);
    StepEnd RunExtraFiles(JobRecord&);
    StepEnd CopyToDrive(JobRecord&);
    StepEnd RecordDrive(JobRecord&);
    StepEnd RunSyslinuxMenu(JobRecord&);
    StepEnd RunEfiMenu(JobRecord&);
    StepEnd MarkDisk(JobRecord&);
    StepEnd SyncDrive(JobRecord&);
    StepEnd MakeBootable(JobRecord&);
    StepEnd EndJob(JobRecord&);

signals:
    void OnStatus(const QString& text);
    void OnPanel(const QString& text, int panel);
    void OnReport(const QString& text);
    void OnItemProgress(int value);
    void OnItemMax(int value);
    void OnTotalProgress(int value);
    void OnTotalMax(int value);
    void OnUsbDone(bool directExtraction);
    void OnIsoDone(const QString& isoFile);
    void OnBuildError();
    void OnDirectBytes(qint64 bytes);
    void OnJobStart();
    void OnJobStop(bool success);
    void OnPasswordNeeded();
    void OnEnableUsbMenu();

protected:
    JobResult Run() override;
    void Finished(const JobResult& result) override;

private:
    void Execute();
    bool RunStep(const std::function<bool(CreateTh&)>& step, const char* name);
    static StepEnd Outcome(bool ok, StepEnd failure);
    StepEnd Refuse(const Said& why);
    void FailureEnding();
    // Finishes or undoes what the drive's intent file names (USB jobs).
    void SettleDrive();
    void FillGauges();
    // Copies the staging tree: files of no entry first, then entry by entry.
    // On a failure the files this copy made for unfinished entries are
    // removed again; ToRecord gets the entries that reached the drive whole.
    bool CopyStagingTree(const QString& root);
    struct StagingCopy {
        QList<QPair<int, QString>> Files; // (group, staged file), shared files (group 0) first
        QList<QStringList> Created;       // per group, what this copy made on the drive
        int FailedGroup = -1;
        Said Reason;
    };
    bool CopyStagedFolders(const QString& root, StagingCopy& copy);
    bool CopyStagedFiles(const QString& root, StagingCopy& copy);
    void SyncCopying(qsizetype i, qsizetype total, const QString& target);
    void UndoStagingCopy(const QString& root, const QList<InstalledEntry>& entries, const StagingCopy& copy);
    // A repeat copy leaves the drive's own uninstall records as they are and
    // adds the entries it brought that the drive did not hold yet.
    void RecordRepeatedEntries(const QStringList& heldBefore);
    // After a failure: records what is on the drive and rebuilds the menus
    // from the record, then the failure ending.
    void FailAfterDriveWrites();
    bool SyncDriveData(const QString& root);
    void WriteDiskMarker(const QString& root);

    // Trampolines: store the payload, then raise the event.
    void SyncStatus(const QString& text);
    void SyncPanel(const QString& text, int panel);
    void SyncReport(const QString& text);
    void SyncItemProgress(qint64 value);
    void SyncItemMax(qint64 value);
    void SyncTotalProgress(qint64 value);
    void SyncTotalMax(qint64 value);
    void SyncDirectBytes(qint64 value);
    void SyncJobStart();
    void SyncJobStop(bool success);
    void SyncPasswordNeeded();

    // The gauges, each delivered as its latest value.
    enum GaugeKey { ItemGauge, ItemMaxGauge, TotalGauge, TotalMaxGauge, DirectGauge };
    std::atomic<qint64> directPending_{0}; // bytes written since the last OnDirectBytes

    bool finalRaised_ = false;
    std::function<void()> final_; // what SyncFinished settled, raised by Finished
    qint64 itemScale_ = 1;        // the item gauge counts in units of this many bytes
    mutable Said lastLine_;       // the last report line, written on the job's thread only
};
