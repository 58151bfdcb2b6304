#pragma once
#include "builder/rule_context.h"
#include "core/records.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

// ---------------------------------------------------------------------------
// The rule language: ExecuteRule prepares a rule's value and hands it to the
// primitive that does the work. A rule whose name is not in the table does
// nothing and gives true; the result is false only when Extract refuses a
// Windows setup image that does not fit a FAT32 drive.
//
// Faults of a catalog value (fewer fields than the rule reads) and write
// errors throw RuleFault; the build job turns that into its error ending.

// The 28 operations, in table order.
const QStringList& RuleNames();

// A rule after its preparation: the name after the renames, the normalised
// value, its fields, the table index (-1: not in the table, nothing runs),
// whether the row runs at all, and the arguments handed to the primitive.
struct PreparedRule {
    QString name;
    QString value;
    QStringList fields;
    int index = -1;
    bool runs = false;
    QStringList args;
};

// Throws RuleFault when the value has fewer fields than the row reads.
PreparedRule PrepareRule(const RuleContext& job, const Software& entry, const QString& name, const QString& value);

bool ExecuteRule(RuleContext& job, Software& entry, const QString& name, const QString& value);

// "\" to "/", then one left-to-right pass of "//" to "/".
QString NormalisePath(QString text);
QStringList SplitWords(const QString& text); // at " "

// ---------------------------------------------------------------------------
// Archive extraction with 7z.

// Extracts each member (blank-separated list) of the archive into the build
// root (or root + subFolder). Members beginning with "." go to the drive root
// in a USB job. Returns false only when a Windows image that is too large for
// FAT32 is refused.
bool ExtractWith7z(RuleContext& job, const QString& archive, const QString& command, const QString& members,
                   const QString& subFolder);
// The entry's own image must be a disc image: a file that 7z opens as
// anything else (a tar or zip named ".iso", a broken download) throws
// RuleFault naming the file and what 7z saw.
void RequireDiscImage(RuleContext& job, const QString& image);
// Each check lists the whole image with 7z, a process of its own: the
// content build starts the checks of all its images together, to run while
// it lays the boot files, and RequireDiscImage then takes the answer for a
// file unchanged since (same size and time), or checks again.
void StartDiscImageChecks(RuleContext& job, const QStringList& images);
// Whether the image may be extracted while its check started ahead is still
// running: it carries the volume descriptors of a disc (ISO 9660 or UDF),
// and RequireDiscImage after the extraction gives the verdict; a refusal
// then fails the entry, whose failure takes back what came out.
bool DiscVerdictMayFollow(const RuleContext& job, const QString& image);
// Starts the 7z run that Extract(archive, command, members, subFolder) will
// make, ahead of its turn (job.Ahead), when nothing else can meet it: an
// image let through by its check (or still checked and carrying a disc's
// descriptors), members bound for one folder below the build root that does
// not exist yet. Nothing happens otherwise.
void ExtractAheadOfTurn(RuleContext& job, const QString& archive, const QString& command, const QString& members,
                        const QString& subFolder);
// An archive that an earlier rule placed below the build root.
void ExtractFromTemp(RuleContext& job, const QString& archive, const QString& command, const QString& members,
                     const QString& subFolder);
// Extracts into a given absolute folder (IsoHybrid's work folder); with
// destinationFd, into the folder that handle holds (7z runs in it, entered
// through the handle), whatever destination names meanwhile.
void ExtractWith7zProgress(RuleContext& job, const QString& archive, const QString& command, const QString& members,
                           const QString& destination, int destinationFd = -1);
// Reads 7z's closing "Size:" line from one chunk and raises the progress
// events. Returns the number read (-1 when the chunk holds no size line).
qint64 HandleSizeChunk(RuleContext& job, const QByteArray& chunk);
// False when the archive holds a .wim file under sources larger than 4 GiB.
bool WimFitsFat32Local(RuleContext& job, const QString& archive);
// "Path_USB" in an archive path becomes the build root.
QString ReplacePathUsb(const RuleContext& job, const QString& archive);

// ---------------------------------------------------------------------------
// Text and INI edits; paths relative to the build root.
void ReplaceTextInFile(RuleContext& job, const QString& source, const QString& destination, const QString& search,
                       const QString& replacement);
void ReplaceTextWildcard(RuleContext& job, const QString& sourcePattern, const QString& destination,
                         const QString& search, const QString& replacement);
void AppendText(RuleContext& job, const QString& file, int lineNumber, const QString& text);
void WriteIniText(RuleContext& job, const QString& file, const QString& section, const QString& key,
                  const QString& value);
