/*
 * Resamples an input texture bilinearly into an output texture, one group of 8 x 8 texels per call
 * of the group function. The token function registers that group function under a fixed name on
 * its first call. Each call then asks for the token by the same name, so registration has to come
 * first.
 */
#include "kldx/device/upscale_kernel.h"

#include <algorithm>
#include <cmath>
#include <mutex>

#include "gpu/kernels.h"

namespace {

constexpr const char* kName = "graphics wrapper upscale";
constexpr UINT kGroup = 8;

gpu::float4 lerp(const gpu::float4& a, const gpu::float4& b, float t) {
  gpu::float4 out;
  for (size_t i = 0; i < 4; ++i) out[i] = a[i] + (b[i] - a[i]) * t;
  return out;
}

void upscaleGroup(const gpu::ComputeGroup& group) {
  const gpu::Bindings& b = group.bindings;
  const auto [inWidth, inHeight] = b.textureSize(D3D12_DESCRIPTOR_RANGE_TYPE_SRV, 0);
  const auto [outWidth, outHeight] = b.textureSize(D3D12_DESCRIPTOR_RANGE_TYPE_UAV, 0);
  if (inWidth == 0 || inHeight == 0) return;
  for (UINT ty = 0; ty < kGroup; ++ty) {
    for (UINT tx = 0; tx < kGroup; ++tx) {
      const UINT x = group.groupId[0] * kGroup + tx;
      const UINT y = group.groupId[1] * kGroup + ty;
      // An output size that is no multiple of 8 leaves groups hanging over its edge: at width 100,
      // group 12 covers x 96 to 103 and writes 96 to 99.
      if (x >= outWidth || y >= outHeight) continue;
      // The output texel's centre in input texels, less half a texel so
      // that integer positions are input centres.
      const float sx = (static_cast<float>(x) + 0.5f) * inWidth / outWidth - 0.5f;
      const float sy = (static_cast<float>(y) + 0.5f) * inHeight / outHeight - 0.5f;
      const float fx = std::floor(sx);
      const float fy = std::floor(sy);
      // Clamping comes before the cast, since a negative float has no defined UINT value. Going
      // from 4 texels to 8, x = 0 gives sx = -0.25, so both columns clamp to texel 0.
      const auto clampX = [maxX = inWidth - 1.0f](float v) { return static_cast<UINT>(std::clamp(v, 0.0f, maxX)); };
      const auto clampY = [maxY = inHeight - 1.0f](float v) { return static_cast<UINT>(std::clamp(v, 0.0f, maxY)); };
      const UINT x0 = clampX(fx), x1 = clampX(fx + 1), y0 = clampY(fy), y1 = clampY(fy + 1);
      const auto texel = [&](UINT px, UINT py) { return b.loadTyped(D3D12_DESCRIPTOR_RANGE_TYPE_SRV, 0, px, py); };
      const gpu::float4 top = lerp(texel(x0, y0), texel(x1, y0), sx - fx);
      const gpu::float4 bottom = lerp(texel(x0, y1), texel(x1, y1), sx - fx);
      b.storeTyped(0, x, y, lerp(top, bottom, sy - fy));
    }
  }
}

}  // namespace

std::string kldx::upscaleKernelToken() {
  static std::once_flag once;
  std::call_once(once, [] {
    gpu::ComputeKernel kernel;
    kernel.name = kName;
    kernel.groupSize = {kGroup, kGroup, 1};
    kernel.bindings = {{D3D12_DESCRIPTOR_RANGE_TYPE_SRV, 0}, {D3D12_DESCRIPTOR_RANGE_TYPE_UAV, 0}};
    kernel.run = upscaleGroup;
    gpu::registerComputeKernel(kernel);
  });
  return gpu::kernelToken(kName);
}
