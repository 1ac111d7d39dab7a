// What the distributed renderer reports to the real-time scene once per frame.
#include <kelo/parameter.h>

#include <cstring>
#include <mutex>

#include "kldx/livelink/tirsel_kelo_distributed_renderer.h"
#include "kutils/plugin_api/plugin_desc.h"

namespace kldx {

namespace {

// Decided by interface rather than by type name, so a light is recognised whatever its type is
// called.
bool isLight(const Plugin* plugin) { return plugin->getInterface(KUtils::kLightInterfaceId) != nullptr; }

bool isNodeType(const char* typeName) {
  return typeName && (std::strcmp(typeName, "Node") == 0 || std::strcmp(typeName, "KeloDecal") == 0 ||
                      std::strcmp(typeName, "KeloClipper") == 0);
}

bool isType(const char* typeName, const char* wanted) { return typeName && std::strcmp(typeName, wanted) == 0; }

}  // namespace

// Sorts the noted plug-in ids into the lists of `changes`, in the order referrers, new, changed,
// deleted. It appends to those lists and leaves the id sets filled; changesConsumed empties them
// once the scene is done.
void TirselKeloDistributedRenderer::collectChanges(CollectedChanges& changes) {
  std::lock_guard guard(lock_);
  // Direct referrers of deleted and changed plug-ins change too (one level).
  std::vector<uint64_t> noted;
  // Referrers go into `noted` first, because changedPlugins is one of the two sets being walked
  // and must not grow during the walk. If A is deleted and both B and C refer to it, with C
  // deleted too, only B is noted.
  for (const PluginIdSet* set : {&deletedPlugins, &changedPlugins}) {
    for (uint64_t id : *set) {
      const PluginNode* node = nodeMap_.find(id);
      if (!node) continue;
      for (const PluginNodeLink* link = node->referencedBy; link; link = link->next) {
        if (!deletedPlugins.contains(link->node->pluginId)) noted.push_back(link->node->pluginId);
      }
    }
  }
  changedPlugins.insert(noted.begin(), noted.end());

  for (uint64_t id : newPlugins) {
    Plugin* plugin = scene_.findPlugin(id);
    if (!plugin) continue;
    const char* typeName = KUtils::getPluginTypeName(plugin);
    // The first match wins, so a light is not tested against the node type names. A new plug-in
    // that matches no branch is not listed here.
    if (isLight(plugin)) {
      changes.lights.push_back(plugin);
    } else if (isNodeType(typeName)) {
      changes.nodes.push_back(plugin);
    } else if (isType(typeName, "Instancer")) {
      changes.instancers.push_back(plugin);
    } else if (isType(typeName, "KeloScene")) {
      changes.includedScenes.push_back(plugin);
    }
  }

  for (uint64_t id : changedPlugins) {
    Plugin* plugin = scene_.findPlugin(id);
    if (!plugin) continue;
    // A node made only as the other side of a dependency (a hidden source
    // an instancer placed, say) stands for nothing converted yet.
    const PluginNode* node = nodeMap_.find(id);
    // The kind tells what the scene made of the plug-in, and the stored ids let it find that
    // object again.
    if (node && node->kind != kNodeUnset) {
      const CollectedChanges::Id one{node->firstId, plugin};
      switch (node->kind) {
        case kNodeLight: changes.changedLights.push_back({node->firstId, node->secondId, plugin}); break;
        case kNodeInstance: changes.changedInstances.push_back({node->firstId, node->secondId, plugin}); break;
        case kNodeGroup:
          changes.changedGroups.push_back(one);
          // The batch takes the group's copies back and gives their
          // instance ids out again: a node made in the same batch must find
          // its id free (the group indexes its new copies once expanded).
          nodeMap_.forgetInstances(node->instances);
          break;
        case kNodeMaterial: changes.changedMaterials.push_back(one); break;
        case kNodeGeometry: changes.changedGeometry.push_back(one); break;
        case kNodeShadingTexture: changes.changedShadingTextures.push_back(one); break;
        case kNodeBitmap: changes.changedBitmaps.push_back(one); break;
        default: break;
      }
    } else if (!newPlugins.contains(id)) {
      if (isLight(plugin)) {
        changes.lights.push_back(plugin);
      } else if (isNodeType(KUtils::getPluginTypeName(plugin))) {
        changes.nodes.push_back(plugin);
      }
    }
    // Done for each changed plug-in still in the scene, converted or not. The camera and
    // environment flags are only raised here; changesConsumed lowers them.
    const uint64_t typeId = KUtils::getPluginTypeHandle(plugin);
    if (isCameraType(typeId)) {
      cameraChanged = true;
    } else if (isEnvironmentType(typeId)) {
      environmentChanged = true;
    } else if (typeId == currentFrameType) {
      currentFramePlugin = id;
    }
  }

  // Works from the node alone and does not look the plug-in up in the scene. Lights and instances
  // need both ids: first id 7 with second id 2 packs to 8589934599.
  for (uint64_t id : deletedPlugins) {
    const PluginNode* node = nodeMap_.find(id);
    if (!node) continue;
    switch (node->kind) {
      case kNodeLight: changes.deletedLights.push_back(CollectedChanges::packIds(node->firstId, node->secondId)); break;
      case kNodeInstance:
        changes.deletedInstances.push_back(CollectedChanges::packIds(node->firstId, node->secondId));
        nodeMap_.unindexInstance(*node);
        break;
      case kNodeGroup:
        changes.deletedGroups.push_back(node->firstId);
        nodeMap_.forgetInstances(node->instances);
        break;
      case kNodeMaterial: changes.deletedMaterials.push_back(node->firstId); break;
      case kNodeGeometry: changes.deletedGeometry.insert(node->firstId); break;
      // Deleted shading textures and bitmaps end here, as CollectedChanges has no list for their
      // deletion.
      default: break;
    }
  }

  // Sorts plug-ins by type name; ids the scene no longer finds are dropped.
  auto group = [&](const PluginIdSet& ids, std::map<std::string, std::vector<Plugin*>>& out) {
    for (uint64_t id : ids) {
      Plugin* plugin = scene_.findPlugin(id);
      const char* typeName = plugin ? KUtils::getPluginTypeName(plugin) : nullptr;
      if (typeName) out[typeName].push_back(plugin);
    }
  };
  changes.cameraChanged = cameraChanged;
  // One changed camera hands over the whole camera set, not just the plug-in that changed. The
  // environment works the same way.
  if (cameraChanged) group(cameraPlugins, changes.cameraPlugins);
  changes.environmentChanged = environmentChanged;
  if (environmentChanged) group(environmentPlugins, changes.environmentPlugins);
  // Called after the loop above may have set currentFramePlugin, and before frameChanged is copied
  // out.
  updateCurrentFrame();
  changes.frameChanged = frameChanged;
}

void TirselKeloDistributedRenderer::changesConsumed() {
  std::lock_guard guard(lock_);
  consumedActivations = activations;
  processedIndex = endIndex;
  changeComplete = false;
  // Nodes of deleted plug-ins are removed only now, since collectChanges reads their ids and
  // links, and before deletedPlugins is cleared, which names them.
  for (uint64_t id : deletedPlugins) nodeMap_.removeNode(nodeMap_.find(id));
  cameraChanged = environmentChanged = frameChanged = false;
  newPlugins.clear();
  deletedPlugins.clear();
  changedPlugins.clear();
  pendingNames.clear();
}

}  // namespace kldx
