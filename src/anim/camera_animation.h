#pragma once
// The items of the camera track: shots that play a camera slot's recorded
// poses, transitions that carry the camera from the end of one shot to the
// start of the next along a curved path, and pauses. The application
// connects to their time changes and places the camera.

#include <QPointer>

#include "anim/animation.h"
#include "anim/camera_config.h"
#include "anim/camera_path.h"

class CameraAnimation : public Animation {
  Q_OBJECT

 public:
  Q_INVOKABLE explicit CameraAnimation(QObject* parent = nullptr) : Animation(parent) {}

  // The pose at the trimmed start and end; the slot must exist.
  CameraPoseKey startState() const;
  CameraPoseKey endState() const;
  // Shorter than two frames: the transitions on either side meet at its
  // pose.
  bool isTransient() const { return durationFrames() < 2; }

  // The curvature weight of the transition paths through this shot.
  float bendiness = 0.5f;
  // Null once the slot is gone.
  QPointer<CameraConfig> camera;
};

class CameraTransitionAnimation : public Animation {
  Q_OBJECT

 public:
  Q_INVOKABLE explicit CameraTransitionAnimation(QObject* parent = nullptr) : Animation(parent) {}

  // The transition goes (at the next turn of the event loop) with either
  // of its shots.
  void setFromCamera(CameraAnimation* shot);
  void setToCamera(CameraAnimation* shot);
  CameraAnimation* fromCamera() const { return from; }
  CameraAnimation* toCamera() const { return to; }

  // The path from the shot before to the shot after, shaped by the shots
  // beyond the neighbouring transitions; both shots and their slots must
  // exist (an empty path otherwise).
  TransitionPath buildPath() const;

  // A QEasingCurve type of the progress: 0 linear, 1 quadratic in, 2
  // quadratic out, 3 quadratic in and out.
  int32_t easing = 0;

 private:
  void follow(QPointer<CameraAnimation>& end, CameraAnimation* shot);

  QPointer<CameraAnimation> from;
  QPointer<CameraAnimation> to;
};

// A pause of the camera track.
class NullAnimation : public Animation {
  Q_OBJECT

 public:
  Q_INVOKABLE explicit NullAnimation(QObject* parent = nullptr) : Animation(parent) {}
};

Q_DECLARE_METATYPE(CameraAnimation*)
Q_DECLARE_METATYPE(CameraTransitionAnimation*)
Q_DECLARE_METATYPE(NullAnimation*)
