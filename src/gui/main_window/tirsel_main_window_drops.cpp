// The main window as the drop target of drags from outside: every drag
// event goes to the application, which decides what is taken.

#include <QDragEnterEvent>

#include "gui/main_window/tirsel_main_window.h"
#include "gui/main_window/window_host.h"

void TirselMainWindow::dragEnterEvent(QDragEnterEvent* event) { host.onWindowDragEnter(*event); }

void TirselMainWindow::dragMoveEvent(QDragMoveEvent* event) { host.onWindowDragMove(*event); }

void TirselMainWindow::dragLeaveEvent(QDragLeaveEvent*) { host.onWindowDragLeave(); }

void TirselMainWindow::dropEvent(QDropEvent* event) { host.onWindowDrop(*event); }
