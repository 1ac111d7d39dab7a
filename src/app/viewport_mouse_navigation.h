#pragma once
// The viewport's mouse navigation on the renderer's camera: the navigation
// preset's chords choose a gesture (pan, orbit, dolly, field of view,
// roll), free look turns the camera with unmatched moves, the wheel zooms.
// Orbit, pan and zoom turn about the point the camera's orbit distance
// puts in front of it.

#include <QByteArray>
#include <QPoint>
#include <QPointer>
#include <QVariant>
#include <QWidget>

#include <functional>
#include <optional>

#include "app/viewport_navigation.h"
#include "app/viewport_rendering.h"
#include "kutils/vector.h"

class AppProps;
class SceneProps;
class ViewportRendering;

class ViewportMouseNavigation final : public ViewportNavigation {
 public:
  // Gestures.
  enum Mode : int { None = -1, Pan = 0, Orbit = 1, Dolly = 2, FieldOfView = 3, Look = 4, WheelZoom = 5, Roll = 6 };
  // The preset row used while free look is on.
  static constexpr int kFreeLookPreset = 3;

  // An undoable change of a scene property on the camera's undo stack.
  using PropertyChange = std::function<void(const QByteArray& key, const QVariant& value)>;
  // A gesture ended at the first move that matched none, or free look
  // ended: the camera's transform and cumulative roll when it began.
  using GestureEnd = std::function<void(const KUtils::Transform& start, float startRoll)>;

  // Reads the navigation preset from `appProps`; KLDX_REMOTE_DESKTOP set to
  // a non-zero number keeps the cursor where the user moves it.
  ViewportMouseNavigation(ViewportRendering& renderer, QWidget& viewport, SceneProps& sceneProps,
                          AppProps& appProps, PropertyChange changeProperty, GestureEnd gestureEnded);

  void handleInput(int chord, QPointF cursor, const QWheelEvent* wheel) override;
  bool dragging() const override { return mode != None; }
  const KUtils::Transform& gestureStartTransform() const override { return startTransform; }
  float gestureStartRoll() const override { return startRoll; }
  void reset() override { endNavigation(); }
  void setFreeLook(bool on) override;
  bool freeLook() const override { return activePreset == kFreeLookPreset; }

  // The gesture in progress.
  int currentMode() const { return mode; }
  void setPreset(int value) override;
  void setOrbitDistance(float distance) override { orbitDistance = distance; }
  void setMouseSensitivity(float value) override { sensitivity = value; }
  void setRollSnapAngle(float degrees) override { rollSnapAngle = degrees; }
  // Distance of the pivot in front of the camera.
  float orbitDistance = 400.0f;
  // 1, or 0.167 for fine mouse moves.
  float sensitivity = 1.0f;
  float rollSnapAngle = 0.0f;

 private:
  void selectMode(int chord, const QWheelEvent* wheel, QPoint cursor);
  void beginMode(int newMode, QPoint cursor);
  void endNavigation();
  void update(QPoint cursor);
  // Puts the cursor back on the anchor so the drag can go on without end.
  void holdCursor(QPoint cursor);
  KUtils::Vector targetPivot() const;

  ViewportRendering& renderer;
  QPointer<QWidget> viewport;
  SceneProps& sceneProps;
  AppProps& appProps;
  PropertyChange changeProperty;
  GestureEnd gestureEnded;
  int preset = 0;
  int activePreset = 0;
  // Where the camera was when free look began: its looks and the walk keys
  // held meanwhile end as one move.
  std::optional<ViewportRendering::CameraPose> freeLookStart;
  int mode = None;
  QPoint anchor;
  KUtils::Vector pivot;
  KUtils::Vector dollyStart;
  KUtils::Vector dollyTarget;
  float wheelFactor = 1.0f;
  float roll = 0.0f;
  KUtils::Transform startTransform{KUtils::Matrix::identity(), {}};
  float startRoll = 0.0f;
  bool remoteDesktop = false;
};
