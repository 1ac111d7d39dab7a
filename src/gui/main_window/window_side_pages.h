#pragma once
// The window's side pages: the light lister of the Lights page, the scene
// outliner of the Objects page, the camera lister of the Camera page, the
// scene-states panel of the States page and the material browser of the
// Materials page, kept in step with the scene.

#include <QString>

#include <cstdint>
#include <memory>
#include <vector>

#include "gui/main_window/window_area.h"
#include "gui/object_panels/object_panel_frame.h"

class CameraListerHeader;
class QAbstractButton;
class QWidget;
class LightLister;
class RecentFilesAndMenu;
class TirselCameraLister;
class TirselMaterialBrowserWidget;
class TirselSceneOutlinerWidget;
class TirselSceneStatesWidget;
class WindowMenus;
class WorkInProgressPopup;
struct MainWindowPanelWidgets;

namespace kldx {
class Material;
}

class WindowSidePages : public WindowArea {
 public:
  // Over the panels the window was built with; the material browser's
  // import goes through the File menu's of `menus`.
  WindowSidePages(WindowShell& window, WindowHost& host, AppProps& props, MainWindowPanelWidgets& parts,
                  WindowMenus& menus);
  ~WindowSidePages() override;

  // The camera lister below the Camera page's tools, which gain its
  // new-group button.
  void connectCameraLister();
  // The light lister, the outliner, the scene-states panel and the
  // material browser over the application's scene.
  void connectLists();
  // The closed scene's rows go.
  void clearLists();

  void rebuildLightsPanel();
  void onLightsMode_internal(int mode);
  void onToggleAllLights_internal(bool lightsOn);
  void onExpandAllLights_internal(bool expand);
  void onUngroupSelectedLights_internal();
  void sortLights();
  void onShowAllLightsChanged(bool showAll);
  QString askPhotometricFile();
  void addRecentPhotometricFile(const QString& path);
  void updateObjectTree(int32_t objectId);
  void updateObjectParent(int32_t uid, bool setAsCurrent);
  void showObjectsVisible(const std::vector<int32_t>& ids, bool visible);
  void removeObjectRows(const std::vector<int32_t>& ids);
  void setLockedObject(int32_t objectId);
  bool outlinerLocked() const;
  void updateObjectName(int32_t uid);
  void updateObjectSelection(const std::vector<int32_t>& selected, const std::vector<int32_t>& deselected);
  void onSelectionAvailable(bool selectionAvailable);
  void refreshSceneStatesPanel();
  void refreshMaterialBrowser();
  bool renderNextThumbnail();
  void showObjectsTab();
  void showMaterialsTab();
  kldx::Material* browserMaterialForDecal(bool onlyWhenShown) const;
  // The Camera page's options (window_side_pages_camera.cpp).
  void toggleAdvancedCameraOptions(QWidget* dialog, QWidget* groupBox, QAbstractButton* button);
  void onOptionTabChanged(int tabIdx);
  void closeAdvancedCameraDialogs();
  void rebuildCameraOptions(bool rebuild);
  void refreshCameraOptions();
  void onAdvCamParamsDialogs();
  void onRenderMetersScaleChanged(double value);
  void regenerateDisplacement();

  LightLister* lightLister() const { return lights.get(); }
  TirselSceneOutlinerWidget* sceneOutliner() const { return outliner; }
  TirselCameraLister* cameraLister() const { return cameraListerWidget; }
  // The lister's search, type filter and sort row; null before the page.
  CameraListerHeader* cameraListerHeader() const { return cameraHeader.get(); }
  TirselSceneStatesWidget* sceneStatesPanel() const { return sceneStates; }
  TirselMaterialBrowserWidget* materialBrowser() const { return materials; }

 private:
  void connectLightLister();
  // The outliner at the top of the Objects page, the scene-states panel on
  // the States page.
  void connectOutliner();
  // What the outliner's object panels are built with.
  ObjectPanelServices objectPanelServices();
  void connectSceneStates();
  // The scene-states panel's sub-state editors onto their type pages.
  void placeSubStateEditors();
  void connectMaterialBrowser();

  MainWindowPanelWidgets& panelParts;
  WindowMenus& menus;
  std::unique_ptr<LightLister> lights;
  TirselSceneOutlinerWidget* outliner = nullptr;
  TirselCameraLister* cameraListerWidget = nullptr;
  std::unique_ptr<CameraListerHeader> cameraHeader;
  TirselSceneStatesWidget* sceneStates = nullptr;
  TirselMaterialBrowserWidget* materials = nullptr;
  // "Updating UI..." over the window while light rows are ungrouped.
  std::unique_ptr<WorkInProgressPopup> lightsBusy;
  // The decal panels' mask textures, made with the first panel.
  std::unique_ptr<RecentFilesAndMenu> maskTextureMenu;
};

