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
#include "app/timeline/app_timeline.h"
#include "app/editing/app_editing.h"
#include "app/scene/app_scene_states.h"
#include "app/tirsel_app.h"
#include "gui/panels/camera/camera_options.h"
#include "kldx/objects/cameras/camera_lens.h"
#include "kldx/objects/cameras/camera.h"
#include "props/app_props.h"
#include "props/scene_props.h"

namespace {

// Pauses and transitions never last less than this.
constexpr float kShortestCameraClipSeconds = 0.1f;
constexpr float kShotBendiness = 0.5f;

}  // namespace

// The setting is raised to the shortest clip: 0.05 gives 0.1 seconds, 2.0 stays 2.0. It is the
// span a new pause or transition starts with; a load replaces it with the recorded duration.
double AppTimeline::cameraClipSeconds() const {
  // Compared in single precision, as the setting is stored.
  return static_cast<double>(std::max(kShortestCameraClipSeconds, app.appProps().camTransitionTime()));
}

NullAnimation* AppTimeline::createNullAnimation() {
  auto* pause = new NullAnimation(&app);
  pause->setSpan(0.0, cameraClipSeconds());
  return pause;
}

// Gives null for a null slot, so callers check the result before use. The shot follows its slot
// from then on: it takes over a new name and goes when the slot goes.
CameraAnimation* AppTimeline::createCameraAnimation(CameraConfig* slot) {
  if (!slot) return nullptr;
  auto* shot = new CameraAnimation(&app);
  shot->bendiness = kShotBendiness;
  shot->camera = slot;
  shot->setSpanFrames(0, static_cast<int>(slot->keyframes.size()));
  // A scene file's camera lasts as long as the scene's animation range, a recorded slot until its
  // last keyframe, whose time is in milliseconds: 4500 gives 4.5 seconds. With no range, or fewer
  // than two keyframes, the duration stays zero.
  double duration = 0.0;
  if (slot->sceneFileCamera) {
    const std::optional<std::pair<double, double>> range = app.viewportRenderer()->animationTimeRange();
    if (range) duration = range->second - range->first;
  } else if (slot->keyframes.size() >= 2) {
    duration = static_cast<double>(slot->keyframes.back()[kCameraKeyframeTime]) / 1000.0;
  }
  shot->setSpan(0.0, duration);
  shot->setObjectName(slot->objectName());
  QObject::connect(slot, &QObject::objectNameChanged, shot, [shot](const QString& name) { shot->setObjectName(name); });
  // deleteLater waits for the event loop, so a shot can outlast its slot for a while; the camera
  // check in the time handler below covers that gap.
  QObject::connect(slot, &QObject::destroyed, shot, &QObject::deleteLater);
  QObject::connect(shot, &Animation::timeChanged, &app, [this, shot](double time) {
    if (shot->camera) onCameraShotTime(*shot->camera, time);
  });
  return shot;
}

CameraTransitionAnimation* AppTimeline::createCameraTransitionAnimation(CameraAnimation* before,
                                                                       CameraAnimation* after) {
  if (!before || !after) return nullptr;
  auto* transition = new CameraTransitionAnimation(&app);
  transition->setFromCamera(before);
  transition->setToCamera(after);
  transition->setSpan(0.0, cameraClipSeconds());
  // The application tells the transition that sent the time.
  QObject::connect(transition, &Animation::timeChanged, &app, &TirselApp::onCameraTransitionTime);
  return transition;
}

void AppTimeline::onCameraShotTime(const CameraConfig& slot, double time) {
  ViewportRendering* renderer = app.viewportRenderer();
  // The shot's camera is the one that renders while it plays.
  if (slot.sceneCamera >= 0 && renderer->activeSceneCamera() != slot.sceneCamera)
    renderer->setActiveSceneCamera(slot.sceneCamera);
  // A slot without keyframes still switches the scene camera above, but leaves pose, settings and
  // camera type alone.
  if (slot.keyframes.empty()) return;
  // A scene file's camera shows its own first pose; recorded slots their
  // pose at the time.
  setViewCameraState(slot.sceneFileCamera ? slot.keyframes.front() : sampleKeys(slot.keyframes, time), false);
  // The field of view is the state's, set above.
  app.blendCameraSettings(0.0, slot.settings, slot.settings, false);
  if (slot.sceneFileCamera) {
    // The scene camera plays its own animation, from the range's start.
    const std::optional<std::pair<double, double>> range = renderer->animationTimeRange();
    // Shot time counts from zero, the scene's from the start of its range: 1.5 seconds into a
    // shot, with a range from 2.0, sets 3.5.
    renderer->setAnimationTime((range ? range->first : 0.0) + time, SceneAnimation::UseCamera);
    return;
  }
  // An offline frame keeps the camera type its job renders with.
  if (!links.offlineJobRunning()) renderer->setCameraType(slot.cameraType);
}

