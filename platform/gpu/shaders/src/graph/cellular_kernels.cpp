/*
 * Shades three cell patterns from the distances to scattered points, one per unit cell of the
 * scaled texture space. Each kernel gets its coordinates, scales them and calls cellDistances,
 * then picks or blends colours from the nearest distance, the gap to the second nearest, or the
 * nearest point's hash. The gap falls to 0 where two points are equally far, which is what draws
 * lines between cells.
 */
#include "cellular_kernels.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <limits>

#include "node_block.h"
#include "noise_table_support.h"
#include "uvw_support.h"

namespace gpu::shaders::node_kernels {

namespace {

struct CellDistances {
  float f1 = std::numeric_limits<float>::infinity();
  float f2 = std::numeric_limits<float>::infinity();
  uint32_t nearestHash = 0;
};

// Searches the 27 cells around q for the two nearest points. Without a table the points sit at the
// cell centres and the hash is 0: q = (0.5, 0.5, 0.5) then gives f1 = 0 and f2 = 1.
CellDistances cellDistances(const uint32_t* table, const std::array<float, 3>& q, float jitter) {
  CellDistances d;
  std::array<int64_t, 3> home{};
  for (size_t a = 0; a < 3; ++a) {
    // Beyond float's integers (and for NaN) there are no cells to read.
    if (!(std::fabs(q[a]) < 1e15f)) return {0, 0, 0};
    // floor, not a plain cast, so that -0.2 falls in cell -1 rather than 0.
    home[a] = static_cast<int64_t>(std::floor(q[a]));
  }
  for (int64_t i = -1; i <= 1; ++i) {
    for (int64_t j = -1; j <= 1; ++j) {
      for (int64_t k = -1; k <= 1; ++k) {
        const std::array<int64_t, 3> c{home[0] + i, home[1] + j, home[2] + k};
        const uint32_t h = table ? noiseHash(table, c[0], c[1], c[2]) : 0;
        const std::array<float, 3> g = table ? noiseGradient(table, h) : std::array<float, 3>{};
        float r2 = 0.0f;
        for (size_t a = 0; a < 3; ++a) {
          const float e = static_cast<float>(c[a]) + 0.5f + 0.5f * jitter * g[a] - q[a];
          r2 += e * e;
        }
        const float r = std::sqrt(r2);
        if (r < d.f1) {
          // The old nearest moves down before it is replaced. On a tie the first point found keeps
          // its hash and f2 equals f1.
          d.f2 = d.f1;
          d.f1 = r;
          d.nearestHash = h;
        } else if (r < d.f2) {
          d.f2 = r;
        }
      }
    }
  }
  return d;
}

std::array<float, 3> cellOver(const std::array<float, 3>& p, float scale) {
  return {p[0] * scale, p[1] * scale, p[2] * scale};
}

// A size of 0 counts as 1, which avoids an infinite scale.
float cellInverse(float size) { return size == 0.0f ? 1.0f : 1.0f / size; }

// Where v lies between two thresholds, 0 to 1 (a step for an empty range).
float cellStep(float v, float from, float to) {
  return to > from ? std::clamp((v - from) / (to - from), 0.0f, 1.0f) : (v >= to ? 1.0f : 0.0f);
}

// TexCellular's flag word is 5: words 3 and 4 are its output and size.
constexpr TextureUvwWords kCellularUvwWords{5, 6, 1, 10, 2};

void cellular(const ShadingEval& eval, uint32_t start, uint32_t base) {
  const Block b(eval, start, base);
  // Output 3 (its distances) is three words; the colours four.
  const int size = b.word(4) == 3 ? 3 : 4;
  const std::optional<std::array<float, 3>> uvw = textureUvw(b, kCellularUvwWords, size);
  if (!uvw) return;
  const CellDistances d = cellDistances(b.noiseTable(), cellOver(*uvw, b.number(39)), 1.0f);
  if (size == 3) {
    b.write({d.f1, d.f2, d.f2 - d.f1}, 3);
    return;
  }
  const float v = (b.integer(29) == 0 ? d.f1 : d.f2 - d.f1) * b.number(40);
  const float low = b.number(30), middle = b.number(31), high = b.number(32);
  const Color4 centre = b.texture(14, 5, 4, 4), edge = b.texture(18, 5, 8, 4), background = b.texture(22, 5, 16, 4);
  // Two ramps meet at the edge colour: with thresholds 0, 0.5 and 1, v = 0.75 lies halfway from
  // edge to background.
  if (v < middle) {
    b.write(mixColors(centre, edge, cellStep(v, low, middle)), 4);
  } else {
    b.write(mixColors(edge, background, cellStep(v, middle, high)), 4);
  }
}

void granite(const ShadingEval& eval, uint32_t start, uint32_t base) {
  const Block b(eval, start, base);
  const std::optional<std::array<float, 3>> uvw = textureUvw(b);
  if (!uvw) return;
  const std::array<float, 3> q = cellOver(*uvw, cellInverse(b.scalar(28, 3, 64)));
  const CellDistances d = cellDistances(b.noiseTable(), q, b.scalar(32, 3, 1024));
  // Word 29 acts as a grain diameter: points at least half of it from the nearest centre take the
  // ground colour, so a diameter of 0 leaves no grains.
  if (d.f1 >= 0.5f * b.scalar(29, 3, 128)) {
    b.write(b.texture(24, 3, 32, 4), 4);
    return;
  }
  constexpr uint32_t kGraniteBits[] = {4, 8, 16};
  // The hash belongs to the cell, so a grain has one colour throughout: hash 7 picks 1, the colour
  // at word 16 with flag bit 8.
  const uint32_t pick = d.nearestHash % 3;
  b.write(b.texture(12 + 4 * pick, 3, kGraniteBits[pick], 4), 4);
}

void leather(const ShadingEval& eval, uint32_t start, uint32_t base) {
  const Block b(eval, start, base);
  const std::optional<std::array<float, 3>> uvw = textureUvw(b);
  if (!uvw) return;
  const std::array<float, 3> q = cellOver(*uvw, cellInverse(b.scalar(28, 3, 16)));
  const CellDistances d = cellDistances(b.noiseTable(), q, b.scalar(31, 3, 128));
  // A crease runs where the two nearest points are almost equally far; a word 33 of 0 turns
  // creases off.
  const bool crease = b.word(33) != 0 && d.f2 - d.f1 < b.scalar(32, 3, 256);
  b.write(crease ? multipliedColor(b, 23, 16, 8, 27) : multipliedColor(b, 20, 12, 4, 26), 4);
}

}  // namespace

// insert leaves a kernel already registered under one of these names in place.
void addCellularKernels(std::map<std::string, NodeKernel>& kernels) {
  kernels.insert({{"call_kelo_TexCellular", cellular},
                  {"call_kelo_TexGranite", granite},
                  {"call_kelo_TexLeather", leather}});
}

}  // namespace gpu::shaders::node_kernels
