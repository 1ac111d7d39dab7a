#pragma once
// The application's timeline members: TirselApp takes them from here, and each hands the call to the
// timeline (AppTimeline): tracks, playback, camera and sun animations, snapshots for undo.

#include <memory>
#include <optional>
#include <vector>

#include "app/timeline/app_timeline.h"
#include "kutils/strings/charstring.h"

class TimelineCalls {
 public:
  AnimationTracks& animationTracks() { return area->animationTracks(); }
  bool animationIsPlaying() const { return area->playing(); }
  std::optional<AnimationFrames> timelineFrames() const { return area->timelineFrames(); }
  void setTimelineAnimating(TimelineAnimating* animation) { area->setTimelineAnimating(animation); }
  KUtils::CharString animationSnapshot() const { return area->animationSnapshot(); }
  void restoreAnimationSnapshot(const KUtils::CharString& snapshot) { area->restoreAnimationSnapshot(snapshot); }
  NullAnimation* createNullAnimation() { return area->createNullAnimation(); }
  CameraAnimation* createCameraAnimation(CameraConfig* slot) { return area->createCameraAnimation(slot); }
  CameraTransitionAnimation* createCameraTransitionAnimation(CameraAnimation* before, CameraAnimation* after) {
    return area->createCameraTransitionAnimation(before, after);
  }
  void setViewCameraState(const CameraKeyframe& state, bool fovFromFocalLength) {
    area->setViewCameraState(state, fovFromFocalLength);
  }
  void onSunGeoAnimationToggled(int32_t sunUid, bool enabled) { area->onSunGeoAnimationToggled(sunUid, enabled); }
  void onSunGeoAnimationUpdated(int32_t sunUid, bool startKeyframe) {
    area->onSunGeoAnimationUpdated(sunUid, startKeyframe);
  }
  void onSunAnimationTime(double time) { area->onSunAnimationTime(time); }
  const std::vector<SunKey>& sunAnimationEntries() const { return area->sunAnimationEntries(); }
  double sunAnimationDuration() const { return area->sunAnimationDuration(); }
  double sunAnimationSpanStart() const { return area->sunAnimationSpanStart(); }

 protected:
  // The owner's timeline, bound before it is made; called only once it is.
  explicit TimelineCalls(const std::unique_ptr<AppTimeline>& timeline) : area(timeline) {}
  ~TimelineCalls() = default;

 private:
  const std::unique_ptr<AppTimeline>& area;
};
