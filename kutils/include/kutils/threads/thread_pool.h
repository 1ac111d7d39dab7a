#pragma once
// The worker-thread pool through which the suite hands out parallel work:
// data-parallel jobs that run on N workers while the caller waits, and
// long-running procedures started on one worker without waiting.

#include "kutils/plugin_api/plugin_base.h"

namespace KUtils {

class MultiThreaded;
class ThreadProcedure;
class ProgressCallback;
class ThreadData;
template <class T, int BlockSize>
class SequenceST;
template <class Record, int TerminatedState, class ThreadList>
class MemoryTrackedDefaultImpl;

// The tag-data provider of a pool: gathers the allocation-tag names used on
// its workers (records in state 2 have terminated).
using ThreadTagDataProviderImpl = MemoryTrackedDefaultImpl<ThreadData, 2, SequenceST<ThreadData*, 10>>;

class ThreadManager : public PluginBase {
 public:
  // Stops and forgets every worker; the pool stays usable and creates new
  // workers on the next call. `force` gives up on workers that do not end.
  virtual void terminateThreads(bool force) = 0;
  // Runs the job on `numThreads` workers (0: the default count) and blocks
  // until all have returned; returns the job's stop word (0 when nothing
  // stopped it). `progress` may be null; a non-zero `reportProgress` sums the
  // workers' progress counters and reports them through it.
  virtual int runJob(int numThreads, MultiThreaded* job, ProgressCallback* progress, int reportProgress) = 0;
  // 0 normal, 1 below normal, 2 idle; applies to workers handed work afterwards.
  virtual void setThreadPriority(int priorityIndex) = 0;
  // Runs the procedure with the argument on one worker and returns 0 at once.
  virtual int startThread(ThreadProcedure* procedure, void* argument, int threadIndex) = 0;
  virtual int startThread(ThreadProcedure* procedure, void* argument) = 0;
  // Stack size in bytes of workers created afterwards (0: the default).
  virtual void setStackSize(int bytes) = 0;
  // On a worker of this pool, the thread index of its current or last work;
  // -1 on any other thread.
  virtual int getCurrentThreadIndex() const = 0;
  virtual ThreadTagDataProviderImpl* getTagDataProvider() { return nullptr; }
};

}  // namespace KUtils
