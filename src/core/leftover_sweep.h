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

namespace leftovers {

// What the sweeps kept, as paths.
struct Swept {
    // Named as earlier versions named their temporary files: nothing tells
    // them from a user's own.
    QStringList older;
    // Records of runs whose state cannot be known, kept with their names.
    QStringList unknown;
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
// Where the paths items (relative to root, reached through no link) were
// being written: below each that is a folder, and in the folder of each
// other one.
Swept SweepAround(const QString& root, const QStringList& items, const Report& report);
// One line naming the kept names of the earlier versions, and one naming
// the records whose state cannot be known, each once, when any.
void TellSwept(const Swept& swept, const Report& report);

// For tests: told each folder a sweep looks in, as its path (nothing by
// default).
void SetVisitHook(std::function<void(const QString& folder)> hook);

} // namespace leftovers
