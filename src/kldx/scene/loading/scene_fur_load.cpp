// Fur of a converted scene: the fur object made at its node from its hair
// plug-in with the base mesh loaded through the geometry entry, and, once
// the load's nodes exist, the source-mesh instance each fur grows on
// connected to its "src_objs" slot (a hidden replacement instance when the
// scene holds none at the base mesh's place).
#include <string>

#include "graph/kldx_graph.h"
#include "kldx/accel/tlas/tlas_wrapper.h"
#include "kldx/convert/geometry/geometry_entry.h"
#include "kldx/params/plugin_queries.h"
#include "kldx/params/property_copy.h"
#include "kldx/objects/fur.h"
#include "kldx/objects/transforms/transform_entry.h"
#include "kldx/params/param_readers.h"
#include "kldx/render_log.h"
#include "scene_geometry_loading.h"
#include "scene_node_objects.h"
#include "kldx/objects/transforms/transform_tree.h"
#include "kldx/tasks/kldx_task_manager.h"

namespace kldx {

namespace {

// The error code of a geometry the load leaves out on purpose.
constexpr int kFurGeometrySkipped = -102;
constexpr uint8_t kFurAllVisibilityBits = 63;

}  // namespace

BLASWrapper* SceneNodeObjects::loadFurBaseMesh(const RendererPlugin* mesh, LoadContext& context,
                                               KUtils::ErrorCode& error, ProxySettings& proxy, bool& animated) {
  if (!mesh || !scene_.roles.loadStructures || !scene_.asyncTasks) return nullptr;
  // The base mesh loads as its node's mesh does, so both share a structure.
  SceneGeometryLoading loading(scene_, context);
  GeometryLoadResult result{&context.geometries, false, &error};
  int32_t morphMode = 0;
  BLASWrapper* geometry = loadGeomMeshFile(loading.geometry, mesh, morphMode, 0.0, loading.asset,
                                           loading.asset.defaultChannel, result, proxy);
  animated = result.animated;
  return geometry;
}

void SceneNodeObjects::loadFur(RendererPlugin* node, RendererPlugin* hair, MovableUID treeNode,
                               const KUtils::Transform& world, int32_t materialId, LoadContext& context) {
  RendererPlugin* meshPlugin = readPluginParam(hair, "mesh", 0, nullptr, nullptr);
  KUtils::ErrorCode error;
  ProxySettings proxy;
  bool animated = false;
  BLASWrapper* mesh = loadFurBaseMesh(meshPlugin, context, error, proxy, animated);
  if (!mesh) {
    if (error.getErrorCode(0) != kFurGeometrySkipped) {
      logWarning("KeloFur '%s' is missing its base mesh or it cannot be loaded, skipping it! (%s)", pluginName(hair),
                 error ? error.head()->message : "");
    }
    return;
  }
  auto* fur = static_cast<KeloFurEx*>(getOrCreateObject(ObjectKind::kFur, treeNode));
  if (!fur) return;
  fur->loadFromPlugin(hair, copyContext(context, *fur));
  const KUtils::Transform axis = makeUpAxisMatrix({proxy.flipAxis, proxy.scale});
  const KUtils::Transform source{world.m * axis.m, world.m * axis.offset + world.offset};
  // The source's instance is found once every node of the load is placed.
  context.furs.push_back({fur, node, meshPlugin, mesh, source, world, materialId, animated});
  scene_.tree.setMaterial(treeNode, materialId);
}

void SceneNodeObjects::connectFurSources(LoadContext& context) {
  TLASWrapper* top = scene_.roles.loadStructures;
  if (!top) return;
  TransformTree& tree = scene_.tree;
  InstanceLookupCache instances;
  for (const DeferredFurPlacement& placement : context.furs) {
    auto* fur = static_cast<KeloFurEx*>(placement.fur);
    if (!fur || !placement.baseMeshGeometry) continue;
    const int32_t found = top->findInstance(instances, placement.baseMeshGeometry, placement.sourceTransform);
    MovableUID source = found >= 0 ? tree.nodeOfInstance(found) : -1;
    if (source < 0) {
      const KUtils::CharString furName = tree.getName(fur->id());
      const std::string name = std::string(furName.ptr() ? furName.ptr() : "") + " - source mesh";
      logWarning("Cannot find source mesh instance for fur object '%s' ! Creating a replacement instance called '%s' !",
                 furName.ptr() ? furName.ptr() : "", name.c_str());
      const int32_t instance = top->addInstance(placement.baseMeshGeometry, &placement.sourceTransform,
                                                packMaterialId(placement.materialId), nullptr, nullptr);
      if (instance < 0) continue;
      source = tree.addNode(placement.sourceTransform, tree.getPivot(fur->id()), KUtils::CharString(name.c_str()),
                            KUtils::CharString(name.c_str()), fur->id(), context.upDirectionFlag, instance,
                            Graph::kFlagExternal);
      top->changeInstanceMask(instance, kFurAllVisibilityBits, TopLevelInstances::kClearBits);
      // The hidden source follows the time as the mesh's own nodes do.
      if (placement.animated)
        scene_.timedGeometry.recordAnimatedGeometry(context, instance, rendererPluginOf(placement.baseMesh));
    }
    if (source < 0) continue;
    scene_.nodeGraph.connect({Graph::kMovable, source, nullptr}, {Graph::kMovable, fur->id(), "src_objs"},
                             Graph::kFlagExternal);
  }
}

}  // namespace kldx
