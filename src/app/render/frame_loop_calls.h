#pragma once
// The application's frame loop (the idle tick's frame, its figures and progress) members: TirselApp takes them from here, and each
// hands the call to AppFrameLoop.

#include <memory>

#include "app/render/app_frame_loop.h"

class FrameLoopCalls {
 public:
  QImage viewportImage() const { return area->viewportImage(); }
  void restartFrameClock() { area->restartFrameClock(); }
  // Progress of long renderer operations: see AppFrameLoop.
  void onCoreProgress(const QString& text, int done, int total) { area->onCoreProgress(text, done, total); }
  QString statusText() const { return area->statusText(); }
  QString loadNote() const { return area->loadNote(); }
  int progressValue() const { return area->progressValue(); }
  void setSceneStatsShowing(SceneStatsShowing* dialog) { area->setSceneStatsShowing(dialog); }
  const kldx::RenderStats& lastRenderStats() const { return area->lastRenderStats(); }
  const SceneGeometryStats& sceneGeometryStats() const { return area->sceneGeometryStats(); }

 protected:
  // The owner's AppFrameLoop, bound before it is made; called only once it is.
  explicit FrameLoopCalls(const std::unique_ptr<AppFrameLoop>& owned) : area(owned) {}
  ~FrameLoopCalls() = default;

 private:
  const std::unique_ptr<AppFrameLoop>& area;
};
