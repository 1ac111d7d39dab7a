// The edit session of the loaded scene, made on first use with the
// application's hooks; the application's selection, object and transform
// edit members, carried out by its AppOutliner and AppObjectEdits.
#include <functional>
#include <utility>
#include <vector>

#include "app/editing/app_editing_session.h"
#include "app/editing/app_object_edits.h"
#include "app/editing/creation/object_creation.h"
#include "app/scene/app_outliner.h"
#include "app/tirsel_app.h"
#include "gui/panels/lights/placement_panels.h"
#include "gui/property_links/property_ui_links_manager.h"
#include "gui/main_window/tirsel_main_window.h"
#include "props/app_props.h"
#include "props/scene_props.h"

// Returns the edit session, building it on the first call that finds both a renderer and a scene
// state model, or null. Lacking either one is not remembered, so a later call tries again; a null
// result from create() is, through editSessionRefused. The hooks capture this and read members
// when they fire, so the application must outlive the session and later changes of window or
// settings are picked up.
AppEditingSession* TirselApp::editing() {
  // A scene that answers no edits is not asked again for every mouse event.
  if (!editSession && !editSessionRefused && renderer && sceneStateModel) {
    AppEditingSession::ApplicationHooks hooks;
    hooks.selectionChanged = [this](const kldx::ObjectIdTable& removed, const kldx::ObjectIdTable& added) {
      // editSession is assigned after create() returns, so a selection change reported during
      // creation is dropped here. The window takes added before removed, the reverse of the hook's
      // order.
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
    // Tool changes go through the application properties, so the creation code and the rest of the
    // application read the same current tool.
    hooks.creation.currentTool = [this] { return props->currentTool(); };
    hooks.creation.setCurrentTool = [this](int tool) { props->setCurrentTool(tool); };
    hooks.creation.showStatus = [this](const QString& text) {
      if (mainWindow) mainWindow->showStatusMessage(text, 0);
    };
    // Read at each call instead of being captured as a number, so a changed scene scale takes
    // effect without a new session.
    hooks.creation.metersScale = [this] { return static_cast<float>(sceneProperties->renderMetersScale()); };
    hooks.creation.autoFitDecals = [this] { return props->placeDecalsAutoFitToNewMaterial(); };
    hooks.creation.showError = [this](const QString& title, const QString& text) {
      // Console runs show no message box. The title comes first in the hook but second in
      // showCriticalError.
      if (!console) showCriticalError(text, title);
    };
    hooks.creation.browserMaterial = [this](bool onlyWhenShown) {
      // Without a window there is no browser to ask, and the caller gets null.
      return mainWindow ? mainWindow->browserMaterialForDecal(onlyWhenShown) : nullptr;
    };
    hooks.creation.showMaterials = [this] {
      if (mainWindow) mainWindow->showMaterialsTab();
    };
    // A new IES light asks for its file, through the window unless a chooser
    // was set; console and headless runs, where nothing is answered, never
    // ask.
    hooks.creation.choosePhotometricFile = [this] {
      // A chooser that was set wins even in console and headless runs. It is looked up when the
      // file is needed, so one set after the session was made still counts. Otherwise those runs
      // return an empty string.
      if (const std::function<QString()>& choose = appObjectEdits->photometricChooser()) return choose();
      return console || headless || !mainWindow ? QString() : mainWindow->askPhotometricFile();
    };
    hooks.creation.photometricFileTaken = [this](const QString& path) {
      if (mainWindow) mainWindow->addRecentPhotometricFile(path);
    };
    // Registration goes by the list's address: each list added must be removed through the same
    // object, and before that object is destroyed.
    hooks.creation.objectInCreation = [this](kldx::PropertyList& properties, bool inCreation) {
      if (inCreation)
        propertyUILinks->addObjectInCreation(&properties);
      else
        propertyUILinks->removeObjectInCreation(&properties);
    };
    // The session gets a plain pointer to the properties, which therefore have to stay alive as
    // long as it does.
    hooks.placementSettings = props.get();
    hooks.placement.objectParentChanged = [this](int32_t id) {
      if (mainWindow) mainWindow->updateObjectParent(id, false);
    };
    hooks.placement.previewMoved = [this] {
      // As with the selection hook, moves reported before the session is stored are ignored.
      if (editSession) updateManipulatorReadout(0);
    };
    hooks.placement.nextPreview = [this](int32_t id) { appObjectEdits->showNextPreview(id); };
    // The hooks are moved into the session, so all of them must be filled in before this call.
    editSession = AppEditingSession::create(*renderer, *sceneStateModel, undo, objectStateTable, std::move(hooks));
    // Recording the refusal stops further attempts, which mouse events would otherwise repeat each
    // time.
    editSessionRefused = editSession == nullptr;
    // Camera moves and batches keep their temporary scene state in it.
    setSceneStateEditing(editSession.get());
  }
  return editSession.get();
}

// This and the members below forward without a null check, so the outliner and the object edits
// must exist before any of them is called.
void TirselApp::deselectAllWithUndo() { appOutliner->deselectAllWithUndo(); }

void TirselApp::onObjectsToggleVisibility(bool visible) { appOutliner->onObjectsToggleVisibility(visible); }

void TirselApp::onSelectParents() { appOutliner->onSelectParents(); }

void TirselApp::deleteSelectedObjects(bool withChildren) { appObjectEdits->deleteSelectedObjects(withChildren); }

void TirselApp::setDeletionConfirmation(std::function<bool(int count)> confirm) {
  appObjectEdits->setDeletionConfirmation(std::move(confirm));
}

// The chooser is kept by the object edits, where the choosePhotometricFile hook looks it up.
void TirselApp::setPhotometricFileChooser(std::function<QString()> choose) {
  appObjectEdits->setPhotometricFileChooser(std::move(choose));
}

void TirselApp::leavePlacementTool() { appObjectEdits->leavePlacementTool(); }

void TirselApp::onObjectsNew(int kind, const NewObjectParamsApp& params) { appObjectEdits->onObjectsNew(kind, params); }

// Wraps a light request into the general parameters, leaving the third member at its default, so
// that both overloads share one creation path.
void TirselApp::onObjectsNew(int kind, const NewLightRequest& params) {
  onObjectsNew(kind, NewObjectParamsApp{params.lightType, params.discVariant, {}});
}

void TirselApp::cloneSelection() { appObjectEdits->cloneSelection(); }

int TirselApp::computeManipulatorReadout(int handle) { return appObjectEdits->computeManipulatorReadout(handle); }

// The session's hooks call this with handle 0 after selection changes, readout refreshes and
// preview moves.
void TirselApp::updateManipulatorReadout(int handle) { appObjectEdits->updateManipulatorReadout(handle); }

void TirselApp::beginManipulation() { appObjectEdits->beginManipulation(); }

void TirselApp::resetSelectionPosition(const KUtils::Vector& point, bool maskMode, bool worldSpace) {
  appObjectEdits->resetSelectionPosition(point, maskMode, worldSpace);
}
