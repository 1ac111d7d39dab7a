// Importing a material asset file as a batch of its own.
#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>

#include "assets/asset_path_resolver.h"
#include "kldx/render_log.h"
#include "kldx/convert/geometry/load_context.h"
#include "scene_load_services.h"
#include "kldx/scene/loading/scene_file_loading.h"
#include "kldx/services/scene_services.h"
#include "kldx/scene/loading/scene_load_services.h"
#include "kldx/scene/loading/scene_conversion.h"
#include "kldx/scene/loading/scene_batches.h"

namespace kldx {

namespace {

// Import-mask bit 4 alone, the materials alone, or everything but cameras.
int32_t importMaskOf(const MaterialAssetRequest& request) {
  using Mask = LoadContext;
  // categoryOnly is tested first, so it wins when both flags are set.
  if (request.categoryOnly) return Mask::kEnvironment;
  if (request.materialsOnly) return Mask::kMaterials;
  return Mask::kGeometry | Mask::kMaterials | Mask::kLights | Mask::kEnvironment;
}

// Adds the ";"-separated parts of `paths` to the resolver's search folders
// and takes them out again when the import ends, however it ends.
class ImportSearchPaths {
 public:
  ImportSearchPaths(AdvancedPathResolver& resolver, const KUtils::CharString& paths)
      : resolver_(resolver), kept_(resolver.searchFolderCount()) {
    // Without this return an empty list would still run the loop once and add an empty folder.
    if (paths.length() == 0) return;
    std::string_view rest(paths.ptr(), static_cast<size_t>(paths.length()));
    for (;;) {
      // For "a;b" the first pass finds 1, adds "a" and leaves "b"; the second finds npos, so
      // substr takes all of "b". An empty part, as in "a;;b", is added as an empty folder.
      const size_t end = rest.find(';');
      resolver_.addSearchFolder(std::string(rest.substr(0, end)).c_str());
      // Must come before remove_prefix: npos + 1 wraps to 0, so the last part would be added again
      // without end.
      if (end == std::string_view::npos) break;
      rest.remove_prefix(end + 1);
    }
  }
  // Goes back to the count taken before the first folder was added, so nothing else may add or
  // remove folders of this resolver while the object lives.
  ~ImportSearchPaths() { resolver_.shrinkSearchFolders(kept_); }
  // A copy would shrink the resolver a second time from its own destructor.
  ImportSearchPaths(const ImportSearchPaths&) = delete;
  ImportSearchPaths& operator=(const ImportSearchPaths&) = delete;

 private:
  AdvancedPathResolver& resolver_;
  size_t kept_;
};

}  // namespace

void SceneFileLoading::loadKlmatAsset(KUtils::ErrorCode& error, const MaterialAssetRequest& request,
                           const std::vector<Plugin*>& plugins, const KUtils::CharString& text,
                           const KUtils::CharString& searchPaths, const MaterialAssetImportOptions& options,
                           LoadResult& result) {
  error = {};
  // Refused before anything is touched: no asset id is used up and `result` stays as the caller
  // passed it.
  if (scene_.roles.liveLink && scene_.roles.liveLink->jobOpen()) {
    error =
        KUtils::ErrorCode("kldx::SceneFileLoading::loadKlmatAsset", 1, "Can't import klmat asset while in Live Link");
    return;
  }
  const auto started = std::chrono::steady_clock::now();
  // A std::string must not be built from a null pointer, so a null path becomes the empty key.
  const std::string key(request.path.ptr() ? request.path.ptr() : "");
  std::shared_ptr<LoadedAsset> asset;
  // A path imported before reuses its asset and id, but the text is still converted again below.
  if (const auto found = scene_.records.loadedAssets.find(key); found != scene_.records.loadedAssets.end()) {
    asset = found->second;
  } else {
    // Entered into the maps only once the conversion succeeded.
    // The import resolves through the scene's resolver, which holds its
    // search folders.
    asset = std::make_shared<LoadedAsset>(scene_.hubData, &scene_.records.pathResolver);
    asset->path = request.path;
    // The id is spent even when the conversion fails, so ids can have gaps.
    asset->assetId = scene_.records.nextAssetId++;
    asset->sceneIndex = scene_.sceneIndex;
    asset->ownsPlugins = !scene_.records.liveLinkScene;
  }
  LoadContext context(importMaskOf(request));
  context.setAsset(asset, options.name);
  context.assetImport = true;
  {
    // The block ends the folders' stay in the resolver right after the conversion, before the
    // batch is finalized.
    const ImportSearchPaths paths(scene_.records.pathResolver, searchPaths);
    if (scene_.roles.converters) {
      scene_.roles.converters->loadKLMatAsset(error, context, plugins, text, request);
    } else {
      // The scene's own material-file reader converts the text.
      KLMatImportOptions klmat;
      klmat.materialAsset = true;
      scene_.sceneConversion.loadKLMatAsset(error, context, options.name.ptr() ? options.name.ptr() : "",
                                     text.ptr() ? text.ptr() : "", klmat, key);
    }
    result.rootNode = context.rootNode;
    // Just the first converted material is reported; with none, materialId keeps the caller's
    // value.
    if (request.materialsOnly && !context.materials.empty()) result.materialId = context.materials.front();
  }
  const std::chrono::duration<double> seconds = std::chrono::steady_clock::now() - started;
  logInfo("Loading asset took %.3f seconds !", seconds.count());
  // A failed new asset stays out of both maps, so the next import of the path starts with a new
  // one. `result.rootNode` has been written by then.
  if (error) return;
  // emplace leaves an existing entry alone, so a reused asset passes through here unchanged.
  scene_.records.loadedAssetsById.emplace(asset->assetId, asset);
  scene_.records.loadedAssets.emplace(key, asset);
  // Materials alone bring no geometry to build, so the batch step is skipped.
  if (request.materialsOnly) {
    result.assetId = asset->assetId;
    return;
  }
  scene_.batches.finalizeBatch(error, nullptr, context, result, options.keepBatchOpen);
}

}  // namespace kldx
