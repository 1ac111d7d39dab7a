#pragma once
// The viewport's mouse navigation as the application drives it: it takes
// the mouse moves and wheel turns that the viewport's commands leave and
// moves the render camera from them (orbit, pan, dolly, field of view,
// free look, wheel zoom, roll), one gesture at a time.

#include <QPointF>

#include "kutils/vector.h"

class QWheelEvent;

class ViewportNavigation {
 public:
  virtual ~ViewportNavigation() = default;

  // One mouse move (`chord`: the held buttons with the modifiers, no
  // wheel) or one wheel turn (`chord`: the modifiers), with the cursor's
  // position on the screen.
  virtual void handleInput(int chord, QPointF cursor, const QWheelEvent* wheel) = 0;
  // A gesture (a drag or a series of wheel turns) runs.
  virtual bool dragging() const = 0;
  // The camera's transform and cumulative roll when the last gesture began.
  virtual const KUtils::Transform& gestureStartTransform() const = 0;
  virtual float gestureStartRoll() const = 0;
  // Ends a gesture and forgets its motion.
  virtual void reset() = 0;
  // Free look (first person and game-style navigation): moves that match
  // no gesture turn the camera.
  virtual void setFreeLook(bool on) = 0;
  virtual bool freeLook() const = 0;
  // The distance of the pivot in front of the camera that orbit, pan and
  // zoom turn about.
  virtual void setOrbitDistance(float distance) = 0;
  // The navigation preset whose chords choose the gestures (0 "3ds Max",
  // 1 "Maya", 2 "SketchUp"; any other value: none).
  virtual void setPreset(int preset) = 0;
  // The factor every gesture's cursor movement is scaled by.
  virtual void setMouseSensitivity(float sensitivity) = 0;
  // The angle within which a rolled camera snaps back to level, handed to
  // the render camera with each input.
  virtual void setRollSnapAngle(float degrees) = 0;
};
