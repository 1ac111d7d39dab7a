// The scheduler: exact chunks, every index once, worker indices, bodies run
// once per worker, every worker running at once, and failures reaching the
// waiting caller.
#include "harnel/scheduler.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "harnel/detail/race_annotations.h"
#include "harnel/stop_exception.h"

#ifdef HARNEL_THREAD_SANITIZER
// The system's oneTBB is not instrumented, so ThreadSanitizer cannot see
// its queues order the copies of task objects it makes: accesses in its own
// code are not checked, while the hand-offs to our code are announced.
extern "C" __attribute__((visibility("default"))) const char* __tsan_default_suppressions() {
  return Harnel::Detail::kOneTbbRaceSuppressions;
}
#endif

namespace {

class HarnelSchedulerConcurrency : public testing::TestWithParam<int> {};

TEST_P(HarnelSchedulerConcurrency, ParallelForTouchesEveryIndexOnceInExactChunks) {
  Harnel::Scheduler scheduler(GetParam());
  constexpr int64_t count = 1'000'003;
  constexpr int64_t grain = 6400;
  std::vector<std::atomic<int>> touched(count);
  std::atomic<int> badChunks{0};
  std::atomic<int> badWorkers{0};
  auto task = Harnel::parallelFor(scheduler, 0, count, grain, [&](int64_t begin, int64_t end) {
    if (begin % grain != 0 || (end - begin != grain && end != count)) ++badChunks;
    const int32_t worker = Harnel::Task::getWorkerThreadIndex();
    if (worker < 0 || worker >= scheduler.parallelWorkerThreadsCount()) ++badWorkers;
    if (Harnel::Scheduler::getWorkerThreadScheduler() != &scheduler) ++badWorkers;
    for (int64_t i = begin; i < end; ++i) touched[static_cast<size_t>(i)].fetch_add(1, std::memory_order_relaxed);
  });
  task->wait();
  EXPECT_EQ(badChunks.load(), 0);
  EXPECT_EQ(badWorkers.load(), 0);
  int64_t wrong = 0;
  for (const auto& t : touched) wrong += t.load() != 1;
  EXPECT_EQ(wrong, 0);
}

TEST_P(HarnelSchedulerConcurrency, AsyncEvalMaxThreadsRunsOncePerWorker) {
  Harnel::Scheduler scheduler(GetParam());
  std::atomic<int> runs{0};
  Harnel::asyncEvalMaxThreads(scheduler, [&] { ++runs; })->wait();
  EXPECT_EQ(runs.load(), GetParam());
}

// Every worker counted is a thread that runs: each body waits for all the
// others to start, which only succeeds when the workers run at once (also
// with more workers than processors).
TEST_P(HarnelSchedulerConcurrency, AllWorkersRunAtOnce) {
  Harnel::Scheduler scheduler(GetParam());
  std::atomic<int> started{0};
  std::atomic<int> metAll{0};
  Harnel::asyncEvalMaxThreads(scheduler, [&] {
    ++started;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (started.load() < GetParam() && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    if (started.load() == GetParam()) ++metAll;
  })->wait();
  EXPECT_EQ(metAll.load(), GetParam());
}

TEST_P(HarnelSchedulerConcurrency, StopExceptionInsideAParallelForReachesWait) {
  Harnel::Scheduler scheduler(GetParam());
  auto task = Harnel::parallelFor(scheduler, 0, 100000, 100, [](int64_t begin, int64_t) {
    if (begin == 51200) Harnel::Detail::throwStopException("ScatterCore/ScatterCore", 849);
  });
  try {
    task->wait();
    FAIL() << "wait returned normally";
  } catch (const Harnel::StopException& stop) {
    EXPECT_EQ(stop.path(), "ScatterCore/ScatterCore");
    EXPECT_EQ(stop.line(), 849);
  }
  // The scheduler stays usable after a failed task.
  std::atomic<int> ran{0};
  Harnel::asyncEval(scheduler, [&] { ++ran; })->wait();
  EXPECT_EQ(ran.load(), 1);
}

INSTANTIATE_TEST_SUITE_P(Workers, HarnelSchedulerConcurrency, testing::Values(1, 2, 16));

TEST(HarnelScheduler, NoWorkerSchedulerOffTheWorkers) {
  EXPECT_EQ(Harnel::Scheduler::getWorkerThreadScheduler(), nullptr);
  EXPECT_EQ(Harnel::Task::getWorkerThreadIndex(), -1);
  Harnel::Scheduler scheduler(2);
  Harnel::Scheduler* inside = nullptr;
  Harnel::asyncEval(scheduler, [&] { inside = Harnel::Scheduler::getWorkerThreadScheduler(); })->wait();
  EXPECT_EQ(inside, &scheduler);
}

TEST(HarnelScheduler, StopExceptionFromAFunctorTaskReachesWait) {
  auto task = Harnel::asyncEval(Harnel::Scheduler::getDefaultScheduler(),
                                [] { Harnel::Detail::throwStopException("ScatterCore/ScatterMisc", 102); });
  EXPECT_THROW(task->wait(), Harnel::StopException);
  // A second wait reports the same failure.
  EXPECT_THROW(task->wait(), Harnel::StopException);
}

TEST(HarnelScheduler, ExecutionMarkersNestPerThread) {
  Harnel::Scheduler::pushExecutionStack(7);
  Harnel::Scheduler::pushExecutionStack(9);
  EXPECT_EQ(Harnel::Scheduler::executionStack(), (std::vector<uint64_t>{7, 9}));
  Harnel::Scheduler::popExecutionStack();
  Harnel::Scheduler::popExecutionStack();
  Harnel::Scheduler::popExecutionStack();  // more pops than pushes do nothing
  EXPECT_TRUE(Harnel::Scheduler::executionStack().empty());
}

TEST(HarnelScheduler, EmptyRangeRunsNoChunk) {
  Harnel::Scheduler scheduler(2);
  std::atomic<int> chunks{0};
  Harnel::parallelFor(scheduler, 5, 5, 10, [&](int64_t, int64_t) { ++chunks; })->wait();
  EXPECT_EQ(chunks.load(), 0);
}

}  // namespace
