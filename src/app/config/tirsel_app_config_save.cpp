// The application's answers to what a configuration save writes of the
// open scene: camera slots, appended scenes, the loaded scene, and the edit
// session's assignments and deletions.
#include "app/editing/app_editing_session.h"
#include "anim/camera_config.h"
#include "app/config/config_save_records.h"
#include "app/tirsel_app.h"

std::vector<kldx::SavedCameraRecord> TirselApp::savedCameras() const {
  std::vector<kldx::SavedCameraRecord> cameras;
  cameras.reserve(cameraSlotList.size());
  for (const CameraConfig* slot : cameraSlotList) cameras.push_back(savedCameraRecord(*slot));
  return cameras;
}

std::vector<kldx::SceneImportRecord> TirselApp::appendedScenes() const {
  std::vector<kldx::SceneImportRecord> imports;
  for (const AppendedSceneEntry& entry : appImports->appends().appendedScenes()) imports.push_back(sceneImportRecord(entry));
  return imports;
}

std::unique_ptr<ConfigSaveScene> TirselApp::savedScene() {
  return renderer && !lastLoadFailed ? renderer->makeConfigSaveScene() : nullptr;
}

// The session is not made here: a save without one has nothing of it.
TableOfModifiedMaterialAssignment TirselApp::modifiedMaterialAssignments() {
  TableOfModifiedMaterialAssignment table;
  if (editSession) editSession->collectModifiedMaterialAssignments(table);
  return table;
}

std::vector<kldx::DeletedObjectRecord> TirselApp::deletedObjects() const {
  return editSession ? editSession->sceneLists().deletedObjects : std::vector<kldx::DeletedObjectRecord>{};
}
