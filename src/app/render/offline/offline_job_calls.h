#pragma once
// The application's offline job (the state, the job, its batches and the run's exit) members: TirselApp takes them from here, and each
// hands the call to AppOfflineJob.

#include <memory>

#include "app/render/offline/app_offline_job.h"

class OfflineJobCalls {
 public:
  // The state, the offline job and the tasks: see AppOfflineJob (render/offline/app_offline_job.h).
  int state() const { return area->state(); }
  const OfflineRenderTaskInfo& currentOfflineJob() const { return area->job(); }
  std::optional<int> requestedExit() const { return area->requestedExit(); }
  // Drops the tasks left and ends a run that closes after its work with
  // code 1, as a failed task does.
  void failConsoleRun() { area->failTask({}); }
  // Offline render batches: see AppOfflineJob (render/offline/app_offline_job.h).
  void onStartBatchOfflineRendering() { area->startBatch(); }
  void onEndBatchOfflineRendering() { area->endBatch(); }
  bool offlineJobRunning() const { return area->running(); }
  bool sequenceRunning() const { return area->sequenceRunning(); }

 protected:
  // The owner's AppOfflineJob, bound before it is made; called only once it is.
  explicit OfflineJobCalls(const std::unique_ptr<AppOfflineJob>& owned) : area(owned) {}
  ~OfflineJobCalls() = default;

 private:
  const std::unique_ptr<AppOfflineJob>& area;
};
