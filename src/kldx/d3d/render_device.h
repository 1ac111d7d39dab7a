#pragma once
// The renderer's record of one GPU node: one Direct3D 12 device seen through
// one node mask, with its command wrappers, memory managers, identity,
// constant tables and work buffers.
#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

#include "gpu/d3d12.h"
#include "gpu/dxgi.h"
#include "command_wrapper.h"
#include "device_passes.h"
#include "memory_manager.h"
#include "kutils/strings/charstring.h"
#include "kutils/storage/table.h"

namespace KUtils {
class ThreadManager;
}

namespace kldx {

struct D3D12Texture;

// A committed buffer with its element count (0 while missing) and stride.
struct RawGpuBuffer {
  ComPtr<ID3D12Resource> resource;
  int32_t count = 0;
  int32_t stride = 0;
};

// What the hub knows of the adapter behind a device.
struct DeviceIdentity {
  KUtils::CharString name;
  int32_t unitCount = -1;
  uint64_t memorySize = 0;
  uint64_t vendorGpuHandle = 0;
  uint32_t vendorId = 0;
};

// PCI vendor ids of the GPU makers the renderer tells apart.
inline constexpr uint32_t kNvidiaVendorId = 0x10DE;
inline constexpr uint32_t kAmdVendorId = 0x1002;
inline constexpr uint32_t kIntelVendorId = 0x8086;
inline constexpr int32_t kThreadsPerUnit = 512;

class RenderDevice {
 public:
  RenderDevice(ComPtr<ID3D12Device> device, uint32_t nodeMask, ComPtr<IDXGIAdapter3> adapter,
               CommandWrapper* directWrapper, CommandWrapper* copyWrapper, const DeviceIdentity& identity);
  ~RenderDevice();
  RenderDevice(const RenderDevice&) = delete;
  RenderDevice& operator=(const RenderDevice&) = delete;

  // A default-heap copy of count × stride bytes, uploaded on the direct
  // wrapper without waiting.
  void uploadBuffer(GpuTable& table, const void* data, int32_t count, int32_t stride,
                    const KUtils::CharString& name, const char* tag);
  // Texel data laid out with 256-byte aligned rows into subresource 0 of a
  // texture in COPY_DEST; leaves it in GENERIC_READ.
  void uploadTexture(D3D12Texture& texture, const void* data, uint64_t size);
  // Registers `raysPerThread` for `key` (negative: removes it) and sizes the
  // shadow-ray buffers for the largest request.
  bool allocateShadowRayBuffer(int32_t key, int32_t raysPerThread, int32_t deviceIndex);

  // The constant tables of the shaders and the per-thread work buffers.
  void createNoiseTextures(const KUtils::Table<uint32_t>& noiseTable, const KUtils::Table<uint32_t>& sampleTableA,
                           const KUtils::Table<uint32_t>& sampleTableB, const KUtils::Table<uint32_t>& sampleTableC);

  std::unordered_map<int32_t, int32_t> shadowRayRequests;
  ComPtr<ID3D12Device> device;
  uint32_t nodeMask;
  int32_t nodeIndex;
  uint32_t allNodesMask = 0;
  ComPtr<IDXGIAdapter3> adapter;
  std::unique_ptr<CommandWrapper> directWrapper;
  std::unique_ptr<CommandWrapper> copyWrapper;
  MemoryManager uploadMemory;
  MemoryManager hostMemory;
  MemoryManager readbackMemory;
  MemoryManager defaultMemory;
  int32_t persistentThreadCount = 0;
  KUtils::CharString name;
  int32_t unitCount = -1;
  uint64_t memorySize = 0;
  uint64_t vendorGpuHandle = 0;
  uint32_t vendorId = 0;
  // "Scene GRS", "Scene, Geometry LRS", "Scene GRS with Mesh Lights".
  ComPtr<ID3D12RootSignature> rootSignatures[3];
  DevicePasses passes;

  GpuTable sampleTable1;
  GpuTable sampleTable2;
  GpuTable sampleTable3;
  GpuTable perlinNoiseData;
  GpuTable closestNeighbourCubes;
  GpuTable berconNoiseData;
  GpuTable hairTableDimensions;
  GpuTable hairRTableA;
  GpuTable hairRTableB;
  GpuTable hairTTTableA;
  GpuTable hairTTTableB;
  GpuTable cosineTableA;
  GpuTable cosineTableB;
  GpuTable curveTable;

  RawGpuBuffer perThreadScratch;
  RawGpuBuffer unusedBuffers[7];
  RawGpuBuffer perThreadWords;
  RawGpuBuffer shadowRays;
  RawGpuBuffer shadowRaysExt;
  RawGpuBuffer deviceCounters;

  int32_t shadowRayCapacity = 0;
  uint8_t nonIntel = 0;

 private:
  // A default-heap UAV buffer of this node in `slot`, replacing its content.
  void createWorkBuffer(RawGpuBuffer& slot, int32_t count, int32_t stride);
};

// Submits and drains every device's direct wrapper, one worker per device
// when there are several.
void submitAndWaitAll(const std::vector<RenderDevice*>& devices, KUtils::ThreadManager* threadManager);

}  // namespace kldx
