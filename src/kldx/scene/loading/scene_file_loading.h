#pragma once
// Loading by file kind: a scene file, an interchange file, a mesh cache or
// a live link's scene into the scene, material assets as batches, and the
// proxy mesh files the loads read with the Alembic archives they share.
// The scene owns one (`Scene::fileLoading`).

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

#include "alembic/abc_archive_cache.h"
#include "alembic/alembic_reader_params.h"
#include "kldx/convert/load_progress.h"
#include "kldx/convert/geometry/mesh_loading.h"
#include "kldx/scene/loading/scene_loading_parts.h"
#include "kldx/scene/records/load_records.h"
#include "meshfiles/refinement_budget.h"
#include "kutils/strings/charstring.h"
#include "kutils/errors/error_code.h"
#include "kutils/maths/vector.h"

class Plugin;

namespace kldx {

class BLASWrapper;
class PostProcessOptions;
struct LoadContext;
struct MaterialAssetImportOptions;
struct MaterialAssetRequest;
struct MeshFileAnimSettings;

class SceneFileLoading {
 public:
  explicit SceneFileLoading(const SceneLoadingParts& scene) : scene_(scene) {}
  SceneFileLoading(const SceneFileLoading&) = delete;
  SceneFileLoading& operator=(const SceneFileLoading&) = delete;

  // Loads `path` (null: nothing) by its kind into the scene: everything
  // after clearing for the mask -1, else the kinds of the mask's bits. The
  // converter's or loader's error comes back in `error`, unchanged.
  void load(KUtils::ErrorCode& error, const char* path, int32_t importMask, LoadProgressFunction progress,
            void* progressData, const LoadOptions& options, PostProcessOptions* postProcessing, LoadResult& result);
  // Imports a material asset as a batch; refused (code 1) while a live-link
  // job is open. `searchPaths` (";"-separated) serve this import only.
  // Without a converter role the scene's material-file reader converts it.
  void loadKlmatAsset(KUtils::ErrorCode& error, const MaterialAssetRequest& request,
                      const std::vector<Plugin*>& plugins, const KUtils::CharString& text,
                      const KUtils::CharString& searchPaths, const MaterialAssetImportOptions& options,
                      LoadResult& result);
  // Reads a proxy mesh file (.klmesh) into structures of the load structures
  // at the frame `animation` selects, each file and frame once: the first
  // structure, or null with `result.error` filled (or none for a file
  // without triangles). Every structure made goes to `result.blases`.
  // An Alembic file is read with `reader`'s settings. A multi-resolution
  // file takes the detail the render camera asks for with the file placed
  // by `placement` (unplaced without one).
  BLASWrapper* loadKLMesh(const char* path, const MeshFileAnimSettings& animation, GeometryLoadResult& result,
                          int32_t mainMapChannel, const KUtils::MeshFileReaderSettings& reader = {},
                          const KUtils::Transform* placement = nullptr);
  // Proxy paths that could not be opened: skipped with a message on every
  // later load until the scene is cleared.
  std::unordered_set<std::string> failedMeshFiles;
  // Alembic archives opened by the proxy loads, shared by a load's workers
  // and by later frames of the same files until the scene is cleared.
  static constexpr int32_t kAlembicArchiveCapacity = 32;
  KUtils::AbcArchiveCache alembicArchives{kAlembicArchiveCapacity};
  // What the refinements of the current load may make in all, every file's
  // together: taken at its start from the memory the program may still
  // take.
  std::optional<KUtils::RefinementBudget> refinement;

 private:
  // The branches of load by source kind (scene_load.cpp).
  void loadFromLiveLink(LoadContext& context, const LoadOptions& options, LoadResult& result);
  void loadMeshCache(KUtils::ErrorCode& error, const char* path, LoadContext& context, const LoadOptions& options,
                     LoadResult& result);
  // The material of a mesh cache loaded on its own: the materials of the
  // interchange file it was converted from, when that lies beside it, by
  // the faces' material ids; otherwise the default material.
  int32_t meshCacheMaterial(const char* path, LoadContext& context);
  // Frames per second of the samples of the mesh file at `path` (an Alembic
  // archive's own sampling); 0 when it has none or cannot be read.
  double meshFileSampledRate(const char* path);
  // A mesh file loaded on its own into `instance` takes its frame at each
  // new time; one `opened` as the scene gives the scene its frame range.
  void followMeshFileFrames(const char* path, int32_t instance, int32_t playback, int32_t mainMapChannel,
                            bool opened);
  void loadFile(KUtils::ErrorCode& error, const char* path, const std::string& extension, LoadContext& context,
                const LoadOptions& options, PostProcessOptions* postProcessing, LoadResult& result);

  const SceneLoadingParts scene_;
};

}  // namespace kldx
