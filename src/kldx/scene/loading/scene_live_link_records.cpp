/*
 * Collects what converters make of a host's plug-ins and passes it to a `LiveLinkRecords`.
 * Converters append entries under a mutex, and `flush` replays them later with the mutex released.
 * Nodes and their meshes take another path: `recordConvertedNodes` writes to the `LiveLinkRecords`
 * directly. Two walks work out which plug-ins a change must reach: `linkedPlugins` through a
 * material's network, and `recordNodeMesh` down a geometry's wrappers.
 */
#include "scene_live_link_records.h"

#include <kelo/parameter.h>

#include <algorithm>
#include <string_view>
#include <unordered_set>
#include <utility>

#include "kldx/accel/blas_wrapper.h"
#include "kldx/accel/tlas/tlas_wrapper.h"
#include "kldx/convert/geometry/displaced_mesh.h"
#include "kldx/params/plugin_queries.h"
#include "kldx/livelink/plugin_node_map.h"
#include "kldx/convert/geometry/load_context.h"
#include "kutils/plugin_api/plugin_desc.h"
#include "kldx/objects/transforms/transform_tree.h"

namespace kldx {

void PendingLiveLinkRecords::recordTextureNode(const KUtils::KeloPlugin& plugin, int32_t slot) {
  record(plugin, kNodeBitmap, slot, -1);
}

void PendingLiveLinkRecords::forgetTextureNode(int32_t slot) {
  // The plug-in id stays 0 because `flush` reads only the kind and slot of a forget entry.
  const std::lock_guard hold(lock_);
  entries_.push_back({0, kNodeBitmap, slot, -1, Step::kForget});
}

void PendingLiveLinkRecords::recordMaterialNode(const KUtils::KeloPlugin& plugin, int32_t id) {
  // `record` and each `recordDependency` lock for themselves, and `lock_` is not recursive, so
  // this must run without holding it. Entries of other threads may fall between these.
  record(plugin, kNodeMaterial, id, -1);
  // A host's change of a texture (or of anything else the material's
  // network links) is a change of the material, converted again with its
  // textures.
  for (const uint64_t linked : linkedPlugins(plugin)) recordDependency(plugin.instanceId(), linked);
}

void PendingLiveLinkRecords::record(const Plugin& plugin, int32_t kind, int32_t firstId, int32_t secondId) {
  const std::lock_guard hold(lock_);
  entries_.push_back({plugin.instanceId(), kind, firstId, secondId, Step::kRecord});
}

void PendingLiveLinkRecords::recordDependency(uint64_t referrer, uint64_t referenced) {
  const std::lock_guard hold(lock_);
  // Only the two plug-in ids matter for this step; the kind and object ids are fillers that
  // `flush` does not read.
  entries_.push_back({referrer, kNodeUnset, -1, -1, Step::kDepend, referenced});
}

void PendingLiveLinkRecords::recordInstancer(uint64_t pluginId, int32_t id, std::vector<int32_t> instances,
                                             std::vector<uint64_t> placed) {
  const std::lock_guard hold(lock_);
  // Kept apart from `entries_`, so the order between an instancer and the other records is not
  // preserved.
  instancers_.push_back({pluginId, id, std::move(instances), std::move(placed)});
}

void PendingLiveLinkRecords::flush(LiveLinkRecords& records) {
  std::vector<Entry> taken;
  std::vector<InstancerEntry> instancers;
  {
    // Swapping with empty vectors empties the queue in one short hold. The calls below run
    // unlocked, so they may block or queue further records without deadlock; those wait for the
    // next flush.
    const std::lock_guard hold(lock_);
    taken.swap(entries_);
    instancers.swap(instancers_);
  }
  for (const Entry& entry : taken) {
    switch (entry.step) {
      case Step::kRecord: records.recordConverted(entry.pluginId, entry.kind, entry.firstId, entry.secondId); break;
      case Step::kForget: records.forgetConverted(entry.kind, entry.firstId); break;
      case Step::kDepend: records.recordDependency(entry.pluginId, entry.referenced); break;
    }
  }
  for (const InstancerEntry& entry : instancers) {
    records.recordInstancer(entry.pluginId, entry.id, entry.instances, entry.placed);
  }
}

std::vector<uint64_t> linkedPlugins(const RendererPlugin& plugin) {
  // Networks are small; the bound only ends one that grows without end.
  constexpr size_t kMaximumLinked = 1024;
  std::vector<const RendererPlugin*> pending{&plugin};
  // Starting with `plugin` itself keeps a cycle leading back to it from listing it as its own
  // link.
  std::unordered_set<const RendererPlugin*> seen{&plugin};
  std::vector<uint64_t> linked;
  while (!pending.empty() && linked.size() < kMaximumLinked) {
    const RendererPlugin* current = pending.back();
    pending.pop_back();
    KUtils::KeloParameterList* list = current->getParameterList();
    const int count = list ? list->getNumParams() : 0;
    for (int index = 0; index < count; ++index) {
      KUtils::KeloPluginParameter* param = list->getParam(index);
      if (!param) continue;
      const int values = param->getCount(0.0);
      // A parameter reporting a count of 0 is still read once, at index 0.
      for (int k = 0; k < std::max(values, 1); ++k) {
        // Plain values (numbers, colours, transforms, text) link nothing.
        if (param->getType(k, 0.0) <= KUtils::kParamString) continue;
        const RendererPlugin* value = rendererPluginOf(param->getObject(k, 0.0, nullptr));
        if (!value || !seen.insert(value).second) continue;
        linked.push_back(value->instanceId());
        // A node or geometry the network names is linked, but what it links
        // (its mesh, its own material) is not the network's.
        const char* type = KUtils::getPluginTypeName(value);
        const std::string_view typeName = type ? type : "";
        // So a "GeomStaticMesh" is listed but its parameters are not walked, while a plug-in
        // without a type name is.
        if (typeName != "Node" && !typeName.starts_with("Geom")) pending.push_back(value);
      }
    }
  }
  return linked;
}

bool isLiveLinkConversion(const SceneLoadRecords& records, const LoadContext& context) {
  // The first test keeps two null assets from counting as a match.
  return context.asset && context.asset == records.liveLinkAsset;
}

const RendererPlugin* baseMeshOf(const RendererPlugin* plugin) {
  constexpr int kMaximumWrappers = 16;
  // The given plug-in counts as the first of 16 tested: a mesh behind 15 wrappers is found, one
  // behind 16 gives null.
  for (int depth = 0; plugin && depth < kMaximumWrappers; ++depth) {
    if (isPluginType(plugin, "GeomStaticMesh")) return plugin;
    plugin = wrappedMeshPlugin(plugin);
  }
  return nullptr;
}

void recordNodeMesh(const SceneRoles& roles, const Plugin* node, int32_t instance, LiveLinkRecords& records) {
  const TLASWrapper* top = roles.loadStructures;
  const BLASWrapper* structure = top && instance != -1 ? top->getInstanceGeometry(instance) : nullptr;
  if (!structure) return;
  const RendererPlugin* geometry = readPluginParam(rendererPluginOf(node), "geometry", 0, nullptr, nullptr);
  // Also rejects a null geometry, and a wrapper chain that passes is known to reach a mesh, which
  // ends the loop below.
  if (!baseMeshOf(geometry)) return;
  records.recordConverted(geometry->instanceId(), kNodeGeometry, structure->id(), -1);
  // The wrapped plug-ins, down to the mesh: a change of any of them is a
  // change of the wrapper's structure.
  for (const RendererPlugin* inner = wrappedMeshPlugin(geometry); inner && inner != geometry;
       inner = isMeshWrapperPlugin(inner) ? wrappedMeshPlugin(inner) : nullptr) {
    // Each dependency names the outermost plug-in directly. If W wraps D and D wraps mesh M, W
    // gets the structure and the pairs W on D and W on M are recorded.
    records.recordDependency(geometry->instanceId(), inner->instanceId());
    if (isPluginType(inner, "GeomStaticMesh")) break;
  }
}

void recordConvertedNodes(const TransformTree& tree, const SceneRoles& roles,
                          const std::unordered_map<Plugin*, int32_t>& nodes, LiveLinkRecords& records) {
  for (const auto& [node, object] : nodes) {
    const int32_t instance = tree.getInstanceId(object);
    // A node without an instance is still recorded, with -1; `recordNodeMesh` then returns without
    // recording a mesh.
    records.recordConvertedNode(node, instance, object);
    recordNodeMesh(roles, node, instance, records);
  }
}

}  // namespace kldx
