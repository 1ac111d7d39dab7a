// The camera items of the animation timeline: pauses, shots of camera slots
// and the transitions between shots, made for the camera track with their
// spans, and the camera placed as their times change.
#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <numbers>

#include "anim/camera_animation.h"
#include "anim/scene_state_transition.h"
#include "app/timeline/animation_tracks.h"
#include "app/editing/app_editing.h"
#include "app/tirsel_app.h"
#include "gui/panels/camera_options.h"
#include "kldx/camera_lens.h"
#include "kldx/objects/camera.h"
#include "props/app_props.h"
#include "props/scene_props.h"

namespace {

// Pauses and transitions never last less than this.
constexpr float kShortestCameraClipSeconds = 0.1f;
constexpr float kShotBendiness = 0.5f;

}  // namespace

double TirselApp::cameraClipSeconds() const {
  // Compared in single precision, as the setting is stored.
  return static_cast<double>(std::max(kShortestCameraClipSeconds, props->camTransitionTime()));
}

NullAnimation* TirselApp::createNullAnimation() {
  auto* pause = new NullAnimation(this);
  pause->setSpan(0.0, cameraClipSeconds());
  return pause;
}

CameraAnimation* TirselApp::createCameraAnimation(CameraConfig* slot) {
  if (!slot) return nullptr;
  auto* shot = new CameraAnimation(this);
  shot->bendiness = kShotBendiness;
  shot->camera = slot;
  shot->setSpanFrames(0, static_cast<int>(slot->keyframes.size()));
  double duration = 0.0;
  if (slot->sceneFileCamera) {
    const std::optional<std::pair<double, double>> range = renderer->animationTimeRange();
    if (range) duration = range->second - range->first;
  } else if (slot->keyframes.size() >= 2) {
    duration = static_cast<double>(slot->keyframes.back()[kCameraKeyframeTime]) / 1000.0;
  }
  shot->setSpan(0.0, duration);
  shot->setObjectName(slot->objectName());
  connect(slot, &QObject::objectNameChanged, shot, [shot](const QString& name) { shot->setObjectName(name); });
  connect(slot, &QObject::destroyed, shot, &QObject::deleteLater);
  connect(shot, &Animation::timeChanged, this, [this, shot](double time) {
    if (shot->camera) onCameraShotTime(*shot->camera, time);
  });
  return shot;
}

CameraTransitionAnimation* TirselApp::createCameraTransitionAnimation(CameraAnimation* before,
                                                                     CameraAnimation* after) {
  if (!before || !after) return nullptr;
  auto* transition = new CameraTransitionAnimation(this);
  transition->setFromCamera(before);
  transition->setToCamera(after);
  transition->setSpan(0.0, cameraClipSeconds());
  connect(transition, &Animation::timeChanged, this, &TirselApp::onCameraTransitionTime);
  return transition;
}

void TirselApp::onCameraShotTime(const CameraConfig& slot, double time) {
  // The shot's camera is the one that renders while it plays.
  if (slot.sceneCamera >= 0 && renderer->activeSceneCamera() != slot.sceneCamera)
    renderer->setActiveSceneCamera(slot.sceneCamera);
  if (slot.keyframes.empty()) return;
  // A scene file's camera shows its own first pose; recorded slots their
  // pose at the time.
  setViewCameraState(slot.sceneFileCamera ? slot.keyframes.front() : sampleKeys(slot.keyframes, time), false);
  // The field of view is the state's, set above.
  blendCameraSettings(0.0, slot.settings, slot.settings, false);
  if (slot.sceneFileCamera) {
    // The scene camera plays its own animation, from the range's start.
    const std::optional<std::pair<double, double>> range = renderer->animationTimeRange();
    renderer->setAnimationTime((range ? range->first : 0.0) + time, SceneAnimation::UseCamera);
    return;
  }
  // An offline frame keeps the camera type its job renders with.
  if (!offlineJobRunning()) renderer->setCameraType(slot.cameraType);
}

void TirselApp::setViewCameraState(const CameraKeyframe& state, bool fovFromFocalLength) {
  const CameraView view = cameraViewOfKeyframe(state);
  const ViewportRendering::CameraPose pose = renderer->renderCameraPose();
  if (view.transform != pose.transform || view.rollAngle != pose.rollDegrees)
    renderer->placeCamera(view.transform, view.rollAngle);
  SceneProps& scene = *sceneProperties;
  const auto metersScale = static_cast<float>(scene.renderMetersScale());
  if (scene.camUseFov() && metersScale > 0.0f) {
    kldx::CameraLensParams lens = cameraLensParamsFromSceneProps(scene);
    lens.focalLength = sceneUnitsOfMillimetres(scene, view.focalLength);
    if (fovFromFocalLength) {
      const float fov = static_cast<float>(scene.camFov()) * std::numbers::pi_v<float> / 180.0f;
      scene.setCamFocalLengthMM(kldx::focalLengthForFov(fov, lens) * metersScale * 1000.0f);
    } else {
      scene.setCamFov(kldx::cameraHorizontalFov(lens) * 180.0f / std::numbers::pi_v<float>);
    }
  } else if (!scene.camUseFov()) {
    scene.setCamFocalLengthMM(view.focalLength);
  }
  if (scene.camType() == kldx::CameraType::kOrthographic) scene.setCamOrthoWidth(state[kCameraKeyframeOrthoWidth]);
}

void TirselApp::onCameraTransitionTime(double timeSec) {
  const auto* transition = qobject_cast<const CameraTransitionAnimation*>(sender());
  if (!transition) return;
  const CameraAnimation* before = transition->fromCamera();
  const CameraAnimation* after = transition->toCamera();
  const CameraConfig* from = before ? before->camera.data() : nullptr;
  const CameraConfig* to = after ? after->camera.data() : nullptr;
  if (!from || !to || before == after || transition->duration() <= 0.0) return;
  const TransitionPathPose pose = evaluatePath(transition->buildPath(), timeSec);
  if (!pose.valid) return;
  std::array<float, 12> transform{};
  std::copy(pose.matrix.begin(), pose.matrix.end(), transform.begin());
  std::copy(pose.position.begin(), pose.position.end(), transform.begin() + 9);
  const CameraMoveTarget start{cameraViewOfKeyframe(before->endState()), from->resolution, from->cameraType,
                               from->sceneCamera};
  const CameraMoveTarget end{cameraViewOfKeyframe(after->startState()), to->resolution, to->cameraType,
                             to->sceneCamera};
  applyCameraInterpolation(start, from->settings, end, to->settings, pose.progress,
                           std::bit_cast<KUtils::Transform>(transform));
  if (!sceneStateEditing) return;
  const SceneStateTransition blend(transition, tracks->cameras->children(), sceneStateEditing->sceneStatesModel(),
                                   timeSec);
  if (blend.factors.size() != kSubStateTypeCount) return;
  std::array<double, kSubStateTypeCount> factors{};
  std::copy(blend.factors.begin(), blend.factors.end(), factors.begin());
  blendSceneStatesPerComponent(blend.fromNames, blend.toNames, factors);
}
