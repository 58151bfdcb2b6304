/*
 * Assembles the main window's frame into a MainFrame value: the header with logo, banner and tool
 * images, the column of seven page selectors, the stacked pages with the search over every catalog
 * above them, and the job row of status, gauges and selection size. Each catalog page is a
 * CatalogListBlock registered in catalogBlocks by its CatalogList, and the selectors and the
 * stacked pages are added in the same order, so selector i stands for page i. The tool images of
 * the header and of the report page are gathered in toolImages; the window takes the widgets it
 * drives from the returned struct.
 */
#include "mainwindow/pages/main_pages.h"

#include "mainwindow/formmain.h"
#include "mainwindow/pages/catalog_block.h"
#include "mainwindow/pages/downloads_page.h"
#include "mainwindow/pages/report_page.h"
#include "mainwindow/pages/shape_image.h"
#include "mainwindow/pages/tool_row.h"
#include "mainwindow/window_captions.h"

#include <QComboBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSpinBox>
#include <QStackedWidget>
#include <QStyle>
#include <QTreeView>
#include <QTreeWidget>
#include <QVBoxLayout>

QLabel* PageTitle(const QString& text, QWidget* parent)
{
    auto* title = new QLabel(text, parent);
    QFont f = title->font();
    // The title is 35% larger than the font it starts from, so it follows the user's chosen size.
    f.setPointSizeF(f.pointSizeF() * 1.35);
    f.setBold(true);
    title->setFont(f);
    return title;
}

void SetRowColours(QAbstractItemView* view)
{
    view->setAlternatingRowColors(true);
    QPalette pal = view->palette();
    // Only the alternate rows change colour; the others keep the palette's base.
    pal.setColor(QPalette::AlternateBase, OddRowColour);
    view->setPalette(pal);
}

namespace {
QString N(const char* s) { return QString::fromLatin1(s); }

QWidget* CatalogPage(CatalogList which, const char* pageName, const QString& title, const char* prefix,
                     const char* selectName, const char* addName, MainFrame& f)
{
    // Left without a parent; the stacked widget adopts it when the page is added.
    auto* page = new QWidget;
    page->setObjectName(N(pageName));
    auto* lay = new QVBoxLayout(page);
    auto* block = new CatalogListBlock(which, title, prefix, selectName, addName, page);
    // Registers the block so the window can reach it by its list.
    f.catalogBlocks[size_t(which)] = block;
    lay->addWidget(block);
    return page;
}

QWidget* ExtraPage(MainFrame& f)
{
    auto* page = new QWidget;
    page->setObjectName(N("TabEX"));
    auto* lay = new QVBoxLayout(page);
    auto* extra = new CatalogListBlock(CatalogList::Extra, QStringLiteral("Extra"), "EX", "EXSelect", "ExAdd", page);
    auto* soft = new CatalogListBlock(CatalogList::SoftEng, QStringLiteral("Useful software"), "SOF", "SOFENGSelect",
                                      "SOFTENGAdd", page);
    soft->SearchBox()->setPlaceholderText(QStringLiteral("search your useful software"));
    KeepPlaceholderWhole(soft->SearchBox());
    f.catalogBlocks[size_t(CatalogList::Extra)] = extra;
    f.catalogBlocks[size_t(CatalogList::SoftEng)] = soft;
    // Spare height is split 3 to 2 between Extra and the useful software.
    lay->addWidget(extra, 3);
    lay->addSpacing(6);
    lay->addWidget(soft, 2);
    return page;
}

// One header image: the slot it fills in MainFrame::tools, the image's and the shape's object
// names, the theme icon with its standard-icon fallback, and the caption.
struct ToolSpec {
    ToolImage part;
    const char* image;
    const char* shape;
    const char* icon;
    int fallback;
    const char* caption;
};
} // namespace

