// The application's render settings: the device choice, the render and
// timeline resolutions, the previewed render element, the denoiser in
// effect, the switch between the viewport's and the snapshot settings,
// pausing, copying the viewport image, and the camera slots and resolution
// that follow the scene's cameras.
#include <QClipboard>
#include <QGuiApplication>
#include <QImage>
#include <QLabel>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <iterator>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include "anim/camera_config.h"
#include "app/render/render_settings.h"
#include "app/tirsel_app.h"
#include "gui/panels/status_banner.h"
#include "gui/tirsel_main_window.h"
#include "props/app_props.h"
#include "props/scene_props.h"

namespace {

// The options the snapshot settings change and the viewport's get back.
constexpr char kAutoExposure[] = "auto_exposure";
constexpr char kDenoiserAmount[] = "denoiser_duration";
constexpr char kMotionBlur[] = "motion_blur_on";
constexpr char kLightCache[] = "lc_enabled";
constexpr char kLightCacheSampleLimit[] = "lc_sample_limit";
constexpr char kHdr[] = "hdr_on";
// Offline frames gather at least this many light-cache samples.
constexpr int kSnapshotLightCacheSamples = 1024;
// The denoiser choice that is no upscaler and needs no full denoising amount.
constexpr int kInteractiveDenoiser = 1;

}  // namespace

void TirselApp::onDeviceSelection(const QList<int>& newSelection) {
  appStartup->setDeviceSelection(std::vector<int>(newSelection.begin(), newSelection.end()));
}

bool TirselApp::onResolutionChange(int width, int height, bool offline, int elementFlags, const int* denoiserMode,
                                   bool disableFilterResolution) {
  const bool elementsChanged = elementFlags != previewElementFlags;
  const bool wasOffline = renderOffline;
  renderOffline = offline;
  previewElementFlags = elementFlags;
  denoiserOverride = denoiserMode ? *denoiserMode : -1;
  const QSize request(width, height);
  if (request != renderResolution) {
    renderResolution = request;
    showRequestedResolution(resolutionControls, request);
  }
  const int denoiser = denoiserMode ? *denoiserMode : resolveDenoiserType(offline);
  const float factor = renderUpscaleFactor(offline, denoiser, props->upscaleInteractive(), props->upscaleDlssPreset());
  QSize size = request;
  if (!disableFilterResolution)
    size = fitInteractiveResolution(request, offline, false);
  else if (streamingServer())
    size = streamingServer()->size();
  if (mainWindow) mainWindow->updateResolutionFilterButton();
  const double internalWidth = renderer->internalRenderSize().width();
  // Outputs made for offline frames are never kept for the viewport.
  if (size == appliedResolution && !offline && !wasOffline && offline == snapshotSettingsActive() &&
      std::abs(internalWidth - appliedResolution.width() / factor) < 0.1 && !elementsChanged)
    return true;
  appliedResolution = size;
  const SnapshotOutputChoices snapshot{props->snapshotDenoise(), props->snapshotTemporal(),
                                       props->snapshotDenoiserType(), props->snapshotLightCache(), sequenceRunning()};
  // The message box runs an event loop, and with it the idle tick, which may
  // end an offline job: it waits until this change and its caller are done.
  // Failures before it shows (each step of a resize drag) share the one box.
  const bool applied =
      renderer->applyOutputSettings(makeOutputSettings(size, factor, offline, denoiser, elementFlags, snapshot));
  if (!applied && !offline && !resolutionErrorPending) {
    resolutionErrorPending = true;
    QTimer::singleShot(0, this, [this] {
      showCriticalError(tr("Not enough memory to change render resolution!"), tr("Critical Error"));
      resolutionErrorPending = false;
    });
  }
  if (dalmoPinImage) dalmoPinImage->uploadIconAtlas(*renderer, size.width(), size.height());
  if (mainWindow)
    mainWindow->setRenderResolution(static_cast<uint32_t>(size.width()), static_cast<uint32_t>(size.height()));
  frameTimer.restart();
  return applied;
}

void TirselApp::onResolutionChange() { onResolutionChange(renderResolution.width(), renderResolution.height()); }

