/*
 * Computes procedural and utility shading nodes for one shading point at a time. Each kernel wraps
 * its arguments in a Block, reads its parameters by fixed word offsets, and writes one result back
 * through that Block, keeping nothing between calls. Inputs that can be textured are read with
 * word 3 and a bit of their own, so offsets and bits must match the layout of the node's words.
 * addProceduralKernels puts the kernels in the caller's map under their call names.
 */
#include "procedural_kernels.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "node_block.h"

namespace gpu::shaders::node_kernels {

namespace {

// The texture coordinates from the uvwgen input at `offset`.
Color4 procUV(const Block& b, uint32_t offset, uint32_t flagWord, uint32_t bit) {
  if ((b.word(flagWord) & bit) != 0) return b.texture(offset, flagWord, bit, 3);
  const auto& uvw = b.point().uvw;
  return {uvw[0], uvw[1], uvw[2], 1.0f};
}

Color4 procGrey(float v) { return {v, v, v, 1.0f}; }

// An unweighted average, not a luminance: pure red gives 1/3, as pure blue does.
float procMean(const Color4& c) { return (c[0] + c[1] + c[2]) / 3.0f; }

void texWater(const ShadingEval& eval, uint32_t start, uint32_t base) {
  const Block b(eval, start, base);
  const int32_t nx = b.integer(17);
  const int32_t ny = b.integer(18);
  const uint32_t cells = b.listCount(19, 3);
  // The product is taken in 64 bits so that large sizes can't wrap round and pass the test. An
  // empty or too short grid gives opaque black instead of reads past the list.
  if (nx <= 0 || ny <= 0 || cells < static_cast<uint64_t>(nx) * static_cast<uint64_t>(ny)) {
    b.write({0, 0, 0, 1}, 4);
    return;
  }
  const Color4 uv = procUV(b, 4, 3, 1);
  const float x = uv[0] * static_cast<float>(nx);
  const float y = uv[1] * static_cast<float>(ny);
  const float fx = std::floor(x);
  const float fy = std::floor(y);
  const float tx = x - fx;
  const float ty = y - fy;
  // Tiles the grid in both directions. C++ remainders keep the dividend's sign, so with n = 4, -1
  // becomes 3, and 4, the neighbour of the last cell, becomes 0.
  const auto wrap = [](float v, int32_t n) {
    const int64_t i = static_cast<int64_t>(v) % n;
    return static_cast<uint32_t>(i < 0 ? i + n : i);
  };
  const uint32_t j0 = wrap(fx, nx), j1 = wrap(fx + 1, nx), i0 = wrap(fy, ny), i1 = wrap(fy + 1, ny);
  const auto at = [&](uint32_t i, uint32_t j, uint32_t c) {
    return b.listFloat(19, 3 * (j + i * static_cast<uint32_t>(nx)) + c);
  };
  Color4 out{0, 0, 0, 1};
  for (uint32_t c = 0; c < 3; ++c) {
    const float top = at(i0, j0, c) * (1 - tx) + at(i0, j1, c) * tx;
    const float bottom = at(i1, j0, c) * (1 - tx) + at(i1, j1, c) * tx;
    out[c] = top * (1 - ty) + bottom * ty;
  }
  const float choppy = b.number(12);
  out[0] *= choppy;
  out[1] *= choppy;
  out[2] *= b.number(8);
  b.write(out, 4);
}

// Sums cosine waves along one direction: s is the coordinate's projection on words 38 and 39, or 0
// everywhere when the divisor is 0.
void oceanTex(const ShadingEval& eval, uint32_t start, uint32_t base) {
  const Block b(eval, start, base);
  const Color4 uv = procUV(b, 8, 3, 2);
  const float metersPerUnit = b.number(47);
  const float along = uv[0] * b.number(38) + uv[1] * b.number(39);
  const float s = metersPerUnit != 0 ? along / metersPerUnit : 0.0f;
  const float time = b.number(51);
  // A wave needs three floats of list 33 and one word of list 35, so the shorter list sets the
  // count.
  const uint32_t components = std::min(b.listCount(33, 1) / 3, b.listCount(35, 1));
  double height = 0;
  for (uint32_t i = 0; i < components; ++i) {
    const float angularSpeed = b.listFloat(33, 3 * i);
    const float amplitude = b.listFloat(33, 3 * i + 1);
    const float k = b.listFloat(33, 3 * i + 2);
    // The whole 32-bit range spans one turn: 0x80000000 gives a phase of pi.
    const double phase = b.listWords(35)[i] * (2.0 * std::numbers::pi / 4294967296.0);
    height += amplitude * std::cos(k * s - angularSpeed * time + phase);
  }
  b.write(procGrey(b.number(42) * b.number(40) * static_cast<float>(height) + b.number(43)), 4);
}

void bezierCurve(const ShadingEval& eval, uint32_t start, uint32_t base) {
  const Block b(eval, start, base);
  const float x = b.scalar(4, 3, 1);
  const uint32_t samples = b.listCount(16, 1);
  const float minX = b.number(18);
  const float maxX = b.number(19);
  float v = x;
  // The negated test also catches NaN bounds. With no samples at all, x passes through unchanged.
  if (samples == 1 || (samples > 1 && !(maxX > minX))) {
    v = b.listFloat(16, 0);
  } else if (samples > 1) {
    const float at = std::clamp((x - minX) / (maxX - minX), 0.0f, 1.0f) * static_cast<float>(samples - 1);
    // Stopping at samples - 2 keeps i + 1 in the list. With 5 samples over 0 to 2, x = 0.75 gives
    // at = 1.5, halfway between samples 1 and 2; x = 2 gives i = 3, t = 1, the last sample.
    const auto i = std::min(static_cast<uint32_t>(at), samples - 2);
    const float t = at - static_cast<float>(i);
    v = b.listFloat(16, i) * (1 - t) + b.listFloat(16, i + 1) * t;
  }
  // std::clamp needs its bounds in order, so an upper bound below the lower one is raised to it.
  if (b.word(13)) v = std::clamp(v, b.number(14), std::max(b.number(14), b.number(15)));
  b.write(procGrey(v), 4);
}

void checker(const ShadingEval& eval, uint32_t start, uint32_t base) {
  const Block b(eval, start, base);
  const Color4 uv = procUV(b, 8, 3, 2);
  // Two cells per unit: (0.6, 0.2) gives 1 + 0, odd, so the second colour. Comparing with 0 also
  // works for negative cells, whose odd remainder is -1.
  const auto cell = static_cast<int64_t>(std::floor(2 * uv[0]) + std::floor(2 * uv[1]));
  b.write(cell % 2 == 0 ? b.texture(12, 3, 4, 4) : b.texture(16, 3, 8, 4), 4);
}

void floatCorrect(const ShadingEval& eval, uint32_t start, uint32_t base) {
  const Block b(eval, start, base);
  float v = b.scalar(4, 3, 1) * b.scalar(5, 3, 2) + b.scalar(6, 3, 4);
  const float gamma = b.scalar(7, 3, 8);
  // Skips the division by zero and the identity; negative values are held at 0, as a fractional
  // power of them would be NaN.
  if (gamma != 0 && gamma != 1) v = std::pow(std::max(v, 0.0f), 1.0f / gamma);
  if (b.integer(8) != 0) v = std::clamp(v, b.number(9), std::max(b.number(9), b.number(10)));
  b.write({v}, 1);
}

void floatMask(const ShadingEval& eval, uint32_t start, uint32_t base) {
  const Block b(eval, start, base);
  b.write({b.scalar(4, 3, 1) * (1.0f - std::clamp(b.scalar(5, 3, 2), 0.0f, 1.0f))}, 1);
}

void rgbTintMax(const ShadingEval& eval, uint32_t start, uint32_t base) {
  const Block b(eval, start, base);
  const Color4 c = b.texture(4, 3, 1, 4);
  Color4 out{0, 0, 0, c[3]};
  for (uint32_t channel = 0; channel < 3; ++channel) {
    // Adds up three tints, each weighted by one source channel: words 8 to 10 for red, 11 to 13
    // for green, 14 to 16 for blue.
    for (uint32_t tint = 0; tint < 3; ++tint) out[channel] += c[tint] * b.number(8 + 3 * tint + channel);
  }
  b.write(out, 4);
}

void texOutput(const ShadingEval& eval, uint32_t start, uint32_t base) {
  const Block b(eval, start, base);
  Color4 c = b.texture(8, 3, 2, 4);
  const Color4 mult = b.texture(19, 3, 8, 4);
  const Color4 offset = b.texture(23, 3, 16, 4);
  const Color4 outputMult = b.texture(13, 3, 4, 4);
  for (size_t i = 0; i < 3; ++i) {
    c[i] = c[i] * mult[i] + offset[i];
    if (b.word(27)) c[i] = 1.0f - c[i];
  }
  // Runs over alpha too, unlike the scale, offset and inversion above.
  for (size_t i = 0; i < 4; ++i) {
    c[i] *= outputMult[i];
    if (b.word(17)) c[i] = std::clamp(c[i], 0.0f, 1.0f);
  }
  // Alpha is taken from the finished colour, after scaling and clamping, and replaces the alpha
  // worked out so far.
  if (b.integer(28) == 1) c[3] = procMean(c);
  if (b.word(18)) {
    const float m = procMean(c);
    c = {m, m, m, c[3]};
  }
  b.write(c, 4);
}

}  // namespace

void addProceduralKernels(std::map<std::string, NodeKernel>& kernels) {
  // insert leaves a name already in the map with its existing kernel.
  kernels.insert({{"call_kelo_TexWater", texWater},
                  {"call_kelo_SklShaderOceanTex", oceanTex},
                  {"call_kelo_TexBezierCurve", bezierCurve},
                  {"call_kelo_TexChecker", checker},
                  {"call_kelo_TexFloatCorrect", floatCorrect},
                  {"call_kelo_TexFloatMask", floatMask},
                  {"call_kelo_TexRGBTintMax", rgbTintMax},
                  {"call_kelo_TexOutput", texOutput}});
}

}  // namespace gpu::shaders::node_kernels
