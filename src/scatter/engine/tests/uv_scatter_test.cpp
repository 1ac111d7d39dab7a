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

}  // namespace
