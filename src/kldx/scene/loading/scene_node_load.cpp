// The node and instancer steps of a conversion over the scene's structures
// and tree, and the statistics text that progress messages and the load
// summary carry.
#include <optional>
#include <string>

#include "kldx/accel/tlas/tlas_wrapper.h"
#include "kldx/convert/nodes/instancer_expansion.h"
#include "kldx/convert/nodes/node_conversion.h"
#include "kldx/params/plugin_queries.h"
#include "kldx/tasks/kldx_task_manager.h"
#include "kldx/livelink/format_large_number.h"
#include "kldx/render_log.h"
#include "kldx/convert/geometry/load_context.h"
#include "scene_geometry_loading.h"
#include "kldx/scene/loading/scene_live_instancers.h"
#include "kldx/scene/materials/scene_node_materials.h"
#include "kldx/scene/loading/scene_conversion.h"
#include "kldx/scene/loading/scene_loading_parts.h"
#include "kldx/objects/transforms/transform_tree.h"

namespace kldx {

namespace {

// Lights placed by instancers join the scene's own light set.
class SceneInstancedLights final : public InstancedLights {
 public:
  explicit SceneInstancedLights(const SceneLoadingParts& scene) : scene_(scene) {}
  void loadLight(RendererPlugin& light, const LightLoadOverride& placement, LoadContext& context) override {
    scene_.sceneConversion.loadInstancedLight(light, placement, context);
  }

 private:
  const SceneLoadingParts scene_;
};

// The scene files `GeomRayserverInstancer` plug-ins place are included.
class SceneInstancedScenes final : public InstancedScenes {
 public:
  explicit SceneInstancedScenes(const SceneLoadingParts& scene) : scene_(scene) {}
  void loadGeomRayserverInstancer(RendererPlugin* instancer, const KUtils::Transform& transform, MovableUID parent,
                                  const KUtils::CharString& name, LoadContext& context) override {
    scene_.sceneConversion.loadGeomRayserverInstancer(instancer, transform, parent, name, context);
  }

 private:
  const SceneLoadingParts scene_;
};

// Instances whose geometry changes with time read it again at each new
// time from their file's parsed scene; a live session's host sends its
// changes instead.
class SceneAnimatedGeometry final : public AnimatedGeometryRecords {
 public:
  SceneAnimatedGeometry(const SceneLoadingParts& scene, const LoadContext& context)
      : scene_(scene), context_(context) {}
  void recordAnimatedGeometry(int32_t instance, const RendererPlugin* geometry) override {
    scene_.timedGeometry.recordAnimatedGeometry(context_, instance, geometry);
  }

 private:
  const SceneLoadingParts scene_;
  const LoadContext& context_;
};

}  // namespace

void SceneConversion::formatStatistics() {
  scene_.records.geometryStats.uniqueVertices = scene_.records.meshCounts.uniqueVertices.load();
  scene_.records.geometryStats.uniqueFaces = scene_.records.meshCounts.uniqueFaces.load();
  formatStatistics(scene_.records.geometryStats);
}

void SceneConversion::formatStatistics(SceneStatistics& s) {
  s.textLength = 0;
  s.text[0] = '\0';
  s.appendCount(" Lights", s.lights);
  s.appendCount(" Nodes", s.nodes);
  s.appendCount(" Animated Nodes", s.animatedNodes);
  s.appendCount(" Unique vertices", s.uniqueVertices.load());
  s.appendCount(" Unique faces", s.uniqueFaces.load());
  s.appendCount(" Meshes", s.meshes);
  s.appendCount(" Voxels", s.voxels);
  // The counts end in a space; the timings that follow keep their " | ".
  if (s.textLength > 2 && s.text[s.textLength - 2] == '|') {
    s.textLength -= 2;
    s.text[s.textLength] = '\0';
  }
  const auto appendTime = [&s](const char* label, int64_t nanoseconds) {
    if (nanoseconds <= 0) return;
    const int written = formatBounded(s.text + s.textLength, SceneStatistics::kTextSize - s.textLength, "%s%lld ms | ",
                                      label, static_cast<long long>(nanoseconds / 1000000));
    if (written > 0) s.textLength += written;
  };
  appendTime("getVoxel: ", s.voxelFetchTime);
  appendTime("voxel addGeomDesc: ", s.voxelGeometryTime);
  appendTime("releaseVoxel: ", s.voxelReleaseTime);
}

namespace {

// The node conversion and instancer expansion of a load over the scene's
// structures, tree and materials; what expansions place is told to the
// scene's live-link instancers.
class SceneNodeConversion {
 public:
  SceneNodeConversion(const SceneLoadingParts& scene, LoadContext& context)
      : geometry_(scene, context),
        instances_(*scene.roles.loadStructures),
        materials_(sceneNodeMaterials(scene.hubData.materialManager, scene.sceneConversion, context)),
        lights_(scene),
        scenes_(scene),
        animatedGeometry_(scene, context),
        services_{scene.tree,
                  instances_,
                  geometry_.geometry,
                  geometry_.asset,
                  scene.steps.userAttributeStrings(),
                  nullptr,
                  scene.roles.objectConverters,
                  nullptr,
                  {},
                  scene.settings.hierarchyMode,
                  kNoMaterialId,
                  [&scene] {
                    scene.sceneConversion.formatStatistics();
                    return std::string(scene.records.geometryStats.text);
                  },
                  scene.liveInstancers.get()},
        conversion_(services_, context),
        expansionServices_{scene.tree,
                           conversion_,
                           scene.roles.loadStructures,
                           &lights_,
                           &scenes_,
                           scene.settings.hierarchyMode,
                           services_.statisticsText},
        expansion_(expansionServices_, context) {
    // Materials are the material manager's, found by scene and asset.
    if (materials_) services_.materials = &*materials_;
    services_.instancers = &expansion_;
    services_.animatedGeometry = &animatedGeometry_;
    services_.instancerFlags = &scene.records.instancerFlags;
    services_.sequences = &scene.timeline.animation;
  }
  SceneNodeConversion(const SceneNodeConversion&) = delete;
  SceneNodeConversion& operator=(const SceneNodeConversion&) = delete;

