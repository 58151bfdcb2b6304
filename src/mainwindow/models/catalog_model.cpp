/*
 * Serves the catalog lists' rows to the views. Each row holds the shared entry plus texts that
 * MakeRow reads once: the lower-cased name, the bound path, the formatted size and the file date.
 * File-system lookups therefore happen only when rows are added or refreshed, while the name,
 * version, link and Installed images are read from the entry live. Check marks are kept in an ID
 * set beside the rows, so SetEntries and Clear leave them in place. The column numbers used in
 * Text, IconIndex and headerData follow LayoutOf: Windows rows have seven columns, the others
 * eight.
 */
#include "mainwindow/models/catalog_model.h"
#include "mainwindow/models/window_caption_table.h"

#include "core/po_file.h"
#include "core/utils.h"
#include "mainwindow/models/catalog_icons.h"

#include <QFileInfo>
#include <QLocale>
#include <QTextDocument>

namespace {
QString S(const char* text) { return QString::fromLatin1(text); }

// Made when asked, so it is in the language in force then.
QString RowHint(const Software& e)
{
    // Both captions are translated at each call; the entry's NameISO ends the first line and its
    // Name the second, e.g. "Drag the file x.iso" then "To assign ISO at Foo".
    return Tr(rsdragfile) + e.NameISO + QLatin1Char('\n') + Tr(rsassigniso) + QLatin1Char(' ') + e.Name;
}

// Useful-software entries are told apart by their catalog file name containing this marker in any
// case; only their rows get a date.
bool IsUsefulSoftware(const Software& e) { return e.CatalogFile.contains(S("QEB_SOF"), Qt::CaseInsensitive); }
} // namespace

QString LowerAZ(const QString& text)
{
    // Only ASCII A to Z change, so "ÄBC" becomes "Äbc" and every character keeps its index, which
    // lets filter matches map back onto the shown name.
    QString out = text;
    for (QChar& c : out)
        if (c.unicode() >= 'A' && c.unicode() <= 'Z')
            c = QChar(c.unicode() + ('a' - 'A'));
    return out;
}

void SyncSelectedEntry(SoftwareList& selected, const Software& entry)
{
    // Clones are other records with the same ID: the entry itself is skipped by address and null
    // pointers are passed over.
    for (const SoftwarePtr& clone : selected)
        if (clone && clone.get() != &entry && clone->ID == entry.ID) {
            clone->Name = entry.Name;
            clone->IsoPath = entry.IsoPath;
            clone->IsoFileName = entry.IsoFileName;
        }
}

CatalogListLayout LayoutOf(CatalogList list)
{
    // Each layout lists headers and design widths by column, then the sort column and order; the
    // empty headers belong to image columns.
    const QString name = S("Name"), path = S("Path"), size = S("Size"), version = S("Version");
    switch (list) {
    case CatalogList::Antivirus:
    case CatalogList::Linux:
        return {{name, {}, path, size, version, {}, {}, {}}, {238, 20, 145, 70, 70, 20, 20, 30}, 0, Qt::AscendingOrder};
    case CatalogList::Utility:
        return {{name, {}, path, size, version, {}, {}, {}},
                {238, 20, 145, 70, 70, 20, 20, 30},
                0,
                Qt::DescendingOrder};
    case CatalogList::Windows:
        // Windows lists have seven headers and widths and set windowsRows, which puts the
        // home-page image in column 5 and the installed image in column 6.
        return {{name, {}, path, size, version, {}, {}}, {238, 20, 145, 70, 80, 20, 0}, 0, Qt::AscendingOrder, true};
    case CatalogList::Extra:
        // Extra is sorted by column 7, which on its rows carries the installed image.
        return {{name, {}, path, size, version, {}, {}, {}}, {238, 20, 150, 70, 70, 20, 20, 0}, 7, Qt::AscendingOrder};
    case CatalogList::SoftEng:
        return {{name, {}, path, size, version, {}, {}, S("Date")},
                {210, 20, 120, 90, 90, 20, 20, 0},
                0,
                Qt::DescendingOrder};
    }
    // Reached only for a value outside the enumeration; an empty layout gives the model zero
    // columns.
    return {};
}

