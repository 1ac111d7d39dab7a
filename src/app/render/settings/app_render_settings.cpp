// The render settings: the render and timeline resolutions, the previewed
// render element, the denoiser in effect and the switch between the
// viewport's and the snapshot settings.
#include "app/render/settings/app_render_settings.h"

#include <QTimer>

#include <algorithm>
#include <cmath>
#include <utility>

#include "app/render/offline/app_offline_frames.h"
#include "app/render/viewport/core_viewport_rendering.h"
#include "app/render/viewport/viewport_rendering.h"
#include "app/streaming/stream_server.h"
#include "app/tirsel_app.h"
#include "gui/panels/status/status_banner.h"
#include "gui/main_window/tirsel_main_window.h"
#include "gui/widgets/layout/ratio_frame_widget.h"
#include "gui/widgets/render/viewport_widget.h"
#include "kldx/device/app_renderer.h"
#include "kldx/device/tirsel_gui.h"
#include "kldx/hub/core/tirsel_core.h"
#include "kldx/render_log.h"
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
constexpr char kApplyExposure[] = "apply_exposure";
constexpr char kDynamicTextures[] = "enable_dynamic_textures";
// Offline frames gather at least this many light-cache samples.
constexpr int kSnapshotLightCacheSamples = 1024;

// The name of a denoiser choice, as the start-up's fall-back lines give it.
const char* denoiserName(int choice) {
  switch (choice) {
    case 0: return "NVIDIA OptiX AI denoiser";
    case 1: return "Pellorn interactive denoiser";
    case 2: return "Pellorn interactive + NVIDIA OptiX AI denoiser";
    case 3: return "Intel Open Image Denoise denoiser";
    case 4: return "OIDN + Pellorn interactive denoiser";
    default: return "NVIDIA DLSS denoiser";
  }
}

// The viewport widget of the application's window; null without one.
QWidget* viewportWidgetOf(const TirselApp& app) {
  TirselMainWindow* window = app.window();
  return window ? window->viewport() : nullptr;
}

StatusBanner* statusBannerOf(const TirselApp& app) {
  TirselMainWindow* window = app.window();
  return window ? window->statusBanner() : nullptr;
}

}  // namespace

AppRenderSettings::AppRenderSettings(TirselApp& app_, std::function<void(QSize)> outputsResized_)
    : app(app_), outputsResized(std::move(outputsResized_)) {}

