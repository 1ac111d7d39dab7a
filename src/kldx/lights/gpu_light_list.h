#pragma once
// The GPU light list of a scene: every light's record with the infinite
// lights first, the light tree over the local lights, the mesh-light
// offsets, and per device the uploaded buffers, the triangle-light buffer
// and the light power map. Rebuilt whole on each update; serves the scene's
// light role.

#include <atomic>
#include <cstdint>
#include <vector>

#include "gpu/d3d12.h"
#include "kldx/lights/gpu_light_records.h"
#include "kldx/lights/light_tree.h"
#include "kldx/lights/scene_lights.h"

namespace kldx {

class LightTable;
class RenderDevice;

// One record per geometry of every mesh light (stride 12).
struct MeshLightOffset {
  uint32_t firstTriangle = 0;
  uint32_t geometryIndex = 0;
  uint32_t gpuIndex = 0;
};
static_assert(sizeof(MeshLightOffset) == 12);

// One texel per light and per mesh-light triangle, in a square-ish power of
// two with a full mip chain.
struct PowerMapSize {
  uint32_t width = 1;
  uint32_t height = 1;
  uint16_t levels = 1;
  uint64_t bytes = 4;  // the estimate given to the allocator
};
PowerMapSize powerMapSize(uint32_t entries);

// Shadow rays per intersection for the settings and counts; `limited` is set
// when the count was clamped to 17.
int32_t shadowRaysPerIntersection(const LightListSettings& settings, int32_t infiniteLights,
                                  int32_t renderedLights, bool& limited);

// What one device holds of the list.
struct LightListDevice {
  SceneLightBuffers buffers;
  ComPtr<ID3D12Resource> powerMap;
  uint32_t powerMapWidth = 0;
  uint32_t powerMapHeight = 0;
};

class GPULightList final : public SceneLights {
 public:
  // `shadowRayKey` names the list's shadow-ray requirement on every device.
  // `topLevel` and `bakes` may be null.
  GPULightList(LightTable& table, std::vector<RenderDevice*> devices, int32_t shadowRayKey,
               TLASWrapper* topLevel = nullptr, const BakedLightTextures* bakes = nullptr);
  // Hands the buffers to the devices' wrappers, which keep them while
  // submitted work reads them.
  ~GPULightList() override;
  GPULightList(const GPULightList&) = delete;
  GPULightList& operator=(const GPULightList&) = delete;

  // The render options and unit settings; take effect at the next update.
  LightListSettings settings;

  // SceneLights
  SceneLightCounts counts() const override;
  const SceneLightBuffers& buffers(int device) const override;
  int64_t generation() const override { return generation_; }
  const SunState* sun() const override;
  BLASWrapper* releaseLight(int32_t lightIndex) override;
  void releaseAllLights() override;
  // Rebuilds the records, the tree and every device's buffers; `quiet`
  // keeps the log lines back.
  void updateGPULights(bool quiet) override;

  // Sizes every device's shadow-ray storage for the current list.
  void limitShadowRays();
  // One device's share of the work after an update: true once per device
  // and update, then false until the next update.
  bool takePreparation();

  const GPULightTables& tables() const { return tables_; }
  const std::vector<LightTreeNode>& treeNodes() const { return treeNodes_; }
  const std::vector<MeshLightOffset>& meshLightOffsets() const { return meshOffsets_; }
  const LightListDevice& device(int index) const { return devices_[static_cast<size_t>(index)]; }
  int32_t infiniteCount() const { return infiniteCount_; }
  int32_t renderedCount() const { return renderedCount_; }
  int32_t sunIndex() const { return sunIndex_; }
  bool sunForced() const { return sunForced_; }
  // A device's buffers or the shadow-ray storage could not be made.
  bool broken() const { return broken_; }

 private:
  void buildTree(bool quiet);
  bool uploadTo(size_t device);
  void retireBuffers(size_t device);

  LightTable& table_;
  std::vector<RenderDevice*> renderDevices_;
  int32_t shadowRayKey_;
  TLASWrapper* topLevel_;
  const BakedLightTextures* bakes_;
  std::vector<LightListDevice> devices_;
  GPULightTables tables_;
  std::vector<LightTreeNode> treeNodes_;
  std::vector<MeshLightOffset> meshOffsets_;
  int32_t infiniteCount_ = 0;
  int32_t renderedCount_ = 0;
  int32_t meshLightCount_ = 0;
  int32_t sunIndex_ = -1;
  bool sunForced_ = false;
  bool broken_ = false;
  SunState sunState_;
  std::atomic<int32_t> preparations_{0};
  int64_t generation_ = 0;
};

}  // namespace kldx
