/*
 * Forwards the colour of one chosen sub-graph as the node's own result. The kernels differ only in
 * how they find the sub-graph's word: a fixed slot, an id search or a table entry. When a search
 * or table gives nothing, a default is written instead.
 */
#include "selection_kernels.h"

#include <algorithm>
#include <cmath>

#include "node_block.h"

namespace gpu::shaders::node_kernels {

namespace {

void triPlanar(const ShadingEval& eval, uint32_t start, uint32_t base) {
  const Block b(eval, start, base);
  const Color4 c = b.subgraph(b.word(b.integer(7) == 0 ? 8 : 10));
  if (b.word(4) == 1) {
    b.write({(c[0] + c[1] + c[2]) / 3.0f}, 1);
    return;
  }
  b.write(c, 4);
}

void multi(const ShadingEval& eval, uint32_t start, uint32_t base) {
  const Block b(eval, start, base);
  if (b.word(6) & 1u) {
    const float v = b.scalar(10, 6, 1);
    // With the default rounding mode, nearbyint takes ties to the even integer: 2.5 selects id 2,
    // 3.5 selects id 4.
    const float id = b.integer(11) == 0 ? std::nearbyint(v) : std::floor(v);
    // Ids and textures are paired by index, so the shorter list bounds the search; the first match
    // wins among duplicate ids.
    const uint32_t count = std::min(b.listCount(7, 1), b.listCount(20, 1));
    for (uint32_t i = 0; i < count; ++i) {
      if (static_cast<float>(static_cast<int32_t>(b.listWords(7)[i])) == id) {
        b.write(b.subgraph(b.listWords(20)[i]), 4);
        return;
      }
    }
  }
  b.write(b.subgraph(b.word(23)), 4);
}

void forestColor(const ShadingEval& eval, uint32_t start, uint32_t base) {
  const Block b(eval, start, base);
  b.write(b.subgraph(b.word(11)), 4);
}

void multiX(const ShadingEval& eval, uint32_t start, uint32_t base) {
  const Block b(eval, start, base);
  if (b.listCount(27, 1) > 0) {
    const uint32_t pick = b.listWords(27)[0];
    // The table entry is an index into the texture list and is checked against its length before
    // use.
    if (pick < b.listCount(6, 1)) {
      b.write(b.subgraph(b.listWords(6)[pick]), 4);
      return;
    }
  }
  b.write({b.number(23), b.number(24), b.number(25), 1.0f}, 4);
}

}  // namespace

void addSelectionKernels(std::map<std::string, NodeKernel>& kernels) {
  kernels.insert({{"call_kelo_TexTriPlanar", triPlanar},
                  {"call_kelo_TexMulti", multi},
                  {"call_kelo_TexForestColor", forestColor},
                  {"call_kelo_TexMultiX", multiX}});
}

}  // namespace gpu::shaders::node_kernels
