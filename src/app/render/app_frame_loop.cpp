// The frame loop: the idle tick's turns, one frame of the renderer and the
// steps around its render call, presenting, status and progress, camera
// thumbnails.
#include "app/render/app_frame_loop.h"

#include <imgui.h>

#include <QCoreApplication>
#include <QMessageBox>
#include <QPixmap>
#include <QProgressBar>
#include <QSize>
#include <QStatusBar>
#include <QThread>

#include <algorithm>
#include <array>
#include <cmath>
#include <iterator>
#include <utility>
#include <vector>

#include "anim/animation.h"
#include "anim/camera_config.h"
#include "app/navigation/app_camera_moves.h"
#include "app/navigation/app_camera_slots.h"
#include "app/navigation/app_mouse3d.h"
#include "app/render/offline/app_offline_frames.h"
#include "app/render/settings/app_render_settings.h"
#include "app/render/video/app_video.h"
#include "app/render/viewport/finished_image.h"
#include "app/render/scene_frame_statistics.h"
#include "app/sessions/app_sessions.h"
#include "app/startup/app_scene_tests.h"
#include "app/startup/task_info.h"
#include "app/timeline/app_timeline.h"
#include "app/tirsel_app.h"
#include "gui/panels/camera/navigation_controls.h"
#include "gui/panels/status/status_banner.h"
#include "gui/panels/status/status_strip.h"
#include "gui/main_window/tirsel_main_window.h"
#include "gui/widgets/render/resolution_widget.h"
#include "gui/widgets/render/viewport_widget.h"
#include "gpu/presentation.h"
#include "kldx/device/app_renderer.h"
#include "kldx/device/tirsel_gui.h"
#include "kldx/hub/grid_overlay_block.h"
#include "kldx/render_log.h"
#include "props/app_props.h"
#include "props/denoiser_choices.h"
#include "props/scene_props.h"

namespace {

constexpr int kFrameLoopStatusMessageMs = 10000;
// The least time between two refreshes of the status banner.
constexpr qint64 kStatusRefreshMs = 30;
// The change of used video memory a load's progress shows.
constexpr uint64_t kLoadMemoryStepBytes = 10000000;
// Frames of fewer samples are too noisy for a thumbnail, unless the
// upscaling denoiser cleans them.
constexpr uint32_t kThumbnailMinSamples = 4;
// How often playback's time moves on while the GPU renders a frame.
constexpr qint64 kBetweenFramesAdvanceMs = 15;
// How often playback's frame rate is shown while it drops frames.
constexpr qint64 kPlaybackRateMs = 1000;
// Playback renders at least this share of each side of the viewport's size.
constexpr double kLeastPlaybackScale = 0.1;

// The overlay settings as the render core takes them.
kldx::GridOverlayBlock gridOverlayBlock(const GridOverlaySettings& grid) {
  kldx::GridOverlayBlock block;
  block.enabled = grid.enabled ? 1 : 0;
  block.flipHorizontal = grid.flipHorizontal ? 1 : 0;
  block.flipVertical = grid.flipVertical ? 1 : 0;
  block.type = grid.type;
  block.lineWidth = grid.lineWidth;
  block.color = grid.color;
  return block;
}

}  // namespace

AppFrameLoop::AppFrameLoop(TirselApp& app_, Parts parts_, bool headless_)
    : app(app_), parts(std::move(parts_)), headless(headless_) {
  betweenFramesAdvance.start();
}

bool AppFrameLoop::offlineJobRunning() const { return AppOfflineFrames::jobRunning(app.currentOfflineJob()); }

bool AppFrameLoop::sequenceRunning() const { return AppOfflineFrames::sequenceRunning(app.currentOfflineJob()); }