void TirselApp::onResolutionChange(int width, int height) {
  onResolutionChange(width, height, renderOffline, previewElementFlags,
                     rememberedDenoiser(), false);
}

void TirselApp::onPreviewRenderElementChange(int elementFlags) {
  if (elementFlags != 0 && props->telemetryEnabled()) appTelemetry->usage().features().set_view_mode(true);
  onResolutionChange(renderResolution.width(), renderResolution.height(), false, elementFlags,
                     rememberedDenoiser(), false);
}

void TirselApp::onTimelineResolutionChange(int width, int height, bool fromConfig) {
  timelineResolution = QSize(width, height);
  if (fromConfig) {
    showTimelineResolution(resolutionControls, timelineResolution);
    return;
  }
  if (snapshotSettingsActive() || width == 0 || height == 0 || timelineResolution == appliedResolution) return;
  onResolutionChange(width, height);
}

void TirselApp::onResolutionFilterChanged(int filter) {
  props->setResolutionFilter(filter);
  onResolutionChange();
  if (props->telemetryEnabled()) appTelemetry->usage().features().set_resolution_filter_changed(true);
}

QSize TirselApp::fitInteractiveResolution(QSize request, bool offline, bool quiet) const {
  return ::fitInteractiveResolution(request, offline, quiet, props->resolutionFilter(), viewportInner,
                                    streamingServer() ? std::optional(streamingServer()->size()) : std::nullopt);
}

QSize TirselApp::interactiveResolution() const {
  return appliedResolution.isValid() ? appliedResolution : fitInteractiveResolution(renderResolution, false, true);
}

int TirselApp::resolveDenoiserType(bool forSnapshot) const {
  DenoiserAvailability available = renderer->denoiserAvailability();
  // Denoising on the CPU keeps up with snapshots only.
  if (!forSnapshot && available.openImageDenoiseCpuOnly) available.openImageDenoise = false;
  return ::resolveDenoiserType(forSnapshot ? props->snapshotDenoiserType() : props->denoiserChoice(), available);
}

bool TirselApp::applySnapshotSettings() {
  SavedViewportSettings saved;
  saved.requested = renderResolution;
  saved.elementFlags = previewElementFlags;
  saved.cameraType = renderer->renderCameraPose().cameraType;
  saved.orthoWidth = static_cast<float>(sceneProperties->camOrthoWidth());
  saved.autoExposure = renderer->rendererNumber(kAutoExposure);
  saved.denoiserAmount = renderer->rendererNumber(kDenoiserAmount);
  saved.motionBlur = renderer->rendererNumber(kMotionBlur);
  saved.lightCache = renderer->rendererNumber(kLightCache);
  saved.lightCacheSampleLimit = renderer->rendererNumber(kLightCacheSampleLimit);
  saved.hdr = renderer->rendererNumber(kHdr);
  savedViewportSettings = saved;

  const int denoiser = resolveDenoiserType(true);
  if (denoiser != kInteractiveDenoiser) renderer->setRendererOption(kDenoiserAmount, 1.0);
  if (viewport) viewport->setMinimumSize(0, 0);
  renderer->setRendererOption(kAutoExposure, props->snapshotAutoExp());
  if (!props->snapshotDenoise()) renderer->setRendererOption(kDenoiserAmount, 0.0);
  renderer->setRendererOption(kMotionBlur, props->snapshotMoblur());
  renderer->setRendererOption(kLightCache, props->snapshotLightCache());
  const int sampleLimit = static_cast<int>(saved.lightCacheSampleLimit.value_or(0.0));
  renderer->setRendererOption(kLightCacheSampleLimit, std::max(sampleLimit, kSnapshotLightCacheSamples));
  renderer->setRendererOption(kHdr, false);
  const QSize size = props->snapshotRes();
  const bool applied =
      onResolutionChange(size.width(), size.height(), true, static_cast<int>(offlineJob.renderElements), &denoiser, false);
  const bool responsive = props->snapshotResponsiveDesktop();
  renderer->setDispatchSplitting(responsive, 0);
  if (StatusBanner* banner = mainWindow ? mainWindow->statusBanner() : nullptr) banner->setResponsiveDesktop(responsive);
  // A job that names its camera kind brings the width of its orthographic
  // view; otherwise the camera keeps its own (a scene's orthographic camera
  // renders with the width it was saved with).
  if (offlineJob.cameraType.isValid()) {
    sceneProperties->setCamType(offlineJob.cameraType.toInt());
    sceneProperties->setCamOrthoWidth(props->snapshotOrthoWidth());
  }
  renderer->setSnapshotCamera(props->snapshotFovX(), props->snapshotFovY(),
                              static_cast<float>(props->snapshotEyeDistMM()), props->snapshotRotFocus(),
                              props->snapshotTopBottom());
  return applied;
}

