/*
 * Gathers the scene members that the light set, the scatter and the water parts are made with, and
 * answers their questions from the scene. The wiring passes itself as the light set's environment
 * and as the water's release and asset roles, so those calls come back through it. Environment
 * answers are read when asked, so later changes are seen without making the links again.
 */
#include "kldx/scene/scene_light_object_wiring.h"

#include "kldx/scene/scene.h"

namespace kldx {

std::shared_ptr<Scene::LoadedAsset> Scene::nonImportedAssets() {
  // Tested before the lookup, as afterwards a record made by it could not be told from one already
  // there. The type is set only that first time, so later calls keep whatever type the record has
  // by then.
  const bool made = !loadedAssets.contains(SceneWater::kNonImportedAssetsPath);
  std::shared_ptr<LoadedAsset> asset = getLoadedAsset(SceneWater::kNonImportedAssetsPath);
  if (made) asset->assetType = 0;
  return asset;
}

LightSetLinks LightObjectWiring::lightSetLinks() {
  Scene& s = scene_;
  return {.objects = s,
          .devices = s,
          .hub = s.hubData,
          .sceneIndex = s.sceneIndex,
          .health = s.sceneHealth,
          .settings = s,
          .lightOptions = s.lightOptions,
          .roles = s,
          .tree = s.tree,
          .animation = s.animation,
          .pathResolver = s.pathResolver,
          .constants = s.constants,
          .descriptors = s.descriptors,
          .textureBakes = s.textureBakes,
          .environment = *this};
}

ScatterSceneLinks LightObjectWiring::scatterLinks() {
  Scene& s = scene_;
  return {.view = s,
          .tree = s.tree,
          .pathResolver = s.pathResolver,
          .sceneIndex = s.sceneIndex,
          .mtlxUnwrap = s.mtlxUnwrap,
          .descriptors = s.descriptors,
          .textureBakes = s.textureBakes};
}

WaterSceneLinks LightObjectWiring::waterLinks() {
  Scene& s = scene_;
  return {.tree = s.tree,
          .graph = s.nodeGraph,
          .settings = s,
          .changes = s,
          .sceneIndex = s.sceneIndex,
          .release = *this,
          .ownAssets = *this};
}

float LightObjectWiring::globalLightMultiplier() const { return scene_.environment.globalLightMultiplier; }

KUtils::Color LightObjectWiring::globalLightColour() const { return scene_.environment.globalLightColour; }

bool LightObjectWiring::isSkyTexture() const { return scene_.environmentMode() == kSkyEnvironment; }

PluginConversionContext LightObjectWiring::materialConversion(LoadContext& context) {
  return scene_.sceneConversion.materialConversion(context);
}

int32_t LightObjectWiring::loadKLMatMaterial(LoadContext& context, const RendererPlugin& plugin) {
  return scene_.sceneConversion.loadKLMatMaterial(context, plugin);
}

void LightObjectWiring::forgetStructure(BLASWrapper* structure) { scene_.removal.forgetStructure(structure); }

// Asking for the id makes the record if it is not there yet.
int32_t LightObjectWiring::nonImportedAssetId() { return scene_.nonImportedAssets()->assetId; }

}  // namespace kldx
