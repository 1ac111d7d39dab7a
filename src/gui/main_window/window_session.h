#pragma once
// The window's review sessions: the "Dalmo Session" entry of the File menu
// and the end of a session start.

#include <memory>

#include "gui/main_window/window_area.h"
#include "gui/review_session_dialogs.h"

class WindowSession : public WindowArea {
 public:
  // `dialogs` none: the entry opens nothing.
  WindowSession(WindowShell& window, WindowHost& host, AppProps& props,
                std::unique_ptr<ReviewSessionDialogs> dialogs);

  // The running session's information, else the start dialog.
  void openEntry();
  // The end of a session start: 0 finished, 2 failed.
  void onStartFinished(int eventType);

 private:
  std::unique_ptr<ReviewSessionDialogs> dialogs;
};

// The window's session members: TirselMainWindow takes them from here.
class WindowSessionCalls {
 public:
  // "Dalmo Session": the running session's information, else the start
  // dialog.
  void openDalmoSessionEntry() { area->openEntry(); }
  // The end of a session start: 0 finished, 2 failed.
  void onNewDalmoSessionFinish(int eventType) { area->onStartFinished(eventType); }

 protected:
  // The owner's session, bound before it is made; called only once it is.
  explicit WindowSessionCalls(const std::unique_ptr<WindowSession>& session) : area(session) {}
  ~WindowSessionCalls() = default;

 private:
  const std::unique_ptr<WindowSession>& area;
};
