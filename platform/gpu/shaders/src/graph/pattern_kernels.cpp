/*
 * Draws repeating patterns by finding where a point falls within its tile and choosing or mixing
 * colours from that. Each kernel reads its parameters through a Block and stops early when
 * textureUvw gives no point. The simpler patterns work on the fractional part of u and v, while
 * the brick-like one walks prepared lists of row heights and tile widths with tileSpanAt.
 * addPatternKernels adds them to the map by callable name.
 */
#include "pattern_kernels.h"

#include <algorithm>
#include <cmath>
#include <optional>

#include "node_block.h"
#include "uvw_support.h"

namespace gpu::shaders::node_kernels {

namespace {

// Using floor keeps the pattern continuous below zero: -0.25 gives 0.75.
float patternFrac(float t) { return t - std::floor(t); }

// The distance of s from the nearer tile edge.
float patternEdge(float s) { return std::min(s, 1.0f - s); }

void grid(const ShadingEval& eval, uint32_t start, uint32_t base) {
  const Block b(eval, start, base);
  const std::optional<std::array<float, 3>> uvw = textureUvw(b);
  if (!uvw) return;
  const std::array<float, 3> p = *uvw;
  // Either axis alone is enough to draw a line. With a width of 0.1, u = 2.97 is 0.03 from its
  // tile edge, under 0.05, so it is on the line.
  const bool line = patternEdge(patternFrac(p[0])) < 0.5f * b.scalar(20, 3, 16) ||
                    patternEdge(patternFrac(p[1])) < 0.5f * b.scalar(21, 3, 32);
  b.write(line ? b.texture(12, 3, 4, 4) : b.texture(16, 3, 8, 4), 4);
}

float bulgeOf(float s, float width) {
  // The width is tested before it divides. A width of 0.2 at s 0.05 gives 0.5; above 1 the peak
  // falls short of 1, since the edge distance is at most 0.5.
  return width <= 0.0f ? 1.0f : std::clamp(patternEdge(s) / (0.5f * width), 0.0f, 1.0f);
}

void bulge(const ShadingEval& eval, uint32_t start, uint32_t base) {
  const Block b(eval, start, base);
  const std::optional<std::array<float, 3>> uvw = textureUvw(b);
  if (!uvw) return;
  const std::array<float, 3> p = *uvw;
  const float g = bulgeOf(patternFrac(p[0]), b.number(12)) * bulgeOf(patternFrac(p[1]), b.number(13));
  b.write({g, g, g, 1.0f}, 4);
}

void cloth(const ShadingEval& eval, uint32_t start, uint32_t base) {
  const Block b(eval, start, base);
  const std::optional<std::array<float, 3>> uvw = textureUvw(b);
  if (!uvw) return;
  const std::array<float, 3> p = *uvw;
  const bool alongU = std::fabs(patternFrac(p[1]) - 0.5f) < 0.5f * b.scalar(24, 3, 32);
  const bool alongV = std::fabs(patternFrac(p[0]) - 0.5f) < 0.5f * b.scalar(25, 3, 64);
  bool uOnTop = alongU;
  // The parity of the tile sum alternates the top thread like a checkerboard: tile (2, 3) sums to
  // 5, so the v thread covers the u thread there.
  if (alongU && alongV) uOnTop = std::fmod(std::fabs(std::floor(p[0]) + std::floor(p[1])), 2.0f) == 0.0f;
  if (!alongU && !alongV) {
    b.write(b.texture(12, 3, 4, 4), 4);
  } else {
    b.write(uOnTop ? b.texture(16, 3, 8, 4) : b.texture(20, 3, 16, 4), 4);
  }
}

void swirl(const ShadingEval& eval, uint32_t start, uint32_t base) {
  const Block b(eval, start, base);
  const std::optional<std::array<float, 3>> uvw = textureUvw(b);
  if (!uvw) return;
  const std::array<float, 3> p = *uvw;
  const float du = p[0] - b.number(24), dv = p[1] - b.number(25);
  const float angle = std::atan2(dv, du) + b.number(27) * b.number(20) * std::hypot(du, dv);
  // Doubling the angle gives two arms and also hides the jump of a full turn that atan2 makes
  // across the negative u axis.
  float t = 0.5f + 0.5f * std::sin(2.0f * angle);
  // The amount is applied after the clamp and so caps the mix: t 0.9 with contrast 2 clamps to 1,
  // and an amount of 0.6 leaves 0.6.
  t = std::clamp(0.5f + (t - 0.5f) * b.number(21), 0.0f, 1.0f) * b.number(22);
  b.write(mixColors(b.texture(12, 3, 4, 4), b.texture(16, 3, 8, 4), t), 4);
}

// The index of the span of `widths` (each times `scale`, from `first` to
// `last`) holding x, and where that span starts and ends; false when x lies
// past them.
struct TileSpan {
  uint32_t index = 0;
  float from = 0, to = 0;
};

// Adds up scaled widths until one passes x; span is set only on success. Entries 2 and 3 at scale
// 0.5 end at 1 and 2.5, so x 1.2 falls in the second, from 1 to 2.5. The last index is inclusive,
// and the list's length also bounds the walk.
bool tileSpanAt(const Block& b, uint32_t list, uint32_t first, uint32_t last, float scale, float x, TileSpan& span) {
  float at = 0.0f;
  for (uint32_t i = first; i <= last && i < b.listCount(list, 1); ++i) {
    const float next = at + b.listFloat(list, i) * scale;
    if (x < next) {
      span = {i, at, next};
      return true;
    }
    at = next;
  }
  return false;
}

// TexBerconTile's flag word is 6, its nouvw_color at 7 and uvwgen at 11.
constexpr TextureUvwWords kBerconTileUvwWords{6, 7, 1, 11, 2};

void berconTile(const ShadingEval& eval, uint32_t start, uint32_t base) {
  const Block b(eval, start, base);
  const std::optional<std::array<float, 3>> uvw = textureUvw(b, kBerconTileUvwWords);
  if (!uvw) return;
  const Color4 tile{b.number(16), b.number(17), b.number(18), 1.0f};
  const Color4 mortar{b.number(19), b.number(20), b.number(21), 1.0f};
  // The list holds pairs, and the first pair describes the rows themselves, so this count is one
  // more than the number of tile rows. Hence the minimum of 2 below.
  const uint32_t rows = b.listCount(77, 1) / 2;
  const float tileWidth = b.number(31), tileHeight = b.number(32);
  const float height = b.listCount(75, 1) > 0 ? b.listFloat(75, 0) * tileHeight : 0.0f;
  if (b.integer(30) == 1 || rows < 2 || !(height > 0.0f) || b.listCount(73, 1) < rows) {
    b.write(tile, 4);
    return;
  }
  std::array<float, 3> q = *uvw;
  if (b.number(29) != 0.0f) {
    q[0] /= b.number(29);
    q[1] /= b.number(29);
  }
  // Word 0 and 1: the rows' first and last height; then each row's first
  // and last tile width.
  const auto bound = [&b](uint32_t i) { return static_cast<int32_t>(b.listWords(77)[i]); };
  // Floor wraps v into one repeat of the pattern, for negative v as well. The earlier test that
  // height is positive makes the division valid.
  const float y = q[1] - height * std::floor(q[1] / height);
  TileSpan row, column;
  if (bound(0) < 0 || bound(1) < bound(0) ||
      !tileSpanAt(b, 79, static_cast<uint32_t>(bound(0)), static_cast<uint32_t>(bound(1)), tileHeight, y, row)) {
    b.write(tile, 4);
    return;
  }
  // row.index points into the shared list 79, so subtracting the first row's index gives the row's
  // ordinal. Slot 0 of list 75 is the total height, which is why row r reads slot 1 + r.
  const uint32_t r = row.index - static_cast<uint32_t>(bound(0));
  if (1 + r >= rows || 1 + r >= b.listCount(75, 1)) {
    b.write(tile, 4);
    return;
  }
  const float width = b.listFloat(75, 1 + r) * tileWidth;
  // Row r's pair follows the leading one: r = 1 reads words 4 and 5. The signs are checked before
  // the casts to unsigned.
  const int32_t first = bound(2 + 2 * r), last = bound(3 + 2 * r);
  float x = q[0] + b.listFloat(73, 1 + r) * tileWidth;
  if (width > 0.0f) x -= width * std::floor(x / width);
  if (first < 0 || last < first ||
      !tileSpanAt(b, 79, static_cast<uint32_t>(first), static_cast<uint32_t>(last), tileWidth, x, column)) {
    b.write(tile, 4);
    return;
  }
  // Half the joint width is taken from each side, so two neighbouring tiles together show the full
  // width.
  const bool edge = std::min(x - column.from, column.to - x) < 0.5f * b.number(33) ||
                    std::min(y - row.from, row.to - y) < 0.5f * b.number(34);
  b.write(edge ? mortar : tile, 4);
}

}  // namespace

void addPatternKernels(std::map<std::string, NodeKernel>& kernels) {
  kernels.insert(
      {{"call_kelo_TexGrid", grid}, {"call_kelo_TexBulge", bulge}, {"call_kelo_TexCloth", cloth},
       {"call_kelo_TexSwirl", swirl}, {"call_kelo_TexBerconTile", berconTile}});
}

}  // namespace gpu::shaders::node_kernels
