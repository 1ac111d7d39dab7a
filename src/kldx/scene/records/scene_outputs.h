#pragma once
// What the scene's descriptor heaps bind besides its own content: the render
// core's outputs, the inputs of one remaking of the per-device buffers, and
// the views of a geometry and of a hair-generation batch.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "gpu/com.h"
#include "gpu/d3d12.h"
#include "kldx/accel/geometry_preparation.h"
#include "kldx/d3d/memory_manager.h"
#include "kldx/scene/records/scene_gpu_resources.h"

namespace kldx {

// The render core's outputs the scene binds: a buffer per output kind and
// frame parity, and the bake target texture.
inline constexpr size_t kSceneOutputSlotCount = 27;
// The Background output's slot, the last: its view follows the scene's
// other views in the heap.
inline constexpr size_t kSceneBackgroundSlot = 26;
struct OutputReferences {
  std::array<std::array<ComPtr<ID3D12Resource>, kSceneOutputSlotCount>, 2> frames;
  ComPtr<ID3D12Resource> bakeTarget;
};

// What one remaking of the scene's per-device buffers works from.
struct SceneResourceRequest {
  SceneResourceOptions options;
  // Per device, the render core's outputs.
  std::span<const OutputReferences> outputs;
  // The multimatte element resources of all devices together.
  std::span<const ComPtr<ID3D12Resource>> multimatteElements;
};

// One hair object's six output buffers on a device, in array order.
using HairObjectOutputs = std::array<GpuTable, 6>;

// The base mesh's own three views of one of its geometries.
class HairBaseMesh {
 public:
  virtual void writeBaseMeshViews(int32_t device, uint64_t geometryKey, ID3D12Device* d3dDevice,
                                  D3D12_CPU_DESCRIPTOR_HANDLE first, UINT increment) = 0;

 protected:
  ~HairBaseMesh() = default;
};

// A hair-generation batch on one device.
struct HairGenerationInput {
  uint64_t geometryKey = 0;
  HairBaseMesh* baseMesh = nullptr;  // null: null views
  // The interval-tree work buffer, then the face, area and material-id lists.
  GpuTable work;
  std::array<GpuTable, 3> lists;
  // Objects past the 32nd get no views.
  std::vector<HairObjectOutputs> objects;
};

}  // namespace kldx
