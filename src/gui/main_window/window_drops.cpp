#include "gui/main_window/window_drops.h"

#include <QDragEnterEvent>

#include "gui/main_window/tirsel_main_window.h"
#include "gui/main_window/window_host.h"

WindowDrops::WindowDrops(TirselMainWindow& window_, WindowHost& host_, AppProps& props_)
    : WindowArea(window_, host_, props_) {
  window.setAcceptDrops(true);
}

void WindowDrops::enter(QDragEnterEvent& event) { host.onWindowDragEnter(event); }

void WindowDrops::move(QDragMoveEvent& event) { host.onWindowDragMove(event); }

void WindowDrops::leave() { host.onWindowDragLeave(); }

void WindowDrops::drop(QDropEvent& event) { host.onWindowDrop(event); }
