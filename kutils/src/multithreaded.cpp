/*
 * Runs a job on a thread pool, or on the calling thread when there is none; item jobs share one
 * atomic counter from which workers draw indices until it reaches itemCount or stop is set.
 */
#include "kutils/multithreaded.h"

#include <xmmintrin.h>

#include "kutils/thread_pool.h"

namespace KUtils {

int32_t MultiThreadedFor::run(std::atomic<int32_t>* stop, std::atomic<int32_t>* progress, uint32_t threadIndex,
                              int32_t numThreads) {
  while (stop->load(std::memory_order_relaxed) == 0) {
    const int32_t item = nextItem.fetch_add(1);
    if (item >= itemCount) break;
    processItem(item, stop, threadIndex, numThreads);
    // The counter is this worker's alone: a plain store, without a locked add.
    progress->store(progress->load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
  }
  return stop->load();
}

// Clears the sticky exception flags, masks all exceptions and turns on flush-to-zero and
// denormals-are-zero; the rounding mode is kept.
void setWorkerFloatingPointMode() { _mm_setcsr((_mm_getcsr() & ~0x3Fu) | 0x9FC0u); }

int32_t runMultiThreaded(MultiThreaded* job, ThreadManager* pool, int32_t numThreads, ProgressCallback* progress,
                         int32_t reportProgress) {
  if (pool) return pool->runJob(numThreads, job, progress, reportProgress);
  setWorkerFloatingPointMode();
  std::atomic<int32_t> stop{0};
  std::atomic<int32_t> counter{0};
  return job->run(&stop, &counter, 0, 1);
}

int32_t runMultiThreaded(MultiThreadedFor* job, ThreadManager* pool, int32_t itemCount, int32_t numThreads,
                         ProgressCallback* progress, int32_t reportProgress) {
  job->itemCount = itemCount;
  // Starts the count again at 0 so that a job object can be run more than once.
  job->nextItem.exchange(0);
  return runMultiThreaded(static_cast<MultiThreaded*>(job), pool, numThreads, progress, reportProgress);
}

}  // namespace KUtils
