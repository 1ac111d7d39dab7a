// The application's object-panel, object-list picking and light members,
// carried out by its AppObjectPanels, and the camera groups of the window's
// camera lister.

#include "app/scene/app_object_panels.h"
#include "app/tirsel_app.h"
#include "gui/camera_lister/camera_lister.h"
#include "gui/main_window/tirsel_main_window.h"

// This member and the other forwarding ones below use appObjectPanels without a null check, so it
// must exist before any of them is called.
bool TirselApp::objectListPickingActive() const { return appObjectPanels->objectListPickingActive(); }

void TirselApp::pickIntoObjectList(int32_t id, bool remove) { appObjectPanels->pickIntoObjectList(id, remove); }

bool TirselApp::objectListAccepts(int32_t id) { return appObjectPanels->objectListAccepts(id); }

void TirselApp::onClipperMeshSelected(int32_t id) { appObjectPanels->onClipperMeshSelected(id); }

void TirselApp::startObjectListPicking(TirselObjectListWidget* widget) {
  appObjectPanels->startObjectListPicking(widget);
}

void TirselApp::endObjectListPickingForTool(int tool) { appObjectPanels->endObjectListPickingForTool(tool); }

std::vector<ListedSceneLight> TirselApp::sceneLights() const { return appObjectPanels->sceneLights(); }

kldx::Light* TirselApp::lightRecord(int32_t id) { return appObjectPanels->lightRecord(id); }

void TirselApp::rebuildLightsUI() { appObjectPanels->rebuildLightsUI(); }

void TirselApp::followHostLightGroups() { appObjectPanels->followLightGroups(); }

// Null while there is no main window, so both group queries below need a second source.
TirselCameraLister* TirselApp::windowCameraLister() const { return mainWindow ? mainWindow->cameraLister() : nullptr; }

std::vector<kldx::CameraGroupEntry> TirselApp::cameraGroups() const {
  // The window's lister takes precedence; the groups kept by the camera slots answer only when
  // there is no lister.
  if (const TirselCameraLister* lister = windowCameraLister()) return lister->groupEntries();
  return appCameraSlots.keptGroups().entries();
}

int TirselApp::cameraGroupSceneState(int groupIndex) const {
  const TirselCameraLister* lister = windowCameraLister();
  if (!lister) return appCameraSlots.keptGroups().sceneStateOf(groupIndex);
  // The match is on the entry's groupIndex, not on its place in the list: with entries numbered 4
  // and 7, asking for 7 gives the second entry's scene state.
  for (const kldx::CameraGroupEntry& group : lister->groupEntries())
    if (group.groupIndex == groupIndex) return group.sceneStateIndex;
  // No listed group carries this index.
  return -1;
}
