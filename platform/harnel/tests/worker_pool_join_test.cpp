// oneTBB's worker threads end when the last holder of the pool lets it go,
// so none of them is still winding down while the process's exit handlers
// run: after a pool join alone, and after the last scheduler of a process.
#include "harnel/worker_pool_join.h"

#include <gtest/gtest.h>

#include <oneapi/tbb/parallel_for.h>

#include <atomic>
#include <filesystem>
#include <iterator>

#include "fresh_process.h"
#include "harnel/scheduler.h"

namespace {

long threadsOfThisProcess() {
  const std::filesystem::directory_iterator tasks("/proc/self/task");
  return std::distance(begin(tasks), end(tasks));
}

constexpr int kIndices = 10000;

bool onlyTheCallerIsLeftAfterAJoin() {
  std::atomic<int> ran{0};
  {
    const Harnel::WorkerPoolJoin pool;
    oneapi::tbb::parallel_for(0, kIndices, [&ran](int) { ran.fetch_add(1, std::memory_order_relaxed); });
  }
  return ran.load() == kIndices && threadsOfThisProcess() == 1;
}

bool onlyTheCallerIsLeftAfterTheLastScheduler() {
  std::atomic<int> ran{0};
  {
    Harnel::Scheduler scheduler(4);
    scheduler.parallelChunks(0, kIndices, 100, [&ran](int64_t begin, int64_t end) {
      ran.fetch_add(static_cast<int>(end - begin), std::memory_order_relaxed);
    });
  }
  return ran.load() == kIndices && threadsOfThisProcess() == 1;
}

// Processes of their own: other tests' threads would be counted too.
TEST(WorkerPoolJoin, NoWorkerThreadOutlivesTheJoin) { EXPECT_IN_FRESH_PROCESS(onlyTheCallerIsLeftAfterAJoin()); }

TEST(WorkerPoolJoin, NoWorkerThreadOutlivesTheLastScheduler) {
  EXPECT_IN_FRESH_PROCESS(onlyTheCallerIsLeftAfterTheLastScheduler());
}

}  // namespace
