/*
 * Builds one catalog page block: a heading with the title, the selected count and an optional Add
 * button, a row of filters, and a tree view over a CatalogFilterProxy. The filter row holds a
 * status box, an editable category box and a search field. Nothing filters or sizes until
 * SetFilter has supplied the proxy, and each handler checks filter_ first. Filter widget changes
 * go to RunFilter, which writes them into the proxy's TabFilter; category typing first passes
 * through CategoryTypeAhead. applying_ is raised around every change the code makes to the boxes,
 * so their signals do not re-enter the handlers, and rows are reported as source-model rows.
 */
#include "mainwindow/pages/catalog_block.h"

#include "core/messages.h"
#include "core/utils.h"
#include "mainwindow/controllers/catalog_tabs.h"
#include "mainwindow/models/catalog_filter.h"
#include "mainwindow/models/catalog_icons.h"
#include "mainwindow/pages/main_pages.h"
#include "mainwindow/pages/shape_image.h"
#include "mainwindow/pages/tool_row.h"

#include <QApplication>
#include <QComboBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QHelpEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QStyledItemDelegate>
#include <QToolTip>
#include <QTreeView>
#include <QVBoxLayout>

namespace {
// Paints a cell that only carries an image with the image in its middle, so
// the narrow image columns never clip it; long paths lose their middle, not
// the file name.
class CatalogItemDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        // Works on a copy, so the view's own option stays untouched; the path column elides in the
        // middle to keep the file name.
        QStyleOptionViewItem opt = option;
        initStyleOption(&opt, index);
        if (index.column() == 2)
            opt.textElideMode = Qt::ElideMiddle;
        const QIcon icon = opt.icon;
        // Image-only means any column but the name whose cell has an image and no text; the name
        // column keeps its check box and text layout.
        const bool imageOnly = index.column() != 0 && opt.text.isEmpty() && !icon.isNull();
        if (imageOnly) {
            // The image is taken out before the style draws, so the style paints only the
            // background, selection and focus, and the image is then drawn centred by hand.
            opt.icon = QIcon();
            opt.features &= ~QStyleOptionViewItem::HasDecoration;
        }
        const QWidget* widget = opt.widget;
        QStyle* style = widget ? widget->style() : QApplication::style();
        style->drawControl(QStyle::CE_ItemViewItem, &opt, painter, widget);
        if (imageOnly) {
            const QSize size(CatalogIconWidth, CatalogIconHeight);
            // For example, a 30 x 22 cell gets the 18 x 16 image at offsets 6 and 3.
            const QRect target(opt.rect.x() + (opt.rect.width() - size.width()) / 2,
                               opt.rect.y() + (opt.rect.height() - size.height()) / 2, size.width(), size.height());
            icon.paint(painter, target);
        }
    }

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        // A little air between the rows' images.
        QSize s = QStyledItemDelegate::sizeHint(option, index);
        // With 16-pixel images, rows are at least 22 pixels high.
        s.setHeight(std::max(s.height(), CatalogIconHeight + 6));
        return s;
    }
};

QComboBox* NamedCombo(const QString& name, QWidget* parent)
{
    auto* combo = new QComboBox(parent);
    combo->setObjectName(name);
    return combo;
}
} // namespace

