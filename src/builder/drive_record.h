#pragma once
// The steps that follow the content build: the useful software, the user's
// personal Extra files and folders, and the drive record VELKO/software.xml
// (with its copy software.xml.back) that later builds, the uninstall and the
// menu rebuilds read.
#include "builder/build_steps.h"
#include "builder/rule_context.h"
#include "core/records.h"

#include <QString>

namespace driverecord {

// Copies the ISO files of the useful-software entries into the job's build
// root + "_useful-softwares" (CopyFileProgress). Entries whose file is
// missing are skipped silently. False when a copy failed (an unreadable
// source, a full disk): the failure is reported and logged, the other files
// are still copied. A stop throws RuleStopped.
bool CopyUsefulSoftware(RuleContext& job, const SoftwareList& useful);

// Copies [Extra] personal_files and personal_folders of CFG/extra.ini
// (ReadExtraPersonalPaths) into the build root + "Extra/": the files under
// their own names, each folder with CopyExtraFolder. Missing paths are
// skipped. False when a copy failed, as above.
bool CopyExtraFiles(RuleContext& job);

// The menu text of one menu rule of an entry, placeholders filled in.
// isoNameOverride: the last line of <appDir>/CFG/TestoNomeISO.txt (may be empty).
QString ResolveMenuText(const Software& entry, const QString& value, const QString& isoNameOverride);

struct RecordResult {
    bool ok = true; // false: the record could not be read or written
    QString error;  // what went wrong, for the job's report
    int added = 0;  // entries newly listed
};

// Adds the job's entries to driveRoot + "VELKO/software.xml" (driveRoot ends
// with "/") and copies it over software.xml.back after each write. An entry
// already listed is left as it is. When the existing record does not parse,
// neither file is touched and the result says so. isoList entries get the
// base entry's menu rules appended (the job's own copies).
RecordResult UpdateSoftwareXml(const QString& appDir, SoftwareList& isoList, const SoftwareList& catalogDer,
                               const QString& driveRoot, const QString& tempFolder, const StepEvents& ev);

} // namespace driverecord
