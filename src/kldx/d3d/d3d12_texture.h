#pragma once
// The raster wrapper's record of a texture or buffer with the state its
// operations last moved it to.
#include <cstdint>
#include <utility>

#include "gpu/d3d12.h"

namespace kldx {

struct D3D12Texture {
  static constexpr int32_t kBuffer = 1;
  static constexpr int32_t kTexture2D = 3;

  ComPtr<ID3D12Resource> resource;
  int32_t kind = 0;
  DXGI_FORMAT format = DXGI_FORMAT_UNKNOWN;
  D3D12_RESOURCE_STATES state = D3D12_RESOURCE_STATE_COMMON;
  int32_t width = 0;
  int32_t height = 0;
  // The channel count of a texture, the element size of a buffer.
  int32_t channels = 0;
  int32_t viewSlot = -1;  // RTV or DSV heap slot, -1 until a view is written

  D3D12Texture() = default;
  D3D12Texture(const D3D12Texture&) = delete;
  D3D12Texture& operator=(const D3D12Texture&) = delete;
  // Moving takes the resource (the target's old one is released) and copies
  // the other fields.
  D3D12Texture(D3D12Texture&& other) noexcept { *this = std::move(other); }
  D3D12Texture& operator=(D3D12Texture&& other) noexcept {
    if (this != &other) {
      resource = std::move(other.resource);
      kind = other.kind;
      format = other.format;
      state = other.state;
      width = other.width;
      height = other.height;
      channels = other.channels;
      viewSlot = other.viewSlot;
    }
    return *this;
  }
};

}  // namespace kldx
