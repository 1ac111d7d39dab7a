/*
 * Turns a node's material plug-in into a material id, either through a file reader or through the
 * manager's own conversion, and builds the object that does this for one load.
 */
#include "scene_node_materials.h"

#include "kldx/params/plugin_queries.h"
#include "kldx/materials/material_manager.h"
#include "scene_materials_adapter.h"

namespace kldx {

int32_t SceneNodeMaterials::materialId(const RendererPlugin* material) {
  if (!material) return MaterialManager::NoneId;
  // Calling an empty std::function would throw, so a missing reader gives NoneId instead.
  if (isPluginType(material, "MtlKLmat")) return files_ ? files_(*material) : MaterialManager::NoneId;
  // The manager reads parameters through the plug-in's caches, which fill as
  // they are read; the plug-in's values are not changed.
  return manager_.addMaterialFromPlugin(const_cast<RendererPlugin*>(material), context_);
}

std::optional<SceneNodeMaterials> sceneNodeMaterials(SceneMaterials* materials, NodeMaterialLoads& loads,
                                                     LoadContext& context) {
  MaterialManager* manager = materialManagerOf(materials);
  if (!manager) return std::nullopt;
  // The conversion context is taken once and kept by value, while the reader refers back to loads
  // and context at each call.
  return std::optional<SceneNodeMaterials>(std::in_place, *manager, loads.materialConversion(context),
                                           [&loads, &context](const RendererPlugin& plugin) {
                                             return loads.loadKLMatMaterial(context, plugin);
                                           });
}

}  // namespace kldx
