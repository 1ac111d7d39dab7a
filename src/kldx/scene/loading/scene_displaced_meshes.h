#pragma once
// Displaced meshes in a load: their textures become parameter materials of
// the scene's material manager, and their structures wait for the frame
// update to displace them.
#include <cstdint>

#include "kldx/convert/geometry/displaced_mesh.h"
#include "kldx/convert/geometry/mesh_loading.h"
#include "kldx/params/plugin_conversion_context.h"
#include "kldx/scene/loading/scene_loading_parts.h"

namespace kldx {

class MaterialManager;

class SceneDisplacedMeshes final : public DisplacementTextures, public DisplacedGeometry {
 public:
  SceneDisplacedMeshes(const SceneLoadingParts& scene, const PluginConversionContext& conversion);

  // The id of the displacement-texture material (kind 2) of the texture on
  // the parameter; kNoMaterialId when there is none or no manager.
  int32_t displacementTexture(const RendererPlugin* plugin, const char* parameter) override;
  // Its graph changes with the time or shows image sequences.
  bool isTimeDependent(int32_t materialId) override;
  // The structure is displaced (forced) and built by the next frame update;
  // until then builds and the top level leave it out.
  void addDisplaced(int32_t textureId, BLASWrapper* blas) override;
  void markDisplacedDirty(BLASWrapper* blas) override;

 private:
  const SceneLoadingParts scene_;
  MaterialManager* manager_;
  PluginConversionContext conversion_;
};

}  // namespace kldx