CatalogListBlock::CatalogListBlock(CatalogList which, const QString& title, const char* prefix, const char* selectName,
                                   const char* addName, QWidget* parent)
    : QWidget(parent), which_(which)
{
    // For example "ListLinuxBlock"; the filter widgets' names are built from prefix.
    setObjectName(QString::fromLatin1(ListName(which)) + QStringLiteral("Block"));
    const QString p = QString::fromLatin1(prefix);
    auto* lay = new QVBoxLayout(this);
    lay->setContentsMargins(0, 0, 0, 0);
    lay->setSpacing(4);

    auto* head = new QHBoxLayout;
    head->addWidget(PageTitle(title, this));
    head->addStretch(1);
    head->addWidget(new QLabel(QStringLiteral("Selected:"), this));
    count_ = new QLabel(QStringLiteral("0"), this);
    count_->setObjectName(QString::fromLatin1(selectName));
    // The count is plain text, so nothing set into it is read as markup.
    count_->setTextFormat(Qt::PlainText);
    count_->setMinimumWidth(24);
    QFont bold = count_->font();
    bold.setBold(true);
    count_->setFont(bold);
    head->addWidget(count_);
    // The Add button exists only when an addName is given, and it starts disabled.
    if (addName) {
        add_ = new QPushButton(QStringLiteral("Add"), this);
        add_->setObjectName(QString::fromLatin1(addName));
        add_->setIcon(ThemeIcon(QStringLiteral("list-add"), QStyle::SP_FileDialogNewFolder));
        add_->setEnabled(false);
        head->addSpacing(8);
        head->addWidget(add_);
    }
    lay->addLayout(head);

    // At a large font the search field goes below the two boxes.
    auto* filters = new TToolRowLayout;
    filters->setContentsMargins(0, 0, 0, 0);
    filters->setSpacing(6);
    status_ = NamedCombo(p + "ComboSt", this);
    // These four items take indexes 0 to 3; an installed status can only be added as index 4.
    status_->addItems({QStringLiteral("Status"), QStringLiteral("Available"), QStringLiteral("Unavailable"),
                       QStringLiteral("Selected")});
    status_->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    category_ = NamedCombo(p + "ComboCat", this);
    category_->setEditable(true);
    // Typed text is never added as an item; the item list changes only through CategoryChange and
    // SetCategoryItems.
    category_->setInsertPolicy(QComboBox::NoInsert);
    category_->setCompleter(nullptr); // the type-ahead below is the combo's own
    // Item 0 is the caption, which SetCategoryItems and ShowCategoryCaption keep at that place.
    category_->addItem(Tr(rscat));
    category_->setMinimumContentsLength(16);
    category_->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    search_ = new QLineEdit(this);
    search_->setObjectName(p + "Search");
    search_->setClearButtonEnabled(true);
    search_->addAction(ThemeIcon(QStringLiteral("edit-find"), QStyle::SP_FileDialogContentsView),
                       QLineEdit::LeadingPosition);
    filters->addWidget(status_);
    filters->addWidget(category_);
    filters->AddFlexible(search_);
    lay->addLayout(filters);

    view_ = new QTreeView(this);
    view_->setObjectName(QString::fromLatin1(ListName(which)));
    view_->setRootIsDecorated(false);
    view_->setItemsExpandable(false);
    view_->setUniformRowHeights(true);
    view_->setAllColumnsShowFocus(true);
    view_->setSelectionBehavior(QAbstractItemView::SelectRows);
    // Single row selection and no editing; check marks still toggle through the model's checkable
    // name column.
    view_->setSelectionMode(QAbstractItemView::SingleSelection);
    view_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    view_->setIconSize(QSize(CatalogIconWidth, CatalogIconHeight));
    SetRowColours(view_);
    view_->setItemDelegate(new CatalogItemDelegate(view_));
    // Mouse tracking delivers moves without a pressed button, which the event filter needs to show
    // hints.
    view_->setMouseTracking(true);
    view_->viewport()->installEventFilter(this);
    view_->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    view_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    view_->header()->setSectionsMovable(false);
    view_->header()->setHighlightSections(false);
    lay->addWidget(view_, 1);

    // Each of the four handlers ignores changes made while applying_ is set.
    connect(status_, &QComboBox::currentIndexChanged, this, [this] {
        if (!applying_)
            RunFilter();
    });
    connect(search_, &QLineEdit::textChanged, this, [this] {
        if (!applying_)
            RunFilter();
    });
    // editTextChanged follows every keystroke, and activated follows picking an item from the
    // list.
    connect(category_, &QComboBox::editTextChanged, this, [this] {
        if (!applying_)
            CategoryChange();
    });
    connect(category_, &QComboBox::activated, this, [this] {
        if (!applying_)
            CategoryChange();
    });
    connect(view_, &QAbstractItemView::doubleClicked, this, [this](const QModelIndex& index) {
        // The proxy row is mapped to the source row, so the number stays right whatever the filter
        // hides or however it sorts.
        if (filter_ && index.isValid())
            emit rowDoubleClicked(filter_->mapToSource(index).row());
    });
}

void CatalogListBlock::SetFilter(CatalogFilterProxy* filter)
{
    filter_ = filter;
    view_->setModel(filter);
    // The path column stretches instead of the last one.
    view_->header()->setStretchLastSection(false);
    // No column can be dragged narrower than an image plus 4 pixels.
    view_->header()->setMinimumSectionSize(CatalogIconWidth + 4);
    ShowDesignWidths();
    connect(filter, &QAbstractItemModel::headerDataChanged, this, &CatalogListBlock::FitHeaders);
    // The name column refits after a refill or a new row in the source model.
    connect(filter->Source(), &QAbstractItemModel::modelReset, this, &CatalogListBlock::FitNameColumn);
    connect(filter->Source(), &QAbstractItemModel::rowsInserted, this, &CatalogListBlock::FitNameColumn);
    connect(view_->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] {
        const QModelIndexList rows = view_->selectionModel()->selectedRows();
        // SingleSelection gives at most one row; -1 means the selection emptied.
        emit rowSelected(rows.isEmpty() ? -1 : filter_->mapToSource(rows.first()).row());
    });
}

