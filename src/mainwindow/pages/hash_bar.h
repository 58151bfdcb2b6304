#pragma once
#include <QWidget>

class QAction;
class QLabel;
class QProgressBar;

// The report tab's row for a running digest job: what is being read, its
// gauge, and the stop control (the action HashStop). Hidden while no such
// job runs.
class THashBar : public QWidget {
    Q_OBJECT
public:
    explicit THashBar(QWidget* parent = nullptr);

    QAction* stopAction() const { return stop_; }
    QProgressBar* gauge() const { return gauge_; }

    void Started();
    // done of total bytes of the file being read.
    void SetProgress(qint64 done, qint64 total);
    void Ended();

private:
    QLabel* caption_;
    QProgressBar* gauge_;
    QAction* stop_;
};
