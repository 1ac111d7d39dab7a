/*
 * Converts the render dialog's queue entries to configuration records and back. On writing,
 * renderTasks walks the queue, has findCameraByName make a record for an entry's camera and passes
 * both to queuedRenderTask. On reading, addRenderTask turns a record's camera back into the
 * dialog's camera, builds the entry with renderTaskEntry and hands it to the append callback. The
 * camera step works only for records that findCameraByName of the same object made, since it fills
 * the map that addRenderTask searches.
 */
#include "app/render/offline/render_queue_config.h"

#include <algorithm>

#include "anim/camera_config.h"
#include "gui/dialogs/render/render_setup_services.h"
#include "gui/dialogs/render/render_setup_limits.h"
#include "gui/dialogs/render/render_start_dialog.h"
#include "app/shell_text.h"

namespace {

// A size of 0 renders at the view's size; any other is held to the dialog's.
int outputSize(int size) {
  using namespace render_setup_limits;
  // Zero has to bypass the clamp, which could otherwise turn it into a real size; a negative size
  // is raised to the minimum.
  return size == 0 ? 0 : std::clamp(size, kMinOutputSize, kMaxOutputSize);
}

// The fallback stands in only for an unset variant. A set one that cannot convert to T gives T's
// default value instead, as QVariant::value does.
template <typename T>
T valueOr(const QVariant& value, T fallback) {
  return value.isValid() ? value.value<T>() : fallback;
}

}  // namespace

// Copies the entry field by field; entry.renderTask must not be null, as it is dereferenced
// unchecked. Sizes, step and sample count are written as they are, because the limits are applied
// when the record is read back.
kldx::QueuedRenderTask queuedRenderTask(const RenderTaskUiData& entry,
                                        std::shared_ptr<const kldx::SavedCameraRecord> camera) {
  kldx::QueuedRenderTask queued;
  queued.camera = camera;
  queued.outputTypes = entry.outputTypes;
  queued.fps = entry.fps;
  queued.orthoWidth = entry.orthoWidth;
  queued.fovX = entry.fovX;
  queued.fovY = entry.fovY;
  queued.eyeDistMm = entry.eyeDistMM;
  queued.rotationFocus = entry.rotationFocus;
  queued.stereoTopBottom = entry.stereoTopBottom;
  queued.enabled = entry.taskEnabled;
  queued.name = entry.taskName;
  queued.taskSceneState = entry.taskSceneState;
  queued.dialogSceneState = entry.dialogSceneState;
  queued.thumbnail = entry.thumbnail.toImage();
  auto settings = std::make_shared<kldx::RenderTaskSettings>();
  const OfflineRenderTaskInfo& task = *entry.renderTask;
  settings->firstFrame = task.firstFrame;
  settings->finalFrame = task.endFrame;
  settings->frameStep = task.frameStep;
  settings->totalFrames = task.frameCount;
  settings->cameraType = valueOr(task.cameraType, 0);
  settings->outputWidth = valueOr(task.width, 0);
  settings->outputHeight = valueOr(task.height, 0);
  settings->denoiserType = valueOr(task.denoiserType, 0);
  settings->maxFrameSamples = task.samples;
  settings->qualityPreset = valueOr(task.qualityPreset, 0);
  settings->renderElements = task.renderElements;
  settings->useLightCache = valueOr(task.lightCache, false);
  settings->responsiveDesktop = valueOr(task.responsiveDesktop, false);
  settings->useAutoExposure = valueOr(task.autoExposure, false);
  settings->useDenoiser = valueOr(task.denoise, false);
  settings->reduceFlickering = valueOr(task.temporal, false);
  settings->useMotionBlur = valueOr(task.motionBlur, false);
  settings->savePngAlpha = valueOr(task.pngAlpha, false);
  // Unlike the other switches, this one counts as on when the task leaves it unset.
  settings->denoiserNotFinalPass = valueOr(task.denoiseIntermediate, true);
  settings->elementsInSeparateFiles = valueOr(task.multiFile, false);
  settings->outputFile = task.outputFile;
  settings->outputVideoFile = task.outputVideoFile;
  settings->customFrames = task.frameList;
  queued.settings = std::move(settings);
  return queued;
}