void CatalogListBlock::ShowDesignWidths()
{
    // The design widths, widened where the font needs more for a size, a
    // version or a date; the path takes the spare width, so long paths stay
    // readable, and the image columns hold their image. Taken again at each
    // font size, so a smaller font gives back what a larger one took.
    if (!filter_)
        return;
    QHeaderView* header = view_->header();
    const QFontMetrics fm(view_->font());
    // Room for the focus frame on both sides plus 8 pixels; a focus margin of 2 gives 2 * 3 + 8 =
    // 14.
    const int margin = 2 * (view_->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, view_) + 1) + 8;
    QList<int> widths = filter_->Source()->Layout().widths;
    auto atLeast = [&](int column, const QString& sample) {
        if (column < widths.size())
            widths[column] = std::max(widths[column], fm.horizontalAdvance(sample) + margin);
    };
    // The sample texts are a size close to 1000 GB, a three-part version and, on SoftEng, a date
    // whose time is not midnight, so the time is measured too.
    atLeast(3, FormatSize(999.99 * 1024 * 1024 * 1024));
    atLeast(4, QStringLiteral("22.04.5"));
    if (filter_->Source()->Which() == CatalogList::SoftEng)
        atLeast(7, FileDateText(QDateTime(QDate(2026, 12, 28), QTime(23, 58, 58))));
    for (int c = 0; c < widths.size(); ++c) {
        // A design width of 0 becomes 30 pixels, room for an image column.
        const int w = widths[c] > 0 ? widths[c] : CatalogIconWidth + 12;
        // Only the path stretches; the others stay Interactive, so the user can drag them.
        header->setSectionResizeMode(c, c == 2 ? QHeaderView::Stretch : QHeaderView::Interactive);
        header->resizeSection(c, std::max(w, CatalogIconWidth + 4));
    }
    // Recorded before FitHeaders, which may raise it to the width the header needs.
    designNameWidth_ = header->sectionSize(0);
    FitHeaders();
    FitNameColumn();
}

void CatalogListBlock::FitNameColumn()
{
    // Names wider than the design width get the room they need, up to twice it.
    if (!filter_)
        return;
    const QFontMetrics metrics(view_->font());
    const int checkRoom = view_->style()->pixelMetric(QStyle::PM_IndicatorWidth, nullptr, view_) +
                          2 * view_->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, view_) + 16;
    const CatalogListModel* rows = filter_->Source();
    // For example, a design width of 238 lets names widen the column up to 476, and short names
    // still get 238.
    const int limit = designNameWidth_ * 2;
    int wanted = 0;
    // Measuring stops once a name reaches the limit, so long lists are not measured in full.
    for (int r = 0; r < rows->rowCount() && wanted < limit; ++r)
        wanted = std::max(wanted, metrics.horizontalAdvance(rows->Text(r, 0)) + checkRoom);
    view_->header()->resizeSection(0, std::clamp(wanted, designNameWidth_, limit));
}

void CatalogListBlock::FitHeaders()
{
    KeepHeadersWhole(view_);
    // The width column 0 has after KeepHeadersWhole becomes the least that FitNameColumn will fit
    // the names to.
    designNameWidth_ = std::max(designNameWidth_, view_->header()->sectionSize(0));
}

void CatalogListBlock::changeEvent(QEvent* event)
{
    // The base class handles the event first; a font change then sizes the columns again at the
    // new size.
    QWidget::changeEvent(event);
    if (event->type() == QEvent::FontChange)
        ShowDesignWidths();
}

void CatalogListBlock::SetCategoryItems(const QStringList& categories)
{
    // applying_ keeps clear, addItem and the edit text from running CategoryChange; the filter is
    // not run here.
    applying_ = true;
    category_->clear();
    category_->addItem(Tr(rscat));
    category_->addItems(categories);
    category_->setCurrentIndex(0);
    category_->setEditText(Tr(rscat));
    lastCategoryText_ = Tr(rscat);
    // With no typed text remembered, the next edit can count as a deletion only if it empties the
    // box.
    lastTyped_.clear();
    applying_ = false;
}

