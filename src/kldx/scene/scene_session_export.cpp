// The export of the main scene file for a new review session.
#include "kldx/scene/scene_session_export.h"

#include <algorithm>
#include <filesystem>
#include <string_view>
#include <system_error>
#include <vector>

#include "kelo/scene.h"
#include "kelo/usd_support.h"
#include "kldx/convert/export/scene_asset_export.h"
#include "kldx/convert/geometry/load_context.h"
#include "kldx/render_log.h"
#include "kldx/scene/scene.h"
#include "kutils/plugin_host/plugin_manager.h"
#include "kutils/strings/string_builder.h"
#include "kutils/files/temp_files.h"

namespace kldx {

void SceneSessionExport::withholdFilesOutsideTheScene(DalmoCreateSessionRequest& request,
                                                      const LoadedAsset& scene) const {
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
  const AdvancedPathResolver* ownResolver = &scene_.pathResolver;
  for (const AdvancedPathResolver* resolver : {ownResolver, sceneResolver}) {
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

bool SceneSessionExport::exportUsdForDalmoSession(DalmoCreateSessionRequest& request, const LoadedAsset& asset) {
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
  const int made = KUtils::keloWriteExportedUsdStage(path, scene_.hubData.pluginManager, output.ptr(), &renames);
  if (made < 0) {
    std::error_code ignored;
    std::filesystem::remove(output.ptr(), ignored);
    logError("Exporting USD scene %s failed.", path);
    return false;
  }
  logInfo("Exported USD scene %s for the session (%d plug-ins, %zu asset files): %s", path, made, request.files->size(),
          output.ptr());
  request.output = output.ptr();
  withholdFilesOutsideTheScene(request, asset);
  request.sceneName = stem + ".usda";
  // The written file is what the session uploads (and deletes with the
  // request).
  request.scenePath = request.output;
  return true;
}

bool SceneSessionExport::exportForDalmoSession(DalmoCreateSessionRequest& request,
                                               const std::function<void(const char*)>& progress) {
  const std::shared_ptr<LoadedAsset> asset = scene_.sceneAsset;
  if (!asset || asset->assetType != 1) {
    logError("Scene missing or asset type is not klscene.");
    return false;
  }
  if (progress) progress("exporting");
  const char* path = asset->path.ptr() ? asset->path.ptr() : "";
  if (KUtils::keloIsUsdSceneFile(path)) return exportUsdForDalmoSession(request, *asset);
  PluginManager* manager = KUtils::newLocalPluginManager(scene_.hubData.pluginManager);
  // Made empty and read below, so that a file that cannot be read still
  // leaves a scene to hand to the deletion thread.
  KUtils::KeloScene* rendererScene = KUtils::keloNewDefaultKeloScene(nullptr, manager, nullptr, 0, nullptr);
  if (!rendererScene) {
    KUtils::deletePluginManager(manager);
    return false;
  }
  if (rendererScene->readFile(path, nullptr, 1, nullptr)) {
    scene_.deleteRendererSceneAsync(rendererScene);
    logError("Reading scene %s failed.", path);
    return false;
  }
  bool exported = false;
  if (exporter) {
    request.files = std::make_shared<std::vector<DalmoCreateSessionRequest::File>>();
    exporter->setFileList(request.files);
    exported = exporter->exportScene(rendererScene, path, scene_.hubData, request.output, progress);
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
  scene_.deleteRendererSceneAsync(rendererScene);
  return exported;
}

}  // namespace kldx
