#include "mainwindow/formmain.h"

TFormMain::TFormMain(QWidget* parent) : QMainWindow(parent)
{
    setObjectName(QStringLiteral("FormMain"));
    resize(1000, 700);
}

TFormMain::~TFormMain()
{
    if (FormMain == this)
        FormMain = nullptr;
}
