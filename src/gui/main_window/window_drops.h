#pragma once
// The main window as the drop target of drags from outside: every drag
// event goes to the application, which decides what is taken.

#include "gui/main_window/window_area.h"

class QDragEnterEvent;
class QDragMoveEvent;
class QDropEvent;

class WindowDrops : public WindowArea {
 public:
  // Files dropped anywhere on the window reach the application.
  WindowDrops(WindowShell& window, WindowHost& host, AppProps& props);

  void enter(QDragEnterEvent& event);
  void move(QDragMoveEvent& event);
  void leave();
  void drop(QDropEvent& event);
};
