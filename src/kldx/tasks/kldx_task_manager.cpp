#include "kldx_task_manager.h"

#include <algorithm>
#include <chrono>
#include <mutex>
#include <new>
#include <semaphore>
#include <thread>
#include <utility>

#include "kutils/threads/multithreaded.h"
#include "kutils/threads/thread_pool.h"

namespace kldx {

// The job that the control thread runs on all execution threads at once.
class AsyncTaskManager::ExecutionThreads final : public KUtils::MultiThreaded {
 public:
  explicit ExecutionThreads(AsyncTaskManager* manager) : manager_(manager) {}

  int32_t run(std::atomic<int32_t>* stop, std::atomic<int32_t>*, uint32_t, int32_t) override {
    manager_->executeJobs(*stop);
    return 0;
  }
  const char* getName() const override { return "kldx AsyncTaskManager Execution Thread"; }

  // Each release lets one sleeping execution thread look for work.
  std::counting_semaphore<> wake{0};

 private:
  AsyncTaskManager* const manager_;
};

class AsyncTaskManager::ControlThread final : public KUtils::ThreadProcedure {
 public:
  explicit ControlThread(AsyncTaskManager* owner) : manager(owner), execution(owner) {}

  // Returns when every execution thread has left its loop.
  void run(void*) override {
    manager->threadManager_->runJob(manager->threadCount_, &execution, nullptr, 1);
    finished.store(true, std::memory_order_release);
  }
  const char* getName() const override { return "kldx AsyncTaskManager Ctrl Thread"; }

