#pragma once
// The content build: prepares the build root, lays the boot files, and
// installs every selected entry through the rule dispatcher (for an entry
// with a base entry: its own IsoHybrid rules, the base entry's rules with
// the extraction folder filled in, then its other rules).
#include "builder/rule_context.h"
#include "core/records.h"

#include <QSet>
#include <QString>
#include <QStringList>
#include <functional>

// An entry whose rules ran to their end, with what they created: paths
// relative to the build root (folders end with "/") and, in a staging USB
// build, relative to the drive root (members that go straight onto the
// drive). The staging copy takes an entry's files together, so it knows
// which entries reached the drive whole.
struct InstalledEntry {
    SoftwarePtr Entry;
    QStringList BuildPaths;
    QStringList DrivePaths;
    bool UninstallPending = false; // its _uninstall lines wait for the copy
};

struct ContentJob {
    RuleContext* Ctx = nullptr;      // the running job (CreateTh) or a test's context
    SoftwareList* IsoList = nullptr; // grows by the Extra items
    SoftwareList ExtraList;
    SoftwareList CatalogDer; // base entries, read only
    bool TivanelOnFat32 = false;
    qint64 TotalSize = 0; // set here: bytes of the job's ISO files
    // LoadUsbParameters on the GUI thread (USB jobs, once per entry).
    std::function<void()> RefreshDrive;
    // AddMainReportLine (the boot-file lines); Report when unset.
    std::function<void(const QString&)> MainReport;
    // Set here: the entries installed, in list order (plain Extra items,
    // whose files are no entry's, last), and what a failed entry left that
    // could not be removed (absolute paths).
    QList<InstalledEntry> Installed;
    QStringList Left;
};

// Returns false when the job must end with its error event: the staging
// folder may not be emptied, a base-entry rule of a Windows-catalog entry
// failed, a rule fault (short value, write error, a 7z error, an image that
// is no disc image), the disk is full, nothing at all was extracted for an
// entry, or none of the files its menu lines boot. The failed entry's new
// files are removed again (in a staging USB build also every file this job
// put straight onto the drive, as nothing of it will be recorded); every
// such ending leaves report lines saying why and what was left.
//
// In a staging USB build the _uninstall lines wait for the copy
// (InstalledEntry::UninstallPending); a direct build writes them as each
// entry ends.
bool BuildContent(ContentJob& job);

// The whole-job gauge's maximum for a job of totalSize bytes.
qint64 TotalGaugeMax(qint64 totalSize);

// Size of a file, -1 when it cannot be read.
qint64 IsoFileSize(const Software& entry);

// Every path below a folder (relative, folders with a trailing "/"), links
// listed but never followed.
QSet<QString> TreePaths(const QString& folder);
// Removes the paths (relative to root) of "created" that are not in
// "before", files and links first, then folders deepest first. Returns the
// absolute paths that could not be removed.
QStringList RemoveCreatedPaths(const QString& root, const QStringList& created);

// The files the entry's menu lines boot (LINUX/KERNEL targets and initrd=
// values of its PathMenuUSB or PathMenuISO texts), as absolute paths below
// the build root. dirExtr fills "DirEstrazione".
QStringList MenuBootFiles(const Software& entry, const SoftwareList& catalogDer, const QString& buildRoot,
                          const QString& dirExtr, bool isoJob);
