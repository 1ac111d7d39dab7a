#pragma once
// The sky of the sun-and-sky environment, baked on every device into one
// square texture of four 32-bit floats that the renderer samples instead of
// evaluating the sky per ray. The texture comes from the scene's texture
// slots; each device keeps the bake's own objects: a one-descriptor heap
// with the texture's UAV, the sky-model table and the parameter buffers.
// Recording a bake executes nothing: the caller submits the devices' lists.
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "gpu/d3d12.h"
#include "kldx/d3d/memory_manager.h"
#include "kldx/services/texture_creation.h"

namespace kldx {

class RenderDevice;

inline constexpr uint32_t kSkyBakeResolution = 768;
inline constexpr size_t kSkyModelTableWords = 3493134;
inline constexpr size_t kSkyParameterBytes = 672;
inline constexpr uint64_t kSkyBakeDataBytes = 768;
// 8 x 8 threads per group.
inline constexpr uint32_t kSkyBakeGroups = (kSkyBakeResolution + 7) / 8;
// The state the baked sky texture waits in between bakes.
inline constexpr D3D12_RESOURCE_STATES kSkyTextureRead =
    D3D12_RESOURCE_STATE_NON_PIXEL_SHADER_RESOURCE | D3D12_RESOURCE_STATE_PIXEL_SHADER_RESOURCE;

// The sky-model table as uploaded: the dimensions (275, 205, 292), then the
// first axis, 275 elevations in radians from -1 degree in steps of half a
// degree, then zeros, 32-bit words throughout.
std::span<const uint32_t> skyModelTable();

// One device's bake objects; a device lacking any of the texture, the
// table or the two buffers is skipped by the bake.
struct SkyBakeDeviceObjects {
  ComPtr<ID3D12Resource> texture;
  ComPtr<ID3D12DescriptorHeap> heap;  // shader-visible, the texture's UAV
  GpuTable modelTable;
  ComPtr<ID3D12Resource> dataGpu;  // "SkyBake Data GPU"
  ComPtr<ID3D12Resource> dataCpu;  // "SkyBake Data CPU"
  // The texture made with unordered access is left readable by shaders
  // after each bake.
  bool readable = false;
};

class SkyBake {
 public:
  explicit SkyBake(TextureCreation& textures) : textures_(textures) {}
  ~SkyBake() { releaseTexture(); }
  SkyBake(const SkyBake&) = delete;
  SkyBake& operator=(const SkyBake&) = delete;

  // Gives back a texture made earlier, then makes the texture and every
  // device's objects. A texture that is missing on any device leaves no
  // texture and no device objects.
  void createResources(std::span<RenderDevice* const> devices);
  // Records one bake from 672 bytes of sky parameters on every device that
  // has its objects, in device order.
  void record(const void* skyParameters, std::span<RenderDevice* const> devices);

  // The texture's slot, -1 when there is none.
  int textureSlot() const { return slot_; }
  std::span<SkyBakeDeviceObjects> deviceObjects() { return devices_; }

 private:
  void releaseTexture();

  TextureCreation& textures_;
  int slot_ = -1;
  std::vector<SkyBakeDeviceObjects> devices_;
};

}  // namespace kldx
