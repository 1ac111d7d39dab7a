// What a configuration save writes of the open scene that the application
// answers itself: the appended scenes and the edit session's assignments and
// deletions.
#include "app/editing/app_editing_session.h"
#include "app/config/config_save_records.h"
#include "app/tirsel_app.h"

std::vector<kldx::SceneImportRecord> TirselApp::appendedScenes() const {
  std::vector<kldx::SceneImportRecord> imports;
  for (const AppendedSceneEntry& entry : appImports->appends().appendedScenes()) imports.push_back(sceneImportRecord(entry));
  return imports;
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
