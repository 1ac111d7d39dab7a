/*
 * Serves the material browser by passing its requests on to the renderer, the edit session and the
 * asset imports, reached through the application at each call. The renderer, session and window
 * can be absent, and then a request does nothing or returns an empty, zero or null result, or a
 * failure status for a thumbnail scene. Importing a package and deleting unused materials change
 * the set of materials, so both end by refreshing the browser, which also renews the viewport's
 * drag source.
 */
#include "app/editing/materials/app_materials.h"

#include <QMessageBox>

#include <map>
#include <memory>
#include <set>
#include <vector>

#include "app/config/config_save_records.h"
#include "app/config/config_save_scene.h"
#include "app/editing/app_editing_session.h"
#include "app/editing/materials/assign_material_helper.h"
#include "app/editing/materials/material_commands.h"
#include "app/editing/object_states.h"
#include "app/imports/asset_library_import.h"
#include "app/tirsel_app.h"
#include "graph/kldx_graph.h"
#include "gui/browsers/material_browser.h"
#include "gui/browsers/material_list_widget.h"
#include "gui/main_window/tirsel_main_window.h"
#include "kldx/scene/scene_edit_role.h"

namespace {

// The asset library's kind of a material package.
constexpr int kAmbrelMaterialPackage = 4;

}  // namespace

std::vector<ListedMaterial> AppMaterials::sceneMaterials() {
  ViewportRendering* renderer = app.viewportRenderer();
  return renderer ? renderer->sceneMaterials() : std::vector<ListedMaterial>{};
}

bool AppMaterials::objectSelected() const { return !app.selectedObjectIds().empty(); }

void AppMaterials::onMaterialSelectBy(kldx::Material* material) {
  if (AppEditingSession* session = app.editing()) session->materialCommands().selectBy(material);
}

void AppMaterials::onMaterialAssignToSelection(kldx::Material* material, bool withChildren) {
  if (AppEditingSession* session = app.editing()) session->materialCommands().assignToSelection(material, withChildren);
}

kldx::Material* AppMaterials::selectedObjectMaterial() {
  // With several objects selected, the first one alone decides. Null can mean no selection, an
  // object that is not registered, or an entry without a material.
  const std::vector<int32_t> selected = app.selectedObjectIds();
  if (selected.empty()) return nullptr;
  const ObjectStateEntry* entry = registeredEntry(app.objectStates(), selected.front());
  return entry ? entry->currentMaterial : nullptr;
}

void AppMaterials::showDuplicateMaterialNameWarning() {
  // In console mode the call returns before any message box is asked for.
  if (app.consoleMode()) return;
  app.ask(QMessageBox::Warning, TirselApp::tr("Material assignment not allowed"),
          TirselApp::tr("This material has the same name as another material in its source scene.\nThis makes it "
                        "impossible for Pellorn to correctly save and load the assignment.\nFor this reason, this "
                        "operation is not allowed."),
          QMessageBox::Ok);
}

bool AppMaterials::acceptsMaterialPackageDrop(const QString& text) {
  QList<AmbrelImportUserParameters> packages;
  // The order of the tests matters: `first()` is reached only after parsing succeeded and the list
  // proved non-empty. The kind of the first package decides for the whole drop.
  return isAmbrelAssetDragData(text) && parseAmbrelDragData(text, packages) && !packages.isEmpty() &&
         app.assetImports().ambrelPackageKind(packages.first().id) == kAmbrelMaterialPackage;
}

void AppMaterials::importMaterialPackageDrop(const QString& text) {
  QList<AmbrelImportUserParameters> packages;
  if (parseAmbrelDragData(text, packages) && !packages.isEmpty()) app.assetImports().onImportAmbrelPackage(packages);
  // Runs even when the text did not parse or held no packages.
  updateMaterialBrowser();
}

QImage AppMaterials::renderMaterialThumbnail(kldx::Material* material, const ThumbnailRequestSettings& request) {
  ViewportRendering* renderer = app.viewportRenderer();
  return renderer ? renderer->renderMaterialThumbnail(material, request) : QImage();
}

