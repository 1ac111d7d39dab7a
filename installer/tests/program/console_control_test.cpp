// Console events reach the dialog manager from a thread of their own.

#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "console_interrupt.h"
#include "dialog_manager.h"
#include "input_provider.h"
#include "program_entry.h"
#include "recording_ui.h"

namespace {

TEST(ConsoleControlConcurrency, SignalsQueueACancelRequestForTheWalk) {
  RecordingUI ui;
  DialogManager manager(nullptr, &ui, nullptr);
  ConsoleInterrupt::take();
  {
    const ConsoleControl control;
    // Without a manager the event is taken and nothing is queued.
    kill(getpid(), SIGHUP);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(ConsoleInterrupt::take());
    setCurrentDialogManager(&manager);
    // One signal at a time: the console thread may post the second after the
    // first take, so each is awaited and taken on its own.
    for (const int signal : {SIGINT, SIGTERM}) {
      kill(getpid(), signal);
      pollfd ready{ConsoleInterrupt::descriptor(), POLLIN, 0};
      EXPECT_EQ(poll(&ready, 1, 2000), 1) << signal;
      EXPECT_TRUE(ConsoleInterrupt::take()) << signal;
      EXPECT_FALSE(ConsoleInterrupt::take()) << signal;
    }
    setCurrentDialogManager(nullptr);
  }
  // Ctrl-Break and unknown events are left to the default handling.
  EXPECT_FALSE(consoleControlHandler(1));
  EXPECT_TRUE(consoleControlHandler(5));
}

// A prompt waiting for input handles a queued event on its own thread: the
// front-end's cancel question runs there and may close the input.
TEST(ConsoleControlConcurrency, AWaitingPromptHandlesTheEventOnItsThread) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  User user(false, fds[0], stdout);
  std::thread::id handledOn;
  user.setInterruptHandler([&] {
    handledOn = std::this_thread::get_id();
    user.abort();
  });
  std::thread poster([] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ConsoleInterrupt::post();
  });
  char answer[16] = "";
  testing::internal::CaptureStdout();
  EXPECT_FALSE(user.askText("Name", answer, sizeof answer, "", "", true));
  testing::internal::GetCapturedStdout();
  poster.join();
  EXPECT_EQ(handledOn, std::this_thread::get_id());
  close(fds[0]);
  close(fds[1]);
}

}  // namespace
