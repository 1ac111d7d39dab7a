#include "uvw_kernels.h"

#include <algorithm>
#include <cmath>

#include "node_block.h"
#include "uvw_support.h"

namespace gpu::shaders::node_kernels {

namespace {

void uvwGenChannel(const ShadingEval& eval, uint32_t start, uint32_t base) {
  const Block b(eval, start, base);
  const ShadingPoint& point = b.point();
  const bool planarWorld = b.integer(40) != 0 && point.hasPosition;
  std::array<float, 3> in = planarWorld ? point.position : channelUVW(b, 61);
  // A bump graph's U and V readings move the coordinates they start from.
  const int32_t bump = b.integer(49);
  if (!planarWorld && (bump & 1)) in[0] += b.number(50);
  if (!planarWorld && (bump & 2)) in[1] += b.number(50);
  std::array<float, 3> p = uvwTransform(b, 18, uvwTransform(b, 6, in));
  bool valid = true;
  for (uint32_t i = 0; i < 3; ++i) {
    p[i] /= b.number(36 + i);
    // A cropped component is tested before it wraps: the texture is not
    // repeated off its square.
    if (b.integer(33 + i) == 1 && !(p[i] >= 0.0f && p[i] <= 1.0f)) valid = false;
    if (b.integer(30 + i) == 1) p[i] -= std::floor(p[i]);
  }
  b.write({p[0], p[1], p[2], valid ? 1.0f : 0.0f}, b.outputId() == 1 ? 3 : 4);
}

// Words of the MappedTexture block: its flag word, the uvwgen input and
// its connected bit, the placement and its region.
constexpr uint32_t kMappedFlags = 3, kMappedUvwGen = 4, kMappedUvwGenBit = 1;
constexpr uint32_t kMappedPlacement = 10, kMappedU = 11, kMappedV = 12, kMappedW = 13, kMappedH = 14;

// Crop (1) maps the whole uv into the region, place (2) the region onto
// the whole uv; jitter and uv noise are not previewed. A uvw its generator
// marks not valid (cropped off its square) stays not valid, so the texture
// after it takes its nouvw_color.
void mappedTexture(const ShadingEval& eval, uint32_t start, uint32_t base) {
  const Block b(eval, start, base);
  std::array<float, 3> p = uvwInput(b, kMappedUvwGen, kMappedFlags, kMappedUvwGenBit);
  const bool valid = uvwInputValid(b, kMappedUvwGen, kMappedFlags, kMappedUvwGenBit);
  const int32_t placement = b.integer(kMappedPlacement);
  const float u0 = b.number(kMappedU), v0 = b.number(kMappedV), w = b.number(kMappedW), h = b.number(kMappedH);
  if (placement == 1) {
    p[0] = u0 + p[0] * w;
    p[1] = v0 + p[1] * h;
  } else if (placement == 2) {
    p[0] = (p[0] - u0) / w;
    p[1] = (p[1] - v0) / h;
  }
  b.write({p[0], p[1], p[2], valid ? 1.0f : 0.0f}, 4);
}

void texUVW(const ShadingEval& eval, uint32_t start, uint32_t base) {
  const Block b(eval, start, base);
  const std::array<float, 3> p = uvwInput(b, 4, 3, 1);
  b.write({p[0], p[1], p[2]}, 3);
}

// The shading context's uv outputs; the values this evaluation has no
// context for are 0.
void sampler(const ShadingEval& eval, uint32_t start, uint32_t base) {
  const Block b(eval, start, base);
  const std::array<float, 3>& uvw = b.point().uvw;
  Color4 out{0, 0, 0, 0};
  switch (b.outputId()) {
    // frame_time and ray_time: a ray takes no time of its own.
    case 25:
    case 26:
      out[0] = b.point().time;
      break;
    case 32:
      out = {uvw[0], uvw[1], uvw[2], 0};
      break;
    case 33:
      for (size_t i = 0; i < 3; ++i) out[i] = std::fmin(std::fmax(uvw[i], 0.0f), 1.0f);
      break;
    case 34:
      for (size_t i = 0; i < 3; ++i) out[i] = std::floor(uvw[i]);
      break;
    default:
      break;
  }
  // The header carries the size of the output asked for.
  b.write(out, static_cast<int>(std::min(b.word(4), 3u)));
}

}  // namespace

void addUVWKernels(std::map<std::string, NodeKernel>& kernels) {
  kernels.insert({{"call_kelo_UVWGenChannel", uvwGenChannel},
                  {"call_internal_MappedTexture", mappedTexture},
                  {"call_kelo_TexUVW", texUVW},
                  {"call_kelo_TexSampler", sampler}});
}

}  // namespace gpu::shaders::node_kernels
