/*
 * Gathers frame times, resolutions and peak GPU memory while a scene runs and turns them into
 * closing figures on request. sceneLoaded starts the count afresh, addFrame and addGpuMemoryUse
 * feed it, and figures reads it without changing it.
 */
#include "app/render/scene_frame_statistics.h"

#include <algorithm>

namespace {

float framesPerSecond(int64_t microseconds) {
  return microseconds > 0 ? static_cast<float>(1000000.0 / static_cast<double>(microseconds)) : 0.0f;
}

}  // namespace

void SceneFrameStatistics::sceneLoaded(int64_t nowMs) {
  *this = SceneFrameStatistics{};
  // Set after the reset, which would otherwise clear it.
  loadedAtMs = nowMs;
}

void SceneFrameStatistics::addFrame(int64_t microseconds, uint32_t width, uint32_t height) {
  shortestUs = std::min(shortestUs, microseconds);
  longestUs = std::max(longestUs, microseconds);
  totalUs += microseconds;
  frameTimes.push_back(microseconds);
  ++framesByResolution[{width, height}];
}

void SceneFrameStatistics::addGpuMemoryUse(uint64_t bytes) { maxGpuMemory = std::max(maxGpuMemory, bytes); }

SceneEndFigures SceneFrameStatistics::figures(int64_t nowMs) const {
  SceneEndFigures out;
  // Whole seconds plus one: 2500 ms gives 3, and a clock reading before the load gives 1.
  out.durationSec = static_cast<uint32_t>(std::max<int64_t>(nowMs - loadedAtMs, 0) / 1000 + 1);
  out.fpsMin = framesPerSecond(longestUs);
  out.fpsMax = framesPerSecond(shortestUs);
  // Frames over total time, not a mean of rates: 10 ms and 30 ms give 50.
  out.fpsAvg = totalUs > 0 ? static_cast<float>(static_cast<double>(frameTimes.size()) * 1000000.0 /
                                                 static_cast<double>(totalUs))
                           : 0.0f;
  if (!frameTimes.empty()) {
    std::vector<int64_t> sorted = frameTimes;
    // An even count takes the longer middle time: 30 ms of 10, 20, 30 and 40.
    const auto middle = sorted.begin() + static_cast<std::ptrdiff_t>(sorted.size() / 2);
    std::nth_element(sorted.begin(), middle, sorted.end());
    out.fpsMedian = framesPerSecond(*middle);
  }
  out.maxGpuMemoryBytes = maxGpuMemory;
  uint64_t best = 0;
  for (const auto& [resolution, frames] : framesByResolution) {
    // On a tie the earlier map key stays, so the smaller width, then height.
    if (frames <= best) continue;
    best = frames;
    out.dominantWidth = resolution.first;
    out.dominantHeight = resolution.second;
  }
  if (!frameTimes.empty()) out.dominantRelativeTime = static_cast<float>(best) / static_cast<float>(frameTimes.size());
  return out;
}