  NodeConversion& nodes() { return conversion_; }
  InstancerExpansion& instancers() { return expansion_; }

 private:
  SceneGeometryLoading geometry_;
  TopLevelNodeInstances instances_;
  std::optional<SceneNodeMaterials> materials_;
  SceneInstancedLights lights_;
  SceneInstancedScenes scenes_;
  SceneAnimatedGeometry animatedGeometry_;
  NodeConversionServices services_;
  NodeConversion conversion_;
  const InstancerExpansionServices expansionServices_;
  InstancerExpansion expansion_;
};

}  // namespace

void SceneConversion::loadNodesDecalsClippers(const KeloPluginMap& plugins, LoadContext& context) {
  if (!scene_.roles.loadStructures) {
    logWarning("No top-level structure to load nodes into: the scene's nodes are skipped.");
    return;
  }
  scene_.records.meshCounts.hostKind = scene_.settings.hostKind;
  SceneNodeConversion conversion(scene_, context);
  conversion.nodes().loadNodesDecalsClippers(plugins);
  conversion.instancers().loadInstancers(plugins);
  scene_.records.geometryStats.nodes += conversion.nodes().nodeCount();
  scene_.records.geometryStats.animatedNodes += conversion.nodes().animatedNodeCount();
  if (conversion.nodes().hasPivots()) scene_.settings.explicitPivots = true;
}

void SceneConversion::expandLiveLinkInstancer(RendererPlugin* plugin, int32_t id, LoadContext& context) {
  if (!plugin) return;
  scene_.liveInstancers->continueWith(id);
  // One expansion whatever the plug-in places, nothing included: its record
  // always replaces the one of its last expansion.
  const InstancerItemsScope scope(scene_.liveInstancers.get(), plugin);
  if (isPluginType(plugin, "KeloScene")) {
    const InstancerScope including(scene_.records.instancerFlags, nullptr, NodeConversion::kScenePlacing, plugin);
    includeBudget = {};
    loadIncludedScene(*plugin, context);
  } else if (scene_.roles.loadStructures) {
    SceneNodeConversion conversion(scene_, context);
    if (isPluginType(plugin, "Instancer")) {
      const InstancerScope expanding(conversion.nodes(), NodeConversion::kInstancerExpanding, plugin);
      conversion.instancers().loadInstancer(plugin, nullptr, 0, 1);
    } else {
      // A node holding instancer geometry converts as the node step
      // converts it: expanded, or a node of its own once its geometry is
      // no instancer the step expands.
      conversion.nodes().loadNodePlugin(plugin);
    }
    scene_.records.geometryStats.nodes += conversion.nodes().nodeCount();
  }
}

}  // namespace kldx
