#pragma once
#include <functional>

// The process entry: application title "VELKO", the main form, the
// single-text form, the event loop. onStarted (tests only) runs once the
// event loop is about to start.
int ProgramMain(int argc, char** argv, const std::function<void()>& onStarted = {});
