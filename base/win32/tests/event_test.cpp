#include "win32/event.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

using namespace std::chrono_literals;
using win32::Event;

TEST(Event, InitialStateAndTimedWait) {
  Event unsignalled(Event::Reset::Manual);
  EXPECT_FALSE(unsignalled.waitFor(1ms));
  Event signalled(Event::Reset::Manual, true);
  EXPECT_TRUE(signalled.waitFor(0ms));
}

TEST(Event, AutoResetLetsOneWaitThroughPerSignal) {
  Event event(Event::Reset::Auto);
  event.set();
  EXPECT_TRUE(event.waitFor(0ms));
  EXPECT_FALSE(event.waitFor(0ms));
}

TEST(Event, ManualResetStaysSignalledUntilReset) {
  Event event(Event::Reset::Manual);
  event.set();
  EXPECT_TRUE(event.waitFor(0ms));
  EXPECT_TRUE(event.waitFor(0ms));
  event.reset();
  EXPECT_FALSE(event.waitFor(0ms));
}

TEST(EventConcurrency, ManualSetReleasesEveryWaiter) {
  Event event(Event::Reset::Manual);
  std::atomic<int> released{0};
  std::vector<std::thread> waiters;
  for (int i = 0; i < 4; ++i) {
    waiters.emplace_back([&] {
      event.wait();
      released.fetch_add(1);
    });
  }
  event.set();
  for (auto& t : waiters) t.join();
  EXPECT_EQ(released.load(), 4);
}

TEST(EventConcurrency, AutoSetReleasesOneWaiterPerSignal) {
  Event event(Event::Reset::Auto);
  std::atomic<int> released{0};
  std::vector<std::thread> waiters;
  for (int i = 0; i < 3; ++i) {
    waiters.emplace_back([&] {
      event.wait();
      released.fetch_add(1);
    });
  }
  for (int signals = 1; signals <= 3; ++signals) {
    event.set();
    while (released.load() < signals) std::this_thread::yield();
    std::this_thread::sleep_for(5ms);
    EXPECT_EQ(released.load(), signals);
  }
  for (auto& t : waiters) t.join();
}
