/*
 * Runs tasks on a oneTBB arena and lets each running task find its scheduler and worker number.
 * Submitting puts the task in a queue and enqueues one arena job, which takes the front task, sets
 * the thread-local state through a WorkerScope and runs it. Task::run stores the outcome that wait
 * hands on. The count in running_ covers queued and running tasks, and the destructor waits for it
 * to reach zero.
 */
#include "harnel/scheduler.h"

#include <set>

#include <tbb/global_control.h>
#include <tbb/info.h>

namespace Harnel {

namespace {
thread_local Scheduler* currentScheduler = nullptr;
thread_local int32_t workerIndex = -1;
thread_local std::vector<uint64_t> executionMarkers;

// oneTBB applies the smallest of several thread limits, so one limit, the
// largest that living schedulers need, stands for them all.
struct ThreadLimit {
  std::mutex mutex;
  std::multiset<size_t> needs;
  std::unique_ptr<tbb::global_control> control;
  size_t current = 0;

  // The caller must hold the mutex. A wanted value of 0 means that no living scheduler needs a
  // raised limit.
  void update() {
    const size_t wanted = needs.empty() ? 0 : *needs.rbegin();
    if (wanted == current) return;
    // The new limit is made before the old one goes, so the limit never
    // drops in between.
    control = wanted ? std::make_unique<tbb::global_control>(tbb::global_control::max_allowed_parallelism, wanted)
                     : nullptr;
    current = wanted;
  }
};

ThreadLimit& threadLimit() {
  static ThreadLimit limit;
  return limit;
}
}  // namespace

// An exception is kept for wait instead of escaping into the arena. It is stored under the same
// lock as done_, so whoever sees the task done also sees its failure.
void Task::run(Scheduler& scheduler) {
  std::exception_ptr failure;
  try {
    execute(scheduler);
  } catch (...) {
    failure = std::current_exception();
  }
  const std::lock_guard<std::mutex> lock(mutex_);
  failure_ = failure;
  done_ = true;
  finished_.notify_all();
}

// Blocks the calling thread without running other tasks meanwhile. Each call on a failed task
// throws the stored exception again.
void Task::wait() {
  std::unique_lock<std::mutex> lock(mutex_);
  finished_.wait(lock, [this] { return done_; });
  if (failure_) std::rethrow_exception(failure_);
}

bool Task::done() const {
  const std::lock_guard<std::mutex> lock(mutex_);
  return done_;
}

int32_t Task::getWorkerThreadIndex() { return currentScheduler ? workerIndex : -1; }

// A count below one becomes one. The arena reserves no slot for outside threads, so its slots are
// open to workers.
Scheduler::Scheduler(int32_t workerCount)
    : workers_(std::max<int32_t>(workerCount, 1)),
      allowance_(workers_),
      numbersTaken_(static_cast<size_t>(workers_), false),
      arena_(workers_, 0) {}

// Asks for one thread more than the workers. With a default concurrency of 8, 7 workers need 8
// threads and no limit, while 8 workers need 9 and register it. Setting threads_ to 0 tells the
// destructor that there is nothing to withdraw.
Scheduler::WorkerAllowance::WorkerAllowance(int32_t workers) : threads_(static_cast<size_t>(workers) + 1) {
  if (threads_ <= static_cast<size_t>(tbb::info::default_concurrency())) {
    threads_ = 0;
    return;
  }
  ThreadLimit& limit = threadLimit();
  const std::lock_guard<std::mutex> lock(limit.mutex);
  limit.needs.insert(threads_);
  limit.update();
}

Scheduler::WorkerAllowance::~WorkerAllowance() {
  if (!threads_) return;
  ThreadLimit& limit = threadLimit();
  const std::lock_guard<std::mutex> lock(limit.mutex);
  // Erasing through an iterator removes one entry; erasing by value would also drop the equal
  // needs of other schedulers.
  limit.needs.erase(limit.needs.find(threads_));
  limit.update();
}

// Must not run inside one of the scheduler's own tasks, because that task is still counted and the
// wait would not end.
Scheduler::~Scheduler() {
  std::unique_lock<std::mutex> lock(pendingMutex_);
  idle_.wait(lock, [this] { return running_ == 0; });
}

Scheduler& Scheduler::getDefaultScheduler() {
  // One worker per processor the process may run on (its affinity), so
  // that the raised thread limit never oversubscribes a restricted process.
  static Scheduler scheduler(std::max(1, tbb::info::default_concurrency()));
  return scheduler;
}

Scheduler& Scheduler::highPriorityInstance() { return getDefaultScheduler(); }

Scheduler* Scheduler::getWorkerThreadScheduler() { return currentScheduler; }

// The two numbers are ignored; tasks are taken from the queue in the order they were added.
void Scheduler::submit(const SharedPtr<Task>& task, int32_t, int32_t) {
  {
    // The task is queued and counted before its job is enqueued, so the job finds a task at the
    // front and the destructor cannot miss it.
    const std::lock_guard<std::mutex> lock(pendingMutex_);
    pending_.push_back(task);
    ++running_;
  }
  // One run for each submitted task.
  arena_.enqueue(Detail::HandedOver([this] { runNextTask(); }));
}

void Scheduler::runNextTask() {
  SharedPtr<Task> task;
  {
    const std::lock_guard<std::mutex> lock(pendingMutex_);
    task = std::move(pending_.front());
    pending_.pop_front();
  }
  {
    const WorkerScope scope(this);
    task->run(*this);
  }
  // Dropping the reference before the count falls means that a task destroyed here is gone before
  // the scheduler can be.
  task.reset();
  // Last: the scheduler may be destroyed as soon as this is seen.
  const std::lock_guard<std::mutex> lock(pendingMutex_);
  if (--running_ == 0) idle_.notify_all();
}

// Hands out the lowest free number, or -1 when all are taken.
int32_t Scheduler::takeWorkerNumber() {
  const std::lock_guard<std::mutex> lock(numbersMutex_);
  for (size_t i = 0; i < numbersTaken_.size(); ++i) {
    if (!numbersTaken_[i]) {
      numbersTaken_[i] = true;
      return static_cast<int32_t>(i);
    }
  }
  return -1;
}

void Scheduler::returnWorkerNumber(int32_t number) {
  const std::lock_guard<std::mutex> lock(numbersMutex_);
  if (number >= 0) numbersTaken_[static_cast<size_t>(number)] = false;
}

// Markers are kept per thread, so a push and its pop must happen on the same thread.
void Scheduler::pushExecutionStack(uint64_t tag) { executionMarkers.push_back(tag); }

void Scheduler::popExecutionStack() {
  if (!executionMarkers.empty()) executionMarkers.pop_back();
}

const std::vector<uint64_t>& Scheduler::executionStack() { return executionMarkers; }

// On a thread already working for this scheduler the scope does nothing, so nested scopes keep
// their worker number. Under another scheduler it saves the outer state and takes a new number.
Scheduler::WorkerScope::WorkerScope(Scheduler* scheduler)
    : scheduler_(scheduler), previous_(currentScheduler), previousIndex_(workerIndex), owner_(currentScheduler != scheduler) {
  if (!owner_) return;
  currentScheduler = scheduler;
  workerIndex = scheduler->takeWorkerNumber();
}

Scheduler::WorkerScope::~WorkerScope() {
  if (!owner_) return;
  // The number goes back before workerIndex is overwritten with the outer one.
  scheduler_->returnWorkerNumber(workerIndex);
  currentScheduler = previous_;
  workerIndex = previousIndex_;
}

}  // namespace Harnel
