#pragma once
// The application's task queue: records are numbered as they arrive and run
// in order on the GUI thread, once per idle tick; a record whose handler is
// not ready yet stays at the head and holds back the ones behind it.

#include <atomic>
#include <deque>
#include <functional>
#include <memory>

#include "app/startup/task_info.h"

class TaskQueue {
 public:
  // Runs one record; true when it is finished, false to retry it on a later
  // tick.
  using Handler = std::function<bool(BaseTaskInfo&)>;

  // Numbers the record unless it has a number; continue and cancel records
  // go to the front, all others to the back. A render record becomes
  // queued.
  void add(std::shared_ptr<BaseTaskInfo> task);

  // Runs the head records until one is not finished or the queue is empty.
  // The handler may empty the queue.
  void process(const Handler& handler);

  // Takes a number for a record made elsewhere (the command server numbers
  // its own records on its thread).
  int takeTaskId() { return nextTaskId.fetch_add(1); }

  void clear() { tasks.clear(); }
  bool empty() const { return tasks.empty(); }
  size_t size() const { return tasks.size(); }
  const BaseTaskInfo& head() const { return *tasks.front(); }
  // The number of the last finished record; -1 before any.
  int lastProcessedTaskId() const { return lastProcessed.load(); }

 private:
  std::deque<std::shared_ptr<BaseTaskInfo>> tasks;
  std::atomic<int> nextTaskId{0};
  std::atomic<int> lastProcessed{-1};
};
