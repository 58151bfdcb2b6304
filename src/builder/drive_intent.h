#pragma once
// How a drive stays in a state the next build, uninstall or menu update puts
// right by itself, whenever the program is ended.
//
// Before a build or an uninstall first writes to the drive, it leaves an
// intent file, VELKO/.pending (temp + rename): the entries it works on, the
// paths their Uninstall rules name (the folders they write), and for each
// path its use count in VELKO/_uninstall before the job and whether it was on
// the drive then. The records follow the files: VELKO/_uninstall, then
// VELKO/software.xml (each through temp + rename); the intent file goes
// last. While an intent file stands, the counts of its paths are not
// trusted: they are derived again from the counts before and what
// software.xml records, so nothing is ever counted twice.
//
// Recovery (Recover) finishes or undoes what an intent file names:
//  - install: an entry software.xml names is complete (the record is
//    written after all of its files); one it does not name is undone: its
//    paths go when no recorded entry uses them and they were not on the
//    drive before. Counts: before + the recorded entries that use the path.
//  - uninstall: finished: the entry leaves software.xml, each path's count is
//    the one before less one, and a path whose count reaches 0 goes.
#include "core/messages.h"
#include "core/records.h"

#include <QHash>
#include <QMap>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

namespace driveintent {

inline constexpr char IntentFile[] = "VELKO/.pending";

struct Intent {
    QString Kind;                       // "install" or "uninstall"
    QMap<QString, QStringList> Entries; // entry ID -> its paths (relative to the drive root)
    QMap<QString, int> Before;          // path -> use count before the job (0: none)
    QMap<QString, bool> Existed;        // path -> on the drive before the job
    bool IsEmpty() const { return Entries.isEmpty(); }
};

// The paths an entry's Uninstall rules name, as the build counts them.
QStringList EntryItems(const Software& entry, const QString& isoFileName);

// The intent for entries about to be written (or removed) on the drive at
// root (ends with "/"): counts and presence taken from the drive now.
Intent MakeIntent(const QString& root, const QString& kind, const QMap<QString, QStringList>& entries);
bool WriteIntent(const QString& root, const Intent& intent, QString* why);
Intent ReadIntent(const QString& root);
bool HasIntent(const QString& root);
// Writes the install intent for the entries of a build not yet recorded on
// the drive (IDs in recorded are left out). Empty, or why it could not.
QString BeginInstall(const QString& root, const SoftwareList& entries, const QStringList& recorded);

// Finishes or undoes what the drive's intent file names (nothing when there
// is none), then removes it. Each thing done is told through report (also
// written to the day log). False when the records could not be written: the
// intent file then stays for the next try.
bool Recover(const QString& root, const std::function<void(const QString&)>& report);

// Removes the entry from VELKO/software.xml and its copy (temp + rename);
// true when the entry is no longer recorded (also when it was not).
bool RemoveFromSoftwareXml(const QString& root, const QString& id, Said* why);

// Counts that drifted above the number of recorded entries that use a path
// (a drive written before the intent file existed) are lowered to it (a
// path no recorded entry names is left alone: the catalog may have renamed
// it since). itemsOf gives a
// recorded entry's paths, or nothing known (then nothing is repaired: a path
// could belong to it). Nothing is done while an intent file stands.
void RepairUseCounts(const QString& root, const std::function<std::optional<QStringList>(const QString& id)>& itemsOf,
                     const std::function<void(const QString&)>& report);

// The Uninstall paths of a recorded entry found in the catalogs (by ID), with
// the ISO name the drive recorded for it; nothing when no catalog has it.
std::optional<QStringList> CatalogItems(const QList<const SoftwareList*>& catalogs, const QString& root,
                                        const QString& id);

} // namespace driveintent