// The flag chooses what is kept when the scene works by field of view: true keeps the scene's
// angle and derives the focal length from it, false derives the angle from the state's focal
// length. Without field of view, the state's focal length is set as it is.
void AppTimeline::setViewCameraState(const CameraKeyframe& state, bool fovFromFocalLength) {
  const CameraView view = cameraViewOfKeyframe(state);
  ViewportRendering* renderer = app.viewportRenderer();
  const ViewportRendering::CameraPose pose = renderer->renderCameraPose();
  if (view.transform != pose.transform || view.rollAngle != pose.rollDegrees)
    renderer->placeCamera(view.transform, view.rollAngle);
  SceneProps& scene = app.sceneProps();
  const auto metersScale = static_cast<float>(scene.renderMetersScale());
  // With field of view on, a scene scale of zero or less leaves both lens values untouched.
  if (scene.camUseFov() && metersScale > 0.0f) {
    kldx::CameraLensParams lens = cameraLensParamsFromSceneProps(scene);
    lens.focalLength = sceneUnitsOfMillimetres(scene, view.focalLength);
    if (fovFromFocalLength) {
      const float fov = static_cast<float>(scene.camFov()) * std::numbers::pi_v<float> / 180.0f;
      // The scale is metres per scene unit, so 3.5 units at 0.01 become 35 millimetres.
      scene.setCamFocalLengthMM(kldx::focalLengthForFov(fov, lens) * metersScale * 1000.0f);
    } else {
      scene.setCamFov(kldx::cameraHorizontalFov(lens) * 180.0f / std::numbers::pi_v<float>);
    }
  } else if (!scene.camUseFov()) {
    scene.setCamFocalLengthMM(view.focalLength);
  }
  if (scene.camType() == kldx::CameraType::kOrthographic) scene.setCamOrthoWidth(state[kCameraKeyframeOrthoWidth]);
}

void AppTimeline::onCameraTransitionTime(const CameraTransitionAnimation& transition, double timeSec) {
  const CameraAnimation* before = transition.fromCamera();
  const CameraAnimation* after = transition.toCamera();
  const CameraConfig* from = before ? before->camera.data() : nullptr;
  const CameraConfig* to = after ? after->camera.data() : nullptr;
  // A load can join a trailing transition to the same shot at both ends; it takes up its time but
  // moves nothing here. A shot whose slot is gone stops here as well.
  if (!from || !to || before == after || transition.duration() <= 0.0) return;
  const TransitionPathPose pose = evaluatePath(transition.buildPath(), timeSec);
  if (!pose.valid) return;
  // The matrix values come first and the position fills places 9 to 11, a layout the bit_cast
  // below takes over byte for byte; it compiles only while Transform has the same size as this
  // array.
  std::array<float, 12> transform{};
  std::copy(pose.matrix.begin(), pose.matrix.end(), transform.begin());
  std::copy(pose.position.begin(), pose.position.end(), transform.begin() + 9);
  const CameraMoveTarget start{cameraViewOfKeyframe(before->endState()), from->resolution, from->cameraType,
                               from->sceneCamera};
  const CameraMoveTarget end{cameraViewOfKeyframe(after->startState()), to->resolution, to->cameraType,
                             to->sceneCamera};
  app.applyCameraInterpolation(start, from->settings, end, to->settings, pose.progress,
                               std::bit_cast<KUtils::Transform>(transform));
  AppEditing* editing = sceneStates.editing();
  // Without the editing part the camera has still moved, and only the scene states stay unblended.
  if (!editing) return;
  const SceneStateTransition blend(&transition, tracks->cameras->children(), editing->sceneStatesModel(), timeSec);
  // The count has to match before the copy, which would otherwise run past the fixed array or
  // leave zeros in it.
  if (blend.factors.size() != kSubStateTypeCount) return;
  std::array<double, kSubStateTypeCount> factors{};
  std::copy(blend.factors.begin(), blend.factors.end(), factors.begin());
  sceneStates.blendSceneStatesPerComponent(blend.fromNames, blend.toNames, factors);
}
