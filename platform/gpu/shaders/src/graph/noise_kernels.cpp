/*
 * Turns one gradient-noise lookup over the device's table into the colours of the noise texture
 * nodes. Each kernel wraps its node's words in a Block, asks textureUvw for a point and returns at
 * once when there is none. It then moves that point into noise space, reduces one or more octaves
 * to a scalar t, and writes a colour mix or a grey. The kernels keep no state between calls, so
 * they may run in any order once addNoiseKernels has put them in the map.
 */
#include "noise_kernels.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <numbers>

#include "node_block.h"
#include "noise_table_support.h"
#include "uvw_support.h"

namespace gpu::shaders::node_kernels {

namespace {

using NoisePoint = std::array<float, 3>;

constexpr int32_t kNoiseMaxOctaves = 16;

// The curve has zero first and second derivatives at 0 and 1, so neighbouring cells join without
// visible creases. It maps 0 to 0, 0.5 to 0.5 and 1 to 1.
float noiseFade(float t) { return t * t * t * (t * (t * 6.0f - 15.0f) + 10.0f); }

float gradientNoise(const uint32_t* table, const NoisePoint& p) {
  if (!table) return 0.0f;
  std::array<int64_t, 3> cell{};
  NoisePoint f{}, w{};
  for (size_t a = 0; a < 3; ++a) {
    // Beyond float's integers (and for NaN) there is no lattice to read.
    if (!(std::fabs(p[a]) < 1e15f)) return 0.0f;
    // Floor, not a truncating cast, picks the cell, so negative coordinates work too: -0.25 gives
    // cell -1 and offset 0.75. The range test above must come first, because converting NaN or a
    // huge float to an integer is undefined.
    const float floor = std::floor(p[a]);
    cell[a] = static_cast<int64_t>(floor);
    f[a] = p[a] - floor;
    w[a] = noiseFade(f[a]);
  }
  float corners[8];
  for (int c = 0; c < 8; ++c) {
    // The bits of c choose the corner: bit 0 steps in x, bit 1 in y, bit 2 in z, so c = 5 is
    // corner (1, 0, 1). The blends below depend on this numbering.
    const int64_t dx = c & 1, dy = (c >> 1) & 1, dz = (c >> 2) & 1;
    const std::array<float, 3> g = noiseGradient(table, noiseHash(table, cell[0] + dx, cell[1] + dy, cell[2] + dz));
    corners[c] = g[0] * (f[0] - static_cast<float>(dx)) + g[1] * (f[1] - static_cast<float>(dy)) +
                 g[2] * (f[2] - static_cast<float>(dz));
  }
  const auto lerp = [](float a, float b, float t) { return a + (b - a) * t; };
  // Each pair differs only in x. The four results are then blended in y and finally in z.
  const float x00 = lerp(corners[0], corners[1], w[0]), x10 = lerp(corners[2], corners[3], w[0]);
  const float x01 = lerp(corners[4], corners[5], w[0]), x11 = lerp(corners[6], corners[7], w[0]);
  return lerp(lerp(x00, x10, w[1]), lerp(x01, x11, w[1]), w[2]);
}

NoisePoint noiseScaled(const NoisePoint& p, float s) { return {p[0] * s, p[1] * s, p[2] * s}; }

// Truncates the count and holds it within 1 to 16: 3.9 gives 3, 0 gives 1, 40 gives 16, and NaN or
// infinity counts as 1. The lower bound also keeps fractalNoise from dividing by a zero weight.
int32_t noiseOctaves(float count) {
  return std::clamp(static_cast<int32_t>(std::isfinite(count) ? count : 1.0f), 1, kNoiseMaxOctaves);
}

// Σ 0.5^i noise(2^i p) / Σ 0.5^i, of |noise| for turbulence.
float fractalNoise(const uint32_t* table, const NoisePoint& p, int32_t octaves, bool turbulence) {
  float sum = 0.0f, weight = 0.0f, amplitude = 1.0f, frequency = 1.0f;
  for (int32_t i = 0; i < octaves; ++i) {
    const float n = gradientNoise(table, noiseScaled(p, frequency));
    sum += amplitude * (turbulence ? std::fabs(n) : n);
    // Dividing by the summed amplitudes keeps the range independent of the octave count; three
    // octaves weigh 1 + 0.5 + 0.25 = 1.75.
    weight += amplitude;
    amplitude *= 0.5f;
    frequency *= 2.0f;
  }
  return sum / weight;
}

NoisePoint noiseOver(const NoisePoint& p, float size) { return size == 0.0f ? p : noiseScaled(p, 1.0f / size); }

float noiseBand(float x, float centre, float half) {
  if (half <= 0.0f) return x >= centre ? 1.0f : 0.0f;
  return std::clamp((x - centre + half) / (2.0f * half), 0.0f, 1.0f);
}

// The two colour textures at 12 and 16 (bits 4 and 8), mixed by t.
void writeNoiseMix(const Block& b, float t) {
  b.write(mixColors(b.texture(12, 3, 4, 4), b.texture(16, 3, 8, 4), t), 4);
}

void texNoise(const ShadingEval& eval, uint32_t start, uint32_t base) {
  const Block b(eval, start, base);
  const std::optional<std::array<float, 3>> uvw = textureUvw(b);
  if (!uvw) return;
  const NoisePoint p = *uvw;
  const Color4 origin = b.texture(46, 3, 64, 4), scale = b.texture(42, 3, 32, 4);
  NoisePoint q{};
  // The origin is subtracted before scaling, so it is in unscaled uvw units. The shift in z on the
  // next line comes after scaling, so only the octave frequencies stretch it.
  for (size_t a = 0; a < 3; ++a) q[a] = (p[a] - origin[a]) * scale[a];
  q[2] += b.number(40);
  const bool inflection = b.integer(21) != 0;
  float sum = 0.0f, amplitude = b.number(16), frequency = b.number(15);
  for (int32_t i = 0; i < noiseOctaves(static_cast<float>(b.integer(17))); ++i) {
    const float n = gradientNoise(b.noiseTable(), noiseScaled(q, frequency));
    // Unlike fractalNoise, this sum is not divided by its total amplitude, so t can leave 0 to 1
    // unless the flag at word 38 clamps it.
    sum += amplitude * (inflection ? std::fabs(n) : n);
    amplitude *= b.number(13);
    frequency *= b.number(14);
  }
  float t = inflection ? sum : 0.5f + 0.5f * sum;
  if (b.word(38)) t = std::clamp(t, 0.0f, 1.0f);
  b.write(mixColors(multipliedColor(b, 22, 28, 4, 36), multipliedColor(b, 25, 32, 8, 37), t), 4);
}

// The value of a Max noise at q: 0.5 + 0.5 noise (type 0), 0.5 + 0.5
// fractal (1) or turbulence (2), remapped from [low, high].
float maxNoiseValue(const uint32_t* table, const NoisePoint& q, int32_t type, int32_t octaves, float low,
                    float high) {
  // Turbulence is already non-negative, so it skips the 0.5 + 0.5 remap that signed noise needs. A
  // type other than 1 or 2 is treated as plain noise.
  const float t = type == 2 ? fractalNoise(table, q, octaves, true)
                            : 0.5f + 0.5f * (type == 1 ? fractalNoise(table, q, octaves, false) : gradientNoise(table, q));
  // With low 0.3 and high 0.7, t 0.6 becomes 0.75. An empty or inverted range becomes a step at
  // low, so the divisor is positive whenever it is used.
  return high > low ? std::clamp((t - low) / (high - low), 0.0f, 1.0f) : (t >= low ? 1.0f : 0.0f);
}

void noiseMax(const ShadingEval& eval, uint32_t start, uint32_t base) {
  const Block b(eval, start, base);
  const std::optional<std::array<float, 3>> uvw = textureUvw(b);
  if (!uvw) return;
  NoisePoint q = noiseOver(*uvw, b.scalar(20, 3, 16));
  q[2] += b.scalar(21, 3, 32);
  writeNoiseMix(b, maxNoiseValue(b.noiseTable(), q, b.integer(25), noiseOctaves(b.scalar(22, 3, 64)),
                                 b.scalar(23, 3, 128), b.scalar(24, 3, 256)));
}

void gradient(const ShadingEval& eval, uint32_t start, uint32_t base) {
  const Block b(eval, start, base);
  const std::optional<std::array<float, 3>> uvw = textureUvw(b);
  if (!uvw) return;
  const NoisePoint p = *uvw;
  // The radial form is 1 at the centre, 0 at distance 0.5 and negative beyond, until the later
  // clamp. A type other than 1 follows v.
  float t = b.integer(26) == 1 ? 1.0f - 2.0f * std::hypot(p[0] - 0.5f, p[1] - 0.5f) : p[1];
  const float amount = b.number(27);
  if (amount != 0.0f) {
    NoisePoint q = noiseOver({p[0], p[1], 0.0f}, b.number(28));
    q[2] += b.number(31);
    const float s = maxNoiseValue(b.noiseTable(), q, b.integer(29), noiseOctaves(b.number(30)), b.number(32),
                                  b.number(33));
    // s is recentred from 0..1 to -1..1 so the noise pushes t both ways: amount 0.2 and s 0.75 add
    // 0.1.
    t += amount * (2.0f * s - 1.0f);
  }
  t = std::clamp(t, 0.0f, 1.0f);
  const float middle = std::clamp(b.number(25), 0.0f, 1.0f);
  const Color4 top = b.texture(12, 3, 4, 4), centre = b.texture(16, 3, 8, 4), bottom = b.texture(20, 3, 16, 4);
  // This branch needs t below middle, and t is at least 0, so middle is positive when it divides.
  // With middle 0.25, t 0.1 lies 0.4 of the way from bottom to centre. The other branch tests for
  // middle 1, where its own divisor would be zero.
  if (t < middle) {
    b.write(mixColors(bottom, centre, t / middle), 4);
  } else {
    b.write(middle < 1.0f ? mixColors(centre, top, (t - middle) / (1.0f - middle)) : centre, 4);
  }
}

void simplexNoise(const ShadingEval& eval, uint32_t start, uint32_t base) {
  const Block b(eval, start, base);
  const std::optional<std::array<float, 3>> uvw = textureUvw(b);
  if (!uvw) return;
  const NoisePoint p = *uvw;
  const float ratio = b.scalar(21, 3, 256), frequencyRatio = b.scalar(17, 3, 128);
  float sum = 0.0f, weight = 0.0f, amplitude = 1.0f, frequency = b.scalar(16, 3, 64);
  for (int32_t i = 0; i < noiseOctaves(static_cast<float>(b.integer(20))); ++i) {
    sum += amplitude * gradientNoise(b.noiseTable(), noiseScaled(p, frequency));
    weight += amplitude;
    amplitude *= ratio;
    frequency *= frequencyRatio;
  }
  // The weight can cancel out, for example with a ratio of -1 over two octaves; the noise term
  // then counts as 0 and v is half the amplitude input.
  float v = b.scalar(12, 3, 4) * (0.5f + 0.5f * (weight != 0.0f ? sum / weight : 0.0f));
  const float gamma = b.number(18);
  // The base is raised to at least 0 because a negative base with a fractional exponent gives NaN.
  // A gamma of 0 is skipped since it has no reciprocal.
  if (gamma != 0.0f && gamma != 1.0f) v = std::pow(std::max(v, 0.0f), 1.0f / gamma);
  b.write({v, v, v, 1.0f}, 4);
}

// |sin(π (q_x + amount × turbulence(q)))| over four octaves.
float marbleVein(const uint32_t* table, const NoisePoint& q, float amount) {
  // The result is 0 where the warped x is a whole number and 1 midway between, so small values
  // trace the vein lines.
  return std::fabs(std::sin(std::numbers::pi_v<float> * (q[0] + amount * fractalNoise(table, q, 4, true))));
}

void marbleMax(const ShadingEval& eval, uint32_t start, uint32_t base) {
  const Block b(eval, start, base);
  const std::optional<std::array<float, 3>> uvw = textureUvw(b);
  if (!uvw) return;
  const float d = marbleVein(b.noiseTable(), noiseOver(*uvw, b.number(20)), 1.0f);
  const float width = b.number(21);
  const float t = width > 0.0f ? std::clamp(d / width, 0.0f, 1.0f) : 1.0f;
  b.write(mixColors(b.texture(16, 3, 8, 4), b.texture(12, 3, 4, 4), t), 4);
}

void marble(const ShadingEval& eval, uint32_t start, uint32_t base) {
  const Block b(eval, start, base);
  const std::optional<std::array<float, 3>> uvw = textureUvw(b);
  if (!uvw) return;
  NoisePoint q = *uvw;
  const Color4 ripples = b.texture(25, 3, 512, 4);
  // Ripples multiply the point, so larger values pack the veins closer, whereas the size in
  // marbleMax divides and spreads them.
  for (size_t a = 0; a < 3; ++a) q[a] *= ripples[a];
  const float d = marbleVein(b.noiseTable(), q, b.scalar(23, 3, 128));
  const float half = 0.5f * b.scalar(21, 3, 32);
  // Shifting the centre by half makes the ramp start exactly at the vein width: width 0.1 and
  // diffusion 0.2 blend from 0.1 to 0.3.
  const float t = noiseBand(d, b.scalar(20, 3, 16) + half, half);
  b.write(mixColors(b.texture(16, 3, 8, 4), b.texture(12, 3, 4, 4), t), 4);
}

// Stucco and rock share one layout: size 20, band half width 21, centre 22.
void noiseBandKernel(const ShadingEval& eval, uint32_t start, uint32_t base) {
  const Block b(eval, start, base);
  const std::optional<std::array<float, 3>> uvw = textureUvw(b);
  if (!uvw) return;
  const float n = 0.5f + 0.5f * gradientNoise(b.noiseTable(), noiseOver(*uvw, b.number(20)));
  writeNoiseMix(b, noiseBand(n, b.number(22), b.number(21)));
}

void speckle(const ShadingEval& eval, uint32_t start, uint32_t base) {
  const Block b(eval, start, base);
  const std::optional<std::array<float, 3>> uvw = textureUvw(b);
  if (!uvw) return;
  // The test is strict, so a point with zero noise, which includes every point when there is no
  // table, takes the colour at t 0.
  writeNoiseMix(b, gradientNoise(b.noiseTable(), noiseOver(*uvw, b.number(20))) > 0.0f ? 1.0f : 0.0f);
}

void splat(const ShadingEval& eval, uint32_t start, uint32_t base) {
  const Block b(eval, start, base);
  const std::optional<std::array<float, 3>> uvw = textureUvw(b);
  if (!uvw) return;
  const NoisePoint q = noiseOver(*uvw, b.number(20));
  const float n = 0.5f + 0.5f * fractalNoise(b.noiseTable(), q, noiseOctaves(static_cast<float>(b.integer(21))), false);
  writeNoiseMix(b, noiseBand(n, b.number(22), b.number(23)));
}

void smoke(const ShadingEval& eval, uint32_t start, uint32_t base) {
  const Block b(eval, start, base);
  const std::optional<std::array<float, 3>> uvw = textureUvw(b);
  if (!uvw) return;
  NoisePoint q = noiseOver(*uvw, b.number(20));
  q[2] += b.number(22);
  const float f = fractalNoise(b.noiseTable(), q, noiseOctaves(static_cast<float>(b.integer(21))), true);
  // Turbulence averages absolute values, so the base here is not negative and a fractional
  // exponent is well defined.
  writeNoiseMix(b, std::pow(f, b.number(23)));
}

}  // namespace

void addNoiseKernels(std::map<std::string, NodeKernel>& kernels) {
  // insert leaves an entry already held under the same name unchanged. Stucco and rock point at
  // one function, so a change to it affects both.
  kernels.insert({{"call_kelo_TexNoise", texNoise},
                  {"call_kelo_TexNoiseMax", noiseMax},
                  {"call_kelo_TexGradient", gradient},
                  {"call_kelo_TexSimplexNoise", simplexNoise},
                  {"call_kelo_TexMarbleMax", marbleMax},
                  {"call_kelo_TexMarble", marble},
                  {"call_kelo_TexStucco", noiseBandKernel},
                  {"call_kelo_TexSpeckle", speckle},
                  {"call_kelo_TexSplat", splat},
                  {"call_kelo_TexRock", noiseBandKernel},
                  {"call_kelo_TexSmoke", smoke}});
}

}  // namespace gpu::shaders::node_kernels
