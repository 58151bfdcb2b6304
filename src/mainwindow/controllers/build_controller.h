#pragma once
// The build front end: "Create USB" and "Create ISO" from the checks to a
// started job, and the job's end back to an idle window. No widgets: the
// window side is reached through BuildWindow, the user through UiPrompts,
// and the selection and the chosen drive come in a BuildRequest.
#include "bootmenu/menu_common.h"
#include "builder/bootable.h"
#include "builder/createTh.h"
#include "core/ini.h"
#include "core/program_context.h"
#include "core/records.h"
#include "mainwindow/controllers/menu_table.h"
#include "mainwindow/controllers/selftest_runner.h"

#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <functional>
#include <optional>

// What the selection and the drive page hand to a build command.
struct BuildRequest {
    SoftwareList Selected;         // SelectedSoftware, in list order (the job gets clones)
    qint64 SelectedSize = 0;       // bytes of the selection with the base size
    qint64 BytesToCopy = 0;        // bytes not yet on the chosen drive
    qint64 ExtraFilesSize = 0;     // GetExtraFilesSize
    QStringList TotalsReport;      // the per-category lines of ReportSelectionTotals
    QString TotalsLogLine;         // its grand total for the day log
    QString DriveComboText;        // USBCombo's text: "USB" or empty when none is chosen
    std::optional<USB_info> Drive; // the chosen partition's record
};

// The settings a job reads, taken when it starts: a change during the job
// acts on the next one.
struct BuildSwitches {
    bool EfiMenu = false;          // MenuUSBEFI enabled and ticked
    bool DirectExtraction = false; // MenuUSBEstDir
    bool RewriteIso = false;       // MenuUSBRWiso
    bool Persistence = false;      // MenuUSBPersistenceOn
    bool OldGrub = false;          // MenuUSBuseoldgrub
    bool TivanelOnFat32 = false;   // MenuUSBDisabTivanel enabled and not ticked
    bool Shutdown = false;         // MenuUSBShutd / MenuISOShutd
    QString MenuTimeout;           // the boot menu's timeout: "0" when off, else TimeoutUSB / TimeoutISO
};

// The drive a staging tree can be copied to again without a rebuild: the
// drive of the last good build from the staging folder. Size 0: none.
struct RepeatCopyTarget {
    double Size = 0;
    QString Uuid;
    // The marker token of the staging tree that build left (staging_marker.h).
    QString Token{};
};

// What a build command does about a repeat copy onto the drive chosen now.
enum class RepeatChoice {
    FullBuild,       // build the content
    RepeatCopy,      // another drive: copy the last staging tree
    AskChangeDevice, // the very drive of the last build: ask first
};
// Drives are told apart by UUID as well as by size: sticks of one model
// share their size.
RepeatChoice ChooseRepeat(const RepeatCopyTarget& last, const USB_info& drive, bool directExtraction);

enum class BuildKind { FullStaging, RepeatCopy, Direct, Iso };
// The repeat target after a job ended: only a good build from the staging
// folder makes its tree worth copying; a failed full build has broken it, a
// direct build or an ISO job has not made one for this drive.
RepeatCopyTarget RepeatTargetAfter(BuildKind kind, bool success, const RepeatCopyTarget& before, const USB_info& drive);

// The split of the selection by CFG/ISO.ini: entries refused for the job's
// kind (section NotUSB / "i", NotISO / "u") are named in refused.
struct SelectionSplit {
    SoftwareList IsoList, UsefulList, ExtraList;
    QStringList Refused; // names of the entries left out
};
SelectionSplit SplitSelection(const SoftwareList& selected, const IniFile& isoIni, const QString& section,
                              const QString& refusal);

// "velko_DD_MM_YYYY_hh_nn.iso"
QString DefaultIsoName(const QDateTime& when);

// The window side of a build. FormMainBuildWindow (formmain_build.cpp) is the
// main window's; tests may bring their own.
class BuildWindow {
public:
    virtual ~BuildWindow() = default;
    virtual void ResetStatusDisplay() = 0;
    virtual void SetPanel(int panel, const QString& text) = 0;
    virtual void AddReportLine(const QString& text) = 0;
    virtual void ClearReport() = 0;
    virtual void ShowReportTab() = 0;
    virtual void HideStatusLabel() = 0;
    virtual void ResetJobGauges() = 0;
    virtual QString WindowTitle() const = 0;
    virtual void SetCaption(const QString& caption) = 0;
    // The controls a job of the mode ("USB" or "ISO") turns off, and back
    // on once it has ended.
    virtual void DisableJobControls(const QString& jobMode) = 0;
    virtual void EnableJobControls(const QString& jobMode) = 0;
    virtual void SetUsbMenuEnabled(bool on) = 0;
    // No usable drive: the search shape flashes and the drive display is
    // put back to "no drive" (the drive page's reset).
    virtual void ShowNoDrive() = 0;
    // A menu item's check mark, and its own state (whether or not it has a
    // handler yet).
    virtual bool ItemChecked(MenuId item) const = 0;
    virtual bool ItemEnabled(MenuId item) const = 0;
    virtual QString TempFolder() const = 0;
    virtual MenuCatalogs Catalogs() const = 0;
    // The running job for the close question, and how to stop it.
    virtual void SetRunningJob(const QString& name, std::function<void()> stop) = 0;
    // Connects the job's display events (status, panels, report, gauges,
    // the job clock, the password question) to the window.
    virtual void BindJob(CreateTh& job) = 0;
    // MenuUSBrepeatCopy: off once the staging tree cannot be copied again.
    virtual void SetRepeatCopyEnabled(bool) {}
    // The chosen drive shown again (its space, its installed entries).
    virtual void ShowChosenDrive() = 0;
    // The copies still to make, in the copy-count box.
    virtual void ShowCopiesLeft(int copies) = 0;
};

