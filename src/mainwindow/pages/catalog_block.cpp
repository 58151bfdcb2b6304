#include "mainwindow/pages/catalog_block.h"

#include "core/messages.h"
#include "mainwindow/controllers/catalog_tabs.h"
#include "mainwindow/models/catalog_filter.h"
#include "mainwindow/models/catalog_icons.h"
#include "mainwindow/pages/main_pages.h"
#include "mainwindow/pages/shape_image.h"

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
        QStyleOptionViewItem opt = option;
        initStyleOption(&opt, index);
        if (index.column() == 2)
            opt.textElideMode = Qt::ElideMiddle;
        if (index.column() == 0 || !opt.text.isEmpty() || opt.icon.isNull()) {
            QStyledItemDelegate::paint(painter, opt, index);
            return;
        }
        const QIcon icon = opt.icon;
        opt.icon = QIcon();
        opt.features &= ~QStyleOptionViewItem::HasDecoration;
        QStyledItemDelegate::paint(painter, opt, index);
        const QSize size(CatalogIconWidth, CatalogIconHeight);
        const QRect target(opt.rect.center().x() - size.width() / 2 + 1, opt.rect.center().y() - size.height() / 2 + 1,
                           size.width(), size.height());
        icon.paint(painter, target);
    }
};

QComboBox* NamedCombo(const QString& name, QWidget* parent)
{
    auto* combo = new QComboBox(parent);
    combo->setObjectName(name);
    return combo;
}
} // namespace

CatalogListBlock::CatalogListBlock(CatalogList which, const QString& title, const char* prefix,
                                   const char* selectName, const char* addName, QWidget* parent)
    : QWidget(parent), which_(which)
{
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
    count_->setTextFormat(Qt::PlainText);
    count_->setMinimumWidth(24);
    QFont bold = count_->font();
    bold.setBold(true);
    count_->setFont(bold);
    head->addWidget(count_);
    if (addName) {
        add_ = new QPushButton(QStringLiteral("Add"), this);
        add_->setObjectName(QString::fromLatin1(addName));
        add_->setIcon(ThemeIcon(QStringLiteral("list-add"), QStyle::SP_FileDialogNewFolder));
        add_->setEnabled(false);
        head->addSpacing(8);
        head->addWidget(add_);
    }
    lay->addLayout(head);

    auto* filters = new QHBoxLayout;
    status_ = NamedCombo(p + "ComboSt", this);
    status_->addItems({QStringLiteral("Status"), QStringLiteral("Available"), QStringLiteral("Unavailable"),
                       QStringLiteral("Selected")});
    status_->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    category_ = NamedCombo(p + "ComboCat", this);
    category_->setEditable(true);
    category_->setInsertPolicy(QComboBox::NoInsert);
    category_->setCompleter(nullptr);     // the type-ahead below is the combo's own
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
    filters->addWidget(search_, 1);
    lay->addLayout(filters);

    view_ = new QTreeView(this);
    view_->setObjectName(QString::fromLatin1(ListName(which)));
    view_->setRootIsDecorated(false);
    view_->setItemsExpandable(false);
    view_->setUniformRowHeights(true);
    view_->setAllColumnsShowFocus(true);
    view_->setSelectionBehavior(QAbstractItemView::SelectRows);
    view_->setSelectionMode(QAbstractItemView::SingleSelection);
    view_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    view_->setIconSize(QSize(CatalogIconWidth, CatalogIconHeight));
    view_->setAlternatingRowColors(true);
    QPalette pal = view_->palette();
    pal.setColor(QPalette::AlternateBase, QColor(0xEE, 0xEE, 0xEE));
    view_->setPalette(pal);
    view_->setItemDelegate(new CatalogItemDelegate(view_));
    view_->setMouseTracking(true);
    view_->viewport()->installEventFilter(this);
    view_->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    view_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    view_->header()->setSectionsMovable(false);
    view_->header()->setHighlightSections(false);
    lay->addWidget(view_, 1);

    connect(status_, &QComboBox::currentIndexChanged, this, [this] {
        if (!applying_)
            RunFilter();
    });
    connect(search_, &QLineEdit::textChanged, this, [this] {
        if (!applying_)
            RunFilter();
    });
    connect(category_, &QComboBox::editTextChanged, this, [this] {
        if (!applying_)
            CategoryChange();
    });
    connect(category_, &QComboBox::activated, this, [this] {
        if (!applying_)
            CategoryChange();
    });
    connect(view_, &QAbstractItemView::doubleClicked, this, [this](const QModelIndex& index) {
        if (filter_ && index.isValid())
            emit rowDoubleClicked(filter_->mapToSource(index).row());
    });
}

void CatalogListBlock::SetFilter(CatalogFilterProxy* filter)
{
    filter_ = filter;
    view_->setModel(filter);
    const CatalogListLayout& layout = filter->Source()->Layout();
    QHeaderView* header = view_->header();
    header->setStretchLastSection(true);
    header->setMinimumSectionSize(CatalogIconWidth + 4);
    for (int c = 0; c < layout.widths.size(); ++c)
        if (layout.widths[c] > 0)
            header->resizeSection(c, std::max(layout.widths[c], CatalogIconWidth + 4));
    connect(view_->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] {
        const QModelIndexList rows = view_->selectionModel()->selectedRows();
        emit rowSelected(rows.isEmpty() ? -1 : filter_->mapToSource(rows.first()).row());
    });
}

void CatalogListBlock::SetCategoryItems(const QStringList& categories)
{
    applying_ = true;
    category_->clear();
    category_->addItem(Tr(rscat));
    category_->addItems(categories);
    category_->setCurrentIndex(0);
    category_->setEditText(Tr(rscat));
    lastCategoryText_ = Tr(rscat);
    lastTyped_.clear();
    applying_ = false;
}

void CatalogListBlock::SetSearchHint(const QString& hint) { search_->setPlaceholderText(hint); }

void CatalogListBlock::AddInstalledStatus()
{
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
        status_->removeItem(4);
        applying_ = false;
        RunFilter();
    }
}

void CatalogListBlock::RunFilter()
{
    if (!filter_)
        return;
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
    const int cursor = edit ? edit->cursorPosition() : int(typed.size());
    // A deletion keeps what is left as typed: completing it again would put
    // back what the user just took away.
    const bool deleting = typed.size() < lastCategoryText_.size() && typed.size() <= lastTyped_.size() &&
                          lastCategoryText_.startsWith(typed);
    CategoryTypeAheadResult r = CategoryTypeAhead(typed, filter_->Categories());
    if (deleting && r.items.size() == 2 && r.chosen == 1 && r.text != typed) {
        r.chosen = -1;
        r.text = typed;
    }
    applying_ = true;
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
    lastCategoryText_ = r.text;
    lastTyped_ = typed;
    applying_ = false;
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
    return QWidget::eventFilter(watched, event);
}
