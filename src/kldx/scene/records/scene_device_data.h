#pragma once
// What the scene keeps of each render device: its root signature, heaps,
// timestamp queries, the dispatch's table records and the places other
// subsystems fill. One per device, same index (`Scene::deviceData`).

#include <cstdint>

#include "gpu/com.h"
#include "gpu/d3d12.h"
#include "kldx/d3d/memory_manager.h"
#include "kldx/scene/records/scene_outputs.h"

namespace kldx {

struct SceneDeviceData {
  int32_t word = 0;
  GpuTable table{{}, 0, 12};
  uint64_t timestampFrequency = 0;
  ComPtr<ID3D12RootSignature> globalRootSignature;

  OutputReferences outputs;
  ComPtr<ID3D12DescriptorHeap> sceneHeap;
  ComPtr<ID3D12DescriptorHeap> samplerHeap;
  ComPtr<ID3D12QueryHeap> timestampQueries;
  ComPtr<ID3D12Resource> timestampReadback;
  GPUResourceRef minMipReadback;
  GPUResourceRef minMipGpu;
  // Ray generation, miss, hit-group and callable tables; the dispatch sets
  // the size.
  D3D12_DISPATCH_RAYS_DESC dispatchDesc{};
  int32_t meshCount = 0;
  uint64_t frameViewMarker = 0;
  // Places other subsystems fill; bound as they are.
  ComPtr<ID3D12Resource> autoExposure;
  GpuTable multiMattes;
  GpuTable clippers;
  GpuTable fogGizmos;
  ComPtr<ID3D12Resource> workBuffers[2];
  // The light list changed since this device last filled its power map.
  bool powerMapDue = false;
  ComPtr<ID3D12Resource> tmpSAT[2];
};

}  // namespace kldx
