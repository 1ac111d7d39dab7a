#pragma once
// How a frame's rays are shared out: rows interleaved between devices by
// their weights, and one device's dispatch cut into short partial dispatches.
#include <cstdint>
#include <vector>

namespace kldx {

// The weights the interleave uses: the given ones, or 1 each when none is
// positive (the walk below would otherwise never end).
std::vector<uint32_t> effectiveRowWeights(const std::vector<uint32_t>& weights);

// Rows per device for `total` rows: round after round each device takes its
// weight in rows; the device that reaches the total takes the remainder.
std::vector<int32_t> distributeRows(const std::vector<uint32_t>& weights, int32_t total);

struct DispatchSplit {
  int32_t count = 1;
  int64_t perDispatch = 0;  // elements of one partial dispatch
};

// Mode 2: about 131072 elements each, at most 128 parts; any other non-zero
// mode: more parts as `framesPerSecond` falls below 65. Parts are multiples of
// the device's persistent thread count.
DispatchSplit computeDispatchSplit(int mode, int64_t persistentThreads, int64_t total, double framesPerSecond);

// Light-cache entries per render pixel: denser at low resolutions and small
// spacings, twice as dense while not rendering final quality; at least 0.05,
// in hundredths.
float computeLightCacheFactor(uint32_t width, uint32_t height, bool finalQuality, float spacing);

}  // namespace kldx
