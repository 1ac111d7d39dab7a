#include "kutils/threads/multithreaded.h"

#include <xmmintrin.h>

#include <algorithm>

#include "kutils/threads/thread_pool.h"

namespace KUtils {
namespace {

// Claims per worker over a job's items: a claim takes 1/(workers x this) of
// what is left.
constexpr int32_t kRunsPerWorker = 4;

}  // namespace

int32_t MultiThreadedFor::run(std::atomic<int32_t>* stop, std::atomic<int32_t>* progress, uint32_t threadIndex,
                              int32_t numThreads) {
  // Items are claimed in runs that shrink with what is left: a share of the
  // rest per worker. Fine-grained jobs then pay one claim on the shared
  // counter per run rather than per item, and the last claims, one item each,
  // let the workers finish together; a job of one item per worker still
  // takes one claim per worker.
  const int32_t divisor = std::max(numThreads, 1) * kRunsPerWorker;
  int32_t first = nextItem.load(std::memory_order_relaxed);
  while (stop->load(std::memory_order_relaxed) == 0) {
    int32_t count = 0;
    do {
      if (first >= itemCount) return stop->load();
      count = std::max((itemCount - first) / divisor, int32_t{1});
    } while (!nextItem.compare_exchange_weak(first, first + count, std::memory_order_relaxed));
    const int32_t end = first + count;
    for (int32_t item = first; item < end && stop->load(std::memory_order_relaxed) == 0; ++item) {
      processItem(item, stop, threadIndex, numThreads);
      // The counter is this worker's alone: a plain store, without a locked add.
      progress->store(progress->load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
    }
    first = nextItem.load(std::memory_order_relaxed);
  }
  return stop->load();
}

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
  job->nextItem.exchange(0);
  return runMultiThreaded(static_cast<MultiThreaded*>(job), pool, numThreads, progress, reportProgress);
}

}  // namespace KUtils