MainFrame BuildMainFrame(QWidget* owner)
{
    MainFrame f;
    f.central = new QWidget(owner);
    f.central->setObjectName(N("MainFrame"));
    auto* outer = new QVBoxLayout(f.central);
    outer->setContentsMargins(8, 6, 8, 4);
    outer->setSpacing(6);

    // Header: logo, banner, tools.
    // At a large font the tools go on in a second row instead of pushing
    // the window wider.
    auto* header = new TToolRowLayout;
    header->setContentsMargins(0, 0, 0, 0);
    header->setSpacing(6);
    TImage* logo = MakeShapedImage(N("LogoImage"), N("ShapeLogo"),
                                   ThemeIcon(N("system-software-install"), QStyle::SP_DriveFDIcon),
                                   QStringLiteral("VELKO"), 58, f.central);
    logo->shape()->setBrush(Qt::white, Qt::SolidPattern);
    f.toolImages << logo;
    f.tools[size_t(ToolImage::Logo)] = logo;
    header->addWidget(logo->shape());
    f.banner = new TBannerView(f.central);
    ShowBannerLine(f.banner);
    header->AddFlexible(f.banner);

    const ToolSpec tools[] = {
        {ToolImage::IsoFolder, "ISOfold", "ShapeISOfold", "folder", QStyle::SP_DirOpenIcon, "ISO folder"},
        {ToolImage::RunDownloads, "runDL", "ShaperunDL", "emblem-downloads", QStyle::SP_ArrowDown, "Download"},
        {ToolImage::Burn, "CDburn", "ShapeCDburn", "media-optical", QStyle::SP_DriveCDIcon, "Burn"},
        {ToolImage::Refresh, "refreshList", "ShaperefreshList", "view-refresh", QStyle::SP_BrowserReload, "Refresh"},
        {ToolImage::TestIso, "ImageTestISO", "ShapeTestISO", "media-playback-start", QStyle::SP_MediaPlay, "Test ISO"},
        {ToolImage::TestUsb, "ImageTestUSB", "ShapeTestUSB", "media-playback-start", QStyle::SP_MediaPlay, "Test USB"},
        {ToolImage::SearchUsb, "searchUSB", "ShapeSearchUSB", "system-search", QStyle::SP_FileDialogContentsView,
         "Find USB"},
    };
    // Each image goes both into toolImages, which the report page later extends, and into the
    // tools slot for its part, in the order it joins the header.
    auto addTool = [&](const ToolSpec& t) {
        TImage* image = MakeShapedImage(N(t.image), N(t.shape), ThemeIcon(N(t.icon), t.fallback),
                                        QString::fromLatin1(t.caption), 58, f.central);
        image->shape()->setBrush(Qt::white, Qt::SolidPattern);
        f.toolImages << image;
        f.tools[size_t(t.part)] = image;
        header->addWidget(image->shape());
    };
    for (const ToolSpec& t : tools)
        addTool(t);
    // The drive combo sits between the search tools and the create and exit jobs; it starts with
    // the single item USB.
    f.usbCombo = Named(new QComboBox(f.central), "USBCombo");
    f.usbCombo->addItem(QStringLiteral("USB"));
    f.usbCombo->setMinimumWidth(110);
    header->addWidget(f.usbCombo);
    const ToolSpec jobs[] = {
        {ToolImage::CreateUsb, "creaUSB", "ShapeUSB", "drive-removable-media", QStyle::SP_DriveFDIcon, "Create USB"},
        {ToolImage::CreateIso, "creaISO", "ShapeISO", "media-optical", QStyle::SP_DriveDVDIcon, "Create ISO"},
        {ToolImage::CloseAll, "closeAll", "ShapeCloseAll", "application-exit", QStyle::SP_DialogCloseButton, "Exit"},
    };
    for (const ToolSpec& t : jobs)
        addTool(t);
    outer->addLayout(header);

    // Body: selectors and pages.
    auto* body = new QHBoxLayout;
    auto* selectors = new QVBoxLayout;
    // Seven tiles high: the column that sets the least height of the page
    // area, kept within a 1280 x 720 screen.
    selectors->setSpacing(4);
    struct Sel {
        const char* image;
        const char* shape;
        const char* badgeShape;
        const char* badgeLabel;
        const char* icon;
        int fallback;
        const char* caption;
    };
    const Sel sels[] = {
        {"ImageAV", "ShapeAV", "ShapeNAV", "LabelNAV", "security-high", QStyle::SP_MessageBoxWarning, "Antivirus"},
        {"ImageUT", "ShapeUT", "ShapeNUT", "LabelNUT", "applications-utilities", QStyle::SP_FileDialogListView,
         "Utility"},
        {"ImageLNX", "ShapeLNX", "ShapeNLNX", "LabelNLNX", "utilities-terminal", QStyle::SP_ComputerIcon, "Linux"},
        {"ImageWIN", "ShapeWIN", "ShapeNWIN", "LabelNWIN", "preferences-desktop-display", QStyle::SP_DesktopIcon,
         "Windows"},
        {"ImageEX", "ShapeEX", "ShapeNEX", "LabelNEX", "folder-new", QStyle::SP_FileDialogNewFolder, "Extra"},
        {"ImageDL", "ShapeDL", nullptr, nullptr, "emblem-downloads", QStyle::SP_ArrowDown, "Download"},
        {"ImageREP", "ShapeREP", nullptr, nullptr, "accessories-text-editor", QStyle::SP_FileDialogInfoView, "Report"},
    };
    for (const Sel& s : sels) {
        // The first five selectors stand for the catalog lists, in their order.
        const size_t list = size_t(&s - sels);
        TImage* image = MakeShapedImage(N(s.image), N(s.shape), ThemeIcon(N(s.icon), s.fallback),
                                        QString::fromLatin1(s.caption), 58, f.central);
        f.pageImages << image;
        f.pageShapes << image->shape();
        // Only the five catalog selectors carry a count badge; Download and Report have none.
        if (s.badgeShape) {
            auto* badge = new TShape(N(s.badgeShape), image->shape());
            badge->setBrush(QColor(200, 40, 40), Qt::SolidPattern);
            // Put near the top-right corner of the 58-pixel tile, with the label filling the
            // badge.
            badge->setGeometry(38, 2, 18, 16);
            auto* label = Named(new QLabel(QStringLiteral("0"), badge), s.badgeLabel);
            label->setAlignment(Qt::AlignCenter);
            label->setStyleSheet(QStringLiteral("color: white; font-weight: bold; font-size: 8pt;"));
            label->setGeometry(0, 0, 18, 16);
            // Both stay hidden until the window shows a count.
            badge->hide();
            label->hide();
            f.badgeShapes[list] = badge;
            f.badgeLabels[list] = label;
        }
        selectors->addWidget(image->shape());
    }
    selectors->addStretch(1);
    body->addLayout(selectors);

    f.pageControl = Named(new QStackedWidget(f.central), "PageControl");
    f.pageControl->setFrameShape(QFrame::StyledPanel);
    // Pages follow the selectors' order: Antivirus, Utility, Linux, Windows, Extra, Downloads,
    // Report. Only Windows gets an Add button here.
    f.pageControl->addWidget(
        CatalogPage(CatalogList::Antivirus, "TabAV", QStringLiteral("Antivirus"), "AV", "AVSelect", nullptr, f));
    f.pageControl->addWidget(
        CatalogPage(CatalogList::Utility, "TabUT", QStringLiteral("Utility"), "UT", "UTSelect", nullptr, f));
    f.pageControl->addWidget(
        CatalogPage(CatalogList::Linux, "TabLNX", QStringLiteral("Linux"), "LNX", "LNXSelect", nullptr, f));
    f.pageControl->addWidget(
        CatalogPage(CatalogList::Windows, "TabWIN", QStringLiteral("Windows"), "WIN", "WINSelect", "WINAdd", f));
    f.pageControl->addWidget(ExtraPage(f));
    f.downloadsPage = new TDownloadsPage;
    f.pageControl->addWidget(f.downloadsPage);
    // The report page appends its own shaped images to toolImages through this reference.
    f.reportPage = new TReportPage(f.toolImages);
    f.reportEdit = f.reportPage->reportEdit();
    f.pageControl->addWidget(f.reportPage);
    // The search over every catalog tab, above the pages.
    auto* pagesColumn = new QVBoxLayout;
    pagesColumn->setSpacing(4);
    f.searchAll = Named(new QLineEdit(f.central), "searchAll");
    f.searchAll->setPlaceholderText(QStringLiteral("Search in every catalog"));
    KeepPlaceholderWhole(f.searchAll);
    f.searchAll->setClearButtonEnabled(true);
    f.searchAll->addAction(ThemeIcon(N("edit-find"), QStyle::SP_FileDialogContentsView), QLineEdit::LeadingPosition);
    pagesColumn->addWidget(f.searchAll);
    pagesColumn->addWidget(f.pageControl, 1);
    body->addLayout(pagesColumn, 1);
    outer->addLayout(body, 1);

    // Job row: status label, gauges, selection size, drive space.
    auto* jobRow = new QGridLayout;
    f.status = Named(new QLabel(f.central), "Status");
    f.status->setAutoFillBackground(true);
    f.status->setMinimumHeight(24);
    f.status->setContentsMargins(8, 0, 8, 0);
    QFont bold = f.status->font();
    bold.setBold(true);
    f.status->setFont(bold);
    QPalette pal = f.status->palette();
    pal.setColor(QPalette::WindowText, Qt::white);
    f.status->setPalette(pal);
    // The status label spans the first two columns of row 0, above the gauges.
    jobRow->addWidget(f.status, 0, 0, 1, 2);
    f.itemGauge = Named(new QProgressBar(f.central), "ProgressBarF1C");
    f.totalGauge = Named(new QProgressBar(f.central), "ProgressBarF2C");
    jobRow->addWidget(new QLabel(QStringLiteral("Item:"), f.central), 1, 0);
    jobRow->addWidget(f.itemGauge, 1, 1);
    jobRow->addWidget(new QLabel(QStringLiteral("Total:"), f.central), 2, 0);
    jobRow->addWidget(f.totalGauge, 2, 1);
    auto* sizeBox = new QVBoxLayout;
    auto* sizeCaption = new QLabel(QStringLiteral("Selection size"), f.central);
    sizeCaption->setAlignment(Qt::AlignCenter);
    // Starting text only; the window overwrites it.
    f.spazioIso = Named(new QLabel(QStringLiteral("37.75 MB"), f.central), "SpazioISO");
    f.spazioIso->setAlignment(Qt::AlignCenter);
    QFont big = f.spazioIso->font();
    big.setPointSizeF(big.pointSizeF() * 1.5);
    big.setBold(true);
    f.spazioIso->setFont(big);
    f.driveGauge = Named(new QProgressBar(f.central), "SpazioUSBProgress");
    f.driveGauge->setTextVisible(false);
    f.driveGauge->setMaximumHeight(10);
    sizeBox->addWidget(sizeCaption);
    sizeBox->addWidget(f.spazioIso);
    sizeBox->addWidget(f.driveGauge);
    // The size box spans all three rows in column 2, kept at least 170 pixels wide, while the
    // gauges' column takes the spare width.
    jobRow->addLayout(sizeBox, 0, 2, 3, 1);
    jobRow->setColumnStretch(1, 1);
    jobRow->setColumnMinimumWidth(2, 170);
    outer->addLayout(jobRow);
    return f;
}
