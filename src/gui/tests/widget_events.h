#pragma once
// Mouse clicks sent to a widget as the toolkit delivers them, and waiting
// with the event loop running.

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QMouseEvent>
#include <QThread>
#include <QWidget>

namespace gui_test {

inline void sendMouse(QWidget& widget, QEvent::Type type, QPoint at) {
  const Qt::MouseButtons held = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton;
  QMouseEvent event(type, at, widget.mapToGlobal(at), Qt::LeftButton, held, Qt::NoModifier);
  QCoreApplication::sendEvent(&widget, &event);
}

inline void leftClick(QWidget& widget, QPoint at) {
  sendMouse(widget, QEvent::MouseButtonPress, at);
  sendMouse(widget, QEvent::MouseButtonRelease, at);
}

// A click, then the second press arriving as a double click.
inline void leftDoubleClick(QWidget& widget, QPoint at) {
  leftClick(widget, at);
  sendMouse(widget, QEvent::MouseButtonDblClick, at);
  sendMouse(widget, QEvent::MouseButtonRelease, at);
}

// Runs the event loop until `done` answers true or `timeoutMs` passed;
// what `done` answers last.
template <typename Done>
bool waitUntil(Done done, int timeoutMs) {
  const QDeadlineTimer deadline(timeoutMs);
  while (!done()) {
    if (deadline.hasExpired()) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    QThread::msleep(5);
  }
  return true;
}

// Runs the event loop for `ms` milliseconds.
inline void waitFor(int ms) {
  const QDeadlineTimer deadline(ms);
  waitUntil([&deadline] { return deadline.hasExpired(); }, ms + 1000);
}

}  // namespace gui_test
