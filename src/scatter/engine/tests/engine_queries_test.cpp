// Target queries, the shade context at a target point, triangle tangents
// and view corners.
#include <gtest/gtest.h>

#include <cmath>

#include "engine_fixture.h"
#include "scatter/engine/spline_scatter.h"

namespace {

using namespace scatter_test;

// computeTangents falls back in steps: the UV gradient of the given channel, then the triangle's
// edges, then its normals. Each block below takes away one more source.
TEST(ScatterTriangleTangents, FromUvThenEdgesThenNormals) {
  Triangle t = upTriangle({0, 0, 0}, {1, 0, 0}, {0, 1, 0});
  // Channel 0 is the position's x and y: v grows along +y, the tangent is
  // +y × +z = +x.
  t.computeTangents(0);
  for (const Dir& tangent : t.geometry.tangents) {
    EXPECT_NEAR(tangent.x, 1.0f, 1e-6);
    EXPECT_NEAR(tangent.y, 0.0f, 1e-6);
  }
  // Equal UVs: from the edges, (1,1,0)/√2 × z.
  t.channels[0] = {Dir{0.5f, 0.5f, 0}, Dir{0.5f, 0.5f, 0}, Dir{0.5f, 0.5f, 0}};
  // Channel 0 now has no UV gradient, and -1 and -2 name no channel, so all three must end at the
  // edges. The two edges leaving the first corner sum to (1, 1, 0), and crossed with z that gives
  // (1, -1, 0)/√2.
  for (const int channel : {0, -1, -2}) {
    t.computeTangents(channel);
    EXPECT_NEAR(t.geometry.tangents[0].x, std::sqrt(0.5f), 1e-6) << channel;
    EXPECT_NEAR(t.geometry.tangents[0].y, -std::sqrt(0.5f), 1e-6) << channel;
  }
  // A degenerate triangle: from the normal sum (z dominant: x axis), x × z = -y.
  Triangle flat = upTriangle({1, 1, 1}, {1, 1, 1}, {1, 1, 1});
  flat.computeTangents(-1);
  EXPECT_EQ(flat.geometry.tangents[1], (Dir{0, -1, 0}));
}

TEST(ScatterViewCorners, PyramidCornersAndAFieldOfViewOfPi) {
  // Half of the 90 degree angle has tangent 1, so at distance 2 the half width is 2, and the
  // aspect of 2 makes the half height 1. The translation lifts the corners from z = -2 to z = -1.
  const std::array<Pos, 4> c = getPyramidOrCuboidCorners(2, 1.5707964f, 2, AffineTm::translation({0, 0, 1}));
  EXPECT_NEAR(c[0].x, 2.0f, 1e-5);
  EXPECT_NEAR(c[0].y, 1.0f, 1e-5);
  EXPECT_NEAR(c[0].z, -1.0f, 1e-5);
  EXPECT_NEAR(c[2].x, -2.0f, 1e-5);
  EXPECT_NEAR(c[3].y, 1.0f, 1e-5);
  // An angle of 4 is beyond pi, where tan(4 / 2) is about -2.2. The corner must still come out
  // finite, positive and very wide.
  const std::array<Pos, 4> wide = getPyramidOrCuboidCorners(1, 4.0f, 1, {});
  EXPECT_TRUE(std::isfinite(wide[0].x));
  EXPECT_GT(wide[0].x, 1e5f);
}

TEST(ScatterTargetQueries, SurfaceTargetsAndTheirShadeContext) {
  const LibraryScope library;
  Scheduler scheduler(1);
  ScatterCore core(scheduler);
  InputData input = surfaceInput(20);
  // The extra grid goes in front and holds two triangles, so the main target's triangles start at
  // global index 2: global 5 is local 3. With weight 0 it receives no instances, which lets the
  // loop expect the same offset throughout.
  input.targets.insert(input.targets.begin(), gridTarget(1, AffineTm::translation({0, 0, 5})));
  input.targets[0].weight = 0;
  input.targets[1].handle = {7, 8};
  input.targets[1].diffuseMap = mapOf<ConstantMap>(Dir{1, 1, 1});
  core.generate(std::move(input), {});
  EXPECT_EQ(core.getTargetCount(), 2);
  EXPECT_EQ(core.getTargetNativeObject(1).first, 7u);
  ASSERT_NE(core.getTargetDiffuseMap(1), nullptr);
  EXPECT_TRUE(core.getTargetDiffuseMap(1)->hasMap());
  // A surface target without a map gives an evaluator that reports no map, while a spline target
  // gives null.
  ASSERT_NE(core.getTargetDiffuseMap(0), nullptr);
  EXPECT_FALSE(core.getTargetDiffuseMap(0)->hasMap());
  for (int32_t i = 0; i < core.getInstanceCount(); ++i) {
    const Optional<TrianglePoint> global = core.getInstanceTargetTrianglePoint(i, false);
    const Optional<TrianglePoint> local = core.getInstanceTargetTrianglePoint(i, true);
    ASSERT_TRUE(global && local);
    EXPECT_EQ(local->triangleIndex, global->triangleIndex - 2);
    // The context stands where the instance does, with its UV.
    const ShadeContext context = core.getTargetShadeContext(*global);
    const InstanceData& instance = core.instances()[i];
    EXPECT_NEAR(context.position.x, instance.position.x, 1e-5);
    EXPECT_NEAR(context.position.y, instance.position.y, 1e-5);
    EXPECT_EQ(context.normal, (Dir{0, 0, 1}));
    ASSERT_EQ(context.uvw.size(), 1u);
    EXPECT_NEAR(context.uvw[0].x, instance.position.x, 1e-5);
    EXPECT_NEAR(context.uvw[0].y, instance.position.y, 1e-5);
  }
}

TEST(ScatterTargetQueries, SplineTargetsHaveNoDiffuseMap) {
  const LibraryScope library;
  Scheduler scheduler(1);
  ScatterCore core(scheduler);
  InputData input = surfaceInput(0);
  input.targets.clear();
  input.userConfig.common.scatteringSelection = ScatteringSelection::OneD;
  SplineObjectInput spline;
  spline.identity = {42, 0};
  spline.segments = {{{0, 0, 0}, {3, 0, 0}}};
  input.splines.push_back(spline);
  core.generate(std::move(input), {});
  EXPECT_EQ(core.getTargetCount(), 1);
  EXPECT_EQ(core.getTargetDiffuseMap(0), nullptr);
  EXPECT_EQ(core.getTargetNativeObject(0).first, 42u);
  EXPECT_FALSE(core.getInstanceTargetTrianglePoint(0, true));
}

}  // namespace
