#pragma once
// Job interfaces of the worker-thread pool and the call that runs a job on a
// pool or, without one, in the calling thread.

#include <atomic>
#include <cstddef>
#include <cstdint>

namespace KUtils {

// The line size that keeps words written by one thread off the lines others
// read (x86-64).
inline constexpr size_t kCacheLine = 64;

class ThreadManager;
class ProgressCallback;

// A data-parallel job: `run` executes on N workers at once.
class MultiThreaded {
 public:
  virtual ~MultiThreaded() = default;
  // One worker's share. `stop` is the job's stop word: non-zero asks the
  // worker to stop taking work. `progress` is this worker's progress counter.
  virtual int32_t run(std::atomic<int32_t>* stop, std::atomic<int32_t>* progress, uint32_t threadIndex,
                      int32_t numThreads) = 0;
  // A name for the worker thread while it runs the job, or null.
  virtual const char* getName() const { return nullptr; }

  // Added by the pool to the workers' counters when it reports progress.
  int32_t progressBase = 0;
  // Reset by the pool before a run, set to the callback's abort code, and
  // returned after the run. Every worker reads it for each item, so it keeps
  // a cache line of its own, apart from what workers write.
  alignas(kCacheLine) std::atomic<int32_t> stopWord{0};
};

// A job over items 0..itemCount-1, handed out first come first served in
// ascending runs that shrink to single items as the job ends.
class MultiThreadedFor : public MultiThreaded {
 public:
  int32_t run(std::atomic<int32_t>* stop, std::atomic<int32_t>* progress, uint32_t threadIndex,
              int32_t numThreads) final;
  // Runs concurrently on all workers: touches only item-local data or data it
  // guards itself.
  virtual void processItem(int32_t item, std::atomic<int32_t>* stop, uint32_t threadIndex, int32_t numThreads) = 0;

  // The one word every worker writes, on a line of its own; the count that
  // every worker reads follows on another.
  alignas(kCacheLine) std::atomic<int32_t> nextItem{0};
  alignas(kCacheLine) int32_t itemCount = 0;
};

// A long-running procedure started on one worker without waiting.
class ThreadProcedure {
 public:
  virtual ~ThreadProcedure() = default;
  virtual void run(void* argument) = 0;
  virtual const char* getName() const { return nullptr; }
};

// Sets the calling thread's SSE control word as the pool's workers run:
// status flags cleared, all exceptions masked, flush-to-zero and
// denormals-are-zero on, rounding mode kept.
void setWorkerFloatingPointMode();

// Runs the job over `itemCount` items on the pool (which may be null: then in
// the calling thread, as thread 0 of 1). Returns the job's stop word.
int32_t runMultiThreaded(MultiThreadedFor* job, ThreadManager* pool, int32_t itemCount, int32_t numThreads,
                         ProgressCallback* progress, int32_t reportProgress);
int32_t runMultiThreaded(MultiThreaded* job, ThreadManager* pool, int32_t numThreads, ProgressCallback* progress,
                         int32_t reportProgress);

}  // namespace KUtils
