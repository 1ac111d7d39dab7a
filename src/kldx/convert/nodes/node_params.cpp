/*
 * Finds plug-in parameters by enumerator, keeping each resolved index per parameter list
 * description so that plug-ins sharing one skip the name search. `readPlugin` goes through
 * `param`, which goes through `index`. Descriptions are told apart by address, so they must stay
 * alive while the index is used.
 */
#include "node_params.h"

#include <algorithm>

namespace kldx {

namespace {

// The order must match `NodeParam`, whose values index this table.
constexpr std::array<const char*, static_cast<size_t>(NodeParam::kCount)> kNames = {
    "transform",           "pivot_offset", "geometry",  "material",   "visible",   "primary_visibility", "user_attributes",
    "user_attributes_bin", "objectID",     "object_id", "scene_name", "clip_mesh",
};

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

int NodeParamIndex::index(const RendererPlugin* plugin, NodeParam which) {
  const KUtils::KeloParameterListDesc* desc = paramListDescOf(plugin);
  if (!desc) return -1;
  int& slot = typeOf(desc)->indices[static_cast<size_t>(which)];
  // A negative slot is unresolved. Misses are not stored either, so an absent name is searched for
  // on each call.
  if (slot >= 0) return slot;
  const int found = desc->findParamDefIndex(nodeParamName(which));
  // A name found among the outputs is looked up again: a parameter
  // declared later under it comes first.
  const KUtils::KeloParamDef* def = found >= 0 ? desc->getParamDef(found) : nullptr;
  if (def && !def->isOutput()) slot = found;
  return found;
}

KUtils::KeloPluginParameter* NodeParamIndex::param(const RendererPlugin* plugin, NodeParam which) {
  KUtils::KeloParameterList* list = plugin ? plugin->getParameterList() : nullptr;
  if (!list) return nullptr;
  const int at = index(plugin, which);
  // The list itself is asked by name when the description has no such parameter.
  return at >= 0 ? list->getParam(at) : list->getParam(nodeParamName(which));
}

RendererPlugin* NodeParamIndex::readPlugin(const RendererPlugin* plugin, NodeParam which) {
  KUtils::KeloPluginParameter* value = param(plugin, which);
  return value ? rendererPluginOf(value->getObject(0, 0.0, nullptr)) : nullptr;
}

}  // namespace kldx
