#pragma once
// The boot files every drive or image starts from, laid into the build root
// out of the payload archive VELKO_1 before any entry is installed: the UEFI
// trees (or the GRUB4DOS files), the isolinux/syslinux files, and the UEFI
// loader chosen in the settings with its marker file.
#include "builder/build_steps.h"

#include <QString>

namespace bootfiles {

struct BootFilesJob {
    QString ProgramFolder;      // the program folder, where VELKO_1, 7z and CFG lie
    QString SevenZip;           // the 7z to run; empty: ProgramFolder + "/7z"
    QString BuildRoot;          // ends with "/"
    bool EfiMenu = false;
    QString FileSystem;         // target partition type; "NTFS" gets no UEFI trees
    bool DirectExtraction = false;
    StepEvents Events;
};

// The loader named by [Settings] UEFI of CFG/VELKO.ini ("" when the file or
// key is missing).
QString ReadUefiChoice(const QString& appDir);

// Lays the members down as 7z would (mode "x" keeps paths, "e" flattens)
// into BuildRoot, or BuildRoot + subFolder + "/" when subFolder is given,
// copied from the payload cache. False when that failed (a full disk); why
// gets the line that says so.
bool ExtractPayloadMembers(const BootFilesJob& job, const QString& mode, const QString& memberList,
                           const QString& subFolder = {}, QString* why = nullptr);

// The whole boot-file stage; false when a part of it could not be laid
// (why: the first reason), which fails the build.
bool LayBootFiles(const BootFilesJob& job, QString* why = nullptr);

// The UEFI loader steps alone (shell files to the root, loader by choice,
// marker file), for a tree that already holds the efi folder.
void InstallUefiLoader(const QString& buildRoot, const QString& choice, bool directExtraction);

} // namespace bootfiles
