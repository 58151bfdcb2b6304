#pragma once
// What the window benches share: a program folder to start in, prompts that
// answer yes and print their messages, and a wait for posted events and
// layouts to settle.
#include "core/ini.h"
#include "program_main.h"
#include "core/ui_prompts.h"

#include <QCoreApplication>
#include <QDir>
#include <QProcess>
#include <cstdio>
#include <functional>
#include <memory>

// A copy of the assembled program folder in dir, past its first start.
inline void PrepareProgramFolder(const QString& dir)
{
    QProcess::execute("cp", {"-a", QStringLiteral(VELKO_APPDIR) + "/.", dir});
    QDir(dir).mkpath("log");
    IniFile(dir + "/CFG/VELKO.ini").WriteString("Settings", "UEFI", "GRUB2");   // not a first start
}

class QuietPrompts : public UiPrompts {
public:
    void message(const QString& title, const QString& text, Severity) override
    {
        std::fprintf(stderr, "%s: %s\n", qPrintable(title), qPrintable(text));
    }
    bool confirm(const QString&, const QString&) override { return true; }
    std::optional<QString> askText(const QString&, const QString&, bool) override { return std::nullopt; }
    std::optional<QString> chooseFile(const FileChoice&) override { return std::nullopt; }
    std::optional<QString> chooseFolder(const QString&, const QString&) override { return std::nullopt; }
    bool openUrl(const QUrl&) override { return false; }
    void requestQuit(int) override {}
};

// Activation changes the font; the layouts settle over a few rounds.
inline void SettleEvents()
{
    for (int i = 0; i < 3; ++i) {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
    }
}

// The program's own start-up in this process on appDir with quiet prompts;
// onStarted runs once the window is up (FormMain), and should close it.
inline int RunProgram(const QString& appDir, std::function<void()> onStarted)
{
    static char arg0[] = "velko";
    char* argv[] = {arg0, nullptr};
    ProgramOptions o;
    o.appDir = appDir;
    o.prompts = std::make_shared<QuietPrompts>();
    o.onStarted = std::move(onStarted);
    return ProgramMain(1, argv, o);
}
