#pragma once
// The geometry of the scene's loaded batches made renderable: the copy of
// the structures' geometry to the devices, subdivision, displacement and the
// bottom-level builds of one batch, then the top level, shading-graph and
// material uploads and the memory summary once the batches are loaded.
// The scene owns one (`Scene::batches`).

#include <cstdint>
#include <functional>
#include <unordered_map>
#include <vector>

#include "kldx/scene/loading/scene_loading_parts.h"
#include "kutils/errors/error_code.h"

namespace kldx {

class BLASWrapper;
struct LoadContext;
struct LoadResult;

class SceneBatches {
 public:
  explicit SceneBatches(const SceneLoadingParts& scene) : scene_(scene) {}
  SceneBatches(const SceneBatches&) = delete;
  SceneBatches& operator=(const SceneBatches&) = delete;

  // The video memory device 0's adapter reports for the process.
  void logProcessMemory();
  // Makes the loaded batches renderable: the top level, shading-graph and
  // material uploads, pending textures and the memory summary (`quiet`: the
  // process memory alone). A failed step breaks the scene and sets `error`
  // (code 2).
  void finalizeBatchLoading(KUtils::ErrorCode& error, bool quiet,
                            const std::function<void(const char*, int, int)>& progress = {});
  // Finishes a loaded batch's geometry: the bounds, copy and subdivision,
  // the bottom-level builds and the lights; the top level waits for
  // finalizeBatchLoading. A failed build breaks the scene.
  void finalizeBatch(KUtils::ErrorCode& error, const char* path, LoadContext& context, LoadResult& result,
                     bool keepBatchOpen);
  // finalizeBatch's work on a batch with geometry and lights.
  void prepareBatchContent(KUtils::ErrorCode& error, const char* path, LoadContext& context, LoadResult& result,
                           bool keepBatchOpen);
  // Records every structure's geometry copy on every device, submits and
  // waits.
  void copyGeometryToGPU(std::vector<BLASWrapper*>& geometries);
  // GPU subdivision of the structures that ask for it.
  void subdivideGeometry(std::vector<BLASWrapper*>& geometries);
  // Copies the structures' geometry to the devices, subdivides it and builds
  // and compacts the structures not in `excluded`; true, with the scene
  // marked broken, when a build fails (nothing happens without a main top
  // level). The caller decides how to wait on the devices then.
  bool buildNewStructures(std::vector<BLASWrapper*>& geometries,
                          const std::unordered_map<BLASWrapper*, uint8_t>& excluded);
  // Displaces the structures whose tessellation changed enough or that are
  // forced; the others are dropped from `geometries`.
  void displaceGeometry(std::vector<BLASWrapper*>& geometries);
  // Tessellation prepass of one structure; true when it must be displaced
  // again (its tessellation changed enough, or `force`).
  bool runDisplacementPrepass(BLASWrapper* structure, bool force);
  // Both displacement passes over every geometry of a structure, adding its
  // base and produced triangles to the counters.
  void runDisplacement(BLASWrapper* structure, uint64_t& baseTriangles, uint64_t& producedTriangles);

 private:
  const SceneLoadingParts scene_;
};

}  // namespace kldx
