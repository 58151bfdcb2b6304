#pragma once
// The content build's steps, in the order BuildContent runs them. Each is a
// function of the job as its starter filled it (read only), the rule
// context the rules run in, and the build's record: what the steps found,
// decided and made so far. A step returns Next to go on, Fail when the job
// must end with its error event (its report lines already given); an
// entry's step returns Skip when the entry needs nothing more (it is on the
// drive already).
#include "builder/content_build.h"

#include <memory>

namespace contentsteps {

// The mutable state of one content build.
struct ContentRecord {
    explicit ContentRecord(const ContentJob& job);

    SoftwareList* List = nullptr; // the job's list: grows by the derived Extra items
    bool UsbJob = false;
    bool StagingUsb = false;  // a USB build through the staging folder
    QString Root;             // the drive root ("/" at its end), empty in an ISO job
    QStringList OnDrive;      // IDs the drive's record lists
    bool Rewrite = false;     // USB/RWiso: entries on the drive are installed again
    SoftwareList PlainExtras; // Extra items that are no entry: listed last
    qint64 LeftToInstall = 0; // bytes of the images not installed yet
    std::shared_ptr<BuildTrack> Track;

    // The entry being installed and what its steps found.
    int Index = 0;
    bool WindowsFlag = false; // a Windows entry on a drive that holds Windows already
    QString DirExtr;          // its extraction folder for this job kind
    Said NoBootFiles;         // why its menu would boot nothing, empty when it boots
    int LinksRefusedBefore = 0;
    int AheadUpTo = 0; // the last entry whose extraction went ahead

    // The build's outputs (ContentJob's fields of the same names).
    qint64 TotalSize = 0;
    QList<InstalledEntry> Installed;
    QStringList Left;

    Software& Entry() const { return *(*List)[Index]; }
};

enum class StepEnd { Next, Skip, Fail };
using ContentStep = StepEnd (*)(const ContentJob&, RuleContext&, ContentRecord&);
struct NamedStep {
    const char* Name;
    ContentStep Run;
};

// The build's steps: staging folder, boot files (beside the first entry),
// total gauge, drive record, drive intent, Extra items, tracking, the
// entries (each through EntrySteps), the boot files' end, plain Extra items.
const QList<NamedStep>& ContentSteps();
// One entry's steps: its start (or its skip when on the drive already), the
// next entry's extraction ahead, its rules, its checks, its record.
const QList<NamedStep>& EntrySteps();

StepEnd PrepareStaging(const ContentJob&, RuleContext&, ContentRecord&);
StepEnd StartBootFiles(const ContentJob&, RuleContext&, ContentRecord&);
StepEnd SetTotalGauge(const ContentJob&, RuleContext&, ContentRecord&);
StepEnd ReadDriveRecord(const ContentJob&, RuleContext&, ContentRecord&);
StepEnd BeginDriveIntent(const ContentJob&, RuleContext&, ContentRecord&);
StepEnd LayExtraItems(const ContentJob&, RuleContext&, ContentRecord&);
StepEnd StartTracking(const ContentJob&, RuleContext&, ContentRecord&);
StepEnd InstallEntries(const ContentJob&, RuleContext&, ContentRecord&);
StepEnd FinishBootFiles(const ContentJob&, RuleContext&, ContentRecord&);
StepEnd AddPlainExtras(const ContentJob&, RuleContext&, ContentRecord&);

StepEnd BeginEntry(const ContentJob&, RuleContext&, ContentRecord&);
StepEnd ExtractNextAhead(const ContentJob&, RuleContext&, ContentRecord&);
StepEnd RunEntryRules(const ContentJob&, RuleContext&, ContentRecord&);
StepEnd CheckEntry(const ContentJob&, RuleContext&, ContentRecord&);
StepEnd RecordEntry(const ContentJob&, RuleContext&, ContentRecord&);

// Runs the steps in order until one fails (false) or all ran; a Skip ends
// the list early without a failure.
bool RunSteps(const QList<NamedStep>& steps, const ContentJob& job, RuleContext& ctx, ContentRecord& rec);

} // namespace contentsteps
