// The application's scene edits: the edit session of the loaded scene, the
// selection and visibility commands of the menus and keys, deletion, new
// objects and clones.
#include <QMessageBox>

#include <set>
#include <vector>

#include "app/editing/app_editing_session.h"
#include "app/editing/object_creation.h"
#include "app/tirsel_app.h"
#include "gui/panels/placement_panels.h"
#include "gui/property_links/property_ui_links_manager.h"
#include "gui/tirsel_main_window.h"
#include "props/app_props.h"
#include "props/scene_props.h"

void TirselApp::showDuplicateMaterialNameWarning() {
  if (console) return;
  ask(QMessageBox::Warning, tr("Material assignment not allowed"),
      tr("This material has the same name as another material in its source scene.\nThis makes it impossible "
         "for Pellorn to correctly save and load the assignment.\nFor this reason, this operation is not "
         "allowed."),
      QMessageBox::Ok);
}

AppEditingSession* TirselApp::editing() {
  // A scene that answers no edits is not asked again for every mouse event.
  if (!editSession && !editSessionRefused && renderer && sceneStateModel) {
    AppEditingSession::ApplicationHooks hooks;
    hooks.selectionChanged = [this](const kldx::ObjectIdTable& removed, const kldx::ObjectIdTable& added) {
      if (!mainWindow || !editSession) return;
      // The outliner's rows and the light rows' marks follow.
      mainWindow->updateObjectSelection(std::vector<int32_t>(added.begin(), added.end()),
                                        std::vector<int32_t>(removed.begin(), removed.end()));
      updateManipulatorReadout(0);
    };
    hooks.refreshTransformReadout = [this] {
      if (editSession) updateManipulatorReadout(0);
    };
    hooks.objectRenamed = [this](int32_t id) {
      if (mainWindow) mainWindow->updateObjectName(id);
    };
    hooks.visibilityChanged = [this](const std::vector<int32_t>& ids, bool visible) {
      if (mainWindow) mainWindow->showObjectsVisible(ids, visible);
    };
    hooks.duplicateMaterialNameRefused = [this] { showDuplicateMaterialNameWarning(); };
    // A new or cloned light gets its row in the light lister.
    hooks.creation.rebuildLightsUI = [this] { rebuildLightsUI(); };
    hooks.creation.currentTool = [this] { return props->currentTool(); };
    hooks.creation.setCurrentTool = [this](int tool) { props->setCurrentTool(tool); };
    hooks.creation.showStatus = [this](const QString& text) {
      if (mainWindow) mainWindow->showStatusMessage(text, 0);
    };
    hooks.creation.metersScale = [this] { return static_cast<float>(sceneProperties->renderMetersScale()); };
    hooks.creation.autoFitDecals = [this] { return props->placeDecalsAutoFitToNewMaterial(); };
    hooks.creation.showError = [this](const QString& title, const QString& text) {
      if (!console) showCriticalError(text, title);
    };
    hooks.creation.browserMaterial = [this](bool onlyWhenShown) {
      return mainWindow ? mainWindow->browserMaterialForDecal(onlyWhenShown) : nullptr;
    };
    hooks.creation.showMaterials = [this] {
      if (mainWindow) mainWindow->showMaterialsTab();
    };
    // A new IES light asks for its file, through the window unless a chooser
    // was set; console and headless runs, where nothing is answered, never
    // ask.
    hooks.creation.choosePhotometricFile = [this] {
      if (photometricFileChooser) return photometricFileChooser();
      return console || headless || !mainWindow ? QString() : mainWindow->askPhotometricFile();
    };
    hooks.creation.photometricFileTaken = [this](const QString& path) {
      if (mainWindow) mainWindow->addRecentPhotometricFile(path);
    };
    hooks.creation.objectInCreation = [this](kldx::PropertyList& properties, bool inCreation) {
      if (inCreation)
        propertyUILinks->addObjectInCreation(&properties);
      else
        propertyUILinks->removeObjectInCreation(&properties);
    };
    hooks.placementSettings = props.get();
    hooks.placement.objectParentChanged = [this](int32_t id) {
      if (mainWindow) mainWindow->updateObjectParent(id, false);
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
  if (mainWindow) mainWindow->updateObjectTree(-1);
  rebuildLightsUI();
  updateManipulatorReadout(0);
}

void TirselApp::leavePlacementTool() {
  const int tool = props->currentTool();
  if (tool >= creation_tool::kPickObjects && tool <= creation_tool::kPlaceDecals) props->setCurrentTool(creation_tool::kNone);
}

void TirselApp::onObjectsNew(int kind, const NewObjectParamsApp& params) {
  AppEditingSession* session = editing();
  ObjectCreation* creation = session ? session->objectCreation() : nullptr;
  if (!creation) return;
  leavePlacementTool();
  creation->createObject(kind, params);
  if (mainWindow && kind == kNewLightKind) mainWindow->showPlacedLightType(params.lightKind, params.disc);
  if (mainWindow) {
    mainWindow->updateObjectTree(-1);
    // The outliner stays on a light or decal while it is being placed.
    const int32_t placed = creation->pendingLight() >= 0 ? creation->pendingLight() : creation->pendingDecalObject();
    mainWindow->setLockedObject(placed);
  }
  if (LightDecalPlacement* placement = session->placement()) placement->placeNewAtCursor();
}

void TirselApp::onObjectsNew(int kind, const NewLightRequest& params) {
  onObjectsNew(kind, NewObjectParamsApp{params.lightType, params.discVariant, {}});
}

void TirselApp::cloneSelection() {
  AppEditingSession* session = editing();
  ObjectCreation* creation = session ? session->objectCreation() : nullptr;
  if (!creation) return;
  creation->cloneSelection();
  if (mainWindow) mainWindow->updateObjectTree(-1);
}
