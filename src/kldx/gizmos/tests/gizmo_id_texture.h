/*
 * Fills a signed 32-bit integer texture from a tightly packed CPU array by way of an upload
 * buffer. The values are first spread out to the read-back row length, then copied on the direct
 * command list, which is executed and waited for. The manager gets the texture with a still
 * unfilled read-back buffer of the same padded size.
 */
#pragma once
// An id texture as the raster gizmo layer leaves it (render-target state),
// filled from the CPU, and handed with its read-back buffer to a raster
// gizmo manager that then counts as drawn.
#include <algorithm>
#include <vector>

#include "kldx/d3d/command_wrapper.h"
#include "kldx/gizmos/scene_raster_gizmos.h"
#include "kldx/d3d/gpu_resources.h"
#include "kldx/d3d/render_device.h"

namespace kldx_test {

// Returns the texture.
inline ComPtr<ID3D12Resource> installGizmoIdTexture(kldx::RenderDevice& d, kldx::SceneRasterGizmosManager& gizmos,
                                                    int32_t width, int32_t height, const std::vector<int32_t>& texels) {
  ComPtr<ID3D12Resource> texture;
  kldx::createTexture2DResource(texture, d, width, height, DXGI_FORMAT_R32_SINT,
                                D3D12_RESOURCE_FLAG_ALLOW_RENDER_TARGET, D3D12_RESOURCE_STATE_COPY_DEST,
                                kldx::heapProperties(D3D12_HEAP_TYPE_DEFAULT, d.nodeMask), 1);
  // The helper counts 4-byte values, so the pitch is in bytes and pitch / 4 is the padded row
  // length again. Direct3D 12 needs this pitch to be a multiple of 256.
  const uint64_t pitch = kldx::idReadbackRowValues(width) * 4;
  std::vector<int32_t> padded(pitch / 4 * height, 0);
  for (int32_t y = 0; y < height; ++y) {
    // Source rows lie width values apart, so texels must hold at least width * height values; the
    // tail of a padded row stays 0.
    std::copy_n(texels.begin() + y * width, width, padded.begin() + y * (pitch / 4));
  }
  ComPtr<ID3D12Resource> upload;
  kldx::createBufferResource(upload, d, pitch * height, D3D12_RESOURCE_FLAG_NONE, D3D12_RESOURCE_STATE_GENERIC_READ,
                             kldx::heapProperties(D3D12_HEAP_TYPE_UPLOAD));
  kldx::fillBuffer(upload, padded.data(), padded.size() * 4);
  D3D12_TEXTURE_COPY_LOCATION from{};
  from.pResource = upload.get();
  from.Type = D3D12_TEXTURE_COPY_TYPE_PLACED_FOOTPRINT;
  from.PlacedFootprint = {0, {DXGI_FORMAT_R32_SINT, static_cast<UINT>(width), static_cast<UINT>(height), 1,
                              static_cast<UINT>(pitch)}};
  D3D12_TEXTURE_COPY_LOCATION to{};
  to.pResource = texture.get();
  to.Type = D3D12_TEXTURE_COPY_TYPE_SUBRESOURCE_INDEX;
  d.directWrapper->list()->CopyTextureRegion(&to, 0, 0, 0, &from, nullptr);
  d.directWrapper->transition(texture, D3D12_RESOURCE_STATE_COPY_DEST, D3D12_RESOURCE_STATE_RENDER_TARGET);
  d.directWrapper->execute();
  // The upload buffer is released on return, so the GPU has to be done with the copy by then.
  d.directWrapper->waitIdle();

  ComPtr<ID3D12Resource> readback;
  kldx::createBufferResource(readback, d, pitch * height, D3D12_RESOURCE_FLAG_NONE, D3D12_RESOURCE_STATE_COPY_DEST,
                             kldx::heapProperties(D3D12_HEAP_TYPE_READBACK));
  gizmos.setIdTexture(texture, readback);
  gizmos.gizmosDrawn = 1;
  return texture;
}

}  // namespace kldx_test
