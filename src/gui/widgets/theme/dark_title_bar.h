#pragma once
// Dark native title bars for the program's top-level windows.

#include <QWidget>

// Asks the window manager for a dark title bar on the window of `window`
// (its native window is created when it has none yet); a refusal leaves the
// title bar as it is.
void enableDarkTitleBar(QWidget& window);
