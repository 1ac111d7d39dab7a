// The camera items of the animation timeline: pauses, shots of camera slots
// and the transitions between shots, made for the timeline with their spans,
// and the camera placed as their times change.
#include <QEasingCurve>

#include <algorithm>
#include <cmath>
#include <numbers>

#include "app/app_editing.h"
#include "anim/camera_key_interpolation.h"
#include "app/camera_scene_state_transition.h"
#include "app/camera_timeline.h"
#include "app/tirsel_app.h"
#include "gui/camera_options.h"
#include "kldx/camera_lens.h"
#include "kldx/objects/camera.h"
#include "props/app_props.h"
#include "props/scene_props.h"

namespace {

// Pauses and transitions never last less than this.
constexpr float kShortestCameraClipSeconds = 0.1f;
constexpr float kShotBendiness = 0.5f;

}  // namespace

// A setting of 0.05 gives 0.1 and a setting of 2 stays 2. Pauses and transitions both take their
// length from here.
double TirselApp::cameraClipSeconds() const {
  // Compared in single precision, as the setting is stored.
  return static_cast<double>(std::max(kShortestCameraClipSeconds, props->camTransitionTime()));
}

// Null until the camera clips exist, so callers have to check the result.
TimelineClip* TirselApp::createNullAnimation() {
  if (!cameraClips) return nullptr;
  TimelineClip* pause = cameraClips->makePause(this);
  pause->setSpan(0.0, cameraClipSeconds());
  return pause;
}

// Makes a shot that takes its length and name from the slot, follows later renames and goes when
// the slot goes. Null without camera clips or a slot.
CameraShotClip* TirselApp::createCameraAnimation(CameraConfig* slot) {
  if (!cameraClips || !slot) return nullptr;
  CameraShotClip* shot = cameraClips->makeShot(this, *slot);
  shot->setBendiness(kShotBendiness);
  shot->setSpanFrames(0, static_cast<int>(slot->keyframes.size()));
  // Stays zero for a slot with fewer than two keyframes, and for a scene file's camera when the
  // renderer reports no time range.
  double duration = 0.0;
  if (slot->sceneFileCamera) {
    // A scene file's camera lasts as long as the scene's animation, whatever its keyframes: a
    // range of 1 to 5 seconds gives 4.
    const std::optional<std::pair<double, double>> range = renderer->animationTimeRange();
    if (range) duration = range->second - range->first;
  } else if (slot->keyframes.size() >= 2) {
    // Key times are milliseconds counted from the shot's start, so the last one is the length:
    // 2500 gives 2.5 seconds.
    duration = static_cast<double>(slot->keyframes.back()[kCameraKeyframeTime]) / 1000.0;
  }
  shot->setSpan(0.0, duration);
  shot->setObjectName(slot->objectName());
  // The shot is the connection's context, so the lambda cannot run after the shot is destroyed.
  connect(slot, &QObject::objectNameChanged, shot, [shot](const QString& name) { shot->setObjectName(name); });
  // The deletion is deferred, so the shot can outlive its slot for a while.
  connect(slot, &QObject::destroyed, shot, &QObject::deleteLater);
  // The time connection below belongs to the app and does not end with the slot; this pointer
  // turns null by itself when the slot is destroyed.
  const QPointer<CameraConfig> shotSlot = slot;
  connect(shot, &TimelineClip::timeChanged, this, [this, shotSlot](double time) {
    if (shotSlot) onCameraShotTime(*shotSlot, time);
  });
  return shot;
}

CameraTransitionClip* TirselApp::createCameraTransitionAnimation(CameraShotClip* before, CameraShotClip* after) {
  if (!cameraClips || !before || !after) return nullptr;
  CameraTransitionClip* transition = cameraClips->makeTransition(this, *before, *after);
  transition->setSpan(0.0, cameraClipSeconds());
  // The handler finds its transition through sender(), so it works only when reached by this
  // signal.
  connect(transition, &TimelineClip::timeChanged, this, &TirselApp::onCameraTransitionTime);
  return transition;
}

