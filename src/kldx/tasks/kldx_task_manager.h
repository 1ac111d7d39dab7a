#pragma once
// Runs background jobs on a fixed number of execution threads of the utility
// thread manager. Jobs start in submission order; a job may carry a key, and
// jobs with the same key never run at the same time: a job whose key is busy
// is passed over until the job holding the key has finished, so same-key jobs
// run one after another in submission order.
//
// A control thread runs the execution threads as one job of the thread
// manager; they sleep on a counting wake, which each submission releases
// once while more threads sleep than releases are still to be taken (so a
// burst wakes its threads side by side rather than one after another), and
// take jobs until none is runnable; a woken thread passes a wake on while
// work is left and a sleeper is still unwoken. Destroying the manager stops the
// threads (a thread that is taking jobs first runs every runnable one) and
// destroys the jobs still queued without running them; their destructors set
// their completion events.

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "kldx_async_task.h"
#include "kldx_countdown_event.h"
#include "kutils/system/locks.h"
#include "kutils/storage/pool_allocator.h"

namespace KUtils {
class ThreadManager;
}

namespace kldx {

// Called between the checks of AsyncTaskManager::waitAll, for example to keep
// a user interface responsive.
class AsyncWaitCallback {
 public:
  virtual void onWait() = 0;

 protected:
  ~AsyncWaitCallback() = default;
};

class AsyncTaskManager {
 public:
  // Starts `threadCount` execution threads (at least one) on `threadManager`,
  // which must outlive the manager. Returns at once.
  AsyncTaskManager(KUtils::ThreadManager* threadManager, int32_t threadCount);
  AsyncTaskManager(const AsyncTaskManager&) = delete;
  AsyncTaskManager& operator=(const AsyncTaskManager&) = delete;
  ~AsyncTaskManager();

  // Queues the job, whose ownership passes to the manager until its done(),
  // and returns its id (0, 1, 2, ... per manager). A null or empty key means
  // none. Any thread may submit, also from inside a job.
  int32_t submit(AsyncTask* job, const char* key);

  // Returns when no job is queued and none is executing. Between checks it
  // calls `callback` (may be null) and, while jobs are executing, waits at
  // most `timeoutMs` for the last of them to finish.
  void waitAll(AsyncWaitCallback* callback, int32_t timeoutMs);

  int32_t threadCount() const { return threadCount_; }
  // True while jobs are queued or executing.
  bool hasPendingTasks();

 private:
  // A queued or running job. Nodes are recycled with the text storage of
  // their keys, so that after the first jobs neither a submission nor a
  // finished job allocates or frees a key: the job threads free nothing of
  // the submitting thread's heap.
  struct Node {
    AsyncTask* job = nullptr;
    int32_t id = 0;
    std::string key;  // empty: the job has no key
    Node* prev = nullptr;
    Node* next = nullptr;
  };

  class ControlThread;
  class ExecutionThreads;

  // Under the main lock: the oldest job whose key no running job holds,
  // moved to the running list; null when none is runnable.
  Node* pop();
  // Under the main lock: true when a sleeping thread is to be woken, that
  // is when more threads sleep than wakes are outstanding; one more wake is
  // then outstanding.
  bool takeWake();
  // Under the main lock: a sleeping thread has woken, taking a wake.
  void wokenUp();
  // Under the main lock: whether a running job holds `node`'s key.
  bool keyBusy(const Node& node) const;
  // Executes a popped job and accounts for it.
  void run(Node& node);
  // The execution threads' loop.
  void executeJobs(const std::atomic<int32_t>& stop);

  KUtils::ThreadManager* const threadManager_;
  const int32_t threadCount_;
  std::unique_ptr<ControlThread> control_;
  KUtils::CriticalSection lock_{KUtils::kCriticalSectionSpin};
  int32_t nextId_ = 0;
  CountdownEvent runningJobs_;
  KUtils::PoolAllocator<Node> nodePool_{1000};
  Node queue_;  // sentinel of the circular list; queue_.next is the oldest
  // The keyed jobs executing now (at most one per thread), linked by next.
  Node* runningKeyed_ = nullptr;
  Node* freeNodes_ = nullptr;
  int32_t queueLength_ = 0;
  // Execution threads that found no runnable job and wait for a wake.
  int32_t sleepingThreads_ = 0;
  // Wakes released that no thread has taken yet.
  int32_t wakesOutstanding_ = 0;
};

}  // namespace kldx
