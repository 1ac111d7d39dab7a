// The views a camera move passes through, and the scene states a slot's
// move blends towards and applies at its end (the moves themselves:
// AppCameraMoves).
#include "app/navigation/camera_moves.h"

#include <algorithm>
#include <bit>

#include "anim/camera_key_interpolation.h"
#include "app/navigation/app_camera_moves.h"
#include "app/navigation/app_camera_slots.h"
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

void TirselApp::applyAnimatedCameraStep(const CameraMoveTarget& from, const CameraSettings& fromSettings,
                                        const CameraMoveTarget& to, const CameraSettings& toSettings, double t) {
  applyCameraInterpolation(from, fromSettings, to, toSettings, t);
  appSceneStates->blendTowardsTarget(t);
}

void TirselApp::onCameraMoveEnded() {
  appCameraMoves.forgetRunningMove();
  dropCurrentSceneState(true);
  // Only a slot's move blends towards a scene state; the next move of
  // another kind leaves the scene alone.
  appSceneStates->endMove();
  syncCamProps(false);
}

void TirselApp::onCamLoad(CameraConfig* cam, bool instant) {
  if (!cam || cam->keyframes.empty()) return;
  appCameraSlots.setLastUsed(cam);
  if (TirselCameraLister* lister = windowCameraLister()) lister->setCurrentCamera(cam);
  // The view the move ends at becomes the slot's thumbnail.
  appCameraSlots.setPendingThumbnail(cam);
  // The slot's scene state, else its group's, is the move's target and is
  // applied at its end; without one every target name is "NONE", so nothing
  // blends.
  appSceneStates->aimMoveAt(cam->sceneStateIndex, cam->cameraGroupIndex);
  appCameraMoves.moveCameraTo(
      {cameraViewOfKeyframe(cam->keyframes.front()), cam->resolution, cam->cameraType, cam->sceneCamera},
      cam->settings, !instant, false, SmoothChangeCameraAction::kSwitchCamera);
}
