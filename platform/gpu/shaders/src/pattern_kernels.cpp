/*
 * Procedural texture kernels for grid, bulge, cloth and swirl, registered by name through
 * addPatternKernels. Each reads its coordinates and parameters from a node block and writes one
 * colour back; the first three repeat per unit tile, while the swirl turns about a centre.
 */
#include "pattern_kernels.h"

#include <algorithm>
#include <cmath>

#include "node_block.h"
#include "uvw_support.h"

namespace gpu::shaders::node_kernels {

namespace {

// Floor keeps negative coordinates tiling evenly: -0.25 gives 0.75.
float patternFrac(float t) { return t - std::floor(t); }

// The distance of s from the nearer tile edge.
float patternEdge(float s) { return std::min(s, 1.0f - s); }

void grid(const ShadingEval& eval, uint32_t start, uint32_t base) {
  const Block b(eval, start, base);
  const std::array<float, 3> p = uvwInput(b, 8, 3, 2);
  // Half the width falls on either side of a tile border, so neighbouring tiles together draw the
  // full line.
  const bool line = patternEdge(patternFrac(p[0])) < 0.5f * b.scalar(20, 3, 16) ||
                    patternEdge(patternFrac(p[1])) < 0.5f * b.scalar(21, 3, 32);
  b.write(line ? b.texture(12, 3, 4, 4) : b.texture(16, 3, 8, 4), 4);
}

// Ramps from 0 at the edge to 1 at half the width: s = 0.125 with width 0.5 gives 0.5. The early
// return avoids dividing by zero.
float bulgeOf(float s, float width) {
  return width <= 0.0f ? 1.0f : std::clamp(patternEdge(s) / (0.5f * width), 0.0f, 1.0f);
}

void bulge(const ShadingEval& eval, uint32_t start, uint32_t base) {
  const Block b(eval, start, base);
  const std::array<float, 3> p = uvwInput(b, 8, 3, 2);
  const float g = bulgeOf(patternFrac(p[0]), b.number(12)) * bulgeOf(patternFrac(p[1]), b.number(13));
  b.write({g, g, g, 1.0f}, 4);
}

void cloth(const ShadingEval& eval, uint32_t start, uint32_t base) {
  const Block b(eval, start, base);
  const std::array<float, 3> p = uvwInput(b, 8, 3, 2);
  const bool alongU = std::fabs(patternFrac(p[1]) - 0.5f) < 0.5f * b.scalar(24, 3, 32);
  const bool alongV = std::fabs(patternFrac(p[0]) - 0.5f) < 0.5f * b.scalar(25, 3, 64);
  bool uOnTop = alongU;
  // Where threads cross, the tile sum's parity picks the upper one: tile (2, 1) sums to 3, so V is
  // on top.
  if (alongU && alongV) uOnTop = std::fmod(std::fabs(std::floor(p[0]) + std::floor(p[1])), 2.0f) == 0.0f;
  if (!alongU && !alongV) {
    b.write(b.texture(12, 3, 4, 4), 4);
  } else {
    b.write(uOnTop ? b.texture(16, 3, 8, 4) : b.texture(20, 3, 16, 4), 4);
  }
}

void swirl(const ShadingEval& eval, uint32_t start, uint32_t base) {
  const Block b(eval, start, base);
  const std::array<float, 3> p = uvwInput(b, 8, 3, 2);
  const float du = p[0] - b.number(24), dv = p[1] - b.number(25);
  // The twist grows with distance from the centre. Doubling the angle below makes two arms and
  // hides the jump of atan2.
  const float angle = std::atan2(dv, du) + b.number(27) * b.number(20) * std::hypot(du, dv);
  float t = 0.5f + 0.5f * std::sin(2.0f * angle);
  // Contrast is applied about 0.5 and clamped before the final scale.
  t = std::clamp(0.5f + (t - 0.5f) * b.number(21), 0.0f, 1.0f) * b.number(22);
  b.write(mixColors(b.texture(12, 3, 4, 4), b.texture(16, 3, 8, 4), t), 4);
}

}  // namespace

void addPatternKernels(std::map<std::string, NodeKernel>& kernels) {
  // insert keeps an entry already registered under the same name.
  kernels.insert(
      {{"call_kelo_TexGrid", grid}, {"call_kelo_TexBulge", bulge}, {"call_kelo_TexCloth", cloth},
       {"call_kelo_TexSwirl", swirl}});
}

}  // namespace gpu::shaders::node_kernels
