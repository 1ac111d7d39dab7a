/*
 * Forwards the window's drag events to the host unchanged; accepting or ignoring an event is left
 * to the host.
 */
#include "gui/main_window/window_drops.h"

#include <QMainWindow>
#include <QDragEnterEvent>

#include "gui/panels/main_window_panels.h"
#include "gui/main_window/window_host.h"

WindowDrops::WindowDrops(WindowShell& window_, WindowHost& host_, AppProps& props_)
    : WindowArea(window_, host_, props_) {
  // Without this Qt delivers no drag events to the widget.
  window.widget().setAcceptDrops(true);
}

void WindowDrops::enter(QDragEnterEvent& event) { host.onWindowDragEnter(event); }

void WindowDrops::move(QDragMoveEvent& event) { host.onWindowDragMove(event); }

void WindowDrops::leave() { host.onWindowDragLeave(); }

void WindowDrops::drop(QDropEvent& event) { host.onWindowDrop(event); }
