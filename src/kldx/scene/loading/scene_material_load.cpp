// The material step of a conversion, and what every material conversion of
// a load shares: the manager and its conversion record.
#include <optional>

#include "kldx/livelink/tirsel_kelo_distributed_renderer.h"
#include "kldx/materials/scene_material_step.h"
#include "kldx/params/plugin_conversion_context.h"
#include "kldx/convert/geometry/load_context.h"
#include "scene_geometry_loading.h"
#include "scene_load_services.h"
#include "kldx/scene/loading/scene_live_link_records.h"
#include "kldx/scene/materials/scene_node_materials.h"
#include "kldx/scene/loading/scene_conversion.h"
#include "kldx/scene/loading/scene_loading_parts.h"
#include "kldx/params/mtlx_unwrap_context.h"
#include "kldx/scene/loading/scene_geometry_loading.h"

namespace kldx {
namespace {

// The load's material table as the step fills it.
class LoadMaterialTable final : public SceneMaterialLoading {
 public:
  LoadMaterialTable(const SceneLoadingParts& scene, LoadContext& context) : scene_(scene), context_(context) {}

  void clearLoadedMaterials() override { context_.materials.clear(); }
  int32_t loadKLMatMaterial(KUtils::KeloPlugin& plugin) override {
    return scene_.sceneConversion.loadKLMatMaterial(context_, plugin);
  }
  void addLoadedMaterial(MaterialManager::MaterialEx& record) override { context_.materials.push_back(record.id); }

 private:
  const SceneLoadingParts scene_;
  LoadContext& context_;
};

}  // namespace

PluginConversionContext SceneConversion::materialConversion(LoadContext& context) {
  // The load's animation settings are read when its settings are converted.
  // A live session's bitmaps show the host's frame: its renderer is their
  // frame source, and the host sends what changes with it.
  const std::optional<double> hostFrame =
      isLiveSessionLoad(scene_.records, context) ? scene_.liveHost.liveHostFrame() : context.includedAtFrame;
  context.materialAnimation = {&scene_.timeline.animation, &context.animatedParams, context.animation,
                               hostFrame.has_value(),
                               hostFrame.value_or(scene_.timeline.currentTime * scene_.timeline.animation.frameRate)};
  PluginConversionContext conversion;
  conversion.owner = scene_.sceneIndex;
  conversion.ownerSub = context.asset ? context.asset->assetId : -1;
  conversion.frameRate = static_cast<float>(scene_.timeline.framesPerUnit);
  conversion.animation = &context.materialAnimation;
  conversion.pathResolver = context.asset ? context.asset->pathResolver : &scene_.records.pathResolver;
  // A scene's materials carry their scene and plug-in names, by which a
  // saved configuration names its assignments.
  conversion.registerSceneNames = true;
  conversion.mtlxContext = &scene_.mtlxUnwrap;
  // What a live link's materials and bitmaps become is recorded for the
  // host's later changes.
  if (isLiveLinkConversion(scene_.records, context)) conversion.liveLinkNodes = scene_.liveLinkRecords.get();
  return conversion;
}

void SceneConversion::loadMaterialPlugins(const KeloPluginMap& plugins, LoadContext& context) {
  MaterialManager* manager = scene_.materialConverter();
  if (!manager) return;
  LoadMaterialTable table(scene_, context);
  kldx::loadMaterialPlugins(plugins, *manager, materialConversion(context), table);
}

}  // namespace kldx
