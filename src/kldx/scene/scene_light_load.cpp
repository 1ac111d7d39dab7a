// The light step of a conversion: light plug-ins into the scene's own
// light set, placed in the tree like nodes and transformed like them.
#include "kldx/lights/light_loading.h"
#include "kldx/render_log.h"
#include "kldx/scene/load_context.h"
#include "kldx/scene/scene.h"
#include "kldx/scene/scene_light_set.h"

namespace kldx {

// Null both when the scene has no light set and when another kind of set serves the lights; the
// loaders below then load nothing.
SceneLightSet* Scene::ownLights() const { return dynamic_cast<SceneLightSet*>(lights.get()); }

namespace {

LightLoadContext lightLoadContextOf(Scene& scene, SceneLightSet& own, Scene::LoadContext& context) {
  // The result points into the scene and the conversion's context, and its placement callback
  // captures both by reference, so it may be used only while they live; both loaders build it for
  // a single call.
  LightLoadContext load;
  load.properties = {&scene.animation, &context.animatedParams, &context.animation, nullptr,
                     context.asset && context.asset->liveLinkHost};
  // Without an asset the source index is 0 and the live link flag above is false.
  load.sourceIndex = context.asset ? context.asset->assetId : 0;
  load.sceneTransform = context.objectTransform;
  load.animationBase = context.objectTransform;
  load.frame = scene.animationFrame;
  load.yUp = context.upDirectionFlag;
  load.liveLinkUpdate = context.liveLinkHost != nullptr;
  load.bounds = &context.bounds;
  load.topLevel = scene.loadStructures;
  load.unitMeshes = own.unitMeshes();
  load.newGeometries = &context.geometries;
  load.placement = [&scene, &context](const RendererPlugin& plugin, KUtils::CharString& name, MovableUID& parent) {
    scene.findNodeParent(name, parent, &plugin, context);
  };
  return load;
}

}  // namespace

int32_t Scene::loadAllLights(const KeloPluginMap& plugins, LoadContext& context) {
  SceneLightSet* own = ownLights();
  if (!own) return 0;
  const int loaded = kldx::loadAllLights(own->table(), plugins, lightLoadContextOf(*this, *own, context));
  geometryStats.lights += loaded;
  return loaded;
}

void Scene::loadInstancedLight(RendererPlugin& plugin, const LightLoadOverride& placement, LoadContext& context) {
  SceneLightSet* own = ownLights();
  if (!own) return;
  // Counted only when the load reports success; otherwise the statistics stay as they were.
  if (kldx::loadLight(own->table(), -1, plugin, &placement, lightLoadContextOf(*this, *own, context))) {
    ++geometryStats.lights;
  }
}

}  // namespace kldx
