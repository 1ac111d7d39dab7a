#pragma once
// The render setup's queue in the configuration file: written with the
// `.pellorn` file, read back into the dialog when one is loaded.

#include <functional>
#include <map>
#include <memory>
#include <vector>

#include "gui/dialogs/render/render_task_ui_data.h"
#include "kldx/config/config_render_tasks.h"
#include "kldx/config/saved_cameras.h"

class RenderSetupServices;

// The configuration's record of a queue entry and back; `camera` is the
// record the entry's saved camera is written as.
kldx::QueuedRenderTask queuedRenderTask(const RenderTaskUiData& entry,
                                        std::shared_ptr<const kldx::SavedCameraRecord> camera);
std::shared_ptr<RenderTaskUiData> renderTaskEntry(const kldx::QueuedRenderTask& task, CameraConfig* camera);

// The dialog's queue as the configuration reads and writes it; loaded
// entries are appended without the dialog's checks.
class DialogRenderQueue final : public kldx::RenderQueueing, public kldx::RenderTaskServices {
 public:
  DialogRenderQueue(RenderQueueList& queue, RenderSetupServices& services,
                    std::function<void(std::shared_ptr<RenderTaskUiData>)> append)
      : queue(queue), services(services), append(std::move(append)) {}

  std::vector<std::shared_ptr<kldx::QueuedRenderTask>> renderTasks() const override;
  void addRenderTask(std::shared_ptr<kldx::QueuedRenderTask> task) override;
  std::shared_ptr<const kldx::SavedCameraRecord> findCameraByName(const KUtils::CharString& name) const override;
  QString normalizeFrameRangeText(const QString& text) const override;

 private:
  RenderQueueList& queue;
  RenderSetupServices& services;
  std::function<void(std::shared_ptr<RenderTaskUiData>)> append;
  // Records stand for saved cameras while the queue is read or written.
  mutable std::map<const kldx::SavedCameraRecord*, CameraConfig*> cameras;
  mutable std::vector<std::shared_ptr<const kldx::SavedCameraRecord>> kept;
};
