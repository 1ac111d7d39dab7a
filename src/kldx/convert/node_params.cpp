/*
 * Finds a node plug-in's parameters by enumerator, resolving each name to an index once per
 * parameter list description. Plug-ins with the same description share one record of indices,
 * which the first lookup adds and fills with unresolved marks. The parameter and plug-in readers
 * go through that lookup.
 */
#include "kldx/convert/node_params.h"

#include <algorithm>

namespace kldx {

namespace {

// Indexed by the enumerator's value, so the order here must follow NodeParam.
constexpr std::array<const char*, static_cast<size_t>(NodeParam::kCount)> kNames = {
    "transform",           "pivot_offset", "geometry",  "material",   "visible",   "user_attributes",
    "user_attributes_bin", "objectID",     "object_id", "scene_name", "clip_mesh",
};

const KUtils::KeloParameterListDesc* descOf(const RendererPlugin* plugin) {
  const KUtils::KeloPluginDesc* desc = plugin ? plugin->getKeloPluginDesc() : nullptr;
  return desc ? desc->getParamListDesc() : nullptr;
}

}  // namespace

const char* nodeParamName(NodeParam param) { return kNames[static_cast<size_t>(param)]; }

NodeParamIndex::Type* NodeParamIndex::typeOf(const KUtils::KeloParameterListDesc* desc) {
  const auto found = std::find_if(types_.begin(), types_.end(), [desc](const Type& t) { return t.desc == desc; });
  if (found != types_.end()) return &*found;
  Type& added = types_.emplace_back();
  added.desc = desc;
  added.indices.fill(kUnresolved);
  return &added;
}

// Gives -1 without a description. Only a found index is stored, so a name the description lacks is
// searched again at each call.
int NodeParamIndex::index(const RendererPlugin* plugin, NodeParam param) {
  const KUtils::KeloParameterListDesc* desc = descOf(plugin);
  if (!desc) return -1;
  int& slot = typeOf(desc)->indices[static_cast<size_t>(param)];
  if (slot >= 0) return slot;
  const int found = desc->findParamDefIndex(nodeParamName(param));
  if (found >= 0) slot = found;
  return found;
}

KUtils::KeloPluginParameter* NodeParamIndex::param(const RendererPlugin* plugin, NodeParam param) {
  KUtils::KeloParameterList* list = plugin ? plugin->getParameterList() : nullptr;
  if (!list) return nullptr;
  const int at = index(plugin, param);
  // Without an index the list itself is asked by name.
  return at >= 0 ? list->getParam(at) : list->getParam(nodeParamName(param));
}

RendererPlugin* NodeParamIndex::readPlugin(const RendererPlugin* plugin, NodeParam param) {
  KUtils::KeloPluginParameter* value = this->param(plugin, param);
  return value ? rendererPluginOf(value->getObject(0, 0.0, nullptr)) : nullptr;
}

}  // namespace kldx