const char* ListName(CatalogList list)
{
    static const char* names[] = {"ListAntivirus", "ListUtility", "ListLinux",
                                  "ListWindows",   "ListExtra",   "ListSoftEng"};
    // Indexed by the enumeration's value, so this order must match CatalogList's.
    return names[int(list)];
}

QString FileDateText(const QDateTime& modified)
{
    const QLocale locale = LanguageLocale();
    QString text = locale.toString(modified.date(), QLocale::ShortFormat);
    const QTime time = modified.time();
    // A time of exactly 00:00:00 leaves only the date; one second later the time is added.
    if (time != QTime(0, 0)) {
        // The long format may name the time zone ("t"); the rows do not.
        QString format = locale.timeFormat(QLocale::LongFormat);
        // Every 't' is removed and the rest trimmed, so a format such as "HH:mm:ss t" becomes
        // "HH:mm:ss".
        format.remove(QLatin1Char('t'));
        text += QLatin1Char(' ') + time.toString(format.trimmed());
    }
    return text;
}

CatalogListModel::CatalogListModel(CatalogList which, QObject* parent)
    : QAbstractTableModel(parent), which_(which), layout_(LayoutOf(which))
{
    // For example "ListLinuxModel".
    setObjectName(QString::fromLatin1(ListName(which)) + S("Model"));
}

// A flat table: any valid parent has no rows.
int CatalogListModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : int(rows_.size()); }

int CatalogListModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(layout_.headers.size());
}

CatalogListModel::Row CatalogListModel::MakeRow(const SoftwarePtr& entry) const
{
    Row r;
    r.entry = entry;
    r.lowerName = LowerAZ(entry->Name);
    // Only bound entries get a path and size; unbound rows keep both empty.
    if (entry->IsBound()) {
        r.path = entry->IsoPath + entry->IsoFileName;
        const QFileInfo file(r.path);
        // A file gone since it was bound still shows its path; its size reads -1.
        r.size = FormatSize(file.exists() ? double(file.size()) : -1.0);
    }
    // The date does not depend on IsBound, only on a non-empty IsoFileName whose file exists;
    // Windows rows never get one.
    if (!layout_.windowsRows && IsUsefulSoftware(*entry) && !entry->IsoFileName.isEmpty()) {
        const QFileInfo file(entry->IsoPath + entry->IsoFileName);
        if (file.exists())
            r.date = FileDateText(file.lastModified());
    }
    return r;
}

QString CatalogListModel::Text(int row, int column) const
{
    if (row < 0 || row >= rowCount())
        return {};
    // Columns 1, 5 and 6 carry images only and fall to the empty default.
    const Row& r = rows_[size_t(row)];
    switch (column) {
    case 0:
        return r.entry->Name;
    case 2:
        return r.path;
    case 3:
        return r.size;
    case 4:
        return r.entry->Version;
    case 7:
        // Windows rows have no column 7, so they never show a date.
        return layout_.windowsRows ? QString() : r.date;
    default:
        return {};
    }
}

int CatalogListModel::IconIndex(int row, int column) const
{
    if (row < 0 || row >= rowCount())
        return -1;
    const Software& e = *rows_[size_t(row)].entry;
    // Column 1 shows on every list whether a file is bound.
    if (column == 1)
        return e.IsBound() ? IconBound : IconUnbound;
    if (layout_.windowsRows) {
        if (column == 5)
            return IconGlobe;
        if (column == 6)
            return e.Installed ? IconInstalled : -1;
        return -1;
    }
    switch (column) {
    case 5:
        // On the other lists column 5 tells whether the entry has a download link.
        return e.LinkDownload.isEmpty() ? IconNoLink : IconLink;
    case 6:
        return IconGlobe;
    case 7:
        return e.Installed ? IconInstalled : -1;
    default:
        return -1;
    }
}