// The window's side-page members: TirselMainWindow takes them from here.
class WindowSidePageCalls {
 public:
  // The light lister (Lights page): rebuilt from the scene's lights, and
  // its values shown again after an undo or redo.
  void rebuildLightsPanel() { area->rebuildLightsPanel(); }
  LightLister* lightLister() const { return area->lightLister(); }
  // The light lister's header: display mode (`LightUIMode` 1-3), every
  // light on or off, every row folded out or in, the selected lights out of
  // their groups; and the selection marks of its rows.
  void onLightsMode_internal(int mode) { area->onLightsMode_internal(mode); }
  void onToggleAllLights_internal(bool lightsOn) { area->onToggleAllLights_internal(lightsOn); }
  void onExpandAllLights_internal(bool expand) { area->onExpandAllLights_internal(expand); }
  void onUngroupSelectedLights_internal() { area->onUngroupSelectedLights_internal(); }
  // The light sort button's choice changed: the rows follow it.
  void sortLights() { area->sortLights(); }
  // Every light in a row of its own, or instances grouped again.
  void onShowAllLightsChanged(bool showAll) { area->onShowAllLightsChanged(showAll); }
  // Asks for a photometric file, starting in the folder of the last one
  // taken; empty when cancelled.
  QString askPhotometricFile() { return area->askPhotometricFile(); }
  // A photometric file a light took goes first in its recent list.
  void addRecentPhotometricFile(const QString& path) { area->addRecentPhotometricFile(path); }

  // The outliner (Objects page): -1 rebuilds its tree, another id adds that
  // object's row.
  void updateObjectTree(int32_t objectId) { area->updateObjectTree(objectId); }
  // The object's row moves under its new parent's.
  void updateObjectParent(int32_t uid, bool setAsCurrent) { area->updateObjectParent(uid, setAsCurrent); }
  // The objects' rows show them shown or hidden.
  void showObjectsVisible(const std::vector<int32_t>& ids, bool visible) { area->showObjectsVisible(ids, visible); }
  // The rows of objects the scene no longer has.
  void removeObjectRows(const std::vector<int32_t>& ids) { area->removeObjectRows(ids); }
  // The outliner is locked on the object being placed; -1 unlocks it.
  void setLockedObject(int32_t objectId) { area->setLockedObject(objectId); }
  bool outlinerLocked() const { return area->outlinerLocked(); }
  TirselSceneOutlinerWidget* sceneOutliner() const { return area->sceneOutliner(); }
  // An object was renamed: the side panels show its new name.
  void updateObjectName(int32_t uid) { area->updateObjectName(uid); }
  // The selection changed elsewhere (viewport, undo): the outliner's rows
  // and the light rows' marks follow.
  void updateObjectSelection(const std::vector<int32_t>& selected, const std::vector<int32_t>& deselected) {
    area->updateObjectSelection(selected, deselected);
  }
  // The outliner has a selection or has none.
  void onSelectionAvailable(bool selectionAvailable) { area->onSelectionAvailable(selectionAvailable); }

  // The Camera page's lister of saved cameras; null before the page.
  TirselCameraLister* cameraLister() const { return area->cameraLister(); }
  // The scene-states panel of the States page, and the cameras' scene-state
  // choosers, shown again from the model.
  void refreshSceneStatesPanel() { area->refreshSceneStatesPanel(); }
  TirselSceneStatesWidget* sceneStatesPanel() const { return area->sceneStatesPanel(); }
  // The Materials page's browser: lists the scene's materials anew; renders
  // one pending thumbnail (false when none was).
  TirselMaterialBrowserWidget* materialBrowser() const { return area->materialBrowser(); }
  void refreshMaterialBrowser() { area->refreshMaterialBrowser(); }
  bool renderNextThumbnail() { return area->renderNextThumbnail(); }
  // The right side bar shows its Objects page, or its Materials page.
  void showObjectsTab() { area->showObjectsTab(); }
  void showMaterialsTab() { area->showMaterialsTab(); }
  // The material browser's current material, for a new decal: only while
  // the Materials page is the one shown when `onlyWhenShown`; else null.
  kldx::Material* browserMaterialForDecal(bool onlyWhenShown) const {
    return area->browserMaterialForDecal(onlyWhenShown);
  }

  // Each checked advanced button of the camera options is clicked, which
  // closes its dialog.
  void closeAdvancedCameraDialogs() { area->closeAdvancedCameraDialogs(); }
  // An advanced camera group's button: folds its group box in place, or
  // opens or closes its dialog.
  void toggleAdvancedCameraOptions(QWidget* dialog, QWidget* groupBox, QAbstractButton* button) {
    area->toggleAdvancedCameraOptions(dialog, groupBox, button);
  }
  // Leaving the camera options closes their open advanced dialogs.
  void onOptionTabChanged(int tabIdx) { area->onOptionTabChanged(tabIdx); }
  // The camera options panel laid out again for the chosen camera type,
  // lens and exposure modes; the first build (`rebuild` false) makes its
  // "Regenerate displacement" button, which goes below the rows.
  void rebuildCameraOptions(bool rebuild) { area->rebuildCameraOptions(rebuild); }
  // The camera options' fields take the scene's values as their reset
  // values.
  void refreshCameraOptions() { area->refreshCameraOptions(); }
  // The advanced camera groups change between dialogs and folding boxes:
  // the open dialogs close and the panel is laid out again.
  void onAdvCamParamsDialogs() { area->onAdvCamParamsDialogs(); }
  // Length fields take the unit of the scene's metres per unit; the
  // placement distances scale with it.
  void onRenderMetersScaleChanged(double value) { area->onRenderMetersScaleChanged(value); }
  // "Regenerate displacement": the button says it is busy while the scene
  // is tessellated again for the view.
  void regenerateDisplacement() { area->regenerateDisplacement(); }

 protected:
  // The owner's side pages, bound before they are made; called only once
  // they are.
  explicit WindowSidePageCalls(const std::unique_ptr<WindowSidePages>& pages) : area(pages) {}
  ~WindowSidePageCalls() = default;

 private:
  const std::unique_ptr<WindowSidePages>& area;
};
