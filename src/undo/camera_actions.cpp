/*
 * Plays camera changes forwards for redo and backwards for undo. An animated change starts its
 * clock and hands a member-function step to the registrar, which drives it frame by frame; an
 * instant one runs the same step once, directly. Free moves set the render camera and reset the
 * accumulation, and successive ones fold into a single action by time.
 */
#include "undo/camera_actions.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include <QEasingCurve>

#include "kldx/camera_editing.h"
#include "kldx/scene_editing.h"
#include "kldx/core_editing.h"
#include "undo/float_records.h"

namespace {

// Exact comparison without tolerance; a NaN in either view makes them differ, which rules out a
// merge.
bool sameView(const CameraView& a, const CameraView& b) {
  return sameFloats(a.transform, b.transform) && a.rollAngle == b.rollAngle && a.focalLength == b.focalLength;
}

}  // namespace

SmoothChangeCameraAction::SmoothChangeCameraAction(const CameraView& start, const CameraSettings& startSettings,
                                                   const CameraView& target, const CameraSettings& targetSettings,
                                                   double duration, CameraApplier applier, Registrar registrar,
                                                   FinishCallback finish, int32_t kind, const UndoClock& clock)
    : start_(start),
      target_(target),
      startSettings_(startSettings),
      targetSettings_(targetSettings),
      duration_(duration),
      registrar_(std::move(registrar)),
      applier_(std::move(applier)),
      finish_(std::move(finish)),
      kind_(kind),
      clock_(clock) {}

SmoothChangeCameraAction::~SmoothChangeCameraAction() {
  // Whatever the duration is now (a merge may have made it instant), a step
  // still registered must not outlive the action.
  if (stepRegistered_ && registrar_) registrar_(*this, nullptr);
}

void SmoothChangeCameraAction::start(Step step) {
  running_ = true;
  if (duration_ > 0) {
    startedUs_ = clock_.microseconds();
    if (registrar_) registrar_(*this, step);
    // Without a registrar nothing here drives a timed change: the owner has to call stepForward or
    // stepBackward itself.
    stepRegistered_ = registrar_ != nullptr;
  } else {
    // Drops a step left from an earlier timed run, which would otherwise go on moving the camera
    // after this change has landed.
    if (registrar_) registrar_(*this, nullptr);
    stepRegistered_ = false;
    (this->*step)();
  }
}

int32_t SmoothChangeCameraAction::redo() {
  start(&SmoothChangeCameraAction::stepForward);
  return 0;
}

// Undoing in mid-transition restarts the clock and plays from the full target view, not from the
// point the camera had reached.
int32_t SmoothChangeCameraAction::undo() {
  start(&SmoothChangeCameraAction::stepBackward);
  return 0;
}

bool SmoothChangeCameraAction::step(const CameraView& from, const CameraSettings& fromSettings,
                                    const CameraView& to, const CameraSettings& toSettings) {
  const double t = static_cast<double>(clock_.microseconds() - startedUs_) * 1e-6;
  // An instant change (no positive duration) lands on its end.
  const double progress = duration_ > 0 ? std::min(1.0, t / duration_) : 1.0;
  // With a duration of 2 s and 0.5 s elapsed, progress is 0.25 and the eased value 0.125; at
  // progress 1 it is exactly 1.
  const double eased = QEasingCurve(QEasingCurve::InOutQuad).valueForProgress(progress);
  // Updated before the callbacks, so the applier and the finish callback already see isRunning()
  // false on the last step.
  running_ = t < duration_;
  applier_(from, fromSettings, to, toSettings, eased);
  if (running_) return false;
  if (finish_) finish_();
  return true;
}

bool SmoothChangeCameraAction::stepForward() { return step(start_, startSettings_, target_, targetSettings_); }

bool SmoothChangeCameraAction::stepBackward() { return step(target_, targetSettings_, start_, startSettings_); }

int32_t SmoothChangeCameraAction::merge(const Action& following) {
  const auto* next = dynamic_cast<const SmoothChangeCameraAction*>(&following);
  // The settings are compared as raw bytes, so even a -0 against a +0 keeps the actions apart.
  if (!next || !running_ || next->duration_ > 0 || !sameView(next->target_, target_) ||
      std::memcmp(&next->targetSettings_, &targetSettings_, sizeof(CameraSettings)) != 0) {
    return kNotMerged;
  }
  // A step still registered stays so: its next call finds the duration used up, lands on the end
  // and returns true.
  duration_ = next->duration_;
  running_ = next->running_;
  return kMerged;
}

const char* SmoothChangeCameraAction::name() const {
  switch (kind_) {
    case kMoveCamera:
      return "Move Camera";
    case kSwitchCamera:
      return "Switch Camera";
    case kLevelCamera:
      return "Level Camera";
    case kFrameView:
      return "Frame Selection/Scene";
    default:
      return "";
  }
}

CameraMoveAction::CameraMoveAction(kldx::CoreEditing& core, const KUtils::Transform& before,
                                   const KUtils::Transform& after, const UndoClock& clock)
    : core_(core), before_(before), after_(after), time_(clock.milliseconds()) {}

void CameraMoveAction::moveTo(const KUtils::Transform& transform) {
  core_.scene().renderCamera().setTransform(transform, false);
  core_.resetAccumulation(kldx::CoreEditing::kResetCameraChanged, true, false);
}

int32_t CameraMoveAction::redo() {
  moveTo(after_);
  return 0;
}

int32_t CameraMoveAction::undo() {
  moveTo(before_);
  return 0;
}

int32_t CameraMoveAction::merge(const Action& following) {
  const auto* next = dynamic_cast<const CameraMoveAction*>(&following);
  if (!next || !withinMergeWindow(time_, next->time_)) return kNotMerged;
  after_ = next->after_;
  // The window slides with each merge, so a chain of close moves can last longer than the window
  // itself; before_ stays at the first move's start.
  time_ = next->time_;
  return kMerged;
}

const char* CameraMoveAction::name() const { return "Camera Move"; }
