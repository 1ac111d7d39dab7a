#pragma once
// The counts and times that describe a loaded scene, with a one-line text
// rebuilt from them piece by piece ("12 Lights | 3 Nodes | ").

#include <atomic>
#include <cstdint>

#include "kutils/strings/charstring.h"

namespace kldx {

struct SceneStatistics {
  static constexpr int kTextSize = 1024;

  // Appends "<count><label> | " for a positive count, when it fits whole.
  void appendCount(const char* label, int64_t count);
  // Empties the text and the scene name and zeroes every value.
  void reset();

  int32_t textLength = 0;
  KUtils::CharString sceneName;
  int32_t hostKind = 0;
  int64_t voxels = 0;
  std::atomic<int64_t> uniqueVertices{0};
  std::atomic<int64_t> uniqueFaces{0};
  int64_t nodes = 0;
  int64_t animatedNodes = 0;
  int64_t meshes = 0;
  int32_t lights = 0;
  int64_t voxelFetchTime = 0;     // nanoseconds
  int64_t voxelGeometryTime = 0;  // nanoseconds
  int64_t voxelReleaseTime = 0;   // nanoseconds
  char text[kTextSize] = {};
};

}  // namespace kldx
