#include "kldx/scene/scene_node_materials.h"

#include <string>

#include "kldx/convert/plugin_queries.h"
#include "kldx/materials/material_manager.h"
#include "kldx/param_readers.h"
#include "kldx/render_log.h"

namespace kldx {

int32_t unreadKLMatMaterial(const RendererPlugin& plugin) {
  const KUtils::CharString mtlname = readStringParamByName(&plugin, "mtlname", 0, 0.0);
  const KUtils::CharString filename = readStringParamByName(&plugin, "filename", 0, 0.0);
  const std::string key = mtlname.length() > 0 ? "/" + std::string(mtlname.ptr()) : std::string();
  logWarning("Failed to read KLmat material '%s' from file '%s' (plugin '%s')", key.c_str(),
             filename.ptr() ? filename.ptr() : "", pluginName(&plugin));
  return MaterialManager::NoneId;
}

int32_t SceneNodeMaterials::materialId(const RendererPlugin* material) {
  if (!material) return MaterialManager::NoneId;
  if (isPluginType(material, "MtlKLmat")) return unreadKLMatMaterial(*material);
  // The manager reads parameters through the plug-in's caches, which fill as
  // they are read; the plug-in's values are not changed.
  return manager_.addMaterialFromPlugin(const_cast<RendererPlugin*>(material), context_);
}

}  // namespace kldx
