#include "win32/critical_section.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

using win32::CriticalSection;

TEST(CriticalSection, OwnerMayEnterAgain) {
  CriticalSection section(2000);
  section.enter();
  EXPECT_TRUE(section.tryEnter());
  section.leave();
  section.leave();
}

TEST(CriticalSectionConcurrency, OtherThreadWaitsUntilEveryEntryIsLeft) {
  CriticalSection section;
  section.enter();
  section.enter();
  bool entered = true;
  std::thread([&] { entered = section.tryEnter(); }).join();
  EXPECT_FALSE(entered);
  section.leave();
  std::thread([&] { entered = section.tryEnter(); }).join();
  EXPECT_FALSE(entered);
  section.leave();
  std::thread([&] {
    entered = section.tryEnter();
    if (entered) section.leave();
  }).join();
  EXPECT_TRUE(entered);
}

TEST(CriticalSectionConcurrency, SpinningSectionExcludesOtherThreads) {
  CriticalSection section(2000);
  long counter = 0;
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 10000; ++i) {
        std::lock_guard guard(section);
        ++counter;
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(counter, 40000);
}
