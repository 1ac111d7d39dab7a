/*
 * Computes repeatable noise by hashing integer cells instead of storing a random table. A
 * coordinate is split into a cell and a position inside it; the cells around it are hashed, and
 * the hashes choose gradients, cell values or feature points. The public functions share no
 * mutable state, so equal inputs give equal results in any call order. Changing a hash constant, a
 * rotation or the order of the mixing steps changes every pattern.
 */
#include "mtlx_noise.h"

#include <cmath>
#include <limits>

namespace mtlx_private {

namespace {

// k must lie in 1 to 31, as a shift by 32 is undefined. rot(0x80000001, 4) is 0x10 | 0x8 = 0x18.
constexpr uint32_t rot(uint32_t v, int k) { return (v << k) | (v >> (32 - k)); }

// The largest hashes round up to 2^32 as floats, so a scaled value can be exactly 1.
constexpr float kCellScale = 2.3283064e-10f;  // 2^-32

// The lookup3 final mix; the result is c.
uint32_t finalMix(uint32_t a, uint32_t b, uint32_t c) {
  c ^= b;
  c -= rot(b, 14);
  a ^= c;
  a -= rot(c, 11);
  b ^= a;
  b -= rot(a, 25);
  c ^= b;
  c -= rot(b, 16);
  a ^= c;
  a -= rot(c, 4);
  b ^= a;
  b -= rot(a, 14);
  c ^= b;
  c -= rot(b, 24);
  return c;
}

// Runs from 0 to 1 with zero slope and curvature at both ends, which hides the cell borders;
// fade(0.5) = 0.125 * 4 = 0.5.
float fade(float t) { return t * t * t * (t * (t * 6.0f - 15.0f) + 10.0f); }

// Bit 2 swaps the axes, bits 0 and 1 flip the signs. For h = 5, u = -y and v = 2x, giving 2x - y.
float gradient2(uint32_t h, float x, float y) {
  const uint32_t k = h & 7u;
  float u = k < 4 ? x : y;
  float v = 2.0f * (k < 4 ? y : x);
  if (k & 1u) u = -u;
  if (k & 2u) v = -v;
  return u + v;
}

// The 16 codes cover 12 directions; 12 to 15 repeat earlier ones. Code 12, for example, gives y +
// x, the same as code 0.
float gradient3(uint32_t h, float x, float y, float z) {
  const uint32_t k = h & 15u;
  float u = k < 8 ? x : y;
  float v = k < 4 ? y : (k == 12 || k == 14 ? x : z);
  if (k & 1u) u = -u;
  if (k & 2u) v = -v;
  return u + v;
}

float lerp(float t, float a, float b) { return (1.0f - t) * a + t * b; }

// The cell of a coordinate and the position inside it.
struct Lattice {
  int32_t cell;
  float frac;
};

// For p = -0.25 the cell is -1 and frac is 0.75, so positions are measured upwards from the cell
// on both sides of zero.
Lattice lattice(float p) {
  const int32_t cell = noiseCell(p);
  return {cell, p - static_cast<float>(cell)};
}

// Neighbouring cells wrap like the hash input does.
int32_t next(int32_t cell, int32_t offset) {
  // Signed overflow would be undefined; the unsigned sum takes the cell after 2147483647 to
  // -2147483648.
  return static_cast<int32_t>(static_cast<uint32_t>(cell) + static_cast<uint32_t>(offset));
}

// Gradient noise of the 2D lattice from byte `slice` of the corner hashes,
// or from the whole hash for -1 (the low byte chooses the same gradients).
float perlin2(float x, float y, int slice) {
  const Lattice lx = lattice(x), ly = lattice(y);
  const float s = fade(lx.frac), t = fade(ly.frac);
  // Corner (i, j) contributes its gradient applied to the offset from that corner. At a lattice
  // point the offset of corner (0, 0) is zero and the other weights vanish, so the noise is 0
  // there.
  auto g = [&](int i, int j) {
    uint32_t h = noiseHash(next(lx.cell, i), next(ly.cell, j));
    if (slice >= 0) h = (h >> (8 * slice)) & 0xffu;
    return gradient2(h, lx.frac - static_cast<float>(i), ly.frac - static_cast<float>(j));
  };
  return 0.6616f * lerp(t, lerp(s, g(0, 0), g(1, 0)), lerp(s, g(0, 1), g(1, 1)));
}

float perlin3(float x, float y, float z, int slice) {
  const Lattice lx = lattice(x), ly = lattice(y), lz = lattice(z);
  const float s = fade(lx.frac), t = fade(ly.frac), r = fade(lz.frac);
  auto g = [&](int i, int j, int k) {
    uint32_t h = noiseHash(next(lx.cell, i), next(ly.cell, j), next(lz.cell, k));
    if (slice >= 0) h = (h >> (8 * slice)) & 0xffu;
    return gradient3(h, lx.frac - static_cast<float>(i), ly.frac - static_cast<float>(j),
                     lz.frac - static_cast<float>(k));
  };
  // Blends the four corners of each z plane first, then the two planes by r.
  const float near = lerp(t, lerp(s, g(0, 0, 0), g(1, 0, 0)), lerp(s, g(0, 1, 0), g(1, 1, 0)));
  const float far = lerp(t, lerp(s, g(0, 0, 1), g(1, 0, 1)), lerp(s, g(0, 1, 1), g(1, 1, 1)));
  return 0.982f * lerp(r, near, far);
}

}  // namespace

int32_t noiseCell(float x) {
  // Double holds both int32_t limits exactly, whereas float would round 2147483647 up to a value
  // the cast cannot take. NaN is tested first because it fails both range comparisons and would
  // reach the cast.
  const double f = std::floor(static_cast<double>(x));
  if (std::isnan(f)) return 0;
  if (f <= static_cast<double>(std::numeric_limits<int32_t>::min())) return std::numeric_limits<int32_t>::min();
  if (f >= static_cast<double>(std::numeric_limits<int32_t>::max())) return std::numeric_limits<int32_t>::max();
  return static_cast<int32_t>(f);
}

// The start value includes the number of coordinates, so (x, y) and (x, y, 0) begin from different
// states.
uint32_t noiseHash(int32_t x, int32_t y) {
  const uint32_t start = 0xdeadbeefu + (2u << 2) + 13u;
  return finalMix(start + static_cast<uint32_t>(x), start + static_cast<uint32_t>(y), start);
}

uint32_t noiseHash(int32_t x, int32_t y, int32_t z) {
  const uint32_t start = 0xdeadbeefu + (3u << 2) + 13u;
  return finalMix(start + static_cast<uint32_t>(x), start + static_cast<uint32_t>(y), start + static_cast<uint32_t>(z));
}

uint32_t noiseHash(int32_t x, int32_t y, int32_t z, int32_t w) {
  const uint32_t start = 0xdeadbeefu + (4u << 2) + 13u;
  uint32_t a = start + static_cast<uint32_t>(x);
  uint32_t b = start + static_cast<uint32_t>(y);
  uint32_t c = start + static_cast<uint32_t>(z);
  // Three words fill the state, so it is mixed once before w is added; only then does the final
  // mix run.
  a -= c;
  a ^= rot(c, 4);
  c += b;
  b -= a;
  b ^= rot(a, 6);
  a += c;
  c -= b;
  c ^= rot(b, 8);
  b += a;
  a -= c;
  a ^= rot(c, 16);
  c += b;
  b -= a;
  b ^= rot(a, 19);
  a += c;
  c -= b;
  c ^= rot(b, 4);
  b += a;
  a += static_cast<uint32_t>(w);
  return finalMix(a, b, c);
}

float perlinNoise2(float x, float y) { return perlin2(x, y, -1); }
float perlinNoise3(float x, float y, float z) { return perlin3(x, y, z, -1); }

// Each channel reads its own byte of the same corner hashes; the top byte stays unused.
std::array<float, 3> perlinNoiseVec2(float x, float y) {
  return {perlin2(x, y, 0), perlin2(x, y, 1), perlin2(x, y, 2)};
}

std::array<float, 3> perlinNoiseVec3(float x, float y, float z) {
  return {perlin3(x, y, z, 0), perlin3(x, y, z, 1), perlin3(x, y, z, 2)};
}

// The sum is not divided by the total weight: three octaves with diminish 0.5 weigh 1, 0.5 and
// 0.25, or 1.75 together. A negative octave count gives 0, like zero.
float fractalNoise3(float x, float y, float z, int octaves, float lacunarity, float diminish) {
  float sum = 0.0f, weight = 1.0f;
  for (int i = 0; i < octaves; ++i) {
    sum += weight * perlinNoise3(x, y, z);
    x *= lacunarity;
    y *= lacunarity;
    z *= lacunarity;
    weight *= diminish;
  }
  return sum;
}

float cellNoise2(float x, float y) {
  return static_cast<float>(noiseHash(noiseCell(x), noiseCell(y))) * kCellScale;
}

std::array<float, 3> cellNoiseVec3(float x, float y, float z) {
  const int32_t X = noiseCell(x), Y = noiseCell(y), Z = noiseCell(z);
  std::array<float, 3> out{};
  // The channel number serves as the fourth hash word, which gives one cell three different
  // values.
  for (int k = 0; k < 3; ++k) out[k] = static_cast<float>(noiseHash(X, Y, Z, k)) * kCellScale;
  return out;
}

std::array<float, 3> worleyDistances(float x, float y, float z, float jitter) {
  const Lattice lx = lattice(x), ly = lattice(y), lz = lattice(z);
  // These exceed any squared distance met for jitter in 0 to 1 and a position inside its cell,
  // which is at most 3 * 2 * 2 = 12.
  float s0 = 1000000.0f, s1 = 1000000.0f, s2 = 1000000.0f;
  for (int i = -1; i <= 1; ++i) {
    for (int j = -1; j <= 1; ++j) {
      for (int k = -1; k <= 1; ++k) {
        const uint32_t h = noiseHash(next(lx.cell, i), next(ly.cell, j), next(lz.cell, k));
        const float r = static_cast<float>(h) * kCellScale;
        // Jitter 0 puts the point at the cell centre, 0.5; jitter 1 lets it use the whole
        // diagonal.
        const float o = (r - 0.5f) * jitter + 0.5f;
        const float dx = static_cast<float>(i) + o - lx.frac;
        const float dy = static_cast<float>(j) + o - ly.frac;
        const float dz = static_cast<float>(k) + o - lz.frac;
        const float s = dx * dx + dy * dy + dz * dz;
        // Keeps s0 <= s1 <= s2 by shifting: with 1, 4, 9 a new 2 gives 1, 2, 4. Squares preserve
        // the order, so the roots can wait until the end.
        if (s < s0) {
          s2 = s1;
          s1 = s0;
          s0 = s;
        } else if (s < s1) {
          s2 = s1;
          s1 = s;
        } else if (s < s2) {
          s2 = s;
        }
      }
    }
  }
  return {std::sqrt(s0), std::sqrt(s1), std::sqrt(s2)};
}

}  // namespace mtlx_private
