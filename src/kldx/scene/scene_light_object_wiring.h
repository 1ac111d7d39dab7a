#pragma once
// The roles through which the scene's material, light and object areas
// reach the rest of the scene, answered from the whole scene, and what
// those areas are made with. The scene owns one.
#include <cstdint>

#include "kldx/scene/lights/light_set_links.h"
#include "kldx/scene/materials/scene_node_materials.h"
#include "kldx/scene/objects/scene_scatter.h"
#include "kldx/scene/objects/scene_water.h"

namespace kldx {

class Scene;

class LightObjectWiring final : public LightEnvironment,
                                public NodeMaterialLoads,
                                public StructureRelease,
                                public NonImportedAssets {
 public:
  explicit LightObjectWiring(Scene& scene) : scene_(scene) {}
  LightObjectWiring(const LightObjectWiring&) = delete;
  LightObjectWiring& operator=(const LightObjectWiring&) = delete;

  // What the scene's own light set and its scatter and water parts are
  // made with; the scene's members they name must have been made.
  LightSetLinks lightSetLinks();
  ScatterSceneLinks scatterLinks();
  WaterSceneLinks waterLinks();

  // LightEnvironment: the scene's environment and its renderer option
  // "env_use_texture".
  float globalLightMultiplier() const override;
  KUtils::Color globalLightColour() const override;
  bool isSkyTexture() const override;

  // NodeMaterialLoads: the scene's conversion.
  PluginConversionContext materialConversion(LoadContext& context) override;
  int32_t loadKLMatMaterial(LoadContext& context, const RendererPlugin& plugin) override;

  // StructureRelease: the scene's removal.
  void forgetStructure(BLASWrapper* structure) override;

  // NonImportedAssets: the scene's record of them ("[KLDX_NON_IMPORTED_ASSETS]").
  int32_t nonImportedAssetId() override;

 private:
  Scene& scene_;
};

}  // namespace kldx