void TirselApp::restoreViewportSettings() {
  if (viewport) viewport->setMinimumSize(1, 1);
  // Taken out first: what the restore sets off sees the viewport's settings
  // in effect and cannot clear the record under it.
  if (const std::optional<SavedViewportSettings> taken = std::exchange(savedViewportSettings, std::nullopt)) {
    const SavedViewportSettings& saved = *taken;
    const auto restore = [this](const char* name, const std::optional<double>& value) {
      if (value) renderer->setRendererOption(name, *value);
    };
    restore(kLightCache, saved.lightCache);
    restore(kLightCacheSampleLimit, saved.lightCacheSampleLimit);
    restore(kAutoExposure, saved.autoExposure);
    // No denoiser of its own: later changes follow the viewport's choice.
    onResolutionChange(saved.requested.width(), saved.requested.height(), false, saved.elementFlags, nullptr, false);
    restore(kDenoiserAmount, saved.denoiserAmount);
    restore(kMotionBlur, saved.motionBlur);
    restore(kHdr, saved.hdr);
    sceneProperties->setCamType(saved.cameraType);
    sceneProperties->setCamOrthoWidth(saved.orthoWidth);
    const bool responsive = props->interactiveResponsiveDesktop();
    renderer->setDispatchSplitting(responsive, 0);
    if (StatusBanner* banner = mainWindow ? mainWindow->statusBanner() : nullptr)
      banner->setResponsiveDesktop(responsive);
  }
}

void TirselApp::onPauseRender(int newPauseFlags) {
  if (newPauseFlags == pauseFlags) return;
  const bool resuming = pauseFlags != 0 && newPauseFlags == 0;
  // The paced capture goes on from the interval the pause ends in rather
  // than catching up with the frames of the pause.
  if (resuming && recordingVideo() && captureInterval > 0) {
    const int64_t now = videoCaptureTimer.nsecsElapsed() / 1000;
    nextCaptureTime = now - now % captureInterval;
  }
  {
    const std::lock_guard lock(renderStateLock);
    const int paused = offlineJobRunning() ? StateRenderingOfflinePaused : StateRenderingInteractivePaused;
    if (newPauseFlags & 1)
      applicationState = paused;
    else if (applicationState == StateRenderingInteractivePaused || applicationState == StateRenderingOfflinePaused)
      applicationState = paused - 1;
  }
  pauseFlags = newPauseFlags;
  if (resuming) {
    if (renderer) renderer->markResumed();
    return;
  }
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
  std::vector<CameraConfig*> gone;
  std::copy_if(appCameraSlots.slots().begin(), appCameraSlots.slots().end(), std::back_inserter(gone),
               [&inScene](const CameraConfig* slot) { return slot->sceneCamera >= 0 && !inScene(slot->sceneCamera); });
  for (CameraConfig* slot : gone) {
    onCamDelete(slot);
    if (appCameraSlots.lastUsed() == slot)
      appCameraSlots.setLastUsed(appCameraSlots.slots().empty() ? nullptr : appCameraSlots.slots().front());
  }
  if (offlineJobRunning() || appCameraSlots.slots().empty()) return;
  const std::optional<QSize> main = renderer->sceneCameraResolution(renderer->originalSceneCamera());
  if (!main || main->width() <= 0 || main->height() <= 0 ||
      fitInteractiveResolution(*main, renderOffline, true) == appliedResolution)
    return;
  const QSize first = appCameraSlots.slots().front()->resolution;
  onResolutionChange(first.width(), first.height());
}
