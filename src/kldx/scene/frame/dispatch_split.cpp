/*
 * Plain arithmetic without state that shares a frame between devices and cuts one device's work
 * into parts. SceneRayDispatch::dispatchFrame passes its weights through effectiveRowWeights
 * before distributeRows, so the weights it uploads are the ones the rows were counted with.
 */
#include "dispatch_split.h"

#include <algorithm>
#include <cmath>

namespace kldx {

std::vector<uint32_t> effectiveRowWeights(const std::vector<uint32_t>& weights) {
  const bool anyPositive = std::any_of(weights.begin(), weights.end(), [](uint32_t w) { return w > 0; });
  return anyPositive ? weights : std::vector<uint32_t>(weights.size(), 1);
}

// Weights {2, 1} and 7 rows give {5, 2}: two full rounds hand out 6 rows and the first device
// takes the last one. A device of weight 0 beside a positive one gets no rows.
std::vector<int32_t> distributeRows(const std::vector<uint32_t>& weights, int32_t total) {
  const std::vector<uint32_t> used = effectiveRowWeights(weights);
  std::vector<int32_t> rows(used.size(), 0);
  if (used.empty() || total <= 0) return rows;
  int64_t sum = 0;
  for (;;) {
    for (size_t k = 0; k < used.size(); ++k) {
      if (sum + used[k] >= total) {
        rows[k] += static_cast<int32_t>(total - sum);
        return rows;
      }
      sum += used[k];
      rows[k] += static_cast<int32_t>(used[k]);
    }
  }
}

namespace {

int64_t ceilDiv(int64_t a, int64_t b) { return (a + b - 1) / b; }

}  // namespace

DispatchSplit computeDispatchSplit(int mode, int64_t persistentThreads, int64_t total, double framesPerSecond) {
  const int64_t t = std::max<int64_t>(1, persistentThreads);
  if (mode == 2) {
    // The multiple of `t` nearest to 131072, but at least `t`: 1000 threads give 131000, and
    // 2073600 elements then take 16 parts.
    const int64_t step = std::max<int64_t>(1, (t / 2 + 131072) / t) * t;
    int64_t perDispatch = step;
    while (ceilDiv(total, perDispatch) > 128) perDispatch += step;
    return {static_cast<int32_t>(ceilDiv(total, perDispatch)), perDispatch};
  }
  if (framesPerSecond >= 65) return {1, total};
  // The floor of 1.02 frames per second caps this at 64 parts. 30 frames per second give 3.
  const auto parts = 1 + static_cast<int64_t>(65.0 / std::max(1.02, framesPerSecond));
  // Rounding to a multiple of `t` can add a part: 2073600 elements in 3 parts with 1000 threads
  // give 691000 each, which takes 4 dispatches.
  const int64_t perDispatch = std::max<int64_t>(1, (ceilDiv(total, parts) + t / 2) / t) * t;
  return {static_cast<int32_t>(ceilDiv(total, perDispatch)), perDispatch};
}

float computeLightCacheFactor(uint32_t width, uint32_t height, bool finalQuality, float spacing) {
  const float megapixels = static_cast<float>(width) * static_cast<float>(height) * 1e-6f;
  // 1920 x 1080 at spacing 0.02 gives 0.04 / (1.44 * 0.02), stored as 1.39, or 2.78 when not final
  // quality.
  float r = 0.04f / (std::sqrt(megapixels) * std::clamp(spacing, 0.01f, 0.2f));
  if (!finalQuality) r *= 2.0f;
  return std::max(0.05f, std::floor(r * 100.0f + 0.5f) / 100.0f);
}

}  // namespace kldx
