#pragma once
// The window tests' stand-in for the window manager their private X
// display lacks, and where they find the program's main window.

#include <QApplication>
#include <QTimer>

#include "gui/main_window/tirsel_main_window.h"

// The program's main window among the top-level widgets; null before it
// is made.
inline TirselMainWindow* shownMainWindow() {
  for (QWidget* widget : QApplication::topLevelWidgets())
    if (auto* found = qobject_cast<TirselMainWindow*>(widget)) return found;
  return nullptr;
}

// This display has no window manager, which gives the focus to another
// of the program's windows when the active one goes (a dialog closing):
// without one the program now and then is left with no active window,
// takes itself for in the background and pauses rendering for lost focus,
// and a drag or a wait for the picture then sees the last frame until it
// times out. The stand-in gives the focus to the window in front as a
// window manager does, the modal dialog shown or else the main window,
// and asks again while the program stays inactive (the X server drops a
// focus request whose time stamp is older than its last focus change).
class WindowManagerStandIn : public QObject {
 public:
  // While another program holds the focus on purpose, the stand-in leaves
  // it there, as a window manager leaves it with the window a user chose.
  void setEnabled(bool on) {
    enabled = on;
    if (on && QGuiApplication::applicationState() != Qt::ApplicationActive)
      retry.start();
    else
      retry.stop();
  }
  void watch() {
    retry.setInterval(50);
    connect(&retry, &QTimer::timeout, this, &WindowManagerStandIn::focusFront);
    connect(qApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState now) {
      if (now == Qt::ApplicationActive || !enabled)
        retry.stop();
      else
        retry.start();
    });
  }

 private:
  void focusFront() {
    if (QGuiApplication::applicationState() == Qt::ApplicationActive) {
      retry.stop();
      return;
    }
    QWidget* front = QApplication::activeModalWidget();
    if (!front) front = shownMainWindow();
    if (front && front->isVisible()) front->activateWindow();
  }
  QTimer retry;
  bool enabled = true;
};
