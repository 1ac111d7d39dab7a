/*
 * Collects under a lock which plug-ins became which textures and materials, and passes them to the
 * live link's records later in one flush. Recording and forgetting share one queue, so their order
 * survives. The free functions at the end write nodes and their meshes to those records directly,
 * without the queue.
 */
#include "kldx/scene/scene_live_link_records.h"

#include "kldx/accel/blas_wrapper.h"
#include "kldx/accel/tlas_wrapper.h"
#include "kldx/convert/plugin_queries.h"
#include "kldx/livelink/plugin_node_map.h"
#include "kldx/scene/load_context.h"

namespace kldx {

void PendingLiveLinkRecords::recordTextureNode(const KUtils::KeloPlugin& plugin, int32_t slot) {
  record(plugin, kNodeBitmap, slot, -1);
}

void PendingLiveLinkRecords::forgetTextureNode(int32_t slot) {
  const std::lock_guard hold(lock_);
  // Forgetting goes by kind and slot; flush does not read the plug-in id 0 of such an entry.
  entries_.push_back({0, kNodeBitmap, slot, -1, true});
}

void PendingLiveLinkRecords::recordMaterialNode(const KUtils::KeloPlugin& plugin, int32_t id) {
  record(plugin, kNodeMaterial, id, -1);
}

void PendingLiveLinkRecords::record(const Plugin& plugin, int32_t kind, int32_t firstId, int32_t secondId) {
  const std::lock_guard hold(lock_);
  entries_.push_back({plugin.instanceId(), kind, firstId, secondId, false});
}

void PendingLiveLinkRecords::flush(LiveLinkRecords& records) {
  std::vector<Entry> taken;
  {
    const std::lock_guard hold(lock_);
    // The queue is emptied by a swap and replayed after the lock is released, so other threads can
    // keep recording; what they add waits for the next flush.
    taken.swap(entries_);
  }
  for (const Entry& entry : taken) {
    if (entry.forget) {
      records.forgetConverted(entry.kind, entry.firstId);
    } else {
      records.recordConverted(entry.pluginId, entry.kind, entry.firstId, entry.secondId);
    }
  }
}

bool isLiveLinkConversion(const Scene& scene, const Scene::LoadContext& context) {
  // A null asset never matches, even when the scene has no live link asset either.
  return context.asset && context.asset == scene.liveLinkAsset;
}

const RendererPlugin* baseMeshOf(const RendererPlugin* plugin) {
  constexpr int kMaximumWrappers = 16;
  // Looks at up to 16 plug-ins, the first included: a mesh under 15 wrappers is found, one under
  // 16 is not. The bound also ends a cycle of wrappers.
  for (int depth = 0; plugin && depth < kMaximumWrappers; ++depth) {
    if (isPluginType(plugin, "GeomStaticMesh")) return plugin;
    plugin = readPluginParam(plugin, isPluginType(plugin, "GeomInstancer") ? "sources" : "mesh", 0, nullptr, nullptr);
  }
  return nullptr;
}

void recordNodeMesh(const Scene& scene, const Plugin* node, int32_t instance, LiveLinkRecords& records) {
  const TLASWrapper* top = scene.loadStructures;
  const BLASWrapper* structure = top && instance != -1 ? top->getInstanceGeometry(instance) : nullptr;
  if (!structure) return;
  const RendererPlugin* geometry = readPluginParam(rendererPluginOf(node), "geometry", 0, nullptr, nullptr);
  if (const RendererPlugin* mesh = baseMeshOf(geometry)) {
    records.recordConverted(mesh->instanceId(), kNodeGeometry, structure->id(), -1);
  }
}

void recordConvertedNodes(const Scene& scene, const std::unordered_map<Plugin*, int32_t>& nodes,
                          LiveLinkRecords& records) {
  for (const auto& [node, object] : nodes) {
    const int32_t instance = scene.tree.getInstanceId(object);
    // The node is recorded even when its instance is -1; only the mesh record needs an instance.
    records.recordConvertedNode(node, instance, object);
    recordNodeMesh(scene, node, instance, records);
  }
}

}  // namespace kldx
