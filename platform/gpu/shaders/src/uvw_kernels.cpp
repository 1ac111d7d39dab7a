#include "uvw_kernels.h"

#include <algorithm>
#include <cmath>

#include "node_block.h"

namespace gpu::shaders::node_kernels {

namespace {

// The transform at `offset` (its matrix row after row, then its offset)
// applied to p.
std::array<float, 3> uvwTransform(const Block& b, uint32_t offset, const std::array<float, 3>& p) {
  std::array<float, 3> out{};
  for (uint32_t r = 0; r < 3; ++r) {
    out[r] = b.number(offset + 3 * r) * p[0] + b.number(offset + 3 * r + 1) * p[1] +
             b.number(offset + 3 * r + 2) * p[2] + b.number(offset + 9 + r);
  }
  return out;
}

void uvwGenChannel(const ShadingEval& eval, uint32_t start, uint32_t base) {
  const Block b(eval, start, base);
  std::array<float, 3> p = uvwTransform(b, 18, uvwTransform(b, 6, b.point().uvw));
  for (uint32_t i = 0; i < 3; ++i) {
    p[i] /= b.number(36 + i);
    if (b.integer(30 + i) == 1) p[i] -= std::floor(p[i]);
  }
  b.write({p[0], p[1], p[2], 1.0f}, b.outputId() == 1 ? 3 : 4);
}

// The uvw of the uvwgen input at `offset` when connected, else the point's.
std::array<float, 3> uvwInput(const Block& b, uint32_t offset, uint32_t flagWord, uint32_t bit) {
  if ((b.word(flagWord) & bit) == 0) return b.point().uvw;
  const Color4 c = b.texture(offset, flagWord, bit, 3);
  return {c[0], c[1], c[2]};
}

// Crop (1) maps the whole uv into the region, place (2) the region onto
// the whole uv; jitter and uv noise are not previewed.
void mappedTexture(const ShadingEval& eval, uint32_t start, uint32_t base) {
  const Block b(eval, start, base);
  std::array<float, 3> p = uvwInput(b, 4, 3, 1);
  const int32_t placement = b.integer(10);
  const float u0 = b.number(11), v0 = b.number(12), w = b.number(13), h = b.number(14);
  if (placement == 1) {
    p[0] = u0 + p[0] * w;
    p[1] = v0 + p[1] * h;
  } else if (placement == 2) {
    p[0] = (p[0] - u0) / w;
    p[1] = (p[1] - v0) / h;
  }
  b.write({p[0], p[1], p[2], 1.0f}, 4);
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
