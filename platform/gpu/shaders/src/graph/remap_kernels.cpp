/*
 * Evaluates a curve-driven remap of a float or a colour. Input values are normalised by the input
 * range, looked up on a key curve, then scaled to the output range before the block's result is
 * written. The type word picks which curves are read, and the output id decides between one float
 * and four. The kernel reaches the evaluator through the name table filled at the end.
 */
#include "remap_kernels.h"

#include <algorithm>
#include <cmath>

#include "color_space.h"
#include "node_block.h"

namespace gpu::shaders::node_kernels {

namespace {

// The curve whose position, value and type lists start at `at`, at `at` + 3
// and at `at` + 6, with values of `size` floats.
Color4 curveAt(const Block& b, uint32_t at, int size, float x) {
  const uint32_t valueStride = size == 4 ? 4 : 1;
  // The shortest of the three lists sets the key count, so no list is read past its end and
  // surplus entries are ignored.
  const uint32_t keys = std::min({b.listCount(at, 1), b.listCount(at + 3, valueStride), b.listCount(at + 6, 1)});
  if (keys == 0) return {x, x, x, 1.0f};
  const auto position = [&](uint32_t i) { return b.listTexture(at, i, 1, 1)[0]; };
  const auto value = [&](uint32_t i) {
    Color4 v = b.listTexture(at + 3, i, valueStride, size);
    if (size == 1) v = {v[0], v[0], v[0], 1.0f};
    return v;
  };
  if (x <= position(0)) return value(0);
  // Stops at the last key before the first position beyond x, so among equal positions the later
  // key wins. With keys at 0, 0.5 and 1, x = 0.625 gives i = 1 and t = 0.25, which smoothing turns
  // into 0.15625.
  uint32_t i = 0;
  while (i + 1 < keys && position(i + 1) <= x) ++i;
  if (i + 1 == keys) return value(i);
  const float span = position(i + 1) - position(i);
  float t = span > 0.0f ? (x - position(i)) / span : 0.0f;
  const auto type = static_cast<int32_t>(b.listWords(at + 6)[i]);
  if (type == 0) t = 0.0f;
  if (type == 2 || type == 3) t = t * t * (3.0f - 2.0f * t);
  return mixColors(value(i), value(i + 1), t);
}

void remap(const ShadingEval& eval, uint32_t start, uint32_t base) {
  const Block b(eval, start, base);
  // A connected bound is read from the word after its plain number, with its bit in word 5.
  const auto either = [&b](uint32_t plain, uint32_t bit) {
    return (b.word(5) & bit) ? b.scalar(plain + 1, 5, bit) : b.number(plain);
  };
  const float low = either(14, 8), high = either(16, 16);
  const float outLow = b.number(18), outHigh = b.number(19);
  // Nothing is clamped here: values outside the range reach the curve, which holds its end values.
  // A reversed range still divides and so flips the input.
  const auto in = [&](float v) { return high != low ? (v - low) / (high - low) : v; };
  const auto out = [&](float y) { return outLow + y * (outHigh - outLow); };
  const int32_t type = b.integer(6);
  Color4 result{0, 0, 0, 1};
  if (type == 0) {
    const float x = in(b.scalar(7, 5, 1));
    if (b.outputId() == 1) {
      b.write({out(curveAt(b, 20, 1, x)[0])}, 1);
      return;
    }
    result = curveAt(b, 28, 4, x);
    // The output range applies to colour only; alpha stays as the curve gave it.
    for (size_t i = 0; i < 3; ++i) result[i] = out(result[i]);
  } else if (type == 1 || type == 2) {
    const Color4 c = b.texture(8, 5, 2, 4);
    Color4 channels = c;
    if (type == 2) {
      channels = rgbToHsv(c);
      // Hue is divided by 360 so its curve works on the same scale as saturation and value; it is
      // multiplied back before the conversion to RGB.
      channels[0] /= 360.0f;
    }
    // The channel curves lie 8 words apart: 36, 44 and 52 for type 1, 60, 68 and 76 for type 2.
    const uint32_t first = type == 1 ? 36 : 60;
    for (uint32_t i = 0; i < 3; ++i) channels[i] = out(curveAt(b, first + 8 * i, 1, in(channels[i]))[0]);
    if (type == 2) channels = hsvToRgb({360.0f * channels[0], channels[1], channels[2], c[3]});
    result = {channels[0], channels[1], channels[2], c[3]};
  }
  if (b.outputId() == 1) {
    b.write({result[0]}, 1);
    return;
  }
  b.write(result, 4);
}

}  // namespace

void addRemapKernels(std::map<std::string, NodeKernel>& kernels) {
  kernels.insert({{"call_kelo_TexRemap", remap}});
}

}  // namespace gpu::shaders::node_kernels
