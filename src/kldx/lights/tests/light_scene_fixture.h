/*
 * Lights made by newLight() live in a real LightTable that holds a reference back to this scene,
 * so what they ask for comes back through the LightScene overrides. Some overrides append to or
 * count in public records that a test reads afterwards; others answer from public fields that a
 * test sets beforehand. clearRecords() separates the setup from the step under test, but resets
 * just part of the records.
 */
#pragma once
// A scene for the light object tests: the object tests' fake scene with the
// light property declarations and a light table, recording the light flags
// and what the lights asked for.

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "kldx/lights/light_ex.h"
#include "kldx/lights/light_table.h"
#include "kldx/objects/tests/objects_fixture.h"

namespace kldx_test {

class FakeLightScene : public kldx::testing::FakeScene, public kldx::LightScene {
 public:
  // Bases and members are complete before this body runs, so the light declarations are in place
  // before newLight() can be called.
  FakeLightScene() { kldx::createLightPropertyDescs(descriptions); }

  kldx::ObjectScene& objects() override { return *this; }
  int allocateLightIndex(bool resetToDefaults) override { return table.allocateLightIndex(resetToDefaults); }
  kldx::LightEx* lightAt(int index) override { return table.lightAt(index); }
  // The id is noted before the table does the real attaching; attaching a light twice leaves two
  // entries.
  void attachObjectToNode(kldx::LightEx& light) override {
    attached.push_back(light.id());
    table.attachObjectToNode(light);
  }
  void setLightsChanged() override { ++lightsChangedCount; }
  void setLightTexturesChanged() override { ++texturesChangedCount; }
  void waitForGpus() override { ++gpuWaits; }
  void updateObjectTransform(kldx::MovableUID id, const KUtils::Transform& transform) override {
    movedObjects.emplace_back(id, transform);
  }
  void setEnvironmentHasSun(bool hasSun) override { environmentHasSun = hasSun; }
  kldx::AnimSequenceRegistry* animations() override { return sequences; }
  kldx::PropertyList* rendererOptions() override { return options; }
  bool environmentIsSkyTexture() const override { return skyTexture; }
  float metersScale() const override { return 1; }
  kldx::IESProfileTable* iesProfiles() override { return profiles; }
  kldx::TextureManager* textureManager() override { return textures; }
  kldx::MaterialUses* lightTextureUses() override { return this; }
  std::string resolvePath(const std::string& path) const override { return path; }
  // Paths with a '#' stand for file sequences.
  kldx::SequencePath resolveSequence(const std::string& path, kldx::ImageSequence&) const override {
    // Each request is kept, repeats included. The path comes back unchanged: "a#.png" gives true,
    // "a.png" false.
    resolved.push_back(path);
    return {path, path.find('#') != std::string::npos};
  }
  // Each call returns the same id until the test changes nextLightTexture.
  int32_t addLightTextureMaterial(KUtils::KeloPlugin&, const char* parameter) override {
    textureParameters.push_back(parameter);
    return nextLightTexture;
  }
  bool isAnimatedMaterial(int32_t material) const override { return material == animatedMaterial; }
  void addAnimatedLightTexture(int32_t lightTextureId) override { animatedLightTextures.push_back(lightTextureId); }
  void setProjectorAnimated(kldx::LightEx& light, bool animated) override {
    // Keyed by slot, so a later call overwrites the earlier one; a missing key means no call came
    // for that slot.
    animatedProjectors[light.slotIndex] = animated;
  }

  kldx::LightEx& newLight() { return *lightAt(allocateLightIndex(true)); }
  void clearRecords() {
    // The attached, moved, texture and projector records and environmentHasSun keep their contents
    // across this call.
    lightsChangedCount = texturesChangedCount = gpuWaits = 0;
    resolved.clear();
    dirty.clear();
  }

  // These four pointers are not owned: whatever a test sets here must outlive the lights that use
  // it.
  kldx::IESProfileTable* profiles = nullptr;
  kldx::TextureManager* textures = nullptr;
  kldx::AnimSequenceRegistry* sequences = nullptr;
  kldx::PropertyList* options = nullptr;
  bool skyTexture = false;
  // What the material manager makes of the next light texture.
  int32_t nextLightTexture = kldx::kMaterialNoneId;
  int32_t animatedMaterial = -1;
  std::vector<std::string> textureParameters;
  std::vector<int32_t> animatedLightTextures;
  bool environmentHasSun = false;
  int lightsChangedCount = 0;
  int texturesChangedCount = 0;
  int gpuWaits = 0;
  std::vector<kldx::MovableUID> attached;
  std::vector<std::pair<kldx::MovableUID, KUtils::Transform>> movedObjects;
  // Mutable because resolveSequence() is const yet records its calls.
  mutable std::vector<std::string> resolved;
  std::map<int, bool> animatedProjectors;
  // Last: its lights go before everything they use.
  kldx::LightTable table{*this};
};

}  // namespace kldx_test
