/*
 * Performs the upscale as a compute kernel written in C++, called once per thread group with that
 * group's bindings. Each output pixel is mapped back into the source, its fractional position
 * picks a phase, and the phase picks rows from the two weight tables bound as textures. One 6 by 6
 * pass gathers both the scaled colour and a detail signal, which is bounded and added back. The
 * kernel registers itself when its token is first requested.
 */
#include <algorithm>
#include <cmath>

#include "gpu/kernels.h"
#include "vendor/nis.h"

namespace vendor::nis {
namespace {

constexpr UINT kGroupX = 32;
constexpr UINT kGroupY = 24;
constexpr UINT kConfigSpace = 1;
constexpr auto kSrv = D3D12_DESCRIPTOR_RANGE_TYPE_SRV;

using Row = std::array<float, 6>;

// A table row spans two texels in x, with the phase as y; the last two components of the second
// texel are padding and are dropped.
Row rowOf(const gpu::Bindings& b, UINT table, UINT phase) {
  const gpu::float4 a = b.loadTyped(kSrv, table, 0, phase);
  const gpu::float4 c = b.loadTyped(kSrv, table, 1, phase);
  return {a[0], a[1], a[2], a[3], c[0], c[1]};
}

void scale(const gpu::ComputeGroup& g) {
  const gpu::Bindings& b = g.bindings;
  const auto c = b.constant<Config>(0, 0, kConfigSpace);
  const auto [inWidth, inHeight] = b.textureSize(kSrv, 0);
  if (inWidth == 0 || inHeight == 0) return;
  for (UINT ty = 0; ty < kGroupY; ++ty) {
    for (UINT tx = 0; tx < kGroupX; ++tx) {
      const UINT x = g.groupId[0] * kGroupX + tx;
      const UINT y = g.groupId[1] * kGroupY + ty;
      // Groups cover whole tiles: a width of 1000 needs 32 groups, or 1024 columns, and the last
      // 24 are skipped here.
      if (x >= c.outputViewportWidth || y >= c.outputViewportHeight) continue;
      // Pixel centres are mapped, not corners. With a scale of 0.5, pixel 0 lands on -0.25: floor
      // -1, fraction 0.75, phase 48.
      const float sx = (static_cast<float>(x) + 0.5f) * c.scaleX - 0.5f;
      const float sy = (static_cast<float>(y) + 0.5f) * c.scaleY - 0.5f;
      const float fx = std::floor(sx), fy = std::floor(sy);
      // For a tiny negative position the float subtraction can round the fraction up to 1.0, which
      // would index one row past the table.
      const auto phaseOf = [](float frac) { return std::min(static_cast<UINT>(frac * kPhases), UINT{kPhases - 1}); };
      const UINT px = phaseOf(sx - fx), py = phaseOf(sy - fy);
      const Row scaleX = rowOf(b, 1, px), scaleY = rowOf(b, 1, py);
      const Row usmX = rowOf(b, 2, px), usmY = rowOf(b, 2, py);
      gpu::float4 base{}, detail{};
      for (int ky = 0; ky < 6; ++ky) {
        const int iy = std::clamp(static_cast<int>(fy) - 2 + ky, 0, static_cast<int>(inHeight) - 1);
        for (int kx = 0; kx < 6; ++kx) {
          const int ix = std::clamp(static_cast<int>(fx) - 2 + kx, 0, static_cast<int>(inWidth) - 1);
          const gpu::float4 t = b.loadTyped(kSrv, 0, c.inputViewportOriginX + static_cast<UINT>(ix),
                                            c.inputViewportOriginY + static_cast<UINT>(iy));
          const float w = scaleX[kx] * scaleY[ky];
          // Averages horizontal detail smoothed vertically with vertical detail smoothed
          // horizontally.
          const float d = 0.5f * (usmX[kx] * scaleY[ky] + scaleX[kx] * usmY[ky]);
          for (size_t i = 0; i < 3; ++i) {
            base[i] += w * t[i];
            detail[i] += d * t[i];
          }
        }
      }
      gpu::float4 out{0, 0, 0, 1};
      for (size_t i = 0; i < 3; ++i) {
        // With strength 0.25 and limit 0.125, a detail of 0.8 gives 0.2 and is cut to 0.125.
        const float sharpened = std::clamp(c.sharpStrength * detail[i], -c.sharpLimit, c.sharpLimit);
        out[i] = std::clamp(base[i] + sharpened, 0.0f, 1.0f);
      }
      b.storeTyped(0, c.outputViewportOriginX + x, c.outputViewportOriginY + y, out);
    }
  }
}

}  // namespace

// The static initialiser registers the kernel exactly once, even when threads race to the first
// call.
const std::string& scalerKernelToken() {
  static const std::string token = [] {
    gpu::ComputeKernel kernel;
    kernel.name = "NIS Upscale main";
    kernel.groupSize = {kGroupX, kGroupY, 1};
    kernel.bindings = {{kSrv, 0, 0, 3},
                       {D3D12_DESCRIPTOR_RANGE_TYPE_CBV, 0, kConfigSpace},
                       {D3D12_DESCRIPTOR_RANGE_TYPE_UAV, 0},
                       {D3D12_DESCRIPTOR_RANGE_TYPE_SAMPLER, 0}};
    kernel.run = scale;
    gpu::registerComputeKernel(kernel);
    return gpu::kernelToken(kernel.name);
  }();
  return token;
}

}  // namespace vendor::nis
