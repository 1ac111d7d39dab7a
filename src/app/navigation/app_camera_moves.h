#pragma once
// The application's camera moves: the running move and its step once per
// frame, the interpolation steps between two ends, framing and levelling
// the view, the undo steps of navigation moves and the render camera's
// settings copied into the scene properties. The scene states a move
// blends belong to the application, reached through its public members.

#include "kutils/maths/vector.h"

#include <functional>
#include <memory>
#include <optional>

#include "app/navigation/camera_moves.h"
#include "undo/camera_actions.h"

class TirselApp;

class AppCameraMoves {
 public:
  // What the application answers of its offline job: an image sequence
  // runs; a job waits for its update or renders.
  struct JobQueries {
    std::function<bool()> sequenceRunning;
    std::function<bool()> offlineJobRunning;
  };
  AppCameraMoves(TirselApp& app, JobQueries jobs);
  AppCameraMoves(const AppCameraMoves&) = delete;
  AppCameraMoves& operator=(const AppCameraMoves&) = delete;

  // The view moves from the present one to `target` with `settings`, over
  // AppProps camTransitionTime seconds when animated (at most one with
  // `capToOneSecond`), one step per frame; the move is one step of the
  // camera undo stack, named by `kind` (SmoothChangeCameraAction's kinds).
  void moveCameraTo(const CameraMoveTarget& target, const CameraSettings& settings, bool animate, bool capToOneSecond,
                    int kind);
  // One step: the view at `t` (or `transform`, when given), the camera
  // settings blended; at the end the target's resolution (unless a sequence
  // runs or the animation plays), camera type and, when both ends follow
  // different scene cameras, the target's scene camera.
  void applyCameraInterpolation(const CameraMoveTarget& from, const CameraSettings& fromSettings,
                                const CameraMoveTarget& to, const CameraSettings& toSettings, double t,
                                const std::optional<KUtils::Transform>& transform = std::nullopt);
  // The running camera move's step, called once per frame.
  void stepCameraMove();
  // A running move lands on its end at once; nothing without one.
  void finishRunningMove();
  // The move ended: it is no longer stepped.
  void forgetRunningMove() { running = {}; }
  // A camera move is under way.
  bool cameraMoving() const { return running.action != nullptr; }

  // Copies the render camera's settings into the scene properties (field
  // of view, lens, exposure, clipping, the scene's metres per unit, ...;
  // not its type, which the properties hold); each property tells only of
  // a changed value.
  void syncCamProps(bool fromLiveLink);
  // A finished navigation move from `start`: one "Move Camera" step on
  // the camera undo stack, unless the camera is back where it began.
  void recordNavigationMove(const KUtils::Transform& start, float startRoll, double startOrthoWidth);
  // Moves the camera to show the selection, else the whole scene, as one
  // camera undo step; an empty scene changes nothing, a box of almost no
  // size logs "Cannot frame view!".
  void onFrameView();
  // Levels the view (no roll, no pitch, the position and heading kept) by
  // an animated "Level Camera" step of the camera undo stack; nothing
  // without a camera.
  void onLevelCamera();

  // Writes the blend at `t` of two slots' camera settings into the scene
  // properties' camera keys (the field of view only `withFov`); the
  // clipping switch follows `to` once `t` reaches 1.
  void blendCameraSettings(double t, const CameraSettings& from, const CameraSettings& to, bool withFov);
  // A blend writes the scene's camera keys.
  bool blendingCameraSettings() const { return cameraSettingsBlending; }

 private:
  // A camera move between two ends over `duration` seconds, stepped by
  // stepCameraMove.
  std::unique_ptr<SmoothChangeCameraAction> makeCameraMove(const CameraMoveTarget& from,
                                                           const CameraSettings& fromSettings,
                                                           const CameraMoveTarget& to,
                                                           const CameraSettings& toSettings, double duration,
                                                           int kind);

  TirselApp& app;
  JobQueries jobs;
  bool cameraSettingsBlending = false;
  struct RunningCameraMove {
    SmoothChangeCameraAction* action = nullptr;
    SmoothChangeCameraAction::Step step = nullptr;
  } running;
};
