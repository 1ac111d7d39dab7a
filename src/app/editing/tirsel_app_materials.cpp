// The material browser's side of the application: the loaded scene's
// materials, selection and assignment through the edit session's undo
// steps, asset-library material drops and the thumbnails of the render
// hub's second core.

#include <map>
#include <memory>
#include <set>
#include <vector>

#include "app/editing/app_editing_session.h"
#include "app/imports/asset_library_import.h"
#include "app/editing/assign_material_helper.h"
#include "app/config/config_save_records.h"
#include "app/config/config_save_scene.h"
#include "app/editing/material_commands.h"
#include "app/editing/object_states.h"
#include "app/tirsel_app.h"
#include "gui/browsers/material_browser.h"
#include "gui/browsers/material_list_widget.h"
#include "gui/tirsel_main_window.h"
#include "graph/kldx_graph.h"
#include "kldx/scene/scene_edit_role.h"

namespace {

// The asset library's kind of a material package.
constexpr int kAmbrelMaterialPackage = 4;

}  // namespace

// Without a renderer the list is empty, which callers cannot tell from a scene that has no
// materials.
std::vector<ListedMaterial> TirselApp::sceneMaterials() {
  return renderer ? renderer->sceneMaterials() : std::vector<ListedMaterial>{};
}

void TirselApp::onMaterialSelectBy(kldx::Material* material) {
  if (AppEditingSession* session = editing()) session->materialCommands().selectBy(material);
}

void TirselApp::onMaterialAssignToSelection(kldx::Material* material, bool withChildren) {
  if (AppEditingSession* session = editing()) session->materialCommands().assignToSelection(material, withChildren);
}

// With several objects selected the first id decides. Null covers three cases: nothing selected,
// an object missing from the state table, and an entry whose current material is null.
kldx::Material* TirselApp::selectedObjectMaterial() {
  const std::vector<int32_t> selected = selectedObjectIds();
  if (selected.empty()) return nullptr;
  const ObjectStateEntry* entry = registeredEntry(objectStateTable, selected.front());
  return entry ? entry->currentMaterial : nullptr;
}

bool TirselApp::acceptsMaterialPackageDrop(const QString& text) {
  QList<AmbrelImportUserParameters> packages;
  // The order of the tests matters: parsing fills the list, and the emptiness test must come
  // before `first()`. The kind of the first package alone decides, though a drop may carry
  // several.
  return isAmbrelAssetDragData(text) && parseAmbrelDragData(text, packages) && !packages.isEmpty() &&
         assetImports().ambrelPackageKind(packages.first().id) == kAmbrelMaterialPackage;
}

void TirselApp::importMaterialPackageDrop(const QString& text) {
  QList<AmbrelImportUserParameters> packages;
  // The whole parsed list is handed over, not just the package whose kind was tested. Text that
  // fails to parse imports nothing, but the browser is still refreshed.
  if (parseAmbrelDragData(text, packages) && !packages.isEmpty()) assetImports().onImportAmbrelPackage(packages);
  updateMaterialBrowser();
}

QImage TirselApp::renderMaterialThumbnail(kldx::Material* material, const ThumbnailRequestSettings& request) {
  return renderer ? renderer->renderMaterialThumbnail(material, request) : QImage();
}

// Works by exclusion: it gathers the ids of the materials still in use, lets the asset imports
// forget the others, then removes those from the appended assets and the renderer. The saved scene
// states count as use too, so a material needed only by a state that is not showing survives.
void TirselApp::onMaterialDeleteUnusedAmbrel() {
  // A renderer without a scene graph has no objects made in the program.
  kldx::Graph noObjects;
  std::unique_ptr<ConfigSaveScene> scene = renderer ? renderer->makeConfigSaveScene() : nullptr;
  std::set<int32_t> used;
  for (const kldx::Material* material :
       collectUsedMaterials(modifiedMaterialAssignments(), savedSceneStates(), scene ? scene->graph() : noObjects,
                            objectStateTable))
    used.insert(material->id);
  const std::map<QString, int32_t> unused = assetImports().forgetUnusedMaterials(used);
  // With nothing forgotten the method ends here, which keeps the scene's undo steps.
  if (unused.empty()) return;
  std::set<QString> keys;
  std::vector<int32_t> ids;
  // The two removals below identify a material differently: the scene appends by its asset key,
  // the renderer by its id.
  for (const auto& [key, material] : unused) {
    keys.insert(key);
    ids.push_back(material);
  }
  sceneAppends().forgetAssets(keys);
  // The scene's undo steps are dropped before the materials are deleted, because a remaining step
  // could still refer to one of them. Camera steps are kept.
  undo.clearScene();
  if (renderer) renderer->deleteMaterials(ids);
  updateMaterialBrowser();
}

uint32_t TirselApp::materialRevision(const kldx::Material* material) {
  return renderer ? renderer->materialRevision(material) : 0;
}

uint64_t TirselApp::materialLookChanges() { return renderer ? renderer->materialLookChanges() : 0; }

// A missing renderer is reported as a failed load, so the caller needs no separate case for it.
ThumbnailSceneLoad TirselApp::loadThumbnailScene(const QString& path) {
  return renderer ? renderer->loadThumbnailScene(path) : ThumbnailSceneLoad::DefaultFailed;
}

ThumbnailPreviewScene TirselApp::thumbnailPreviewScene() {
  return renderer ? renderer->thumbnailPreviewScene() : ThumbnailPreviewScene{};
}

kldx::PropertyList* TirselApp::viewportRendererOptions() {
  return renderer ? renderer->viewportRendererOptions() : nullptr;
}

void TirselApp::showThumbnailPreviewMesh(int32_t node) {
  if (renderer) renderer->showThumbnailPreviewMesh(node);
}

void TirselApp::setThumbnailPreviewCamera(int32_t node) {
  if (renderer) renderer->setThumbnailPreviewCamera(node);
}

void TirselApp::updateMaterialBrowser() {
  if (!mainWindow) return;
  mainWindow->refreshMaterialBrowser();
  // The viewport's material drag takes the dragged item's material.
  if (TirselMaterialBrowserWidget* browser = mainWindow->materialBrowser())
    setMaterialDragSource([list = &browser->list()] { return list->draggedMaterial(); });
}
