/*
 * Fills an RGBA texture with repeatable gradient noise for the wind. Each texel centre is turned
 * into coordinates in the unit square, and each channel sums two octaves of noise there. The noise
 * takes its gradient directions from a hash of the lattice corner and the channel, so there is no
 * table or stored state. Wrapping the corners by the period is what makes opposite edges meet.
 */
#include "wind_noise.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <numbers>

namespace kldx {

namespace {

// A fixed hash of a lattice point: the same texture on every run.
uint32_t hashOf(int x, int y, int channel) {
  // The multiplications bind before the XORs and wrap in unsigned arithmetic, which is well
  // defined. The shifts and multiplications that follow spread the input bits over the word, since
  // the caller uses just the low 16.
  uint32_t h = static_cast<uint32_t>(x) * 0x8da6b343u ^ static_cast<uint32_t>(y) * 0xd8163841u ^
               static_cast<uint32_t>(channel) * 0xcb1ab31fu;
  h ^= h >> 16;
  h *= 0x7feb352du;
  h ^= h >> 15;
  h *= 0x846ca68bu;
  h ^= h >> 16;
  return h;
}

// Maps 0 to 0, 0.5 to 0.5 and 1 to 1 with zero slope at both ends, so neighbouring cells join
// without a visible crease.
float fade(float t) { return t * t * t * (t * (t * 6.0f - 15.0f) + 10.0f); }

// Gradient noise of `period` cells across the unit square, wrapping at its
// edges; about [-0.7, 0.7].
float gradientNoise(float u, float v, int period, int channel) {
  const float x = u * static_cast<float>(period);
  const float y = v * static_cast<float>(period);
  const int x0 = static_cast<int>(std::floor(x));
  const int y0 = static_cast<int>(std::floor(y));
  const float fx = x - static_cast<float>(x0);
  const float fy = y - static_cast<float>(y0);
  const auto corner = [&](int dx, int dy) {
    // With period 4 and u = 0.9, x is 3.6: the right-hand corner is 4 % 4 = 0, the same one the
    // left edge starts from. `u` and `v` must not be negative, as % would keep the sign.
    const int cx = (x0 + dx) % period;
    const int cy = (y0 + dy) % period;
    const float angle =
        static_cast<float>(hashOf(cx, cy, channel) & 0xffffu) / 65536.0f * 2.0f * std::numbers::pi_v<float>;
    // The dot product of the corner's unit gradient with the offset from that corner to the point;
    // it is zero at the corner itself.
    return std::cos(angle) * (fx - static_cast<float>(dx)) + std::sin(angle) * (fy - static_cast<float>(dy));
  };
  const float sx = fade(fx);
  const float sy = fade(fy);
  const float bottom = corner(0, 0) + (corner(1, 0) - corner(0, 0)) * sx;
  const float top = corner(0, 1) + (corner(1, 1) - corner(0, 1)) * sx;
  return bottom + (top - bottom) * sy;
}

}  // namespace

std::vector<uint8_t> windNoiseTexels(int side) {
  side = std::max(side, 1);
  constexpr std::array<int, 4> kPeriods = {4, 8, 16, 32};
  std::vector<uint8_t> texels(static_cast<size_t>(side) * static_cast<size_t>(side) * 4);
  for (int y = 0; y < side; ++y) {
    for (int x = 0; x < side; ++x) {
      const float u = (static_cast<float>(x) + 0.5f) / static_cast<float>(side);
      const float v = (static_cast<float>(y) + 0.5f) / static_cast<float>(side);
      for (int c = 0; c < 4; ++c) {
        // A finer octave at half the weight adds detail to each channel.
        const float n = gradientNoise(u, v, kPeriods[static_cast<size_t>(c)], c) +
                        0.5f * gradientNoise(u, v, 2 * kPeriods[static_cast<size_t>(c)], c + 4);
        // The two octaves together can reach about 1.5 * 0.7 = 1.05, which maps to 1.025, hence
        // the clamp. Zero noise becomes 127.5 and is stored as 128.
        const float value = std::clamp(0.5f + 0.5f * n, 0.0f, 1.0f);
        texels[(static_cast<size_t>(y) * static_cast<size_t>(side) + static_cast<size_t>(x)) * 4 +
               static_cast<size_t>(c)] = static_cast<uint8_t>(std::lround(value * 255.0f));
      }
    }
  }
  return texels;
}

}  // namespace kldx
