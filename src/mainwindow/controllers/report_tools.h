#pragma once
#include "core/catalog_readers.h"
#include "core/messages.h"
#include "core/records.h"

#include <QString>
#include <QStringList>

// The report tab's tools apart from the widgets: the catalog search, the
// settings report, the numbered report files and the copy count.

inline constexpr ResString rsfoundiso{"rsfoundiso", "Found %d software searching: %s"};
inline constexpr ResString rslogcreate{"rslogcreate", "log file is create in log directory"};
inline constexpr ResString rsyes{"rsyes", "Yes"};
inline constexpr ResString rsno{"rsno", "No"};

// The names of the entries of list whose name holds text, letter case
// ignored; an empty text matches every entry. Names come back as they are.
QStringList searchInListaSoft(const QString& text, const SoftwareList& list);

// The memo of a search of every catalog: the count line, an empty line, then
// per catalog with hits its header, one line per name and an empty line.
QStringList CatalogSearchReport(const CatalogLists& catalogs, const QString& text);

// What the settings report needs besides CFG/VELKO.ini.
struct SettingsReportInput {
    QString appDir;           // program folder, no trailing separator
    bool efiMenu = true;      // "Use menu EFI" ticked
    bool extraEnabled = true; // the Extra menu is enabled
    SoftwareList selection;   // SelectedSoftware
};
// The settings report's lines; none when CFG/VELKO.ini does not exist.
QStringList SettingsReport(const SettingsReportInput& input);

// log_report.txt in logDir, or the first of log_report(2).txt,
// log_report(3).txt, ... not yet taken.
QString NextReportPath(const QString& logDir);
// Writes the lines, each with a line end, through a temporary file: a
// failure leaves no half file and says why in *error.
bool SaveReportLines(const QString& path, const QStringList& lines, QString* error = nullptr);

// The copy count a typed text stands for: its whole number when 1 to 5,
// else 1 (a count above 5 falls back to 1, not to 5).
int CopiesFromText(const QString& text);
