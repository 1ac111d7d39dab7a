#include "snow_kernels.h"

#include <algorithm>
#include <cmath>

#include "node_block.h"
#include "uvw_support.h"

namespace gpu::shaders::node_kernels {
namespace {

// Words of the TexSnow block; every input's connected bit is in word 3.
constexpr uint32_t kSnowFlags = 3, kSnowColor = 12, kSnowSurface = 16;
constexpr uint32_t kSnowThreshold = 20, kSnowDepthDecay = 21, kSnowThickness = 22;

void texSnow(const ShadingEval& eval, uint32_t start, uint32_t base) {
  const Block b(eval, start, base);
  // The cover reads no uvw, but a point its generator crops away takes the
  // nouvw_color as every texture does.
  if (!textureUvw(b)) return;
  const Color4 snow = b.texture(kSnowColor, kSnowFlags, 4, 4);
  const Color4 surface = b.texture(kSnowSurface, kSnowFlags, 8, 4);
  const float threshold = b.scalar(kSnowThreshold, kSnowFlags, 16);
  const float decay = b.scalar(kSnowDepthDecay, kSnowFlags, 32);
  const float thickness = b.scalar(kSnowThickness, kSnowFlags, 64);
  const ShadingPoint& p = b.point();
  const float facing = p.normal[0] * p.up[0] + p.normal[1] * p.up[1] + p.normal[2] * p.up[2];
  const float above = threshold < 1 ? std::clamp((facing - threshold) / (1 - threshold), 0.0f, 1.0f) : 0.0f;
  const float amount = std::clamp(thickness * (1 - std::exp(-decay * above)), 0.0f, 1.0f);
  b.write(mixColors(surface, snow, amount), 4);
}

}  // namespace

void addSnowKernels(std::map<std::string, NodeKernel>& all) { all.emplace("call_kelo_TexSnow", texSnow); }

}  // namespace gpu::shaders::node_kernels
