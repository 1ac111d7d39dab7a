#pragma once
// Undo actions of the viewport camera: animated camera changes (moving to a
// camera, levelling, framing) and free navigation moves.

#include <cstdint>
#include <functional>

#include "anim/camera_transition.h"
#include "kutils/maths/vector.h"
#include "undo/action.h"
#include "undo/undo_clock.h"

namespace kldx {
class CoreEditing;
}

// Moves the camera from a start to a target view, over a duration or at once.
class SmoothChangeCameraAction final : public Action {
 public:
  // Kinds, which name the action.
  static constexpr int32_t kMoveCamera = 0;
  static constexpr int32_t kSwitchCamera = 1;
  static constexpr int32_t kLevelCamera = 2;
  static constexpr int32_t kFrameView = 3;

  // One frame of a transition; true when the transition has ended.
  using Step = bool (SmoothChangeCameraAction::*)();
  // The application calls a registered step on every frame until it returns
  // true; registering a null step drops the action's step.
  using Registrar = std::function<void(SmoothChangeCameraAction& action, Step step)>;
  // Runs when a transition ends.
  using FinishCallback = std::function<void()>;

  // A duration (seconds) of 0 or less changes the camera at once.
  SmoothChangeCameraAction(const CameraView& start, const CameraSettings& startSettings, const CameraView& target,
                           const CameraSettings& targetSettings, double duration, CameraApplier applier,
                           Registrar registrar, FinishCallback finish, int32_t kind,
                           const UndoClock& clock = UndoClock::monotonic());
  // Drops a registered step.
  ~SmoothChangeCameraAction() override;

  int32_t redo() override;
  int32_t undo() override;
  // While this transition runs, absorbs an instant change to the same target;
  // this action then redoes and undoes at once.
  int32_t merge(const Action& following) override;
  const char* name() const override;

  // Place the camera for the time since the transition started, towards the
  // target or back towards the start.
  bool stepForward();
  bool stepBackward();

  bool isRunning() const { return running_; }
  // A duration of 0 makes the next step of a running transition its last.
  void setDuration(double seconds) { duration_ = seconds; }

 private:
  void start(Step step);
  bool step(const CameraView& from, const CameraSettings& fromSettings, const CameraView& to,
            const CameraSettings& toSettings);

  CameraView start_;
  CameraView target_;
  CameraSettings startSettings_;
  CameraSettings targetSettings_;
  double duration_;
  Registrar registrar_;
  CameraApplier applier_;
  FinishCallback finish_;
  int32_t kind_;
  const UndoClock& clock_;
  int64_t startedUs_ = 0;  // when the transition started, on the undo clock
  bool running_ = false;
  // Whether the registrar holds this action's step.
  bool stepRegistered_ = false;
};

// A free navigation move of the camera.
class CameraMoveAction final : public Action {
 public:
  CameraMoveAction(kldx::CoreEditing& core, const KUtils::Transform& before, const KUtils::Transform& after,
                   const UndoClock& clock = UndoClock::monotonic());

  int32_t redo() override;
  int32_t undo() override;
  // Absorbs a following move within the merge window of the last move, so a
  // continuous movement is one step that undoes to where it started.
  int32_t merge(const Action& following) override;
  const char* name() const override;

 private:
  void moveTo(const KUtils::Transform& transform);

  kldx::CoreEditing& core_;
  KUtils::Transform before_;
  KUtils::Transform after_;
  int64_t time_;
};
