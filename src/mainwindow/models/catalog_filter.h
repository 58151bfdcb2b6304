#pragma once
#include "mainwindow/models/catalog_model.h"

#include <QSortFilterProxyModel>
#include <QStringList>
#include <functional>

// Status codes of the status combos ("Status", "Available", "Unavailable",
// "Selected", "Installed").
enum StatusCode { StatusAll = 0, StatusAvailable = 1, StatusUnavailable = 2, StatusSelected = 3, StatusInstalled = 4 };

// ComboStatus: whether the entry passes the status test of that code. Codes
// out of the table (-1 included) pass everything.
bool ComboStatus(int status, const Software& entry, const std::function<bool(const QString& id)>& isSelected);

// What a tab's three filter controls say, and how its filter family member
// differs: the utilities, Linux and Windows filters hide entries without
// rules at status 0 and test categories only on entries that have some.
struct TabFilter {
    bool rulesTest = false; // also: the category test only on entries with categories
    int status = 0;
    QString categoryText; // as the combo shows it
    QString search;       // as typed
};

// The category combo's type-ahead: the items it holds after the text was
// typed (the first is "Category"), the item chosen (-1: none, the text stays
// as typed) and the text it then shows.
struct CategoryTypeAheadResult {
    QStringList items;
    int chosen = -1;
    QString text;
};
CategoryTypeAheadResult CategoryTypeAhead(const QString& typed, const QStringList& categories);

// The rows a tab's list shows: its own filter, or while the search over all
// tabs is in force, every entry whose name holds that text. Sorting follows
// the list's sort column and direction, case ignored, equal keys in catalog
// order.
class CatalogFilterProxy : public QSortFilterProxyModel {
    Q_OBJECT
public:
    CatalogFilterProxy(CatalogListModel* source, QObject* parent = nullptr);
    CatalogListModel* Source() const { return source_; }

    // The tab's categories field: the category filter is in force only while
    // the combo's text is one of them exactly.
    void SetCategories(const QStringList& categories);
    const QStringList& Categories() const { return categories_; }
    void SetSelectedTest(std::function<bool(const QString& id)> isSelected);

    // The tab's own filter (ends a search over all tabs).
    void SetFilter(const TabFilter& filter);
    const TabFilter& Filter() const { return filter_; }
    // The search over all tabs: names holding the text, nothing else tested;
    // an empty text shows every entry.
    void SetSearchAll(const QString& text);
    bool SearchAllInForce() const { return searchAll_; }

    // The catalog row of a shown row, and back.
    int SourceRow(int proxyRow) const;

protected:
    bool filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const override;
    bool lessThan(const QModelIndex& left, const QModelIndex& right) const override;

private:
    CatalogListModel* source_;
    QStringList categories_;
    TabFilter filter_;
    QString lowerSearch_;
    bool categoryActive_ = false;
    bool searchAll_ = false;
    QString searchAllText_;
    std::function<bool(const QString&)> isSelected_;
};
