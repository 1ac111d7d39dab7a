#include "scene_node_objects.h"

#include <array>
#include <memory>

#include "graph/kldx_graph.h"
#include "kldx/params/plugin_queries.h"
#include "kldx/params/property_copy.h"
#include "kldx/objects/cameras/clipper.h"
#include "kldx/objects/decal.h"
#include "kldx/movable_uid.h"
#include "kldx/objects/multimatte.h"
#include "kldx/params/param_readers.h"
#include "kldx/options/option_rules.h"
#include "kldx/render_log.h"
#include "kldx/scene/objects/scatter_object_kind.h"
#include "kldx/objects/transforms/transform_tree.h"
#include "kldx/services/scene_services.h"
#include "kldx/scene/objects/scene_decals.h"
#include "kldx/scene/objects/scene_listed_objects.h"
#include "kldx/objects/transforms/object_scene.h"
#include "kldx/scene/loading/scene_conversion.h"

namespace kldx {

namespace {

// The tree node a plug-in of this load was converted into; -1, with a
// warning unless the plug-in is a spline scatter, when there is none.
MovableUID convertedNodeOf(const LoadContext& context, RendererPlugin* plugin) {
  if (!plugin) return -1;
  if (const auto found = context.pluginNodes.find(plugin); found != context.pluginNodes.end()) return found->second;
  if (!isPluginType(plugin, "GeomScatterSpline")) {
    logWarning("Unable to find UID for plug-in instance '%s' !", pluginName(plugin));
  }
  return -1;
}

// Connects every converted node of the plug-in list `list` into `slot` of
// the object at `object`.
void connectListedNodes(Graph& graph, const LoadContext& context, RendererPlugin* plugin, const char* list,
                        MovableUID object, const char* slot) {
  PluginPtrTable listed;
  readPluginListParam(listed, paramNamed(plugin, list), nullptr);
  for (RendererPlugin* entry : listed) {
    const MovableUID node = convertedNodeOf(context, entry);
    if (node != -1) graph.connect({Graph::kMovable, node, nullptr}, {Graph::kMovable, object, slot}, Graph::kFlagExternal);
  }
}

}  // namespace

PropertyCopyContext SceneNodeObjects::copyContext(LoadContext& context, MovableObject& object) {
  return {&scene_.timeline.animation, &context.animatedParams, &context.animation, &object.animationSequences(),
          context.asset && context.asset->liveLinkHost};
}

MovableObject* SceneNodeObjects::getOrCreateObject(int32_t kind, MovableUID node) {
  // No node (an id-keyed tree or a mapped load may give none): an object
  // made here would belong to nothing.
  if (node < 0) return nullptr;
  MovableObject* existing = scene_.tree.getObject(node);
  // The object's list entry and links go with its conversion: the new copy,
  // or the object of another kind made below, makes its own.
  if (existing) {
    scene_.nodeGraph.disconnectNode({Graph::kMovable, node}, Graph::kOut);
    scene_.nodeGraph.disconnectNode({Graph::kMovable, node}, Graph::kIn);
    ++scene_.changes.cameraListRevision;
  }
  if (existing && existing->kind() == kind) {
    option_rules::resetToDefaults(*existing->properties());
    // The new copy brings its own keys and instances.
    TransformTree::releaseHoldings(*existing, &scene_.timeline.animation);
    return existing;
  }
  MovableObject* created = scene_.listedObjects.createObject(kind, node);
  // The tree owns what it holds, lights excepted; the replaced object goes.
  // Its destructor forgets the changes of the node it shares with the new
  // object, so the new one is marked again.
  if (created && existing) {
    scene_.removal.deleteObject(existing);
    scene_.objects.onMovableObjectChanged(node, ChangeBits::kAll);
  }
  return created;
}

void SceneNodeObjects::loadScatterGenerator(RendererPlugin* instancer, MovableUID treeNode, LoadContext& context) {
  ScatterObjectKind* scatterKind = scene_.hubData.scatterObjects;
  RendererPlugin* scatter = readPluginParam(instancer, "instances_generator", 0, nullptr, nullptr);
  if (!scatterKind || !scatter) return;
  MovableObject* object = getOrCreateObject(ObjectKind::kScatter, treeNode);
  if (!object) return;
  scatterKind->loadPluginParams(*object, scatter, copyContext(context, *object));
  context.scatters.push_back({object, scatter});
  // Generated at the next procedural update, once its links are made.
  scene_.objects.onMovableObjectChanged(object->id(), ChangeBits::kAll);
}

void SceneNodeObjects::loadMultiMatte(RendererPlugin* channel, MovableUID treeNode, LoadContext& context) {
  auto* matte = static_cast<MultiMatteEx*>(getOrCreateObject(ObjectKind::kMultiMatte, treeNode));
  if (!matte) return;
  matte->loadFromPlugin(channel, copyContext(context, *matte));
  if (treeNode >= 0) {
    scene_.nodeGraph.connect({Graph::kMovable, treeNode, nullptr}, {Graph::kMultimatteList, 0, nullptr},
                             Graph::kFlagProgram);
  }
  context.multiMattes.push_back({matte, channel});
}

void SceneNodeObjects::loadClipper(RendererPlugin* clipper, MovableUID treeNode, int32_t materialId, int32_t instance,
                                   const InstanceAttributes& attributes, LoadContext& context) {
  auto* object = static_cast<ClipperEx*>(getOrCreateObject(ObjectKind::kClipper, treeNode));
  if (!object) return;
  object->loadFromPlugin(clipper, copyContext(context, *object), attributes);
  if (instance != -1) object->setClipMesh(-1, instance);
  if (treeNode >= 0) {
    scene_.nodeGraph.connect({Graph::kMovable, treeNode, nullptr}, {Graph::kClipperList, 0, nullptr},
                             Graph::kFlagProgram);
  }
  context.clippers.push_back({object, clipper});
  scene_.tree.setMaterial(treeNode, materialId);
  scene_.listedObjects.setClippersChanged();
}

void SceneNodeObjects::loadDecal(RendererPlugin* decal, MovableUID treeNode, int32_t materialId,
                                 const InstanceAttributes& attributes, LoadContext& context) {
  auto* object = static_cast<DecalEx*>(getOrCreateObject(ObjectKind::kDecal, treeNode));
  if (!object) return;
  {
    const SceneDecals::LoadScope load(scene_.decals, scene_.sceneConversion.materialConversion(context));
    object->loadFromPlugin(decal, copyContext(context, *object), attributes);
  }
  context.decals.push_back({object, decal});
  scene_.tree.setMaterial(treeNode, materialId);
}

void SceneNodeObjects::resolveReferences(LoadContext& context) {
  connectFurSources(context);
  Graph& graph = scene_.nodeGraph;
  static constexpr std::array<std::pair<const char*, const char*>, 3> kMatteExclusions{
      {{"exclude_list_red", "redExcl"}, {"exclude_list_green", "greenExcl"}, {"exclude_list_blue", "blueExcl"}}};
  // The tables hold the plug-ins the converters were handed.
  for (const ConvertedObject& matte : context.multiMattes) {
    if (!matte.object) continue;
    auto* plugin = static_cast<RendererPlugin*>(matte.plugin);
    for (const auto& [list, slot] : kMatteExclusions) {
      connectListedNodes(graph, context, plugin, list, matte.object->id(), slot);
    }
  }
  // A scatter object depends on its targets, models, areas and look-at
  // object; spline shapes among the areas are no scene objects.
  for (const ConvertedObject& scatter : context.scatters) {
    if (!scatter.object || !scene_.hubData.scatterObjects) continue;
    auto* plugin = static_cast<RendererPlugin*>(scatter.plugin);
    const auto idsOf = [&](const char* list, PluginPtrTable& listed) {
      readPluginListParam(listed, paramNamed(plugin, list), nullptr);
      std::vector<MovableUID> ids;
      for (RendererPlugin* entry : listed) ids.push_back(convertedNodeOf(context, entry));
      return ids;
    };
    PluginPtrTable targets, models, areas;
    const std::vector<MovableUID> targetIds = idsOf("targets", targets);
    const std::vector<MovableUID> modelIds = idsOf("models", models);
    const std::vector<MovableUID> areaIds = idsOf("area_modifiers", areas);
    const std::vector<RendererPlugin*> areaPlugins(areas.begin(), areas.end());
    RendererPlugin* lookAt = readPluginParam(plugin, "look_at_target", 0, nullptr, nullptr);
    const auto lookAtNode = context.pluginNodes.find(lookAt);
    scene_.hubData.scatterObjects->linkSceneObjects(*scatter.object, !scene_.steps.upAxisZ(), plugin, targetIds,
                                                    modelIds, areaIds, areaPlugins,
                                                    lookAtNode != context.pluginNodes.end() ? lookAtNode->second : -1);
  }
  for (const ConvertedObject& decal : context.decals) {
    if (!decal.object) continue;
    connectListedNodes(graph, context, static_cast<RendererPlugin*>(decal.plugin), "exclusion_nodes",
                       decal.object->id(), "excl");
  }
  for (const ConvertedObject& converted : context.clippers) {
    auto* clipper = static_cast<ClipperEx*>(converted.object);
    if (!clipper) continue;
    const MovableUID id = clipper->id();
    auto* plugin = static_cast<RendererPlugin*>(converted.plugin);
    connectListedNodes(graph, context, plugin, "exclusion_nodes", id, "excl");
    RendererPlugin* mesh = readPluginParam(plugin, "clip_mesh", 0, nullptr, nullptr);
    if (!mesh) continue;
    const MovableUID meshNode = convertedNodeOf(context, mesh);
    if (meshNode < 0) continue;
    graph.disconnectSlot({Graph::kMovable, id, "mesh"});
    graph.connect({Graph::kMovable, meshNode, nullptr}, {Graph::kMovable, id, "mesh"}, Graph::kFlagExternal);
    clipper->setClipMesh(meshNode, -1);
  }
}

}  // namespace kldx
