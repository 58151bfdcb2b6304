/*
 * Declares the texts the build job and its rules show, log or write to error.log, each one a
 * compile-time ResString. Each pairs a key, which repeats its identifier, with English text.
 * Callers fill the %s and %d placeholders in order, from a format spec they pass to Say,
 * FormatResStrict or FormatEnglish. Changing the placeholders of a text means changing every
 * caller's spec along with it.
 */
#pragma once
#include "core/messages.h"

// Messages of the build job and the rule engine.
// Why the bootable step does not touch the drive the job was made for.
inline constexpr ResString rsbootablenotrun{"rsbootablenotrun", "the bootable step is not run"};
inline constexpr ResString rstargetunmounted{"rstargetunmounted", "The drive is no longer mounted on %s"};
inline constexpr ResString rstargetother{"rstargetother", "%s now holds %s, not %s"};
inline constexpr ResString rstargetsystem{"rstargetsystem", "%s is on a disk of the running system (%s)"};
inline constexpr ResString rstargetnouuid{"rstargetnouuid",
                                          "%s has no UUID now, the job was made for %s (another drive?)"};
inline constexpr ResString rstargetuuid{"rstargetuuid",
                                        "%s now has the UUID %s, the job was made for %s (another drive?)"};
// What the next job on a drive says of the work an ended run left there.
inline constexpr ResString rsintentremoved{"rsintentremoved", "Unfinished work on the drive: %s removed"};
inline constexpr ResString rsintentnotremoved{"rsintentnotremoved",
                                              "Unfinished work on the drive: %s could not be removed"};
inline constexpr ResString rsintentlinked{"rsintentlinked",
                                          "Unfinished work on the drive: %s is reached through a link: left alone"};
inline constexpr ResString rsintentleft{"rsintentleft", "The drive's unfinished work is left as it is: %s"};
inline constexpr ResString rsintentuninstallleft{"rsintentuninstallleft",
                                                 "The drive's unfinished uninstall is left as it is: %s"};
inline constexpr ResString rsintentuninstalldone{"rsintentuninstalldone", "Unfinished uninstall of %s finished"};
inline constexpr ResString rsintentinstallcomplete{
    "rsintentinstallcomplete", "Unfinished installation of %s found complete: its records finished"};
inline constexpr ResString rsintentinstallundone{"rsintentinstallundone", "Unfinished installation of %s undone"};
inline constexpr ResString rsintentbacknotwritten{"rsintentbacknotwritten", "%s not written: %s"};
inline constexpr ResString rsrecordlinked{"rsrecordlinked", "%s is reached through a link"};
inline constexpr ResString rsusecountrepaired{"rsusecountrepaired", "Use count of %s repaired: %d -> %d"};
inline constexpr ResString rsusecountsnotrepaired{"rsusecountsnotrepaired", "%s not repaired: %s"};
inline constexpr ResString rsbuildjobstopped{"rsbuildjobstopped", "Build stopped: %s"};
inline constexpr ResString rsbuildjobunknown{"rsbuildjobunknown", "Build stopped by an unknown error"};
// A build that found a disk full: the folder the user knows it by.
inline constexpr ResString rsnospaceon{"rsnospaceon", "No space left on %s"};
inline constexpr ResString rsbuildnopassword{"rsbuildnopassword", "The sudo password was not given: the build stops"};
// A job handed over without what it builds with.
inline constexpr ResString rsnodrivetobuildin{"rsnodrivetobuildin", "The job has no drive folder to build in"};
inline constexpr ResString rsnostagingtobuildin{"rsnostagingtobuildin", "The job has no staging folder to build in"};
inline constexpr ResString rsnodrivefolder{"rsnodrivefolder", "The job has no drive folder"};
inline constexpr ResString rsnojobmode{"rsnojobmode", "The job has no mode (USB or ISO)"};
inline constexpr ResString rsnoprogramfolder{"rsnoprogramfolder", "The job has no program folder"};
// Why a rule stopped at a file.
inline constexpr ResString rscannotread{"rscannotread", "Cannot read %s"};
inline constexpr ResString rscannotreadwhy{"rscannotreadwhy", "Cannot read %s: %s"};
inline constexpr ResString rscannotwrite{"rscannotwrite", "Cannot write %s"};
inline constexpr ResString rscannotwritewhy{"rscannotwritewhy", "Cannot write %s: %s"};
// Filled with the destination and the reason FileBeside gave when the finished copy could not be
// put in place of the target.
inline constexpr ResString rscannotsave{"rscannotsave", "Cannot save %s: %s"};
// Thrown as a RuleFault with the full confined path when QDir::mkpath fails for a folder rule.
inline constexpr ResString rsfoldernotcreated{"rsfoldernotcreated", "Cannot create the folder %s"};
inline constexpr ResString rsfoldernotmade{"rsfoldernotmade", "the folder %s could not be made"};
// CopyFileProgress fills this with the source and then the destination. It throws it as
// RuleStopped when the job is stopped, between blocks of either copy loop.
inline constexpr ResString rscopystoppedat{"rscopystoppedat", "Stopped while copying %s: %s left as it was"};
inline constexpr ResString rscopywasstopped{"rscopywasstopped", "the copy was stopped"};
inline constexpr ResString rscopyjob{"rscopyjob", "Copy job in progress..."};
// Formatted by several callers with the spec "%d %d %s": the index, the count, then the file name.
// Single-file copies pass 1 and 1.
inline constexpr ResString rscopyingfile{"rscopyingfile", " ...[ %d/%d ] Copying file %s"};
inline constexpr ResString rsusberr{"rsusberr", "USB not bootable!"};
inline constexpr ResString rsisoerr{"rsisoerr", "ISO not created!"};
inline constexpr ResString rsextracting{"rsextracting", " ...Extracting from %s --> %s"};
// Shown through RaisePanel by the folder copies and the ISO-folder copy, before their per-file
// status lines.
inline constexpr ResString rscopyinprogress{"rscopyinprogress", " ...Copy files in progress... "};
// The panel title of the whole-image copies into Extra and _ISO_.
inline constexpr ResString rscopyisoinprogress{"rscopyisoinprogress", " ...Copy ISO in progress... "};
inline constexpr ResString rscopyingfileextra{"rscopyingfileextra", " ...Copying extra file %s"};
// Unlike rscopyingfile, this text takes the name first. The extra-folder copy fills it with "%s %d
// %d": the name, the index, then the count.
inline constexpr ResString rscopyingextrafolder{"rscopyingextrafolder", " ...Copying extra file %s [ %d/%d ]"};
inline constexpr ResString rsmodifyingfile{"rsmodifyingfile", " ...Modifying file %s --> %s"};
inline constexpr ResString rschanginglabel{"rschanginglabel", " ...Changing label: file %s"};
inline constexpr ResString rscreatepersistence{"rscreatepersistence",
                                               "Create Persistence file, may take several minutes!"};
