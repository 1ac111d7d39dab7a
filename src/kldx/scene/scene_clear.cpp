// Clearing the scene's content and deleting renderer scenes in the
// background.
#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string_view>
#include <system_error>
#include <vector>

#include "kelo/scene.h"
#include "kelo/usd_support.h"
#include "kldx/convert/export/scene_asset_export.h"
#include "kldx/gizmos/moving_instance_tracker.h"
#include "kldx/livelink/link2/live_link2_settings_listener.h"
#include "kldx/d3d/render_device.h"
#include "kldx/render_log.h"
#include "kldx/scene/loading/load_context.h"
#include "kldx/scene/scene.h"
#include "kldx/scene/lights/scene_light_set.h"
#include "kldx/scene/live_link/scene_live_instancers.h"
#include "kutils/plugin_manager.h"
#include "kutils/string_builder.h"
#include "kutils/temp_files.h"

namespace kldx {

void Scene::clear(State mode, const std::function<void(const char*, int, int)>& progress) {
  // The report may render a frame of the old content (a caller that keeps
  // its window painted): the wait comes after it, so that no GPU work of
  // the old content is in flight while it is released.
  if (progress) progress("Clearing previous scene data...", 0, 1);
  waitIdleAllDevices();
  const auto started = std::chrono::steady_clock::now();
  releaseTreeContent(true);
  // The records' renderer scenes go to the deletion thread as they go.
  loadedAssets.clear();
  loadedAssetsById.clear();
  fileLoading.failedMeshFiles.clear();
  fileLoading.alembicArchives.clear();
  liveLinkAsset.reset();
  sceneAsset.reset();
  environment.environmentTexture.release();
  environment.environmentTexture = {};
  displacedMeshes.clear();
  displacementMap.clear();
  animatedDisplacementTextures.clear();
  timedContent.animatedGeometry.clear();
  environment.forgetFogGizmoSource();
  animatedThisFrame.clear();
  animatedLastFrame.clear();
  displacementReset = true;
  resetFrameHistory();
  for (DeviceData& data : deviceData) data.meshCount = 0;
  descriptorHeapCounts = {};
  nextAssetId = 0;
  statistics = {};
  treeByIndex = true;
  treeById = false;
  hierarchyMode = true;
  bounds = {};
  liveLinkScene = false;
  if (hubData.textureManager) hubData.textureManager->removeScene(sceneIndex);
  // Their sequences live in the registry cleared below.
  if (hubData.materialManager) hubData.materialManager->removeSceneMaterials(sceneIndex);
  retiredResolvers.clear();
  // The unit scale outlives the content: later materials read it still.
  sceneConversion.shareSceneScale();
  // Before the registry goes: the graphs release their own sequences.
  environment.releaseEnvironmentFogGraphs();
  animation.clear();
  animationStart = 0.0;
  animationEnd = 0.0;
  sceneState = mode;
  rayDispatch.releaseFreeHeaps();
  const std::chrono::duration<double> seconds = std::chrono::steady_clock::now() - started;
  logInfo("Scene cleared in %.2fs.", seconds.count());
}

void Scene::releaseTreeContent(bool emptyTopLevel) {
  // The live link 2 listener watches lights released below: it lets go of
  // them while they live, and keeps reporting what it reported.
  if (liveLinkChanges) liveLinkChanges->forgetObjects();
  // Cameras and other objects of the tree go with their material uses and
  // their own instances.
  tree.releaseObjects(&animation);
  const std::vector<LiveInstancers::Item> copies = liveInstancers->clear();
  // The lights stay with their slots through that: released too, none is
  // left on a node of the tree cleared below.
  if (lights) lights->releaseAllLights();
  if (emptyTopLevel) {
    if (mainTLAS) mainTLAS->removeAll();
    if (SceneLightSet* own = ownLights()) own->forgetUnitMeshes();
  } else {
    // The loaded files' geometry caches still name their structures: only
    // what no instance uses any more goes, as by a deletion.
    std::vector<int32_t> instances = tree.nodeInstances();
    for (const LiveInstancers::Item& copy : copies)
      if (copy.instance != -1) instances.push_back(copy.instance);
    SceneRemoval::AssetNameSet assets;
    // An instance listed twice is gone the second time.
    for (const int32_t instance : instances) removal.releaseIfUnused(removeInstance(instance), assets);
    removal.releaseUnusedAssets(assets);
  }
  // The previous content's moving ids would name the next content's
  // instances; its vegetation sways from rest again.
  if (movingInstances) movingInstances->clear();
  movingRefreshPending = false;
  tree.clear();
  // The new nodes take their ids from 0 again and would inherit the
  // selection, the marks and every connection of the nodes before.
  forgetTreeIds();
  nodeGraph.clear();
  ++cameraListRevision;
}

void Scene::forgetTreeIds() {
  resetManipulation();
  hoveredObjectId = -1;
  changedObjects.clear();
  movedCameras.clear();
  camerasMoved.store(false, std::memory_order_relaxed);
  multiMatteGroupNode = -1;
  activeCameraId = -1;
  originalCameraId = -1;
}

void Scene::freeBrokenScene() {
  if (sceneState != kBroken) return;
  batches.logProcessMemory();
  logInfo("Freeing memory of broken scene...");
  clear(kFreed);
  batches.logProcessMemory();
}

void Scene::deleteRendererSceneAsync(KUtils::KeloScene* scene) {
  hubData.sceneDeletion.deleteInBackground(hubData.threadManager, scene);
}

void Scene::withholdFilesOutsideTheScene(DalmoCreateSessionRequest& request, const LoadedAsset& scene) const {
  if (!request.files) return;
  // Folders as the file system names them, so that neither ".." nor a link
  // leads a file out of them unseen.
  const auto real = [](const std::string& path) {
    std::error_code ignored;
    std::filesystem::path result = std::filesystem::weakly_canonical(std::filesystem::path(path), ignored);
    return result.has_filename() ? result : result.parent_path();
  };
  std::vector<std::filesystem::path> folders;
  const std::string scenePath = scene.path.ptr() ? scene.path.ptr() : "";
  if (!scenePath.empty()) folders.push_back(real(std::filesystem::path(scenePath).parent_path().string()));
  const AdvancedPathResolver* sceneResolver = scene.pathResolver;
  for (const AdvancedPathResolver* resolver : {&pathResolver, sceneResolver}) {
    if (!resolver) continue;
    for (const std::string& folder : resolver->searchFolders()) folders.push_back(real(folder));
  }
  const auto inside = [&](const DalmoCreateSessionRequest::File& file) {
    const std::filesystem::path path = real(file.path);
    return std::ranges::any_of(folders, [&](const std::filesystem::path& folder) {
      const auto [end, unused] = std::mismatch(folder.begin(), folder.end(), path.begin(), path.end());
      return !folder.empty() && end == folder.end() && path != folder;
    });
  };
  std::erase_if(*request.files, [&](const DalmoCreateSessionRequest::File& file) {
    if (inside(file)) return false;
    logWarning("Review session: %s lies outside the scene's folders and is not uploaded.", file.path.c_str());
    request.withheldFiles.push_back(file);
    return true;
  });
}

namespace {

// The part of the path after its last '/' or '\\'.
std::string_view fileNameOf(std::string_view path) {
  const size_t separator = path.find_last_of("/\\");
  return separator == std::string_view::npos ? path : path.substr(separator + 1);
}

}  // namespace

namespace {

// The files a USD file's attributes name that exist here (its composed
// layers go into the flattened layer), each under the flat name the session
// knows it by, and the renames that give the layer those names.
void listUsdSessionAssets(const char* path, std::vector<DalmoCreateSessionRequest::File>& files,
                          KUtils::UsdAssetRenames& renames) {
  const KUtils::UsdFileDependencies found = KUtils::keloListUsdFileDependencies(path);
  for (const KUtils::Table<KUtils::CharString>* list : {&found.assets, &found.sequences}) {
    for (const KUtils::CharString& file : *list) {
      // Patterns of many files (tiles, frames) name no file of their own.
      if (!fileExists(file.ptr())) continue;
      KUtils::StringBuilder flat;
      makeFlatAssetName(file.ptr(), flat);
      files.push_back({file.ptr(), flat.ptr() ? flat.ptr() : ""});
      renames.paths.append(file);
      renames.names.append(KUtils::CharString(files.back().name.c_str()));
    }
  }
}

}  // namespace

bool Scene::exportUsdForDalmoSession(DalmoCreateSessionRequest& request, const LoadedAsset& asset) {
  const char* path = asset.path.ptr() ? asset.path.ptr() : "";
  // The stage goes out as the USD provider's export reads it, flattened
  // into one text layer named after the file, its asset values naming the
  // files uploaded with it.
  request.files = std::make_shared<std::vector<DalmoCreateSessionRequest::File>>();
  KUtils::UsdAssetRenames renames;
  listUsdSessionAssets(path, *request.files, renames);
  const std::string_view name = fileNameOf(path);
  const std::string stem(name.substr(0, name.rfind('.')));
  KUtils::CharString output;
  if (!KUtils::createUniqueFile(output, (std::string(KUtils::getTempFolder()) + stem + "_").c_str(), ".usda")) {
    logError("Exporting USD scene %s failed: no temporary file.", path);
    return false;
  }
  const int made = KUtils::keloWriteExportedUsdStage(path, hubData.pluginManager, output.ptr(), &renames);
  if (made < 0) {
    std::error_code ignored;
    std::filesystem::remove(output.ptr(), ignored);
    logError("Exporting USD scene %s failed.", path);
    return false;
  }
  logInfo("Exported USD scene %s for the session (%d plug-ins, %zu asset files): %s", path, made,
          request.files->size(), output.ptr());
  request.output = output.ptr();
  withholdFilesOutsideTheScene(request, asset);
  request.sceneName = stem + ".usda";
  // The written file is what the session uploads (and deletes with the
  // request).
  request.scenePath = request.output;
  return true;
}

bool Scene::exportForDalmoSession(DalmoCreateSessionRequest& request,
                                  const std::function<void(const char*)>& progress) {
  const std::shared_ptr<LoadedAsset> asset = sceneAsset;
  if (!asset || asset->assetType != 1) {
    logError("Scene missing or asset type is not klscene.");
    return false;
  }
  if (progress) progress("exporting");
  const char* path = asset->path.ptr() ? asset->path.ptr() : "";
  if (KUtils::keloIsUsdSceneFile(path)) return exportUsdForDalmoSession(request, *asset);
  PluginManager* manager = KUtils::newLocalPluginManager(hubData.pluginManager);
  // Made empty and read below, so that a file that cannot be read still
  // leaves a scene to hand to the deletion thread.
  KUtils::KeloScene* rendererScene = KUtils::keloNewDefaultKeloScene(nullptr, manager, nullptr, 0, nullptr);
  if (!rendererScene) {
    KUtils::deletePluginManager(manager);
    return false;
  }
  if (rendererScene->readFile(path, nullptr, 1, nullptr)) {
    deleteRendererSceneAsync(rendererScene);
    logError("Reading scene %s failed.", path);
    return false;
  }
  bool exported = false;
  if (exporter) {
    request.files = std::make_shared<std::vector<DalmoCreateSessionRequest::File>>();
    exporter->setFileList(request.files);
    exported = exporter->exportScene(rendererScene, path, hubData, request.output, progress);
  }
  if (exported) {
    withholdFilesOutsideTheScene(request, *asset);
    request.sceneName = std::string(fileNameOf(path));
    // The written file is what the session uploads (and deletes with the
    // request).
    request.scenePath = request.output;
  } else {
    logError("Reading scene %s failed.", path);
  }
  deleteRendererSceneAsync(rendererScene);
  return exported;
}

}  // namespace kldx
