// Camera moves: a slot's view reached from the present one by an undoable
// smooth change over the camera transition time, stepped once per frame.
#include "app/navigation/camera_moves.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "anim/camera_key_interpolation.h"
#include "app/navigation/camera_settings_record.h"
#include "app/tirsel_app.h"
#include "gui/camera_lister/camera_lister.h"
#include "kldx/render_log.h"
#include "props/app_props.h"
#include "props/scene_props.h"

CameraView cameraViewOfKeyframe(const CameraKeyframe& keyframe) {
  std::array<float, 12> transform{};
  std::copy_n(keyframe.begin(), transform.size(), transform.begin());
  return {std::bit_cast<KUtils::Transform>(transform), keyframe[12], keyframe[13]};
}

CameraView interpolateCameraView(const CameraView& from, const CameraView& to, double t) {
  const auto key = [](const CameraView& view) {
    CameraPoseKey pose{};
    const auto transform = std::bit_cast<std::array<float, 12>>(view.transform);
    std::copy(transform.begin(), transform.end(), pose.begin());
    pose[12] = view.rollAngle;
    pose[13] = view.focalLength;
    return pose;
  };
  return cameraViewOfKeyframe(interpolateKeys(key(from), key(to), t));
}

std::unique_ptr<SmoothChangeCameraAction> TirselApp::makeCameraMove(const CameraMoveTarget& from,
                                                                   const CameraSettings& fromSettings,
                                                                   const CameraMoveTarget& to,
                                                                   const CameraSettings& toSettings, double duration,
                                                                   int kind) {
  return std::make_unique<SmoothChangeCameraAction>(
      from.view, fromSettings, to.view, toSettings, duration,
      [this, from, to, animated = duration > 0.0](const CameraView&, const CameraSettings& aSettings,
                                                  const CameraView& b, const CameraSettings& bSettings, double t) {
        // Undoing runs back to the start, which ends at the start's
        // resolution, camera type and scene camera.
        const bool forward = std::memcmp(&b, &to.view, sizeof b) == 0;
        // The scene states blend only while the move runs forward with its
        // temporary state: an undo takes the camera back, not the scene.
        if (animated && forward && hasCurrentSceneState())
          applyAnimatedCameraStep(from, aSettings, to, bSettings, t);
        else
          applyCameraInterpolation(forward ? from : to, aSettings, forward ? to : from, bSettings, t);
      },
      [this](SmoothChangeCameraAction& running, SmoothChangeCameraAction::Step step) {
        if (step) {
          cameraMove = {&running, step};
        } else if (cameraMove.action == &running) {
          cameraMove = {};
        }
      },
      [this] { onCameraMoveEnded(); }, kind);
}

void TirselApp::moveCameraTo(const CameraMoveTarget& target, const CameraSettings& settings, bool animate,
                             bool capToOneSecond, int kind) {
  double duration = 0.0;
  if (animate) {
    duration = std::max(0.0, static_cast<double>(props->camTransitionTime()));
    if (capToOneSecond) duration = std::min(duration, 1.0);
  }
  const auto metersScale = static_cast<float>(sceneProperties->renderMetersScale());
  const CameraSettings startSettings = cameraSettingsRecord(renderer->storeCameraSettings(), metersScale);
  renderer->restoreCameraSettings();
  const ViewportRendering::CameraPose pose = renderer->renderCameraPose();
  const CameraMoveTarget from{{pose.transform, pose.rollDegrees, cameraFocalLength(startSettings, metersScale)},
                              renderSettings->requestedResolution(), pose.cameraType, renderer->activeSceneCamera()};
  CameraMoveTarget to = target;
  to.view.focalLength = cameraFocalLength(settings, metersScale);
  std::unique_ptr<SmoothChangeCameraAction> action = makeCameraMove(from, startSettings, to, settings, duration, kind);
  captureCurrentSceneState();
  action->redo();
  // A running move to the same place absorbs the new one.
  if (Action* top = undo.stack(true).top(); top && top->merge(*action) == Action::kMerged) {
    dropCurrentSceneState(true);
    return;
  }
  pushUndoAction(std::move(action), true);
}

void TirselApp::applyCameraInterpolation(const CameraMoveTarget& from, const CameraSettings& fromSettings,
                                         const CameraMoveTarget& to, const CameraSettings& toSettings, double t,
                                         const std::optional<KUtils::Transform>& transform) {
  const CameraView view = interpolateCameraView(from.view, to.view, t);
  renderer->placeCamera(transform.value_or(view.transform), view.rollAngle);
  blendCameraSettings(t, fromSettings, toSettings, sceneProperties->camUseFov());
  if (t < 1.0) return;
  if (to.resolution.isValid() && !sequenceRunning() && !animationIsPlaying() && to.resolution != renderSettings->requestedResolution())
    onResolutionChange(to.resolution.width(), to.resolution.height());
  if (to.cameraType >= 0 && to.cameraType != sceneProperties->camType()) sceneProperties->setCamType(to.cameraType);
  if (from.sceneCamera >= 0 && to.sceneCamera >= 0 && from.sceneCamera != to.sceneCamera)
    renderer->setActiveSceneCamera(to.sceneCamera);
}