void CatalogListBlock::SetSearchHint(const QString& hint)
{
    search_->setPlaceholderText(hint);
    KeepPlaceholderWhole(search_);
}

void CatalogListBlock::ShowCategoryCaption()
{
    // Nothing happens on an empty box or when item 0 already reads the caption in the current
    // language.
    if (category_->count() == 0 || category_->itemText(0) == Tr(rscat))
        return;
    applying_ = true;
    // The edit text is replaced only while the caption is the current item, so a chosen category
    // or typed text stays.
    const bool showing = category_->currentIndex() == 0;
    category_->setItemText(0, Tr(rscat));
    if (showing) {
        category_->setEditText(Tr(rscat));
        lastCategoryText_ = Tr(rscat);
    }
    applying_ = false;
}

void CatalogListBlock::AddInstalledStatus()
{
    // The count check keeps a second call from adding the status twice.
    if (status_->count() == 4)
        status_->addItem(Tr(rsinstalled));
}

void CatalogListBlock::RemoveInstalledStatus()
{
    if (status_->count() == 5) {
        applying_ = true;
        // A list filtered by "Installed" goes back to every status.
        if (status_->currentIndex() == StatusInstalled)
            status_->setCurrentIndex(StatusAll);
        // Item 4 is removed only after the index has moved off it, all under applying_.
        status_->removeItem(4);
        applying_ = false;
        // Run by hand, since the index change above was made while applying_ blocked the handler.
        RunFilter();
    }
}

void CatalogListBlock::RunFilter()
{
    if (!filter_)
        return;
    // Starting from the proxy's current filter keeps any fields other than these three.
    TabFilter f = filter_->Filter();
    f.status = status_->currentIndex();
    f.categoryText = category_->currentText();
    f.search = search_->text();
    filter_->SetFilter(f);
}

void CatalogListBlock::CategoryChange()
{
    if (!filter_)
        return;
    const QString typed = category_->currentText();
    QLineEdit* edit = category_->lineEdit();
    // The cursor is read before the items are replaced; without a line edit the end of the text is
    // used.
    const int cursor = edit ? edit->cursorPosition() : int(typed.size());
    // A deletion keeps what is left as typed: completing it again would put
    // back what the user just took away.
    const bool deleting = typed.size() < lastCategoryText_.size() && typed.size() <= lastTyped_.size() &&
                          lastCategoryText_.startsWith(typed);
    CategoryTypeAheadResult r = CategoryTypeAhead(typed, filter_->Categories());
    if (deleting && r.items.size() == 2 && r.chosen == 1 && r.text != typed) {
        // Rather than complete the same category again, no item is chosen and the typed text
        // stays.
        r.chosen = -1;
        r.text = typed;
    }
    applying_ = true;
    // The box's items become the type-ahead's list; a chosen value of -1 leaves no item current.
    category_->clear();
    category_->addItems(r.items);
    category_->setCurrentIndex(r.chosen);
    category_->setEditText(r.text);
    if (edit) {
        if (r.text == typed)
            edit->setCursorPosition(cursor);
        else if (r.text.startsWith(typed, Qt::CaseInsensitive))
            // The completed part is selected, so the next key replaces it.
            edit->setSelection(int(r.text.size()), int(typed.size() - r.text.size()));
        else
            edit->setCursorPosition(int(r.text.size()));
    }
    // Both texts are kept for the next call's deletion test.
    lastCategoryText_ = r.text;
    lastTyped_ = typed;
    applying_ = false;
    // The filter runs after applying_ is lowered, with the box's final text.
    RunFilter();
}

bool CatalogListBlock::eventFilter(QObject* watched, QEvent* event)
{
    // The hint of the row under the mouse shows at once, and goes on empty space.
    if (watched == view_->viewport() && event->type() == QEvent::MouseMove) {
        const auto* move = static_cast<QMouseEvent*>(event);
        const QModelIndex index = view_->indexAt(move->position().toPoint());
        if (index.isValid())
            QToolTip::showText(move->globalPosition().toPoint(), index.data(Qt::ToolTipRole).toString(),
                               view_->viewport(), view_->visualRect(index));
        else
            QToolTip::hideText();
    }
    // The event is passed on, so the view still receives its mouse moves.
    return QWidget::eventFilter(watched, event);
}
