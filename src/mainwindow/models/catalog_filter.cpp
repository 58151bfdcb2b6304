/*
 * Filters and sorts one catalog list for display. ComboStatus and CategoryTypeAhead are free
 * helpers for the status combo and the category combo. CatalogFilterProxy keeps the tab's filter,
 * its lowered search text and a flag saying whether the category text is a known category; every
 * change re-runs filterAcceptsRow. A search over all tabs replaces the tab's filter until
 * SetFilter is called again.
 */
#include "mainwindow/models/catalog_filter.h"
#include "mainwindow/controllers/catalog_tabs.h"

namespace {

// An exact, case-sensitive match; Categories is dereferenced, so it must point at a list.
bool HasCategoryEqual(const Software& e, const QString& text)
{
    for (const QString& c : *e.Categories)
        if (c == text)
            return true;
    return false;
}
} // namespace

bool ComboStatus(int status, const Software& entry, const std::function<bool(const QString& id)>& isSelected)
{
    switch (status) {
    case StatusAll:
        return true;
    case StatusAvailable:
        return !entry.IsoPath.isEmpty();
    case StatusUnavailable:
        return entry.IsoPath.isEmpty();
    case StatusSelected:
        // With no test supplied, no entry counts as selected.
        return isSelected && isSelected(entry.ID);
    case StatusInstalled:
        return entry.Installed;
    default:
        return true;
    }
}

CategoryTypeAheadResult CategoryTypeAhead(const QString& typed, const QStringList& categories)
{
    CategoryTypeAheadResult r;
    // The translated "Category" item always heads the list.
    const QString kCategory = Tr(rscat);
    r.items << kCategory;
    const QString t = LowerAZ(typed);
    // Empty text, or the word Category itself, restores the full list with the heading chosen.
    if (t.isEmpty() || t == LowerAZ(kCategory)) {
        r.items << categories;
        r.chosen = 0;
        r.text = kCategory;
        return r;
    }
    // A full match with letters lowered keeps every category and picks that one. Typing linux with
    // {Tools, Linux} gives chosen 2 and the text Linux.
    for (qsizetype i = 0; i < categories.size(); ++i)
        if (LowerAZ(categories[i]) == t) {
            r.items << categories;
            r.chosen = int(i) + 1;
            r.text = categories[i];
            return r;
        }
    // Otherwise only the categories that start with the typed text are added.
    for (const QString& c : categories)
        if (LowerAZ(c.left(t.size())) == t)
            r.items << c;
    // A single prefix match is picked outright: to with {Tools, Linux} gives [Category, Tools] and
    // chosen 1. With no match or several matches, nothing is chosen and the typed text stays.
    if (r.items.size() == 2) {
        r.chosen = 1;
        r.text = r.items[1];
    } else {
        r.text = typed;
    }
    return r;
}

CatalogFilterProxy::CatalogFilterProxy(CatalogListModel* source, QObject* parent)
    : QSortFilterProxyModel(parent), source_(source)
{
    setSourceModel(source);
    setSortCaseSensitivity(Qt::CaseInsensitive);
    // A source named LinuxModel, for example, gives a proxy named LinuxFilter.
    setObjectName(source->objectName().replace(QStringLiteral("Model"), QStringLiteral("Filter")));
    sort(source->Layout().sortColumn, source->Layout().sortOrder);
}

void CatalogFilterProxy::SetCategories(const QStringList& categories)
{
    categories_ = categories;
    // Re-running SetFilter with the current filter works out categoryActive_ again against the new
    // list.
    SetFilter(filter_);
}

void CatalogFilterProxy::SetSelectedTest(std::function<bool(const QString& id)> isSelected)
{
    isSelected_ = std::move(isSelected);
}

void CatalogFilterProxy::SetFilter(const TabFilter& filter)
{
    filter_ = filter;
    lowerSearch_ = LowerAZ(filter.search);
    categoryActive_ = categories_.contains(filter.categoryText);
    searchAll_ = false;
    searchAllText_.clear();
    invalidateFilter();
}

void CatalogFilterProxy::SetSearchAll(const QString& text)
{
    searchAll_ = true;
    searchAllText_ = LowerAZ(text);
    invalidateFilter();
}

int CatalogFilterProxy::SourceRow(int proxyRow) const { return mapToSource(index(proxyRow, 0)).row(); }

bool CatalogFilterProxy::filterAcceptsRow(int sourceRow, const QModelIndex&) const
{
    if (searchAll_)
        return searchAllText_.isEmpty() || source_->LowerName(sourceRow).contains(searchAllText_);
    const Software& e = *source_->Entry(sourceRow);
    // rulesTest hides entries without rules, but any status other than StatusAll replaces this
    // result instead of adding to it.
    bool pass = !filter_.rulesTest || !e.Rules.isEmpty();
    if (filter_.status != StatusAll)
        pass = ComboStatus(filter_.status, e, isSelected_);
    // In rules mode, an entry without HasCategory passes the category test untouched.
    if (pass && categoryActive_) {
        if (!filter_.rulesTest)
            pass = HasCategoryEqual(e, filter_.categoryText);
        else if (e.HasCategory)
            pass = HasCategoryEqual(e, filter_.categoryText);
    }
    if (pass && !lowerSearch_.isEmpty())
        pass = source_->LowerName(sourceRow).contains(lowerSearch_);
    return pass;
}

bool CatalogFilterProxy::lessThan(const QModelIndex& left, const QModelIndex& right) const
{
    const int column = left.column();
    return QString::compare(source_->Text(left.row(), column), source_->Text(right.row(), column),
                            Qt::CaseInsensitive) < 0;
}
