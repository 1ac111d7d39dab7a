/*
 * Evaluates the colour conversion and correction nodes for the preview. A kernel wraps its node's
 * words in a Block, reads numbers and flags by word offset and textures by offset, flag word and
 * bit, changes a local Color4 and writes it back through the same Block. The two larger correction
 * kernels take their input from correctionSource, and work on hue goes through the HSV
 * conversions. The kernels keep no state between calls, but their offsets and bits must agree with
 * the node's word layout.
 */
#include "color_kernels.h"

#include <algorithm>
#include <cmath>

#include "color_space.h"
#include "node_block.h"

namespace gpu::shaders::node_kernels {

namespace {

// (hue in degrees, saturation, lightness) of an RGB colour; alpha kept.
Color4 rgbToHsl(const Color4& rgb) {
  // (0.8, 0.4, 0.4) gives l = 0.6, range 0.4 and s = 0.4 / (1 − 0.2) = 0.5. The range test also
  // keeps black and white, whose divisor is 0, from giving 0 / 0.
  const float high = std::max({rgb[0], rgb[1], rgb[2]}), low = std::min({rgb[0], rgb[1], rgb[2]});
  const float l = 0.5f * (high + low), range = high - low;
  const float s = range == 0.0f ? 0.0f : range / (1.0f - std::fabs(2.0f * l - 1.0f));
  return {rgbToHsv(rgb)[0], s, l, rgb[3]};
}

// Inverse of rgbToHsl: (0, 0.5, 0.6) has chroma 0.8 × 0.5 = 0.4, so v = 0.8 and the HSV saturation
// is 0.4 / 0.8 = 0.5, which leads back to (0.8, 0.4, 0.4).
Color4 hslToRgb(const Color4& hsl) {
  const float l = hsl[2], chroma = (1.0f - std::fabs(2.0f * l - 1.0f)) * hsl[1];
  // Through the HSV form of the same colour: value l + chroma / 2.
  const float v = l + 0.5f * chroma;
  return hsvToRgb({hsl[0], v > 0.0f ? chroma / v : 0.0f, v, hsl[3]});
}

// Each colour channel its mean with `mono`, inverted with `invert`, then
// clamped to [low, high] and with `normalize` stretched over [0, 1].
void correctionSteps(Color4& c, bool mono, bool invert, bool clamp, float low, float high, bool normalize) {
  if (mono) c[0] = c[1] = c[2] = (c[0] + c[1] + c[2]) / 3.0f;
  // Inversion comes before the clamp, so the limits apply to the inverted value: 0.3 becomes 0.7,
  // then 0.6 within [0.2, 0.6], and 1 once normalized. Alpha is not touched.
  for (size_t i = 0; i < 3; ++i) {
    if (invert) c[i] = 1.0f - c[i];
    if (clamp) {
      c[i] = std::min(std::max(c[i], low), high);
      // Normalizing happens only together with clamping, and an empty range is left alone because
      // it would divide by 0.
      if (normalize && high > low) c[i] = (c[i] - low) / (high - low);
    }
  }
}

// x^(1 / gamma) on the part above 0; x itself for gamma 0 or 1.
float inverseGamma(float x, float gamma) {
  // Gamma 0 would divide by 0, and gamma 1 returns early so that negative values survive.
  // Otherwise the base is cut at 0, since a fractional power of a negative number is NaN.
  return gamma == 0.0f || gamma == 1.0f ? x : std::pow(std::max(x, 0.0f), 1.0f / gamma);
}

void hsvToRgbNode(const ShadingEval& eval, uint32_t start, uint32_t base) {
  const Block b(eval, start, base);
  b.write(hsvToRgb(b.texture(5, 4, 1, 4)), 4);
}

void rgbToHsvNode(const ShadingEval& eval, uint32_t start, uint32_t base) {
  const Block b(eval, start, base);
  b.write(rgbToHsv(b.texture(5, 4, 1, 4)), 4);
}

void setRange(const ShadingEval& eval, uint32_t start, uint32_t base) {
  const Block b(eval, start, base);
  const Color4 v = b.texture(5, 4, 1, 4), oldMin = b.texture(9, 4, 2, 4), oldMax = b.texture(13, 4, 4, 4);
  const Color4 newMin = b.texture(17, 4, 8, 4), newMax = b.texture(21, 4, 16, 4);
  Color4 out;
  for (size_t i = 0; i < 4; ++i) {
    const float span = oldMax[i] - oldMin[i];
    // Nothing is clamped, so values outside the old range extrapolate: from [0, 2] to [10, 20],
    // 0.5 gives 12.5 and 3 gives 25. A reversed range works too, as only a span of exactly 0 is
    // special. Alpha is mapped like the colours.
    out[i] = span == 0.0f ? newMin[i] : newMin[i] + (v[i] - oldMin[i]) / span * (newMax[i] - newMin[i]);
  }
  b.write(out, 4);
}

void mayaContrast(const ShadingEval& eval, uint32_t start, uint32_t base) {
  const Block b(eval, start, base);
  Color4 c = b.texture(4, 3, 1, 4);
  const Color4 contrast = b.texture(8, 3, 2, 4), bias = b.texture(12, 3, 4, 4);
  for (size_t i = 0; i < 3; ++i) {
    const float x = std::clamp(c[i], 0.0f, 1.0f), k = bias[i];
    // Both curves below divide by k or 1 − k, so a bias at or beyond the ends leaves just the
    // clamped input.
    if (k <= 0.0f || k >= 1.0f) {
      c[i] = x;
    } else if (x < k) {
      // The two curves meet at 0.5 where x equals k. With bias 0.5 and contrast 2, x = 0.25 gives
      // 0.125 and x = 0.75 gives 0.875.
      c[i] = 0.5f * std::pow(x / k, contrast[i]);
    } else {
      c[i] = 1.0f - 0.5f * std::pow((1.0f - x) / (1.0f - k), contrast[i]);
    }
  }
  b.write(c, 4);
}

void mayaConversion(const ShadingEval& eval, uint32_t start, uint32_t base) {
  const Block b(eval, start, base);
  const float v = b.scalar(6, 5, 1) * b.number(7);
  if (b.outputId() == 1) {
    b.write({v}, 1);
  } else {
    b.write({v, v, v, 1.0f}, 4);
  }
}

void maxGamma(const ShadingEval& eval, uint32_t start, uint32_t base) {
  const Block b(eval, start, base);
  Color4 c = b.texture(4, 3, 1, 4);
  const float gamma = b.number(10);
  for (size_t i = 0; i < 3; ++i) {
    c[i] *= b.number(8);
    // The power sees the multiplied value: 0.5 with multiplier 0.5 and gamma 2 gives 0.0625.
    // Negative values are cut to 0 only on this path.
    if (b.integer(9) == 1 && gamma > 0.0f) c[i] = std::pow(std::max(c[i], 0.0f), gamma);
  }
  b.write(c, 4);
}

void combineColorLightMtl(const ShadingEval& eval, uint32_t start, uint32_t base) {
  const Block b(eval, start, base);
  // A connected texture brings its own alpha, while the plain colour has three words and takes
  // alpha 1. The multiplier leaves alpha alone.
  Color4 c = (b.word(3) & 1u) ? b.texture(7, 3, 1, 4) : Color4{b.number(4), b.number(5), b.number(6), 1.0f};
  for (size_t i = 0; i < 3; ++i) c[i] *= b.number(11);
  b.write(c, 4);
}

void colorCorrect(const ShadingEval& eval, uint32_t start, uint32_t base) {
  const Block b(eval, start, base);
  Color4 c = b.texture(4, 3, 1, 4);
  float alpha = b.scalar(8, 3, 2);
  // Divides by the separate alpha input, not by the texture's own alpha, and before that input is
  // corrected further down.
  if (b.scalar(9, 3, 4) != 0.0f && alpha > 0.0f) {
    for (size_t i = 0; i < 3; ++i) c[i] /= alpha;
  }
  const float hueShift = b.scalar(11, 3, 16), satGain = b.scalar(12, 3, 32), valGain = b.scalar(13, 3, 64);
  // Neutral settings skip the round trip because it does not return every colour: (−0.1, −0.2,
  // −0.3) has saturation 0 in rgbToHsv and would come back as −0.1 in all three channels.
  if (hueShift != 0.0f || satGain != 1.0f || valGain != 1.0f) {
    Color4 hsv = rgbToHsv(c);
    // The sum may leave [0, 360), as hsvToRgb wraps the hue.
    hsv[0] += 360.0f * hueShift;
    hsv[1] *= satGain;
    hsv[2] *= valGain;
    c = hsvToRgb(hsv);
  }
  const Color4 gain = b.texture(14, 3, 128, 4), offset = b.texture(18, 3, 256, 4), gamma = b.texture(22, 3, 512, 4);
  const bool clampColor = b.scalar(26, 3, 1024) != 0.0f;
  const Color4 low = b.texture(27, 3, 2048, 4), high = b.texture(31, 3, 4096, 4);
  for (size_t i = 0; i < 3; ++i) {
    c[i] = inverseGamma(c[i] * gain[i] + offset[i], gamma[i]);
    // With low above high this form yields high, where std::clamp would be undefined.
    if (clampColor) c[i] = std::min(std::max(c[i], low[i]), high[i]);
  }
  alpha = inverseGamma(alpha * b.scalar(35, 3, 8192) + b.scalar(36, 3, 16384), b.scalar(37, 3, 32768));
  if (b.scalar(38, 3, 65536) != 0.0f) alpha = std::min(std::max(alpha, b.scalar(39, 3, 131072)), b.scalar(40, 3, 262144));
  // Premultiplies by the corrected alpha, so this has to follow the alpha's gain, gamma and clamp.
  if (b.scalar(10, 3, 8) != 0.0f) {
    for (size_t i = 0; i < 3; ++i) c[i] *= alpha;
  }
  c[3] = alpha;
  b.write(c, 4);
}

void userColor(const ShadingEval& eval, uint32_t start, uint32_t base) {
  const Block b(eval, start, base);
  b.write(b.texture(7, 4, 1, 4), 4);
}

// The texture map when connected, else the source colour.
Color4 correctionSource(const Block& b) {
  // The texture has its own words from 8 on; words 4 to 7 hold the plain colour, alpha included.
  if (b.word(3) & 1u) return b.texture(8, 3, 1, 4);
  return {b.number(4), b.number(5), b.number(6), b.number(7)};
}

// Runs its stages in a fixed order, each on the result of the one before and each behind its own
// switch: preprocess, HSL, HSV, channel mixing, postprocess. With every switch off the source
// passes through unchanged.
void colorCorrectNode(const ShadingEval& eval, uint32_t start, uint32_t base) {
  const Block b(eval, start, base);
  Color4 c = correctionSource(b);
  if (b.word(12)) {
    if (b.word(18) && c[3] > 0.0f) {
      for (size_t i = 0; i < 3; ++i) c[i] /= c[3];
    }
    for (size_t i = 0; i < 3; ++i) {
      // Contrast pivots on 0.5, and brightness is added before the gamma: 0.7 with contrast 2 and
      // brightness 0.1 becomes 0.4 + 0.5 + 0.1 = 1.
      c[i] = inverseGamma((c[i] - 0.5f) * b.number(14) + 0.5f + b.number(13), b.number(15));
    }
    correctionSteps(c, b.word(16), b.word(17), b.word(19), b.number(20), b.number(21), b.word(22));
  }
  // Hue (degrees) × (1 + gain) + offset, the others × gain + offset.
  const auto adjust = [&b](Color4 x, uint32_t offset, uint32_t bit) {
    x[0] = x[0] * (1.0f + b.scalar(offset + 1, 3, bit << 1)) + b.scalar(offset, 3, bit);
    x[1] = x[1] * b.scalar(offset + 3, 3, bit << 3) + b.scalar(offset + 2, 3, bit << 2);
    x[2] = x[2] * b.scalar(offset + 5, 3, bit << 5) + b.scalar(offset + 4, 3, bit << 4);
    return x;
  };
  if (b.word(23)) c = hslToRgb(adjust(rgbToHsl(c), 24, 2));
  if (b.word(30)) c = hsvToRgb(adjust(rgbToHsv(c), 31, 128));
  if (b.word(37)) {
    // Channels are picked from a copy, so that swapping red and blue does not read a channel
    // already overwritten.
    const Color4 in = c;
    for (uint32_t i = 0; i < 4; ++i) {
      const int32_t pick = b.integer(38 + 3 * i);
      const float source = pick >= 1 && pick <= 4 ? in[static_cast<size_t>(pick - 1)] : in[i];
      // Each channel has three words (pick, offset, gain) and two bits. Blue, i = 2, uses words 44
      // to 46 with bits 131072 for the offset and 262144 for the gain.
      c[i] = source * b.scalar(40 + 3 * i, 3, 16384u << (2 * i)) + b.scalar(39 + 3 * i, 3, 8192u << (2 * i));
    }
    if (b.word(50)) {
      for (size_t i = 0; i < 3; ++i) c[i] *= c[3];
    }
  }
  if (b.word(51)) correctionSteps(c, b.word(52), b.word(53), b.word(54), b.number(55), b.number(56), b.word(57));
  b.write(c, 4);
}

// One rewired channel: 0-3 red, green, blue, alpha; 4-7 the same inverted;
// 8 the mean colour; 9 one; any other zero.
float rewire(const Color4& c, int32_t pick) {
  // Pick 6, for example, gives 1 − blue. Negative picks fall through to zero, and the mean leaves
  // alpha out.
  if (pick >= 0 && pick < 4) return c[static_cast<size_t>(pick)];
  if (pick >= 4 && pick < 8) return 1.0f - c[static_cast<size_t>(pick - 4)];
  if (pick == 8) return (c[0] + c[1] + c[2]) / 3.0f;
  return pick == 9 ? 1.0f : 0.0f;
}

void colorCorrectionNode(const ShadingEval& eval, uint32_t start, uint32_t base) {
  const Block b(eval, start, base);
  const Color4 source = correctionSource(b);
  Color4 c;
  for (uint32_t i = 0; i < 4; ++i) c[i] = rewire(source, b.integer(12 + i));
  if (b.word(48)) {
    Color4 hsv = rgbToHsv(c);
    const float tint = b.number(22);
    hsv[0] = hsv[0] + b.number(16);
    // A plain linear blend of degrees, not the shorter way round the circle: hue 350 with tint 10
    // at strength 0.5 gives 180.
    hsv[0] = hsv[0] * (1.0f - tint) + b.number(47) * tint;
    hsv[1] *= 1.0f + b.number(17);
    c = hsvToRgb(hsv);
  }
  if (b.integer(23) == 0) {
    for (size_t i = 0; i < 3; ++i) c[i] = (c[i] - 0.5f) * b.number(25) + 0.5f + b.number(24);
  } else {
    for (uint32_t i = 0; i < 3; ++i) {
      // A channel with its own flag takes all four settings from its own words; none is mixed with
      // the shared ones.
      const bool own = b.word(31 + i) != 0;
      const float gain = own ? b.number(50 + i) : b.number(49);
      const float invGamma = own ? b.number(54 + i) : b.number(53);
      const float invPivot = own ? b.number(58 + i) : b.number(57);
      const float offset = own ? b.number(43 + i) : b.number(30);
      // A negative base marks an exposure that has none.
      if (gain < 0.0f) continue;
      float x = c[i] * gain;
      // The pivot stays fixed: with invPivot 2, x = 0.5 becomes 1 before the power and 0.5 after
      // the division, whatever invGamma is. An invPivot of 0 would divide by 0, so it turns the
      // power off.
      if (invPivot != 0.0f) x = std::pow(std::max(x * invPivot, 0.0f), invGamma) / invPivot;
      c[i] = x + offset;
    }
  }
  b.write(c, 4);
}

}  // namespace

void addColorKernels(std::map<std::string, NodeKernel>& kernels) {
  // Inserting does not replace a kernel already stored under the same name.
  kernels.insert({{"call_kelo_TexHSVToRGB", hsvToRgbNode},
                  {"call_kelo_TexRGBToHSV", rgbToHsvNode},
                  {"call_kelo_TexSetRange", setRange},
                  {"call_kelo_TexMayaContrast", mayaContrast},
                  {"call_kelo_TexMayaConversion", mayaConversion},
                  {"call_kelo_TexMaxGamma", maxGamma},
                  {"call_kelo_TexCombineColorLightMtl", combineColorLightMtl},
                  {"call_kelo_TexColorCorrect", colorCorrect},
                  {"call_kelo_TexUserColor", userColor},
                  {"call_kelo_ColorCorrect", colorCorrectNode},
                  {"call_kelo_ColorCorrection", colorCorrectionNode}});
}

}  // namespace gpu::shaders::node_kernels
