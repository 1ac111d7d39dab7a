/*
 * Tests objects whose bodies run on threads pooled in a cache: starting, stopping, reuse of
 * threads and priorities. TestThread records what happens to it and uses two events: its body sets
 * bodyStarted once it runs, and a stop request sets m_stop to let the body end. A test that reads
 * the body's records first waits for bodyStarted or for a stop. A test with its own cache declares
 * it before the thread objects, so that they are stopped and destroyed while the cache still
 * exists.
 */
#include "morvo_networking/threads.h"

#include <gtest/gtest.h>
#include <linux/capability.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

#include "morvo_networking/err.h"
#include "morvo_networking/oneshotevent.h"
#include "morvo_networking_private/sys.h"

namespace Morvo {
namespace {

using namespace std::chrono_literals;

// A body that runs until it is asked to stop (or returns at once).
class TestThread : public LongLivedThread {
 public:
  explicit TestThread(LongLivedThreadCache* cache, bool returnAtOnce = false)
      : LongLivedThread(cache), m_returnAtOnce(returnAtOnce) {}
  // The stop has to happen in this destructor. Later, in the base class, m_stop would be gone
  // while the body still used it, and onStopRequested() would no longer reach this class.
  ~TestThread() override { stop(true, nullptr); }

  // These are atomic because the pooled thread and the test's thread both access them.
  std::atomic<int> runs{0};
  std::atomic<int> stopRequests{0};
  std::atomic<uint32_t> bodyTid{0};
  std::atomic<void*> lastStopData{nullptr};
  // Plain bools are enough for the three switches: the tests change them only while no body runs.
  bool failInitialize = false;
  bool failWithError = false;
  bool stopFromInside = false;
  // Set after bodyTid and runs are written, so both are valid once a wait returns. It stays set
  // until reset, so a test that waits for a second run must use waitAndReset() for the first.
  OneShotEvent bodyStarted;

 protected:
  // The two switches cover both ways to fail: failWithError returns false with an error of its
  // own, failInitialize returns false and leaves err untouched.
  mgbool initialize(Err& err, void*) override {
    if (failWithError) MORVO_ERR(err, ErrFile, "cannot");
    return !failInitialize && !failWithError;
  }
  void run() override {
    bodyTid = Networking::sys::currentThreadId();
    ++runs;
    if (stopFromInside) stop(true, nullptr);
    bodyStarted.set();
    if (m_returnAtOnce) return;
    // The stop request may arrive before the body gets here, as it does with stopFromInside, so
    // the event has to keep the signal.
    m_stop.wait();
    // Without the reset, the next run of this object would find the event still set and end at
    // once.
    m_stop.reset();
  }
  void onStopRequested(const StopInfo& info) override {
    ++stopRequests;
    lastStopData = info.stopData;
    // Set last, so the request is fully recorded before the body can end.
    m_stop.set();
  }

