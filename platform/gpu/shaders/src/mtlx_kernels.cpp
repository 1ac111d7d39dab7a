/*
 * Evaluates six MaterialX nodes, each from one block of the node data stream. A kernel wraps its
 * block in a Block, reads each input either from an earlier node's result or from a constant in
 * the block, and writes one or four floats to the block's output slot. The bits of word 3 say
 * which inputs are connected, so a kernel's offsets and bits must match the block's layout. The
 * kernels share no state and are reached through the names that addMtlxKernels registers.
 */
#include "mtlx_kernels.h"

#include <cmath>

#include "node_block.h"

namespace gpu::shaders::node_kernels {

namespace {

float mtlxSign(float v) { return v > 0.0f ? 1.0f : -1.0f; }

void signFloat(const ShadingEval& eval, uint32_t start, uint32_t base) {
  const Block b(eval, start, base);
  b.write({mtlxSign(b.scalar(4, 3, 1))}, 1);
}

void signColor(const ShadingEval& eval, uint32_t start, uint32_t base) {
  const Block b(eval, start, base);
  Color4 c = b.texture(4, 3, 1, 4);
  for (float& v : c) v = mtlxSign(v);
  b.write(c, 4);
}

template <bool Divide>
void premultiply(const ShadingEval& eval, uint32_t start, uint32_t base) {
  const Block b(eval, start, base);
  Color4 c = b.texture(4, 3, 1, 4);
  float f = c[3];
  if (Divide) {
    // Negated so that a NaN alpha also takes this branch and leaves the colour unchanged.
    if (!(std::fabs(c[3]) >= 1e-6f)) {
      b.write(c, 4);
      return;
    }
    f = 1.0f / c[3];
  }
  for (size_t i = 0; i < 3; ++i) c[i] *= f;
  b.write(c, 4);
}

void remapFloat(const ShadingEval& eval, uint32_t start, uint32_t base) {
  const Block b(eval, start, base);
  const float in = b.scalar(4, 3, 1), inLow = b.scalar(5, 3, 2), inHigh = b.scalar(6, 3, 4);
  const float outLow = b.scalar(7, 3, 8), outHigh = b.scalar(8, 3, 16);
  // Inputs outside the bounds extrapolate: 1.5 remapped from [0, 1] to [0, 10] gives 15.
  b.write({std::fma(outHigh - outLow, (in - inLow) / (inHigh - inLow), outLow)}, 1);
}

void circle(const ShadingEval& eval, uint32_t start, uint32_t base) {
  const Block b(eval, start, base);
  const auto& uvw = b.point().uvw;
  const Color4 at = (b.word(3) & 1) != 0 ? b.texture(4, 3, 1, 3) : Color4{uvw[0], uvw[1], uvw[2], 0};
  const Color4 center = b.texture(7, 3, 2, 4);
  const float r = b.scalar(11, 3, 4);
  const float dx = at[0] - center[0], dy = at[1] - center[1];
  b.write({dx * dx + dy * dy <= r * r ? 1.0f : 0.0f}, 1);
}

}  // namespace

void addMtlxKernels(std::map<std::string, NodeKernel>& kernels) {
  // insert keeps an entry already present under the same name, so an earlier registration wins.
  kernels.insert({{"call_kelo_ND_sign_float", signFloat},
                  {"call_kelo_ND_sign_color4", signColor},
                  {"call_kelo_ND_premult_color4", premultiply<false>},
                  {"call_kelo_ND_unpremult_color4", premultiply<true>},
                  {"call_kelo_ND_remap_float", remapFloat},
                  {"call_kelo_ND_circle_float", circle}});
}

}  // namespace gpu::shaders::node_kernels
