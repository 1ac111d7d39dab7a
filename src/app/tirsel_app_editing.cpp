// The application's scene edits: the edit session of the loaded scene, the
// selection and visibility commands of the menus and keys, and deletion.
#include <set>
#include <vector>

#include "app/app_editing_session.h"
#include "app/tirsel_app.h"
#include "gui/tirsel_main_window.h"

AppEditingSession* TirselApp::editing() {
  // A scene that answers no edits is not asked again for every mouse event.
  if (!editSession && !editSessionRefused && renderer && sceneStateModel) {
    AppEditingSession::ApplicationHooks hooks;
    hooks.selectionChanged = [this](const kldx::ObjectIdTable& removed, const kldx::ObjectIdTable& added) {
      if (!mainWindow || !editSession) return;
      // The light rows' marks follow; the window then sees what remains.
      mainWindow->updateLightSelection(std::vector<int32_t>(added.begin(), added.end()),
                                       std::vector<int32_t>(removed.begin(), removed.end()));
    };
    editSession = AppEditingSession::create(*renderer, *sceneStateModel, undo, objectStateTable, std::move(hooks));
    editSessionRefused = editSession == nullptr;
    // Camera moves and batches keep their temporary scene state in it.
    setSceneStateEditing(editSession.get());
  }
  return editSession.get();
}

void TirselApp::deselectAllWithUndo() {
  if (AppEditingSession* session = editing()) session->selectExactly({});
}

void TirselApp::onObjectsToggleVisibility(bool visible) {
  if (AppEditingSession* session = editing()) session->objectCommands().toggleVisibility(nullptr, visible);
}

void TirselApp::onSelectParents() {
  if (AppEditingSession* session = editing()) session->objectCommands().selectParents();
}

void TirselApp::deleteSelectedObjects(bool withChildren) {
  AppEditingSession* session = editing();
  if (!session) return;
  const std::vector<int32_t> selected = session->objects().selectedObjects();
  if (selected.empty() || (confirmObjectDeletion && !confirmObjectDeletion(static_cast<int>(selected.size()))))
    return;
  // With their descendants, objects below another deleted one go with it.
  std::set<int32_t> doomed;
  if (withChildren) {
    std::vector<int32_t> subtree;
    for (int32_t id : selected) appendSubtree(session->objects(), id, subtree, doomed);
  }
  for (int32_t id : selected) {
    if (!withChildren || !doomed.contains(session->objects().parentOf(id)))
      session->objectCommands().deleteObject(id, withChildren, true);
  }
}
