#pragma once
// The GPU scene's lights: the light table with its objects, the unit meshes
// of area-light bodies, the baked light textures and the GPU light list the
// scene heap binds. It serves the scene's light role, the lights' part of a
// load, and what every light object asks of the scene that holds it.
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "kldx/lights/gpu_light_list.h"
#include "kldx/lights/light_scene.h"
#include "kldx/lights/light_table.h"
#include "kldx/lights/light_texture_bake.h"
#include "kldx/accel/tlas/light_unit_meshes.h"
#include "kldx/objects/transforms/object_scene.h"
#include "kldx/params/plugin_conversion_context.h"
#include "light_set_links.h"
#include "scene_light_setup.h"

namespace kldx {

class SceneLightSet final : public SceneLights,
                            public SceneLightSetup,
                            public LightScene,
                            public LightTextureBaking,
                            MaterialUses {
 public:
  // Area lights get their bodies in `topLevel`; without one they have none.
  SceneLightSet(const LightSetLinks& links, TLASWrapper* topLevel);
  ~SceneLightSet() override;
  SceneLightSet(const SceneLightSet&) = delete;
  SceneLightSet& operator=(const SceneLightSet&) = delete;

  LightTable& table() { return table_; }
  const GPULightList& list() const { return list_; }
  // Null without a top-level structure.
  LightUnitMeshes* unitMeshes() { return unitMeshes_.get(); }
  // A light changed since the last GPU update.
  bool lightsChanged() const { return lightsChanged_; }
  // One device's share of the work after an update (GPULightList).
  bool takePreparation() { return list_.takePreparation(); }

  // SceneLights
  SceneLightCounts counts() const override { return list_.counts(); }
  const SceneLightBuffers& buffers(int device) const override { return list_.buffers(device); }
  int64_t generation() const override { return list_.generation(); }
  const SunState* sun() const override { return list_.sun(); }
  BLASWrapper* releaseLight(int32_t lightIndex) override { return table_.releaseLight(lightIndex); }
  // The unit meshes stay: the next lights take them again.
  void releaseAllLights() override;
  // The top level dropped its structures (a clear): the unit meshes went
  // with them and are made again on first use.
  void forgetUnitMeshes();
  // Bakes the light textures that changed, then rebuilds the list with the
  // scene's unit settings. A bake reads the materials on the GPU: while
  // they wait for their upload the bake waits for the next update.
  void updateGPULights(bool quiet) override;

  // The material conversion of the load that reads lights while it lives:
  // light textures become materials only then.
  class LoadScope {
   public:
    LoadScope(SceneLightSet& lights, const PluginConversionContext& conversion) : lights_(lights) {
      lights_.conversion_ = conversion;
    }
    ~LoadScope() { lights_.conversion_.reset(); }
    LoadScope(const LoadScope&) = delete;
    LoadScope& operator=(const LoadScope&) = delete;

   private:
    SceneLightSet& lights_;
  };

  // At a new animation time the animated light textures are baked again.
  void followAnimationTime();
  // Baked light textures read the scene textures: when these changed
  // since the last bake (a texture became resident), they are baked again.
  void followTextureChanges();
  // A light texture's material was converted again: its bake goes and the
  // lights using it bake it anew. False when it had no bake.
  bool lightTextureMaterialChanged(int32_t lightTextureId);
  // A light texture's material went: its bake and its animation go, the
  // lights using it lose their texture and the light list is made again.
  // False when it had no bake.
  bool lightTextureMaterialDeleted(int32_t lightTextureId);
  // The light textures whose material animates.
  const std::vector<int32_t>& animatedLightTextures() const { return animatedLightTextures_; }
  const LightTextureTable& bakedTextures() const { return textures_; }

  // SceneLightSetup
  int32_t addDefaultSun(bool enabled, bool yUp) override { return table_.addDefaultSun(enabled, yUp); }
  BLASWrapper* createUnitLightRect() override;
  BLASWrapper* createUnitLightSphere(int32_t segments) override;
  std::vector<int32_t> lights() const override;
  KUtils::CharString lightName(int32_t light) const override;
  void enableLight(int32_t light) override;
  // Maps the light to the scene's live link 2 listener under the name of
  // the plug-in it came from, so its later edits reach the host.
  void reportLightToLiveLink(int32_t light) override;

  // LightScene
  ObjectScene& objects() override;
  int allocateLightIndex(bool resetToDefaults) override { return table_.allocateLightIndex(resetToDefaults); }
  LightEx* lightAt(int index) override { return table_.lightAt(index); }
  void attachObjectToNode(LightEx& light) override { table_.attachObjectToNode(light); }
  void setLightsChanged() override { lightsChanged_ = true; }
  void setLightTexturesChanged() override { texturesChanged_ = lightsChanged_ = true; }
  void waitForGpus() override;
  void updateObjectTransform(MovableUID id, const KUtils::Transform& transform) override;
  void setEnvironmentHasSun(bool hasSun) override;
  PropertyList* rendererOptions() override;
  AnimSequenceRegistry* animations() override;
  bool environmentIsSkyTexture() const override;
  float metersScale() const override;
  IESProfileTable* iesProfiles() override;
  TextureManager* textureManager() override;
  // Counts by light texture id; the last use gone drops its baked texture.
  MaterialUses* lightTextureUses() override { return this; }
  // Paths are taken as they stand: empty when no such file exists, unless
  // the path names a numbered file sequence.
  std::string resolvePath(const std::string& path) const override;
  // The sequence's file at the state's frame plus its offset; empty when
  // that file does not exist.
  SequencePath resolveSequence(const std::string& path, ImageSequence& state) const override;
  // Only inside a LoadScope; the none id outside one.
  int32_t addLightTextureMaterial(KUtils::KeloPlugin& light, const char* parameter) override;
  bool isAnimatedMaterial(int32_t lightTextureId) const override;
  void addAnimatedLightTexture(int32_t lightTextureId) override;
  void setProjectorAnimated(LightEx& light, bool animated) override;
  // The slots of the lights whose projector shows an image sequence.
  std::vector<int32_t> animatedProjectorSlots() const {
    return {animatedProjectors_.begin(), animatedProjectors_.end()};
  }

  // LightTextureBaking: bake textures come from the scene's texture slots,
  // only when every device gets one; the bake runs the scene's texture
  // bake pass on every device into them.
  int32_t createBakeTexture(uint32_t resolution) override;
  void bakeTexture(int32_t texture, int32_t key, int32_t kind, uint32_t resolution) override;
  // Plain luminance of the baked texture; `average` is its mean.
  int32_t createImportanceMap(int32_t texture, uint32_t resolution, float& average) override;
  void releaseTexture(int32_t slot) override;

 private:
  // MaterialUses, by light texture id.
  void changeUseCount(int32_t lightTextureId, int delta) override;
  // Drops the texture's bake and its place among the animated ones; true
  // when it had a bake.
  bool forgetBake(int32_t lightTextureId);
  bool bakeReady() const;

  LightSetLinks links_;
  TLASWrapper* topLevel_;
  std::unique_ptr<LightUnitMeshes> unitMeshes_;
  LightTextureTable textures_{*this};
  std::vector<int32_t> animatedLightTextures_;
  std::set<int> animatedProjectors_;
  // Each made bake texture's resource per device, until it is baked.
  std::unordered_map<int32_t, std::vector<ComPtr<ID3D12Resource>>> bakeTargets_;
  std::optional<PluginConversionContext> conversion_;
  // The texture manager's generation after the last bake.
  uint64_t bakedTextureGeneration_ = 0;
  bool lightsChanged_ = false;
  bool texturesChanged_ = false;
  // Last: the list goes before the table it reads, the table's lights
  // before what they use.
  LightTable table_{*this};
  GPULightList list_;
};

// The scene's own light set when it serves `lights`; null when another
// serves (or none is made yet).
SceneLightSet* ownLightSet(const std::unique_ptr<SceneLights>& lights);

}  // namespace kldx
