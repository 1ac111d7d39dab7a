#pragma once
// Helpers the chain's source files share.
#include <cstdint>

#include "gpu/d3d12.h"
#include "kldx/d3d/d3d12_texture.h"
#include "kldx/d3d/render_device.h"

namespace kldx::post_detail {

// The component type createTexture reads as float.
inline constexpr int32_t kFloatComponents = 2;

// A record of a resource the chain does not own: a buffer of `width` ×
// `height` elements of `elementBytes`, or a texture as its description says.
inline D3D12Texture wrapResource(ID3D12Resource* resource, int32_t width, int32_t height, int32_t elementBytes,
                          D3D12_RESOURCE_STATES state) {
  D3D12Texture record;
  if (!resource) return record;
  record.resource = ComPtr<ID3D12Resource>(resource);
  const D3D12_RESOURCE_DESC desc = resource->GetDesc();
  record.state = state;
  if (desc.Dimension == D3D12_RESOURCE_DIMENSION_BUFFER) {
    record.kind = D3D12Texture::kBuffer;
    record.width = width;
    record.height = height;
    record.channels = elementBytes;
  } else {
    record.kind = D3D12Texture::kTexture2D;
    record.format = desc.Format;
    record.width = static_cast<int32_t>(desc.Width);
    record.height = static_cast<int32_t>(desc.Height);
    record.channels = 4;
  }
  return record;
}

inline D3D12_HEAP_PROPERTIES readbackHeapOf(const RenderDevice& device) {
  return {D3D12_HEAP_TYPE_READBACK, D3D12_CPU_PAGE_PROPERTY_UNKNOWN, D3D12_MEMORY_POOL_UNKNOWN, device.nodeMask,
          device.nodeMask};
}

}  // namespace kldx::post_detail
