#include "uvw_kernels.h"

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

}  // namespace

void addUVWKernels(std::map<std::string, NodeKernel>& kernels) {
  kernels.insert({{"call_kelo_UVWGenChannel", uvwGenChannel}});
}

}  // namespace gpu::shaders::node_kernels
