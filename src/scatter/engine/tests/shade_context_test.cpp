// What a map can ask of the shade context at a target point: the point in
// world or object space, its place in the target's box, the channels, the
// triangle's ids, the target's boxes and reference point.
#include "scatter/engine/shade_context.h"

#include <gtest/gtest.h>

#include "engine_fixture.h"
#include "harnel/stop_exception.h"

namespace {

using namespace scatter_test;

void expectStop(const std::function<void()>& ask, int line) {
  try {
    ask();
    ADD_FAILURE() << "no stop";
  } catch (const StopException& stop) {
    EXPECT_EQ(stop.path(), "ScatterCore/shading/ShadeContext");
    EXPECT_EQ(stop.line(), line);
  }
}

void expectNear(const DPos& a, Pos b) {
  EXPECT_NEAR(a[0], b.x, 1e-4);
  EXPECT_NEAR(a[1], b.y, 1e-4);
  EXPECT_NEAR(a[2], b.z, 1e-4);
}

TEST(ScatterShadeContext, AnswersAtAPointOfAScaledAndMovedTarget) {
  const LibraryScope library;
  Scheduler scheduler(1);
  ScatterCore core(scheduler);
  InputData input = surfaceInput(5);
  // Twice the size, moved by 10 in x: the 4 by 4 grid covers (10..18, 0..8).
  AffineTm tm;
  tm.rows = {{{2, 0, 0, 10}, {0, 2, 0, 0}, {0, 0, 2, 0}}};
  DistributionObjectInput& target = input.targets[0];
  target.transform = tm;
  target.referenceOffset = {1, 2, 3};
  for (size_t k = 0; k < target.triangles.size(); ++k) {
    target.triangles[k].ids = {100 + static_cast<int32_t>(k), 200 + static_cast<int32_t>(k)};
  }
  core.generate(std::move(input), {});
  ASSERT_GT(core.getInstanceCount(), 0);

  const Optional<TrianglePoint> point = core.getInstanceTargetTrianglePoint(0, false);
  ASSERT_TRUE(point);
  const ShadeContext context = core.getTargetShadeContext(*point);
  const Pos world = context.position;
  const Pos local{(world.x - 10) / 2, world.y / 2, world.z / 2};
  EXPECT_EQ(context.flag, 0);

  for (const int32_t space : {0, 2}) expectNear(context.getPoint(space), world);
  for (const int32_t space : {1, 3}) expectNear(context.getPoint(space), local);
  expectStop([&] { context.getPoint(4); }, 104);
  // The box is (0..4, 0..4, 0..0) in object space; a flat axis divides by
  // 1e-6 rather than by zero.
  const Dir box = context.getBoxCoordinate();
  EXPECT_NEAR(box.x, local.x / 4, 1e-5);
  EXPECT_NEAR(box.y, local.y / 4, 1e-5);
  EXPECT_EQ(box.z, 0.0f);
  EXPECT_EQ(context.getNormal(), (Dir{0, 0, 1}));

  // One channel: every channel number reads it.
  ASSERT_EQ(context.uvw.size(), 1u);
  for (const int32_t channel : {0, 1, 5, -1}) EXPECT_EQ(context.getUVW(channel), context.uvw[0]) << channel;
  EXPECT_NEAR(context.getUVW(0).x, local.x, 1e-5);

  const int32_t t = point->triangleIndex;
  EXPECT_EQ(context.getIntAttribute(4), 100 + t);
  EXPECT_EQ(context.getIntAttribute(0), 200 + t);
  EXPECT_EQ(context.getIntAttribute(7), 0);

  const Box3 objectBox = context.getBounds(0);
  EXPECT_EQ(objectBox.min, (Pos{0, 0, 0}));
  EXPECT_EQ(objectBox.max, (Pos{4, 4, 0}));
  const Box3 worldBox = context.getBounds(1);
  EXPECT_NEAR(worldBox.min.x, 10, 1e-5);
  EXPECT_NEAR(worldBox.max.x, 18, 1e-5);
  EXPECT_NEAR(worldBox.max.y, 8, 1e-5);
  expectStop([&] { context.getBounds(2); }, 126);
  expectNear(context.getOrigin(), {1, 2, 3});
  expectNear(context.getPoint(0), context.getWorldToObject().inverse().transformPoint(local));
}

// A context without channels answers zero coordinates, and one at no
// triangle answers 0 for its ids.
TEST(ScatterShadeContext, NoChannelsAndNoTriangle) {
  const ShadeContext bare;
  EXPECT_EQ(bare.getUVW(1), (Dir{0, 0, 0}));
  EXPECT_EQ(bare.getIntAttribute(4), 0);
}

}  // namespace
