#include "program_main.h"
#include "core/logs.h"
#include "core/process.h"
#include "core/program_context.h"
#include "dialogs/widget_prompts.h"
#include "mainwindow/formmain_startup.h"
#include "mainwindow/formmain.h"

#include <QApplication>
#include <QIcon>
#include <QStandardPaths>
#include <QTimer>

int ProgramMain(int argc, char** argv, const ProgramOptions& options)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("VELKO"));
    // Desktops without a theme of their own (and offscreen runs) get the
    // common one, so the window's pictures mean the same everywhere.
    if (QIcon::fromTheme(QStringLiteral("folder")).isNull()) {
        QStringList paths = QIcon::themeSearchPaths();
        paths << QStandardPaths::locateAll(QStandardPaths::GenericDataLocation, QStringLiteral("icons"),
                                           QStandardPaths::LocateDirectory);
        QIcon::setThemeSearchPaths(paths);
        QIcon::setThemeName(QStringLiteral("Adwaita"));
    }
    if (options.onApplication)
        options.onApplication();

    // The program folder is where the program lies: CFG, log, the payload.
    const QString appDir = options.appDir.isEmpty() ? QCoreApplication::applicationDirPath() : options.appDir;
    SetLogFolder(appDir + "/log");
    // Beside the program's own executable; start-up says so when it is not
    // there.
    StartToolGuard(appDir);
    std::shared_ptr<WidgetPrompts> widgetPrompts;
    std::shared_ptr<UiPrompts> prompts = options.prompts;
    if (!prompts) {
        widgetPrompts = std::make_shared<WidgetPrompts>(nullptr, QStringList{appDir});
        prompts = widgetPrompts;
    }
    const ProgramContext program = MakeProgramContext(appDir, prompts);

    auto* mainForm = new TFormMain(program);
    if (widgetPrompts)
        widgetPrompts->setParentWidget(mainForm);
    mainForm->setAttribute(Qt::WA_DeleteOnClose);
    if (!FormCreate(*mainForm, QDate::currentDate())) {
        delete mainForm;
        return 0;
    }
    mainForm->show();
    if (options.onStarted)
        QTimer::singleShot(0, mainForm, [mainForm, started = options.onStarted] { started(*mainForm); });

    app.exec();
    return 0;
}
