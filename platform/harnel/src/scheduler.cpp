#include "harnel/scheduler.h"

#include <thread>

namespace Harnel {

namespace {
thread_local Scheduler* currentScheduler = nullptr;
thread_local std::vector<uint64_t> executionMarkers;
thread_local int32_t workerIndex = -1;
// The scheduler whose arena the thread is in.
thread_local Scheduler* arenaScheduler = nullptr;
}  // namespace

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

void Task::wait() {
  std::unique_lock<std::mutex> lock(mutex_);
  finished_.wait(lock, [this] { return done_; });
  if (failure_) std::rethrow_exception(failure_);
}

bool Task::done() const {
  const std::lock_guard<std::mutex> lock(mutex_);
  return done_;
}

int32_t Task::getWorkerThreadIndex() {
  return currentScheduler ? workerIndex : -1;
}

Scheduler::Scheduler(int32_t workerCount)
    : workers_(std::max<int32_t>(workerCount, 1)), arena_(workers_, 0), numbering_(*this, arena_, workers_) {}

Scheduler::WorkerNumbering::WorkerNumbering(Scheduler& scheduler, tbb::task_arena& arena, int32_t workers)
    : tbb::task_scheduler_observer(arena), scheduler_(scheduler), taken_(static_cast<size_t>(workers), false) {
  Detail::announceRelease(this);
  observe(true);
}

Scheduler::WorkerNumbering::~WorkerNumbering() {
  observe(false);
  Detail::announceAcquire(this);
}

void Scheduler::WorkerNumbering::on_scheduler_entry(bool) {
  const Detail::HandOffScope handOff(this, this);
  arenaScheduler = &scheduler_;
  // The arena admits at most `workers` threads at once, so a number is free.
  const std::lock_guard<std::mutex> lock(mutex_);
  for (size_t i = 0; i < taken_.size(); ++i) {
    if (!taken_[i]) {
      taken_[i] = true;
      workerIndex = static_cast<int32_t>(i);
      return;
    }
  }
}

void Scheduler::WorkerNumbering::on_scheduler_exit(bool) {
  const Detail::HandOffScope handOff(this, this);
  const std::lock_guard<std::mutex> lock(mutex_);
  if (workerIndex >= 0 && static_cast<size_t>(workerIndex) < taken_.size()) taken_[static_cast<size_t>(workerIndex)] = false;
  workerIndex = -1;
  arenaScheduler = nullptr;
}

Scheduler& Scheduler::getDefaultScheduler() {
  static Scheduler scheduler(static_cast<int32_t>(std::max(1u, std::thread::hardware_concurrency())));
  return scheduler;
}

Scheduler& Scheduler::highPriorityInstance() { return getDefaultScheduler(); }

Scheduler* Scheduler::getWorkerThreadScheduler() { return currentScheduler; }

void Scheduler::submit(const SharedPtr<Task>& task, int32_t, int32_t) {
  {
    const std::lock_guard<std::mutex> lock(pendingMutex_);
    pending_.push_back(task);
  }
  // One run for each submitted task; the job holds nothing of its own.
  arena_.enqueue([] { arenaScheduler->runNextTask(); });
}

void Scheduler::runNextTask() {
  SharedPtr<Task> task;
  {
    const std::lock_guard<std::mutex> lock(pendingMutex_);
    task = std::move(pending_.front());
    pending_.pop_front();
  }
  const WorkerScope scope(this);
  task->run(*this);
}

void Scheduler::pushExecutionStack(uint64_t tag) { executionMarkers.push_back(tag); }

void Scheduler::popExecutionStack() {
  if (!executionMarkers.empty()) executionMarkers.pop_back();
}

const std::vector<uint64_t>& Scheduler::executionStack() { return executionMarkers; }

Scheduler::WorkerScope::WorkerScope(Scheduler* scheduler) : previous_(currentScheduler) {
  currentScheduler = scheduler;
}

Scheduler::WorkerScope::~WorkerScope() { currentScheduler = previous_; }

}  // namespace Harnel
