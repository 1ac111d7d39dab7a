// The UV patterns: their points, and a placed iterator agreeing with one
// walked from the start.
#include "scatter/engine/uv_patterns.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using namespace Harnel;
using namespace Harnel::Scatter;

// Collects points until the x of a point is the end mark. The limit keeps a pattern that never
// ends from looping for ever.
std::vector<Vector2> walk(PatternIterator& it, int64_t limit = 1 << 20) {
  std::vector<Vector2> points;
  for (Vector2 p = it.next(); p.x != PatternIterator::kEnd && static_cast<int64_t>(points.size()) < limit;
       p = it.next()) {
    points.push_back(p);
  }
  return points;
}

// Both ends of the extent count, so a width of 2 at spacing 1 gives three grid columns. Every
// second row of the running grid is moved by half a spacing.
TEST(ScatterUvPatterns, FirstRowsOfEachKind) {
  const Vector2 s{1, 1};
  const struct {
    UvPattern kind;
    Vector2 extent;
    std::vector<Vector2> expected;
  } cases[] = {
      {UvPattern::Grid, {2, 1}, {{0, 0}, {1, 0}, {2, 0}, {0, 1}, {1, 1}, {2, 1}}},
      {UvPattern::RunningGrid, {2, 1}, {{0, 0}, {1, 0}, {2, 0}, {0.5f, 1}, {1.5f, 1}, {2.5f, 1}}},
      // Edge 1: a tile 2.5 wide; gaps along a row alternate 1 and 2.
      {UvPattern::HexagonalGrid, {2, 1}, {{0.5f, 0}, {1.5f, 0}, {0, 1}, {2, 1}}},
      {UvPattern::HexagonalGrid, {4, 0}, {{0.5f, 0}, {1.5f, 0}, {3.5f, 0}, {4.5f, 0}, {0, 1}, {2, 1}, {3, 1}, {5, 1}}},
  };
  for (const auto& c : cases) {
    // The tile comes from the pattern's own repeat and may be larger than the extent: for the last
    // case, extent (4, 0), points reach x = 5 and a second row at y = 1.
    const Vector2 tile = computePatternTile(c.kind, s, c.extent);
    auto it = createPatternIterator(c.kind, tile, s, 0);
    const std::vector<Vector2> points = walk(*it);
    ASSERT_EQ(points.size(), c.expected.size()) << static_cast<int>(c.kind);
    for (size_t i = 0; i < points.size(); ++i) {
      EXPECT_FLOAT_EQ(points[i].x, c.expected[i].x) << static_cast<int>(c.kind) << " " << i;
      EXPECT_FLOAT_EQ(points[i].y, c.expected[i].y) << static_cast<int>(c.kind) << " " << i;
    }
    EXPECT_TRUE(it->done());
  }
}

// An iterator placed at k must return, from its first next, the point that a walk from the start
// reaches after k others.
TEST(ScatterUvPatterns, SeekThenNextMatchesWalkingFromTheStart) {
  // The factor puts the steps just under 0.1 and 0.07, so 50 steps along x come to 4.999995 and
  // still fit in an extent of 5.
  const Vector2 spacing{0.1f * 0.999999f, 0.07f * 0.999999f};
  for (const UvPattern kind : {UvPattern::Grid, UvPattern::RunningGrid, UvPattern::HexagonalGrid}) {
    for (const Vector2 extent : {Vector2{5, 10}, Vector2{6.93f, 9.3f}, Vector2{6.05f, 9.99f}}) {
      const Vector2 tile = computePatternTile(kind, spacing, extent);
      auto from = createPatternIterator(kind, tile, spacing, 0);
      const std::vector<Vector2> all = walk(*from);
      // Makes sure that the largest index tried below, 4321, exists in the walked list.
      ASSERT_GT(all.size(), 4322u) << static_cast<int>(kind);
      for (const int64_t k : {1, 2, 7, 1000, 4321}) {
        auto placed = createPatternIterator(kind, tile, spacing, k);
        const Vector2 p = placed->next();
        // Walking adds the spacing row after row, placing multiplies it:
        // the same point within rounding.
        EXPECT_NEAR(p.x, all[static_cast<size_t>(k)].x, 1e-4f) << static_cast<int>(kind) << " k " << k;
        EXPECT_NEAR(p.y, all[static_cast<size_t>(k)].y, 1e-4f) << static_cast<int>(kind) << " k " << k;
      }
      // Past the last point the placed iterator is finished.
      auto past = createPatternIterator(kind, tile, spacing, static_cast<int64_t>(all.size()) + 500000);
      // Seeking far beyond the pattern must give the end mark at once, not a point outside the
      // tile.
      EXPECT_EQ(past->next().x, PatternIterator::kEnd);
    }
  }
}

TEST(ScatterUvPatterns, StartRunningGridSkipsToItsIndex) {
  const Vector2 s{1, 1};
  const Vector2 tile = computePatternTile(UvPattern::RunningGrid, s, {3, 3});
  RunningGridIterator walked(s, tile);
  const std::vector<Vector2> all = walk(walked);
  // Tries every index after the first, so each change of row is covered. Exact comparison is right
  // here, as with spacing 1 all coordinates are whole or half numbers, which floats hold without
  // rounding.
  for (int64_t k = 1; k < static_cast<int64_t>(all.size()); ++k) {
    RunningGridIterator it = RunningGridIterator::seek(s, tile, k);
    const Vector2 p = it.next();
    EXPECT_EQ(p.x, all[static_cast<size_t>(k)].x) << k;
    EXPECT_EQ(p.y, all[static_cast<size_t>(k)].y) << k;
  }
}

// The period is the whole steps in the tile plus one: two steps of 1 fit in 2.000001, so it is 3.
// Thus 3.5 goes to 0.5 and -2 to 1, but -0.5 stays, because 2.5 would lie past the tile's end.
TEST(ScatterUvPatterns, WrapToTile) {
  EXPECT_FLOAT_EQ(wrapToTile(0.5f, 1, 2), 0.5f);
  EXPECT_FLOAT_EQ(wrapToTile(3.5f, 1, 2.000001f), 0.5f);  // period 3
  EXPECT_FLOAT_EQ(wrapToTile(-2.0f, 1, 2.000001f), 1.0f);
  // Only whole periods that fit before the tile's end are added.
  EXPECT_FLOAT_EQ(wrapToTile(-0.5f, 1, 2.000001f), -0.5f);
}

}  // namespace
