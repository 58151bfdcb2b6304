#pragma once
#include "core/messages.h"

// Messages of the build job and the rule engine.
inline constexpr ResString rscopyjob{"rscopyjob", "Copy job in progress..."};
inline constexpr ResString rscopyingfile{"rscopyingfile", " ...[ %d/%d ] Copying file %s"};
inline constexpr ResString rsusberr{"rsusberr", "USB not bootable!"};
inline constexpr ResString rsisoerr{"rsisoerr", "ISO not created!"};
inline constexpr ResString rsextracting{"rsextracting", " ...Extracting from %s --> %s"};
inline constexpr ResString rscopyinprogress{"rscopyinprogress", " ...Copy files in progress... "};
inline constexpr ResString rscopyisoinprogress{"rscopyisoinprogress", " ...Copy ISO in progress... "};
inline constexpr ResString rscopyingfileextra{"rscopyingfileextra", " ...Copying extra file %s"};
inline constexpr ResString rscopyingextrafolder{"rscopyingextrafolder", " ...Copying extra file %s [ %d/%d ]"};
inline constexpr ResString rsmodifyingfile{"rsmodifyingfile", " ...Modifying file %s --> %s"};
inline constexpr ResString rschanginglabel{"rschanginglabel", " ...Changing label: file %s"};
inline constexpr ResString rscreatepersistence{"rscreatepersistence", "Create Persistence file, may take several minutes!"};
inline constexpr ResString rspersistencenotcreated{"rspersistencenotcreated", "Persistence file not created!"};
inline constexpr ResString rspersistencecreated{"rspersistencecreated", "Persistence file created!"};

// Lines of error.log in the build root.
inline constexpr ResString rsErrExtractNotFound{"rsErrExtractNotFound", "Extract: File %s not found"};
inline constexpr ResString rsErrExtractTempNotFound{"rsErrExtractTempNotFound", "ExtractFromFileTemp: %s not found"};
inline constexpr ResString rsErrReplaceNotFound{"rsErrReplaceNotFound", "Replace Text: File %s not found"};
inline constexpr ResString rsErrDeleteIniNotFound{"rsErrDeleteIniNotFound", "DeleteIni: %s not found"};
inline constexpr ResString rsErrFileCopyNotFound{"rsErrFileCopyNotFound", "File Copy: File %s not found"};
inline constexpr ResString rsErrFileRenameNotFound{"rsErrFileRenameNotFound", "File rename: File %s not found"};
inline constexpr ResString rsErrFileRemoveNotFound{"rsErrFileRemoveNotFound", "File Remove: file %s not found"};
inline constexpr ResString rsErrCopyFolderNotFound{"rsErrCopyFolderNotFound", "Copy Folder: Folder %s not found"};
inline constexpr ResString rsErrRemoveDirNotFound{"rsErrRemoveDirNotFound", "Remove Directory: Folder %s not found"};
inline constexpr ResString rsErrCopyImageNotFound{"rsErrCopyImageNotFound", "Copy Image: File %s not found"};
inline constexpr ResString rsErrIsoFolderNotFound{"rsErrIsoFolderNotFound", "Copy Files Da Cartella ISO: Folder %s not found"};
inline constexpr ResString rsErrChangeLabelNotFound{"rsErrChangeLabelNotFound", "Change Volum Label: File %s not found"};
inline constexpr ResString rsErrCopyIdNotFound{"rsErrCopyIdNotFound", "CopyIDFromFile: File destination %s not found"};
inline constexpr ResString rsErrTakeValueNotFound{"rsErrTakeValueNotFound", "Prendi valore: File %s not found"};
inline constexpr ResString rsErrPathRefused{"rsErrPathRefused", "%s: path %s refused, it leads outside the place the rule may change"};
inline constexpr ResString rsErr7zFailed{"rsErr7zFailed", "Extract: 7z ended with error %d on %s"};
inline constexpr ResString rsErrNotAvailable{"rsErrNotAvailable", "%s: not available in this version"};
inline constexpr ResString rsErrPersistenceSize{"rsErrPersistenceSize", "Persistence: size %s refused, it must be a whole number of MiB from 256 to 4000"};
inline constexpr ResString rsErrShortValue{"rsErrShortValue", "Rule %s: value \"%s\" has fewer fields than the rule needs"};
