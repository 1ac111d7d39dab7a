// The arithmetic of the per-device passes' programs.
#include <algorithm>
#include <bit>
#include <cmath>

#include "gpu/device_pass_kernels.h"

namespace gpu::shaders {
namespace {

// A 32-bit integer hash (PCG's output permutation of one step).
UINT permuteBits(UINT value) {
  // Unsigned products wrap at 2^32, which the hash relies on. The top four bits of state choose a
  // shift of 4 to 19, so it stays below the word's 32 bits.
  const UINT state = value * 747796405u + 2891336453u;
  const UINT word = ((state >> ((state >> 28u) + 4u)) ^ state) * 277803737u;
  return (word >> 22u) ^ word;
}

}  // namespace

// A verification hash of 0 marks an empty cell, which is not kept whatever its age.
bool lightCacheCellKept(const LightHashCell& cell, UINT frame) {
  if (cell.verificationHash == 0) return false;
  // A cell touched "after" the frame (a counter that started again) is kept.
  return frame < cell.lastAccess || frame - cell.lastAccess <= kLightCacheMaxAge;
}

// The sum is taken in 64 bits, so a hash near 2^32 plus the probe cannot wrap before the modulo.
// Successive probes therefore visit neighbouring slots and go on from the last one to slot 0.
UINT lightCacheSlot(UINT verificationHash, UINT probe, UINT capacity) {
  if (capacity == 0) return 0;
  return static_cast<UINT>((UINT64{permuteBits(verificationHash)} + probe) % capacity);
}

// Colour and count shrink by one factor, so their ratio holds: with count 200, limit 50 and a
// colour of 8.0, the scale is 0.25 and the cell becomes 2.0 over 50. The colour words hold float
// bits, hence the casts.
bool limitLightCacheCell(LightHashCell& cell, UINT sampleLimit) {
  if (sampleLimit == 0 || cell.count <= sampleLimit) return false;
  const float scale = static_cast<float>(sampleLimit) / static_cast<float>(cell.count);
  for (UINT& c : cell.color) c = std::bit_cast<UINT>(std::bit_cast<float>(c) * scale);
  cell.count = sampleLimit;
  return true;
}

// The cell with more samples replaces the other whole; the two are not added, and a tie keeps the
// local one. The later access is worked out first because the copy overwrites it.
bool mergeLightCacheCell(LightHashCell& local, const LightHashCell& remote) {
  if (local.verificationHash != remote.verificationHash) return false;
  const UINT lastAccess = std::max(local.lastAccess, remote.lastAccess);
  if (remote.count > local.count) local = remote;
  local.lastAccess = lastAccess;
  return true;
}

INT mipFeedbackResetValue(UINT64 index) { return index % kMipFeedbackWords == 0 ? kMipNotSampled : 0; }

float imageExposure(bool autoExposureOn, float autoExposure, bool exposureOn, float bias) {
  if (autoExposureOn) return autoExposure;
  return exposureOn ? std::exp2(bias) : 1.0f;
}

// The standard error of the mean relative to the mean. With n = 4, sums of 4 and square sums of 8
// in each channel, the variance of the mean is (8 - 4) / 3 / 4 = 0.33 and the result about 0.58.
// Fewer than two samples, or a NaN count, give 1.
float pixelNoiseLevel(const PixelSamples& s, float exposure) {
  if (!(s.count >= 2.0f)) return 1.0f;
  const float n = s.count;
  float variance = 0.0f;
  float mean = 0.0f;
  for (int c = 0; c < 3; ++c) {
    const float channelMean = s.sum[c] / n;
    // The unbiased sample variance, divided by n for the mean's variance.
    const float spread = std::max(0.0f, s.squareSum[c] - s.sum[c] * channelMean) / (n - 1.0f);
    variance += spread / n;
    mean += channelMean;
  }
  variance /= 3.0f;
  mean /= 3.0f;
  // Keeps dark pixels from dividing by almost nothing. The floor is 1/256 after exposure, so an
  // exposure of 4 lowers it to 1/1024 here.
  const float floor = exposure > 0.0f ? 1.0f / 256.0f / exposure : 1.0f / 256.0f;
  return std::sqrt(variance) / std::max(mean, floor);
}

// Needs the list sorted by firstTriangle. With starts 0, 10 and 25, triangle 12 finds 25 as the
// first later start and returns index 1. The list's size means that the triangle precedes every
// entry.
size_t meshLightGeometryOf(std::span<const MeshLightGeometry> list, UINT triangle) {
  const auto after = std::upper_bound(list.begin(), list.end(), triangle,
                                      [](UINT t, const MeshLightGeometry& g) { return t < g.firstTriangle; });
  if (after == list.begin()) return list.size();
  return static_cast<size_t>(after - list.begin()) - 1;
}

float luminanceOf(const float rgb[3]) { return 0.2126f * rgb[0] + 0.7152f * rgb[1] + 0.0722f * rgb[2]; }

// Picks an index in proportion to its power and returns its probability. Powers {1, 0, 3} with u =
// 0.5 give a target of 2, passed at index 2 with probability 0.75. Negative and NaN powers count
// as 0.
DrawnLight drawLightFromPowers(std::span<const float> powers, float u) {
  double total = 0.0;
  for (const float p : powers) total += std::max(0.0f, p);
  if (!(total > 0.0)) return {kNoLight, 0.0f};
  const double target = static_cast<double>(u) * total;
  double running = 0.0;
  // Remembers the last light with power, so a u of 1, whose target no running sum exceeds, still
  // ends on one that can be drawn.
  UINT last = kNoLight;
  for (UINT i = 0; i < powers.size(); ++i) {
    const float p = std::max(0.0f, powers[i]);
    if (p <= 0.0f) continue;
    last = i;
    running += p;
    if (target < running) break;
  }
  return {last, static_cast<float>(std::max(0.0f, powers[last]) / total)};
}

// Keeps the top 24 bits, which a float holds exactly, so the result reaches at most 16777215 /
// 16777216 and stays below 1.
float presampleRandom(UINT frame, UINT slot, UINT salt) {
  const UINT bits = permuteBits(permuteBits(permuteBits(frame) ^ slot) ^ salt);
  return static_cast<float>(bits >> 8) * (1.0f / 16777216.0f);
}

}  // namespace gpu::shaders
