/*
 * Joins the scatter library to a hub's services. One ScatterLibrary object plays two parts: its
 * lifetime brackets the library's startup and shutdown, and it is the ScatterObjectKind that
 * creates scatter objects, fills them from a plug-in and links them to scene nodes. withScatter
 * only stores functions, so nothing starts until startScatter is called.
 */
#include "scatter/hub/scatter_hub_services.h"

#include "harnel/trace.h"
#include "kldx/objects/cameras/clipper.h"
#include "kldx/objects/decal.h"
#include "kldx/objects/fur.h"
#include "kldx/objects/multimatte.h"
#include "kldx/objects/water_surface.h"
#include "kldx/render_log.h"
#include "kldx/scene/objects/scatter_object_kind.h"
#include "scatter/engine/scatter_library.h"
#include "scatter/object/scatter_object.h"
#include "scatter/props/scatter_param_bindings.h"
#include "scatter/props/scatter_property_descs.h"

namespace kldx {

namespace {

class ScatterLibrary final : public ScatterRuntime, public ScatterObjectKind {
 public:
  ScatterLibrary() {
    Harnel::Scatter::startup();
    Harnel::setTraceOutput([](const std::string& line) { logDev("%s", line.c_str()); });
  }
  ~ScatterLibrary() override {
    // Has to precede the isStarted() test: asked earlier, it would still count this library and
    // the trace output would stay set.
    Harnel::Scatter::shutdown();
    // The trace output goes with the last running library.
    if (!Harnel::Scatter::isStarted()) Harnel::setTraceOutput(nullptr);
  }
  // A copy would skip startup() yet still call shutdown() when destroyed, upsetting the balance.
  ScatterLibrary(const ScatterLibrary&) = delete;
  ScatterLibrary& operator=(const ScatterLibrary&) = delete;

  // The kind is this same object, so the pointer is good only while the runtime lives.
  ScatterObjectKind* objectKind() override { return this; }
  MovableObject* createObject(ScatterScene& scene, MovableUID node) override { return new ScatterObject(scene, node); }
  void loadPluginParams(MovableObject& object, RendererPlugin* plugin, const PropertyCopyContext& context) override {
    loadScatterParamBindings(*object.properties(), plugin, context);
    if (auto* scatter = dynamic_cast<ScatterObject*>(&object)) scatter->loadPluginLists(plugin, context);
  }
  void linkSceneObjects(MovableObject& object, bool sceneYUp, RendererPlugin* plugin,
                        std::span<const MovableUID> targets, std::span<const MovableUID> models,
                        std::span<const MovableUID> areas, std::span<RendererPlugin* const> areaPlugins,
                        MovableUID lookAt) override {
    // An object of another class gives null here and is left unlinked.
    auto* scatter = dynamic_cast<ScatterObject*>(&object);
    if (scatter) scatter->linkSceneObjects(sceneYUp, plugin, {targets, models, areas, areaPlugins, lookAt});
  }
};

}  // namespace

void declareSceneObjectKinds(PropertyDescriptionsManager& manager) {
  // The order of these calls fixes the order in which group names are interned, and so their
  // indices.
  createMorvoScatterPropertyDescs(manager);
  createKeloFurPropertyDescs(manager);
  createMultiMattePropertyDescs(manager);
  createDecalPropertyDescs(manager);
  createClipperPropertyDescs(manager);
  createWaterSurfacePropertyDescs(manager);
}

std::unique_ptr<ScatterRuntime> startScatterLibrary() { return std::make_unique<ScatterLibrary>(); }

// Works on its own copy: other services pass through unchanged, while these two are overwritten.
HubServices withScatter(HubServices services) {
  services.startScatter = startScatterLibrary;
  services.declareMoreObjectKinds = declareSceneObjectKinds;
  return services;
}

}  // namespace kldx
