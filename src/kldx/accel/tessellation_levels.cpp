// Uniform tessellation levels of displaced geometries from their mean
// triangle size, the view and the quality setting.
#include <algorithm>
#include <array>
#include <cmath>
#include <utility>

#include "kldx/accel/blas_geometry.h"

namespace kldx {

namespace {

constexpr std::array<TessellationQuality, 4> kQualities{
    {{1.0f, 0.0f, 1}, {0.1f, 8.0f, 128}, {0.01f, 3.0f, 256}, {0.001f, 1.5f, 512}}};

// Refined triangles a geometry may reach.
constexpr double kMaxRefinedTriangles = 67108864.0;

}  // namespace

const TessellationQuality& tessellationQualityRow(int32_t quality) {
  return kQualities[static_cast<size_t>(std::clamp(quality, 0, 3))];
}

// Works only on geometries whose stored level is negative; others return 0, though their quality
// is still recorded. The returned level may differ from the stored one, which changes only while
// the geometry is marked dirty.
int32_t BLASGeometry::computeTessellationLevel(float viewSize, int32_t quality, bool markDirtyOnQualityChange,
                                               bool skipChecks) {
  quality = std::clamp(quality, 0, 3);
  const int32_t previousQuality = std::exchange(tessellationQuality, quality);
  const int32_t stored = constants.subdivisionLevel;
  if (stored >= 0) return 0;
  const TessellationQuality& row = kQualities[static_cast<size_t>(quality)];
  int32_t level = 1;
  if (fixedTessellationLevel > 0) {
    // A fixed level bypasses the row's maximum but not the triangle limit below.
    level = fixedTessellationLevel;
  } else if (quality != 0) {
    float base = row.baseEdgeLength;
    if (viewSize > 0) {
      if (viewSize != lastViewSize) tessellationDirty = true;
      lastViewSize = viewSize;
    }
    if (lastViewSize > 0) {
      const float e = lastViewSize * tessellationEdgeScale * row.edgeFactor;
      // Below the row's base length, the edge becomes the geometric mean of both: e = 0.0025 with
      // base 0.01 gives 0.005.
      base = e >= base ? e : std::sqrt(e / base) * base;
    }
    const double l = std::trunc(std::max(0.001, double{objectScale} * meanTrianglePerimeter) * tessellationEdgeScale /
                                    base +
                                0.5);
    // Compared as a double first, so a huge quotient never reaches the integer cast.
    level = l > row.maximumLevel ? row.maximumLevel : std::max(static_cast<int32_t>(l), 1);
  }
  const double triangles = std::max(triangleCount, 0);
  if (triangles * level * level > kMaxRefinedTriangles) {
    // A million triangles at level 128 drop to level 8. Zero triangles never get here, so the
    // division holds.
    level = std::max(1, static_cast<int32_t>(std::sqrt(kMaxRefinedTriangles / triangles)));
  }
  if (!skipChecks) {
    if (quality != previousQuality) {
      tessellationDirty = tessellationDirty || markDirtyOnQualityChange;
    } else if (stored != kAdaptiveSubdivision) {
      const double ratio = static_cast<double>(level) / -stored;
      // From a stored -8, levels 7 to 10 leave the mark alone; 6 and 11 set it.
      if (ratio < 0.8 || ratio > 1.25) tessellationDirty = true;
    }
  }
  if (tessellationDirty) constants.subdivisionLevel = -level;
  return level;
}

}  // namespace kldx
