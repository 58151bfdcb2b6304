#pragma once
#include <QString>
#include <functional>
#include <memory>

class TFormMain;
class UiPrompts;

// How the program is started; tests start it in-process with their own
// program folder and scripted prompts.
struct ProgramOptions {
    QString appDir;                            // empty: the folder of the executable
    std::shared_ptr<UiPrompts> prompts;        // null: the dialog prompts
    std::function<void()> onApplication;       // runs once the application object exists, before start-up
    std::function<void(TFormMain&)> onStarted; // runs once the event loop is about to start
};

// The process entry: application title "VELKO", the program context, the
// main form and its start-up, the event loop. A
// start-up that stops returns 0 without showing the window.
int ProgramMain(int argc, char** argv, const ProgramOptions& options = {});
