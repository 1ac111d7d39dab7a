// Planar outlines cut into regions and triangles: nesting, orientation,
// crossing outlines and outlines that never close.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "assets/polygon_regions.h"

namespace kldx {
namespace {

// A closed counter-clockwise square of side `size` with its lower-left
// corner at (x, y).
PolygonPoints square(double x, double y, double size) {
  return {{x, y}, {x + size, y}, {x + size, y + size}, {x, y + size}, {x, y}};
}

PolygonPoints joined(std::initializer_list<PolygonPoints> loops) {
  PolygonPoints all;
  for (const PolygonPoints& loop : loops) all.insert(all.end(), loop.begin(), loop.end());
  return all;
}

struct Triangles final : TriCallback {
  void emitTriangle(const PolygonPoint& a, const PolygonPoint& b, const PolygonPoint& c) override {
    const double doubled = (b.x - a.x) * (c.y - a.y) - (b.y - a.y) * (c.x - a.x);
    area += std::fabs(doubled) / 2;
    ++count;
    clockwise += doubled < 0;
  }
  double area = 0;
  int count = 0;
  int clockwise = 0;
};

Triangles triangulated(const PolygonPoints& outline) {
  Triangles t;
  triangulatePolygonRegions(outline, t);
  return t;
}

TEST(PolygonRegions, TheDoubledAreaOfTheCounterClockwiseUnitSquareIsTwo) {
  EXPECT_DOUBLE_EQ(polygonDoubledArea({{0, 0}, {1, 0}, {1, 1}, {0, 1}}), 2.0);
  EXPECT_DOUBLE_EQ(polygonDoubledArea({{0, 0}, {0, 1}, {1, 1}, {1, 0}}), -2.0);
  EXPECT_EQ(polygonDoubledArea({}), 0.0);
}

TEST(PolygonRegions, LoopsNestIntoRegionsWithHolesAndOuterLoopsTurnClockwise) {
  // One square: one region, clockwise.
  std::vector<PolygonPoints> regions = buildPolygonRegions(square(0, 0, 4));
  ASSERT_EQ(regions.size(), 1u);
  EXPECT_LT(polygonDoubledArea(regions[0]), 0);
  // A smaller square inside it becomes its counter-clockwise hole.
  regions = buildPolygonRegions(joined({square(1, 1, 2), square(0, 0, 4)}));
  ASSERT_EQ(regions.size(), 1u);
  ASSERT_EQ(regions[0].size(), 10u);
  const PolygonPoints outer(regions[0].begin(), regions[0].begin() + 5);
  const PolygonPoints hole(regions[0].begin() + 5, regions[0].end());
  EXPECT_DOUBLE_EQ(polygonDoubledArea(outer), -32.0);
  EXPECT_DOUBLE_EQ(polygonDoubledArea(hole), 8.0);
  // A third square inside the hole is a region of its own.
  regions = buildPolygonRegions(joined({square(0, 0, 4), square(1, 1, 2), square(1.5, 1.5, 1)}));
  EXPECT_EQ(regions.size(), 2u);
  // Squares side by side stay two regions.
  EXPECT_EQ(buildPolygonRegions(joined({square(0, 0, 1), square(3, 0, 1)})).size(), 2u);
}

TEST(PolygonRegions, TrianglesCoverTheRegionLessItsHoles) {
  const struct {
    const char* name;
    PolygonPoints outline;
    double area;
    int triangles;
  } cases[] = {
      {"square", square(0, 0, 2), 4.0, 2},
      {"L shape", {{0, 0}, {2, 0}, {2, 1}, {1, 1}, {1, 2}, {0, 2}, {0, 0}}, 3.0, 4},
      {"square with a hole", joined({square(0, 0, 4), square(1, 1, 2)}), 12.0, 8},
      {"hole with an island", joined({square(0, 0, 4), square(1, 1, 2), square(1.5, 1.5, 1)}), 13.0, 10},
      // Crossing edges give nothing.
      {"figure eight", {{0, 0}, {2, 2}, {2, 0}, {0, 2}, {0, 0}}, 0.0, 0},
      // A loop that never comes back to its start is dropped.
      {"open", {{0, 0}, {2, 0}, {2, 2}, {0, 2}}, 0.0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Triangles t = triangulated(c.outline);
    EXPECT_EQ(t.count, c.triangles);
    EXPECT_NEAR(t.area, c.area, 1e-9);
    EXPECT_EQ(t.clockwise, 0) << "triangles are emitted as (ear, previous, next) of a clockwise ring";
  }
}

TEST(PolygonRegions, PointsOnTheBoundaryAreInTheLoop) {
  const PolygonPoints loop = square(0, 0, 2);
  EXPECT_TRUE(pointInLoop(loop, {1, 1}));
  EXPECT_TRUE(pointInLoop(loop, {0, 0}));
  EXPECT_TRUE(pointInLoop(loop, {2, 1}));
  EXPECT_FALSE(pointInLoop(loop, {3, 1}));
  EXPECT_FALSE(segmentsCross({0, 0}, {2, 0}, {1, 0}, {1, 1})) << "touching is no crossing";
  EXPECT_TRUE(segmentsCross({0, 0}, {2, 2}, {0, 2}, {2, 0}));
}

}  // namespace
}  // namespace kldx
