#pragma once
#include "core/messages.h"

#include <QHash>
#include <QString>
#include <functional>

struct ProgramContext;

// Every archive the program unpacks goes through 7z beside the program
// (ctx.sevenZip), run in the program folder (ctx.appDir).

inline constexpr ResString rs7znotstarted{"rs7znotstarted", "7z did not start"};

// The 7z to run: the one in the program folder, else the system's.
QString SevenZipPath(const QString& appDir);

// What the window shows while an archive is extracted; every hook may be empty.
struct ExtractHooks {
    std::function<void(const QString&)> reportLine;             // the report memo
    std::function<void(int panel, const QString&)> statusPanel; // StatusBar1 panels
    // Installs an update package after its extraction (archive path given);
    // false stops the operation before the archive would be deleted.
    std::function<bool(const QString&)> installUpdate;
};

// Extracts an archive (or the members that selects: a name or a mask) into outputDir and
// waits for 7z: "x" keeps the archive's folders, "e" puts every member
// directly into outputDir. 7z runs as "7z <command> <archive> -y -ssc-
// [members] -o<outputDir>" in the program folder, so a relative outputDir
// lies below it. Afterwards the folder named like the archive without its
// extensions gets read/write rights for its owner (never for everyone). An
// archive path holding "regole" is an update package and goes to
// hooks.installUpdate. Nothing is reported; callers look for the files.
void ExtractArchive(const ProgramContext& ctx, const QString& archivePath, const QString& command,
                    const QString& members, const QString& outputDir, bool deleteArchive,
                    const ExtractHooks& hooks = {});

// The same in a folder the caller holds (folderFd, whose path shownFolder
// is only for the day log): 7z runs in it, entered through the handle, with
// the archive and the output folder named relative to it, so neither
// follows whatever that folder's path names meanwhile. The output folder
// gets the owner's rights and the archive is removed through handles of
// that folder. No report line and no update package.
void ExtractArchiveAt(const ProgramContext& ctx, int folderFd, const QString& shownFolder, const QString& archiveRel,
                      const QString& command, const QString& outputRel, bool deleteArchive);

// Every member matching mask, at any depth, flattened into outputDir.
void ExtractArchiveMask(const ProgramContext& ctx, const QString& archivePath, const QString& mask,
                        const QString& outputDir);

// One member from anywhere in the archive, without its folders, overwriting:
// "7z e <archive> -y -ssc- -o<dest> <member> -r".
void ExtractArchiveFile(const ProgramContext& ctx, const QString& archivePath, const QString& member,
                        const QString& destFolder);

// The format 7z opens an archive as: the "Type" of its technical listing
// ("Iso", "Udf", "tar", "zip" ...), as the given 7z program lists it. Empty
// when 7z cannot open the file; why then holds 7z's own words.
QString ArchiveType(const QString& sevenZip, const QString& archivePath, QString* why = nullptr);
// Whether that type is a disc image (ISO 9660 or UDF).
bool IsDiscImageType(const QString& type);
// The types of several archives from one 7z run (ArchiveType's answer for
// each that 7z opens; one process instead of one per archive, and no list of
// members). An archive 7z did not open, or whose path 7z would take as a
// pattern, is missing: ask ArchiveType for it and its reasons.
QHash<QString, QString> ArchiveTypes(const QString& sevenZip, const QStringList& archivePaths);

// 7z's own account of a failure out of the end of its output: its error
// lines (a damaged archive, a full disk), else its last lines.
QString SevenZipWords(const QByteArray& output);

// The archive path cut before the first dot of its file name.
QString ArchiveBasePath(const QString& archivePath);
