/*
 * Turns displacement textures into parameter materials and queues the structures that use them for
 * forced displacement. Texture lookups go through the scene's material manager, while queued
 * structures are written to the scene's shared change and displacement records, which outlive this
 * object's calls. A missing manager or a null structure is tolerated throughout.
 */
#include "scene_displaced_meshes.h"

#include <algorithm>

#include "kldx/accel/blas_wrapper.h"
#include "kldx/materials/material_manager.h"
#include "kldx/shading/shading_graph.h"
#include "kldx/scene/loading/scene_loading_parts.h"

namespace kldx {

namespace {

// Parameter-material kind of a displacement texture.
constexpr int32_t kDisplacementTexture = 2;
// The mark of a structure whose displacement is forced.
constexpr uint8_t kForcedDisplacement = 1;

}  // namespace

SceneDisplacedMeshes::SceneDisplacedMeshes(const SceneLoadingParts& scene, const PluginConversionContext& conversion)
    : scene_(scene), manager_(scene.materialConverter()), conversion_(conversion) {}

int32_t SceneDisplacedMeshes::displacementTexture(const RendererPlugin* plugin, const char* parameter) {
  if (!manager_) return kNoMaterialId;
  const int32_t slot = manager_->addMaterialFromParam(kDisplacementTexture, plugin, parameter, conversion_);
  // The id is the slot's bitwise complement, so it is negative for slots from 0 up: slot 0 gives
  // -1, slot 5 gives -6.
  return slot == MaterialManager::NoSlot ? kNoMaterialId : ~slot;
}

bool SceneDisplacedMeshes::isTimeDependent(int32_t materialId) {
  const MaterialManager::MaterialEx* record = manager_ ? manager_->getMaterial(materialId) : nullptr;
  const ShadingGraph* graph = record ? record->graph : nullptr;
  return graph && (graph->timeFlags != 0 || graph->hasAnimatedTextures);
}

void SceneDisplacedMeshes::markDisplacedDirty(BLASWrapper* blas) {
  if (!blas) return;
  scene_.changes.dirtyBLASes.mark(blas, kForcedDisplacement);
  // Set along with the mark, so the two stay in step.
  scene_.changes.dirtyRebuildPending = true;
}

void SceneDisplacedMeshes::addDisplaced(int32_t textureId, BLASWrapper* blas) {
  if (!blas) return;
  markDisplacedDirty(blas);
  scene_.records.displacement.displacedMeshes[blas] = kForcedDisplacement;
  std::vector<int32_t>& structures = scene_.records.displacement.displacementMap[textureId];
  // A structure is listed once per texture, however often it is added, but may stand under several
  // textures.
  if (std::find(structures.begin(), structures.end(), blas->id()) == structures.end()) structures.push_back(blas->id());
}

}  // namespace kldx
