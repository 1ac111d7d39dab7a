#pragma once
// A node's material as the material manager converts it: made on first
// use, then found again by plug-in, scene and asset.
#include <cstdint>
#include <functional>
#include <optional>

#include "kldx/convert/nodes/node_conversion.h"
#include "kldx/params/plugin_conversion_context.h"
#include "kldx/scene/scene.h"

namespace kldx {

class MaterialManager;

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

// The scene's node materials for a load or batch of `context`; none
// without a material manager. Both live as long as the result.
std::optional<SceneNodeMaterials> sceneNodeMaterials(Scene& scene, Scene::LoadContext& context);

}  // namespace kldx
