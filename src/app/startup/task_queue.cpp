/*
 * Keeps the records in a deque and runs them from the front, taking a record out only after its
 * handler reports it finished.
 */
#include "app/startup/task_queue.h"

#include <algorithm>

void TaskQueue::add(std::shared_ptr<BaseTaskInfo> task) {
  if (task->taskId < 0) task->taskId = takeTaskId();
  if (task->type == TaskOfflineRender) static_cast<OfflineRenderTaskInfo&>(*task).offlineState = OfflineQueued;
  // Two records put in front run in reverse order of arrival.
  if (task->type == TaskOfflineContinue || task->type == TaskOfflineCancel)
    tasks.push_front(std::move(task));
  else
    tasks.push_back(std::move(task));
}

void TaskQueue::process(const Handler& handler) {
  while (!tasks.empty()) {
    // The handler may add or clear records: keep the head alive and find it
    // again afterwards.
    const std::shared_ptr<BaseTaskInfo> task = tasks.front();
    // A record of an unknown kind counts as finished without reaching the handler.
    const bool known = task->type >= TaskOfflineRender && task->type <= TaskJoinDalmoSession;
    if (known && !handler(*task)) return;
    if (task->taskId >= 0) lastProcessed.store(task->taskId);
    if (const auto it = std::find(tasks.begin(), tasks.end(), task); it != tasks.end()) tasks.erase(it);
  }
}