void AppFrameLoop::idleTick() {
  progressPumpBlocked = false;
  app.processTasks();
  app.updateLiveLink();
  TirselMainWindow* window = app.window();
  const bool hidden = !headless && (!window || !window->isVisible());
  // While the GPU still works on the last frame the next one would wait
  // for it on this thread: the window's input goes first, and the frame
  // starts once the GPU is free.
  const ViewportRendering* renderer = app.viewportRenderer();
  const bool inFlight = !hidden && renderer && renderer->frameInFlight();
  if (renderer && !inFlight && !hidden) pacing.rendererIdle();
  if (hidden || (app.currentPauseFlags() != 0 && frameTimer.elapsed() < 16) || inFlight) {
    // Playback keeps to the wall clock meanwhile: the time bar moves on,
    // the timeline ends on time, and the next frame shows the time it
    // starts at.
    if (inFlight && app.currentPauseFlags() == 0 && betweenFramesAdvance.elapsed() >= kBetweenFramesAdvanceMs) {
      advanceTimelineAnimation();
      betweenFramesAdvance.start();
      showPlaybackRate(false);
    }
    QThread::usleep(1000);
  } else if (!thumbnailRendered && !offlineJobRunning() && window && window->renderNextThumbnail()) {
    // Thumbnails and viewport frames take turns while thumbnails wait.
    thumbnailRendered = true;
  } else {
    thumbnailRendered = false;
    // A camera thumbnail waiting for the frame that was in flight takes it
    // now, without waiting for the GPU.
    if (!offlineJobRunning()) {
      takeCameraThumbnail();
      // A loaded scene's cameras get their slots, and the render its
      // fitted resolution, before the view's first frame of that scene.
      if (app.currentPauseFlags() == 0) followSceneCameras();
      pictureUnseenCameras();
    }
    app.updateAndRenderFrame();
  }
  progressPumpBlocked = true;
}