 private:
  bool m_returnAtOnce;
  OneShotEvent m_stop;
};

TEST(LongLivedThreadConcurrency, StartTwiceRunsOneBody) {
  LongLivedThreadCache cache;
  TestThread thread(&cache);
  Err err;
  ASSERT_TRUE(thread.start(err, nullptr));
  // Starting a running object succeeds without effect; the run count below stays at 1.
  EXPECT_TRUE(thread.start(err, nullptr));
  thread.bodyStarted.wait();
  uint32_t tid = 0;
  EXPECT_TRUE(thread.isThreadRunning(&tid));
  EXPECT_EQ(tid, thread.bodyTid.load());
  int marker = 0;
  // The address only serves as a recognizable value, to show that stop() hands its data through to
  // onStopRequested().
  thread.stop(true, &marker);
  EXPECT_EQ(thread.runs.load(), 1);
  EXPECT_EQ(thread.stopRequests.load(), 1);
  EXPECT_EQ(thread.lastStopData.load(), &marker);
  EXPECT_FALSE(thread.isThreadRunning(&tid));
  // For an object that is not running, the ID is overwritten with ~0u rather than left at its old
  // value.
  EXPECT_EQ(tid, ~0u);
}

TEST(LongLivedThreadConcurrency, WaitingStopMakesTheObjectStartableOnTheSamePooledThread) {
  LongLivedThreadCache cache;
  TestThread thread(&cache);
  Err err;
  ASSERT_TRUE(thread.start(err, nullptr));
  thread.bodyStarted.waitAndReset();
  const uint32_t first = thread.bodyTid;
  thread.stop(true, nullptr);
  // The count is read without polling: a waiting stop returns only when the pooled thread is idle
  // again.
  EXPECT_EQ(cache.idleThreadCount(), 1);
  ASSERT_TRUE(thread.start(err, nullptr));
  thread.bodyStarted.wait();
  EXPECT_EQ(thread.bodyTid.load(), first);
  EXPECT_EQ(thread.runs.load(), 2);
}

TEST(LongLivedThreadConcurrency, StopWithoutWaitingBlocksTheNextStart) {
  LongLivedThreadCache cache;
  TestThread thread(&cache);
  Err err;
  ASSERT_TRUE(thread.start(err, nullptr));
  thread.stop(false, nullptr);
  while (cache.idleThreadCount() == 0) std::this_thread::sleep_for(1ms);
  // The loop above has seen the thread become idle, so the body is over. The start is refused all
  // the same, because nobody has waited for the end yet; the waiting stop below lifts this.
  EXPECT_FALSE(thread.start(err, nullptr));
  EXPECT_EQ(err.getCode(), ErrSystem);
  EXPECT_FALSE(err.needReport());
  thread.stop(true, nullptr);
  // A fresh Err is needed, since start() does nothing when it is given one that already holds an
  // error.
  Err again;
  EXPECT_TRUE(thread.start(again, nullptr));
}

TEST(LongLivedThreadConcurrency, StopBeforeStartDoesNothing) {
  LongLivedThreadCache cache;
  TestThread thread(&cache);
  // An object that never started gets no stop request, and it can still be started afterwards.
  thread.stop(true, nullptr);
  EXPECT_EQ(thread.stopRequests.load(), 0);
  Err err;
  EXPECT_TRUE(thread.start(err, nullptr));
}

TEST(LongLivedThreadConcurrency, FailedInitializeReportsAndLeavesTheObjectStartable) {
  LongLivedThreadCache cache;
  TestThread thread(&cache);
  thread.failInitialize = true;
  Err err;
  EXPECT_FALSE(thread.start(err, nullptr));
  // initialize() gave no reason, so start() supplies this general error. In the second attempt
  // below, the error set by initialize() itself is kept.
  EXPECT_EQ(err.getCode(), ErrNotInitialized);
  EXPECT_STREQ(err.getErrMsg(), "initialize() returned unspecified error");

  thread.failInitialize = false;
  thread.failWithError = true;
  Err own;
  EXPECT_FALSE(thread.start(own, nullptr));
  EXPECT_EQ(own.getCode(), ErrFile);
  EXPECT_EQ(thread.runs.load(), 0);

  thread.failWithError = false;
  Err ok;
  EXPECT_TRUE(thread.start(ok, nullptr));
  thread.bodyStarted.wait();
  EXPECT_EQ(thread.runs.load(), 1);
}

TEST(LongLivedThreadConcurrency, StopFromInsideTheBodyDoesNotWaitForItself) {
  LongLivedThreadCache cache;
  TestThread thread(&cache);
  thread.stopFromInside = true;
  Err err;
  ASSERT_TRUE(thread.start(err, nullptr));
  // The body sets this event after its own call of stop(), so the wait ends only if that call
  // returned instead of waiting for its own body.
  thread.bodyStarted.wait();
  thread.stop(true, nullptr);
  EXPECT_EQ(thread.stopRequests.load(), 1);
}

TEST(LongLivedThreadConcurrency, FreedIdleThreadsAreCreatedAgainOnDemand) {
  LongLivedThreadCache cache;
  TestThread thread(&cache, true);
  Err err;
  ASSERT_TRUE(thread.start(err, nullptr));
  // The body ends by itself; the waiting stop ensures that its thread is back in the cache before
  // the idle threads are counted.
  thread.stop(true, nullptr);
  EXPECT_EQ(cache.idleThreadCount(), 1);
  cache.freeIdleThreads();
  EXPECT_EQ(cache.idleThreadCount(), 0);
  ASSERT_TRUE(thread.start(err, nullptr));
  thread.stop(true, nullptr);
  EXPECT_EQ(cache.idleThreadCount(), 1);
  EXPECT_EQ(thread.runs.load(), 2);
}

TEST(LongLivedThreadConcurrency, StopAllEndsEveryRunningBody) {
  LongLivedThreadCache cache;
  // The objects are held by pointer because their atomics cannot be moved, which a growing vector
  // would require.
  std::vector<std::unique_ptr<TestThread>> threads;
  Err err;
  for (int i = 0; i < 5; ++i) {
    threads.push_back(std::make_unique<TestThread>(&cache));
    ASSERT_TRUE(threads.back()->start(err, nullptr));
  }
  int marker = 0;
  // Some bodies may not have reached their wait yet, as the loop does not wait for bodyStarted.
  // stopAll() returns once all five threads are idle.
  cache.stopAll(&marker);
  EXPECT_EQ(cache.idleThreadCount(), 5);
  for (const auto& thread : threads) {
    EXPECT_FALSE(thread->isThreadRunning());
    EXPECT_EQ(thread->lastStopData.load(), &marker);
  }
}

TEST(LongLivedThreadConcurrency, PriorityActsOnThePooledThread) {
  LongLivedThreadCache cache;
  TestThread thread(&cache);
  EXPECT_EQ(thread.getThreadPriority(), LongLivedThread::Priority_Normal);
  Err err;
  ASSERT_TRUE(thread.start(err, nullptr));
  thread.bodyStarted.wait();
  thread.setThreadPriority(LongLivedThread::Priority_Low);
  EXPECT_EQ(thread.getThreadPriority(), LongLivedThread::Priority_Low);
  // A value that is no known priority is ignored, so Low stays. The valid steps in this test only
  // go down, which Linux permits without privileges.
  thread.setThreadPriority(static_cast<LongLivedThread::Priority>(7));
  EXPECT_EQ(thread.getThreadPriority(), LongLivedThread::Priority_Low);
  thread.setThreadPriority(LongLivedThread::Priority_Lowest);
  EXPECT_EQ(thread.getThreadPriority(), LongLivedThread::Priority_Lowest);
}

TEST(LongLivedThreadConcurrency, AReusedThreadStartsAtNormalPriority) {
  LongLivedThreadCache cache;
  Err err;
  {
    TestThread lowered(&cache);
    ASSERT_TRUE(lowered.start(err, nullptr));
    lowered.bodyStarted.wait();
    lowered.setThreadPriority(LongLivedThread::Priority_Lowest);
    EXPECT_EQ(lowered.getThreadPriority(), LongLivedThread::Priority_Lowest);
  }
  // The end of the block has stopped the first object and freed its thread. Whether that thread is
  // raised again and reused, or replaced because raising is refused, the new body must run at
  // normal priority.
  TestThread next(&cache);
  ASSERT_TRUE(next.start(err, nullptr));
  next.bodyStarted.wait();
  EXPECT_EQ(next.getThreadPriority(), LongLivedThread::Priority_Normal);
}

// While it lives, the calling thread may not raise a thread's priority, as
// in an unprivileged process: no CAP_SYS_NICE, and a nice limit of 0.
class NoRaising {
 public:
  NoRaising() {
    // Version 3 of this call splits the capabilities over two 32-bit entries, hence the arrays of
    // two. Threads created while the set is lowered inherit it.
    syscall(SYS_capget, &m_header, m_saved);
    __user_cap_data_struct lowered[2] = {m_saved[0], m_saved[1]};
    // Only the effective bit is cleared. The capability stays permitted, which is what lets the
    // destructor switch it on again.
    lowered[CAP_TO_INDEX(CAP_SYS_NICE)].effective &= ~CAP_TO_MASK(CAP_SYS_NICE);
    syscall(SYS_capset, &m_header, lowered);
    getrlimit(RLIMIT_NICE, &m_limit);
    // The lowest nice value allowed is 20 minus the soft limit. With 0 that is 20, beyond the
    // maximum of 19, so no raise is possible. The hard limit is kept so that the soft one can be
    // restored.
    const rlimit none{0, m_limit.rlim_max};
    setrlimit(RLIMIT_NICE, &none);
  }
  ~NoRaising() {
    setrlimit(RLIMIT_NICE, &m_limit);
    syscall(SYS_capset, &m_header, m_saved);
  }
  NoRaising(const NoRaising&) = delete;
  NoRaising& operator=(const NoRaising&) = delete;

