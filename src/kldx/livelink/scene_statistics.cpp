/*
 * Builds the statistics line in a fixed buffer, with `textLength` marking where the next piece
 * goes.
 */
#include "kldx/livelink/scene_statistics.h"

#include "kldx/livelink/format_large_number.h"

namespace kldx {

void SceneStatistics::appendCount(const char* label, int64_t count) {
  if (count <= 0) return;
  char number[128];
  formatLargeNumber(number, sizeof(number), count, kDecimalWords);
  // A result of zero or less leaves `textLength` alone, so the next piece is written at the same
  // place.
  const int written = formatBounded(text + textLength, kTextSize - textLength, "%s%s | ", number, label);
  if (written > 0) textLength += written;
}

void SceneStatistics::reset() {
  sceneName = KUtils::CharString("");
  textLength = 0;
  hostKind = 0;
  voxels = nodes = animatedNodes = meshes = 0;
  lights = 0;
  voxelFetchTime = voxelGeometryTime = voxelReleaseTime = 0;
  uniqueVertices.store(0);
  uniqueFaces.store(0);
  // Resetting `textLength` alone would leave the old line readable.
  text[0] = 0;
}

}  // namespace kldx
