#include "session_scene_exporter.h"

#include "scene_asset_export.h"
#include "kutils/strings/charstring.h"

namespace kldx {

bool SessionSceneExporter::exportScene(KUtils::KeloScene* scene, const char* scenePath, SceneHubData& /*hub*/,
                                       std::string& output, const std::function<void(const char*)>& /*progress*/) {
  // The copy is the caller's: it hands it to the deletion thread itself.
  SceneExportJob job{scene, nullptr, scenePath};
  SceneAssetList unlisted;
  collectSceneAssets(job, files_ ? *files_ : unlisted);
  KUtils::CharString path(output.c_str());
  const bool exported = exportSceneFile(job, path, nullptr);
  output = path.ptr() ? path.ptr() : "";
  job.release();
  return exported;
}

}  // namespace kldx
