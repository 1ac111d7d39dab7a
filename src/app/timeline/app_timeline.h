#pragma once
// The application's timeline: the animation tree (scene, camera and sun
// tracks) with its main playback and the timeline editor's view of it, the
// editor settings the last configuration gave, what the frame step plays
// and its clock; the timeline's frames for image sequences and previz
// videos; the camera items (pauses, shots of camera slots, transitions) and
// the camera placed as their times change; the scene's own animation and
// the geographic sun animation; the animation section of the configuration
// file and the editor's snapshots of it.

#include <QElapsedTimer>
#include <QSize>

#include <memory>
#include <optional>
#include <vector>

#include "app/navigation/walkthrough_keyframes.h"
#include "app/timeline/animation_tracks.h"
#include "app/timeline/main_animation_playback.h"
#include "gui/dialogs/render/render_setup_services.h"
#include "kldx/config/config_options.h"

class AnimationEditing;
class AnimationPlayback;
class AppSceneStates;
class CameraAnimation;
class CameraConfig;
class CameraTransitionAnimation;
class NullAnimation;
class TimelineAnimating;
class TimelineEditing;
class TirselApp;
struct TimelineRecord;
namespace KUtils {
class CharString;
}  // namespace KUtils
namespace kldx {
class ConfigLoad;
}  // namespace kldx

class AppTimeline {
 public:
  // The tree is made parented to `app`; `sceneStates` blends the scene
  // between the shots of a transition.
  AppTimeline(TirselApp& app, AppSceneStates& sceneStates, TimelineRenderLinks links);
  ~AppTimeline();
  AppTimeline(const AppTimeline&) = delete;
  AppTimeline& operator=(const AppTimeline&) = delete;

  // The animation tree: a parallel root of the scene, camera and sun
  // tracks, which the frame step plays and image sequences and previz
  // videos move frame by frame.
  AnimationTracks& animationTracks() { return *tracks; }
  AnimationPlayback* mainAnimation();
  AnimationEditing* animationEditing();
  bool playing() const { return animationPlaying; }
  // Playing counts from the press: the first frame after it shows the
  // time passed since.
  void setPlaying(bool play) {
    if (play && !animationPlaying) timelineClock.start();
    animationPlaying = play;
  }
  // What the frame step plays: the animation tree's root unless another is
  // given (null: nothing plays).
  void setTimelineAnimating(TimelineAnimating* animation) { timelineAnimation = animation; }
  // The frame step, also taken between frames: moves what plays on by the
  // time since its last advance while the animation plays and no preview
  // steps it; true when a timeline that does not loop has reached its end.
  bool advance(bool previewing);

  // The loaded scene's animation alone on the scene track, spanning the
  // scene's animation range, with the scene's cameras, at its start.
  void resetSceneAnimation();
  // The scene animation's time: its camera (when it drives one) becomes
  // the render camera, and the scene plays its own animation at the time
  // for the parts its flags choose.
  void onSceneAnimationTime(double time);
  bool sceneAnimated() const;

  // Image sequences and previz videos move the timeline frame by frame.
  // Their frames count the scene's own frame numbers: the timeline starts
  // at the scene animation's first frame. `force` puts the frame's times
  // onto every item also when the timeline stands there already.
  void setTimelineFrame(int frame, bool force);
  // The timeline's trimmed first and last frame in those numbers.
  int timelineFirstFrame() const;
  int timelineLastFrame() const;
  // The same and the frame rate; none while the timeline has no duration.
  std::optional<AnimationFrames> timelineFrames() const;
  // The timeline does not loop and stands at the end it plays towards.
  bool timelineAtPlayEnd() const;
  // Play from there starts again from the other end.
  void restartTimelineAtEnd();

  // The main animation's time and speed, and the animation bar's editor
  // settings (without a window, those the last configuration gave).
  kldx::AnimationEditorState animationEditorState() const;
  void restoreAnimationEditorState(const kldx::AnimationEditorState& state);
  // The tree as the configuration file's record of it: shots and
  // transitions name their camera slots.
  std::unique_ptr<TimelineRecord> savedTimeline() const;
  // The tracks rebuilt from the animation section `reader` holds; the
  // camera slots it names must exist.
  void loadTimeline(kldx::ConfigLoad& reader);
  // The animation section alone, with the playback resolution, in the
  // configuration file's text; a snapshot that does not parse leaves the
  // tracks as they are.
  KUtils::CharString animationSnapshot() const;
  void restoreAnimationSnapshot(const KUtils::CharString& snapshot);

  // The camera items of the timeline, owned by the application: a pause
  // and a transition last the camera transition time, at least 0.1 s; a
  // shot follows its slot's name and goes with it, and lasts the scene's
  // animation range for the scene file's camera, else its recording.
  NullAnimation* createNullAnimation();
  CameraAnimation* createCameraAnimation(CameraConfig* slot);
  CameraTransitionAnimation* createCameraTransitionAnimation(CameraAnimation* before, CameraAnimation* after);
  // A shot's time: the slot's scene camera (when it has one) becomes the
  // render camera, and the view takes the slot's pose then (the scene file's
  // camera its first pose) with the slot's camera settings but for the
  // field of view, which follows the pose; a recorded slot's camera type
  // becomes the render camera's unless an offline frame is under way.
  void onCameraShotTime(const CameraConfig& slot, double time);
  // Puts the render camera at `state` (transform and roll, each only when
  // it differs) and brings the lens keys in line: in field-of-view mode the
  // field of view follows the state's focal length, or with
  // `fovFromFocalLength` the focal length follows the field of view; else
  // the focal length is the state's. An orthographic camera takes its width.
  void setViewCameraState(const CameraKeyframe& state, bool fovFromFocalLength);
  // A transition's time: the view between the shot before's end and the
  // shot after's start at the eased progress, along the transition's path,
  // and each type of the scene between the scene states of the shots
  // around it; nothing once a shot is gone, between a shot and itself or
  // for a transition without length.
  void onCameraTransitionTime(const CameraTransitionAnimation& transition, double timeSec);

  // The geographic sun animation: a sun switched on gets an entry whose
  // start and end keyframes are its present date and time (the first entry
  // sets the span: the scene's animation range, 10 s from its start when
  // that is empty or there is none); switched off, its entry goes, the last
  // taking its place. Updating stores the present date and time as one
  // keyframe. At each time of the animation every listed sun that is still
  // a light takes its moment.
  void onSunGeoAnimationToggled(int32_t sunUid, bool enabled);
  void onSunGeoAnimationUpdated(int32_t sunUid, bool startKeyframe);
  void onSunAnimationTime(double time);
  const std::vector<SunKey>& sunAnimationEntries() const { return tracks->sunAnimation->keys; }
  double sunAnimationDuration() const { return tracks->sunAnimation->duration(); }
  double sunAnimationSpanStart() const { return tracks->sunAnimation->start(); }

 private:
  // The span of pauses and transitions.
  double cameraClipSeconds() const;

  TirselApp& app;
  AppSceneStates& sceneStates;
  const TimelineRenderLinks links;
  std::unique_ptr<AnimationTracks> tracks;
  std::unique_ptr<MainAnimationPlayback> playback;
  std::unique_ptr<TimelineEditing> timelineEditing;
  // The animation editor's settings the last configuration gave, saved
  // again by a run without a window.
  kldx::AnimationEditorState configEditorSettings;
  TimelineAnimating* timelineAnimation = nullptr;
  // Since the timeline animation's last advance; invalid while it stands.
  QElapsedTimer timelineClock;
  bool animationPlaying = false;
};
