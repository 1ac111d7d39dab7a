#pragma once
// The root of the application's animation tree as the frame step plays it
// and the animation bar edits it: its speed, looping, frame rate and frame
// count, and the render size the playback forces.

#include "app/timeline/timeline_animating.h"
#include "gui/animation_bar.h"

class Animation;
class TirselApp;

class MainAnimationPlayback final : public TimelineAnimating, public AnimationPlayback {
 public:
  MainAnimationPlayback(Animation& root, TirselApp& app) : root(root), app(app) {}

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
};
