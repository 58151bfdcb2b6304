#pragma once
#include <functional>

// Runs fn on the application's (GUI) thread and waits for it to finish. Called
// from the GUI thread itself, or without an application object, fn runs at
// once. Workers use this for the calls that must show a dialog or touch the
// window's drive list (the password box, the drive-data loader).
void RunOnGuiThread(const std::function<void()>& fn);
// True on the application's thread, and when there is no application object.
bool OnGuiThread();