bool AppRenderSettings::onResolutionChange(int width, int height, bool offline, int newElementFlags,
                                           const int* denoiserMode, bool disableFilterResolution) {
  AppProps& props = app.appProps();
  ViewportRendering& renderer = *app.viewportRenderer();
  StreamServer* streamServer = app.streamingServer();
  TirselMainWindow* mainWindow = app.window();
  const bool elementsChanged = newElementFlags != elementFlags;
  const bool wasOffline = renderOffline;
  renderOffline = offline;
  elementFlags = newElementFlags;
  denoiserOverride = denoiserMode ? *denoiserMode : -1;
  const QSize request(width, height);
  if (request != renderResolution) {
    renderResolution = request;
    showRequestedResolution(resolutionControls, request);
  }
  const int denoiser = denoiserMode ? *denoiserMode : resolveDenoiserType(offline);
  const float factor = renderUpscaleFactor(offline, denoiser, props.upscaleInteractive(), props.upscaleDlssPreset());
  QSize size = request;
  if (!disableFilterResolution)
    size = offline ? fitInteractiveResolution(request, offline, false)
                   : scaledInteractiveResolution(fitInteractiveResolution(request, offline, false), playbackScale);
  else if (streamServer)
    size = streamServer->size();
  if (mainWindow) mainWindow->updateResolutionFilterButton();
  const double internalWidth = renderer.internalRenderSize().width();
  // Outputs made for offline frames are never kept for the viewport.
  if (size == applied && !offline && !wasOffline && offline == snapshotSettingsActive() &&
      std::abs(internalWidth - applied.width() / factor) < 0.1 && !elementsChanged)
    return true;
  applied = size;
  const SnapshotOutputChoices snapshot{props.snapshotDenoise(), props.snapshotTemporal(), props.snapshotDenoiserType(),
                                       props.snapshotLightCache(),
                                       AppOfflineFrames::sequenceRunning(app.currentOfflineJob())};
  // The message box runs an event loop, and with it the idle tick, which may
  // end an offline job: it waits until this change and its caller are done.
  // Failures before it shows (each step of a resize drag) share the one box.
  const bool made =
      renderer.applyOutputSettings(makeOutputSettings(size, factor, offline, denoiser, newElementFlags, snapshot));
  const QString failure = made ? QString() : outputsFailureText();
  if (!failure.isEmpty() && !offline && !resolutionErrorPending) {
    resolutionErrorPending = true;
    QTimer::singleShot(0, &app, [this, failure] {
      app.showCriticalError(failure, TirselApp::tr("Critical Error"));
      resolutionErrorPending = false;
    });
  }
  if (outputsResized) outputsResized(size);
  if (mainWindow) {
    mainWindow->setRenderResolution(static_cast<uint32_t>(size.width()), static_cast<uint32_t>(size.height()));
    // A size fitted to the viewport keeps the request's aspect to a pixel:
    // the viewport's frame takes the request's own, or its rounding would
    // resize the viewport, which fits a new size, every frame.
    AspectRatioWidget* frame = mainWindow->viewportAspectFrame();
    if (frame && !disableFilterResolution && !streamServer && request.width() > 0 && request.height() > 0) {
      frame->setAspect(static_cast<float>(request.width()), static_cast<float>(request.height()));
      frame->fitToSize(frame->size());
    }
  }
  app.restartFrameClock();
  return made;
}

QString AppRenderSettings::outputsFailureText() const {
  const std::optional<QString> reason = app.viewportRenderer()->outputsFailure();
  if (!reason) return TirselApp::tr("Not enough memory to change render resolution!");
  if (reason->isEmpty()) return {};
  return TirselApp::tr("Could not change the render resolution: %1").arg(*reason);
}

void AppRenderSettings::onResolutionChange() { onResolutionChange(renderResolution.width(), renderResolution.height()); }

void AppRenderSettings::onResolutionChange(int width, int height) {
  onResolutionChange(width, height, renderOffline, elementFlags, rememberedDenoiser(), false);
}

void AppRenderSettings::onPreviewRenderElementChange(int newElementFlags) {
  if (newElementFlags != 0 && app.appProps().telemetryEnabled())
    app.usageTelemetry().features().set_view_mode(true);
  onResolutionChange(renderResolution.width(), renderResolution.height(), false, newElementFlags,
                     rememberedDenoiser(), false);
}

void AppRenderSettings::onTimelineResolutionChange(int width, int height, bool fromConfig) {
  timelineSize = QSize(width, height);
  if (fromConfig) {
    showTimelineResolution(resolutionControls, timelineSize);
    return;
  }
  if (snapshotSettingsActive() || width == 0 || height == 0 || timelineSize == applied) return;
  onResolutionChange(width, height);
}

void AppRenderSettings::onResolutionFilterChanged(int filter) {
  app.appProps().setResolutionFilter(filter);
  onResolutionChange();
  if (app.appProps().telemetryEnabled()) app.usageTelemetry().features().set_resolution_filter_changed(true);
}

QSize AppRenderSettings::fitInteractiveResolution(QSize request, bool offline, bool quiet) const {
  const StreamServer* streamServer = app.streamingServer();
  return ::fitInteractiveResolution(request, offline, quiet, app.appProps().resolutionFilter(), viewportInner,
                                    streamServer ? std::optional(streamServer->size()) : std::nullopt);
}

