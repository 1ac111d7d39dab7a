#pragma once
// The renderer's mip-chain downsampler as a compute kernel (256 x 1 x 1
// threads per group). Every level is the 2 x 2 mean of the level above it,
// its texel (x, y) averaging (2x, 2y) to (2x + 1, 2y + 1) with reads clamped
// to the level above, so odd sides drop their last row or column.
//
// Level 0 is the SRV at t1; level L (1 to 12) is the UAV u(2 + L), and level 6 also u2.
// With useFloatTemp the per-level form (dstIdx 0 on) keeps every level at full float
// precision in u(4 + L) space 2 as well and reads the level above from there.
//
// dstIdx -1: one group per 64 x 64 tile of level 0 makes its tile's levels 1
// to 6; the group that raises the counter at u0 to numWorkGroups makes levels
// 7 on from level 6 and sets the counter back to 0. dstIdx j: one group per
// texel of level j + 1. Colour space, gamma and flags pass through untouched:
// the mean is taken of the stored values.

#include <cstdint>
#include <string>

namespace gpu::shaders {

// The root constants at b0 space 10, in order.
struct MipConstants {
  uint32_t mips;           // levels below level 0
  uint32_t numWorkGroups;  // 64 x 64 tiles of level 0
  float invInputSize[2];   // 1 / width, 1 / height of level 0
  uint32_t colorSpace;
  float gamma;
  float invGamma;
  int32_t texFlags;
  int32_t dstIdx;  // -1 for the single dispatch, else the level read
  int32_t useFloatTemp;
};

// The kernel's bytecode token; the first call registers the kernel.
const std::string& generateMipsToken();

}  // namespace gpu::shaders
