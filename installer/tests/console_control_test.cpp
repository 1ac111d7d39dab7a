// Console events reach the dialog manager from a thread of their own.

#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

#include "dialog_manager.h"
#include "program_entry.h"
#include "recording_ui.h"

namespace {

class AgreeingUI : public RecordingUI {
 public:
  bool showCancelInformation() override {
    ++asked;
    return true;
  }
  std::atomic<int> asked{0};
};

bool waitUntil(const std::function<bool()>& done) {
  for (int i = 0; i < 200 && !done(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  return done();
}

TEST(ConsoleControlConcurrency, SignalsAskTheCurrentManagerToCancel) {
  AgreeingUI ui;
  DialogManager manager(nullptr, &ui, nullptr);
  {
    const ConsoleControl control;
    // Without a manager the event is taken and nothing else happens.
    kill(getpid(), SIGHUP);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(ui.asked.load(), 0);
    setCurrentDialogManager(&manager);
    for (const int signal : {SIGINT, SIGTERM}) kill(getpid(), signal);
    EXPECT_TRUE(waitUntil([&] { return ui.asked.load() == 2; }));
    EXPECT_TRUE(manager.cancelled());
    setCurrentDialogManager(nullptr);
  }
  // Ctrl-Break and unknown events are left to the default handling.
  EXPECT_FALSE(consoleControlHandler(1));
  EXPECT_TRUE(consoleControlHandler(5));
}

}  // namespace
