#pragma once
// Walks over many cold records in runs on the worker pool: each record is
// scattered over the heap, so a walk waits on memory far more than it
// computes, and several walkers wait side by side.
#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <mutex>
#include <xmmintrin.h>

#include "kutils/threads/multithreaded.h"
#include "kutils/threads/thread_manager.h"

namespace kldx {

// How many runs of `perRun` items `count` items make.
constexpr size_t runCount(size_t count, size_t perRun) { return (count + perRun - 1) / perRun; }

// Calls `run(first, end)` for items [0, count) in runs of `perRun`, on the
// pool's workers when there is a pool and more than one run, else in turn
// on this thread (the pool's runner would leave this thread's
// floating-point mode set to flush denormals). Every run computes in this
// thread's floating-point mode, so results do not depend on where it ran.
// Runs write only their own items' results.
template <class Run>
void forEachRun(KUtils::ThreadManager* pool, size_t count, size_t perRun, const Run& run) {
  const size_t runs = runCount(count, perRun);
  const auto runAt = [&](size_t r) { run(r * perRun, std::min(count, (r + 1) * perRun)); };
  if (!pool || runs < 2) {
    for (size_t r = 0; r < runs; ++r) runAt(r);
    return;
  }
  // A run's exception is kept and thrown here, as a walk on this thread
  // would throw it: a worker of the pool catches nothing.
  class Job final : public KUtils::MultiThreadedFor {
   public:
    explicit Job(const decltype(runAt)& at) : at_(at) {}
    void processItem(int32_t item, std::atomic<int32_t>*, uint32_t, int32_t) override {
      struct Mode {
        const unsigned own = _mm_getcsr();
        explicit Mode(unsigned wanted) { _mm_setcsr(wanted); }
        ~Mode() { _mm_setcsr(own); }
      } mode(mode_);
      try {
        at_(static_cast<size_t>(item));
      } catch (...) {
        const std::lock_guard lock(failedLock_);
        if (!failed_) failed_ = std::current_exception();
      }
    }
    void rethrow() const {
      if (failed_) std::rethrow_exception(failed_);
    }

   private:
    const decltype(runAt)& at_;
    const unsigned mode_ = _mm_getcsr();
    std::mutex failedLock_;
    std::exception_ptr failed_;
  } job(runAt);
  const auto items = static_cast<int32_t>(runs);
  KUtils::runMultiThreaded(&job, pool, items, std::min<int32_t>(items, KUtils::getDefaultNumThreads()), nullptr, 0);
  job.rethrow();
}

}  // namespace kldx
