#pragma once
#include "dialogs/content_scroll.h"
#include "mainwindow/models/catalog_model.h"

#include <QColor>
#include <QList>
#include <QScrollArea>
#include <array>

class CatalogListBlock;
class QAbstractItemView;
class QComboBox;
class QLineEdit;
class QLabel;
class QPlainTextEdit;
class QProgressBar;
class QStackedWidget;
class QWidget;
class TBannerView;
class TDownloadsPage;
class TImage;
class TReportPage;
class TShape;

// The header's tool images by the part they play (object names in
// BuildMainFrame).
enum class ToolImage {
    Logo,
    IsoFolder,
    RunDownloads,
    Burn,
    Refresh,
    TestIso,
    TestUsb,
    SearchUsb,
    CreateUsb,
    CreateIso,
    CloseAll,
    Count
};
using ToolImages = std::array<TImage*, size_t(ToolImage::Count)>;

// The widgets of the main window's frame, built once; the window keeps the
// ones it drives.
struct MainFrame {
    QWidget* central = nullptr;
    QStackedWidget* pageControl = nullptr; // TabAV .. TabREP
    QList<TShape*> pageShapes;             // ShapeAV .. ShapeREP
    QList<TImage*> pageImages;             // ImageAV .. ImageREP
    QList<TImage*> toolImages;             // the images with hover shapes
    ToolImages tools{};                    // the header's, by part
    // The selector badges (ShapeNAV / LabelNAV ...) by CatalogList; none for
    // the useful software.
    std::array<TShape*, CatalogListCount> badgeShapes{};
    std::array<QLabel*, CatalogListCount> badgeLabels{};
    TDownloadsPage* downloadsPage = nullptr; // TabDL
    TReportPage* reportPage = nullptr;       // TabREP
    QPlainTextEdit* reportEdit = nullptr;
    TBannerView* banner = nullptr;
    QLabel* status = nullptr;
    QProgressBar* itemGauge = nullptr;
    QProgressBar* totalGauge = nullptr;
    QProgressBar* driveGauge = nullptr;
    QLabel* spazioIso = nullptr;
    QComboBox* usbCombo = nullptr;
    std::array<CatalogListBlock*, CatalogListCount> catalogBlocks{}; // by CatalogList
    QLineEdit* searchAll = nullptr;
};

// Rows at an odd index (the second, fourth, ...) of the catalog lists and
// the downloads list; the others in the window colour.
inline const QColor OddRowColour(0xEE, 0xEE, 0xEE);
void SetRowColours(QAbstractItemView* view);

// A page's bold title.
QLabel* PageTitle(const QString& text, QWidget* parent);

MainFrame BuildMainFrame(QWidget* owner);
