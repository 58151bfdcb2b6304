#pragma once
#include "mainwindow/controllers/download_controller.h"

#include <QWidget>
#include <array>

class QLineEdit;
class QProgressBar;
class QPushButton;
class QSpinBox;
class QTreeWidget;

// The Downloader page: the wait list ListDownload, the queue's buttons and
// the five slot rows (NameFile1 .. StopDL5). It shows what it is given and
// passes the user's gestures on; the download queue decides.
class TDownloadsPage : public QWidget {
    Q_OBJECT
public:
    explicit TDownloadsPage(QWidget* parent = nullptr);

    void ShowRows(const QList<DownloadController::Row>& rows);
    void ShowSlot(int slot, const DownloadController::SlotView& view);
    void ShowButtons(const DownloadController::ButtonState& state);
    // Sets the parallel downloads box without its change signal.
    void ShowNumDL(int value);
    // The tool-tips of START, the parallel downloads box and the slots' Stop.
    void SetHints(const QString& start, const QString& numDL, const QString& stop);

    QTreeWidget* List() const { return list_; }
    // The parallel downloads box (NumDL): a change of its value goes out as
    // a user's change would.
    QSpinBox* NumDLBox() const { return numDL_; }

signals:
    void startClicked();
    void clearClicked();
    void numDLChanged(int value);
    void stopClicked(int slot);
    void rowDoubleClicked(int row);
    // The popup of the wait list asked on a row (global position).
    void rowMenuRequested(int row, const QPoint& global);

protected:
    void changeEvent(QEvent* event) override;

private:
    // The wait list's columns at their design widths, widened where the
    // captions need it at the page's font.
    void ShowDesignWidths();

    struct SlotWidgets {
        QLineEdit* name = nullptr;
        QLineEdit* size = nullptr;
        QProgressBar* gauge = nullptr;
        QLineEdit* speed = nullptr;
        QLineEdit* time = nullptr;
        QPushButton* stop = nullptr;
    };
    QTreeWidget* list_ = nullptr;
    QPushButton* start_ = nullptr;
    QPushButton* clear_ = nullptr;
    QSpinBox* numDL_ = nullptr;
    std::array<SlotWidgets, DownloadController::SlotCount> slots_{};
    bool settingNum_ = false;
};
