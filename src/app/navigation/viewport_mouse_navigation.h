#pragma once
// The viewport's mouse navigation on the renderer's camera: the navigation
// preset's chords choose a gesture (pan, orbit, dolly, field of view,
// roll), free look turns the camera with unmatched moves, the wheel zooms,
// and the remote viewport stream's records look, orbit, pan and zoom. Each
// gesture turns about the pivot its start chooses by the pivot type: the
// surface under the cursor, the target the orbit distance puts in front of
// the camera, or the selection.

#include <QByteArray>
#include <QPoint>
#include <QPointer>
#include <QSize>
#include <QTimer>
#include <QVariant>
#include <QWidget>

#include <functional>
#include <optional>
#include <utility>

#include "app/navigation/viewport_navigation.h"
#include "app/render/viewport/viewport_rendering.h"
#include "kutils/maths/vector.h"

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
  // A gesture ended at the first move that matched none, a wheel zoom when
  // its turns stopped, or free look ended: the camera's transform, cumulative roll and orthographic width
  // when it began.
  using GestureEnd = std::function<void(const KUtils::Transform& start, float startRoll, double startOrthoWidth)>;
  // The render resolution the viewport's pixels map to.
  using RenderSize = std::function<QSize()>;

  // Reads the navigation preset and pivot type from `appProps`; a remote
  // session, or KLDX_REMOTE_DESKTOP set to a non-zero number, keeps the
  // cursor where the user moves it and never hides it.
  ViewportMouseNavigation(ViewportRendering& renderer, QWidget& viewport, SceneProps& sceneProps,
                          AppProps& appProps, PropertyChange changeProperty, GestureEnd gestureEnded,
                          RenderSize renderSize);
  ~ViewportMouseNavigation() override;

  void handleInput(int chord, QPointF cursor, const QWheelEvent* wheel) override;
  void handleStreamInput(const StreamNavigationInput& input) override;
  bool dragging() const override { return mode != None; }
  const KUtils::Transform& gestureStartTransform() const override { return startTransform; }
  float gestureStartRoll() const override { return startRoll; }
  double gestureStartOrthoWidth() const override { return startOrthoWidth; }
  void reset() override { endNavigation(); }
  void setFreeLook(bool on) override;
  bool freeLook() const override { return activePreset == kFreeLookPreset; }

  // The gesture in progress.
  int currentMode() const { return mode; }
  void setPreset(int value) override;
  void setOrbitDistance(float distance) override { orbitDistance = distance; }
  void setPivotType(int value) override { pivotType = value; }
  void resetAfterSceneLoad() override;
  // The point the running gesture turns about; every component the largest
  // float while none is kept.
  const KUtils::Vector& currentPivot() const { return pivot; }
  bool remoteDesktopMode() const { return remoteDesktop; }
  void setMouseSensitivity(float value) override { sensitivity = value; }
  void setRollSnapAngle(float degrees) override { rollSnapAngle = degrees; }
  // Distance of the pivot in front of the camera.
  float orbitDistance = 400.0f;
  // 1, or 0.167 for fine mouse moves.
  float sensitivity = 1.0f;
  float rollSnapAngle = 0.0f;

 private:
  // Cursor flags: hidden, the pan shape set, the roll shape set.
  enum CursorFlag : unsigned { CursorHidden = 1, PanCursor = 2, RollCursor = 4 };

  void selectMode(int chord, const QWheelEvent* wheel, QPoint& cursor);
  // `point`: where in render pixels the stream's gesture began; the
  // mouse's begin at the cursor.
  void beginMode(int newMode, QPoint cursor, std::optional<QPoint> point = std::nullopt);
  void endNavigation();
  // A wheel zoom ends once its turns have stopped for a moment: its pivot
  // leaves the view and the zoom is one camera step.
  void endWheelZoom();
  void update(QPoint cursor);
  // Puts the cursor back on the anchor so the drag can go on without end.
  void holdCursor(QPoint cursor);
  // The cursor on a screen edge jumps to the opposite edge, so that a pan
  // or roll can go on past it.
  void wrapCursorAtScreenEdge(QPoint& cursor);
  void setCursorShape(Qt::CursorShape shape, CursorFlag flag);
  void restoreCursor(CursorFlag flag);
  void choosePivot(std::optional<QPoint> point);
  KUtils::Vector targetPivot() const;
  KUtils::Vector selectionPivot() const;
  void pickPivotAtPoint(std::optional<QPoint> point);
  // The anchor in render pixels, with the render size.
  std::pair<QPoint, QSize> anchorRenderPixel() const;
  void turn(int dx, int dy);
  void wheelZoom(bool towardsPivot);
  // Moves an orthographic camera so that the scene point under the anchor
  // stays under it at the new width.
  void zoomOrthoAtCursor(double newWidth);
  void setWheelFactor(int modifiers, double x, double y);
  // With a target or selection pivot, the camera's move towards (or away
  // from) it since `before` shortens (or lengthens) the orbit distance.
  void adjustOrbitDistance(bool closer, const KUtils::Vector& before);

  ViewportRendering& renderer;
  QPointer<QWidget> viewport;
  SceneProps& sceneProps;
  AppProps& appProps;
  PropertyChange changeProperty;
  GestureEnd gestureEnded;
  RenderSize renderSize;
  int preset = 0;
  int pivotType = 0;
  int activePreset = 0;
  // Where the camera was when free look began: its looks and the walk keys
  // held meanwhile end as one move.
  std::optional<ViewportRendering::CameraPose> freeLookStart;
  int mode = None;
  QPoint anchor;
  KUtils::Vector pivot;  // unset: see currentPivot
  KUtils::Vector dollyStart;
  KUtils::Vector dollyTarget;
  float wheelFactor = 1.0f;
  float roll = 0.0f;
  KUtils::Transform startTransform{KUtils::Matrix::identity(), {}};
  float startRoll = 0.0f;
  double startOrthoWidth = 0.0;
  Qt::CursorShape savedCursorShape = Qt::ArrowCursor;
  unsigned cursorFlags = 0;
  bool remoteDesktop = false;
  // Restarted by each wheel turn; its end ends the wheel zoom.
  QTimer wheelPause;
};
