#pragma once
// Removing one installed entry from a built drive: the paths its Uninstall
// rules name go when no other entry still uses them (by the counts in
// VELKO/_uninstall), shared ones lose one use, the entry leaves
// VELKO/software.xml and its copy, and the drive's menus are rebuilt.
//
// A drive's records are outside input: every path they name is confined
// below the drive root, nothing is deleted through a link, and a record
// that is too large, holds NUL bytes or does not parse is left as it is.
#include "bootmenu/menu_common.h"
#include "core/messages.h"
#include "core/records.h"

#include <QString>
#include <QStringList>
#include <functional>

namespace uninstallmsg {
inline constexpr ResString rsstartuninstall{"rsstartuninstall", "Start to uninstall %s"};
inline constexpr ResString rsfolderremoving{"rsfolderremoving", "Removing %s folder"};
inline constexpr ResString rsfolderremove{"rsfolderremove", "Folder %s removed"};
inline constexpr ResString rsfolderbusy{"rsfolderbusy", "Folder %s used by other software"};
inline constexpr ResString rsdeletingfile{"rsdeletingfile", " ...Deleting file %s [ %d/%d ]"};
inline constexpr ResString rssoftuninstalled{"rssoftuninstalled", "Software %s uninstalled!"};
inline constexpr ResString rserrorremdir{"rserrorremdir", "Remove Directory: Folder %s not found"};
inline constexpr ResString rsitemnotrecorded{"rsitemnotrecorded",
                                             "%s is not in the drive's uninstall records: left alone"};
inline constexpr ResString rsitemrefused{"rsitemrefused",
                                         "%s is outside the drive or reached through a link: left alone"};
inline constexpr ResString rscountrefused{"rscountrefused",
                                          "%s has the use count \"%s\", not a whole number from 1: left alone"};
inline constexpr ResString rsrecordrefused{"rsrecordrefused", "The drive's record %s is left as it is: %s"};
inline constexpr ResString rsnouninstallfile{"rsnouninstallfile",
                                             "The drive holds no uninstall records: no file is removed"};
inline constexpr ResString rsnotuninstalled{"rsnotuninstalled", "Software %s not uninstalled"};
inline constexpr ResString rsnotremovedfile{"rsnotremovedfile", "%s could not be removed"};
inline constexpr ResString rsnotreplaced{"rsnotreplaced", "%s could not be replaced"};
inline constexpr ResString rsnousbfolder{"rsnousbfolder",
                                         "Uninstall of %s: DirEstrazione \"%s\" has no USB folder after \"|\""};
inline constexpr ResString rsnoentrytoremove{"rsnoentrytoremove", "no entry to remove"};
inline constexpr ResString rsnodrivefolderat{"rsnodrivefolderat", "no drive folder %s"};
inline constexpr ResString rsunknownerror{"rsunknownerror", "unknown error"};
} // namespace uninstallmsg

// The paths of one Uninstall rule value, relative to the drive root: the
// build records them with this and the uninstall looks them up with it, so
// both always agree. "DirEstrazione" of a derived entry becomes the USB half
// of its folder, "NomeFileIso" the ISO name given, "name_iso" of an Extra
// catalog entry that name's file part; "\" is read as "/" and a leading "/"
// as the drive root (DriveRelative). The value is split at its blanks first,
// so a name with blanks stays one path. A value that needs an ISO name gives
// nothing without one. Throws std::runtime_error for a derived entry whose
// folder has no USB half.
QStringList UninstallItems(const Software& entry, const QString& ruleValue, const QString& isoFileName);

// What a removal job works on, fixed when it starts.
struct UninstallJob {
    SoftwarePtr Entry;      // a copy of the row's entry
    QString Root;           // the drive's mount folder + "/"
    QString Device;         // the partition, for the logs
    QStringList RuleValues; // the entry's Uninstall rule values that name a path, in rule order
    // The drive's menus are rebuilt from this context (the drive's record,
    // the catalogs); its callbacks are the job's own.
    MenuContext Menus;
    bool RebuildMenus = true;
};

struct UninstallEvents {
    std::function<void(const QString&)> Status;
    std::function<void(const QString&)> Report;
    std::function<void(qint64)> ItemProgress;
    std::function<void(qint64)> TotalProgress;
    std::function<void(qint64)> TotalMax;
    std::function<void(const QString&)> Panel;
};

struct UninstallOutcome {
    QString Text;         // the last word: "Software %s uninstalled!" or why not
    bool Removed = false; // the entry left the drive's record
    bool MenusRebuilt = false;
};

// The whole job; never throws. Runs on the worker thread (TUninstall) or
// directly in tests.
UninstallOutcome RunUninstall(const UninstallJob& job, const UninstallEvents& events);
