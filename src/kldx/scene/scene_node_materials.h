#pragma once
// A node's material as the material manager converts it: made on first
// use, then found again by plug-in, scene and asset.
#include <cstdint>

#include "kldx/convert/node_conversion.h"
#include "kldx/plugin_conversion_context.h"

namespace kldx {

class MaterialManager;

// Material files are not read here: a `MtlKLmat` plug-in gives the default
// id, logged as a material that could not be read.
int32_t unreadKLMatMaterial(const RendererPlugin& plugin);

class SceneNodeMaterials final : public NodeMaterials {
 public:
  SceneNodeMaterials(MaterialManager& manager, const PluginConversionContext& context)
      : manager_(manager), context_(context) {}

  // A `MtlKLmat` gives the default id (unreadKLMatMaterial).
  int32_t materialId(const RendererPlugin* material) override;

 private:
  MaterialManager& manager_;
  const PluginConversionContext context_;
};

}  // namespace kldx
