#pragma once
// A node's material as the material manager converts it: made on first
// use, then found again by plug-in, scene and asset.
#include <cstdint>
#include <functional>
#include <optional>

#include "kldx/convert/nodes/node_conversion.h"
#include "kldx/params/plugin_conversion_context.h"

namespace kldx {

class MaterialManager;
class SceneMaterials;
struct LoadContext;

class SceneNodeMaterials final : public NodeMaterials {
 public:
  // The material of a `MtlKLmat` plug-in, read from its file.
  using MaterialFileReader = std::function<int32_t(const RendererPlugin&)>;

  SceneNodeMaterials(MaterialManager& manager, const PluginConversionContext& context, MaterialFileReader files)
      : manager_(manager), context_(context), files_(std::move(files)) {}

  int32_t materialId(const RendererPlugin* material) override;

 private:
  MaterialManager& manager_;
  const PluginConversionContext context_;
  MaterialFileReader files_;
};

// What a load's node materials take of the load: its material conversion
// and the material a `MtlKLmat` plug-in's file holds.
class NodeMaterialLoads {
 public:
  virtual PluginConversionContext materialConversion(LoadContext& context) = 0;
  virtual int32_t loadKLMatMaterial(LoadContext& context, const RendererPlugin& plugin) = 0;

 protected:
  ~NodeMaterialLoads() = default;
};

// The node materials of `materials` for a load or batch of `context`; none
// without a material manager. `loads` and `context` live as long as the
// result.
std::optional<SceneNodeMaterials> sceneNodeMaterials(SceneMaterials* materials, NodeMaterialLoads& loads,
                                                     LoadContext& context);

}  // namespace kldx