void DeleteIniText(RuleContext& job, const QString& file, const QString& section, const QString& key);
// The single-star pattern of file names (letter case counts).
bool MatchSingleStar(const QString& name, const QString& pattern);
// A text of the rule as the byte text the file edits work on.
QString AsByteText(const QString& text);

// ---------------------------------------------------------------------------
// File and folder operations; rule paths relative to the build root.

// Block copy with progress between two absolute paths, through a temp file
// and a rename; symlinks are not followed. Throws RuleFault when the source
// cannot be read or the destination written.
void CopyFileProgress(RuleContext& job, const QString& source, const QString& destination);
void CopyOneFile(RuleContext& job, const QString& source, const QString& destination);
void MoveOneFile(RuleContext& job, const QString& source, const QString& destination);
// A "*" in the old file name takes the matching file (the newest version of
// several); nothing matching, like nothing at the old path, does nothing.
void RenameOneFile(RuleContext& job, const QString& oldPath, const QString& newPath);
void RemoveOneFile(RuleContext& job, const QString& path);
void CreateFolder(RuleContext& job, const QString& path);
// Returns false when nothing was copied because of a missing or refused source.
bool CopyFolder(RuleContext& job, const QString& source, const QString& destination);
void RemoveFolder(RuleContext& job, const QString& path);
void MoveI386Folder(RuleContext& job, const QString& source, const QString& destination);
void CopyIsoImage(RuleContext& job, const QString& isoFile, const QString& destination);
// source: an absolute path beside the ISO file; subFolder relative to the root.
void CopyFilesFromIsoFolder(RuleContext& job, const QString& source, const QString& subFolder);
void CopyExtraFolder(RuleContext& job, const QString& folder);
void CopyExtraIso(RuleContext& job, const QString& isoFile);

// ---------------------------------------------------------------------------
// Volume label, UUID and boot values.
void ChangeVolumLabel(RuleContext& job, const QString& file, const QString& key, const QString& newValue);
void ChangeVolumeLabelWildcard(RuleContext& job, const QString& pattern, const QString& key, const QString& newValue);
void ReplaceSearchVolume(RuleContext& job, const QString& file, const QString& newLabel);
void CopyUuidFromFile(RuleContext& job, const QString& origin, const QString& destination);
void TakeBcdValue(RuleContext& job, const QString& file, const QString& key);
// Runs a Windows boot tool from the program's tools folder. This machine has
// no such tools; the step is built and reports when the tool cannot start.
void RunBatch(RuleContext& job, const QString& workSubFolder, const QString& tool, const QString& commandLine,
              const QString& outputFile);
void ExtractGuid(RuleContext& job, const QString& workFolder);

// ---------------------------------------------------------------------------
// Persistence files. size: a whole number of MiB from 256 to 4000.
void CreatePersistenceFile(RuleContext& job, const QString& file, const QString& size, const QString& makeFlag,
                           const QString& formatFlag, bool overwrite);
bool ValidPersistenceSize(const QString& size);

// ---------------------------------------------------------------------------
// Inner ISO images and the automatic Extra item.
// Extracts the inner image into a private folder of the run beside the
// outer one (made and proven as core's PrivateFolder is), which stands until
// the job lets go of job.IsoHybridWork, and binds the entry to it. A folder
// that cannot be made, or anything else found at its name, fails the rule
// (RuleFault) with one line saying what.
void PrepareIsoHybrid(RuleContext& job, Software& entry, const QString& command, const QString& members);
// A rule path (absolute) in the fixed-name folder earlier versions used
// beside the outer image ("<ISO folder>/tempFold/..."), as stored catalogs
// may name it, taken to the folder the job's IsoHybrid rule made there
// instead; any other path as it is.
QString MapIsoHybridFolder(const RuleContext& job, const QString& path);
void BuildAutoExtraItem(RuleContext& job, const QString& isoFile);

// ---------------------------------------------------------------------------
// Uninstall records in VELKO/_uninstall on the drive.
void AddUninstallEntries(RuleContext& job, const Software& entry);
// An item becomes an INI key, an ID a section name: texts that would break
// the file's lines are refused.
bool SafeIniName(const QString& text);
void WriteUninstallEntry(RuleContext& job, const QString& driveBase, const QString& item, const QString& id,
                         const QString& isoFileName);

// ---------------------------------------------------------------------------
// The two menu conversions are written elsewhere; until they are linked in,
// their rules reach this stand-in, which says so in the report and error.log.
void MissingRulePrimitive(RuleContext& job, const QString& operation);
