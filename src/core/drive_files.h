#pragma once
#include "core/messages.h"
#include "core/records.h"

#include <QString>
#include <QStringList>
#include <functional>
#include <optional>
#include <pugixml.hpp>

struct ProgramKeys;

// Files a build leaves on the drive, read back: which entries are installed
// (VELKO/software.xml), the Windows boot records (VELKO/softwareWIN.xml), the
// Windows boot tool's configuration (boot/QEB_tvn.xml) and the standard
// Windows folder names put back. Every root ends with "/".

// Base size of a new drive, with and without the EFI menus.
inline constexpr qint64 NewDriveBytesEfi = 39583744;
inline constexpr qint64 NewDriveBytes = 14696448;

// A drive's records (VELKO/software.xml, the uninstall records) are small
// lists; one larger than this is not a record the program wrote, and is not
// read at all.
inline constexpr qint64 MaxDriveRecordBytes = 8 * 1024 * 1024;

// Reads a drive's record file whole: nothing when it is missing, larger than
// MaxDriveRecordBytes, or holds a NUL byte (no text record the program
// writes does). error gets the reason.
std::optional<QByteArray> ReadDriveRecordBytes(const QString& path, Said* error);
// VELKO/software.xml below root as a document whose one top element is
// ISOs; false (and the reason) when it cannot be read, is refused as above,
// does not parse or is another kind of document.
bool LoadSoftwareXml(const QString& root, pugi::xml_document& doc, Said* error);

// The IDs of VELKO/software.xml in order (first attribute of each child).
// Throws SaidFault (a std::runtime_error) when the file cannot be read or
// parsed, when it is larger than MaxDriveRecordBytes, or when its top
// element is not a single ISOs.
QStringList ReadSoftwareXmlIds(const QString& root);

// The catalog list a catalog file's rows live on: 0 antivirus, 1 utility,
// 2 Linux, 3 Windows, 4 Extra; -1 for any other file.
int InstalledListIndex(const QString& catalogFile);

// What LoadInstalledFromUsb needs from the window.
struct InstalledHooks {
    // ID -> display name and catalog file; false when no catalog holds it.
    std::function<bool(const QString& id, QString& name, QString& catalogFile)> lookup;
    // Marks every row of list listIndex whose caption equals name as installed.
    std::function<void(int listIndex, const QString& name)> markInstalled;
};

// Reads the drive's record and marks its entries through hooks; returns the
// IDs found (empty when the drive has no record). comboText is the drive
// combo's text, for the log line of a drive without record. A record that
// cannot be read marks nothing: the reason is logged in English and, when
// damage is given, handed back there in the window's language (empty when
// the record was read or is missing).
QStringList LoadInstalledFromUsb(const QString& root, const QString& comboText, const InstalledHooks& hooks,
                                 QString* damage = nullptr);

// Bytes the selection still needs on the drive: 0 or the base size of a new
// drive (recordFound false), plus the ISO files of entries not among ids.
qint64 BytesToCopyFor(bool recordFound, bool efiMenu, const QStringList& ids, const SoftwareList& selection);

// How a boot loader matches a name on the drive: GRUB reads FAT (exFAT too)
// and NTFS without letter case (ASCII letters only), every other file
// system with it.
enum class NameCase {
    Kept,
    Folded,
};
// The case GRUB reads the drive's names with, from the drive's file system
// as the program knows it ("FAT32", "NTFS", "vfat", ...; empty for an image
// or a file system not known: with case).
NameCase BootNameCase(const QString& fileSystem);
// Whether relative (a path of a menu line or a record: DriveRelative) names
// something below root as the boot loader finds it. With case it is the
// name as it stands (a link followed only while it stays below the root).
// Without case, when that name is not there, the path is walked step by
// step from the root's handle, each step the name in that folder equal but
// for the letter case of ASCII letters, never a link: nothing outside the
// root is looked at. A ".." step finds nothing.
bool FoundBelow(const QString& root, const QString& relative, NameCase names);

// Whether the entry brings a UEFI menu: a "CreaMenuGRUB2" rule, or a
// "PathMenuEFI" file that exists below one of the roots; for a derived entry
// in an ISO job also its base entry's rules, with the ISO half of its
// DirEstrazione. A drive's record is outside input: every path is resolved
// and must stay below its root. names: how GRUB matches the drive's names
// (BootNameCase).
bool EntryHasEfiMenu(const QStringList& roots, const Software& entry, const SoftwareList& catalogDER,
                     const QString& jobMode, NameCase names);
bool EntryHasEfiMenu(const QString& root, const Software& entry, const SoftwareList& catalogDER,
                     const QString& jobMode);

// The drive path a move, delete or write acts on: root + relative (read as
// DriveRelative), strictly below the root and reached through no link;
// empty when refused (ConfineBelow with LinkRule::NoLinks).
QString DrivePathNoLinks(const QString& root, const QString& relative);
// The first of the folders the program itself writes on a drive (VELKO,
// efi, boot, Extra, .disk) that is a link on the drive at root; empty when
// none is. What goes there would land wherever the link leads.
QString LinkedProgramFolder(const QString& root);
// The halves of a "ISO|USB" extraction folder (a value without "|" is both):
// the ISO half is the first piece of the pipe list, the USB half what
// follows the "|", blanks trimmed. The build and every menu writer use these,
// so an entry's files and its menu lines always name the same folder.
QString IsoHalf(const QString& dirEstrazione);
QString UsbHalf(const QString& dirEstrazione);
// A menu text of a user's Extra entry that boots the file the build copied
// to /Extra/ (an entry of the Extra catalog with no base entry): "name_iso"
// becomes that file's name. The EFI mode of earlier versions chainloaded
// "/name_iso", which is never at the root: that line of that mode is read
// as naming the copy in /Extra/. Every other text comes back as it is; the
// stored catalog is never changed.
QString FillExtraFileName(const Software& entry, const QString& text);

bool HasSoftwareWin(const QString& root);
// False (and a log line) when the list could not be extended: a file that is
// not a list of entries, or one reached through a link, is kept as it is.
bool AddSoftwareWin(const QString& root, const QString& id, const QString& device, const QString& identifier,
                    const QString& peName);

// The key boot/QEB_tvn.xml is enciphered with: "TivanelKey" of the key file,
// the data key when that has none.
QString TivanelKey(const ProgramKeys& keys);
void ResetTivanelConfig(const QString& root, const QString& key);
SoftwarePtr ReadTivanelEntry(const QString& path, const QString& id, const QString& key);
void RecoverWindowsBootNames(const QString& root, const QString& key);
