// Planar outlines cut into regions and triangles: nesting, orientation,
// crossing and touching outlines and outlines that never close.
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

PolygonPoints reversed(PolygonPoints loop) {
  std::reverse(loop.begin(), loop.end());
  return loop;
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
      // The line from the outer loop's end to the first hole's start
      // crosses the other hole: the loops themselves do not cross.
      {"holes apart from the joins", joined({square(0, 0, 10), square(3, 2, 2), square(8, 8, 1)}), 95.0, 14},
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
    EXPECT_EQ(t.clockwise, 0) << "triangles are emitted counter-clockwise";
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

// `spikes` spikes of width 1 and height 1000 side by side on a strip of
// height 0.5, a gap of 1 between them, their tips `lean` to the right: the
// outline of a comb, every long ear of which holds the corners of many
// neighbours; leaning, the box of each edge holds many others.
PolygonPoints combOfSpikes(int spikes, double lean = 0) {
  PolygonPoints comb{{0, 0}, {2.0 * spikes, 0}};
  for (int k = spikes - 1; k >= 0; --k) {
    const double x = 2.0 * k;
    comb.insert(comb.end(), {{x + 1.5, 0.5}, {x + 1.5 + lean, 1000}, {x + 0.5 + lean, 1000}, {x + 0.5, 0.5}});
  }
  comb.push_back({0, 0});
  return comb;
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
  // The area of the first region less the hole of `holeCorners` corners.
  const auto areaOf = [](const PolygonPoints& outline, int holeCorners, double holeArea) {
    const std::vector<PolygonPoints> regions = buildPolygonRegions(outline);
    return std::fabs(polygonDoubledArea(PolygonPoints(regions[0].begin(), regions[0].end() - holeCorners))) / 2 -
           holeArea;
  };
  const struct {
    const char* name;
    PolygonPoints few, many;
    // Triangles for the outline's points: each point but the closing
    // repeats, and two more per hole, less two.
    int trianglesLessPoints;
    int holeCorners;
    double holeArea;
  } cases[] = {
      {"star with a hole", starWithAHole(10000), starWithAHole(100000), -2, 5, 400},
      {"spikes side by side", combOfSpikes(500), combOfSpikes(5000), -3, 0, 0},
      {"spikes leaning over the others", combOfSpikes(500, 1000), combOfSpikes(5000, 10000), -3, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Triangles small, large;
    const double smallTime = fastest(c.few, small);
    const double largeTime = fastest(c.many, large);
    for (const auto& [t, outline] : {std::pair{&small, &c.few}, std::pair{&large, &c.many}}) {
      EXPECT_EQ(t->count, static_cast<int>(outline->size()) + c.trianglesLessPoints) << outline->size();
      EXPECT_EQ(t->clockwise, 0) << outline->size();
      const double area = areaOf(*outline, c.holeCorners, c.holeArea);
      EXPECT_NEAR(t->area, area, 1e-6 * area) << outline->size();
    }
    // Ten times the points: about 12.5 times the time for n log n, 100 for a
    // square; the margin leaves room for a loaded two-core machine.
    EXPECT_LE(largeTime, 40 * smallTime + 0.01)
        << smallTime << " s for " << c.few.size() << " points, " << largeTime << " s for " << c.many.size();
  }
}

// Loops that partly overlap: the larger loses the overlap and the smaller
// stays whole, so the triangles cover their union once; a loop inside the
// overlap is the smaller's hole, which the larger no longer covers. Loops
// whose boundaries touch are cut as those that cross.
TEST(PolygonRegions, OverlappingLoopsCoverTheirUnionOnce) {
  const PolygonPoints bar{{1, -1}, {2, -1}, {2, 5}, {1, 5}, {1, -1}};
  const PolygonPoints thinBar{{1, -1}, {1.25, -1}, {1.25, 5}, {1, 5}, {1, -1}};
  const struct {
    const char* name;
    PolygonPoints outline;
    double area;
    size_t regions;
  } cases[] = {
      {"corners overlapping", joined({square(0, 0, 4), square(2, 2, 3)}), 16.0 + 9.0 - 4.0, 2},
      {"smaller listed first", joined({square(2, 2, 3), square(0, 0, 4)}), 16.0 + 9.0 - 4.0, 2},
      // The bar cuts the square in two: the pieces left and right of it.
      {"bar through a square", joined({square(0, 0, 4), bar}), 12.0 + 6.0, 3},
      {"clockwise loops", joined({reversed(square(0, 0, 4)), reversed(square(2, 2, 3))}), 21.0, 2},
      {"hole in the overlap", joined({square(0, 0, 6), square(3, 3, 5), square(3.5, 3.5, 2)}), 36.0 + 25.0 - 9.0 - 4.0,
       2},
      // Two crossings on one edge of the square, in either order along it.
      {"two bars through a square", joined({square(0, 0, 4), bar, PolygonPoints{{3, -1}, {3.5, -1}, {3.5, 5}, {3, 5}, {3, -1}}}),
       16.0 - 4.0 - 2.0 + 6.0 + 3.0, 5},
      {"thin bar", joined({square(0, 0, 4), thinBar}), 15.0 + 1.5, 3},
      // Boundaries that touch: where the smaller reaches the larger's
      // boundary from inside, along an edge or through a corner they
      // share, or passes out through a shared corner, the larger loses the
      // overlap as where edges cross; loops that meet only from outside,
      // and a hole that touches its loop at one point, stay as they are.
      {"a corner shared inside", joined({square(0, 0, 4), square(2, 2, 2)}), 16.0, 2},
      {"an edge touched from inside", joined({square(0, 0, 4), square(2, 1, 2)}), 16.0, 2},
      {"an edge touched from outside", joined({square(0, 0, 4), square(4, 1, 2)}), 20.0, 2},
      {"out through a shared corner",
       joined({square(0, 0, 4), PolygonPoints{{3, 2}, {4, 4}, {4.5, 6}, {6, 2}, {3, 2}}}), 16.0 + 5.5 - 1.0, 2},
      {"a corner shared outside", joined({square(0, 0, 4), square(4, 4, 2)}), 20.0, 2},
      {"a hole touching at one point", joined({square(0, 0, 4), PolygonPoints{{4, 2}, {3, 3}, {2, 2}, {3, 1}, {4, 2}}}),
       16.0 - 2.0, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Triangles t = triangulated(c.outline);
    EXPECT_NEAR(t.area, c.area, 1e-9);
    EXPECT_EQ(t.clockwise, 0);
    const std::vector<PolygonPoints> regions = buildPolygonRegions(c.outline);
    EXPECT_EQ(regions.size(), c.regions);
    for (const PolygonPoints& region : regions) EXPECT_LT(polygonDoubledArea(region), 0) << "outer loops clockwise";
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
