/*
 * Creates the descriptor, sampler and timestamp heaps of one device and holds the arithmetic that
 * places texture views and geometry tables in the scene heap. The layout functions build on one
 * another, so a change to the fixed block moves everything behind it. Creation goes through an
 * HRESULT check that reports the failure and returns an empty pointer. The generation counters at
 * the end decide whether an existing heap is kept, partly rewritten or rebuilt.
 */
#include "scene_descriptor_heaps.h"

#include "kldx/d3d/com/d3d_report.h"
#include "kldx/d3d/scene_root_signatures.h"
#include "kldx/d3d/geometry_descriptor_table.h"

namespace kldx {

ComPtr<ID3D12DescriptorHeap> createDescriptorHeap(ID3D12Device* device, D3D12_DESCRIPTOR_HEAP_TYPE type, UINT count,
                                                  bool shaderVisible, UINT nodeMask) {
  D3D12_DESCRIPTOR_HEAP_DESC desc{};
  desc.Type = type;
  desc.NumDescriptors = count;
  desc.Flags = shaderVisible ? D3D12_DESCRIPTOR_HEAP_FLAG_SHADER_VISIBLE : D3D12_DESCRIPTOR_HEAP_FLAG_NONE;
  desc.NodeMask = nodeMask;
  ComPtr<ID3D12DescriptorHeap> heap;
  if (const HRESULT hr = device->CreateDescriptorHeap(&desc, IID_PPV_ARGS(heap.put())); FAILED(hr)) {
    reportD3DError(hr, "kldx::createDescriptorHeap", 17);
    return {};
  }
  return heap;
}

// Widening to 64 bits happens before the addition. Slot -1 would fall on the last fixed
// descriptor, so views start at slot 0.
int64_t sceneTextureViewOffset(int slot) { return SceneFixedDescriptorCount + int64_t{slot}; }

// One past the last texture view. With highest slot 4 the tables start five descriptors after the
// fixed block; with -1 they start right after it.
int64_t sceneGeometryTablesOffset(int highestTextureSlot) { return sceneTextureViewOffset(highestTextureSlot + 1); }

int64_t sceneHeapDescriptorCount(int highestTextureSlot, int64_t geometries, int64_t meshLightGeometries) {
  return sceneGeometryTablesOffset(highestTextureSlot) + GeometryLocalDescriptorCount * geometries +
         MeshLightDescriptorsPerGeometry * meshLightGeometries;
}

namespace {

constexpr D3D12_SAMPLER_DESC sampler(D3D12_FILTER filter, D3D12_TEXTURE_ADDRESS_MODE u, D3D12_TEXTURE_ADDRESS_MODE v,
                                     D3D12_TEXTURE_ADDRESS_MODE w, UINT anisotropy) {
  D3D12_SAMPLER_DESC desc{};
  desc.Filter = filter;
  desc.AddressU = u;
  desc.AddressV = v;
  desc.AddressW = w;
  desc.MaxAnisotropy = anisotropy;
  // Zeroed, MaxLOD would pin sampling to the most detailed mip; the float maximum leaves the chain
  // unclamped.
  desc.MaxLOD = D3D12_FLOAT32_MAX;
  return desc;
}

}  // namespace

const std::array<D3D12_SAMPLER_DESC, kSceneSamplerCount>& sceneSamplers() {
  constexpr auto kWrap = D3D12_TEXTURE_ADDRESS_MODE_WRAP;
  constexpr auto kClamp = D3D12_TEXTURE_ADDRESS_MODE_CLAMP;
  static constexpr std::array<D3D12_SAMPLER_DESC, kSceneSamplerCount> kSamplers{
      sampler(D3D12_FILTER_MIN_MAG_MIP_LINEAR, kWrap, kWrap, kWrap, 1),
      sampler(D3D12_FILTER_MIN_MAG_MIP_LINEAR, kClamp, kWrap, kWrap, 1),
      sampler(D3D12_FILTER_MIN_MAG_MIP_POINT, kClamp, kClamp, kClamp, 1),
      sampler(D3D12_FILTER_MIN_MAG_MIP_LINEAR, kClamp, kClamp, kClamp, 1),
      sampler(D3D12_FILTER_MIN_MAG_LINEAR_MIP_POINT, kWrap, kWrap, kWrap, 1),
      sampler(D3D12_FILTER_MIN_MAG_LINEAR_MIP_POINT, kWrap, kWrap, kWrap, 1),
      sampler(D3D12_FILTER_ANISOTROPIC, kWrap, kWrap, kWrap, 16),
  };
  return kSamplers;
}

ComPtr<ID3D12DescriptorHeap> createSceneSamplerHeap(ID3D12Device* device, UINT nodeMask) {
  ComPtr<ID3D12DescriptorHeap> heap =
      createDescriptorHeap(device, D3D12_DESCRIPTOR_HEAP_TYPE_SAMPLER, kSceneSamplerCount, true, nodeMask);
  if (!heap) return {};
  // The descriptor size depends on the device and heap type, so the step must be queried and not
  // taken from a struct size.
  const UINT increment = device->GetDescriptorHandleIncrementSize(D3D12_DESCRIPTOR_HEAP_TYPE_SAMPLER);
  D3D12_CPU_DESCRIPTOR_HANDLE slot = heap->GetCPUDescriptorHandleForHeapStart();
  for (const D3D12_SAMPLER_DESC& desc : sceneSamplers()) {
    // CreateSampler returns no status, so heap creation is the one step here that can report
    // failure.
    device->CreateSampler(&desc, slot);
    slot.ptr += increment;
  }
  return heap;
}

ComPtr<ID3D12QueryHeap> createTimestampQueryHeap(ID3D12Device* device, UINT nodeMask) {
  D3D12_QUERY_HEAP_DESC desc{};
  desc.Type = D3D12_QUERY_HEAP_TYPE_TIMESTAMP;
  // Each timestamp resolves to a 64-bit value, so four take 32 bytes of read-back.
  desc.Count = 4;
  desc.NodeMask = nodeMask;
  ComPtr<ID3D12QueryHeap> heap;
  if (const HRESULT hr = device->CreateQueryHeap(&desc, IID_PPV_ARGS(heap.put())); FAILED(hr)) {
    reportD3DError(hr, "kldx::SceneDescriptors::createAndFillDescriptorHeap", 4274);
    return {};
  }
  return heap;
}

D3D12_SHADER_RESOURCE_VIEW_DESC textureViewDesc(DXGI_FORMAT format, UINT depth) {
  D3D12_SHADER_RESOURCE_VIEW_DESC desc{};
  desc.Format = format;
  desc.Shader4ComponentMapping = D3D12_DEFAULT_SHADER_4_COMPONENT_MAPPING;
  if (depth > 1) {
    desc.ViewDimension = D3D12_SRV_DIMENSION_TEXTURE3D;
    // In a view, -1 means every mip from MostDetailedMip down, which the zeroed description leaves
    // at 0.
    desc.Texture3D.MipLevels = UINT(-1);
  } else {
    desc.ViewDimension = D3D12_SRV_DIMENSION_TEXTURE2D;
    desc.Texture2D.MipLevels = UINT(-1);
  }
  return desc;
}

bool isDescriptorHeapOutdated(const DescriptorHeapGenerations& recorded, const DescriptorHeapGenerations& current) {
  return recorded.textures < current.textures || recorded.shadingGraphs < current.shadingGraphs ||
         recorded.materials < current.materials || recorded.lights < current.lights;
}

HeapRefresh heapRefreshNeeded(bool haveHeap, const DescriptorHeapGenerations& recorded,
                              const DescriptorHeapGenerations& current) {
  if (!haveHeap) return HeapRefresh::None;
  // Textures are tested first because a rebuild outranks a rewrite. Recorded textures 3 and
  // materials 1 against current 4 and 2 give Rebuild, not RewriteFixed.
  if (current.textures > recorded.textures) return HeapRefresh::Rebuild;
  if (recorded.shadingGraphs < current.shadingGraphs || recorded.materials < current.materials ||
      recorded.lights < current.lights) {
    return HeapRefresh::RewriteFixed;
  }
  return HeapRefresh::None;
}

}  // namespace kldx
