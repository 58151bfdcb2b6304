#include "program_main.h"
#include "core/logs.h"
#include "core/program_context.h"
#include "dialogs/insertText.h"
#include "dialogs/widget_prompts.h"
#include "mainwindow/formmain.h"

#include <QApplication>
#include <QTimer>

int ProgramMain(int argc, char** argv, const std::function<void()>& onStarted)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("VELKO"));

    // The program folder is where the program lies: CFG, log, the payload.
    const QString appDir = QCoreApplication::applicationDirPath();
    SetLogFolder(appDir + "/log");
    auto prompts = std::make_shared<WidgetPrompts>(nullptr, QStringList{appDir});
    const ProgramContext program = MakeProgramContext(appDir, prompts);

    auto* mainForm = new TFormMain(program);
    prompts->setParentWidget(mainForm);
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
