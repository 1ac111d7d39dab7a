/*
 * Builds a mip chain in which each texel is the mean of four texels of the level above. With a
 * negative dstIdx one dispatch makes up to 12 levels: each group reduces its own 64 by 64 tile
 * through level 6, and the last group to finish makes the rest alone. Otherwise each group writes
 * one texel of a single level, so the dispatches must go from larger levels to smaller. Chain
 * hides which register holds which level.
 */
#include "gpu/post/generate_mips_kernel.h"

#include <algorithm>
#include <cmath>

#include "gpu/kernels.h"
#include "range_types.h"

namespace gpu::shaders {
namespace {

constexpr auto kSampler = D3D12_DESCRIPTOR_RANGE_TYPE_SAMPLER;
constexpr UINT kConstantSpace = 10;
constexpr UINT kTempSpace = 2;
constexpr UINT kTile = 64;

struct Chain {
  const Bindings& b;
  UINT width;  // of level 0
  UINT height;
  bool floatTemp;

  // Halves with rounding down but never below 1: a width of 100 is 12 at level 3, and 1 from level
  // 6 on.
  UINT side(UINT size, UINT level) const { return std::max(1u, size >> level); }
  // Level 0 is the input view. Level 6 has register 2 to itself, apart from the others at 2 +
  // level. With floatTemp, the levels below 0 are read from their copies in the temp space, so
  // write must fill both places.
  gpu::float4 read(UINT level, UINT x, UINT y) const {
    if (level == 0) return b.loadTyped(kSrv, 1, x, y);
    if (floatTemp) return b.loadTyped(kUav, 4 + level, x, y, kTempSpace);
    return b.loadTyped(kUav, level == 6 ? 2 : 2 + level, x, y);
  }
  void write(UINT level, UINT x, UINT y, const gpu::float4& value) const {
    b.storeTyped(level == 6 ? 2 : 2 + level, x, y, value);
    if (floatTemp) b.storeTyped(4 + level, x, y, value, kTempSpace);
  }
  // Texel (x, y) of `level` from the level above it.
  void reduce(UINT level, UINT x, UINT y) const {
    const UINT aboveW = side(width, level - 1);
    const UINT aboveH = side(height, level - 1);
    gpu::float4 sum{};
    for (UINT dy = 0; dy < 2; ++dy) {
      for (UINT dx = 0; dx < 2; ++dx) {
        // The clamp matters once a side has shrunk to 1: a 4 by 1 level then reads row 0 twice and
        // still averages four values.
        const gpu::float4 t = read(level - 1, std::min(2 * x + dx, aboveW - 1), std::min(2 * y + dy, aboveH - 1));
        for (size_t c = 0; c < 4; ++c) sum[c] += t[c];
      }
    }
    for (float& c : sum) c *= 0.25f;
    write(level, x, y, sum);
  }
  void reduceLevel(UINT level) const {
    for (UINT y = 0; y < side(height, level); ++y)
      for (UINT x = 0; x < side(width, level); ++x) reduce(level, x, y);
  }
};

void run(const ComputeGroup& g) {
  const Bindings& b = g.bindings;
  const auto c = b.constant<MipConstants>(0, 0, kConstantSpace);
  // Recovers the size from its inverse. Rounding matters, as 1 / (1 / size) in floats can fall
  // just below the whole number; an inverse of 0 or less gives 1.
  const auto sideOf = [](float inverse) { return inverse > 0 ? static_cast<UINT>(std::lround(1.0f / inverse)) : 1u; };
  const Chain chain{b, sideOf(c.invInputSize[0]), sideOf(c.invInputSize[1]),
                    c.useFloatTemp != 0 && c.dstIdx >= 0};
  const UINT mips = std::min(c.mips, 12u);
  if (c.dstIdx >= 0) {
    // dstIdx counts from the first generated level, so 0 writes level 1, and the group id is
    // itself the texel.
    const UINT level = static_cast<UINT>(c.dstIdx) + 1;
    if (level <= mips) chain.reduce(level, g.groupId[0], g.groupId[1]);
    return;
  }
  // The tile's part of levels 1 to 6.
  for (UINT level = 1; level <= std::min(mips, 6u); ++level) {
    // The tile is 32 texels wide at level 1 and 1 at level 6. Each texel reads only from its own
    // tile, so groups need not wait for one another up to here.
    const UINT tileSide = kTile >> level;
    for (UINT y = 0; y < tileSide; ++y) {
      for (UINT x = 0; x < tileSide; ++x) {
        const UINT gx = g.groupId[0] * tileSide + x;
        const UINT gy = g.groupId[1] * tileSide + y;
        if (gx < chain.side(chain.width, level) && gy < chain.side(chain.height, level)) chain.reduce(level, gx, gy);
      }
    }
  }
  if (mips <= 6) return;
  // The last group to finish its tile sees every tile's level 6.
  if (b.atomicAdd(0, 0, 1) + 1 != c.numWorkGroups) return;
  // Returns the counter to 0 so that the next dispatch counts its groups from the start.
  b.atomicExchange(0, 0, 0);
  // The levels must go in order, since each reads the one just finished, beginning with level 6.
  for (UINT level = 7; level <= mips; ++level) chain.reduceLevel(level);
}

}  // namespace

// The static's initialiser registers the kernel once, on the first call; later calls return the
// same token.
const std::string& generateMipsToken() {
  static const std::string token = [] {
    const UINT twelve = 12;
    registerComputeKernel({"Generate Mips",
                           {256, 1, 1},
                           {{kCbv, 0, kConstantSpace},
                            {kSampler, 0, 1},
                            {kSrv, 1},
                            {kUav, 0},
                            {kUav, 2},
                            {kUav, 3, 0, twelve},
                            {kUav, 4, kTempSpace},
                            {kUav, 5, kTempSpace, twelve}},
                           run});
    return kernelToken("Generate Mips");
  }();
  return token;
}

}  // namespace gpu::shaders