void TirselApp::onCameraShotTime(const CameraConfig& slot, double time) {
  // The shot's camera is the one that renders while it plays.
  if (slot.sceneCamera >= 0 && renderer->activeSceneCamera() != slot.sceneCamera)
    renderer->setActiveSceneCamera(slot.sceneCamera);
  // The scene camera is switched even for a slot without keyframes; everything below needs a pose
  // to read.
  if (slot.keyframes.empty()) return;
  // A scene file's camera shows its own first pose; recorded slots their
  // pose at the time.
  setViewCameraState(slot.sceneFileCamera ? slot.keyframes.front() : sampleKeys(slot.keyframes, time), false);
  // The field of view is the state's, set above.
  blendCameraSettings(0.0, slot.settings, slot.settings, false);
  // A scene file's camera leaves the renderer's camera type as it is.
  if (slot.sceneFileCamera) return;
  // An offline frame keeps the camera type its job renders with.
  if (!offlineJobRunning()) renderer->setCameraType(slot.cameraType);
}

// Places the view at a keyframe and brings the scene's lens properties in line. When the scene
// works by field of view, fovFromFocalLength set keeps the field of view and derives the focal
// length from it; otherwise the keyframe's focal length determines the field of view.
void TirselApp::setViewCameraState(const CameraKeyframe& state, bool fovFromFocalLength) {
  const CameraView view = cameraViewOfKeyframe(state);
  const ViewportRendering::CameraPose pose = renderer->renderCameraPose();
  // The camera is placed only when the transform or the roll differs, so repeating a pose does not
  // move it again.
  if (view.transform != pose.transform || view.rollAngle != pose.rollDegrees)
    renderer->placeCamera(view.transform, view.rollAngle);
  SceneProps& scene = *sceneProperties;
  const auto metersScale = static_cast<float>(scene.renderMetersScale());
  // The lens is computed in scene units, which needs a positive scale. Without one, neither lens
  // property is written.
  if (scene.camUseFov() && metersScale > 0.0f) {
    kldx::CameraLensParams lens = cameraLensParamsFromSceneProps(scene);
    lens.focalLength = sceneUnitsOfMillimetres(scene, view.focalLength);
    if (fovFromFocalLength) {
      const float fov = static_cast<float>(scene.camFov()) * std::numbers::pi_v<float> / 180.0f;
      // Scene units to metres to millimetres: at a scale of 0.01, a length of 3.5 units is 0.035
      // m, or 35 mm.
      scene.setCamFocalLengthMM(kldx::focalLengthForFov(fov, lens) * metersScale * 1000.0f);
    } else {
      scene.setCamFov(kldx::cameraHorizontalFov(lens) * 180.0f / std::numbers::pi_v<float>);
    }
  } else if (!scene.camUseFov()) {
    scene.setCamFocalLengthMM(view.focalLength);
  }
  // Other camera types leave the scene's stored width alone.
  if (scene.camType() == kldx::CameraType::kOrthographic) scene.setCamOrthoWidth(state[kCameraKeyframeOrthoWidth]);
}

void TirselApp::onCameraTransitionTime(double timeSec) {
  const auto* transition = qobject_cast<const CameraTransitionClip*>(sender());
  if (!transition) return;
  const double progress = transition->easedProgress(timeSec);
  const CameraShotClip* before = transition->before();
  const CameraShotClip* after = transition->after();
  const CameraConfig* from = before ? before->slot() : nullptr;
  const CameraConfig* to = after ? after->slot() : nullptr;
  // Both slots may have gone while the transition still plays, and a move needs two different
  // shots and a positive length.
  if (!from || !to || before == after || transition->duration() <= 0.0) return;
  // The move starts where the earlier shot ends and finishes where the later one starts.
  const CameraMoveTarget start{cameraViewOfKeyframe(before->endState()), from->resolution, from->cameraType,
                               from->sceneCamera};
  const CameraMoveTarget end{cameraViewOfKeyframe(after->startState()), to->resolution, to->cameraType,
                             to->sceneCamera};
  // The eased progress is passed for the interpolation, while the path is asked with the plain
  // time.
  applyCameraInterpolation(start, from->settings, end, to->settings, progress,
                           transition->pathTransform(timeSec));
  if (!cameraClips || !sceneStateEditing) return;
  // Scene states also go by plain time, counted over all transitions of the change: 1 second into
  // the second of two lasting 2 and 3 seconds gives (2 + 1) / 5 = 0.6.
  const CameraSceneStateBlend blend = cameraSceneStateBlend(*transition, cameraClips->cameraTrack(),
                                                            sceneStateEditing->sceneStatesModel(), timeSec);
  // A transition that is not on the track has no names or factors filled in.
  if (blend.onTrack) blendSceneStatesPerComponent(blend.from, blend.to, blend.factors);
}
