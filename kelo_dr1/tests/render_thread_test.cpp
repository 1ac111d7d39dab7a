// The DR thread's message exchange without a network: replies are waited
// for while other records are handled, time-outs, the end of the loop and
// the periodic tick.

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <mutex>
#include <thread>
#include <vector>

#include "kelo_dr1/dr_thread.h"
#include "test_support.h"

namespace {

using namespace KeloDR;
using namespace KeloDRTest;

constexpr int32_t kAsk = 0x4001;
constexpr int32_t kOther = 0x4002;

class ScriptedThread : public Thread {
 public:
  ScriptedThread() {
    DRTimings timings;
    timings.replyMs = 150;
    timings.tickMs = 40;
    timings.waitSliceMs = 5;
    setDRTimings(timings);
  }
  ~ScriptedThread() override { stopThread(); }

  int handleMessage(DRMessage& record) override {
    {
      std::lock_guard<std::mutex> guard(lock);
      handled.push_back(record.type);
    }
    if (record.type == kAsk && replies) {
      postMessage(0, kOther, 1, 0, 0, nullptr, 0);
      // A record that carries the asked type in param1 but is no reply.
      postMessage(0, kOther, kAsk, 0, 0, "x", 1);
      postMessage(0, TM_REPLY_OK, kAsk, 0, 0, "answer", 7);
    }
    return 0;
  }
  void periodicTick() override { ++ticks; }
  std::vector<int32_t> handledTypes() {
    std::lock_guard<std::mutex> guard(lock);
    return handled;
  }

  bool replies = true;
  std::atomic<int> ticks{0};
  std::mutex lock;
  std::vector<int32_t> handled;
};

TEST(DRThreadConcurrency, SendWaitsForTheReplyAndHandlesTheRest) {
  ScriptedThread thread;
  DRMessage reply;
  const KUtils::ErrorCode error = thread.sendMessage(&reply, 0, kAsk, 0, 0, 0, nullptr, 0, 1);
  ASSERT_FALSE(error) << error.toString().ptr();
  EXPECT_EQ(reply.type, TM_REPLY_OK);
  ASSERT_EQ(reply.dataLength, 7);
  EXPECT_STREQ(static_cast<const char*>(reply.data), "answer");
  std::free(reply.data);
  EXPECT_EQ(thread.handledTypes(), (std::vector<int32_t>{kAsk, kOther, kOther}));

  // Without the wait flag the call returns once the message is queued.
  thread.replies = false;
  EXPECT_FALSE(thread.sendMessage(nullptr, 0, kAsk, 0, 0, 0, nullptr, 0, 0));
  EXPECT_EQ(thread.queuedCount(), 1u);
}

TEST(DRThreadConcurrency, NoReplyTimesOut) {
  ScriptedThread thread;
  thread.replies = false;
  const KUtils::ErrorCode error = thread.sendMessage(nullptr, 0, kAsk, 0, 0, 0, nullptr, 0, 1);
  ASSERT_TRUE(error);
  EXPECT_STREQ(error.head()->message, "No response received for the specified timeout of 150");
  EXPECT_STREQ(error.head()->where, "Thread::sendMessage");
}

TEST(DRThreadConcurrency, QuitEndsTheLoopAndLaterRecordsStay) {
  ScriptedThread thread;
  thread.replies = false;
  thread.runThread();
  ASSERT_TRUE(thread.isRunning());
  thread.postMessage(0, kOther, 0, 0, 0, nullptr, 0);
  ASSERT_TRUE(eventually([&] { return thread.handledTypes().size() == 1; }));
  thread.stopThread();
  EXPECT_FALSE(thread.isRunning());
  thread.postMessage(0, kOther, 0, 0, 0, "late", 5);
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(thread.handledTypes().size(), 1u);
}

TEST(DRThreadConcurrency, TickRunsWhenIdleAndUnderTraffic) {
  ScriptedThread thread;
  thread.replies = false;
  thread.runThread();
  EXPECT_TRUE(eventually([&] { return thread.ticks.load() >= 2; })) << "idle";
  // Records keep arriving, every 5 ms, until two more ticks have come (every
  // 40 ms) or a watchdog far beyond that ends the traffic.
  const int before = thread.ticks.load();
  for (int i = 0; i < 2000 && thread.ticks.load() < before + 2; ++i) {
    thread.postMessage(0, kOther, 0, 0, 0, nullptr, 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_GE(thread.ticks.load(), before + 2) << "every 40 ms while records keep arriving";
}

}  // namespace
