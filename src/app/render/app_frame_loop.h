#pragma once
// The frame loop: the idle tick's turns between material thumbnails and
// viewport frames, and one frame of the renderer with the steps around its
// render call (camera slots following the scene's cameras, the geometry
// counts, camera moves, the timeline's advance, video capture, the
// headset), presented through the presentation renderer or shown in the
// viewport; the status banner and text, the load progress of long
// renderer operations and the camera thumbnails a good enough frame gives.
// The offline job's counting of a frame's samples is left to the caller.

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QImage>
#include <QString>

#include <cstdint>
#include <functional>
#include <optional>

#include "app/render/viewport/playback_pacing.h"
#include "app/scene/scene_stats_showing.h"
#include "kldx/hub/core_settings.h"

class AppCameraMoves;
class AppCameraSlots;
class AppMouse3D;
class AppRenderSettings;
class AppSceneTests;
class AppSessions;
class AppTimeline;
class AppVideo;
class FinishedImage;
class OverlayDrawing;
class QProgressBar;
class SceneFrameStatistics;
class TirselApp;
class TirselViewportWidget;

class AppFrameLoop {
 public:
  // The areas a frame steps, and the window's widgets and the finished
  // image as they are at the time (each may be null).
  struct Parts {
    AppCameraSlots& cameraSlots;
    AppCameraMoves& cameraMoves;
    AppRenderSettings& renderSettings;
    AppTimeline& timeline;
    AppVideo& video;
    AppSessions& sessions;
    AppMouse3D& mouse3D;
    AppSceneTests& sceneTests;
    SceneFrameStatistics& statistics;
    std::function<TirselViewportWidget*()> viewport;
    std::function<QProgressBar*()> progressBar;
    std::function<FinishedImage*()> finishedImage;
  };
  // `headless`: no window is shown, and nothing goes to the viewport.
  AppFrameLoop(TirselApp& app, Parts parts, bool headless);
  AppFrameLoop(const AppFrameLoop&) = delete;
  AppFrameLoop& operator=(const AppFrameLoop&) = delete;

  // The idle tick after its auto-close check: tasks, the live link, then a
  // material thumbnail, a frame or a 1-ms sleep.
  void idleTick();
  // A rendered frame, unless paused or reloaded without safe allocations
  // (then none): the renderer's result, and whether the offline job still
  // runs and counts it. A frame that leaves no job to count sleeps first
  // when it rendered nothing.
  struct Frame {
    int result = 0;
    bool jobRunning = false;
  };
  std::optional<Frame> renderFrame();
  // After the offline counting: a good enough frame becomes the pending
  // slot's thumbnail (and the session's), unless an offline job runs.
  void takeThumbnails();

  // The renderer has a core that draws into the swap chain.
  bool presenting() const;
  // While the device refuses the swap chain for the viewport's size, says
  // so once in the status bar and holds the frames; whether it refuses.
  bool holdForRefusedSwapChain();
  // One frame of the renderer, presented when it has a core; the renderer's
  // frame result.
  int renderAndPresent(int sampleThreshold, int captureCount);

  // Progress of long renderer operations: status text, progress bar, and
  // the window kept painted unless a frame is being rendered.
  void onCoreProgress(const QString& text, int done, int total);
  QString statusText() const;
  // The last load's note of what its file holds that was not taken, for
  // the status of the camera switch that ends the load; empty from a while
  // after the load's last message, and once its scene closes.
  QString loadNote() const;
  int progressValue() const;
  // What the viewport shows: the last rendered image; null before one.
  QImage viewportImage() const;
  // A scene closes: the viewport and the swap chain's buffers let its
  // picture go, so that none shows while the next scene loads or before
  // that scene's first image.
  void clearClosedScene();

  // Whether the swap chain's image of present `present` goes to the
  // viewport: during playback not once the bar has left its time behind.
  bool presentedImageShows(uint64_t present) const;

  // After each frame: camera slots follow the scene's cameras, and the
  // render resolution the scene's main camera's.
  void followSceneCameras();

  void startFrameClock() { frameTimer.start(); }
  void restartFrameClock() { frameTimer.restart(); }
  // Frames rendered since the last scene load began.
  uint64_t framesRendered() const { return renderedFrames; }
  void resetFrameCount() { renderedFrames = 0; }
  // The statistics of the last rendered frame and the scene's geometry
  // counts as last read.
  const kldx::RenderStats& lastRenderStats() const { return renderStats; }
  const SceneGeometryStats& sceneGeometryStats() const { return geometryStats; }
  // The scene statistics dialog; null unless given, and given null again
  // before it goes.
  void setSceneStatsShowing(SceneStatsShowing* dialog) { sceneStatsDialog = dialog; }

 private:
  // Begins the overlay's frame and builds its windows when it is shown and
  // drawn; the overlay to present with, or null.
  OverlayDrawing* beginOverlayFrame();
  // Without a core to present through, puts the renderer's read-back image
  // into the viewport, at most every `viewportRefreshMs` while frames go on.
  void showFrame(int result);
  // A frame failed for memory: a console run says why and ends; a window
  // with safe allocations on asks whether to reload the scene without them.
  // True when the scene was reloaded.
  bool answerMemoryFailure();
  // The encoder takes the frames the presenter draws, and the core renders
  // through the presenter.
  bool presentedCapture() const;
  // Camera slots tied to a scene camera that the scene moved take its view
  // and lose their thumbnail.
  void followChangedCameras();
  void showGeometryStats();
  void advanceTimelineAnimation();
  // While playback renders fewer frames than the timeline's rate, the
  // status strip tells the rate it reaches; `frameStarts`: a frame is
  // about to render.
  void showPlaybackRate(bool frameStarts);
  // As a frame starts: during playback the interactive resolution drops
  // while frames take longer than the timeline's step; the frame's time is
  // noted for its image.
  void pacePlayback();
  void takeCameraThumbnail();
  // Before a frame that starts the view's accumulation over: each slot of
  // a camera the view does not show takes a picture rendered through that
  // camera.
  void pictureUnseenCameras();
  // The offline job waits for its update or renders.
  bool offlineJobRunning() const;
  bool sequenceRunning() const;

  TirselApp& app;
  Parts parts;
  const bool headless;
  QElapsedTimer frameTimer;
  QElapsedTimer viewportTimer;
  // Since playback's time last moved on.
  QElapsedTimer betweenFramesAdvance;
  // Since playback's rate was last measured, and the frames rendered since.
  QElapsedTimer playbackRateClock;
  int playbackFrames = 0;
  // A rendered frame is not in the viewport yet.
  bool viewportStale = false;
  // The frame before failed to render (its status text is shown).
  bool renderErrorShown = false;
  // The swap chain's refusal is in the status bar.
  bool swapChainRefusalShown = false;
  // Since the status banner's last refresh.
  QElapsedTimer statusRefresh;
  // The frames skip denoising, as an offline job's intermediate samples do.
  bool denoisingSkipped = false;
  // The last idle tick rendered a material thumbnail, not a frame.
  bool thumbnailRendered = false;
  // A frame is being rendered: progress reports do not pump events.
  bool progressPumpBlocked = false;
  // Since a load's progress last let the window paint.
  QElapsedTimer progressPumped;
  uint64_t renderedFrames = 0;
  kldx::RenderStats renderStats;
  // The used video memory the window's statistics last showed.
  uint64_t shownGpuMemory = 0;
  QString note;
  QDeadlineTimer noteKept;
  SceneGeometryStats geometryStats;
  SceneStatsShowing* sceneStatsDialog = nullptr;
  PlaybackPacing pacing;
};
