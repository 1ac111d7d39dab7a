// Scattering along splines: spacing and offset, segment boundaries and the
// end point, the frame carried round a right angle, the follow amount and
// the count limit.
#include <gtest/gtest.h>

#include "engine_fixture.h"

namespace {

using namespace scatter_test;

InputData splineInput(std::vector<Pos> points, float spacing, float offset = 0, float follow = 1,
                      Dir up = {0, 0, 1}) {
  InputData input = surfaceInput(0, 2);
  input.targets.clear();
  input.userConfig.common.scatteringSelection = ScatteringSelection::OneD;
  input.userConfig.splineScattering.spacing = spacing;
  input.userConfig.splineScattering.offset = offset;
  input.userConfig.splineScattering.followAmount = follow;
  SplineObjectInput spline;
  spline.up = up;
  for (size_t i = 0; i + 1 < points.size(); ++i) spline.segments.emplace_back(points[i], points[i + 1]);
  input.splines.push_back(spline);
  return input;
}

class ScatterSplineTest : public testing::Test {
 protected:
  std::vector<float> xs() const {
    std::vector<float> out;
    for (const InstanceData& i : core.instances()) out.push_back(i.position.x);
    return out;
  }
  LibraryScope library;
  Scheduler scheduler{2};
  ScatterCore core{scheduler};
};

TEST_F(ScatterSplineTest, SpacingAndOffsetAlongTheSpline) {
  core.generate(splineInput({{0, 0, 0}, {10, 0, 0}}, 3), {});
  const std::vector<float> plain = xs();
  ASSERT_EQ(plain.size(), 4u);
  for (size_t i = 0; i < 4; ++i) EXPECT_NEAR(plain[i], 3.0f * static_cast<float>(i), 1e-4) << i;
  // Half a spacing on: the instance past the end (10.5) is dropped.
  core.generate(splineInput({{0, 0, 0}, {10, 0, 0}}, 3, 0.5f), {});
  const std::vector<float> moved = xs();
  ASSERT_EQ(moved.size(), 3u);
  for (size_t i = 0; i < 3; ++i) EXPECT_NEAR(moved[i], 1.5f + 3.0f * static_cast<float>(i), 1e-4) << i;
  EXPECT_EQ(core.instances()[0].targetIndex, 0);
  EXPECT_FALSE(core.instances()[0].surfacePoint);
}

TEST_F(ScatterSplineTest, ABoundaryStartsTheLaterSegmentAndOneIsTheEndPoint) {
  core.generate(splineInput({{0, 0, 0}, {5, 0, 0}, {5, 5, 0}}, 5), {});
  ASSERT_EQ(core.getInstanceCount(), 3);
  EXPECT_EQ(core.instances()[1].position, (Pos{5, 0, 0}));
  // On the second segment: its direction is the tangent.
  EXPECT_NEAR(core.instances()[1].tangent.y, 1.0f, 1e-6);
  EXPECT_NEAR(core.instances()[2].position.x, 5.0f, 1e-5);
  EXPECT_NEAR(core.instances()[2].position.y, 5.0f, 1e-5);
}

TEST_F(ScatterSplineTest, TheFrameTurnsWithTheSplineAndFollowAmountBlendsTheModelAxes) {
  // Up along y at the start; a left turn of 90 degrees takes it to -x.
  core.generate(splineInput({{0, 0, 0}, {4, 0, 0}, {4, 4, 0}}, 1, 0.5f, 1, {0, 1, 0}), {});
  const std::vector<SplineTarget>& splines = core.splineScatter().splines();
  ASSERT_EQ(splines.size(), 1u);
  EXPECT_FLOAT_EQ(splines[0].length, 8.0f);
  for (const InstanceData& i : core.instances()) {
    const bool second = i.position.x > 3.999f && i.position.y > 0;
    const Dir expected = second ? Dir{-1, 0, 0} : Dir{0, 1, 0};
    EXPECT_NEAR(dot(i.normal, expected), 1.0f, 1e-5) << i.position.x << " " << i.position.y;
  }
  // Follow amount 0: the model's own axes.
  core.generate(splineInput({{0, 0, 0}, {4, 0, 0}, {4, 4, 0}}, 1, 0.5f, 0, {0, 1, 0}), {});
  for (const InstanceData& i : core.instances()) {
    EXPECT_EQ(i.normal, (Dir{0, 0, 1}));
    EXPECT_EQ(i.tangent, (Dir{1, 0, 0}));
  }
}

TEST_F(ScatterSplineTest, TheLimitCutsTheFirstSplineAndLeavesTheOthersEmpty) {
  InputData input = splineInput({{0, 0, 0}, {10, 0, 0}}, 1);
  SplineObjectInput second = input.splines[0];
  second.transform = AffineTm::translation({0, 5, 0});
  input.splines.push_back(second);
  input.userConfig.common.instanceCountLimit = 6;
  core.generate(std::move(input), {});
  ASSERT_EQ(core.getInstanceCount(), 6);
  for (const InstanceData& i : core.instances()) EXPECT_EQ(i.targetIndex, 0);
  // What was asked for is told, as the other modes tell it: eleven a spline.
  EXPECT_EQ(core.getRequestedInstanceCount(), 22);
}

TEST_F(ScatterSplineTest, IdsComeFromTheSplineGeometry) {
  core.generate(splineInput({{0, 0, 0}, {10, 0, 0}}, 1), {});
  const uint64_t first = core.instances()[0].instanceId;
  core.generate(splineInput({{0, 0, 0}, {10, 0, 1}}, 1), {});
  EXPECT_NE(core.instances()[0].instanceId >> 32, first >> 32);
  EXPECT_EQ(core.instances()[3].instanceId & 0xFFFFFFFFu, 3u);
}

}  // namespace
