/*
 * Answers the render setup dialog by forwarding its questions to the application and turning the
 * core's types into the plain ones the dialog uses. Methods that need the viewport renderer, the
 * render core or the main window look them up again on each call, and give an empty, zero or
 * default answer when they are absent. The memory figures come from filling in output settings as
 * a render would have them and asking the core for an estimate.
 */
#include "app/render/settings/app_render_setup.h"

#include <QFileInfo>
#include <QPixmap>

#include <cstdint>
#include <vector>

#include "app/render/viewport/core_viewport_rendering.h"
#include "app/timeline/frame_list.h"
#include "app/render/settings/render_settings.h"
#include "app/tirsel_app.h"
#include "gui/main_window/tirsel_main_window.h"
#include "gui/widgets/render/resolution_widget.h"
#include "kldx/hub/core/tirsel_core.h"
#include "kldx/scene/rendering/scene_rendering.h"
#include "props/app_props.h"
#include "props/scene_props.h"
#include "scene_states/program_scene_states.h"

namespace {

// The core gives post-processing memory in two parts; the dialog gets their sum. The casts bring
// the counts to the signed 64-bit fields, in the order total, post-processing, scene.
RenderMemoryBytes memoryOf(const kldx::OutputMemoryEstimate& estimate) {
  return {int64_t(estimate.total), int64_t(estimate.postProcessing[0] + estimate.postProcessing[1]),
          int64_t(estimate.sceneApart)};
}

}  // namespace

QStringList AppRenderSetup::cameraNames() const { return app.cameraNames(); }

CameraConfig* AppRenderSetup::findCameraByName(const QString& name) const { return app.findCameraByName(name); }

// The suffix is appended to the application's default slot name as it is, so any separator must be
// part of it.
CameraConfig* AppRenderSetup::addCameraOfView(const QString& nameSuffix) {
  return app.addCameraSlot(app.defaultCameraSlotName() + nameSuffix, -1, false, 0);
}

QPixmap AppRenderSetup::currentViewPicture() const {
  ViewportRendering* renderer = app.viewportRenderer();
  const std::vector<uint8_t> bitmap = renderer ? renderer->frameBitmap() : std::vector<uint8_t>{};
  QPixmap picture;
  // Testing for empty first covers both a missing renderer and a renderer without a frame. Data
  // that Qt cannot read as BMP also ends here, so callers get a null pixmap and must test for it.
  if (bitmap.empty() || !picture.loadFromData(bitmap.data(), static_cast<uint>(bitmap.size()), "BMP")) return {};
  return CameraConfig::scaledThumbnail(picture);
}

QStringList AppRenderSetup::sceneStateNames() const { return app.sceneStates().sceneStateNames(); }

int AppRenderSetup::indexOfSceneState(const QString& name) const { return app.sceneStates().indexOfSceneState(name); }

QStringList AppRenderSetup::cameraGroupNames() const {
  QStringList names;
  // A group without a name still adds an empty string, so the list keeps one entry per group in
  // the application's order.
  for (const kldx::CameraGroupEntry& group : app.cameraGroups())
    names.push_back(QString::fromUtf8(group.name.ptr() ? group.name.ptr() : ""));
  return names;
}

int AppRenderSetup::cameraGroupSceneState(int group) const { return app.cameraGroupSceneState(group); }

QSize AppRenderSetup::requestedRenderResolution() const { return app.requestedResolution(); }

QSize AppRenderSetup::effectiveRenderResolution() const { return app.interactiveResolution(); }

QSize AppRenderSetup::resolutionWidgetSize() const {
  const TirselMainWindow* window = app.window();
  const TirselResolutionWidget* widget = window ? window->resolutionWidget() : nullptr;
  // One bad side discards both: 1920 x 0 is answered as 0 x 0, so a caller needs to test only one
  // side to know there is no size.
  if (!widget || widget->renderSize.width() <= 0 || widget->renderSize.height() <= 0) return {0, 0};
  return widget->renderSize;
}

bool AppRenderSetup::normalizeFrameRangeText(OfflineRenderTaskInfo& task, const QString& text) const {
  // The leading :: selects the free function. Without it the name would find this member, which
  // would call itself without end.
  return ::normalizeFrameRangeText(task, text);
}

void AppRenderSetup::addTask(std::shared_ptr<BaseTaskInfo> task) { app.addTask(std::move(task)); }

int AppRenderSetup::countEnabledMultiMattes() const {
  auto* core = dynamic_cast<CoreViewportRendering*>(app.viewportRenderer());
  // Both casts must succeed: the viewport has to be drawn by the render core, and its scene has to
  // be the adapter that holds the edits. With another renderer, or no scene, the count is 0.
  auto* scene = core ? dynamic_cast<kldx::SceneRenderingAdapter*>(core->core().scene.get()) : nullptr;
  return scene ? scene->edits().countEnabledMultiMattes() : 0;
}

QString AppRenderSetup::chooseImageOutputFile() {
  TirselMainWindow* window = app.window();
  return window ? window->chooseImageSaveFile() : QString();
}

