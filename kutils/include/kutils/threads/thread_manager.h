#pragma once
// The worker-thread pool. Workers are created lazily, kept after their work
// ends and reused until the pool is stopped. Each job's workers are spread
// over the processor groups and NUMA nodes, run at the pool's priority, are
// named after their work, use the workers' floating-point mode and are
// attached to the renderer core's per-thread memory data under the allocation
// tag of the thread that handed out the work.

#include <sys/types.h>

#include <atomic>
#include <cstdint>

#include "kutils/system/locks.h"
#include "kutils/threads/memory_tracked.h"
#include "kutils/containers/sequence.h"
#include "kutils/threads/thread_pool.h"
#include "kutils/system/thread_topology.h"

namespace KUtils {

class CompletionRecord;

// The provider's operations are instantiated with the thread records, in the
// pool's own source.
extern template class MemoryTrackedDefaultImpl<ThreadData, 2, SequenceST<ThreadData*, 10>>;

class WinThreadManager final : public ThreadManager, public ThreadTagDataProviderImpl {
 public:
  // `tracker` may be null (no tag gathering).
  explicit WinThreadManager(MemoryTracker* tracker);
  ~WinThreadManager() override;

  void terminateThreads(bool force) override;
  int runJob(int numThreads, MultiThreaded* job, ProgressCallback* progress, int reportProgress) override;
  void setThreadPriority(int priorityIndex) override;
  int startThread(ThreadProcedure* procedure, void* argument, int threadIndex) override;
  int startThread(ThreadProcedure* procedure, void* argument) override;
  void setStackSize(int bytes) override;
  int getCurrentThreadIndex() const override;
  ThreadTagDataProviderImpl* getTagDataProvider() override { return this; }

 private:
  // Reserves an idle worker or starts a new one, with a reference the
  // caller releases; null when no thread could be started.
  ThreadData* acquireWorker(ProgressCallback* progress);
  ThreadData* startWorker();
  void determineTopology(ProgressCallback* progress);
  void placeWorker(ThreadData* worker, ProcessorSlotWalker& slots) const;

  // Set at construction from the environment: whether workers may be placed
  // by NUMA node masks, and by processor groups.
  bool useNodeMasks_ = false;
  bool useGroups_ = false;
  std::atomic<bool> topologyKnown_{false};
  ProcessorTopology topology_;

  SequenceST<ThreadData*, 10> threads_;
  SequenceST<CompletionRecord, 10> completions_;
  CriticalSection poolLock_;
  // Set under poolLock_ while terminateThreads runs: no worker is handed out
  // or started then, so shares of jobs started meanwhile run on their caller.
  bool terminating_ = false;
  std::atomic<int> priorityIndex_{0};
  std::atomic<int> stackSize_{0};
};

// A new pool bound to the renderer core's global memory tracker; the caller
// owns it.
ThreadManager* newThreadManager();

// The number of workers of a job run with thread count 0: KELO_NUM_THREADS
// when above 0, else the processor count. Determined once per process.
int getDefaultNumThreads();
// The processor count: with `ignoreGroups` the processors the process may
// run on; else all online processors (by NUMA node unless
// KELO_THREADS_IGNORE_NUMA is set).
int getNumProcessors(bool ignoreGroups);
// The priority index (0 normal, 1 below normal, 2 idle) of a thread, from its
// nice value: 0 or below, 1 to 18, 19.
int getThreadPriorityIndex(pid_t threadId);

}  // namespace KUtils
