#include "kldx/device/overlay_kernels.h"

#include <mutex>

#include "gpu/kernels.h"

namespace {

constexpr const char* kVertexName = "overlay VSMain";
constexpr const char* kPixelName = "overlay PSMain";

void registerOverlayKernels() {
  static std::once_flag once;
  std::call_once(once, [] {
    gpu::GraphicsKernel vertex;
    vertex.name = kVertexName;
    vertex.bindings = {{D3D12_DESCRIPTOR_RANGE_TYPE_CBV, 0}};
    vertex.varyingCount = 6;
    vertex.vertex = [](const gpu::VertexInput& in, gpu::VertexOutput& out) {
      const float scaleX = in.bindings.constant<float>(0, 0);
      const float scaleY = in.bindings.constant<float>(0, 4);
      const gpu::float4 position = in.attribute(0);
      const gpu::float4 uv = in.attribute(1);
      const gpu::float4 colour = in.attribute(2);
      out.position = {position[0] * scaleX - 1.0f, position[1] * scaleY + 1.0f, 0.0f, 1.0f};
      out.varyings = {colour[0], colour[1], colour[2], colour[3], uv[0], uv[1]};
    };
    gpu::registerGraphicsKernel(vertex);

    gpu::GraphicsKernel pixel;
    pixel.name = kPixelName;
    pixel.bindings = {{D3D12_DESCRIPTOR_RANGE_TYPE_SRV, 0}, {D3D12_DESCRIPTOR_RANGE_TYPE_SAMPLER, 0}};
    pixel.varyingCount = 6;
    pixel.pixel = [](const gpu::PixelInput& in, gpu::PixelOutput& out) {
      // The atlas is single-channel: its red channel is the glyph coverage.
      const float coverage = in.bindings.sample(0, 0, in.varyings[4], in.varyings[5])[0];
      out.colour[0] = {in.varyings[0], in.varyings[1], in.varyings[2], in.varyings[3] * coverage};
      return true;
    };
    gpu::registerGraphicsKernel(pixel);
  });
}

}  // namespace

const char* overlayVertexKernel() {
  registerOverlayKernels();
  return kVertexName;
}

const char* overlayPixelKernel() {
  registerOverlayKernels();
  return kPixelName;
}
