#pragma once
// The scene's per-device buffers and descriptor heaps: the heaps' views of
// the scene's buffers, frame buffers, geometry and hair, the sampler heaps
// and the shader binding tables that point into them. Scene owns one
// (`Scene::descriptors`).

#include <cstdint>
#include <memory>

#include "gpu/d3d12.h"
#include "kldx/scene/frame/rtxdi_frame_state.h"
#include "kldx/scene/frame/scene_frame_parts.h"
#include "kldx/scene/records/scene_descriptor_heaps.h"

namespace rtxdi {
class Context;
}

namespace kldx {

class GeometryViews;
class LightPowerMaps;
class SceneConstants;
struct HairGenerationInput;
struct SceneResourceRequest;

class SceneDescriptors {
 public:
  // The views take the colour look-up table of `constants` and the light
  // power maps of `powerMaps`.
  SceneDescriptors(const SceneFrameParts& parts, const SceneConstants& constants, const LightPowerMaps& powerMaps);
  ~SceneDescriptors();
  SceneDescriptors(const SceneDescriptors&) = delete;
  SceneDescriptors& operator=(const SceneDescriptors&) = delete;

  // Per-device buffers, output references and heaps for the render
  // camera's resolution; false (and the scene broken) when a required
  // buffer is missing.
  bool createSceneResourcesAndDescriptorHeap(const SceneResourceRequest& request);

  // Descriptor heaps.
  bool createAndFillDescriptorHeap();
  void ensureDescriptorHeap();
  bool isDescriptorHeapOutdated() const;
  void createSamplerHeaps();
  void updateShaderBindingTables();
  // Offsets 0 to 352 of every device's heap.
  void fillSceneDescriptors();
  // Stores the frame parity, advances the frame counter and rewrites every
  // device's frame-buffer views.
  void setFrameSlot(int32_t parity, int32_t frameCounterIncrement);
  // The 44 frame-buffer views of one device from `handle` on.
  void writeFrameBufferViews(int32_t device, D3D12_CPU_DESCRIPTOR_HANDLE handle, UINT increment);
  // The geometry block of one device for a geometry of `blas` (null: null
  // views); the descriptors written, 8, or 0 when the structure refused.
  int32_t writeGeometryDescriptors(int32_t selector, GeometryViews* blas, int32_t geometry, int32_t device);
  // The hair block of one device.
  void writeHairGenerationDescriptors(int32_t device, const HairGenerationInput& input);

  // The generations the heaps were last filled at.
  DescriptorHeapGenerations descriptorHeapCounts;
  // Where the geometry and hair blocks start in every device's heap.
  int32_t geometryBlockOffset = 0;
  int32_t hairBlockOffset = 0;
  // The many-light sampler's context for the render size, made with the
  // buffers when the sampler is on, and the reservoir slot its frames take.
  std::unique_ptr<rtxdi::Context> rtxdiContext;
  ReservoirSlot rtxdiFrameMarker;

 private:
  ID3D12Device* d3d(int32_t device) const;
  DescriptorHeapGenerations currentGenerations() const;
  void writeFixedViews(int32_t device, D3D12_CPU_DESCRIPTOR_HANDLE handle, UINT increment);

  SceneFrameParts parts_;
  const SceneConstants& constants_;
  const LightPowerMaps& powerMaps_;
};

}  // namespace kldx
