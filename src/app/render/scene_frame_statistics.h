#pragma once
// Frame times of the current scene, gathered from the end of its load to its
// close, and the figures the scene-end report takes from them.

#include <cstdint>
#include <map>
#include <utility>
#include <vector>

struct SceneEndFigures {
  uint32_t durationSec = 0;
  float fpsMin = 0.0f;
  float fpsMax = 0.0f;
  float fpsAvg = 0.0f;
  float fpsMedian = 0.0f;
  uint64_t maxGpuMemoryBytes = 0;
  uint32_t dominantWidth = 0;
  uint32_t dominantHeight = 0;
  float dominantRelativeTime = 1.0f;
};

class SceneFrameStatistics {
 public:
  // A scene finished loading at `nowMs` (any steady clock's milliseconds).
  void sceneLoaded(int64_t nowMs);
  // One rendered frame: its time and resolution.
  void addFrame(int64_t microseconds, uint32_t width, uint32_t height);
  void addGpuMemoryUse(uint64_t bytes);

  SceneEndFigures figures(int64_t nowMs) const;

 private:
  static constexpr int64_t kShortestAtLoadUs = 100000000;

  int64_t loadedAtMs = 0;
  int64_t shortestUs = kShortestAtLoadUs;
  int64_t longestUs = 0;
  int64_t totalUs = 0;
  std::vector<int64_t> frameTimes;
  // Frames by resolution (width, height), in ascending order.
  std::map<std::pair<uint32_t, uint32_t>, uint64_t> framesByResolution;
  uint64_t maxGpuMemory = 0;
};
