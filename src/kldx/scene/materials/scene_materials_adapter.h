#pragma once
// The GPU material manager as the render hub holds it and as the GPU scene
// reads it: owns the manager and answers the scene's material role from its
// per-device buffers and use counts.
#include <cstdint>
#include <unordered_set>
#include <vector>

#include "kldx/materials/uvw_select_registry.h"
#include "kldx/materials/material_manager.h"
#include "kldx/services/scene_services.h"

namespace kldx {

class SceneMaterialsAdapter final : public MaterialLibrary, public SceneMaterials {
 public:
  SceneMaterialsAdapter(const std::vector<RenderDevice*>& devices, KUtils::StringPool& strings,
                        TextureManager* textures, ShadingGraphManager* graphs)
      : uvwSelect_(strings, graphs), manager_(devices, strings, textures, graphs) {
    manager_.setUVWGeneratorSource(&uvwSelect_);
    manager_.setUVWGeneratorGraphs(&uvwSelect_);
  }

  MaterialManager& manager() { return manager_; }
  const UVWSelectRegistry& uvwSelect() const { return uvwSelect_; }

  // MaterialLibrary
  void setRendererOptions(PropertyList* options) override { manager_.setRendererOptions(options); }
  void updateAnimatedMaterials() override { manager_.updateAnimatedMaterials(); }
  SceneMaterials* sceneRole() override { return this; }

  // SceneMaterials: the buffers are remade on every upload.
  int64_t generation() const override { return manager_.updateCount(); }
  const GpuTable& materialData(int device) const override { return buffers(device).materialGpu; }
  const GpuTable& extraData(int device) const override { return buffers(device).extraGpu; }
  const GpuTable& brdfData(int device) const override { return buffers(device).brdfGpu; }
  // The manager keeps one options record for every scene; detaching it
  // gives back the scene's clay edges graph.
  void detachSceneOptions(int32_t sceneIndex) override { manager_.setOverrideObject(sceneIndex, nullptr); }
  void prepareGraphs() override { manager_.updateOverrideEdgesMaterial(); }
  bool updateGPUBuffers() override { return manager_.updateGPUBuffers(true); }
  bool changed() const override { return manager_.gpuDirty; }
  void takeChangedMaterials(int32_t sceneIndex, std::unordered_set<int32_t>& ids) override {
    manager_.takeChangedMaterials(sceneIndex, ids);
  }
  bool hasAnimatedMaterials() const override { return manager_.hasAnimatedMaterials(); }
  bool updateAnimation(int32_t frame) override {
    manager_.updateImageSequences(frame);
    return manager_.gpuDirty;
  }
  void removeSceneMaterials(int32_t sceneIndex) override { manager_.removeSceneMaterials(sceneIndex); }
  void removeUnusedMaterials(int32_t sceneIndex, const std::unordered_set<int32_t>& keptAssets) override {
    manager_.removeUnusedMaterials(sceneIndex, keptAssets);
  }
  // A count that leaves or reaches 0 changes which materials are in use.
  void changeUseCount(int32_t material, int delta) override;

 private:
  const MaterialManager::DeviceBuffers& buffers(int device) const {
    return manager_.deviceBuffers(static_cast<size_t>(device));
  }

  // Declared before the manager: the manager's records give their
  // generators back when it goes.
  UVWSelectRegistry uvwSelect_;
  MaterialManager manager_;
};

// The material manager behind the scene's material role, which converts
// plug-ins; null when the role is not the adapter (test stand-ins, no
// devices).
MaterialManager* materialManagerOf(SceneMaterials* materials);

}  // namespace kldx
