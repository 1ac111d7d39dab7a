/*
 * Both readers work the same way: they allocate a buffer in readback memory, record the copy on
 * the device's direct command wrapper, execute it, wait for idle and only then read the bytes.
 * They return an empty vector when that buffer cannot be made or the resource is null, so callers
 * should check the size before indexing.
 */
#pragma once
// Reads a device's buffers and textures back to the CPU for the core tests:
// the resource leaves `state` for the copy and returns to it, and the copy
// is waited for.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "gpu/d3d12.h"
#include "kldx/d3d/command_wrapper.h"
#include "kldx/d3d/gpu_resources.h"
#include "kldx/d3d/render_device.h"

namespace kldx_test {

// The first `bytes` of a buffer.
inline std::vector<uint8_t> readDeviceBuffer(kldx::RenderDevice& device, ID3D12Resource* buffer,
                                             D3D12_RESOURCE_STATES state, size_t bytes) {
  kldx::GPUResourceRef readback;
  device.readbackMemory.newBufferResource(readback, kldx::MemoryTier::Temp0, bytes, nullptr, D3D12_RESOURCE_FLAG_NONE,
                                          D3D12_RESOURCE_STATE_COPY_DEST, "Read back", nullptr);
  if (!readback || !buffer) return {};
  kldx::CommandWrapper& commands = *device.directWrapper;
  const ComPtr<ID3D12Resource> source(buffer);
  // GENERIC_READ already includes the copy-source state, and buffers on an upload heap may not
  // leave it, so no barrier is recorded either way.
  if (state != D3D12_RESOURCE_STATE_GENERIC_READ) commands.transition(source, state, D3D12_RESOURCE_STATE_COPY_SOURCE);
  commands.list()->CopyBufferRegion(readback.getResource().get(), 0, buffer, 0, bytes);
  if (state != D3D12_RESOURCE_STATE_GENERIC_READ) commands.transition(source, D3D12_RESOURCE_STATE_COPY_SOURCE, state);
  commands.execute();
  // The readback memory holds the result only once the GPU has finished the copy.
  commands.waitIdle();
  std::vector<uint8_t> values(bytes);
  kldx::readBuffer(values.data(), readback.getResource(), bytes);
  return values;
}

// Level `mip` (of `width` x `height` texels) of a single-channel float
// texture without slices, row after row.
inline std::vector<float> readFloatTexture(kldx::RenderDevice& device, ID3D12Resource* texture,
                                           D3D12_RESOURCE_STATES state, UINT width, UINT height, UINT mip = 0) {
  // Rounds the row up to the 256-byte pitch that texture copies need: 100 texels are 400 bytes and
  // take 512, while 64 texels fit 256 exactly.
  const UINT pitch = (width * 4 + 255) / 256 * 256;
  const size_t bytes = size_t{pitch} * height;
  kldx::GPUResourceRef readback;
  device.readbackMemory.newBufferResource(readback, kldx::MemoryTier::Temp0, bytes, nullptr, D3D12_RESOURCE_FLAG_NONE,
                                          D3D12_RESOURCE_STATE_COPY_DEST, "Read back", nullptr);
  if (!readback || !texture) return {};
  kldx::CommandWrapper& commands = *device.directWrapper;
  const ComPtr<ID3D12Resource> source(texture);
  // Only this level changes state; the others stay as they are.
  commands.transition(source, state, D3D12_RESOURCE_STATE_COPY_SOURCE, mip);
  D3D12_TEXTURE_COPY_LOCATION to{};
  to.pResource = readback.getResource().get();
  to.Type = D3D12_TEXTURE_COPY_TYPE_PLACED_FOOTPRINT;
  // The size must be that of the level itself, not of the full texture.
  to.PlacedFootprint = {0, {DXGI_FORMAT_R32_FLOAT, width, height, 1, pitch}};
  D3D12_TEXTURE_COPY_LOCATION from{};
  from.pResource = texture;
  from.Type = D3D12_TEXTURE_COPY_TYPE_SUBRESOURCE_INDEX;
  // The mip number is the subresource index only because there is a single slice.
  from.SubresourceIndex = mip;
  commands.list()->CopyTextureRegion(&to, 0, 0, 0, &from, nullptr);
  commands.transition(source, D3D12_RESOURCE_STATE_COPY_SOURCE, state, mip);
  commands.execute();
  commands.waitIdle();
  std::vector<uint8_t> rows(bytes);
  kldx::readBuffer(rows.data(), readback.getResource(), bytes);
  std::vector<float> texels(size_t{width} * height);
  for (UINT y = 0; y < height; ++y) {
    // Drops the padding: at width 100, row 2 goes from byte 1024 to float 200.
    std::memcpy(texels.data() + size_t{y} * width, rows.data() + size_t{y} * pitch, size_t{width} * 4);
  }
  return texels;
}

}  // namespace kldx_test
