// The program's parallel-task pool ends its worker threads before the
// program returns from its entry, so no thread of it is still winding down
// while the process's exit handlers run.

#include <gtest/gtest.h>

#include <oneapi/tbb/parallel_for.h>

#include <atomic>
#include <filesystem>
#include <iterator>

#include "app/startup/worker_pool_join.h"
#include "fresh_process.h"

namespace {

long threadsOfThisProcess() {
  const std::filesystem::directory_iterator tasks("/proc/self/task");
  return std::distance(begin(tasks), end(tasks));
}

// Runs parallel work while a pool join is held: whether only the calling
// thread is left once the join is dropped.
bool onlyTheCallerIsLeftAfterParallelWork() {
  std::atomic<int> ran{0};
  {
    const WorkerPoolJoin pool;
    oneapi::tbb::parallel_for(0, 10000, [&ran](int) { ran.fetch_add(1, std::memory_order_relaxed); });
  }
  return ran.load() == 10000 && threadsOfThisProcess() == 1;
}

TEST(WorkerPoolJoin, NoWorkerThreadOutlivesTheJoin) {
  // A process of its own: other tests' threads would be counted too.
  EXPECT_IN_FRESH_PROCESS(onlyTheCallerIsLeftAfterParallelWork());
}

}  // namespace
