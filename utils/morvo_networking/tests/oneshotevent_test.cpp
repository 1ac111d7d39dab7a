/*
 * Exercises the one-shot event: waking a waiter on another thread, copies that share one event, a
 * notify handler that replaces the normal result of an operation, and the process-wide pool that
 * events take slots from. A separate test checks that the yielding lock guard excludes other
 * threads. The pool test compares slot counts across the whole process, so events created or
 * destroyed elsewhere while it runs would shift its numbers.
 */
#include "morvo_networking/oneshotevent.h"

#include <gtest/gtest.h>

#include <memory>
#include <thread>
#include <vector>

#include "morvo_networking/err.h"
#include "morvo_networking/networking_context.h"
#include "morvo_networking_private/event_pool.h"

namespace Morvo {
namespace {

TEST(OneShotEventConcurrency, SetOnOneThreadWakesAnother) {
  OneShotEvent event;
  EXPECT_FALSE(event.check());
  std::thread setter([&] { event.set(); });
  EXPECT_TRUE(event.wait());
  setter.join();
  EXPECT_TRUE(event.check());
  EXPECT_TRUE(event.waitAndReset());
  EXPECT_FALSE(event.check());
}

TEST(OneShotEventConcurrency, SharedEventOutlivesItsFirstOwner) {
  auto first = std::make_unique<OneShotEvent>();
  OneShotEvent sharer(*first);
  first->set();
  first.reset();
  EXPECT_TRUE(sharer.check());
  std::thread waiter([&] { sharer.reset(); });
  waiter.join();
  EXPECT_FALSE(sharer.check());
}

TEST(OneShotEvent, HandlerDecidesTheResult) {
  OneShotEvent event;
  // Answers a wait with false without blocking, so the wait below returns although nothing has set
  // the event; other operations go on as usual.
  auto handler = [](OneShotEvent*, OneShotEventNotifyType type, void*) {
    return type == OneShotNotify_Wait ? OneShotResult_SkipFalse : OneShotResult_Perform;
  };
  Err err;
  EXPECT_TRUE(event.installNotifyHandler(err, handler, nullptr));
  EXPECT_FALSE(event.wait());
  EXPECT_TRUE(event.set());
  EXPECT_TRUE(event.check());
  EXPECT_FALSE(event.installNotifyHandler(err, handler, nullptr));
  EXPECT_EQ(err.getCode(), ErrAlreadyDone);
  OneShotEvent::NotifyHandler installed = nullptr;
  EXPECT_TRUE(event.getInstalledNotifyHandler(&installed, nullptr));
  EXPECT_NE(installed, nullptr);
}

TEST(OneShotEvent, PoolServesUpTo384EventsThenHandlesOfTheirOwn) {
  Err err;
  Networking::NetworkingContext::initializeProcess(err);  // the pool works once the library started
  const int before = detail::oneShotEventPoolSlotsInUse();
  {
    std::vector<std::unique_ptr<OneShotEvent>> events;
    // 400 events are 16 more than the pool holds, so the last one works without a slot, while the
    // first one's slot is free for reuse once it goes.
    for (int i = 0; i < 400; ++i) events.push_back(std::make_unique<OneShotEvent>());
    EXPECT_EQ(detail::oneShotEventPoolSlotsInUse(), 384);
    events.back()->set();
    EXPECT_TRUE(events.back()->check());
    events.front().reset();
    EXPECT_EQ(detail::oneShotEventPoolSlotsInUse(), 383);
    OneShotEvent reused;
    EXPECT_EQ(detail::oneShotEventPoolSlotsInUse(), 384);
    EXPECT_FALSE(reused.check());
  }
  EXPECT_EQ(detail::oneShotEventPoolSlotsInUse(), before);
}

TEST(YieldingLockGuardConcurrency, BacksOffWhileTheOwnerWordNamesAnotherThread) {
  std::atomic<uint64_t> owner{0};
  YieldingLock lock;
  lock.ownerWord = &owner;
  int counter = 0;
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&] {
      for (int i = 0; i < 1000; ++i) {
        YieldingLockGuard guard(lock);
        ++counter;
      }
    });
  for (auto& thread : threads) thread.join();
  // The counter is a plain int: two threads inside the guard at once could lose an increment and
  // end below 4 * 1000.
  EXPECT_EQ(counter, 4000);
}

}  // namespace
}  // namespace Morvo
