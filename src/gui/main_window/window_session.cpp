/*
 * Chooses which Dalmo session dialog to open and tells the user how a session start ended. Both
 * paths ask the host for the state when they run, so none is cached here. Without dialogs the menu
 * entry does nothing, but a failed start still warns.
 */
#include "gui/main_window/window_session.h"

#include "gui/main_window/main_window_texts.h"
#include "gui/panels/main_window_panels.h"
#include "gui/main_window/window_host.h"

namespace {

constexpr int kSessionStartFinished = 0, kSessionStartFailed = 2;

bool sessionRunning(int state) { return state == 2 || state == 3; }

QString sessionStartFailure() {
  return windowText("Unable to start a new session. Please check the log for more information.");
}

}  // namespace

WindowSession::WindowSession(WindowShell& window_, WindowHost& host_, AppProps& props_,
                             std::unique_ptr<ReviewSessionDialogs> dialogs_)
    : WindowArea(window_, host_, props_), dialogs(std::move(dialogs_)) {}

void WindowSession::openEntry() {
  if (!dialogs) return;
  QString text;
  const int state = host.dalmoSessionState(text);
  if (sessionRunning(state))
    dialogs->showSessionInfo(text, state == 2);
  else
    dialogs->showNewSession();
}

void WindowSession::onStartFinished(int eventType) {
  // A start the program's end cut short is no news to the user.
  if (host.shuttingDown()) return;
  const auto warn = [this](const QString& text) {
    window.ask(QMessageBox::Warning, windowText("Dalmo Session Error"), text, QMessageBox::Ok);
  };
  if (eventType == kSessionStartFailed) {
    warn(sessionStartFailure());
  } else if (eventType == kSessionStartFinished) {
    QString text;
    const int state = host.dalmoSessionState(text);
    if (sessionRunning(state)) {
      if (dialogs) dialogs->closeNewSession();
      // State 3 closes the start dialog too but opens no information.
      if (state == 2 && dialogs) dialogs->showSessionInfo(text, true);
    } else {
      // A start can report that it finished while no session runs; the host's text is preferred
      // then, and the general message replaces an empty one.
      warn(text.isEmpty() ? sessionStartFailure() : text);
    }
  }
  // Reached for other event types too, but not during shutdown.
  if (dialogs) dialogs->resetNewSession();
}
