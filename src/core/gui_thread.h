#pragma once
#include <functional>

// Runs fn on the application's (GUI) thread and waits for it to finish. Called
// from the GUI thread itself, or without an application object, fn runs at
// once. Workers use this for the calls that must show a dialog or touch the
// window's drive list (the password box, the drive-data loader).
void RunOnGuiThread(const std::function<void()>& fn);
// True on the application's thread, and when there is no application object.
bool OnGuiThread();

// Runs fn on a thread of its own. Called on the GUI thread, the GUI thread
// goes on handling its events (timers, repaints) until fn is done, so a slow
// tool never freezes the window; elsewhere fn runs at once.
void RunOffGuiThread(const std::function<void()>& fn);
