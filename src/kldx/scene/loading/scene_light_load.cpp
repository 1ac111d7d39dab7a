// The light step of a conversion: light plug-ins into the scene's own
// light set, placed in the tree like nodes and transformed like them, their
// textures converted as the load's materials are.
#include "kldx/convert/geometry/geometry_entry.h"
#include "kldx/lights/light_loading.h"
#include "kldx/livelink/plugin_node_map.h"
#include "kldx/render_log.h"
#include "kldx/convert/geometry/load_context.h"
#include "scene_geometry_loading.h"
#include "kldx/scene/lights/scene_light_set.h"
#include "kldx/scene/loading/scene_live_instancers.h"
#include "kldx/scene/loading/scene_live_link_records.h"
#include "kldx/scene/loading/scene_conversion.h"

namespace kldx {

LightLoadContext SceneConversion::lightLoadContext(LoadContext& context) {
  SceneLightSet* own = scene_.ownLights();
  LightLoadContext load;
  load.properties = {&scene_.timeline.animation, &context.animatedParams, &context.animation, nullptr,
                     context.asset && context.asset->liveLinkHost};
  load.sourceIndex = context.asset ? context.asset->assetId : 0;
  load.sceneTransform = context.objectTransform;
  load.animationBase = context.objectTransform;
  load.frame = scene_.timeline.animationFrame;
  load.yUp = context.upDirectionFlag;
  load.liveLinkUpdate = context.liveLinkHost != nullptr;
  load.bounds = &context.bounds;
  load.topLevel = scene_.roles.loadStructures;
  load.unitMeshes = own ? own->unitMeshes() : nullptr;
  load.newGeometries = &context.geometries;
  load.placement = [this, &context](const RendererPlugin& plugin, KUtils::CharString& name, MovableUID& parent) {
    findNodeParent(name, parent, &plugin, context);
  };
  // A live link's new lights are recorded for the host's later changes;
  // those its instancers place go with their instancer.
  // Every light's node is known by its plug-in, which other plug-ins (a
  // scatter's models and look-at target) name.
  const bool live =
      (isLiveLinkConversion(scene_.records, context) || scene_.liveInstancers->expanding()) && scene_.liveLinkRecords;
  load.lightAdded = [&context, live, records = scene_.liveLinkRecords.get(), instancers = scene_.liveInstancers.get()](
                        const RendererPlugin& plugin, int32_t light, MovableUID node) {
    if (node >= 0) context.pluginNodes[const_cast<RendererPlugin*>(&plugin)] = node;
    if (live && !instancers->lightMade(light, node)) records->record(plugin, kNodeLight, light, node);
  };
  // A mesh light's geometry loads as a node's does, so both share one
  // structure.
  if (scene_.roles.loadStructures && scene_.asyncTasks) {
    load.loadMeshGeometry = [this, &context](const RendererPlugin& geometry, std::string& message) -> BLASWrapper* {
      SceneGeometryLoading loading(scene_, context);
      KUtils::ErrorCode error;
      GeometryLoadResult result{&context.geometries, false, &error};
      int32_t morphMode = 0;
      ProxySettings proxy;
      BLASWrapper* mesh = loadGeomMeshFile(loading.geometry, &geometry, morphMode, 0.0, loading.asset,
                                           loading.hostConvention, result, proxy);
      if (!mesh && error) message = error.head()->message;
      return mesh;
    };
  }
  return load;
}

int32_t SceneConversion::loadAllLights(const KeloPluginMap& plugins, LoadContext& context) {
  SceneLightSet* own = scene_.ownLights();
  if (!own) return 0;
  const LightLoadContext load = lightLoadContext(context);
  const SceneLightSet::LoadScope materials(*own, materialConversion(context));
  const int loaded = kldx::loadAllLights(own->table(), plugins, load);
  scene_.records.geometryStats.lights += loaded;
  return loaded;
}

void SceneConversion::loadInstancedLight(RendererPlugin& plugin, const LightLoadOverride& placement,
                                         LoadContext& context) {
  SceneLightSet* own = scene_.ownLights();
  if (!own) return;
  const SceneLightSet::LoadScope materials(*own, materialConversion(context));
  if (kldx::loadLight(own->table(), -1, plugin, &placement, lightLoadContext(context))) {
    ++scene_.records.geometryStats.lights;
  }
}

}  // namespace kldx