  AsyncTaskManager* const manager;
  ExecutionThreads execution;
  // Set last: the manager may destroy this object as soon as it reads true.
  std::atomic<bool> finished{false};
};

AsyncTaskManager::AsyncTaskManager(KUtils::ThreadManager* threadManager, int32_t threadCount)
    : threadManager_(threadManager), threadCount_(std::max(threadCount, 1)) {
  queue_.prev = &queue_;
  queue_.next = &queue_;
  control_ = std::make_unique<ControlThread>(this);
  // Without a control thread nothing ever runs; the manager then only keeps
  // and finally destroys what is submitted.
  if (threadManager_->startThread(control_.get(), nullptr) != 0) control_->finished = true;
}

AsyncTaskManager::~AsyncTaskManager() {
  // The stop word is set again on every round: the thread manager clears it
  // when it starts the job, which may happen after the first set.
  // Each round wakes only the sleepers no wake is on its way to, so the
  // wakes stay counted however long a job keeps the threads running.
  while (!control_->finished.load(std::memory_order_acquire)) {
    control_->execution.stopWord.store(1);
    std::ptrdiff_t wakes = 0;
    {
      KUtils::CriticalSectionGuard guard(lock_);
      while (takeWake()) ++wakes;
    }
    if (wakes > 0) control_->execution.wake.release(wakes);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  control_.reset();

  // No thread is left to run the jobs still queued: they are destroyed, which
  // sets their completion events, so nobody waits for them in vain.
  for (Node* node = queue_.next; node != &queue_;) {
    Node* next = node->next;
    delete node->job;
    node->~Node();
    node = next;
  }
  while (Node* node = freeNodes_) {
    freeNodes_ = node->next;
    node->~Node();
  }
}

int32_t AsyncTaskManager::submit(AsyncTask* job, const char* key) {
  std::unique_lock guard(lock_);
  const int32_t id = nextId_++;
  Node* node = freeNodes_;
  if (node) {
    freeNodes_ = node->next;
  } else {
    node = new (nodePool_.allocate()) Node;
  }
  node->job = job;
  node->id = id;
  // Into the recycled node's own storage: it grows only while the nodes
  // meet keys longer than any they held before.
  node->key.assign(key ? key : "");
  node->prev = queue_.prev;
  node->next = &queue_;
  queue_.prev->next = node;
  queue_.prev = node;
  ++queueLength_;
  // Only when a thread sleeps: busy threads take the job on their own.
  // Released under the lock: once it is left, the job may run and its
  // waiter destroy this manager.
  if (takeWake()) control_->execution.wake.release();
  return id;
}

bool AsyncTaskManager::hasPendingTasks() {
  KUtils::CriticalSectionGuard guard(lock_);
  return queueLength_ > 0 || runningJobs_.read() > 0;
}

void AsyncTaskManager::waitAll(AsyncWaitCallback* callback, int32_t timeoutMs) {
  for (;;) {
    {
      KUtils::CriticalSectionGuard guard(lock_);
      if (runningJobs_.read() == 0 && queueLength_ == 0) return;
    }
    if (callback) callback->onWait();
    // Queued jobs that no thread has taken yet are polled for, not waited on.
    if (runningJobs_.read() > 0) runningJobs_.waitFor(std::chrono::milliseconds(timeoutMs));
  }
}

bool AsyncTaskManager::takeWake() {
  if (sleepingThreads_ <= wakesOutstanding_) return false;
  ++wakesOutstanding_;
  return true;
}

void AsyncTaskManager::wokenUp() {
  --sleepingThreads_;
  --wakesOutstanding_;
}

bool AsyncTaskManager::keyBusy(const Node& node) const {
  for (const Node* running = runningKeyed_; running; running = running->next) {
    if (running->key == node.key) return true;
  }
  return false;
}

AsyncTaskManager::Node* AsyncTaskManager::pop() {
  for (Node* node = queue_.next; node != &queue_; node = node->next) {
    if (!node->key.empty() && keyBusy(*node)) continue;
    node->prev->next = node->next;
    node->next->prev = node->prev;
    node->prev = nullptr;
    node->next = nullptr;
    if (!node->key.empty()) {
      node->next = runningKeyed_;
      runningKeyed_ = node;
    }
    --queueLength_;
    return node;
  }
  return nullptr;
}

void AsyncTaskManager::run(Node& node) {
  AsyncTask* const job = std::exchange(node.job, nullptr);
  job->execute();
  bool wake = false;
  {
    KUtils::CriticalSectionGuard guard(lock_);
    runningJobs_.countDown();
    if (!node.key.empty()) {
      Node** link = &runningKeyed_;
      while (*link != &node) link = &(*link)->next;
      *link = node.next;
      // A job passed over for this key may run now.
      wake = queueLength_ > 0 && takeWake();
    }
    node.next = freeNodes_;
    freeNodes_ = &node;
  }
  if (wake) control_->execution.wake.release();
  job->done();
}

void AsyncTaskManager::executeJobs(const std::atomic<int32_t>& stop) {
  bool asleep = false;
  while (stop.load() == 0) {
    for (;;) {
      Node* node = nullptr;
      bool wake = false;
      {
        KUtils::CriticalSectionGuard guard(lock_);
        // Woken: no longer counted, in the same hold as the next look; the
        // wake that woke this thread is taken.
        if (std::exchange(asleep, false)) wokenUp();
        if (queueLength_ > 0) node = pop();
        if (!node) {
          // Counted before the lock is left: a submission from then on sees
          // a sleeper and releases a wake, which stays until a sleeper waits
          // for it (whichever does looks at the queue again).
          ++sleepingThreads_;
          asleep = true;
          break;
        }
        if (runningJobs_.arm(1) == 0) runningJobs_.countUp();
        // Jobs passed over for a busy key, or queued while every sleeper
        // was being woken, may still want a thread: pass a wake on while
        // work is left.
        wake = queueLength_ > 0 && takeWake();
      }
      if (wake) control_->execution.wake.release();
      run(*node);
    }
    control_->execution.wake.acquire();
  }
  if (asleep) {
    KUtils::CriticalSectionGuard guard(lock_);
    wokenUp();
  }
}

}  // namespace kldx
