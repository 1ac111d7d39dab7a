#include "app/startup/qt_message_route.h"

#include <QByteArray>
#include <QMessageLogContext>
#include <QString>
#include <QtGlobal>

#include <mutex>
#include <utility>
#include <vector>

#include "kldx/render_log.h"

namespace {

struct WaitingMessage {
  QtMsgType type;
  QString text;
};

// Qt's handler is a plain function, so what it needs lives here; messages
// come from any thread.
struct RouteState {
  std::mutex mutex;
  QtMessageHandler previous = nullptr;
  std::vector<WaitingMessage> waiting;
};
RouteState& routeState() {
  static RouteState state;
  return state;
}

// Set while this thread delivers a line: a message the log's own writing
// raises goes to the previous handler instead of coming back round.
thread_local bool delivering = false;

void passOn(QtMessageHandler previous, QtMsgType type, const QString& text) {
  if (previous) previous(type, QMessageLogContext(), text);
}

void deliver(QtMsgType type, const QString& text) {
  const int level = type == QtCriticalMsg || type == QtFatalMsg ? kldx::LogError : kldx::LogDev;
  delivering = true;
  kldx::LogSink::logMessage(&kldx::globalLogSink, level, "Qt: %s", text.toUtf8().constData());
  delivering = false;
}

// Delivers what waited, then `text` (when given), while the log has a sink.
bool deliverWaiting() {
  RouteState& state = routeState();
  if (!kldx::globalLogSink.callback) return false;
  std::vector<WaitingMessage> waiting;
  {
    const std::lock_guard lock(state.mutex);
    waiting = std::exchange(state.waiting, {});
  }
  for (const WaitingMessage& message : waiting) deliver(message.type, message.text);
  return true;
}

void routeMessage(QtMsgType type, const QMessageLogContext& context, const QString& text) {
  RouteState& state = routeState();
  QtMessageHandler previous;
  {
    const std::lock_guard lock(state.mutex);
    previous = state.previous;
  }
  if (delivering) {
    if (previous) previous(type, context, text);
    return;
  }
  // As the terminal would have shown it (with its category, say).
  const QString line = qFormatLogMessage(type, context, text);
  if (type == QtCriticalMsg || type == QtFatalMsg) {
    // A fatal message ends the process after this handler: what waited
    // goes out first.
    if (type == QtFatalMsg && !deliverWaiting()) {
      const std::lock_guard lock(state.mutex);
      for (const WaitingMessage& message : std::exchange(state.waiting, {})) passOn(previous, message.type, message.text);
    }
    if (previous) previous(type, context, text);
  }
  if (deliverWaiting()) {
    deliver(type, line);
    return;
  }
  const std::lock_guard lock(state.mutex);
  state.waiting.push_back({type, line});
}

}  // namespace

QtMessageRoute::QtMessageRoute() {
  RouteState& state = routeState();
  const std::lock_guard lock(state.mutex);
  state.previous = qInstallMessageHandler(&routeMessage);
}

QtMessageRoute::~QtMessageRoute() {
  RouteState& state = routeState();
  deliverWaiting();
  QtMessageHandler previous;
  std::vector<WaitingMessage> waiting;
  {
    const std::lock_guard lock(state.mutex);
    qInstallMessageHandler(state.previous);
    previous = std::exchange(state.previous, nullptr);
    waiting = std::exchange(state.waiting, {});
  }
  for (const WaitingMessage& message : waiting) passOn(previous, message.type, message.text);
}

void QtMessageRoute::flush() { deliverWaiting(); }
