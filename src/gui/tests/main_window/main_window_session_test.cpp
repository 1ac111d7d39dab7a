/*
 * Checks how the main window reaches its session dialogs, from the menu entry and from the handler
 * for a finished start. The scripted host supplies a session state and text, the window turns them
 * into dialog calls or a warning box, and the tests read back what was recorded. The recording
 * dialogs are moved into the window's seams, so their counts live in the fixture, where a test can
 * still reach them.
 */
#include <gtest/gtest.h>

#include <QAction>
#include <QMenu>
#include <QMenuBar>

#include "gui/review_session_dialogs.h"
#include "main_window_fixture.h"

namespace {

struct SessionDialogCalls {
  int newShown = 0, closed = 0, resets = 0;
  std::vector<std::pair<QString, bool>> infos;
};

class RecordingSessionDialogs final : public ReviewSessionDialogs {
 public:
  explicit RecordingSessionDialogs(SessionDialogCalls& calls) : calls(calls) {}
  void showNewSession() override { ++calls.newShown; }
  void closeNewSession() override { ++calls.closed; }
  void resetNewSession() override { ++calls.resets; }
  void showSessionInfo(const QString& text, bool hosting) override { calls.infos.emplace_back(text, hosting); }

 private:
  SessionDialogCalls& calls;
};

class MainWindowSession : public gui_test::MainWindowTest {
 protected:
  // The recorder has to be in the seams before makeWindow takes them by move; host state can be
  // set later, as both tests do.
  TirselMainWindow& makeSessionWindow() {
    props.setDalmoEnabled(true);
    WindowSeams seams = scriptedSeams();
    seams.sessionDialogs = std::make_unique<RecordingSessionDialogs>(sessions);
    return makeWindow(std::move(seams));
  }
  SessionDialogCalls sessions;
};

TEST_F(MainWindowSession, TheEntryShowsTheRunningSessionOrTheStartDialog) {
  TirselMainWindow& main = makeSessionWindow();
  QAction* entry = menuEntry(main.mainMenuBar()->actions()[0]->menu(), "&Dalmo Session");
  ASSERT_NE(entry, nullptr);
  host.sessionText = "https://review.local/dalmo/?s=7";
  // States 2 and 3 show the session text, with hosting true for 2 and false for 3. States 0 and 1
  // each open the start dialog, hence two infos in this order and a newShown of 2.
  for (const int state : {2, 3, 0, 1}) {
    host.sessionState = state;
    entry->trigger();
  }
  EXPECT_EQ(sessions.infos, (std::vector<std::pair<QString, bool>>{{host.sessionText, true}, {host.sessionText, false}}));
  EXPECT_EQ(sessions.newShown, 2);
}

TEST_F(MainWindowSession, TheEndOfAStartClosesTheDialogOrSaysWhy) {
  struct FinishCase {
    int event;
    int state;
    const char* controllerText;
    const char* warning;  // empty: none
    int closed;
    bool info;
  };
  const char* generic = "Unable to start a new session. Please check the log for more information.";
  // With event 0 the state decides: 2 and 3 close the dialog, 2 also shows the info, while 0 and 1
  // warn, using the controller's text if there is one and the generic text if not. Event 2 warns
  // even in state 2, and event 1 does neither.
  const FinishCase table[] = {
      {2, 2, "", generic, 0, false},
      {0, 1, "The server refused the session.", "The server refused the session.", 0, false},
      {0, 0, "", generic, 0, false},
      {0, 3, "", "", 1, false},
      {0, 2, "https://review.local/dalmo/?s=9", "", 1, true},
      {1, 0, "", "", 0, false},
  };
  TirselMainWindow& main = makeSessionWindow();
  for (const FinishCase& row : table) {
    // One window serves the whole table, so both records are emptied per row; otherwise the counts
    // would add up.
    sessions = {};
    boxes.clear();
    host.sessionState = row.state;
    host.sessionText = row.controllerText;
    main.onNewDalmoSessionFinish(row.event);
    if (*row.warning) {
      ASSERT_EQ(boxes.size(), 1U) << row.event << "/" << row.state;
      EXPECT_EQ(boxes[0].title, "Dalmo Session Error");
      EXPECT_EQ(boxes[0].text, row.warning);
      EXPECT_EQ(boxes[0].icon, QMessageBox::Warning);
    } else {
      EXPECT_TRUE(boxes.empty()) << row.event << "/" << row.state;
    }
    EXPECT_EQ(sessions.closed, row.closed) << row.event << "/" << row.state;
    EXPECT_EQ(sessions.infos.size(), row.info ? 1U : 0U) << row.event << "/" << row.state;
    EXPECT_EQ(sessions.resets, 1) << row.event << "/" << row.state;  // usable again
  }
}

}  // namespace