QVariant CatalogListModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= rowCount())
        return {};
    const Row& r = rows_[size_t(index.row())];
    switch (role) {
    case Qt::DisplayRole: {
        const QString text = Text(index.row(), index.column());
        // Empty text becomes a null variant, so image-only cells carry no display text at all.
        return text.isEmpty() ? QVariant() : QVariant(text);
    }
    case Qt::DecorationRole: {
        const int icon = IconIndex(index.row(), index.column());
        // IconIndex gives -1 for cells without an image, and no icon is returned for them.
        return icon < 0 ? QVariant() : QVariant(IconList()[icon]);
    }
    case IconIndexRole:
        return IconIndex(index.row(), index.column());
    case Qt::CheckStateRole:
        if (index.column() != 0)
            return {};
        // The mark is looked up by ID, so every row of one entry ID shows the same mark.
        return checked_.contains(r.entry->ID) ? Qt::Checked : Qt::Unchecked;
    case Qt::ToolTipRole:
        // Catalog texts come from files: escaped, so markup in a name stays text.
        return Qt::convertFromPlainText(RowHint(*r.entry), Qt::WhiteSpaceNormal);
    case HintRole:
        return RowHint(*r.entry);
    case EntryRole:
        return QVariant::fromValue(r.entry);
    case Qt::TextAlignmentRole:
        // Sizes are right-aligned so their digits line up.
        if (index.column() == 3)
            return QVariant(Qt::AlignRight | Qt::AlignVCenter);
        return {};
    default:
        return {};
    }
}

QVariant CatalogListModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || section < 0 || section >= layout_.headers.size())
        return {};
    // Headers are shown in the language of the moment.
    auto inLanguage = [](const QString& english) -> QVariant {
        // Headers are found among WindowCaptions by their English text; one with no caption there
        // is shown in English.
        const ResString* rs = FindCaption(english, {WindowCaptions});
        return rs ? Tr(*rs) : english;
    };
    if (role == Qt::DisplayRole)
        return inLanguage(layout_.headers[section]);
    if (role == Qt::ToolTipRole) {
        // The image columns have no header text; say what their images mean.
        static const char* meanings[] = {nullptr, "File bound or not", nullptr,     nullptr,
                                         nullptr, "Download link",     "Home page", "Installed on the drive"};
        // On Windows rows the images sit one column further left, so their meanings are set here
        // and not from the table.
        if (layout_.windowsRows && section == 5)
            return inLanguage(S("Home page"));
        if (layout_.windowsRows && section == 6)
            return inLanguage(S("Installed on the drive"));
        if (!layout_.windowsRows && section < 8 && meanings[section])
            return inLanguage(S(meanings[section]));
    }
    return {};
}

Qt::ItemFlags CatalogListModel::flags(const QModelIndex& index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemNeverHasChildren;
    if (index.column() == 0)
        f |= Qt::ItemIsUserCheckable;
    return f;
}

bool CatalogListModel::setData(const QModelIndex& index, const QVariant& value, int role)
{
    if (role != Qt::CheckStateRole || !index.isValid() || index.column() != 0 || index.row() >= rowCount())
        return false;
    // Only Qt::Checked ticks the row; any other value clears the mark.
    const bool on = value.toInt() == Qt::Checked;
    // checkToggled is emitted even when the mark already had that state.
    SetChecked(rows_[size_t(index.row())].entry->ID, on);
    emit checkToggled(index.row());
    return true;
}

void CatalogListModel::Clear()
{
    beginResetModel();
    // checked_ is left as it is, so marks come back for the IDs shown again.
    rows_.clear();
    endResetModel();
}

