/*
 * Builds the size report for a selection. Each selected entry is sorted into one of six categories
 * by its catalog file, and the current size of its bound file is added to that category's sum. The
 * lines give the base size, then one line per category with its tab's counter caption, then a
 * blank line and the grand total. The grand total also comes back as a single log line.
 */
#include "mainwindow/controllers/selection_report.h"

#include "core/catalog_readers.h"
#include "core/messages.h"
#include "core/utils.h"
#include "mainwindow/controllers/selection_totals.h"

#include <QFileInfo>

namespace {
// Only the sixth head is built at run time ("Tot " + translation + " ---> "); the other five carry
// their arrow in the resource.
constexpr ResString rsusefulsoftware{"rsusefulsoftware", "Useful Software"};
// The heads of the catalogs' total lines.
constexpr ResString rstotantivirus{"rstotantivirus", "Tot Antivirus ---> "};
constexpr ResString rstotutilities{"rstotutilities", "Tot Utilities ---> "};
constexpr ResString rstotlinux{"rstotlinux", "Tot Linux ---> "};
constexpr ResString rstotwindows{"rstotwindows", "Tot Windows ---> "};
constexpr ResString rstotextra{"rstotextra", "Tot Extra ---> "};

// The report's category of a catalog file: 0 antivirus .. 4 Extra, 5 useful
// software, -1 none. The first five compare the whole name.
int Category(const QString& catalogFile)
{
    // This index order must match the heads and counter captions in ReportSelectionTotals: a
    // Windows catalog entry lands in sums[3].
    const QString exact[] = {QStringLiteral("QEB_AVR.xml"), QStringLiteral("QEB_UTI.xml"),
                             QStringLiteral("QEB_LNX.xml"), WindowsCatalogName, QStringLiteral("QEB_EXT.xml")};
    for (int i = 0; i < 5; ++i)
        if (catalogFile == exact[i])
            return i;
    // Any other name holding QEB_SOF, in any case, counts as useful software.
    return catalogFile.contains(QLatin1String("QEB_SOF"), Qt::CaseInsensitive) ? 5 : -1;
}

qint64 BoundFileBytes(const Software& entry)
{
    const QFileInfo file(entry.IsoPath + entry.IsoFileName);
    // A missing path or a folder yields -1, so each such entry lowers its category's sum by one
    // byte.
    return file.isFile() ? file.size() : -1;
}
} // namespace

SelectionTotalsReport ReportSelectionTotals(const SoftwareList& selected, bool efiMenu,
                                            const TabCounterCaptions& counters)
{
    // Null entries and entries whose category is -1 add nothing.
    std::array<qint64, 6> sums{};
    for (const SoftwarePtr& e : selected)
        if (e)
            if (const int c = Category(e->CatalogFile); c >= 0)
                sums[size_t(c)] += BoundFileBytes(*e);
    const qint64 base = BaseSize(efiMenu);
    SelectionTotalsReport out;
    out.lines << "Tot VELKO  ---> " + FormatSize(double(base));
    const QString heads[] = {Tr(rstotantivirus), Tr(rstotutilities), Tr(rstotlinux),
                             Tr(rstotwindows),   Tr(rstotextra),     "Tot " + Tr(rsusefulsoftware) + " ---> "};
    qint64 total = base;
    for (size_t i = 0; i < sums.size(); ++i) {
        out.lines << heads[i] + counters[i] + " - " + FormatSize(double(sums[i]));
        total += sums[i];
    }
    out.lines << QStringLiteral(" ");
    // Only with the EFI menus does the last memo line carry the VELKO head; the log line always
    // reads "Tot ---> ".
    out.lines << (efiMenu ? QStringLiteral("Tot VELKO ---> ") : QStringLiteral("Tot ---> ")) +
                     FormatSize(double(total));
    out.logLine = "Tot ---> " + FormatSize(double(total)) + " <---";
    return out;
}
