#pragma once
// The root of the application's animation tree as the frame step plays it
// and the animation bar edits it: its speed, looping, frame rate and frame
// count, and the render size the playback forces.

#include <QSize>

#include <functional>

#include "app/timeline/timeline_animating.h"
#include "gui/animation_bar.h"

class Animation;
class TirselApp;

// What the timeline reads and sets of the application's render settings
// beyond its public members: whether an offline job runs, and the size the
// playback forces (0 by 0: none).
struct TimelineRenderLinks {
  std::function<bool()> offlineJobRunning;
  std::function<QSize()> timelineResolution;
  std::function<void(QSize)> setTimelineResolution;
};

class MainAnimationPlayback final : public TimelineAnimating, public AnimationPlayback {
 public:
  // `links` outlives the playback.
  MainAnimationPlayback(Animation& root, TirselApp& app, const TimelineRenderLinks& links)
      : root(root), app(app), links(links) {}

  void advance(double seconds) override;

  double speed() const override;
  void setSpeed(double speed) override;
  bool looping() const override;
  void setLooping(bool looping) override;
  double fps() const override;
  // The times stay; the frame numbers follow.
  void setFps(double fps) override;
  int frameCount() const override;
  void setForcedRenderSize(QSize size) override;
  QSize renderSize() const override;
  bool offlineRenderRunning() const override;
  void onResolutionChange(int width, int height) override;

 private:
  Animation& root;
  TirselApp& app;
  const TimelineRenderLinks& links;
};