std::optional<AppFrameLoop::Frame> AppFrameLoop::renderFrame() {
  ViewportRendering& renderer = *app.viewportRenderer();
  AppRenderer* presenter = app.presentationRenderer();
  AppProps& props = app.appProps();
  const OfflineRenderTaskInfo& job = app.currentOfflineJob();
  TirselViewportWidget* viewport = parts.viewport();
  followChangedCameras();
  parts.mouse3D.giveFrameTime();
  // The viewport's resolution follows the widget, less its frame.
  if (viewport && viewport->size() != parts.renderSettings.viewportInnerSize() + QSize(4, 4)) {
    parts.renderSettings.setViewportInnerSize(viewport->size() - QSize(4, 4));
    app.onResolutionChange();
  }
  if (holdForRefusedSwapChain()) {
    frameTimer.restart();
    return std::nullopt;
  }
  if (app.currentPauseFlags() != 0 || job.offlineState == OfflineAwaitingUpdate) {
    // The window keeps showing the last finished frame. A new or resized
    // swap chain has none to show again: the viewport keeps the last image
    // it got unless the overlay is drawn, which takes input.
    if (presenting())
      if (OverlayDrawing* drawing = beginOverlayFrame(); drawing || !presenter->swapChainChanged)
        presenter->renderFrame(drawing, parts.finishedImage()->prepare(nullptr, drawing != nullptr), 0, 0);
    frameTimer.restart();
    return std::nullopt;
  }
  // The overlay's dump request hands the back buffer about to be drawn to
  // the core once.
  if (std::exchange(app.dumpAllChannelsRequested, false) && presenting())
    renderer.dumpDebugChannels(presenter->backBuffers[presenter->swapChain->GetCurrentBackBufferIndex()].resource.get());
  showGeometryStats();
  parts.cameraMoves.stepCameraMove();
  advanceTimelineAnimation();
  betweenFramesAdvance.start();
  showPlaybackRate(true);
  pacePlayback();
  if (parts.cameraSlots.recordingWalkthrough()) parts.cameraSlots.recordWalkthroughFrame();
  if (sequenceRunning() && job.samplesLeft == job.samples)
    // The first frame is applied whatever the timeline showed before.
    parts.timeline.setTimelineFrame(job.currentFrame,
                                    job.currentFrame == job.firstFrame || job.currentFrame >= job.endFrame);
  const bool offline = offlineJobRunning();
  // An offline job's intermediate samples stay noisy unless asked otherwise;
  // its last one is denoised, and so is every frame after it (also when the
  // job ended early).
  const bool skip = offline && !props.snapshotDenoiseIntermediate() && job.samplesLeft != 1;
  if (skip || denoisingSkipped) {
    renderer.setRendererOption("skip_denoising", skip);
    denoisingSkipped = skip;
  }
  // Interactive rendering pauses once the image has the samples asked for.
  const int threshold =
      !offline && props.pauseOnSamplesReached() && !app.sceneProps().isTestScene() ? props.pauseSampleThreshold() : 0;
  // A new or resized swap chain has no image yet: an option change keeps
  // the core from skipping the frame at the threshold.
  if (threshold != 0 && presenter && presenter->swapChainChanged)
    if (const std::optional<double> id = renderer.rendererNumber("debug_texture_id"))
      renderer.setRendererOption("debug_texture_id", static_cast<int>(*id));
  renderer.setGridOverlay(gridOverlayBlock(*app.gridOverlaySettings()));
  progressPumpBlocked = true;
  renderer.setSequenceFrameRate(sequenceRunning() ? static_cast<float>(props.sequenceFPS()) : 0.0f);
  const int videoFrames = parts.video.videoFramesToCapture();
  const bool presentedVideo = presentedCapture();
  QElapsedTimer frameClock;
  frameClock.start();
  const int result = renderAndPresent(threshold, presentedVideo ? videoFrames : 0);
  const int64_t frameUs = frameClock.nsecsElapsed() / 1000;
  // A frame that drew no image of its own presents an earlier one.
  const FrameRendering* source = renderer.frameSource();
  pacing.framePresented((result == ViewportRendering::Rendered || result == ViewportRendering::CompleteOverlay) &&
                        source && source->drewBackBuffer());
  // The statistics stay those of the last frame that rendered.
  if (result == ViewportRendering::Rendered) renderStats = renderer.renderStats();
  followSceneCameras();
  frameTimer.restart();
  showFrame(result);
  parts.video.captureVideoFrames(videoFrames, presentedVideo);
  // A failed encoding may have ended the offline job: the rest of the step
  // counts nothing for it.
  const bool jobRunning = offline && offlineJobRunning();
  parts.video.stepAnimationPreview();
  // One question or status text a failure streak; the first frame after it
  // clears the text.
  const bool failed = result >= ViewportRendering::Failed;
  if (failed && !renderErrorShown && renderer.failedForMemory() && answerMemoryFailure()) return std::nullopt;
  TirselMainWindow* window = app.window();
  if (window && failed != renderErrorShown) {
    if (failed)
      window->showStatusMessage(
          QStringLiteral("RENDER ERROR! Most likely insufficient GPU memory. Check debug log for error messages."), 0);
    else
      window->showStatusMessage(QString(), 10000);
  }
  renderErrorShown = failed;
  // The banner tells a finished image at most every 30 ms.
  if (StatusBanner* banner = window ? window->statusBanner() : nullptr;
      banner && (!statusRefresh.isValid() || statusRefresh.elapsed() > kStatusRefreshMs)) {
    const bool idle = result == ViewportRendering::Complete || result == ViewportRendering::CompleteOverlay;
    if (((banner->stateBits() & StatusBanner::Idle) != 0) != idle) banner->update(StatusBanner::Idle, idle);
    window->updateStatusStats(renderStats);
    shownGpuMemory = renderStats.gpuMemoryUsed;
    statusRefresh.start();
  }
  app.updateHeadset();
  if (result == ViewportRendering::Rendered) {
    ++renderedFrames;
    // The scene's figures are of interactive frames: an offline job's
    // samples would skew its frame times, resolution and memory peak.
    if (!offline) {
      parts.statistics.addGpuMemoryUse(renderStats.gpuMemoryUsed);
      const QSize size = app.interactiveResolution();
      parts.statistics.addFrame(frameUs, static_cast<uint32_t>(size.width()), static_cast<uint32_t>(size.height()));
    }
    parts.sceneTests.noteFrameTime(frameUs);
  }
  // A frame that fails an offline job is the job's to end; a scene test
  // steps on interactive frames only.
  if (!offline && result <= ViewportRendering::CompleteOverlay) app.stepSceneTest();
  // Nothing more to render (a complete image or no scene): give the
  // processor back instead of spinning the 0-ms timer.
  if (!jobRunning && result != ViewportRendering::Rendered) QThread::msleep(10);
  return Frame{result, jobRunning};
}

