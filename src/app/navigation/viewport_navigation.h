#pragma once
// The viewport's mouse navigation as the application drives it: it takes
// the mouse moves and wheel turns that the viewport's commands leave and
// moves the render camera from them (orbit, pan, dolly, field of view,
// free look, wheel zoom, roll), one gesture at a time.

#include <QPointF>

#include "kutils/maths/vector.h"

class QWheelEvent;

// One input record of the remote viewport stream, checked: positions and
// motion in render pixels, the wheel in notches, the button kind (0 none,
// 1 orbit, 2 pan), whether the button went down with this record, and the
// Ctrl and Alt keys.
struct StreamNavigationInput {
  int x = 0;
  int y = 0;
  int dx = 0;
  int dy = 0;
  double wheel = 0.0;
  int kind = 0;
  bool pressed = false;
  bool ctrl = false;
  bool alt = false;
};

class ViewportNavigation {
 public:
  virtual ~ViewportNavigation() = default;

  // One mouse move (`chord`: the held buttons with the modifiers, no
  // wheel) or one wheel turn (`chord`: the modifiers), with the cursor's
  // position on the screen.
  virtual void handleInput(int chord, QPointF cursor, const QWheelEvent* wheel) = 0;
  // One record of the remote viewport stream: looks, orbits or pans by
  // its motion and zooms by its wheel.
  virtual void handleStreamInput(const StreamNavigationInput& input) = 0;
  // A gesture (a drag or a series of wheel turns) runs.
  virtual bool dragging() const = 0;
  // The camera's transform, cumulative roll and orthographic width when the
  // last gesture began.
  virtual const KUtils::Transform& gestureStartTransform() const = 0;
  virtual float gestureStartRoll() const = 0;
  virtual double gestureStartOrthoWidth() const = 0;
  // Ends a gesture and forgets its motion.
  virtual void reset() = 0;
  // Free look (first person and game-style navigation): moves that match
  // no gesture turn the camera.
  virtual void setFreeLook(bool on) = 0;
  virtual bool freeLook() const = 0;
  // The distance of the pivot in front of the camera that orbit, pan and
  // zoom turn about.
  virtual void setOrbitDistance(float distance) = 0;
  // The point each gesture turns about: 0 the surface under the cursor,
  // 1 the target in front of the camera, 2 the selection.
  virtual void setPivotType(int pivotType) = 0;
  // A scene was loaded: the gesture ends, the target lies at the focus
  // distance and no pivot is kept.
  virtual void resetAfterSceneLoad() = 0;
  // The navigation preset whose chords choose the gestures (0 "3ds Max",
  // 1 "Maya", 2 "SketchUp"; any other value: none).
  virtual void setPreset(int preset) = 0;
  // The factor every gesture's cursor movement is scaled by.
  virtual void setMouseSensitivity(float sensitivity) = 0;
  // The angle within which a rolled camera snaps back to level, handed to
  // the render camera with each input.
  virtual void setRollSnapAngle(float degrees) = 0;
};
