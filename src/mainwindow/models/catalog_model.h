#pragma once
#include "core/records.h"

#include <QAbstractTableModel>
#include <QDateTime>
#include <QSet>
#include <QStringList>
#include <vector>

// The six catalog lists of the window. The first four equal the row kinds
// 0..3 and the page indexes; row kind 4 picks Extra or SoftEng by the entry's
// catalog file.
enum class CatalogList { Antivirus = 0, Utility = 1, Linux = 2, Windows = 3, Extra = 4, SoftEng = 5 };
inline constexpr int CatalogListCount = 6;

// What a list looks like: its columns (headers, design widths; a width of 0
// takes the remaining space), sort column and direction.
struct CatalogListLayout {
    QStringList headers;
    QList<int> widths;
    int sortColumn = 0;
    Qt::SortOrder sortOrder = Qt::AscendingOrder;
    bool windowsRows = false; // seven columns, the installed image in the last
};
CatalogListLayout LayoutOf(CatalogList list);
const char* ListName(CatalogList list); // "ListAntivirus" .. "ListSoftEng"

// The bound file's date as the rows show it: the locale's short date and its
// long time (without a time zone), the time left out at exactly midnight.
QString FileDateText(const QDateTime& modified);

// One catalog list: every row carries the catalog's own entry. Column 0 is
// the name with the row's check mark; the file columns (path, size, date)
// are read from the file system when a row is added or refreshed. Check marks
// are kept by entry ID, so a refill keeps them for the entries it shows again.
class CatalogListModel : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Role {
        EntryRole = Qt::UserRole + 1, // the row's SoftwarePtr
        HintRole,                     // the hint under the mouse, plain text
        IconIndexRole,                // index into IconList(), -1 for none
    };

    CatalogListModel(CatalogList which, QObject* parent = nullptr);

    CatalogList Which() const { return which_; }
    const CatalogListLayout& Layout() const { return layout_; }
    // Column of the installed image: 6 on Windows rows, 7 on the others.
    int InstalledColumn() const { return layout_.windowsRows ? 6 : 7; }

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    // The user's tick: the mark changes and checkToggled follows.
    bool setData(const QModelIndex& index, const QVariant& value, int role) override;

    // Rows.
    void Clear();
    // Every entry in order, in one reset (the loaders' refill).
    void SetEntries(const SoftwareList& entries);
    // One more row (AddListItem).
    void Append(const SoftwarePtr& entry);
    SoftwarePtr Entry(int row) const;
    // Lower-cased (A-Z only) name of the row's entry, for the filters.
    const QString& LowerName(int row) const;
    // The row of this entry: the row holding the very record, else the last
    // row whose entry has its ID; -1 when none.
    int RowOf(const Software& entry) const;
    // The row holding the very record; -1 when none.
    int RowOfRecord(const Software& entry) const;
    // Reads the row's file columns again after a file was bound or unbound (path,
    // size, and on useful-software rows the date); the name too, which a
    // rename may have changed.
    void RefreshRow(int row);
    // Takes the row out (a deleted user entry); its check mark goes with it.
    void RemoveRow(int row);
    // The installed images follow the entries' Installed flags again.
    void InstalledChanged();

    // Check marks, by entry ID. From code: no checkToggled.
    bool IsChecked(int row) const;
    bool IsChecked(const QString& id) const { return checked_.contains(id); }
    void SetChecked(const QString& id, bool on);
    void SetCheckedIds(const QSet<QString>& ids);
    void UncheckAll();

    // The texts a row shows and the images it carries, by column (for tests).
    QString Text(int row, int column) const;
    int IconIndex(int row, int column) const;

signals:
    // The user changed the row's check mark (through the view).
    void checkToggled(int row);

private:
    struct Row {
        SoftwarePtr entry;
        QString lowerName;
        QString path; // the bound file's full path
        QString size; // its formatted size
        QString date; // useful-software rows only
    };
    Row MakeRow(const SoftwarePtr& entry) const;
    void EmitColumnChanged(int column, int role);

    CatalogList which_;
    CatalogListLayout layout_;
    std::vector<Row> rows_;
    QSet<QString> checked_;
};

// A new binding or name of a catalog entry copied into its clones in the
// selection (same ID): Name, IsoPath, IsoFileName; nothing else changes.
void SyncSelectedEntry(SoftwareList& selected, const Software& entry);

// Lower-cases the letters A to Z and nothing else.
QString LowerAZ(const QString& text);
