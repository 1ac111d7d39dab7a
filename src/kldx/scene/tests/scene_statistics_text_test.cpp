/*
 * Checks the text that formatStatistics builds: counts of zero are left out, the others are joined
 * by bars and end in one space, and each timing brings its own trailing separator.
 */
#include <gtest/gtest.h>

#include <string>

#include "kldx/livelink/scene_statistics.h"
#include "kldx/scene/scene.h"

namespace {

using kldx::Scene;
using kldx::SceneStatistics;

// Whatever a case leaves out stays zero and so must not appear in the text.
struct Counts {
  int32_t lights = 0;
  int64_t nodes = 0, animatedNodes = 0, vertices = 0, faces = 0, meshes = 0, voxels = 0;
  int64_t fetch = 0, geometry = 0, release = 0;
};

std::string text(const Counts& c) {
  SceneStatistics s;
  s.reset();
  s.lights = c.lights;
  s.nodes = c.nodes;
  s.animatedNodes = c.animatedNodes;
  s.uniqueVertices = c.vertices;
  s.uniqueFaces = c.faces;
  s.meshes = c.meshes;
  s.voxels = c.voxels;
  s.voxelFetchTime = c.fetch;
  s.voxelGeometryTime = c.geometry;
  s.voxelReleaseTime = c.release;
  kldx::SceneConversion::formatStatistics(s);
  // The stored length leaves out the terminating zero.
  EXPECT_EQ(s.textLength, static_cast<int>(std::string(s.text).size()));
  return s.text;
}

// Timings are divided by a million and cut, not rounded: 12,400,000 gives 12 ms. 999,999 gives 0
// ms but is still printed, because the value itself is not zero.
TEST(SceneStatisticsText, CountsEndInASpaceAndTimingsKeepTheirSeparators) {
  const struct {
    Counts counts;
    const char* text;
  } cases[] = {
      {{.lights = 3, .nodes = 1200}, "3 Lights | 1.20 thousand Nodes "},
      {{}, ""},
      {{.fetch = 5'000'000, .geometry = 12'400'000, .release = 999'999},
       "getVoxel: 5 ms | voxel addGeomDesc: 12 ms | releaseVoxel: 0 ms | "},
      {{.release = 999'999}, "releaseVoxel: 0 ms | "},
      {{.lights = 1, .nodes = 2, .animatedNodes = 3, .vertices = 4, .faces = 5, .meshes = 6, .voxels = 7},
       "1 Lights | 2 Nodes | 3 Animated Nodes | 4 Unique vertices | 5 Unique faces | 6 Meshes | 7 Voxels "},
      {{.vertices = 8, .faces = 12, .voxels = 1, .fetch = 2'000'000},
       "8 Unique vertices | 12 Unique faces | 1 Voxels getVoxel: 2 ms | "},
  };
  for (const auto& c : cases) EXPECT_EQ(text(c.counts), c.text);
}

TEST(SceneStatisticsText, RebuildingStartsTheTextAgain) {
  SceneStatistics s;
  s.reset();
  s.lights = 2;
  kldx::SceneConversion::formatStatistics(s);
  s.lights = 0;
  s.meshes = 1;
  kldx::SceneConversion::formatStatistics(s);
  // Had the second call appended, the text would still begin with the two lights.
  EXPECT_STREQ(s.text, "1 Meshes ");
  EXPECT_EQ(s.textLength, 9);
}

}  // namespace