void AppFrameLoop::takeThumbnails() {
  if (offlineJobRunning()) return;
  takeCameraThumbnail();
  parts.sessions.stepThumbnails();
}

bool AppFrameLoop::presenting() const {
  ViewportRendering* renderer = app.viewportRenderer();
  const AppRenderer* presenter = app.presentationRenderer();
  return presenter && presenter->swapChain && renderer && renderer->frameSource();
}

bool AppFrameLoop::holdForRefusedSwapChain() {
  const AppRenderer* presenter = headless ? nullptr : app.presentationRenderer();
  const bool refused = presenter && presenter->swapChainRefusal;
  TirselMainWindow* window = app.window();
  if (window && refused != swapChainRefusalShown) {
    if (refused) {
      const AppRenderer::SwapChainRefusal& refusal = *presenter->swapChainRefusal;
      window->showStatusMessage(
          TirselApp::tr("The GPU refused a viewport of %1 x %2 pixels%3: resize the window to render again.")
              .arg(refusal.width)
              .arg(refusal.height)
              .arg(refusal.result == E_OUTOFMEMORY ? TirselApp::tr(" (not enough GPU memory)") : QString()),
          0);
    } else {
      window->showStatusMessage(QString(), kFrameLoopStatusMessageMs);
    }
  }
  swapChainRefusalShown = refused;
  // Nothing to draw into: the tick gives the processor back until the
  // viewport's next size tries again.
  if (refused) QThread::msleep(10);
  return refused;
}

int AppFrameLoop::renderAndPresent(int sampleThreshold, int captureCount) {
  ViewportRendering& renderer = *app.viewportRenderer();
  // A headless run shows no frame: the core renders without a target (an
  // offline image then post-processes once, when it is saved), unless the
  // video encoder takes the presented frames.
  if (!presenting() || (headless && !presentedCapture())) return renderer.renderFrame(sampleThreshold);
  OverlayDrawing* drawing = beginOverlayFrame();
  // The overlay goes over a freshly drawn image, never over the overlay an
  // earlier frame left in the back buffer.
  if (drawing) renderer.requestOverlayRedraw();
  return app.presentationRenderer()->renderFrame(
      drawing, parts.finishedImage()->prepare(renderer.frameSource(), drawing != nullptr), sampleThreshold,
      captureCount);
}

OverlayDrawing* AppFrameLoop::beginOverlayFrame() {
  TirselGUI* overlay = app.viewportOverlay();
  if (!overlay || !overlay->visible || !overlay->drawsFrames()) return nullptr;
  ImGui::NewFrame();
  ImGui::SetNextWindowPos(ImVec2(8, 8), ImGuiCond_FirstUseEver);
  if (ImGui::Begin("Debug textures", nullptr, ImGuiWindowFlags_AlwaysAutoResize)) app.drawDebugTextureOptions();
  ImGui::End();
  return overlay;
}

void AppFrameLoop::showFrame(int result) {
  constexpr qint64 viewportRefreshMs = 200;
  TirselViewportWidget* viewport = parts.viewport();
  if (presenting() || headless || !viewport || !app.window()->isVisible()) return;
  if (result == ViewportRendering::Rendered) viewportStale = true;
  // The last frame of an image is shown however soon it follows the one
  // before.
  const bool last = result != ViewportRendering::Rendered;
  if (!viewportStale || (!last && viewportTimer.isValid() && viewportTimer.elapsed() < viewportRefreshMs)) return;
  const QImage image = app.viewportRenderer()->finalImage(false);
  if (image.isNull()) return;
  viewport->setFrame(image);
  viewportStale = false;
  viewportTimer.start();
}

void AppFrameLoop::clearClosedScene() {
  if (FinishedImage* finished = app.presentationRenderer() ? parts.finishedImage() : nullptr) finished->clear();
  // The closed scene's samples make no thumbnail of the next scene's.
  renderStats = {};
  viewportStale = false;
  note.clear();
  if (TirselViewportWidget* viewport = parts.viewport()) viewport->setFrame(QImage());
}