 private:
  // The 0 is the thread ID and stands for the calling thread.
  __user_cap_header_struct m_header{_LINUX_CAPABILITY_VERSION_3, 0};
  __user_cap_data_struct m_saved[2] = {};
  rlimit m_limit{};
};

TEST(LongLivedThreadConcurrency, ARefusedRaiseIsReportedAndTheThreadIsNotReused) {
  LongLivedThreadCache cache;
  NoRaising unprivileged;
  Err err;
  uint32_t loweredThread = 0;
  {
    TestThread lowered(&cache);
    ASSERT_TRUE(lowered.start(err, nullptr));
    lowered.bodyStarted.wait();
    loweredThread = lowered.bodyTid;
    lowered.setThreadPriority(LongLivedThread::Priority_Lowest);
    lowered.setThreadPriority(LongLivedThread::Priority_Normal);
    // Lowering worked but raising back was refused, so the reported priority is the one really in
    // force.
    EXPECT_EQ(lowered.getThreadPriority(), LongLivedThread::Priority_Lowest);
  }
  EXPECT_EQ(cache.idleThreadCount(), 1);
  TestThread next(&cache);
  ASSERT_TRUE(next.start(err, nullptr));
  next.bodyStarted.wait();
  EXPECT_NE(next.bodyTid.load(), loweredThread);
  EXPECT_EQ(next.getThreadPriority(), LongLivedThread::Priority_Normal);
  // The lowered thread was idle a moment ago. A count of 0 shows that it was dropped from the
  // cache, not left there while a new one was created.
  EXPECT_EQ(cache.idleThreadCount(), 0);
}

TEST(LongLivedThreadConcurrency, DefaultCacheServesObjectsWithoutCache) {
  TestThread thread(nullptr, true);
  Err err;
  ASSERT_TRUE(thread.start(err, nullptr));
  thread.stop(true, nullptr);
  EXPECT_EQ(thread.runs.load(), 1);
  // No local cache ends the pooled thread here, so the test asks for the unused ones to be
  // released.
  LongLivedThread::releaseUnusedStandaloneThreads();
}

TEST(LongLivedThread, StartWithAnErrorAlreadyHeldDoesNothing) {
  LongLivedThreadCache cache;
  TestThread thread(&cache);
  Err err;
  MORVO_ERR(err, ErrFile, "earlier");
  EXPECT_FALSE(thread.start(err, nullptr));
  EXPECT_STREQ(err.getErrMsg(), "earlier");
  // No idle thread means that start() gave up before it created one.
  EXPECT_EQ(cache.idleThreadCount(), 0);
}

}  // namespace
}  // namespace Morvo
