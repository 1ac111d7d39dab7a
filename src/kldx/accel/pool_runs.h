#pragma once
// Walks over many cold records in runs on the worker pool: each record is
// scattered over the heap, so a walk waits on memory far more than it
// computes, and several walkers wait side by side.
#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>

#include "kutils/multithreaded.h"
#include "kutils/thread_manager.h"

namespace kldx {

// Calls `run(first, end)` for items [0, count) in runs of `perRun`, on the
// pool's workers when there is a pool and more than one run, else in turn
// on this thread (the pool's runner would leave this thread's
// floating-point mode set to flush denormals). Runs write only their own
// items' results.
template <class Run>
void forEachRun(KUtils::ThreadManager* pool, size_t count, size_t perRun, const Run& run) {
  const size_t runs = (count + perRun - 1) / perRun;
  const auto runAt = [&](size_t r) { run(r * perRun, std::min(count, (r + 1) * perRun)); };
  if (!pool || runs < 2) {
    for (size_t r = 0; r < runs; ++r) runAt(r);
    return;
  }
  class Job final : public KUtils::MultiThreadedFor {
   public:
    explicit Job(const decltype(runAt)& at) : at_(at) {}
    void processItem(int32_t item, std::atomic<int32_t>*, uint32_t, int32_t) override {
      at_(static_cast<size_t>(item));
    }

   private:
    const decltype(runAt)& at_;
  } job(runAt);
  const auto items = static_cast<int32_t>(runs);
  KUtils::runMultiThreaded(&job, pool, items, std::min<int32_t>(items, KUtils::getDefaultNumThreads()), nullptr, 0);
}

}  // namespace kldx