bool AppFrameLoop::answerMemoryFailure() {
  // A console run has no one to answer and nothing to draw: it says why and
  // ends as a failed task does (a failed load has said why already).
  if (headless || app.consoleMode()) {
    if (!app.lastSceneLoadFailed())
      app.print("ERROR: Scene is not properly loaded, likely due to insufficient GPU memory.\n");
    app.failConsoleRun();
    return false;
  }
  if (!app.appProps().safeAllocations()) return false;
  const QString text =
      TirselApp::tr("Scene is not properly loaded, likely due to insufficient GPU memory.\nDo you want to reload with ") +
      QLatin1Char('"') + TirselApp::tr("Safe GPU allocations") + QLatin1Char('"') +
      TirselApp::tr(" turned off?\n\nWARNING: This may lead to application crash!");
  if (app.ask(QMessageBox::Question, TirselApp::tr("Reload unsafely?"), text, QMessageBox::Yes | QMessageBox::No) !=
      QMessageBox::Yes)
    return false;
  app.viewportRenderer()->setSafeAllocations(false);
  app.onFileReloadScene();
  return true;
}

bool AppFrameLoop::presentedCapture() const { return presenting() && parts.video.encoderTakesPresentedFrames(); }

void AppFrameLoop::followChangedCameras() {
  ViewportRendering::ChangedCameras changed = app.viewportRenderer()->takeChangedCameras();
  if (changed.empty()) return;
  for (CameraConfig* slot : parts.cameraSlots.slots()) {
    const auto found = changed.find(slot->sceneCamera);
    if (found == changed.end()) continue;
    const std::array<float, 13>& view = found->second;
    if (!slot->keyframes.empty() && !std::equal(view.begin(), view.end(), slot->keyframes.front().begin())) {
      std::copy(view.begin(), view.end(), slot->keyframes.front().begin());
      slot->setPixmap(QPixmap());
    }
    changed.erase(found);
  }
}

void AppFrameLoop::followSceneCameras() {
  ViewportRendering& renderer = *app.viewportRenderer();
  AppCameraSlots& cameraSlots = parts.cameraSlots;
  if (!renderer.takeSceneCamerasChanged()) return;
  const std::vector<std::pair<int32_t, QString>> cameras = renderer.sceneCameras();
  const auto hasSlot = [&cameraSlots](int32_t camera) {
    return std::any_of(cameraSlots.slots().begin(), cameraSlots.slots().end(),
                       [camera](const CameraConfig* slot) { return slot->sceneCamera == camera; });
  };
  // Cameras that already have a slot (a loaded or appended scene's) keep it.
  // The new slot of the camera the view shows (the scene's own camera while
  // the view follows none) takes its thumbnail from the first good frame.
  const int32_t shown = renderer.activeSceneCamera() >= 0 ? renderer.activeSceneCamera() : renderer.originalSceneCamera();
  for (const auto& [camera, name] : cameras) {
    if (hasSlot(camera)) continue;
    CameraConfig* slot = app.addCameraSlot(name, camera);
    if (slot && camera == shown) cameraSlots.setPendingThumbnail(slot);
  }
  const auto inScene = [&cameras](int32_t camera) {
    return std::any_of(cameras.begin(), cameras.end(), [camera](const auto& listed) { return listed.first == camera; });
  };
  std::vector<CameraConfig*> gone;
  std::copy_if(cameraSlots.slots().begin(), cameraSlots.slots().end(), std::back_inserter(gone),
               [&inScene](const CameraConfig* slot) { return slot->sceneCamera >= 0 && !inScene(slot->sceneCamera); });
  for (CameraConfig* slot : gone) {
    app.onCamDelete(slot);
    if (cameraSlots.lastUsed() == slot)
      cameraSlots.setLastUsed(cameraSlots.slots().empty() ? nullptr : cameraSlots.slots().front());
  }
  if (offlineJobRunning() || cameraSlots.slots().empty()) return;
  const std::optional<QSize> main = renderer.sceneCameraResolution(renderer.originalSceneCamera());
  if (!main || main->width() <= 0 || main->height() <= 0 ||
      app.fitInteractiveResolution(*main, parts.renderSettings.offlineRequested(), true) ==
          parts.renderSettings.appliedResolution())
    return;
  const QSize first = cameraSlots.slots().front()->resolution;
  app.onResolutionChange(first.width(), first.height());
}

