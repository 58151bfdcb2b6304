#pragma once
#include <QList>

class QComboBox;
class QLabel;
class QPlainTextEdit;
class QProgressBar;
class QStackedWidget;
class QWidget;
class TBannerView;
class TImage;
class TShape;

// The widgets of the main window's frame, built once; the window keeps the
// ones it drives and finds the rest by object name.
struct MainFrame {
    QWidget* central = nullptr;
    QStackedWidget* pageControl = nullptr;   // TabAV .. TabREP
    QList<TShape*> pageShapes;               // ShapeAV .. ShapeREP
    QList<TImage*> pageImages;               // ImageAV .. ImageREP
    QList<TImage*> toolImages;               // the images with hover shapes
    QPlainTextEdit* reportEdit = nullptr;
    TBannerView* banner = nullptr;
    QLabel* status = nullptr;
    QProgressBar* itemGauge = nullptr;
    QProgressBar* totalGauge = nullptr;
    QProgressBar* driveGauge = nullptr;
    QLabel* spazioIso = nullptr;
    QComboBox* usbCombo = nullptr;
};

MainFrame BuildMainFrame(QWidget* owner);
