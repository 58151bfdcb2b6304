#pragma once
#include <QMainWindow>

// The main window and hub of the program.
class TFormMain : public QMainWindow {
    Q_OBJECT
public:
    explicit TFormMain(QWidget* parent = nullptr);
    ~TFormMain() override;
};

// The one main form, created by the program entry.
inline TFormMain* FormMain = nullptr;
