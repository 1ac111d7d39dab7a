#pragma once
// Work that must run on the GUI thread, asked for from any thread: on the
// GUI thread it runs at once; elsewhere it is queued to the application and
// the caller waits for its answer. While no event loop can run it (before
// the wizard starts its loop and after the loop ended), a worker gets the
// fallback answer instead of waiting forever.

#include <functional>

// Marks whether the application's event loop runs queued work.
void setGuiLoopRunning(bool running);
bool guiLoopRunning();

int callOnGuiThread(const std::function<int()>& work, int fallback);
