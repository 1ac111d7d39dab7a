// Uniform tessellation levels of automatically tessellated geometries.
#include <gtest/gtest.h>

#include "kldx/accel/blas_geometry.h"

namespace kldx_test {
namespace {

struct LevelCase {
  const char* what;
  // The sign picks the mode: 0 is no tessellation, a positive value a fixed level, a negative one
  // an automatic level kept negated, so -10 stands for level 10.
  int32_t storedLevel;
  // A dirty geometry takes the computed level at once; a clean one keeps its stored level until
  // the new one is far enough away: from 10, 11 leaves -10 in place while 13 stores -13.
  bool dirty;
  int32_t triangles;
  float perimeter;
  float viewSize;
  int32_t quality;
  // 0 for untessellated and fixed geometries alike, so a fixed level has to be read from the
  // constants.
  int32_t level;        // returned
  int32_t storedAfter;  // constant block
};

TEST(TessellationLevel, FollowsSizeQualityViewAndLimits) {
  const LevelCase cases[] = {
      {"no tessellation", 0, true, 100, 8, -1, 2, 0, 0},
      {"fixed levels stay", 3, true, 100, 8, -1, 2, 0, 3},
      {"quality 0 is one level", -1, true, 1000000, 500, -1, 0, 1, -1},
      {"mean perimeter over the base edge", -1, true, 100, 8, -1, 2, 8, -8},
      {"at least one level", -1, true, 100, 0.001f, -1, 2, 1, -1},
      {"at most the quality's maximum", -1, true, 100, 1e6f, -1, 2, 256, -256},
      {"two million triangles at level 8 clamp", -1, true, 2000000, 8, -1, 2, 5, -5},
      {"a view widens the edge", -1, true, 100, 30, 1, 2, 10, -10},
      {"a view below the base edge", -1, true, 100, 8, 0.1f, 2, 15, -15},
      {"ratio 1.1 keeps a clean level", -10, false, 100, 11, -1, 2, 11, -10},
      {"ratio 1.3 marks it dirty", -10, false, 100, 13, -1, 2, 13, -13},
      {"ratio 0.7 marks it dirty", -10, false, 100, 7, -1, 2, 7, -7},
  };
  for (const LevelCase& c : cases) {
    SCOPED_TRACE(c.what);
    kldx::BLASGeometry g;
    g.constants.subdivisionLevel = c.storedLevel;
    g.tessellationDirty = c.dirty;
    g.triangleCount = c.triangles;
    g.meanTrianglePerimeter = c.perimeter;
    g.tessellationEdgeScale = 0.01f;
    // Equal to the quality passed below, so no case counts as a quality change.
    g.tessellationQuality = c.quality;
    EXPECT_EQ(g.computeTessellationLevel(c.viewSize, c.quality, false, false), c.level);
    EXPECT_EQ(g.constants.subdivisionLevel, c.storedAfter);
  }
}

// A clean geometry of 100 triangles at level 10 for quality 2 and no view.
void makeCleanAtLevel10(kldx::BLASGeometry& g) {
  g.constants.subdivisionLevel = -10;
  g.tessellationDirty = false;
  g.triangleCount = 100;
  // Gives level 10 at quality 2, matching the stored -10, so the ratio alone marks nothing.
  g.meanTrianglePerimeter = 10;
  g.tessellationEdgeScale = 0.01f;
  g.tessellationQuality = 2;
}

TEST(TessellationLevel, QualityChangeMarksDirtyOnlyWhenAsked) {
  for (const bool mark : {false, true}) {
    kldx::BLASGeometry g;
    makeCleanAtLevel10(g);
    // Quality 1 (base edge 0.1) gives level 1, far from 10.
    EXPECT_EQ(g.computeTessellationLevel(-1, 1, mark, false), 1);
    EXPECT_EQ(g.tessellationDirty, mark);
    // Unasked, even a drop from 10 to 1 leaves the stored level alone, though the call returns 1.
    EXPECT_EQ(g.constants.subdivisionLevel, mark ? -1 : -10);
  }
}

TEST(TessellationLevel, NewViewSizeMarksDirtyOnce) {
  kldx::BLASGeometry g;
  makeCleanAtLevel10(g);
  // Level 30 without a view, but 10 at view size 1: the level equals the stored one, so only the
  // new view size can set the flag.
  g.meanTrianglePerimeter = 30;
  EXPECT_EQ(g.computeTessellationLevel(1, 2, false, true), 10);
  EXPECT_TRUE(g.tessellationDirty);
  EXPECT_EQ(g.lastViewSize, 1.0f);
  g.tessellationDirty = false;
  // With no view given, the remembered size 1 still applies, hence 10 and not 30.
  EXPECT_EQ(g.computeTessellationLevel(-1, 2, false, true), 10);
  EXPECT_FALSE(g.tessellationDirty);
}

}  // namespace
}  // namespace kldx_test