// Collects the ids still in use, lets the asset imports forget the rest, then removes what was
// forgotten from the scene appends, the undo history and the renderer. The early return keeps the
// undo history when there is nothing to delete.
void AppMaterials::onMaterialDeleteUnusedAmbrel() {
  ViewportRendering* renderer = app.viewportRenderer();
  // A renderer without a scene graph has no objects made in the program.
  kldx::Graph noObjects;
  // Kept in a local because its graph is read during the collection below; without a renderer the
  // empty graph stands in for it.
  std::unique_ptr<ConfigSaveScene> scene = renderer ? renderer->makeConfigSaveScene() : nullptr;
  std::set<int32_t> used;
  // A material counts as used if the current assignments, the saved scene states, the scene graph
  // or the object states yield it, so one that only a saved state needs is kept too.
  for (const kldx::Material* material :
       collectUsedMaterials(app.modifiedMaterialAssignments(), app.savedSceneStates(),
                            scene ? scene->graph() : noObjects, app.objectStates()))
    used.insert(material->id);
  const std::map<QString, int32_t> unused = app.assetImports().forgetUnusedMaterials(used);
  if (unused.empty()) return;
  std::set<QString> keys;
  std::vector<int32_t> ids;
  // The two sides identify a material differently: the scene appends by its key, the renderer by
  // its id.
  for (const auto& [key, material] : unused) {
    keys.insert(key);
    ids.push_back(material);
  }
  app.sceneAppends().forgetAssets(keys);
  // Must come before the renderer deletes the materials, so that no undo step outlives a material
  // it points to.
  app.undoHistory().clearScene();
  if (renderer) renderer->deleteMaterials(ids);
  updateMaterialBrowser();
}

uint32_t AppMaterials::materialRevision(const kldx::Material* material) {
  ViewportRendering* renderer = app.viewportRenderer();
  return renderer ? renderer->materialRevision(material) : 0;
}

uint64_t AppMaterials::materialLookChanges() {
  ViewportRendering* renderer = app.viewportRenderer();
  return renderer ? renderer->materialLookChanges() : 0;
}

ThumbnailSceneLoad AppMaterials::loadThumbnailScene(const QString& path) {
  ViewportRendering* renderer = app.viewportRenderer();
  // A missing renderer is reported as a status of its own here, so the caller can tell that no
  // scene was loaded.
  return renderer ? renderer->loadThumbnailScene(path) : ThumbnailSceneLoad::DefaultFailed;
}

ThumbnailPreviewScene AppMaterials::thumbnailPreviewScene() {
  ViewportRendering* renderer = app.viewportRenderer();
  return renderer ? renderer->thumbnailPreviewScene() : ThumbnailPreviewScene{};
}

kldx::PropertyList* AppMaterials::viewportRendererOptions() {
  ViewportRendering* renderer = app.viewportRenderer();
  return renderer ? renderer->viewportRendererOptions() : nullptr;
}

void AppMaterials::showThumbnailPreviewMesh(int32_t node) {
  if (ViewportRendering* renderer = app.viewportRenderer()) renderer->showThumbnailPreviewMesh(node);
}

void AppMaterials::setThumbnailPreviewCamera(int32_t node) {
  if (ViewportRendering* renderer = app.viewportRenderer()) renderer->setThumbnailPreviewCamera(node);
}

PropertyUILinksManager* AppMaterials::propertyLinks() { return app.propertyLinks(); }

void AppMaterials::updateMaterialBrowser() {
  TirselMainWindow* window = app.window();
  // Without a window there is neither a browser to refresh nor a drag source to set.
  if (!window) return;
  window->refreshMaterialBrowser();
  // The viewport's material drag takes the dragged item's material.
  if (TirselMaterialBrowserWidget* browser = window->materialBrowser())
    app.setMaterialDragSource([list = &browser->list()] { return list->draggedMaterial(); });
}
