#pragma once
// What the application asks of the animation timeline's camera items: pauses,
// shots that play a camera slot's poses and transitions between two shots.
// The timeline makes them through CameraClipMaking; the application gives
// them their spans, names and owners and reacts to their time changes.

#include <QObject>
#include <QPointer>

#include <optional>
#include <vector>

#include "app/walkthrough_keyframes.h"
#include "kutils/vector.h"

class CameraConfig;

// One item of a timeline track.
class TimelineClip : public QObject {
  Q_OBJECT

 public:
  using QObject::QObject;
  // The span on the track's timeline, in seconds.
  virtual void setSpan(double start, double duration) = 0;
  // The span in frames of the item's frame rate.
  virtual void setSpanFrames(int startFrame, int frames) = 0;
  virtual double duration() const = 0;

 Q_SIGNALS:
  void timeChanged(double time);
};

// Plays the poses of a camera slot.
class CameraShotClip : public TimelineClip {
  Q_OBJECT

 public:
  using TimelineClip::TimelineClip;
  // The slot; null once it is gone.
  virtual CameraConfig* slot() const = 0;
  // The curvature weight of the transitions' paths through this shot.
  virtual void setBendiness(float bendiness) = 0;
  // The pose at the shot's (trimmed) start and end.
  virtual CameraKeyframe startState() const = 0;
  virtual CameraKeyframe endState() const = 0;
};

// Moves the camera from the end of one shot to the start of the next.
class CameraTransitionClip : public TimelineClip {
  Q_OBJECT

 public:
  using TimelineClip::TimelineClip;
  // The shots on either side; null once one is gone.
  virtual CameraShotClip* before() const = 0;
  virtual CameraShotClip* after() const = 0;
  // The progress at `time` through the transition's easing curve.
  virtual double easedProgress(double time) const = 0;
  // The camera transform of the transition's path at `time`; none when the
  // path gives none.
  virtual std::optional<KUtils::Transform> pathTransform(double time) const = 0;
};

class CameraClipMaking {
 public:
  // Each made with `owner` as its parent.
  virtual TimelineClip* makePause(QObject* owner) = 0;
  virtual CameraShotClip* makeShot(QObject* owner, CameraConfig& slot) = 0;
  virtual CameraTransitionClip* makeTransition(QObject* owner, CameraShotClip& before, CameraShotClip& after) = 0;
  // The items of the camera track, in the order they play.
  virtual std::vector<TimelineClip*> cameraTrack() const = 0;

 protected:
  ~CameraClipMaking() = default;
};
