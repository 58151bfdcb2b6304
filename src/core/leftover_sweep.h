#pragma once
// The sweep: what ended runs of the program (killed ones) left in a folder
// is removed, and only that (core/run_mark.h tells whose a name is).
//
// A folder is looked in through a handle of its own: every name is looked
// at and removed relative to it, a folder below is opened from its
// parent's handle without following a link, and a tree is removed through
// handles (RemoveTreeAt), never by a path after a check. A folder swapped
// for a link at any moment costs nothing outside it.
#include "core/messages.h"

#include <QList>
#include <QPair>
#include <QStringList>
#include <functional>

// What a sweep tells, line by line: each name removed (or not), and what it
// kept.
inline constexpr ResString rsleftoverremoved{"rsleftoverremoved", "Left by an ended run, removed: %s"};
inline constexpr ResString rsleftovernotremoved{"rsleftovernotremoved",
                                                "Left by an ended run, could not be removed: %s"};
inline constexpr ResString rsleftoverolder{"rsleftoverolder",
                                           "Kept as they are (named like temporary files of an earlier version): %s"};
inline constexpr ResString rsleftoverunknown{
    "rsleftoverunknown",
    "Kept as they are, with the files they name (whether their run still runs cannot be told here): %s"};
// A name of a record's form that is no record of the user's, with the names
// of its token; a record whose run has held it for more than a day.
inline constexpr ResString rsleftovernotyours{"rsleftovernotyours", "%s, kept: not made by you"};
inline constexpr ResString rsleftoverheld{"rsleftoverheld", "%s, kept: its run still holds it, since %s"};
// An ended run's names that cannot be told from what someone else may have
// put in their folder.
inline constexpr ResString rsleftoverunproven{
    "rsleftoverunproven", "Left by an ended run, kept (other users may write in their folder, and the run's record "
                          "does not list them as its own): %s"};
inline constexpr ResString rsleftovernoidentity{
    "rsleftovernoidentity", "Left by an ended run, kept (other users may write in their folder, and its file system "
                            "keeps no lasting identity to tell the run's own by): %s"};
inline constexpr ResString rsleftovernotswept{"rsleftovernotswept",
                                              "Not swept: a folder on the way to it is a link: %s"};

namespace leftovers {

// What the sweeps kept, as paths.
struct Swept {
    // Named as earlier versions named their temporary files: nothing tells
    // them from a user's own.
    QStringList older;
    // Records of runs whose state cannot be known, kept with their names.
    QStringList unknown;
    // Named like records (or like a run's names) but not the user's: each a
    // record's path and those of its token's names, joined.
    QStringList notYours;
    // Records their run has held for more than a day, the same way, and
    // since when.
    QList<QPair<QString, QString>> heldLong;
    // An ended run's names kept where other users may write: its record
    // does not list them, or the file system keeps no lasting identity.
    QStringList unproven;
    QStringList noIdentity;
    Swept& operator<<(const Swept& more);
};

// Each line is written to the day log (in English) by the sweep itself;
// report is handed it to show.
using Report = std::function<void(const Said&)>;

// That folder only (as the caller names it; a link to it is followed).
Swept SweepFolder(const QString& folder, const Report& report);
// The folder and every folder below it, never through a link; a folder that
// is itself a link is not swept.
Swept SweepTree(const QString& folder, const Report& report);
// Where the paths items (relative to root) were being written: below each
// that is a folder, and in the folder of each other one. Each is taken from
// the root's handle without a link at any step (OpenFolderBeneath) and
// swept through the handles taken; one reached only through a link is not
// swept, and a line says so.
Swept SweepAround(const QString& root, const QStringList& items, const Report& report);
// What the sweeps kept, each once: one line naming the kept names of the
// earlier versions, one naming the records whose state cannot be known, one
// for each record not made by the user and each held for more than a day,
// one naming an ended run's names kept where other users may write.
void TellSwept(const Swept& swept, const Report& report);

// For tests: told each folder a sweep looks in, as its path (nothing by
// default).
void SetVisitHook(std::function<void(const QString& folder)> hook);

} // namespace leftovers
