/*
 * Builds lookup tables on the CPU and uploads them to a render device together with tables handed
 * in by the caller. The hair tables share one path: a builder passes dimensions and a lobe
 * function to a routine that integrates the lobe over outgoing directions, and both hair lobes
 * take their angles from a common frame. The device method runs last in that chain, filling three
 * local lobe tables before it uploads their sizes and contents. It also sizes two work buffers by
 * persistentThreadCount, which must therefore be set beforehand.
 */
#include "device_constant_tables.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <numbers>
#include <tuple>

#include "kldx/d3d/render_device.h"

namespace kldx {

namespace {
// The permutation of the reference improved-noise implementation.
constexpr std::array<uint8_t, 256> kImprovedNoisePermutation = {
    151, 160, 137, 91,  90,  15,  131, 13,  201, 95,  96,  53,  194, 233, 7,   225, 140, 36,  103, 30,  69,  142,
    8,   99,  37,  240, 21,  10,  23,  190, 6,   148, 247, 120, 234, 75,  0,   26,  197, 62,  94,  252, 219, 203,
    117, 35,  11,  32,  57,  177, 33,  88,  237, 149, 56,  87,  174, 20,  125, 136, 171, 168, 68,  175, 74,  165,
    71,  134, 139, 48,  27,  166, 77,  146, 158, 231, 83,  111, 229, 122, 60,  211, 133, 230, 220, 105, 92,  41,
    55,  46,  245, 40,  244, 102, 143, 54,  65,  25,  63,  161, 1,   216, 80,  73,  209, 76,  132, 187, 208, 89,
    18,  169, 200, 196, 135, 130, 116, 188, 159, 86,  164, 100, 109, 198, 173, 186, 3,   64,  52,  217, 226, 250,
    124, 123, 5,   202, 38,  147, 118, 126, 255, 82,  85,  212, 207, 206, 59,  227, 47,  16,  58,  17,  182, 189,
    28,  42,  223, 183, 170, 213, 119, 248, 152, 2,   44,  154, 163, 70,  221, 153, 101, 155, 167, 43,  172, 9,
    129, 22,  39,  253, 19,  98,  108, 110, 79,  113, 224, 232, 178, 185, 112, 104, 218, 246, 97,  228, 251, 34,
    242, 193, 238, 210, 144, 12,  191, 179, 162, 241, 81,  51,  145, 235, 249, 14,  239, 107, 49,  192, 214, 31,
    181, 199, 106, 157, 184, 84,  204, 176, 115, 121, 50,  45,  127, 4,   150, 254, 138, 236, 205, 93,  222, 114,
    67,  29,  24,  72,  243, 141, 128, 195, 78,  66,  215, 61,  156, 180};

// Rises steadily from 0 and passes 1 between entries 68 and 69, so readers must not assume values
// of at most 1.
constexpr std::array<float, kCurveValues> kAlbedoCurve = {
    0.f,      0.047659f, 0.092772f, 0.135505f, 0.176012f, 0.214435f, 0.250904f, 0.285539f, 0.31845f,  0.349742f,
    0.379509f, 0.407839f, 0.434815f, 0.460513f, 0.485004f, 0.508355f, 0.530628f, 0.55188f,  0.572166f, 0.591537f,
    0.61004f,  0.627722f, 0.644624f, 0.660786f, 0.676246f, 0.691041f, 0.705204f, 0.718768f, 0.731763f, 0.744218f,
    0.756161f, 0.767618f, 0.778614f, 0.789173f, 0.799317f, 0.809067f, 0.818444f, 0.827467f, 0.836154f, 0.844522f,
    0.852586f, 0.860364f, 0.867868f, 0.875113f, 0.882113f, 0.888877f, 0.895419f, 0.90175f,  0.907879f, 0.913816f,
    0.91957f,  0.925151f, 0.930565f, 0.935821f, 0.940926f, 0.945887f, 0.95071f,  0.955402f, 0.959967f, 0.964412f,
    0.968742f, 0.972962f, 0.977075f, 0.981087f, 0.985002f, 0.988824f, 0.992555f, 0.996201f, 0.999764f, 1.003247f,
    1.006653f, 1.009986f, 1.013248f, 1.016441f, 1.019568f, 1.022631f, 1.025633f, 1.028576f, 1.031461f, 1.034292f,
    1.037068f, 1.039793f, 1.042468f, 1.045094f, 1.047674f, 1.050208f, 1.052698f, 1.055146f, 1.057552f, 1.059918f,
    1.062245f, 1.064535f, 1.066788f, 1.069005f, 1.071188f, 1.073336f, 1.075453f, 1.077537f, 1.079591f, 1.081614f,
    1.083608f};

float dot(const Vec3f& a, const Vec3f& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
Vec3f minus(const Vec3f& a, const Vec3f& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
Vec3f scaled(const Vec3f& a, float s) { return {a.x * s, a.y * s, a.z * s}; }

// The longitudinal and azimuthal terms both lobes share.
struct LobeFrame {
  // Stays false when a direction is nearly parallel to the tangent; both lobes then return 0.
  bool valid = false;
  float sinO = 0, cosPhi = 0, cosHalf = 0, longitudinal = 0;
};

// Expects unit vectors, because the dot products with t are used directly as sines. The incident
// direction is reversed throughout: o = (1, 0, 0) and i = (-1, 0, 0) with t along z give cosPhi =
// 1.
LobeFrame lobeFrame(const Vec3f& o, const Vec3f& i, const Vec3f& t, float width) {
  LobeFrame f;
  const float so = dot(o, t);
  const float si = dot(i, t);
  // Besides keeping asin in its domain, this bounds both angles away from a quarter turn, so
  // cosHalf stays above about 0.001 and can be divided by.
  if (std::fabs(so) > 0.999999f || std::fabs(si) > 0.999999f) return f;
  const float thetaO = std::asin(so);
  const float thetaI = std::asin(-si);
  const Vec3f po = minus(o, scaled(t, so));
  const Vec3f pi = minus(scaled(t, si), i);
  const float lengths = dot(po, po) * dot(pi, pi);
  f.cosPhi = lengths <= 1e-12f ? 0.0f : dot(po, pi) / std::sqrt(lengths);
  f.cosHalf = std::cos((thetaI - thetaO) / 2.0f);
  // The Gaussian peaks where the half-sum is 0, that is where o and i have the same component
  // along t.
  f.longitudinal = hairGaussian(width, (thetaI + thetaO) / 2.0f);
  f.sinO = so;
  f.valid = true;
  return f;
}

// Fills B of `table` with one normalised cumulative distribution per (i, j).
void buildDistributions(HairLobeTable& table, int32_t d0, int32_t d1, int32_t d2,
                        const std::function<float(const Vec3f& o, const Vec3f& i, const Vec3f& t, float w)>& lobe) {
  // A table whose A is already filled keeps its own dimensions, and the arguments are ignored.
  if (table.a.empty()) {
    table.d0 = d0, table.d1 = d1, table.d2 = d2;
    table.a.assign(static_cast<size_t>(d0) * d1 * d2, 0.0f);
  }
  // A filled B makes a repeated call harmless: nothing is computed again.
  if (!table.b.empty()) return;
  table.d3 = kHairSamples;
  const int32_t d3 = table.d3;
  // d2 sizes only A. With dimensions 50, 50, 1 A has 2,500 floats, while B has 50 * 50 * 50 =
  // 125,000.
  table.b.assign(static_cast<size_t>(table.d0) * table.d1 * d3, 0.0f);
  const Vec3f tangent{0, 0, 1};
  // Spacing over a unit interval, although z below covers a length of 2; the constant factor
  // cancels when the row is normalised.
  const float step = 1.0f / static_cast<float>(d3 - 1);
  for (int32_t i = 0; i < table.d0; ++i) {
    const float v = table.d0 < 2 ? 0.0f : static_cast<float>(i) / static_cast<float>(table.d0 - 1);
    // Squaring packs the samples towards narrow widths: of 50, the second is (1/49)^2, about
    // 0.0004. The first is 0, for which the hair lobes give an all-zero row.
    const float w = v * v;
    for (int32_t j = 0; j < table.d1; ++j) {
      const float u = table.d1 < 2 ? 0.0f : static_cast<float>(j) / static_cast<float>(table.d1 - 1);
      const float e = 2.0f * u - 1.0f;
      // Unit vector in the x-z plane with e as its component along the tangent. Outgoing
      // directions lie in the same plane on the opposite side, so cosPhi is 1 up to rounding and
      // the azimuthal factor is constant along a row.
      const Vec3f incident{-std::sqrt(std::max(0.0f, 1.0f - e * e)), 0.0f, e};
      float* row = &table.b[(static_cast<size_t>(i) * table.d1 + j) * d3];
      row[0] = 0.0f;
      double sum = 0.0;
      // The first sample, at z = -1, is taken as 0 without a call; the lobes used here all vanish
      // there.
      float previous = 0.0f;
      for (int32_t k = 1; k < d3; ++k) {
        const float z = 2.0f * static_cast<float>(k) / static_cast<float>(d3 - 1) - 1.0f;
        const Vec3f outgoing{std::sqrt(std::max(0.0f, 1.0f - z * z)), 0.0f, z};
        const float f = lobe(outgoing, incident, tangent, w);
        // Trapezoid rule: the mean of two neighbouring samples times the spacing. The running sum
        // is a double so that small increments are not lost.
        const float increment = (f + previous) * 0.5f * step;
        sum += increment;
        row[k] = static_cast<float>(sum);
        previous = f;
      }
      // Scaling brings the last entry to 1 up to rounding. A row without any weight stays zero
      // instead of dividing by 0, so a reader can meet rows that never reach 1.
      if (sum > 0.0) {
        const float scale = 1.0f / static_cast<float>(sum);
        for (int32_t k = 0; k < d3; ++k) row[k] *= scale;
      }
    }
  }
}
}  // namespace

std::array<uint32_t, kBerconWords> berconNoiseTable() {
  std::array<uint32_t, kBerconWords> words{};
  // With the second copy, a permutation entry plus an offset of up to 255 reaches at most 510 and
  // needs no wrapping.
  for (int i = 0; i < 512; ++i) words[static_cast<size_t>(i)] = kImprovedNoisePermutation[static_cast<size_t>(i & 255)];
  // Every ordering of four distinct values gives its comparison code c; row c
  // holds the ranks of x, y, z and w. Codes no ordering produces stay zero.
  std::array<int, 4> order = {0, 1, 2, 3};
  // Starting from ascending order is what makes next_permutation visit all 24 orderings before it
  // returns false.
  do {
    const int x = order[0], y = order[1], z = order[2], w = order[3];
    // One bit per pairwise comparison. Ranks 0, 1, 2, 3 give c = 0 and the word 0 + 4 + 32 + 192 =
    // 228; ranks 3, 2, 1, 0 give c = 63 and the word 27.
    const int c = 32 * (x > y) + 16 * (x > z) + 8 * (y > z) + 4 * (x > w) + 2 * (y > w) + (z > w);
    words[static_cast<size_t>(512 + c)] = static_cast<uint32_t>(x + 4 * y + 16 * z + 64 * w);
  } while (std::next_permutation(order.begin(), order.end()));
  return words;
}

std::vector<int32_t> closestNeighbourCubes() {
  using Record = std::tuple<int32_t, int32_t, int32_t, int32_t, int32_t>;  // bound, length², dx, dy, dz
  std::vector<Record> records;
  // Smallest distance along one axis between a point of the centre cube and one of the cube d
  // steps away: 0 for touching cubes, 2 for d = -3.
  auto gap = [](int32_t d) { return std::max(std::abs(d) - 1, 0); };
  for (int32_t dx = -3; dx <= 3; ++dx) {
    for (int32_t dy = -3; dy <= 3; ++dy) {
      for (int32_t dz = -3; dz <= 3; ++dz) {
        // A lower bound on the squared distance to anything in that cube: (2, -3, 1) gives 1 + 4 +
        // 0 = 5. As records are sorted by it, a search can stop once the bound exceeds its best
        // squared distance.
        const int32_t bound = gap(dx) * gap(dx) + gap(dy) * gap(dy) + gap(dz) * gap(dz);
        records.emplace_back(bound, dx * dx + dy * dy + dz * dz, dx, dy, dz);
      }
    }
  }
  std::sort(records.begin(), records.end());
  std::vector<int32_t> words;
  words.reserve(records.size() * 4);
  for (const auto& [bound, length, dx, dy, dz] : records) {
    words.insert(words.end(), {dx, dy, dz, bound});
  }
  return words;
}

float hairGaussian(float width, float x) {
  // Avoids dividing by a vanishing width; the result is 0 even at x = 0, not a spike.
  if (width < 1e-6f) return 0.0f;
  const float r = x / width;
  return std::exp(-(r * r) / 2.0f) * 0.3989423f / width;
}

float hairLobeR(const Vec3f& o, const Vec3f& i, const Vec3f& t, float width) {
  const LobeFrame f = lobeFrame(o, i, t, width);
  if (!f.valid) return 0.0f;
  // This is the squared cosine of half the azimuth, so the root below yields cos(phi/2). The
  // negated range test also turns a NaN into 0.
  float a = (f.cosPhi + 1.0f) / 2.0f;
  if (!(a >= 0.0f && a <= 1.0f)) a = 0.0f;
  const float d = std::sqrt(std::max(0.0f, 1.0f - f.sinO * f.sinO) * a);
  const float c2 = f.cosHalf * f.cosHalf;
  // Divides only if the quotient stays below 1e18; otherwise the lobe is 0.
  return c2 * 1e18f > d * f.longitudinal ? d * f.longitudinal / c2 : 0.0f;
}

float hairLobeTT(const Vec3f& o, const Vec3f& i, const Vec3f& t, float width, float azimuthalWidth) {
  const LobeFrame f = lobeFrame(o, i, t, width);
  if (!f.valid) return 0.0f;
  // Rounding can push the cosine slightly past 1, where acos would return NaN.
  const float phi = std::acos(std::clamp(f.cosPhi, -1.0f, 1.0f));
  // Largest at phi = pi, where light passes straight through.
  const float n = hairGaussian(azimuthalWidth, std::numbers::pi_v<float> - phi);
  return n * f.longitudinal * std::sqrt(std::max(0.0f, 1.0f - f.sinO * f.sinO)) / (f.cosHalf * f.cosHalf);
}

void buildHairLobeTableR(HairLobeTable& table) {
  buildDistributions(table, kHairSamples, kHairSamples, 1, hairLobeR);
}

void buildHairLobeTableTT(HairLobeTable& table) {
  buildDistributions(table, kHairSamples, kHairSamples, kHairSamples,
                     [](const Vec3f& o, const Vec3f& i, const Vec3f& t, float w) { return hairLobeTT(o, i, t, w, 1.0f); });
}

void buildCosineTable(HairLobeTable& table) {
  // The lobe ignores incident direction and width, so a single row is enough.
  buildDistributions(table, 1, 1, 1, [](const Vec3f& o, const Vec3f&, const Vec3f&, float) {
    const float z = o.z;
    return (2.0f / std::numbers::pi_v<float>)*std::sqrt(std::max(0.0f, 1.0f - z * z));
  });
}

const std::array<float, kCurveValues>& albedoCurve() { return kAlbedoCurve; }

void RenderDevice::createNoiseTextures(const KUtils::Table<uint32_t>& noiseTable,
                                       const KUtils::Table<uint32_t>& sampleTableA,
                                       const KUtils::Table<uint32_t>& sampleTableB,
                                       const KUtils::Table<uint32_t>& sampleTableC) {
  const KUtils::CharString noName;
  // An empty table has no element 0 to point at, so null goes with a count of 0.
  uploadBuffer(perlinNoiseData, noiseTable.count() ? &noiseTable[0] : nullptr, noiseTable.count(), 4,
               "Perlin Noise Data", nullptr);
  const auto bercon = berconNoiseTable();
  uploadBuffer(berconNoiseData, bercon.data(), kBerconWords, 4, "Bercon Noise Data", nullptr);
  // The qualifier is needed because the buffer member of the same name hides the free function
  // here.
  const auto cubes = kldx::closestNeighbourCubes();
  uploadBuffer(closestNeighbourCubes, cubes.data(), static_cast<int32_t>(cubes.size()), 4,
               "Closest Neighbours Cubes", nullptr);
  createWorkBuffer(perThreadScratch, persistentThreadCount * kScratchWordsPerThread, 4);
  createWorkBuffer(perThreadWords, persistentThreadCount, 4);
  createWorkBuffer(deviceCounters, 1, kCounterRecordBytes);
  // Two words form one 8-byte element, so 1,000 words upload as 500 elements.
  uploadBuffer(sampleTable1, sampleTableA.count() ? &sampleTableA[0] : nullptr, sampleTableA.count() / 2, 8, noName,
               nullptr);
  uploadBuffer(sampleTable2, sampleTableB.count() ? &sampleTableB[0] : nullptr, sampleTableB.count(), 4, noName,
               nullptr);
  uploadBuffer(sampleTable3, sampleTableC.count() ? &sampleTableC[0] : nullptr, sampleTableC.count(), 4, noName,
               nullptr);

  HairLobeTable r, tt, cosine;
  buildHairLobeTableR(r);
  buildHairLobeTableTT(tt);
  buildCosineTable(cosine);
  // Four integers per table, uploaded as three 16-byte elements in the order R, TT, cosine; the
  // cosine entry is 1, 1, 1, 50.
  const int32_t dimensions[12] = {r.d0,  r.d1,  r.d2,  r.d3,  tt.d0,     tt.d1,
                                  tt.d2, tt.d3, cosine.d0, cosine.d1, cosine.d2, cosine.d3};
  uploadBuffer(hairTableDimensions, dimensions, 3, 16, noName, nullptr);
  auto upload = [&](GpuTable& table, const std::vector<float>& values) {
    uploadBuffer(table, values.data(), static_cast<int32_t>(values.size()), 4, noName, nullptr);
  };
  upload(hairRTableA, r.a);
  upload(hairRTableB, r.b);
  upload(hairTTTableA, tt.a);
  upload(hairTTTableB, tt.b);
  upload(cosineTableA, cosine.a);
  upload(cosineTableB, cosine.b);
  uploadBuffer(curveTable, kAlbedoCurve.data(), kCurveValues, 4, noName, nullptr);
}

}  // namespace kldx
