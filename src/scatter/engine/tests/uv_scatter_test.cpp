// Grid scattering in UV space: one instance per pattern point and island,
// seam points once, the count limit in pattern order, and a target too
// small for its tile.
#include <gtest/gtest.h>

#include <set>
#include <tuple>

#include "engine_fixture.h"

namespace {

using namespace scatter_test;

InputData uvInput(float spacing, int32_t cells = 1) {
  InputData input = surfaceInput(0, 3);
  input.userConfig.surfaceScattering.mode = SurfaceMode::Uv;
  SurfaceUvScatteringData& uv = input.userConfig.surfaceScattering.uvScattering;
  uv.spacing.u = spacing;
  uv.offset.u = 0;
  uv.jitter.u = 0;
  input.targets.clear();
  input.targets.push_back(gridTarget(cells));
  return input;
}

class ScatterUvTest : public testing::Test {
 protected:
  LibraryScope library;
  Scheduler scheduler{3};
  ScatterCore core{scheduler};
};

TEST_F(ScatterUvTest, EveryGridPointOnceAlsoOnTheSharedEdge) {
  core.generate(uvInput(0.1f), {});
  // 11 by 11 points over the unit square; those on its diagonal lie on the
  // edge the two triangles share.
  ASSERT_EQ(core.getInstanceCount(), 121);
  std::set<std::tuple<float, float>> seen;
  for (const InstanceData& i : core.instances()) {
    EXPECT_TRUE(seen.emplace(std::round(i.position.x * 1000), std::round(i.position.y * 1000)).second)
        << i.position.x << " " << i.position.y;
    ASSERT_TRUE(i.surfacePoint);
    EXPECT_EQ(i.normal, (Dir{0, 0, 1}));
  }
  // Pattern order: rows along v, points along u.
  EXPECT_NEAR(core.instances()[1].position.x, 0.1f, 1e-5);
  EXPECT_NEAR(core.instances()[11].position.y, 0.1f, 1e-5);
}

TEST_F(ScatterUvTest, OverlappingIslandsEachGetTheirInstance) {
  InputData input = uvInput(0.25f);
  // A second copy of the square one unit up, with the same UVs.
  DistributionObjectInput& target = input.targets[0];
  for (Triangle t : std::vector<Triangle>(target.triangles)) {
    for (Pos& p : t.geometry.positions) p.z += 1;
    target.triangles.push_back(t);
  }
  core.generate(std::move(input), {});
  EXPECT_EQ(core.getInstanceCount(), 2 * 25);
}

TEST_F(ScatterUvTest, TheLimitKeepsTheFirstInstancesInPatternOrder) {
  core.generate(uvInput(0.01f, 2), {});
  const std::vector<InstanceData> all(core.instances().begin(), core.instances().end());
  ASSERT_EQ(all.size(), 201u * 201u);
  InputData limited = uvInput(0.01f, 2);
  limited.userConfig.common.instanceCountLimit = 100;
  limited.targets.push_back(gridTarget(1));  // later targets get nothing
  core.generate(std::move(limited), {});
  ASSERT_EQ(core.getInstanceCount(), 100);
  for (int32_t i = 0; i < 100; ++i) {
    EXPECT_EQ(core.instances()[i].position, all[static_cast<size_t>(i)].position) << i;
    EXPECT_EQ(core.instances()[i].targetIndex, 0);
  }
}

TEST_F(ScatterUvTest, ATargetSmallerThanItsTileEndsTheGeneration) {
  InputData input = uvInput(2.0f);
  input.targets.push_back(gridTarget(4));
  core.generate(std::move(input), {});
  EXPECT_EQ(core.getInstanceCount(), 0);
}

TEST_F(ScatterUvTest, JitterMovesPointsByUpToOneSpacing) {
  InputData input = uvInput(0.1f, 2);
  input.userConfig.surfaceScattering.uvScattering.jitter.u = 1;
  core.generate(std::move(input), {});
  ASSERT_GT(core.getInstanceCount(), 300);
  int moved = 0;
  for (const InstanceData& i : core.instances()) {
    const float dx = i.position.x - std::round(i.position.x / 0.1f) * 0.1f;
    moved += std::fabs(dx) > 1e-3f;
    EXPECT_TRUE(i.position.x >= 0 && i.position.x <= 2 && i.position.y >= 0 && i.position.y <= 2);
  }
  EXPECT_GT(moved, core.getInstanceCount() / 2);
}

// A grid cut at its limit says what the whole pattern would have placed:
// the count an uncut generation of the same settings gives, for each
// pattern, spacings that do and do not divide the layout, offsets and a
// layout away from the origin that wrap rows and columns, jitter, seams
// between triangles and islands that overlap, and points the rounding of a
// work item's walk moves off their place.
TEST_F(ScatterUvTest, ACutGridAsksForWhatTheWholePatternPlaces) {
  const struct {
    const char* what;
    UvPattern pattern;
    float spacing, jitter, offset;
    int cells;
    Dir shift;  // of the target's UVs
    bool overlap;
  } cases[] = {
      {"grid", UvPattern::Grid, 0.01f, 0, 0, 1, {}, false},
      {"grid over seams", UvPattern::Grid, 0.05f, 0, 0, 3, {}, false},
      {"uneven spacing", UvPattern::Grid, 0.013f, 0, 0, 2, {}, false},
      {"offset", UvPattern::Grid, 0.02f, 0, 0.3f, 1, {}, false},
      {"negative offset", UvPattern::Grid, 0.02f, 0, -1.7f, 1, {}, false},
      {"shifted layout", UvPattern::Grid, 0.02f, 0, 0, 1, {2.35f, -0.6f, 0}, false},
      {"running grid", UvPattern::RunningGrid, 0.017f, 0, 0.25f, 2, {}, false},
      {"honeycomb", UvPattern::HexagonalGrid, 0.019f, 0, 0, 2, {0.4f, 0.1f, 0}, false},
      {"jitter", UvPattern::Grid, 0.02f, 0.6f, 0, 2, {}, false},
      {"full jitter", UvPattern::HexagonalGrid, 0.03f, 1, 0.5f, 1, {}, false},
      // Fine enough that rounding in a work item's walk moves points.
      {"fine jittered honeycomb", UvPattern::HexagonalGrid, 0.004f, 0.2f, 0, 2, {}, false},
      {"overlapping islands", UvPattern::RunningGrid, 0.03f, 0.3f, 0, 1, {}, true},
  };
  for (const auto& c : cases) {
    const auto input = [&](int32_t limit) {
      InputData in = uvInput(c.spacing, c.cells);
      SurfaceUvScatteringData& uv = in.userConfig.surfaceScattering.uvScattering;
      uv.pattern = c.pattern;
      uv.jitter.u = c.jitter;
      uv.offset.u = c.offset;
      in.userConfig.common.instanceCountLimit = limit;
      DistributionObjectInput& target = in.targets[0];
      for (Triangle& t : target.triangles)
        for (Dir& uvw : t.channels[0]) uvw = uvw + c.shift;
      if (c.overlap) {
        // A second island on the first's UVs, one unit up.
        for (Triangle t : std::vector<Triangle>(target.triangles)) {
          for (Pos& p : t.geometry.positions) p.z += 1;
          target.triangles.push_back(t);
        }
      }
      // A second target, which the cut never reaches.
      in.targets.push_back(in.targets[0]);
      return in;
    };
    core.generate(input(2'000'000), {});
    const int64_t uncut = core.getInstanceCount();
    ASSERT_GT(uncut, 100) << c.what;
    EXPECT_EQ(core.getRequestedInstanceCount(), uncut) << c.what;
    for (const int32_t limit : {1, static_cast<int32_t>(uncut / 2 + 7)}) {
      core.generate(input(limit), {});
      EXPECT_EQ(core.getInstanceCount(), limit) << c.what;
      EXPECT_EQ(core.getRequestedInstanceCount(), uncut) << c.what << " cut at " << limit;
    }
  }
}

}  // namespace
