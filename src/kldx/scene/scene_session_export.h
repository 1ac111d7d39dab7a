#pragma once
// The export of the main scene file for a new review session: the file read
// afresh and written by the exporter role (a USD scene file as a flattened
// USD layer), with the files it names that may go with it. Scene owns one
// (`Scene::sessionExport`).
#include <functional>

#include "kldx/convert/export/session_scene_exporter.h"
#include "kldx/livelink/dalmo/dalmo_session_request.h"

namespace kldx {

class Scene;
struct LoadedAsset;

class SceneSessionExport {
 public:
  explicit SceneSessionExport(Scene& scene) : scene_(scene) {}
  SceneSessionExport(const SceneSessionExport&) = delete;
  SceneSessionExport& operator=(const SceneSessionExport&) = delete;

  // Reads the main scene file afresh and exports it for a new review
  // session (a USD scene file as a USD layer); false when there is none or
  // a step failed (logged). Every renderer scene it makes goes to the
  // deletion thread.
  bool exportForDalmoSession(DalmoCreateSessionRequest& request, const std::function<void(const char*)>& progress = {});

  // Review sessions export through the scene's own exporter unless another
  // is set.
  SessionSceneExporter sessionExporter;
  SceneExporter* exporter = &sessionExporter;

 private:
  // Moves the request's files that lie outside the folder of the scene file
  // and the asset search folders into its withheld list, with a warning
  // each: a scene may name any file of this machine.
  void withholdFilesOutsideTheScene(DalmoCreateSessionRequest& request, const LoadedAsset& scene) const;
  // The session export of a USD scene file: the stage the USD provider's
  // export reads, written to a new temporary ".usda" file.
  bool exportUsdForDalmoSession(DalmoCreateSessionRequest& request, const LoadedAsset& scene);

  Scene& scene_;
};

}  // namespace kldx
