// Levelling the camera: the view turned level about its own right axis, its
// roll taken out, reached by an undoable smooth camera move.
#include "app/navigation/camera_settings_record.h"
#include "app/tirsel_app.h"
#include "props/scene_props.h"

void TirselApp::onLevelCamera() {
  const auto metersScale = static_cast<float>(sceneProperties->renderMetersScale());
  const CameraSettings settings = cameraSettingsRecord(renderer->storeCameraSettings(), metersScale);
  renderer->restoreCameraSettings();
  const std::optional<KUtils::Transform> level = renderer->levelledCameraTransform();
  if (!level) return;
  // The levelled transform holds no roll: the cumulative roll goes to 0 with
  // it, or the next turn would put the old roll back.
  moveCameraTo({{*level, 0.0f, 0.0f}, QSize(), -1}, settings, true, false, SmoothChangeCameraAction::kLevelCamera);
}
