/*
 * Runs jobs on real worker threads and checks their order, their number and when callers block. A
 * job takes a slot from acquireSlot(), goes in through submit() under a JobGroup and ends in the
 * group's JobProc on a worker. The tests read the recorded results without a lock, which is sound
 * only after wait() has returned.
 */
#include "kutils/klimg/job_queue.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <mutex>
#include <vector>

namespace {

class RecordingProc : public JobProc {
 public:
  int32_t execute(int32_t, int32_t, void* context) override {
    // Several workers can be in here at once, and push_back on the shared vector needs the lock.
    std::lock_guard<std::mutex> guard(mutex);
    order.push_back(static_cast<int>(reinterpret_cast<intptr_t>(context)));
    return 0;
  }
  std::mutex mutex;
  std::vector<int> order;
};

TEST(JobQueueConcurrency, OneWorkerFinishesInSubmissionOrder) {
  RecordingProc proc;
  JobGroup group(&proc);
  JobQueue queue;
  ASSERT_TRUE(queue.setThreadManager(nullptr));
  ASSERT_TRUE(queue.start(1, 0));
  for (int i = 0; i < 200; ++i) queue.submit(group, queue.acquireSlot(), reinterpret_cast<void*>(static_cast<intptr_t>(i)));
  queue.wait(group);
  EXPECT_EQ(0, group.pending.load());
  ASSERT_EQ(200u, proc.order.size());
  for (int i = 0; i < 200; ++i) EXPECT_EQ(i, proc.order[static_cast<size_t>(i)]);
  EXPECT_TRUE(queue.stop());
}

TEST(JobQueueConcurrency, TenThousandJobsOnFourWorkers) {
  RecordingProc proc;
  JobGroup group(&proc);
  JobQueue queue;
  ASSERT_TRUE(queue.start(4, 2));
  EXPECT_FALSE(queue.start(4, 2)) << "a second user only counts";
  EXPECT_FALSE(queue.setThreadManager(nullptr)) << "no change while started";
  for (int i = 0; i < 10000; ++i) queue.submit(group, queue.acquireSlot(), reinterpret_cast<void*>(static_cast<intptr_t>(i)));
  EXPECT_FALSE(queue.stop()) << "the first stop leaves the workers running";
  for (int i = 0; i < 10; ++i) queue.submit(group, queue.acquireSlot(), nullptr);
  queue.wait(group);
  EXPECT_EQ(10010u, proc.order.size());
  // start() was called twice, so this second stop() is the one that ends the workers and returns
  // true; a third finds nothing to stop.
  EXPECT_TRUE(queue.stop());
  EXPECT_FALSE(queue.stop());
}

TEST(JobQueueConcurrency, AcquireWaitsForAFreeSlotAndWaitOnIdleGroupReturns) {
  class BlockingProc : public JobProc {
   public:
    int32_t execute(int32_t, int32_t, void*) override {
      gate.wait();
      return 0;
    }
    std::shared_future<void> gate;
  } proc;
  std::promise<void> open;
  proc.gate = open.get_future().share();
  JobGroup group(&proc);
  JobQueue queue;
  queue.wait(group);
  EXPECT_EQ(0, group.pending.load());
  ASSERT_TRUE(queue.start(1, 0));  // two slots
  queue.submit(group, queue.acquireSlot(), nullptr);
  // The only worker is stuck at the gate with the first slot, and this call takes the second. The
  // third acquireSlot() therefore blocks until held is released, and then gets that same slot
  // number.
  const int32_t held = queue.acquireSlot();
  auto third = std::async(std::launch::async, [&] { return queue.acquireSlot(); });
  EXPECT_EQ(std::future_status::timeout, third.wait_for(std::chrono::milliseconds(50)));
  queue.releaseSlot(held);
  const int32_t again = third.get();
  EXPECT_EQ(held, again);
  queue.releaseSlot(again);
  open.set_value();
  queue.wait(group);
  EXPECT_TRUE(queue.stop());
}

}  // namespace
