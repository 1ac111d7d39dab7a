// The node and instancer steps of a conversion over the scene's structures
// and tree, and the statistics text that progress messages and the load
// summary carry.
#include <optional>
#include <string>

#include "kldx/accel/tlas_wrapper.h"
#include "kldx/convert/instancer_expansion.h"
#include "kldx/convert/node_conversion.h"
#include "kldx/kldx_task_manager.h"
#include "kldx/render_log.h"
#include "kldx/scene/load_context.h"
#include "kldx/scene/scene_geometry_loading.h"
#include "kldx/scene/scene_node_materials.h"

namespace kldx {

namespace {

// Lights placed by instancers join the scene's own light set.
class SceneInstancedLights final : public InstancedLights {
 public:
  // Holds a plain reference, so the adapter must not outlive the scene; loadNodesDecalsClippers
  // keeps it on the stack for a single conversion.
  explicit SceneInstancedLights(Scene& scene) : scene_(scene) {}
  void loadLight(RendererPlugin& light, const LightLoadOverride& placement, Scene::LoadContext& context) override {
    scene_.loadInstancedLight(light, placement, context);
  }

 private:
  Scene& scene_;
};

// The scene files `GeomRayserverInstancer` plug-ins place are included.
class SceneInstancedScenes final : public InstancedScenes {
 public:
  explicit SceneInstancedScenes(Scene& scene) : scene_(scene) {}
  void loadGeomRayserverInstancer(RendererPlugin* instancer, const KUtils::Transform& transform, MovableUID parent,
                                  const KUtils::CharString& name, Scene::LoadContext& context) override {
    scene_.loadGeomRayserverInstancer(instancer, transform, parent, name, context);
  }

 private:
  Scene& scene_;
};

}  // namespace

// The text is built anew each time: length and terminator are reset first, or the counts would be
// appended to the former text. The vertex and face totals are copied from the mesh counters on
// each call, so text asked for during a load shows the progress so far.
void Scene::formatStatistics() {
  SceneStatistics& s = geometryStats;
  s.textLength = 0;
  s.text[0] = '\0';
  s.uniqueVertices = meshCounts.uniqueVertices.load();
  s.uniqueFaces = meshCounts.uniqueFaces.load();
  s.appendCount(" Lights", s.lights);
  s.appendCount(" Nodes", s.nodes);
  s.appendCount(" Animated Nodes", s.animatedNodes);
  s.appendCount(" Unique vertices", s.uniqueVertices.load());
  s.appendCount(" Unique faces", s.uniqueFaces.load());
  s.appendCount(" Meshes", s.meshes);
  s.appendCount(" Voxels", s.voxels);
}

void Scene::loadNodesDecalsClippers(const KeloPluginMap& plugins, LoadContext& context) {
  if (!loadStructures) {
    logWarning("No top-level structure to load nodes into: the scene's nodes are skipped.");
    return;
  }
  // Set before the geometry loading is made and any mesh is counted.
  meshCounts.hostKind = hostKind;
  SceneGeometryLoading geometry(*this, context);
  TopLevelNodeInstances instances(*loadStructures);
  // Materials are the material manager's, found by scene and asset.
  std::optional<SceneNodeMaterials> materials;
  // Without a material manager the optional stays empty and the conversion below is given a null
  // pointer for its materials.
  if (MaterialManager* manager = materialConverter()) {
    // The lambda captures the context by reference, so it may be called only while this method
    // runs.
    materials.emplace(*manager, materialConversion(context),
                      [this, &context](const RendererPlugin& plugin) { return loadKLMatMaterial(context, plugin); });
  }
  // The instancers entry starts out null because the pieces need each other: the expansion is
  // built over the conversion, and the conversion over these services.
  NodeConversionServices services{tree,
                                        instances,
                                        geometry.geometry,
                                        geometry.asset,
                                        {*stringManager, exportNodeNameKey.id},
                                        materials ? &*materials : nullptr,
                                        objectConverters,
                                        nullptr,
                                        {},
                                        hierarchyMode,
                                        kNoMaterialId,
                                        [this] {
                                          formatStatistics();
                                          return std::string(geometryStats.text);
                                        }};
  NodeConversion conversion(services, context);
  SceneInstancedLights instancedLights(*this);
  SceneInstancedScenes instancedScenes(*this);
  const InstancerExpansionServices expansionServices{
      tree, conversion, loadStructures, &instancedLights, &instancedScenes, hierarchyMode, services.statisticsText};
  InstancerExpansion instancers(expansionServices, context);
  // This closes the circle, and has to happen before the first pass starts. The services object
  // must also stay in place until both passes are done.
  services.instancers = &instancers;
  // Ordinary nodes are converted first and instancers expanded after them, over the same
  // conversion.
  conversion.loadNodesDecalsClippers(plugins);
  instancers.loadInstancers(plugins);
  // Read after both passes, because the instancers work through this conversion too. The sum is
  // added to, so several loads into one scene accumulate.
  geometryStats.nodes += conversion.nodeCount();
  // Only ever raised here: a later load without pivots does not take back what an earlier one
  // found.
  if (conversion.hasPivots()) explicitPivots = true;
}

}  // namespace kldx
