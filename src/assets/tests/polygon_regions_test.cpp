// Planar outlines cut into regions and triangles: nesting, orientation,
// crossing outlines and outlines that never close.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <utility>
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

// A closed ring of `points` points around the origin, every other one
// drawn in by a little less than their spacing (half of its corners turn
// in), as a traced outline's do, with a square hole in its middle. The ring
// starts at its lower left, so that the join to the hole's first corner
// crosses nothing.
PolygonPoints starWithAHole(int points) {
  PolygonPoints star;
  for (int k = 0; k <= points; ++k) {
    const double angle = 2 * 3.14159265358979 * ((k % points) / static_cast<double>(points) + 0.625);
    const double radius = k % 2 ? 1.0 - 3.0 / points : 1.0;
    star.push_back({100 * radius * std::cos(angle), 100 * radius * std::sin(angle)});
  }
  return joined({star, square(-10, -10, 20)});
}

// Outlines of many points (an exclude area drawn by hand or traced from a
// map) cost time in step with their points, not with their square.
TEST(PolygonRegions, TheTimeGrowsWithThePointsNotTheirSquare) {
  const auto fastest = [](const PolygonPoints& outline, Triangles& t) {
    double best = 1e30;
    for (int run = 0; run < 3; ++run) {
      t = Triangles();
      const auto start = std::chrono::steady_clock::now();
      triangulatePolygonRegions(outline, t);
      best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    return best;
  };
  Triangles small, large;
  const PolygonPoints few = starWithAHole(10000), many = starWithAHole(100000);
  const double smallTime = fastest(few, small);
  const double largeTime = fastest(many, large);
  // Every point of the star and the hole is a corner of some triangle.
  for (const auto& [t, points] : {std::pair{&small, 10000}, std::pair{&large, 100000}}) {
    EXPECT_EQ(t->count, points + 4) << points;
    EXPECT_EQ(t->clockwise, 0) << points;
  }
  const auto areaOf = [](const PolygonPoints& outline) {
    const std::vector<PolygonPoints> regions = buildPolygonRegions(outline);
    return std::fabs(polygonDoubledArea(PolygonPoints(regions[0].begin(), regions[0].end() - 5))) / 2 - 400;
  };
  EXPECT_NEAR(small.area, areaOf(few), 1e-6 * small.area);
  EXPECT_NEAR(large.area, areaOf(many), 1e-6 * large.area);
  // Ten times the points: about 12.5 times the time for n log n, 100 for a
  // square; the margin leaves room for a loaded two-core machine.
  EXPECT_LE(largeTime, 40 * smallTime + 0.01) << smallTime << " s for 10,000 points, " << largeTime << " s for 100,000";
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
