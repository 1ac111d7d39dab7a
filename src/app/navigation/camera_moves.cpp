// The views a camera move passes through, and the scene states a slot's
// move blends towards and applies at its end (the moves themselves:
// AppCameraMoves).
#include "app/navigation/camera_moves.h"

#include <algorithm>
#include <bit>

#include "anim/camera_key_interpolation.h"
#include "app/editing/app_editing.h"
#include "app/navigation/app_camera_moves.h"
#include "app/navigation/app_camera_slots.h"
#include "app/tirsel_app.h"
#include "gui/camera_lister/camera_lister.h"
#include "scene_states/sub_states_manager.h"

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
  blendSceneStates(presentStateNames, targetStateNames, t);
}

void TirselApp::blendSceneStates(const SubStateNames& from, const SubStateNames& to, double t) {
  std::array<double, kSubStateTypeCount> fractions{};
  fractions.fill(t);
  blendSceneStatesPerComponent(from, to, fractions);
}

void TirselApp::blendSceneStatesPerComponent(const SubStateNames& from, const SubStateNames& to,
                                             const std::array<double, kSubStateTypeCount>& fractions) {
  if (!sceneStateEditing) return;
  SubStatesManager& store = sceneStateEditing->sceneStatesModel().subStatesManager();
  for (std::size_t k = 0; k < kSubStateTypeCount; ++k) {
    const auto kind = static_cast<SubStateType>(k);
    store.blendSubStates(from.of(kind), to.of(kind), static_cast<float>(fractions[k]), kind);
  }
}

void TirselApp::onCameraMoveEnded() {
  appCameraMoves.forgetRunningMove();
  dropCurrentSceneState(true);
  // Only a slot's move blends towards a scene state; the next move of
  // another kind leaves the scene alone.
  targetStateNames = {};
  if (sceneStateEditing && pendingSceneStateIndex >= 0) {
    SceneStatesModel& model = sceneStateEditing->sceneStatesModel();
    model.applySceneState(pendingSceneStateIndex);
    model.refreshUi();
  }
  pendingSceneStateIndex = -1;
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
  targetStateNames = {};
  pendingSceneStateIndex = -1;
  if (sceneStateEditing) {
    const SceneStatesModel& model = sceneStateEditing->sceneStatesModel();
    const auto valid = [&model](int index) { return index >= 0 && index < static_cast<int>(model.sceneStates.size()); };
    int index = cam->sceneStateIndex;
    if (!valid(index)) index = cameraGroupSceneState(cam->cameraGroupIndex);
    if (valid(index)) {
      targetStateNames = model.subStateNames(index);
      pendingSceneStateIndex = index;
    }
  }
  appCameraMoves.moveCameraTo(
      {cameraViewOfKeyframe(cam->keyframes.front()), cam->resolution, cam->cameraType, cam->sceneCamera},
      cam->settings, !instant, false, SmoothChangeCameraAction::kSwitchCamera);
}