void AppFrameLoop::showGeometryStats() {
  geometryStats = app.viewportRenderer()->geometryStats();
  if (sceneStatsDialog) sceneStatsDialog->updateGeomInfo(geometryStats);
}

void AppFrameLoop::advanceTimelineAnimation() {
  if (parts.timeline.advance(parts.video.previewingAnimation())) app.onToggleAnimation(false);
}

void AppFrameLoop::showPlaybackRate(bool frameStarts) {
  if (!parts.timeline.playing() || parts.video.previewingAnimation()) {
    playbackRateClock.invalidate();
    return;
  }
  if (!playbackRateClock.isValid()) {
    playbackRateClock.start();
    playbackFrames = 0;
  }
  if (frameStarts) ++playbackFrames;
  const qint64 ms = playbackRateClock.elapsed();
  if (ms < kPlaybackRateMs) return;
  const double shown = playbackFrames * 1000.0 / static_cast<double>(ms);
  const double rate = parts.timeline.animationTracks().root->fps();
  TirselMainWindow* window = app.window();
  // The timeline keeps its rate: what the viewport cannot render in time
  // it skips.
  if (window && shown < rate * 0.95)
    window->showStatusMessage(TirselApp::tr("Playback at %1 of %2 frames per second: frames are dropped")
                                  .arg(shown, 0, 'f', 1)
                                  .arg(rate, 0, 'f', 1),
                              static_cast<int>(2 * kPlaybackRateMs));
  playbackRateClock.start();
  playbackFrames = 0;
}

void AppFrameLoop::pacePlayback() {
  // A viewport that does not fill its place is as large as the render:
  // it keeps its size. A video being recorded keeps its resolution.
  const TirselMainWindow* window = app.window();
  const TirselResolutionWidget* sizes = window ? window->resolutionWidget() : nullptr;
  const bool fills = !sizes || sizes->fillButton->defaultAction()->isChecked();
  const bool playing = parts.timeline.playing() && !parts.video.previewingAnimation() &&
                       !parts.video.recordingVideo() && !offlineJobRunning() && fills;
  const Animation& root = *parts.timeline.animationTracks().root;
  const double wallStep = 1.0 / (root.fps() * std::abs(root.speed()));
  const double scale = pacing.scaleForFrame(playing, wallStep, kLeastPlaybackScale);
  if (scale != parts.renderSettings.playbackScaleSet()) {
    parts.renderSettings.setPlaybackScale(scale);
    app.onResolutionChange();
  }
  // The image this frame presents is known by the chain's next number.
  std::optional<uint64_t> present;
  if (presenting()) present = gpu::presentCount(app.presentationRenderer()->swapChain.get()) + 1;
  pacing.frameStarted(present, root.time(), playing);
}

bool AppFrameLoop::presentedImageShows(uint64_t present) const {
  const Animation& root = *parts.timeline.animationTracks().root;
  return !(root.fps() > 0.0) || pacing.shows(present, root.time(), 1.0 / root.fps(), root.speed(),
                                                 parts.timeline.playing());
}

void AppFrameLoop::takeCameraThumbnail() {
  CameraConfig* pending = parts.cameraSlots.pendingThumbnail();
  // Reading the image back would wait for the frame in flight on this
  // thread: the thumbnail is taken before the next frame instead.
  if (!pending || app.cameraMoving() || app.viewportRenderer()->frameInFlight()) return;
  if (renderStats.samples <= kThumbnailMinSamples && app.appProps().denoiserChoice() != kldx::kDlssDenoiser) return;
  // Without an image yet the slot waits for the next frame.
  const std::vector<uint8_t> bitmap = app.viewportRenderer()->frameBitmap();
  QPixmap thumbnail;
  if (bitmap.empty() || !thumbnail.loadFromData(bitmap.data(), static_cast<uint>(bitmap.size()), "BMP")) return;
  pending->setPixmap(thumbnail);
  parts.sessions.uploadThumbnail(*pending, thumbnail);
  parts.cameraSlots.setPendingThumbnail(nullptr);
}