QSize AppRenderSettings::interactiveResolution() const {
  return applied.isValid() ? applied : fitInteractiveResolution(renderResolution, false, true);
}

int AppRenderSettings::resolveDenoiserType(bool forSnapshot) const {
  const AppProps& props = app.appProps();
  DenoiserAvailability available = app.viewportRenderer()->denoiserAvailability();
  // Denoising on the CPU keeps up with snapshots only.
  if (!forSnapshot && available.openImageDenoiseCpuOnly) available.openImageDenoise = false;
  return ::resolveDenoiserType(forSnapshot ? props.snapshotDenoiserType() : props.denoiserChoice(), available);
}

bool AppRenderSettings::applySnapshotSettings() {
  AppProps& props = app.appProps();
  ViewportRendering& renderer = *app.viewportRenderer();
  SceneProps& sceneProperties = app.sceneProps();
  const OfflineRenderTaskInfo& offlineJob = app.currentOfflineJob();
  SavedViewportSettings saved;
  saved.requested = renderResolution;
  saved.elementFlags = elementFlags;
  saved.cameraType = renderer.renderCameraPose().cameraType;
  saved.orthoWidth = static_cast<float>(sceneProperties.camOrthoWidth());
  saved.autoExposure = renderer.rendererNumber(kAutoExposure);
  saved.denoiserAmount = renderer.rendererNumber(kDenoiserAmount);
  saved.motionBlur = renderer.rendererNumber(kMotionBlur);
  saved.lightCache = renderer.rendererNumber(kLightCache);
  saved.lightCacheSampleLimit = renderer.rendererNumber(kLightCacheSampleLimit);
  saved.hdr = renderer.rendererNumber(kHdr);
  savedViewportSettings = saved;

  const int denoiser = resolveDenoiserType(true);
  if (QWidget* viewport = viewportWidgetOf(app)) viewport->setMinimumSize(0, 0);
  renderer.setRendererOption(kAutoExposure, props.snapshotAutoExp());
  // Whichever denoiser the fall-back chose denoises the saved image whole,
  // the interactive one too: the viewport's amount would blend it back
  // towards the raw image.
  renderer.setRendererOption(kDenoiserAmount, props.snapshotDenoise() ? 1.0 : 0.0);
  if (props.snapshotDenoise())
    kldx::logInfo("Offline image: denoised by the %s.", denoiserName(denoiser));
  else
    kldx::logInfo("Offline image: not denoised.");
  renderer.setRendererOption(kMotionBlur, props.snapshotMoblur());
  renderer.setRendererOption(kLightCache, props.snapshotLightCache());
  const int sampleLimit = static_cast<int>(saved.lightCacheSampleLimit.value_or(0.0));
  renderer.setRendererOption(kLightCacheSampleLimit, std::max(sampleLimit, kSnapshotLightCacheSamples));
  renderer.setRendererOption(kHdr, false);
  const QSize size = props.snapshotRes();
  const bool made = onResolutionChange(size.width(), size.height(), true, static_cast<int>(offlineJob.renderElements),
                                       &denoiser, false);
  const bool responsive = props.snapshotResponsiveDesktop();
  renderer.setDispatchSplitting(responsive, 0);
  if (StatusBanner* banner = statusBannerOf(app)) banner->setResponsiveDesktop(responsive);
  // A job that names its camera kind brings the width of its orthographic
  // view; otherwise the camera keeps its own (a scene's orthographic camera
  // renders with the width it was saved with).
  if (offlineJob.cameraType.isValid()) {
    sceneProperties.setCamType(offlineJob.cameraType.toInt());
    sceneProperties.setCamOrthoWidth(props.snapshotOrthoWidth());
  }
  renderer.setSnapshotCamera(props.snapshotFovX(), props.snapshotFovY(), static_cast<float>(props.snapshotEyeDistMM()),
                             props.snapshotRotFocus(), props.snapshotTopBottom());
  return made;
}