class BuildController : public QObject {
    Q_OBJECT
public:
    BuildController(const ProgramContext& program, BuildWindow& window, QObject* parent = nullptr);

    // creaUSBClick / MenuUSBCrea and creaISOClick / MenuISOCrea. Each asks
    // its questions, then runs the self-tests on the runner's thread with
    // the window in its job state; their result either starts the job or
    // leaves the window idle, with no job left behind.
    void CreateUsb(const BuildRequest& request);
    void CreateIso(const BuildRequest& request);
    // MenuUSBrepeatCopyClick: the last good build's staging tree onto the
    // chosen drive, made bootable; never straight onto the drive, never
    // with persistence files. Refused, with the item turned off, when the
    // staging tree is no longer the one that build left.
    void RepeatCopy(const BuildRequest& request);
    // Asks the running job to stop at its next check; its error event follows.
    // During the self-tests, no job starts after them.
    void Stop();
    bool Running() const { return running_; }
    // The self-tests of a build command run.
    bool Checking() const { return pending_.has_value(); }

    BuildSwitches ReadSwitches(const QString& jobMode) const;

    // The self-tests before a job (tests replace its Checks).
    SelfTestRunner& SelfTests() { return selfTests_; }
    // LoadUsbParameters on the GUI thread, which a USB job asks for once per
    // entry (the drive controller's); empty: none.
    std::function<void()> RefreshDrive;
    // Called with each job before it starts, after the program's steps are
    // in place (tests change steps here).
    std::function<void(CreateTh&)> PrepareJob;
    // The power-off countdown after a job whose shutdown switch was on.
    std::function<void()> ShutdownCountdown;

    // "USB" or "ISO" while a build command runs (its self-tests too).
    const QString& JobMode() const { return jobMode_; }
    // The drive the staging tree of the last good build can be copied to.
    const RepeatCopyTarget& RepeatTarget() const { return repeat_; }
    void SetRepeatTarget(const RepeatCopyTarget& target) { repeat_ = target; }
    // The staging tree is not to be copied again (a switch, the selection or
    // the temporary folder changed; treeGone: the tree itself was removed):
    // MenuUSBrepeatCopy goes off.
    void ForgetRepeatCopy(bool treeGone = false);
    // copieUSB: the copies of one staging tree still to make.
    int CopiesLeft() const { return copiesLeft_; }
    void SetCopiesLeft(int copies) { copiesLeft_ = copies; }

    // Connects a job's events: the display ones to the window, the final
    // ones to the handlers below.
    void Bind(CreateTh& job);
    // The job's start and its verdict, which the final handlers read.
    void OnJobStarted();
    void OnJobStopped(bool success);
    // The final handlers: what the window enables, stores and says after a
    // USB build, an ISO build and a failed build.
    void OnUsbBuilt(bool directExtraction);
    void OnIsoBuilt(const QString& isoFile);
    // lastLine: the job's last report line in both languages (CreateTh::LastLine).
    void OnBuildFailed(const Said& lastLine = Said());

signals:
    void jobStarted(const QString& jobMode);
    // After the window's final handler, whatever the outcome.
    void jobEnded(bool success);

private:
    // A build command waiting for its self-tests: what it was given and
    // what it read before them.
    struct PendingBuild {
        QString jobMode;
        BuildRequest request;
        BuildSwitches switches;
        QString tempFolder;
        QString isoFolder;
        bool stopped = false; // Stop() came: no job after the tests
    };
    void RunChecks(PendingBuild pending, const SelfTestJob& tests);
    void OnTestFinished(const SelfTestResult& result);
    void OnChecksFinished(const SelfTestReport& report);
    void ContinueUsb(const PendingBuild& p);
    void ContinueIso(const PendingBuild& p);
    void CheckLine(const QString& text);
    void BackToIdle(const QString& jobMode);
    void Prepare(const QString& jobMode, const BuildRequest& request);
    // The checks a USB command makes before it asks anything: idle, a
    // mounted drive (with the no-drive display when `showNoDrive`), room on
    // it. Null when one fails; its message is shown.
    const USB_info* OpenUsbCommand(const BuildRequest& request, bool showNoDrive);
    // The window in its USB job state, the drive's folder, the selection
    // split by what suits a drive.
    SelectionSplit PrepareUsb(const BuildRequest& request);
    void Start(CreateJob job, BuildKind kind, const USB_info& drive, const BuildSwitches& switches);
    // The USB job of a request onto its drive, with the switches taken now.
    CreateJob UsbJob(const BuildRequest& request, const BuildSwitches& sw, const SelectionSplit& split) const;
    void RefuseMessages(const SelectionSplit& split, const QString& kind);
    // The status bar says the build failed, and why; the gauges go empty.
    void ShowFailure(const QString& reason);
    QString IsoFolder() const;
    bool TakeShutdownSwitch(MenuId item);

    ProgramContext program_;
    BuildWindow& window_;
    QPointer<CreateTh> job_;
    bool running_ = false;
    SelfTestRunner selfTests_;
    std::optional<PendingBuild> pending_;
    QString jobMode_;
    RepeatCopyTarget repeat_;
    int copiesLeft_ = 1;
    // The shutdown switch as the running job took it; unset: the menu's mark.
    std::optional<bool> shutdownAfterJob_;
    // The running job's start (its image must be newer), its verdict and its
    // last report line (its reason when it fails).
    QDateTime jobStartedAt_;
    bool jobFailed_ = false;
    QString lastJobLine_;
};