QString AppRenderSetup::chooseVideoOutputFile(int outputTypes) {
  TirselMainWindow* window = app.window();
  // The mask lets only bits 1 and 2 through to the file dialog: 7 becomes 6, and 1 becomes 0.
  return window ? window->chooseVideoSaveFile(outputTypes & 6) : QString();
}

QMessageBox::StandardButton AppRenderSetup::showMessage(QMessageBox::Icon icon, QWidget* parent, const QString& title,
                                                        const QString& text, QMessageBox::StandardButtons buttons) {
  TirselMainWindow* window = app.window();
  // Without a main window the answer is Ok at once, even when `buttons` does not offer Ok.
  return window ? window->showMessageBox(icon, parent, title, text, buttons) : QMessageBox::Ok;
}

RenderMemoryBytes AppRenderSetup::offlineRenderMemory(int width, int height, bool denoise, bool lightCache,
                                                      bool temporal, unsigned elementFlags) const {
  auto* core = dynamic_cast<CoreViewportRendering*>(app.viewportRenderer());
  if (!core) return {};
  const QSize viewport = app.interactiveResolution();
  kldx::OutputSettings settings;
  // Each side falls back to the viewport on its own: 3840 x 0 with a 1280 x 720 viewport is
  // estimated as 3840 x 720.
  settings.width = width > 0 ? width : viewport.width();
  settings.height = height > 0 ? height : viewport.height();
  // Offline output is not upscaled, so the inner size equals the output size, as
  // renderUpscaleFactor gives 1 for offline.
  settings.renderWidth = settings.width;
  settings.renderHeight = settings.height;
  settings.offline = true;
  settings.denoiserMode = app.resolveDenoiserType(true);
  settings.noDenoising = !denoise;
  // Reads the denoiser resolved two lines above, so it must come after it: a choice that resolves
  // to anything but 0 is estimated without temporal denoising.
  settings.temporalDenoising = temporal && settings.denoiserMode == 0;
  settings.noLightCache = !lightCache;
  settings.elementBits = elementFlags;
  return memoryOf(core->core().estimateOutputMemory(settings));
}

RenderMemoryBytes AppRenderSetup::viewportMemory() const {
  auto* core = dynamic_cast<CoreViewportRendering*>(app.viewportRenderer());
  if (!core) return {};
  // The view renders smaller inside by its denoiser's upscale factor.
  const int denoiser = app.resolveDenoiserType(false);
  const AppProps& props = app.appProps();
  const float factor = renderUpscaleFactor(false, denoiser, props.upscaleInteractive(), props.upscaleDlssPreset());
  // The default snapshot choices have no influence here, since makeOutputSettings applies them
  // only to offline outputs. With a factor of 2, a 1920 x 1080 viewport is estimated with an inner
  // size of 960 x 540.
  return memoryOf(core->core().estimateOutputMemory(
      makeOutputSettings(app.interactiveResolution(), factor, false, denoiser, 0, SnapshotOutputChoices{})));
}

std::pair<int64_t, int64_t> AppRenderSetup::gpuMemoryUsedAndTotal() const {
  const ViewportRendering* renderer = app.viewportRenderer();
  if (!renderer) return {0, 0};
  const kldx::RenderStats stats = renderer->renderStats();
  return {int64_t(stats.gpuMemoryUsed), int64_t(stats.gpuMemoryBudget)};
}

AvailableDenoisers AppRenderSetup::availableDenoisers() const {
  const ViewportRendering* renderer = app.viewportRenderer();
  if (!renderer) return {};
  const DenoiserAvailability available = renderer->denoiserAvailability();
  // Filled by position: OptiX comes first here, while DenoiserAvailability starts with Open Image
  // Denoise. DLSS is not passed on.
  return {available.optix, available.openImageDenoise, available.openImageDenoiseCpuOnly};
}

AnimationFrames AppRenderSetup::animationFrames() const {
  // The timeline's frames and rate, which its camera track may carry past
  // the scene's own animation; the scene's without a timeline.
  if (const std::optional<AnimationFrames> timeline = app.timelineFrames()) return *timeline;
  AnimationFrames frames;
  frames.fps = app.appProps().sequenceFPS();
  // Without a renderer or a reported range, first and last keep the defaults of AnimationFrames;
  // the rate from the application's settings holds either way.
  if (const ViewportRendering* renderer = app.viewportRenderer())
    if (const std::optional<std::pair<int, int>> range = renderer->animationFrameRange())
      std::tie(frames.first, frames.last) = *range;
  return frames;
}

QString AppRenderSetup::outputFolder() const {
  const QString scene = app.sceneProps().filenameScene();
  // A scene without a file name gives an empty folder; "C:/shots/hall.abc" gives "C:/shots".
  return scene.isEmpty() ? QString() : QFileInfo(scene).absolutePath();
}

void AppRenderSetup::onRenderSetupCancelled() { app.onFileCancelSnapshotOrSequenceDialog(); }

void AppRenderSetup::onStartedBatchSize(int count) { app.onStartedBatchSize(count); }

// Can be null, which is why the methods above test it before use.
TirselMainWindow* TirselApp::window() const { return mainWindow; }
