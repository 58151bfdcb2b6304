#pragma once
// The size report every job starts with: what each catalog's share of the
// selection weighs on disk, the program's own files and the whole.
#include "core/records.h"

#include <QString>
#include <QStringList>
#include <array>

// The tabs' selection counters as their captions read (AVSelect, UTSelect,
// LNXSelect, WINSelect, EXSelect, SOFENGSelect).
using TabCounterCaptions = std::array<QString, 6>;

struct SelectionTotalsReport {
    QStringList lines; // the report memo's lines, the grand total last
    QString logLine;   // the day log's line of the grand total
};

// ReportSelectionTotals: the sums of the entries' bound files per catalog (a
// file that is not there counts -1), the base size of the program's files
// (with or without the EFI menus) and the grand total.
SelectionTotalsReport ReportSelectionTotals(const SoftwareList& selected, bool efiMenu,
                                            const TabCounterCaptions& counters);
