// The material step of a scene load.
#include "kldx/materials/scene_material_step.h"

#include <kelo/parameter.h>

#include "kldx/params/plugin_queries.h"
#include "kldx/params/kelo_plugin_map.h"

namespace kldx {

// Rebuilds the loading scene's material table: it is emptied, then each material plug-in is turned
// into an id by one of two routes, and the record behind that id is appended in the map's order.
void loadMaterialPlugins(const KeloPluginMap& plugins, MaterialManager& manager,
                         const PluginConversionContext& context, SceneMaterialLoading& scene) {
  scene.clearLoadedMaterials();
  KeloPluginMap::PluginTable materials;
  plugins.getInstances(materials, KUtils::kMaterialInterfaceId);
  for (KUtils::KeloPlugin* plugin : materials) {
    const int32_t id = isPluginType(plugin, "MtlKLmat") ? scene.loadKLMatMaterial(*plugin)
                                                         : manager.addMaterialFromPlugin(plugin, context);
    // An id without a record adds nothing, so the table can be shorter than the plug-in list.
    if (MaterialManager::MaterialEx* record = manager.getMaterial(id)) scene.addLoadedMaterial(*record);
  }
}

}  // namespace kldx