// Builds a new entry that shares no settings object with the record. Values from a configuration
// may lie outside the dialog's ranges, so step, output size and sample count are limited here.
std::shared_ptr<RenderTaskUiData> renderTaskEntry(const kldx::QueuedRenderTask& queued, CameraConfig* camera) {
  auto entry = std::make_shared<RenderTaskUiData>();
  entry->taskEnabled = queued.enabled;
  entry->fps = queued.fps;
  entry->camera = camera;
  entry->orthoWidth = queued.orthoWidth;
  entry->fovX = queued.fovX;
  entry->fovY = queued.fovY;
  entry->eyeDistMM = queued.eyeDistMm;
  entry->rotationFocus = queued.rotationFocus;
  entry->stereoTopBottom = queued.stereoTopBottom;
  entry->outputTypes = queued.outputTypes;
  entry->taskSceneState = queued.taskSceneState;
  entry->dialogSceneState = queued.dialogSceneState;
  entry->taskName = queued.name;
  entry->thumbnail = QPixmap::fromImage(queued.thumbnail);
  auto task = std::make_shared<OfflineRenderTaskInfo>();
  // A record without settings reads as default ones; the object is static so that the reference
  // below can bind to it without a copy.
  static const kldx::RenderTaskSettings kNone;
  const kldx::RenderTaskSettings& settings = queued.settings ? *queued.settings : kNone;
  task->firstFrame = settings.firstFrame;
  task->endFrame = settings.finalFrame;
  // A step of 0 or less becomes 1, so the frame range always advances.
  task->frameStep = std::max(1, settings.frameStep);
  // A queued still renders the current time, as the dialog's stills do.
  task->frameCount = task->firstFrame < task->endFrame || !settings.customFrames.isEmpty() ? settings.totalFrames : 0;
  task->cameraType = settings.cameraType;
  task->width = outputSize(settings.outputWidth);
  task->height = outputSize(settings.outputHeight);
  task->denoiserType = settings.denoiserType;
  // Below 1 takes the application's sample count when the render starts.
  task->samples = std::min(settings.maxFrameSamples, render_setup_limits::kMaxFrameSamples);
  task->qualityPreset = settings.qualityPreset;
  task->renderElements = settings.renderElements;
  task->lightCache = settings.useLightCache;
  task->responsiveDesktop = settings.responsiveDesktop;
  task->autoExposure = settings.useAutoExposure;
  task->denoise = settings.useDenoiser;
  task->temporal = settings.reduceFlickering;
  task->motionBlur = settings.useMotionBlur;
  task->pngAlpha = settings.savePngAlpha;
  task->denoiseIntermediate = settings.denoiserNotFinalPass;
  task->multiFile = settings.elementsInSeparateFiles;
  task->outputFile = settings.outputFile;
  task->outputVideoFile = settings.outputVideoFile;
  task->frameList = settings.customFrames;
  entry->renderTask = std::move(task);
  return entry;
}

// Entries keep their queue order. One without a camera, or whose camera name the services do not
// find, is written with a null camera record. Two entries that share a camera get a record each.
std::vector<std::shared_ptr<kldx::QueuedRenderTask>> DialogRenderQueue::renderTasks() const {
  std::vector<std::shared_ptr<kldx::QueuedRenderTask>> tasks;
  for (const std::shared_ptr<RenderTaskUiData>& entry : queue) {
    std::shared_ptr<const kldx::SavedCameraRecord> camera;
    if (entry->camera) camera = findCameraByName(charStringOf(entry->camera->objectName()));
    tasks.push_back(std::make_shared<kldx::QueuedRenderTask>(queuedRenderTask(*entry, camera)));
  }
  return tasks;
}

void DialogRenderQueue::addRenderTask(std::shared_ptr<kldx::QueuedRenderTask> task) {
  // The task holds its camera weakly: an expired or absent record locks to null, which is never a
  // key of the map, so the entry is appended without a camera.
  const auto found = cameras.find(task->camera.lock().get());
  append(renderTaskEntry(*task, found != cameras.end() ? found->second : nullptr));
}

// Makes a new record on each successful call, even for a name seen before; an unknown name returns
// null and registers nothing.
std::shared_ptr<const kldx::SavedCameraRecord> DialogRenderQueue::findCameraByName(
    const KUtils::CharString& name) const {
  CameraConfig* slot = services.findCameraByName(QString::fromUtf8(name.ptr() ? name.ptr() : ""));
  if (!slot) return nullptr;
  auto record = std::make_shared<kldx::SavedCameraRecord>();
  record->name = name;
  record->thumbnail = slot->thumbnail.toImage();
  // The map is keyed by the record's address, which leads addRenderTask back to the dialog's
  // camera.
  cameras[record.get()] = slot;
  // Tasks do not own their record, so this list keeps it alive after the caller lets go. It also
  // stops a later record from reusing the address and taking over its map entry.
  kept.push_back(record);
  return record;
}

// The services write the normalized list into a scratch task, so no queued entry is touched; text
// they reject gives a null string.
QString DialogRenderQueue::normalizeFrameRangeText(const QString& text) const {
  OfflineRenderTaskInfo task;
  return services.normalizeFrameRangeText(task, text) ? task.frameList : QString();
}
