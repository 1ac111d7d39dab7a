#pragma once
// The library's scheduler over a oneTBB arena of a fixed number of worker
// threads. Tasks are submitted and waited for; an exception thrown by a
// task's body is kept and rethrown by `wait`. A parallel-for hands its body
// chunks of exactly `grain` indices (the last one shorter), so results never
// depend on how many workers run.
#include <algorithm>
#include <condition_variable>
#include <deque>
#include <cstdint>
#include <exception>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>
#include <tbb/partitioner.h>
#include <tbb/task_arena.h>

#include "harnel/containers.h"
#include "harnel/detail/race_annotations.h"
#include "harnel/worker_pool_join.h"

namespace Harnel {

class Scheduler;

class Task {
 public:
  virtual ~Task() = default;
  // Blocks until the body has run; rethrows what the body threw.
  void wait();
  bool done() const;
  // The index of the calling worker thread, below the scheduler's
  // parallelWorkerThreadsCount; -1 off the workers.
  static int32_t getWorkerThreadIndex();

 protected:
  virtual void execute(Scheduler& scheduler) = 0;

 private:
  friend class Scheduler;
  void run(Scheduler& scheduler);

  mutable std::mutex mutex_;
  std::condition_variable finished_;
  bool done_ = false;
  std::exception_ptr failure_;
};

class Scheduler {
 public:
  explicit Scheduler(int32_t workerCount);
  // Waits for the submitted tasks to finish.
  ~Scheduler();
  Scheduler(const Scheduler&) = delete;
  Scheduler& operator=(const Scheduler&) = delete;

  // The process's scheduler, one worker per hardware thread; the high
  // priority instance is the same one.
  static Scheduler& getDefaultScheduler();
  static Scheduler& highPriorityInstance();
  // The scheduler whose task the calling thread runs; null off the workers.
  static Scheduler* getWorkerThreadScheduler();

  int32_t parallelWorkerThreadsCount() const { return workers_; }
  // Priorities and worker hints are accepted and not used: every task
  // starts as soon as a worker is free.
  void submit(const SharedPtr<Task>& task, int32_t priority = 4, int32_t workerHint = -2);

  // Markers around task bodies, per thread.
  static void pushExecutionStack(uint64_t tag);
  static void popExecutionStack();
  static const std::vector<uint64_t>& executionStack();

  // Runs `chunkBody(begin, end)` over [begin, end) in chunks of `grain`
  // on this scheduler's workers and returns when all are done.
  template <typename ChunkBody>
  void parallelChunks(int64_t begin, int64_t end, int64_t grain, ChunkBody&& chunkBody);

 private:
  friend class Task;
  // Marks the calling thread as running a task of this scheduler and gives
  // it a worker number for the outermost such scope. The arena admits at
  // most `workers` threads at once, so a number is always free.
  class WorkerScope {
   public:
    explicit WorkerScope(Scheduler* scheduler);
    ~WorkerScope();
    WorkerScope(const WorkerScope&) = delete;
    WorkerScope& operator=(const WorkerScope&) = delete;

   private:
    Scheduler* scheduler_;
    Scheduler* previous_;
    int32_t previousIndex_;
    bool owner_;
  };

  // Runs the oldest submitted task; called on the arena's threads.
  void runNextTask();
  int32_t takeWorkerNumber();
  void returnWorkerNumber(int32_t number);

  // Declared first, dropped last: once the arena and the thread limit are
  // gone, the last scheduler of the process waits for the pool's threads.
  WorkerPoolJoin poolJoin_;
  int32_t workers_;
  // oneTBB admits one worker fewer than the processors the process may run
  // on, keeping one for the application's thread; an arena's threads are
  // all workers (the caller only waits), so while a scheduler with as many
  // workers as processors or more lives, the limit is raised to admit them.
  class WorkerAllowance {
   public:
    explicit WorkerAllowance(int32_t workers);
    ~WorkerAllowance();
    WorkerAllowance(const WorkerAllowance&) = delete;
    WorkerAllowance& operator=(const WorkerAllowance&) = delete;

