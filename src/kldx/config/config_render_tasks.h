#pragma once
// The render queue as the configuration file keeps it: "render_settings"
// with "render_tasks", one object per queued offline render in queue order.

#include <QImage>
#include <QString>

#include <rapidjson/document.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "kldx/config/config_animation.h"
#include "kldx/config/json_helpers.h"
#include "kutils/strings/charstring.h"

namespace kldx {

// The settings of one offline render.
struct RenderTaskSettings {
  int32_t firstFrame = 0;
  int32_t finalFrame = 0;
  int32_t frameStep = 0;
  int32_t totalFrames = 0;
  int32_t cameraType = 0;
  int32_t outputWidth = 0;
  int32_t outputHeight = 0;
  int32_t denoiserType = 0;
  int32_t maxFrameSamples = 0;
  int32_t qualityPreset = 0;
  uint32_t renderElements = 0;
  bool useLightCache = false;
  bool responsiveDesktop = false;
  bool useAutoExposure = false;
  bool useDenoiser = false;
  bool reduceFlickering = false;
  bool useMotionBlur = false;
  bool savePngAlpha = false;
  bool denoiserNotFinalPass = false;  // the file says "denoiser_final_pass", negated
  bool elementsInSeparateFiles = false;
  KUtils::CharString outputFile;
  KUtils::CharString outputVideoFile;
  QString customFrames;  // canonical frame list
};

// One queued render.
struct QueuedRenderTask {
  std::weak_ptr<const SavedCameraRecord> camera;
  int32_t outputTypes = 0;
  float fps = 0.0f;
  float orthoWidth = 0.0f;
  float fovX = 0.0f;
  float fovY = 0.0f;
  float eyeDistMm = 0.0f;
  bool rotationFocus = false;
  bool stereoTopBottom = false;
  bool enabled = true;
  QString name;
  QString taskSceneState;
  QString dialogSceneState;
  QImage thumbnail;
  std::shared_ptr<RenderTaskSettings> settings;
};

// The render start dialog's queue.
class RenderQueueing {
 public:
  virtual std::vector<std::shared_ptr<QueuedRenderTask>> renderTasks() const = 0;
  // Appends without the dialog's validation of the task.
  virtual void addRenderTask(std::shared_ptr<QueuedRenderTask> task) = 0;

 protected:
  ~RenderQueueing() = default;
};

// What reading the tasks asks of the application.
class RenderTaskServices : public SavedCameraLookup {
 public:
  // The canonical form of a frame list such as "1-5, 8".
  virtual QString normalizeFrameRangeText(const QString& text) const = 0;

 protected:
  ~RenderTaskServices() = default;
};

// Fills one task object.
void writeRenderTask(const QueuedRenderTask& task, rapidjson::Value& object, JsonAllocator& allocator);
// Adds "render_settings", also for an empty queue.
void addRenderTaskSection(rapidjson::Value& doc, const RenderQueueing& queue, JsonAllocator& allocator);

// Fills the task and its settings from one task object; false when a member
// it needs is missing or of another kind (reported under `path`).
bool loadRenderTask(const rapidjson::Value& object, QueuedRenderTask& task, const RenderTaskServices& app,
                    const std::string& path);
// Appends every task that loads; the others are dropped with a warning.
void loadRenderTaskSection(const rapidjson::Value& doc, RenderQueueing& queue, const RenderTaskServices& app);

}  // namespace kldx