void AppRenderSettings::restoreViewportSettings() {
  if (QWidget* viewport = viewportWidgetOf(app)) viewport->setMinimumSize(1, 1);
  // Taken out first: what the restore sets off sees the viewport's settings
  // in effect and cannot clear the record under it.
  if (const std::optional<SavedViewportSettings> taken = std::exchange(savedViewportSettings, std::nullopt)) {
    ViewportRendering& renderer = *app.viewportRenderer();
    SceneProps& sceneProperties = app.sceneProps();
    const SavedViewportSettings& saved = *taken;
    const auto restore = [&renderer](const char* name, const std::optional<double>& value) {
      if (value) renderer.setRendererOption(name, *value);
    };
    restore(kLightCache, saved.lightCache);
    restore(kLightCacheSampleLimit, saved.lightCacheSampleLimit);
    restore(kAutoExposure, saved.autoExposure);
    // No denoiser of its own: later changes follow the viewport's choice.
    onResolutionChange(saved.requested.width(), saved.requested.height(), false, saved.elementFlags, nullptr, false);
    restore(kDenoiserAmount, saved.denoiserAmount);
    restore(kMotionBlur, saved.motionBlur);
    restore(kHdr, saved.hdr);
    sceneProperties.setCamType(saved.cameraType);
    sceneProperties.setCamOrthoWidth(saved.orthoWidth);
    const bool responsive = app.appProps().interactiveResponsiveDesktop();
    renderer.setDispatchSplitting(responsive, 0);
    if (StatusBanner* banner = statusBannerOf(app)) banner->setResponsiveDesktop(responsive);
  }
}

void AppRenderSettings::onHdrOutputChanged(bool on) {
  // The presentation renderer knows the display and the forced switch.
  AppRenderer* presenter = app.presentationRenderer();
  if (!presenter || !(presenter->hdrDisplayFound || presenter->forceHdr)) return;
  // 16-bit float, linear, for HDR; 8-bit sRGB otherwise.
  const DXGI_FORMAT format = on ? DXGI_FORMAT_R16G16B16A16_FLOAT : DXGI_FORMAT_R8G8B8A8_UNORM;
  if (presenter->swapChainFormat != format) {
    presenter->swapChainFormat = format;
    presenter->colorSpace = on ? DXGI_COLOR_SPACE_RGB_FULL_G10_NONE_P709 : DXGI_COLOR_SPACE_RGB_FULL_G22_NONE_P709;
    presenter->updateSwapChain();
  }
  if (TirselGUI* overlay = app.viewportOverlay()) overlay->recreatePipeline(presenter->devices[0].get(), format);
  if (on == hdrOutput) return;
  hdrOutput = on;
  app.viewportRenderer()->setHdrOutput(on);
}

bool AppRenderSettings::exposureApplied() const {
  const ViewportRendering* renderer = app.viewportRenderer();
  return renderer && renderer->rendererNumber(kApplyExposure).value_or(0) != 0;
}

bool AppRenderSettings::dynamicTexturesEnabled() const {
  const ViewportRendering* renderer = app.viewportRenderer();
  return renderer && renderer->rendererNumber(kDynamicTextures).value_or(0) != 0;
}

double AppRenderSettings::denoiserAmount() const {
  const ViewportRendering* renderer = app.viewportRenderer();
  return renderer ? renderer->rendererNumber(kDenoiserAmount).value_or(0) : 0;
}

void AppRenderSettings::setDenoiserAmount(double amount) {
  if (ViewportRendering* renderer = app.viewportRenderer()) renderer->setRendererOption(kDenoiserAmount, amount);
}

int AppRenderSettings::renderDeviceCount() const {
  auto* core = dynamic_cast<CoreViewportRendering*>(app.viewportRenderer());
  return core ? std::max(1, static_cast<int>(core->core().devices.size())) : 1;
}
