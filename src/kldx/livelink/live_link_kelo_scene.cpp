/*
 * Applies edits to the Kelo scene and notes the plug-in ids in the renderer's sets of new, changed
 * and deleted plug-ins; endEdit then marks the change as complete. Selection and hover are also
 * kept in the renderer, and syncSelectionAndHover turns them into highlights. setDistRend must
 * come before any edit, selection or hover call, as they all go through renderer_.
 */
#include "kldx/livelink/live_link_kelo_scene.h"

#include <kelo/parameter_list.h>

#include "kldx/livelink/tirsel_kelo_distributed_renderer.h"
#include "kutils/plugin_api/plugin_desc.h"
#include "kutils/plugin_host/plugin_manager.h"

namespace kldx {

LiveLinkKeloScene::LiveLinkKeloScene(PluginManager& manager)
    : manager_(KUtils::newLocalPluginManager(&manager), [](PluginManager* m) { KUtils::deletePluginManager(m); }),
      keloScene_(std::make_unique<KUtils::KeloScene>(manager_.get(), nullptr, 0)) {}

// The scene was built on the local plug-in manager, so it has to go while manager_ is still alive.
LiveLinkKeloScene::~LiveLinkKeloScene() { keloScene_.reset(); }

void LiveLinkKeloScene::setTLASWrapperAndGizmoManager(InstanceHighlighting* instances, ObjectHighlighting* objects) {
  instances_ = instances;
  objects_ = objects;
}

void LiveLinkKeloScene::endEdit() {
  ++renderer_->endIndex;
  renderer_->changeComplete = true;
}

Plugin* LiveLinkKeloScene::newPlugin(const char* name, const char* typeName) {
  // The scene takes the type before the name, the reverse of this method's order.
  Plugin* plugin = keloScene_->newPluginWithoutParams2(typeName, name, 0);
  if (plugin) {
    const uint64_t id = plugin->instanceId();
    renderer_->newPlugins.insert(id);
    if (renderer_->isCameraType(KUtils::getPluginTypeHandle(plugin))) {
      renderer_->keepOneSettingsOutput(plugin);
      renderer_->cameraPlugins.insert(id);
      renderer_->cameraChanged = true;
    }
  }
  endEdit();
  return plugin;
}

void LiveLinkKeloScene::setParameter(Plugin* plugin, KUtils::KeloPluginParameter* parameter) {
  if (!plugin) return;
  if (KUtils::KeloPluginInterface* iface = KUtils::getKeloPluginInterface(plugin)) iface->setParameter(parameter);
  renderer_->changedPlugins.insert(plugin->instanceId());
  endEdit();
}

void LiveLinkKeloScene::deletePlugin(Plugin* plugin) {
  if (!plugin) return;
  // Id and type are read while the plug-in still exists; after the scene deletes it, only the id
  // is used.
  const uint64_t id = plugin->instanceId();
  if (renderer_->isCameraType(KUtils::getPluginTypeHandle(plugin))) {
    renderer_->cameraPlugins.erase(id);
    renderer_->cameraChanged = true;
  }
  // A plug-in made and deleted between two updates is left in the deleted set alone.
  renderer_->newPlugins.erase(id);
  renderer_->changedPlugins.erase(id);
  renderer_->deletedPlugins.insert(id);
  keloScene_->deletePlugin(id, 1);
  renderer_->selection.erase(id);
  if (renderer_->hoveredPlugin == id) renderer_->hoveredPlugin = kNoPlugin;
  endEdit();
}

void LiveLinkKeloScene::changeSelectionState(Plugin* plugin, bool selected) {
  if (!plugin) return;
  const uint64_t id = plugin->instanceId();
  if (selected) {
    renderer_->selection.insert(id);
  } else {
    renderer_->selection.erase(id);
  }
  syncSelectionAndHover(id);
}

void LiveLinkKeloScene::setHovered(Plugin* plugin) {
  const uint64_t previous = renderer_->hoveredPlugin;
  const uint64_t hovered = plugin ? plugin->instanceId() : kNoPlugin;
  // Set before the two syncs, which compare against it: the previous plug-in then counts as not
  // hovered and stays lit only if it is selected.
  renderer_->hoveredPlugin = hovered;
  if (hovered == previous) return;
  if (previous != kNoPlugin) syncSelectionAndHover(previous);
  if (hovered != kNoPlugin) syncSelectionAndHover(hovered);
}

void LiveLinkKeloScene::clearScene() { renderer_->resetScene(); }

void LiveLinkKeloScene::syncSelectionAndHover(uint64_t id) {
  const PluginNode* node = renderer_->nodeMap().find(id);
  if (!instances_ || !objects_ || !node) return;
  const bool hovered = id == renderer_->hoveredPlugin;
  // Either reason keeps the highlight, so deselecting a plug-in under the pointer leaves it lit.
  const int mode = renderer_->selection.contains(id) || hovered ? kHighlightOn : kHighlightOff;
  int32_t instance = -1;
  switch (node->kind) {
    case kNodeInstance:
      // Without an instance of its own (-1), the node is highlighted through its object id.
      if (node->firstId == -1) {
        objects_->highlightObject(node->secondId, mode);
      } else {
        instances_->changeInstanceMask(node->firstId, kHighlightMaskBit, mode);
      }
      instance = node->firstId;
      break;
    case kNodeGroup:
      for (const GroupInstance* entry = node->instances; entry; entry = entry->next) {
        // A negative value marks an entry whose id is an instance, as in
        // PluginNodeMap::registerGroup.
        if (entry->value < 0 && instances_->hasInstance(entry->id)) {
          instances_->changeInstanceMask(entry->id, kHighlightMaskBit, mode);
        }
      }
      break;
    default: return;
  }
  objects_->requestRedraw();
  // A node that is not hovered clears the hovered instance only if it is its own. Moving from
  // instance 7 to 9 syncs 7 (sets -1), then 9 (sets 9); deselecting instance 5 meanwhile leaves 9
  // in place.
  if (hovered || instance == objects_->hoveredInstance()) objects_->setHoveredInstance(hovered ? instance : -1);
}

}  // namespace kldx
