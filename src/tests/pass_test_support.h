#pragma once
// What the raster-pass tests share: a vertex program that passes clip-space
// positions and texture coordinates through, and the read-back of a 2-D
// texture's texels.
#include <cstdint>
#include <string>
#include <vector>

#include "gpu/kernels.h"
#include "kldx/device/graphics_wrapper.h"
#include "kldx/d3d/gpu_resources.h"
#include "kldx/d3d/render_device.h"

namespace kldx_test {

// The bytecode token of the pass-through vertex program, registered on
// first use.
inline const std::string& passThroughVertexToken() {
  static const std::string token = [] {
    gpu::GraphicsKernel vertex;
    vertex.name = "test pass VS";
    vertex.varyingCount = 2;
    vertex.vertex = [](const gpu::VertexInput& in, gpu::VertexOutput& out) {
      const gpu::float4 p = in.attribute(0);
      const gpu::float4 uv = in.attribute(1);
      out.position = {p[0], p[1], p[2], 1.0f};
      out.varyings[0] = uv[0];
      out.varyings[1] = uv[1];
    };
    gpu::registerGraphicsKernel(vertex);
    return gpu::kernelToken(vertex.name);
  }();
  return token;
}

// The texel bytes of a 2-D record, rows top to bottom; runs and waits for
// the device's direct wrapper.
inline std::vector<uint8_t> readTexture(kldx::D3D12GraphicsWrapper& wrapper, kldx::D3D12Texture& texture,
                                        uint32_t texelBytes) {
  kldx::RenderDevice& device = wrapper.device;
  wrapper.transitionTexture(texture, D3D12_RESOURCE_STATE_COPY_SOURCE);
  const uint32_t pitch = (texture.width * texelBytes + 255u) & ~255u;
  kldx::GPUResourceRef readback;
  device.readbackMemory.newBufferResource(readback, kldx::MemoryTier::Temp0, pitch * texture.height, nullptr,
                                          D3D12_RESOURCE_FLAG_NONE, D3D12_RESOURCE_STATE_COPY_DEST, "Read back",
                                          nullptr);
  D3D12_TEXTURE_COPY_LOCATION to{};
  to.pResource = readback.getResource().get();
  to.Type = D3D12_TEXTURE_COPY_TYPE_PLACED_FOOTPRINT;
  to.PlacedFootprint = {
      0, {texture.format, static_cast<UINT>(texture.width), static_cast<UINT>(texture.height), 1, pitch}};
  D3D12_TEXTURE_COPY_LOCATION from{};
  from.pResource = texture.resource.get();
  from.Type = D3D12_TEXTURE_COPY_TYPE_SUBRESOURCE_INDEX;
  device.directWrapper->list()->CopyTextureRegion(&to, 0, 0, 0, &from, nullptr);
  device.directWrapper->execute();
  device.directWrapper->waitIdle();
  std::vector<uint8_t> padded(pitch * texture.height);
  kldx::readBuffer(padded.data(), readback.getResource(), padded.size());
  std::vector<uint8_t> texels;
  for (int32_t y = 0; y < texture.height; ++y) {
    texels.insert(texels.end(), padded.begin() + y * pitch, padded.begin() + y * pitch + texture.width * texelBytes);
  }
  return texels;
}

}  // namespace kldx_test
