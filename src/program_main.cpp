#include "program_main.h"
#include "dialogs/insertText.h"
#include "mainwindow/formmain.h"

#include <QApplication>
#include <QTimer>

int ProgramMain(int argc, char** argv, const std::function<void()>& onStarted)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("VELKO"));

    auto* mainForm = new TFormMain;
    mainForm->setAttribute(Qt::WA_DeleteOnClose);
    FormMain = mainForm;
    InsertText = new TInsertText;
    mainForm->show();
    if (onStarted)
        QTimer::singleShot(0, onStarted);

    app.exec();

    delete InsertText;
    InsertText = nullptr;
    return 0;
}
