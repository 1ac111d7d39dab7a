#include "kldx/accel/task_workers.h"

#include <tbb/parallel_for.h>
#include <tbb/partitioner.h>
#include <tbb/task_arena.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace kldx {

void startTaskWorkers() {
  using Clock = std::chrono::steady_clock;
  const int threads = tbb::this_task_arena::max_concurrency();
  const auto giveUp = Clock::now() + std::chrono::seconds(1);
  std::atomic<int> joined{0};
  // One item a thread, each held until all have joined: the scheduler must
  // bring in every worker it has to run them.
  tbb::parallel_for(
      0, threads, 1,
      [&](int) {
        joined.fetch_add(1);
        while (joined.load() < threads && Clock::now() < giveUp) std::this_thread::yield();
      },
      tbb::simple_partitioner{});
}

}  // namespace kldx