void CatalogListModel::SetEntries(const SoftwareList& entries)
{
    beginResetModel();
    rows_.clear();
    rows_.reserve(size_t(entries.size()));
    for (const SoftwarePtr& e : entries)
        rows_.push_back(MakeRow(e));
    endResetModel();
}

void CatalogListModel::Append(const SoftwarePtr& entry)
{
    const int at = rowCount();
    // A single row is inserted at the end, so views keep their place instead of resetting.
    beginInsertRows({}, at, at);
    rows_.push_back(MakeRow(entry));
    endInsertRows();
}

void CatalogListModel::RemoveRow(int row)
{
    if (row < 0 || row >= rowCount())
        return;
    beginRemoveRows({}, row, row);
    // The ID leaves the set, so other rows sharing that ID lose their mark as well.
    checked_.remove(rows_[size_t(row)].entry->ID);
    rows_.erase(rows_.begin() + row);
    endRemoveRows();
}

SoftwarePtr CatalogListModel::Entry(int row) const
{
    return row >= 0 && row < rowCount() ? rows_[size_t(row)].entry : SoftwarePtr();
}

// The row must be in range; there is no check here.
const QString& CatalogListModel::LowerName(int row) const { return rows_[size_t(row)].lowerName; }

int CatalogListModel::RowOf(const Software& entry) const
{
    // Holds the last row whose entry has this ID, used only when no row holds the very record.
    int byId = -1;
    for (int i = 0; i < rowCount(); ++i) {
        const Software* e = rows_[size_t(i)].entry.get();
        if (e == &entry)
            return i;
        if (e->ID == entry.ID)
            byId = i;
    }
    return byId;
}

int CatalogListModel::RowOfRecord(const Software& entry) const
{
    for (int i = 0; i < rowCount(); ++i)
        if (rows_[size_t(i)].entry.get() == &entry)
            return i;
    return -1;
}

void CatalogListModel::RefreshRow(int row)
{
    if (row < 0 || row >= rowCount())
        return;
    Row& r = rows_[size_t(row)];
    // MakeRow reads the file again; the row keeps its entry pointer.
    const Row fresh = MakeRow(r.entry);
    r.lowerName = fresh.lowerName;
    // An unbound entry's row loses its file columns too.
    r.path = fresh.path;
    r.size = fresh.size;
    // Other rows keep their date.
    if (IsUsefulSoftware(*r.entry))
        r.date = fresh.date;
    // The whole row repaints, since the name, path and size may all have changed.
    emit dataChanged(index(row, 0), index(row, columnCount() - 1));
}

void CatalogListModel::EmitColumnChanged(int column, int role)
{
    // Skipped on an empty model, where index(-1, column) would give no valid range.
    if (rowCount() > 0)
        emit dataChanged(index(0, column), index(rowCount() - 1, column), {role});
}

void CatalogListModel::InstalledChanged() { EmitColumnChanged(InstalledColumn(), Qt::DecorationRole); }

bool CatalogListModel::IsChecked(int row) const
{
    return row >= 0 && row < rowCount() && checked_.contains(rows_[size_t(row)].entry->ID);
}

void CatalogListModel::SetChecked(const QString& id, bool on)
{
    // No change means no signal.
    if (on == checked_.contains(id))
        return;
    if (on)
        checked_.insert(id);
    else
        checked_.remove(id);
    // Every row carrying the ID repaints its check box.
    for (int i = 0; i < rowCount(); ++i)
        if (rows_[size_t(i)].entry->ID == id)
            emit dataChanged(index(i, 0), index(i, 0), {Qt::CheckStateRole});
}

void CatalogListModel::SetCheckedIds(const QSet<QString>& ids)
{
    // The whole set is replaced and only column 0 repaints; no checkToggled is sent.
    checked_ = ids;
    EmitColumnChanged(0, Qt::CheckStateRole);
}

void CatalogListModel::UncheckAll()
{
    checked_.clear();
    EmitColumnChanged(0, Qt::CheckStateRole);
}
