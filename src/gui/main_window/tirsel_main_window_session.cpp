// The review-session entry of the File menu and the end of a session
// start.

#include "gui/main_window/main_window_texts.h"
#include "gui/review_session_dialogs.h"
#include "gui/main_window/tirsel_main_window.h"
#include "gui/main_window/window_host.h"

namespace {

constexpr int kSessionStartFinished = 0, kSessionStartFailed = 2;

bool sessionRunning(int state) { return state == 2 || state == 3; }

QString sessionStartFailure() {
  return windowText("Unable to start a new session. Please check the log for more information.");
}

}  // namespace

void TirselMainWindow::openDalmoSessionEntry() {
  if (!sessionDialogs) return;
  QString text;
  const int state = host.dalmoSessionState(text);
  if (sessionRunning(state))
    sessionDialogs->showSessionInfo(text, state == 2);
  else
    sessionDialogs->showNewSession();
}

void TirselMainWindow::onNewDalmoSessionFinish(int eventType) {
  // A start the program's end cut short is no news to the user.
  if (host.shuttingDown()) return;
  const auto warn = [this](const QString& text) {
    ask(QMessageBox::Warning, windowText("Dalmo Session Error"), text, QMessageBox::Ok);
  };
  if (eventType == kSessionStartFailed) {
    warn(sessionStartFailure());
  } else if (eventType == kSessionStartFinished) {
    QString text;
    const int state = host.dalmoSessionState(text);
    if (sessionRunning(state)) {
      if (sessionDialogs) sessionDialogs->closeNewSession();
      if (state == 2 && sessionDialogs) sessionDialogs->showSessionInfo(text, true);
    } else {
      warn(text.isEmpty() ? sessionStartFailure() : text);
    }
  }
  if (sessionDialogs) sessionDialogs->resetNewSession();
}
