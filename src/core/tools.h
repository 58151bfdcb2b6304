#pragma once
#include <QString>
#include <functional>

struct ProgramContext;

// Small wrappers that ask an external tool a yes/no question.

// FAT32 cannot hold a file of this size or more.
inline constexpr qint64 Fat32FileLimit = 4294967296LL;

// Makes sure a wget is there: the system's (found on the search path) or the
// program's own in tools/wget, unpacked from VELKO_1 when missing. showMessage
// receives the text of the message box the window shows when none is found.
bool EnsureWget(const ProgramContext& ctx, bool useSystemWget,
                const std::function<void(const QString&)>& showMessage = {});

// The QEMU program the settings choose ("64bit" of section Qemu) and whether
// it is on the search path.
QString QemuProgramName(const QString& appDir);
bool QemuAvailable(const QString& appDir);

// "7z t": true when 7z reports "Everything is Ok" (the word may be cut
// between two output chunks).
bool TestArchive(const ProgramContext& ctx, const QString& archivePath);
// The same for an archive named relative to a folder the caller holds
// (folderFd): 7z runs in that folder, entered through the handle, so the
// name is looked up there whatever the folder's path names meanwhile. Only
// a regular file is tested (a link is not followed).
bool TestArchiveAt(const ProgramContext& ctx, int folderFd, const QString& relPath);

// One line of a "7z l" listing: size and name (blanks kept); false for the
// header, separator and summary lines.
bool ParseSevenZipListLine(const QString& line, qint64& size, QString& name);

// False when the ISO holds a .wim file under "sources/" too large for FAT32
// (4294967296 bytes or more); each such file is written to the day log, the
// critical log and, through reportLine, to the window's report.
bool WimFitsFat32(const ProgramContext& ctx, const QString& isoPath,
                  const std::function<void(const QString&)>& reportLine = {});

// True when the member can be extracted from the archive (tried into the log
// folder, and removed again).
bool ArchiveHasFile(const ProgramContext& ctx, const QString& member, const QString& archivePath);

// True when a line of "7z l" of the archive contains text (any letter case).
bool ArchiveListContains(const ProgramContext& ctx, const QString& text, const QString& archivePath);