inline constexpr ResString rspersistencenotcreated{"rspersistencenotcreated", "Persistence file not created!"};
inline constexpr ResString rspersistencecreated{"rspersistencecreated", "Persistence file created!"};

// Lines of error.log in the build root.
inline constexpr ResString rsErrExtractNotFound{"rsErrExtractNotFound", "Extract: File %s not found"};
inline constexpr ResString rsErrExtractTempNotFound{"rsErrExtractTempNotFound", "ExtractFromFileTemp: %s not found"};
inline constexpr ResString rsErrReplaceNotFound{"rsErrReplaceNotFound", "Replace Text: File %s not found"};
inline constexpr ResString rsErrDeleteIniNotFound{"rsErrDeleteIniNotFound", "DeleteIni: %s not found"};
// The copy and move rules report it with the build root joined to the rule's source. The move rule
// also reports it when the copy is missing afterwards or has a different size from the source; the
// source then stays.
inline constexpr ResString rsErrFileCopyNotFound{"rsErrFileCopyNotFound", "File Copy: File %s not found"};
// Reported for every failed rename, not only a missing source: a missing target folder, a failed
// set-aside of what stood at the new name, or a failed renameat. The folder-move rule uses it as
// well.
inline constexpr ResString rsErrFileRenameNotFound{"rsErrFileRenameNotFound", "File rename: File %s not found"};
// Reported only when unlinkat fails. A path with no regular file or link at it is skipped without
// a note.
inline constexpr ResString rsErrFileRemoveNotFound{"rsErrFileRemoveNotFound", "File Remove: file %s not found"};
// Filled with the path as the rule wrote it, without the build root, unlike the file-copy texts.
inline constexpr ResString rsErrCopyFolderNotFound{"rsErrCopyFolderNotFound", "Copy Folder: Folder %s not found"};
// Also reported when something other than a folder stands at the path. The path is the rule's own,
// without the root.
inline constexpr ResString rsErrRemoveDirNotFound{"rsErrRemoveDirNotFound", "Remove Directory: Folder %s not found"};
inline constexpr ResString rsErrCopyImageNotFound{"rsErrCopyImageNotFound", "Copy Image: File %s not found"};
// Used beyond the ISO-folder rule: the Extra copies of a whole image report a missing image file
// with it too.
inline constexpr ResString rsErrIsoFolderNotFound{"rsErrIsoFolderNotFound",
                                                  "Copy Files Da Cartella ISO: Folder %s not found"};
inline constexpr ResString rsErrChangeLabelNotFound{"rsErrChangeLabelNotFound",
                                                    "Change Volum Label: File %s not found"};
inline constexpr ResString rsErrCopyIdNotFound{"rsErrCopyIdNotFound", "CopyIDFromFile: File destination %s not found"};
inline constexpr ResString rsErrTakeValueNotFound{"rsErrTakeValueNotFound", "Prendi valore: File %s not found"};
// The first %s is the rule's name as the caller passes it, for example "FileRename" or "DirMove".
inline constexpr ResString rsErrPathRefused{"rsErrPathRefused",
                                            "%s: path %s refused, it leads outside the place the rule may change"};
inline constexpr ResString rsErr7zFailed{"rsErr7zFailed", "Extract: 7z ended with error %d on %s"};
inline constexpr ResString rsErrNotAvailable{"rsErrNotAvailable", "%s: not available in this version"};
inline constexpr ResString rsErrPersistenceSize{
    "rsErrPersistenceSize", "Persistence: size %s refused, it must be a whole number of MiB from 256 to 4000"};
inline constexpr ResString rsErrShortValue{"rsErrShortValue",
                                           "Rule %s: value \"%s\" has fewer fields than the rule needs"};