void AppFrameLoop::pictureUnseenCameras() {
  AppCameraSlots& cameraSlots = parts.cameraSlots;
  ViewportRendering& renderer = *app.viewportRenderer();
  // Only while the view's next frame starts its accumulation over anyway
  // (a load, a new resolution, a move that ended): the pictures throw
  // none of its samples away. Nothing the user watches moves meanwhile: a
  // move, playback or a paused render would show the switch.
  if (headless || renderer.samplesRendered() != 0 || app.cameraMoving() || parts.timeline.playing() ||
      app.currentPauseFlags() != 0 || app.state() != StateRenderingInteractive || offlineJobRunning())
    return;
  while (CameraConfig* slot = cameraSlots.unseenSlot()) {
    QPixmap picture;
    // The slot's camera renders apart from the swap chain: the viewport
    // keeps its image and its own camera's accumulation starts after.
    cameraSlots.viewThrough(slot->sceneCamera, [&] {
      for (uint32_t i = 0; i <= kThumbnailMinSamples; ++i)
        if (renderer.renderFrame(0) >= ViewportRendering::Failed) return;
      const std::vector<uint8_t> bitmap = renderer.frameBitmap();
      if (!bitmap.empty()) picture.loadFromData(bitmap.data(), static_cast<uint>(bitmap.size()), "BMP");
    });
    cameraSlots.pictured(slot);
    if (picture.isNull()) continue;
    slot->setPixmap(picture);
    parts.sessions.uploadThumbnail(*slot, picture);
  }
}

void AppFrameLoop::onCoreProgress(const QString& text, int done, int total) {
  // The note stays for as long as the load goes on and the status time
  // after.
  const bool noted = text.contains(QLatin1String("; not taken: "));
  if (noted) note = text;
  if (noted || (!note.isEmpty() && app.state() == StateLoadingScene))
    noteKept.setRemainingTime(kFrameLoopStatusMessageMs);
  if (TirselMainWindow* window = app.window()) {
    // An error stays until something replaces it.
    window->showStatusMessage(text, text.contains(QLatin1String("error")) ? 0 : kFrameLoopStatusMessageMs);
    // A load shows the memory it takes as it grows, in steps of 10 MB.
    if (app.state() == StateLoadingScene) {
      const kldx::RenderStats loading = app.viewportRenderer()->renderStats();
      const uint64_t change = loading.gpuMemoryUsed > shownGpuMemory ? loading.gpuMemoryUsed - shownGpuMemory
                                                                     : shownGpuMemory - loading.gpuMemoryUsed;
      if (change > kLoadMemoryStepBytes) {
        window->updateStatusStats(loading);
        shownGpuMemory = loading.gpuMemoryUsed;
      }
    }
    window->setLoadProgress(total > 0 ? static_cast<float>(done) / static_cast<float>(total) : 0.0f);
  }
  // The window paints what the reports changed at most as often as the
  // status banner refreshes: painting each report took most of a small
  // scene's load.
  if (progressPumpBlocked || (progressPumped.isValid() && progressPumped.elapsed() < kStatusRefreshMs)) return;
  QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
  progressPumped.start();
}

QString AppFrameLoop::loadNote() const { return noteKept.hasExpired() ? QString() : note; }

QString AppFrameLoop::statusText() const {
  TirselMainWindow* window = app.window();
  return window ? window->statusStrip()->statusBar()->currentMessage() : QString();
}

int AppFrameLoop::progressValue() const {
  const QProgressBar* bar = parts.progressBar();
  return bar ? bar->value() : 0;
}

QImage AppFrameLoop::viewportImage() const {
  TirselViewportWidget* viewport = parts.viewport();
  return viewport ? viewport->frame() : QImage();
}
