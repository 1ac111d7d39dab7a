#pragma once
// Sizing, creation and upkeep rules of the scene's per-device heaps: the
// shader-visible CBV/SRV/UAV heap the scene tables point into, the sampler
// heap, and the timestamp query heap.
#include <array>
#include <cstdint>

#include "gpu/com.h"
#include "gpu/d3d12.h"
#include "kldx/services/scene_texture_views.h"

namespace kldx {

// One heap; a failure is reported (with the device's error report) and
// gives an empty pointer.
ComPtr<ID3D12DescriptorHeap> createDescriptorHeap(ID3D12Device* device, D3D12_DESCRIPTOR_HEAP_TYPE type, UINT count,
                                                  bool shaderVisible, UINT nodeMask);

// Descriptors of a scene heap: the fixed block, one texture view per slot
// (`highestTextureSlot` is -1 before any slot exists), then the three
// mesh-light arrays and one geometry table per geometry.
int64_t sceneHeapDescriptorCount(int highestTextureSlot, int64_t geometries, int64_t meshLightGeometries);
// Heap offset of the first texture view, and of the first mesh-light array.
int64_t sceneTextureViewOffset(int slot);
int64_t sceneGeometryTablesOffset(int highestTextureSlot);

// The seven scene samplers in heap order (slots 4 and 5 answer s5 and s4).
inline constexpr UINT kSceneSamplerCount = 7;
const std::array<D3D12_SAMPLER_DESC, kSceneSamplerCount>& sceneSamplers();
// A shader-visible sampler heap holding the scene samplers; empty on failure.
ComPtr<ID3D12DescriptorHeap> createSceneSamplerHeap(ID3D12Device* device, UINT nodeMask);

// A 4-query timestamp heap; a failure is reported and gives an empty pointer
// (the scene carries on without timings).
ComPtr<ID3D12QueryHeap> createTimestampQueryHeap(ID3D12Device* device, UINT nodeMask);

// The view of a texture slot: the whole mip chain, 3-D when deeper than 1.
D3D12_SHADER_RESOURCE_VIEW_DESC textureViewDesc(DXGI_FORMAT format, UINT depth);

// Writes the views of slots 0 to highestSlot() into `heap`, slot i at the
// first texture offset plus i; slots without an uploaded texture on
// `device` stay unwritten.
void writeTextureViews(ID3D12Device* d3dDevice, ID3D12DescriptorHeap* heap, SceneTextureSlots& slots, int device);

// Generations of the texture, shading-graph and material managers and of
// the light list that the heap content was last made from.
struct DescriptorHeapGenerations {
  int64_t textures = 0;
  int64_t shadingGraphs = 0;
  int64_t materials = 0;
  int64_t lights = 0;
};

enum class HeapRefresh { None, Rebuild, RewriteFixed };
// What bringing the heap up to date takes: a rebuild when textures changed
// (slots move the geometry tables), a rewrite of the fixed descriptors when
// only materials, shading graphs or lights changed, nothing before the first
// heap.
HeapRefresh heapRefreshNeeded(bool haveHeap, const DescriptorHeapGenerations& recorded,
                              const DescriptorHeapGenerations& current);
bool isDescriptorHeapOutdated(const DescriptorHeapGenerations& recorded, const DescriptorHeapGenerations& current);

}  // namespace kldx
