#pragma once
// The content build: prepares the build root, lays the boot files, and
// installs every selected entry through the rule dispatcher (for an entry
// with a base entry: its own IsoHybrid rules, the base entry's rules with
// the extraction folder filled in, then its other rules).
#include "builder/rule_context.h"
#include "core/records.h"

#include <QString>
#include <functional>

struct ContentJob {
    RuleContext* Ctx = nullptr;           // the running job (CreateTh) or a test's context
    SoftwareList* IsoList = nullptr;      // grows by the Extra items
    SoftwareList ExtraList;
    SoftwareList CatalogDer;              // base entries, read only
    bool TivanelOnFat32 = false;
    qint64 TotalSize = 0;                 // set here: bytes of the job's ISO files
    // LoadUsbParameters on the GUI thread (USB jobs, once per entry).
    std::function<void()> RefreshDrive;
    // AddMainReportLine (the boot-file lines); Report when unset.
    std::function<void(const QString&)> MainReport;
};

// Returns false when the job must end with its error event: the staging
// folder may not be emptied, a base-entry rule of a Windows-catalog entry
// failed, a rule fault (short value, write error), the disk is full, or
// nothing at all was extracted for an entry. Every such ending leaves report
// lines saying why.
bool BuildContent(ContentJob& job);

// The whole-job gauge's maximum for a job of totalSize bytes.
qint64 TotalGaugeMax(qint64 totalSize);

// Size of a file, -1 when it cannot be read.
qint64 IsoFileSize(const Software& entry);

// What lies below a folder, as a cheap fingerprint: number of files, their
// bytes, and the newest status-change time. Two equal fingerprints around an
// entry's rules mean the rules wrote nothing there.
struct TreeFingerprint {
    qint64 files = 0;
    qint64 bytes = 0;
    qint64 newestChangeMs = 0;
    bool operator==(const TreeFingerprint&) const = default;
};
TreeFingerprint FingerprintTree(const QString& folder, bool topLevelOnly = false);