void TirselApp::applyAnimatedCameraStep(const CameraMoveTarget& from, const CameraSettings& fromSettings,
                                        const CameraMoveTarget& to, const CameraSettings& toSettings, double t) {
  applyCameraInterpolation(from, fromSettings, to, toSettings, t);
  appSceneStates->blendTowardsTarget(t);
}

void TirselApp::stepCameraMove() {
  if (!cameraMove.action) return;
  // The step may end the move, which drops the registration.
  SmoothChangeCameraAction* action = cameraMove.action;
  (action->*cameraMove.step)();
}

void TirselApp::onCameraMoveEnded() {
  cameraMove = {};
  dropCurrentSceneState(true);
  // Only a slot's move blends towards a scene state; the next move of
  // another kind leaves the scene alone.
  appSceneStates->endMove();
  syncCamProps(false);
}

void TirselApp::recordNavigationMove(const KUtils::Transform& start, float startRoll, double startOrthoWidth) {
  const ViewportRendering::CameraPose pose = renderer->renderCameraPose();
  if (std::memcmp(&pose.transform, &start, sizeof start) == 0 && pose.rollDegrees == startRoll &&
      sceneProperties->camOrthoWidth() == startOrthoWidth)
    return;
  const auto metersScale = static_cast<float>(sceneProperties->renderMetersScale());
  const CameraSettings settings = cameraSettingsRecord(renderer->storeCameraSettings(), metersScale);
  renderer->restoreCameraSettings();
  const float focal = cameraFocalLength(settings, metersScale);
  const CameraMoveTarget from{{start, startRoll, focal}, renderSettings->requestedResolution(), pose.cameraType};
  const CameraMoveTarget to{{pose.transform, pose.rollDegrees, focal}, renderSettings->requestedResolution(), pose.cameraType};
  // An orthographic zoom changed the width alone: its undo takes it back.
  CameraSettings startSettings = settings;
  startSettings.orthoWidth = static_cast<float>(startOrthoWidth);
  // The camera is already there: the step is recorded, not applied.
  pushUndoAction(makeCameraMove(from, startSettings, to, settings, 0.0, SmoothChangeCameraAction::kMoveCamera), true);
}

void TirselApp::onCamLoad(CameraConfig* cam, bool instant) {
  if (!cam || cam->keyframes.empty()) return;
  lastUsedSlot = cam;
  if (TirselCameraLister* lister = windowCameraLister()) lister->setCurrentCamera(cam);
  // The view the move ends at becomes the slot's thumbnail.
  pendingThumbnailSlot = cam;
  // The slot's scene state, else its group's, is the move's target and is
  // applied at its end; without one every target name is "NONE", so nothing
  // blends.
  appSceneStates->aimMoveAt(cam->sceneStateIndex, cam->cameraGroupIndex);
  moveCameraTo({cameraViewOfKeyframe(cam->keyframes.front()), cam->resolution, cam->cameraType, cam->sceneCamera},
               cam->settings,
               !instant, false, SmoothChangeCameraAction::kSwitchCamera);
}

void TirselApp::onFrameView() {
  const std::optional<ViewportRendering::FrameBox> box = renderer->frameBox();
  if (!box) return;
  if (box->radius < 1e-6f) {
    kldx::logWarning("Cannot frame view!");
    return;
  }
  const std::optional<ViewportRendering::FramedView> framed = renderer->framedView(box->centre, box->radius);
  if (!framed) return;
  const auto metersScale = static_cast<float>(sceneProperties->renderMetersScale());
  CameraSettings settings = cameraSettingsRecord(renderer->storeCameraSettings(), metersScale);
  renderer->restoreCameraSettings();
  if (framed->orthoWidth > 0.0f) settings.orthoWidth = framed->orthoWidth;
  const ViewportRendering::CameraPose pose = renderer->renderCameraPose();
  moveCameraTo({{framed->transform, pose.rollDegrees, 0.0f}, renderSettings->requestedResolution(), -1}, settings, true, false,
               SmoothChangeCameraAction::kFrameView);
  if (navigator) navigator->setOrbitDistance(KUtils::length(framed->transform.offset - box->centre));
}
