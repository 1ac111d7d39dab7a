#pragma once
// The constant tables every render device uploads for the shader library:
// the permutation and simplex table, the neighbour order of cellular noise,
// the hair scattering distributions and the tabulated albedo curve.
#include <array>
#include <cstdint>
#include <vector>

namespace kldx {

inline constexpr int kBerconWords = 576;
inline constexpr int kNeighbourCubes = 343;
inline constexpr int kCurveValues = 101;
inline constexpr int kHairSamples = 50;
// Per-thread words of the scratch buffer.
inline constexpr int kScratchWordsPerThread = 345;
inline constexpr int kCounterRecordBytes = 20;

// Words 0-511: the improved-noise permutation twice; words 512-575: the
// corner order of four-dimensional simplex noise, packed in 2-bit ranks.
std::array<uint32_t, kBerconWords> berconNoiseTable();

// (dx, dy, dz, bound) for every offset in [-3, 3]^3, by bound, then squared
// length, then dx, dy, dz.
std::vector<int32_t> closestNeighbourCubes();

// A CPU-side lobe table: A is all zero, B holds one cumulative distribution
// of d3 floats per (i, j).
struct HairLobeTable {
  int32_t d0 = 0;
  int32_t d1 = 0;
  int32_t d2 = 0;
  int32_t d3 = 0;
  std::vector<float> a;
  std::vector<float> b;
};

struct Vec3f {
  float x, y, z;
};

float hairGaussian(float width, float x);
float hairLobeR(const Vec3f& o, const Vec3f& i, const Vec3f& t, float width);
float hairLobeTT(const Vec3f& o, const Vec3f& i, const Vec3f& t, float width, float azimuthalWidth);

void buildHairLobeTableR(HairLobeTable& table);
void buildHairLobeTableTT(HairLobeTable& table);
void buildCosineTable(HairLobeTable& table);

const std::array<float, kCurveValues>& albedoCurve();

}  // namespace kldx