   private:
    // 0: oneTBB's own limit admits them.
    size_t threads_;
  };
  WorkerAllowance allowance_;
  // Submitted tasks wait here rather than in oneTBB's queue, so the hand-off
  // goes through a lock every checker sees.
  std::mutex pendingMutex_;
  std::deque<SharedPtr<Task>> pending_;
  int32_t running_ = 0;  // submitted and not finished
  std::condition_variable idle_;
  std::mutex numbersMutex_;
  std::vector<bool> numbersTaken_;
  tbb::task_arena arena_;
};

namespace Detail {
// `body(begin, end)` over the index range in chunks of `grain`; `Body` may
// be a reference type.
template <typename Body>
class ParallelForTask final : public Task {
 public:
  ParallelForTask(int64_t begin, int64_t end, int64_t grain, Body body)
      : begin_(begin), end_(end), grain_(grain), body_(std::forward<Body>(body)) {}

 protected:
  void execute(Scheduler& scheduler) override { scheduler.parallelChunks(begin_, end_, grain_, body_); }

 private:
  int64_t begin_, end_, grain_;
  Body body_;
};
}  // namespace Detail

template <typename ChunkBody>
void Scheduler::parallelChunks(int64_t begin, int64_t end, int64_t grain, ChunkBody&& chunkBody) {
  if (end <= begin) return;
  if (getWorkerThreadScheduler() != this) {
    // From outside, the chunks run in a task, so only workers run them.
    auto task = makeSharedPtr<Detail::ParallelForTask<ChunkBody&>>(begin, end, grain, chunkBody);
    submit(task);
    task->wait();
    return;
  }
  grain = std::max<int64_t>(grain, 1);
  const int64_t chunks = (end - begin + grain - 1) / grain;
  char start = 0, finish = 0;
  Detail::announceRelease(&start);
  try {
    arena_.execute([&] {
      tbb::parallel_for(tbb::blocked_range<int64_t>(0, chunks, 1),
                        Detail::HandedOver([&](const tbb::blocked_range<int64_t>& range) {
                          const Detail::HandOffScope handOff(&start, &finish);
                          const WorkerScope scope(this);
                          for (int64_t chunk = range.begin(); chunk != range.end(); ++chunk) {
                            const int64_t first = begin + chunk * grain;
                            chunkBody(first, std::min(end, first + grain));
                          }
                        }),
                        tbb::simple_partitioner());
    });
  } catch (...) {
    // The exception a chunk threw was made before its chunk ended.
    Detail::announceAcquire(&finish);
    throw;
  }
  Detail::announceAcquire(&finish);
}

// One callable as a task.
template <typename Function>
class FunctorTask final : public Task {
 public:
  explicit FunctorTask(Function function) : function_(std::move(function)) {}

 protected:
  void execute(Scheduler&) override { function_(); }

 private:
  Function function_;
};

// Submits `body(begin, end)` over the range and returns the task to wait for.
template <typename Body>
SharedPtr<Task> parallelFor(Scheduler& scheduler, int64_t begin, int64_t end, int64_t grain, Body body) {
  auto task = makeSharedPtr<Detail::ParallelForTask<Body>>(begin, end, grain, std::move(body));
  scheduler.submit(task);
  return task;
}

// Submits one callable as a task.
template <typename Function>
SharedPtr<Task> asyncEval(Scheduler& scheduler, Function function) {
  auto task = makeSharedPtr<FunctorTask<Function>>(std::move(function));
  scheduler.submit(task);
  return task;
}

// Submits a task that runs `function` once per worker thread of the
// scheduler (parallelWorkerThreadsCount times in all).
template <typename Function>
SharedPtr<Task> asyncEvalMaxThreads(Scheduler& scheduler, Function function) {
  auto body = [function = std::move(function)](int64_t begin, int64_t end) {
    for (int64_t i = begin; i < end; ++i) function();
  };
  return parallelFor(scheduler, 0, scheduler.parallelWorkerThreadsCount(), 1, std::move(body));
}

}  // namespace Harnel
