#pragma once
// The compute programs of the renderer's per-device passes, registered under
// the passes' names, and the arithmetic they share with CPU code and tests.
//
// Registers (space 0 unless given) and what each program computes:
// - "Path Space Clear" (64 threads; b6, u36, u37, u38): every cell of both
//   light-cache maps and the five counter words become 0.
// - "Path Space Advance" (64; b5, b6, u36, u37, u38): each cell of the
//   current map (u37) not touched for more than kLightCacheMaxAge frames
//   (frame index at b6 byte 0) is dropped (counter word kDroppedCellsWord
//   counts them); with the cache on (b5, gpu/path/light_cache.h's
//   LightCacheWord) a cell past the sample limit is scaled back to it
//   (limitLightCacheCell); the previous map (u36) takes the current one's
//   cells. The path tracer reads the previous map and adds to the current
//   one (gpu/path/light_cache.h).
// - "Path Space Pack" (64; b5, u37, u150, u38): every occupied cell of the
//   current map is appended to the send list (u150) after its header element
//   (counter word kPackedCellsWord hands out the places; cells past the
//   list's end are counted but not written).
// - "Path Space Unpack" (64; b6, t151, u37): the peer's list (t151: element 0
//   holds the cell count in its first word, the cells follow) is merged into
//   the current map at each cell's own place (lightCacheSlot) by
//   mergeLightCacheCell.
// - "Clear Counters" (1; u65): the five counter words become 0.
// - "Reset Min MIP" (32; u99): every texture's five feedback words become
//   "nothing sampled": finest level kMipNotSampled, no samples on levels 0-3.
// - "Update Noise Level" (8 x 8; b4, b6, b7, t111, t39, u3, u66, u69, u33,
//   u67, u68, u65): per pixel of the render size (b6 bytes 184 and 188) the
//   relative standard error of the pixel's mean (pixelNoiseLevel) goes to the
//   noise-level output (u33); a pixel whose noise exceeds the threshold (b4
//   byte 116) is appended to the active list (u67, place from counter word
//   kActivePixelsWord), any other to the inactive list (u68, word
//   kInactivePixelsWord).
// - "Update Moving Instances" (64; t18, t20, u19): for the i-th moving
//   instance id of t20 inside the instance table, record i of the
//   previous-frame table (u19) takes the instance's current one (t18).
// - "Prepare Triangle Lights" (64; the mesh-light signature): one group per
//   mesh-light triangle writes its world-space record (TriangleLightRecord)
//   to u44 from the mesh-light geometry search list (t45), the geometry's
//   constants, vertices and triangles (arrays at b0 space 20, t0 spaces 21
//   and 22) and its light (t16).
// - "RTXDI Prepare Lights" (64; b6, t16, t43, u77): one texel per local light
//   (the lights after the infinite ones, b6 bytes 4 and 8) and then per
//   triangle light, in rows of the texture's width: the luminance of the
//   light's emission (a triangle's times its area); the other texels 0.
// - "RTXDI Presample Lights" (64; b73, t78, u76): each slot of the local-light
//   tiles (tile = group row) takes an entry of the power texture (its texel
//   index: local lights, then triangle lights) drawn in proportion to its
//   power by descending the texture's mip chain (drawLightFromPowerChain),
//   and that probability as float bits; with no power every slot holds
//   (kNoLight, 0).
// - "RTXDI Presample ReGIR" (64; b6, b73, t16, t43, u76): each ReGIR slot
//   (after the local-light and environment tiles) takes a local light or
//   triangle light drawn the same way from their powers.
// b73 begins with the runtime parameters: frame index, first local light,
// local light count.
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "gpu/d3d12.h"

