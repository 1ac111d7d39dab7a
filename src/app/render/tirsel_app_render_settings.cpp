// What stays of the render settings with the application: the device
// choice, pausing, copying the viewport image, and the camera slots and
// resolution that follow the scene's cameras. The settings themselves are
// AppRenderSettings'.
#include <QClipboard>
#include <QGuiApplication>
#include <QImage>

#include <algorithm>
#include <iterator>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include "anim/camera_config.h"
#include "app/tirsel_app.h"
#include "props/app_props.h"

void TirselApp::onDeviceSelection(const QList<int>& newSelection) {
  appStartup->setDeviceSelection(std::vector<int>(newSelection.begin(), newSelection.end()));
}

bool TirselApp::onResolutionChange(int width, int height, bool offline, int elementFlags, const int* denoiserMode,
                                   bool disableFilterResolution) {
  return renderSettings->onResolutionChange(width, height, offline, elementFlags, denoiserMode,
                                            disableFilterResolution);
}

void TirselApp::onPreviewRenderElementChange(int elementFlags) {
  renderSettings->onPreviewRenderElementChange(elementFlags);
}

void TirselApp::onTimelineResolutionChange(int width, int height, bool fromConfig) {
  renderSettings->onTimelineResolutionChange(width, height, fromConfig);
}

QSize TirselApp::fitInteractiveResolution(QSize request, bool offline, bool quiet) const {
  return renderSettings->fitInteractiveResolution(request, offline, quiet);
}

void TirselApp::onPauseRender(int newPauseFlags) {
  if (newPauseFlags == pauseFlags) return;
  const bool resuming = pauseFlags != 0 && newPauseFlags == 0;
  if (resuming) appVideo->resumePacing();
  {
    const std::lock_guard lock(appOfflineJob->lock());
    // The paused value depends on whether an offline job runs. `paused - 1` relies on each running
    // state being numbered just below its paused one. With bit 0 clear, a state that is neither
    // paused value is left alone.
    const int paused = offlineJobRunning() ? StateRenderingOfflinePaused : StateRenderingInteractivePaused;
    const int now = appOfflineJob->state();
    if (newPauseFlags & 1)
      appOfflineJob->setState(paused);
    else if (now == StateRenderingInteractivePaused || now == StateRenderingOfflinePaused)
      appOfflineJob->setState(paused - 1);
  }
  pauseFlags = newPauseFlags;
  if (resuming) {
    if (renderer) renderer->markResumed();
    return;
  }
  // With only other bits set, gestures go on and no pause is counted.
  if ((newPauseFlags & 1) == 0) return;
  endViewportGestures();
  if (props->telemetryEnabled()) appTelemetry->usage().features().set_pause_render(true);
}

void TirselApp::copyViewportImage() {
  if (renderer->samplesRendered() >= 2) {
    const QImage image = renderer->finalImage(false);
    if (!image.isNull()) QGuiApplication::clipboard()->setImage(image);
  }
  Q_EMIT viewportCopied();
}

// Brings the camera slots in line with the scene's list: adds the missing, deletes the gone, then
// may request a resolution. With slots for cameras -1, 0 and 2 and a scene listing 0 and 3, camera
// 3 gets a slot, 2 loses its own, and -1 stays because negative numbers are exempt from removal.
void TirselApp::followSceneCameras() {
  if (!renderer->takeSceneCamerasChanged()) return;
  const std::vector<std::pair<int32_t, QString>> cameras = renderer->sceneCameras();
  const auto hasSlot = [this](int32_t camera) {
    return std::any_of(appCameraSlots.slots().begin(), appCameraSlots.slots().end(),
                       [camera](const CameraConfig* slot) { return slot->sceneCamera == camera; });
  };
  // Cameras that already have a slot (a loaded or appended scene's) keep it.
  for (const auto& [camera, name] : cameras)
    if (!hasSlot(camera)) addCameraSlot(name, camera);
  const auto inScene = [&cameras](int32_t camera) {
    return std::any_of(cameras.begin(), cameras.end(), [camera](const auto& listed) { return listed.first == camera; });
  };
  // Collected before deleting, so onCamDelete is not called while the slot list is being walked.
  std::vector<CameraConfig*> gone;
  std::copy_if(appCameraSlots.slots().begin(), appCameraSlots.slots().end(), std::back_inserter(gone),
               [&inScene](const CameraConfig* slot) { return slot->sceneCamera >= 0 && !inScene(slot->sceneCamera); });
  for (CameraConfig* slot : gone) {
    onCamDelete(slot);
    // The pointer is only compared here, not read through. Last used moves to the first slot left,
    // or to null when the list is empty.
    if (appCameraSlots.lastUsed() == slot)
      appCameraSlots.setLastUsed(appCameraSlots.slots().empty() ? nullptr : appCameraSlots.slots().front());
  }
  if (offlineJobRunning() || appCameraSlots.slots().empty()) return;
  const std::optional<QSize> main = renderer->sceneCameraResolution(renderer->originalSceneCamera());
  // The camera's size is fitted first, so the applied resolution is compared with what the request
  // would become, not with the raw size. A match, a missing size or a side of 0 or less changes
  // nothing.
  if (!main || main->width() <= 0 || main->height() <= 0 ||
      fitInteractiveResolution(*main, renderSettings->offlineRequested(), true) == renderSettings->appliedResolution())
    return;
  // The size requested is the first slot's; the original camera's size only decided whether to
  // ask.
  const QSize first = appCameraSlots.slots().front()->resolution;
  onResolutionChange(first.width(), first.height());
}
