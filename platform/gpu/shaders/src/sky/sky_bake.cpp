/*
 * Bakes the sky's radiance into a square map whose texels cover all directions by an octahedral
 * folding, and converts between directions and texels. The kernel turns each texel centre into a
 * direction with skyDirectionOf and stores the radiance found there. skyTexelOf goes the other way
 * through skyMapCoordinatesOf, so both foldings have to stay inverse to each other.
 */
#include "gpu/sky/sky_bake_kernel.h"

#include <cmath>

#include "gpu/kernels.h"
#include "range_types.h"

namespace gpu::shaders {
namespace {

constexpr UINT kParameterSpace = 1;
constexpr UINT kGroupSide = 8;

void bakeGroup(const ComputeGroup& g) {
  const Bindings& b = g.bindings;
  const auto p = b.constant<SkyParameters>(0, 0, kParameterSpace);
  const auto [width, height] = b.textureSize(kUav, 0);
  for (UINT ty = 0; ty < kGroupSide; ++ty) {
    for (UINT tx = 0; tx < kGroupSide; ++tx) {
      const UINT x = g.groupId[0] * kGroupSide + tx, y = g.groupId[1] * kGroupSide + ty;
      // Groups at the right and lower edges overhang a map whose side is not a multiple of eight.
      if (x >= width || y >= height) continue;
      const float3 d = skyDirectionOf(x, y, width);
      float radiance[3];
      evaluateSkyRadiance(p, {d.x, d.y, d.z}, true, radiance);
      b.storeTyped(0, x, y, {radiance[0], radiance[1], radiance[2], 1.0f});
    }
  }
}

}  // namespace

float3 skyDirectionOf(uint32_t x, uint32_t y, uint32_t size) {
  const float u = (static_cast<float>(x) + 0.5f) / static_cast<float>(size) * 2 - 1;
  const float v = (static_cast<float>(y) + 0.5f) / static_cast<float>(size) * 2 - 1;
  const float z = 1 - std::fabs(u) - std::fabs(v);
  float3 d{u, v, z};
  // The lower hemisphere is folded into the corners: in a map of side 4, texel (0, 0) has u = v =
  // -0.75 and z = -0.5, giving (-0.25, -0.25, -0.5) before normalising.
  if (z < 0) {
    d.x = (1 - std::fabs(v)) * std::copysign(1.0f, u);
    d.y = (1 - std::fabs(u)) * std::copysign(1.0f, v);
  }
  return normalize(d);
}

float2 skyMapCoordinatesOf(const float3& direction) {
  const float3 d = direction * (1.0f / (std::fabs(direction.x) + std::fabs(direction.y) + std::fabs(direction.z)));
  if (d.z >= 0) return {d.x, d.y};
  return {(1 - std::fabs(d.y)) * std::copysign(1.0f, d.x), (1 - std::fabs(d.x)) * std::copysign(1.0f, d.y)};
}

uint2 skyTexelOf(const float3& direction, uint32_t size) {
  const float2 c = skyMapCoordinatesOf(direction);
  const auto texel = [size](float c) {
    const float t = std::floor((c + 1) * 0.5f * static_cast<float>(size));
    // A coordinate of exactly 1 would give `size`, one past the last texel.
    return static_cast<uint32_t>(std::clamp(t, 0.0f, static_cast<float>(size - 1)));
  };
  return {texel(c.x), texel(c.y)};
}

const std::string& skyBakeToken() {
  static const std::string token = [] {
    registerComputeKernel(
        {"Sky Bake", {kGroupSide, kGroupSide, 1}, {{kUav, 0}, {kCbv, 0, kParameterSpace}}, bakeGroup});
    return kernelToken("Sky Bake");
  }();
  return token;
}

}  // namespace gpu::shaders