namespace gpu::shaders {

// Registers every program above under its pass name (again on each call,
// replacing other kernels of those names).
void registerDevicePassKernels();

// A light-cache cell (24 bytes). A verification hash of 0 marks a free cell.
struct LightHashCell {
  UINT color[3];
  UINT verificationHash;
  UINT count;
  UINT lastAccess;
};
static_assert(sizeof(LightHashCell) == 24);

// Words of the light cache's counter buffer (u38). The frame driver zeroes
// words 1-4 after each exchange.
inline constexpr UINT kCellsClaimedWord = 0;
inline constexpr UINT kCellsTouchedWord = 1;
inline constexpr UINT kPackedCellsWord = 2;
inline constexpr UINT kMergedCellsWord = 3;
inline constexpr UINT kDroppedCellsWord = 4;
inline constexpr UINT kLightCacheCounterWords = 5;

// Frames a cell survives without being touched.
inline constexpr UINT kLightCacheMaxAge = 32;
// Places a cell may take after its first one.
inline constexpr UINT kLightCacheProbes = 8;

// Whether the cell is kept at `frame`: occupied and touched within the age.
bool lightCacheCellKept(const LightHashCell& cell, UINT frame);
// Place `probe` (0 .. kLightCacheProbes - 1) of a cell with this hash in a
// map of `capacity` cells.
UINT lightCacheSlot(UINT verificationHash, UINT probe, UINT capacity);
// A cell of more than `sampleLimit` samples (its colour words the float
// sums of their values) scaled back to that many with the same mean: the
// cache keeps a running mean over its latest samples. False when the cell
// is within the limit and stays as it is.
bool limitLightCacheCell(LightHashCell& cell, UINT sampleLimit);
// What a local cell becomes when the peer's cell of the same hash arrives:
// the one with more samples (the local on a tie), with the later access of
// the two. False when the local place holds another hash.
bool mergeLightCacheCell(LightHashCell& local, const LightHashCell& remote);

// Words of the device counter buffer (u65).
inline constexpr UINT kDeviceCounterWords = 5;
inline constexpr UINT kActivePixelsWord = 1;
inline constexpr UINT kInactivePixelsWord = 2;

// Per-texture feedback words of the min-MIP buffer: the finest level
// sampled, then samples on levels 0-3.
inline constexpr UINT kMipFeedbackWords = 5;
inline constexpr INT kMipNotSampled = 256;
// The reset value of feedback word `index`.
INT mipFeedbackResetValue(UINT64 index);

// A pixel's sample statistics: the sums of its samples and of their squares
// per channel, and its sample count (aaSum's fourth value).
struct PixelSamples {
  float sum[3];
  float squareSum[3];
  float count;
};
// The relative standard error of the pixel's mean, in the exposed image:
// sqrt(mean variance of the mean over the channels) / max(mean value,
// 1/256 / exposure). Fewer than two samples give 1.
float pixelNoiseLevel(const PixelSamples& samples, float exposure);

// Byte positions of the per-frame record (b6) and the frame constants (b4).
inline constexpr UINT kFrameIndexOffset = 0;
inline constexpr UINT kFrameLightCountOffset = 4;
inline constexpr UINT kFrameInfiniteLightsOffset = 8;
inline constexpr UINT kFrameRenderWidthOffset = 184;
inline constexpr UINT kFrameRenderHeightOffset = 188;
inline constexpr UINT kExposureOnOffset = 0;
inline constexpr UINT kExposureBiasOffset = 4;
inline constexpr UINT kAutoExposureOnOffset = 12;
inline constexpr UINT kNoiseThresholdOffset = 116;

// The multiplier the displayed image applies: the measured auto exposure,
// else 2^bias when exposure correction is on, else 1.
float imageExposure(bool autoExposureOn, float autoExposure, bool exposureOn, float bias);

// A mesh-light triangle as the light shaders read it (60 bytes): a world
// corner and the two edges from it, the light's emission (times its baked
// texture's mean over the triangle when it has one), the area and the
// light's index in the light list.
struct TriangleLightRecord {
  float corner[3];
  float edge1[3];
  float edge2[3];
  float emission[3];
  float area;
  UINT light;
  UINT geometry;
};
static_assert(sizeof(TriangleLightRecord) == 60);

// A geometry of a mesh light in the search list (12 bytes): its first
// triangle in the triangle list, geometry index and light index.
struct MeshLightGeometry {
  UINT firstTriangle;
  UINT geometry;
  UINT light;
};
static_assert(sizeof(MeshLightGeometry) == 12);

// The entry of the search list (sorted by first triangle) that holds
// triangle `triangle`; the list's size when none does.
size_t meshLightGeometryOf(std::span<const MeshLightGeometry> list, UINT triangle);

// Luminance of a linear RGB value.
float luminanceOf(const float rgb[3]);

// RTXDI presampling layout: slots of two unsigned words each, the
// local-light tiles first, the environment tiles, then the ReGIR cells.
inline constexpr UINT kPresampleTileSize = 1024;
inline constexpr UINT kPresampleTileCount = 128;
inline constexpr UINT kRegirFirstSlot = 2 * kPresampleTileSize * kPresampleTileCount;
inline constexpr UINT kNoLight = 0xFFFFFFFF;

// A light index drawn from `powers` with probability proportional to its
// power, for `u` in [0, 1), with that probability; (kNoLight, 0) when the
// powers sum to nothing.
struct DrawnLight {
  UINT index;
  float probability;
};
DrawnLight drawLightFromPowers(std::span<const float> powers, float u);

// The coarsest level's powers, row by row: the first draw's choices, the
// same for every draw over one chain.
template <class Size, class Texel>
std::vector<float> powerChainTop(UINT levels, const Size& size, const Texel& texel) {
  if (levels == 0) return {};
  const UINT level = levels - 1;
  const std::array<UINT, 2> top = size(level);
  std::vector<float> powers(size_t{top[0]} * top[1]);
  for (size_t i = 0; i < powers.size(); ++i) {
    powers[i] = texel(level, static_cast<UINT>(i % top[0]), static_cast<UINT>(i / top[0]));
  }
  return powers;
}

// A light drawn from a power map's mip chain of `levels` levels, finest
// first, each coarser texel standing for the 2 x 2 (at an edge 2 x 1 or
// 1 x 2) texels below it in proportion to their sum: the coarsest level is
// drawn whole in proportion to its texels, then each finer level among the
// texels under the one drawn above, each draw with its own `random(level)`
// in [0, 1). The index is the finest texel's, row by row; the probability
// is the product of the draws', so it is the one the draw was made with
// whatever rounding the chain's means carry. `size(level)` gives a level's
// texels across and down, `texel(level, x, y)` one texel's power.
// `topPowers` is the coarsest level as powerChainTop reads it, read once for
// many draws.
template <class Size, class Texel, class Random>
DrawnLight drawLightFromPowerChain(UINT levels, std::span<const float> topPowers, const Size& size,
                                   const Texel& texel, const Random& random) {
  if (levels == 0) return {kNoLight, 0.0f};
  UINT level = levels - 1;
  const std::array<UINT, 2> top = size(level);
  const DrawnLight first = drawLightFromPowers(topPowers, random(level));
  if (first.index == kNoLight) return first;
  UINT x = first.index % top[0], y = first.index / top[0];
  double probability = first.probability;
  while (level-- > 0) {
    const std::array<UINT, 2> below = size(level);
    std::array<float, 4> children{};
    std::array<std::array<UINT, 2>, 4> places{};
    size_t count = 0;
    for (UINT dy = 0; dy < 2; ++dy) {
      for (UINT dx = 0; dx < 2; ++dx) {
        const UINT cx = 2 * x + dx, cy = 2 * y + dy;
        if (cx >= below[0] || cy >= below[1]) continue;
        places[count] = {cx, cy};
        children[count++] = texel(level, cx, cy);
      }
    }
    const DrawnLight child = drawLightFromPowers(std::span<const float>(children.data(), count), random(level));
    if (child.index == kNoLight) return child;
    x = places[child.index][0];
    y = places[child.index][1];
    probability *= child.probability;
  }
  return {y * size(0)[0] + x, static_cast<float>(probability)};
}

// The same, reading the coarsest level for this one draw.
template <class Size, class Texel, class Random>
DrawnLight drawLightFromPowerChain(UINT levels, const Size& size, const Texel& texel, const Random& random) {
  const std::vector<float> top = powerChainTop(levels, size, texel);
  return drawLightFromPowerChain(levels, std::span<const float>(top), size, texel, random);
}

// A uniform number in [0, 1) from three integers.
float presampleRandom(UINT frame, UINT slot, UINT salt);

}  // namespace gpu::shaders
