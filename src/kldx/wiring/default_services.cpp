/*
 * Connects the render hub and its cores to the real managers by filling two tables of callbacks.
 * The hub's table makes the managers first and the cores later; makeCore then calls
 * defaultCoreServices on the hub's data, which picks up the managers made by then. Callbacks that
 * need a concrete class find it with dynamic_cast, so another implementation of the interface
 * leads to a null or unset service instead of a wrong cast.
 */
#include "default_services.h"

#include <memory>

#include "kldx/gizmos/raster_gizmo_renderer.h"
#include "kldx/hub/frames/image_textures.h"
#include "kldx/hub/core/tirsel_core.h"
#include "kldx/post/post_process.h"
#include "kldx/scene/materials/scene_materials_adapter.h"
#include "kldx/scene/rendering/scene_rendering.h"
#include "kldx/scene/materials/scene_textures_adapter.h"
#include "kldx/shading/texture_main_input.h"
#include "kldx/shading/plugin_manager_type_params.h"
#include "kldx/shading/shading_graph_manager.h"

namespace kldx {

HubServices defaultHubServices() {
  HubServices services;
  // Filled before any converter or node type reads it.
  services.initTextureMainInputTable = [] { initTextureMainInputTable(); };
  services.makeShadingGraphs = [](const DeviceTable& devices, PluginManager* plugins, KUtils::ThreadManager* threads) {
    // The node types resolve their parameters against the loaded plug-ins.
    const PluginManagerTypeParams params(plugins);
    // Without plug-ins the graph manager gets null, not an adapter around a null pointer.
    return std::make_unique<ShadingGraphManager>(devices, plugins ? &params : nullptr, threads);
  };
  services.makeTextures = [](const DeviceTable& devices, KUtils::ThreadManager* threads) {
    return std::make_unique<SceneTexturesAdapter>(devices, threads);
  };
  services.makeImageTextures = [](TextureLibrary& textures) -> std::unique_ptr<ImageTextures> {
    auto* realTextures = dynamic_cast<SceneTexturesAdapter*>(&textures);
    // A texture library of another class has no manager to read images through, so the caller gets
    // null and must allow for it.
    if (!realTextures) return nullptr;
    return std::make_unique<ManagerImageTextures>(realTextures->manager());
  };
  services.makeMaterials = [](const DeviceTable& devices, KUtils::StringPool& names, TextureLibrary* textures,
                              ShadingGraphs* graphs) {
    // The material records hold the real managers' textures and graphs.
    auto* realTextures = dynamic_cast<SceneTexturesAdapter*>(textures);
    // A dynamic_cast of a null pointer gives null, so a missing library, a missing graph manager
    // and one of another class all reach the adapter as null.
    auto* realGraphs = dynamic_cast<ShadingGraphManager*>(graphs);
    return std::make_unique<SceneMaterialsAdapter>(devices, names, realTextures ? &realTextures->manager() : nullptr,
                                                   realGraphs);
  };
  // The texture manager and image textures are read from the hub's data during this call, so both
  // have to be in place before a core is made; set later, they would not reach it.
  services.makeCore = [](int32_t width, int32_t height, TirselHub& hub, bool postProcessing) {
    return std::make_unique<TirselCore>(width, height, hub.data(), postProcessing ? 1 : 0,
                                        defaultCoreServices(hub.data()));
  };
  return services;
}

CoreServices defaultCoreServices(TirselHub::Data& hub) {
  CoreServices services;
  // The manager outlives every core of its hub.
  if (auto* textures = dynamic_cast<SceneTexturesAdapter*>(hub.textureManager.get())) {
    // The three callbacks below capture this reference and hold no ownership. When the hub has no
    // SceneTexturesAdapter they stay unset.
    TextureManager& manager = textures->manager();
    services.updateTextureResidency = [&manager](const TextureResidencyRequest& request) {
      TextureResidencyResult result;
      // updateResidency fills the local result, and the core receives just the two facts it
      // contains about changed textures and sharper levels.
      manager.updateResidency(result, request.firstPass,
                              {request.dynamicTextures, request.useMinMipThreshold, request.fastMipUpdates});
      return TextureResidencyOutcome{result.gpuTexturesChanged, result.sharperLevelsResident};
    };
    services.mergeTextureFeedback = [&manager](bool reset, const TextureFeedbackReadback& feedback) {
      manager.updateMipFeedback(reset, feedback.sourceId, feedback.readback, feedback.valueCount);
    };
    services.waitForQueuedTextures = [&manager] { manager.loadPendingTextures(false, nullptr, nullptr); };
  }
  // The environment and background images, kept beside the manager.
  services.textures = hub.imageTextures.get();
  // The scene is built from the data passed at the call, not from the hub captured here, so this
  // callback holds no reference.
  services.makeScene = [](TirselHub::Data& data) -> std::unique_ptr<SceneRendering> {
    return SceneRenderingAdapter::make(data.sceneData);
  };
  // Flag 1 asks for the temporal OptiX denoiser when it exists.
  services.makePostProcess = [](int32_t postProcessFlag) -> std::unique_ptr<PostProcessing> {
    return std::make_unique<PostProcess>(postProcessFlag != 0);
  };
  services.makeGizmos = []() -> std::unique_ptr<GizmoDrawing> { return std::make_unique<RasterGizmoRenderer>(); };
  return services;
}

}  // namespace kldx
