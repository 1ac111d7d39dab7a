// The hierarchy's median splits, and its queries against brute force.
#include "harnel/bvh.h"
#include "harnel/maths.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <set>

namespace {

using Box2 = Harnel::BoxN<2>;

// Minimum and maximum are the same corner, so the box has no extent and its centre is the point
// itself; the splits can then be worked out from the points alone.
Box2 pointBox(float x, float y) { return {{x, y}, {x, y}}; }

// Reads the half-open record range [begin, end) of a node. The test below calls it on inner nodes
// as well as leaves, so an inner node's range must cover the records of its whole subtree. The set
// drops the order of records within the range, which the tests leave open.
std::set<int32_t> leafItems(const Harnel::Bvh2& bvh, const Harnel::Bvh2::Node& node) {
  std::set<int32_t> items;
  for (int32_t r = node.begin; r < node.end; ++r) items.insert(bvh.records()[static_cast<size_t>(r)].item);
  return items;
}

TEST(HarnelBvh, TenPointsSplitAtTheMediansOfTheLargestExtent) {
  // Worked by hand: the root splits along x (extent 18 against 10); the
  // left half along y, where items 0 and 5 tie at y = 0 and keep item
  // order; the right half along x again. Items 5 and 8 tie at x = 8 across
  // the root's median, so item 5 goes left.
  const std::vector<std::pair<float, float>> points{{6, 0},  {14, 0}, {0, 8},  {18, 1},   {2, -2},
                                                    {8, 0},  {4, 6},  {16, 0.5f}, {8, 3}, {12, 0}};
  std::vector<Box2> boxes;
  for (auto [x, y] : points) boxes.push_back(pointBox(x, y));
  // With 3 as the limit, the halves of five records split again into 2 and 3, and those stay
  // leaves: 1 root + 2 halves + 4 leaves = 7 nodes.
  const Harnel::Bvh2 bvh(boxes, 3);
  ASSERT_EQ(bvh.nodes().size(), 7u);
  const auto& root = bvh.nodes()[0];
  EXPECT_EQ(root.bounds, (Box2{{0, -2}, {18, 8}}));
  // Siblings are stored next to each other, so a node keeps the index of its first child and the
  // second is found at firstChild + 1.
  const auto& left = bvh.nodes()[static_cast<size_t>(root.firstChild)];
  const auto& right = bvh.nodes()[static_cast<size_t>(root.firstChild + 1)];
  EXPECT_EQ(leafItems(bvh, left), (std::set<int32_t>{0, 2, 4, 5, 6}));
  EXPECT_EQ(leafItems(bvh, right), (std::set<int32_t>{1, 3, 7, 8, 9}));
  // Left half sorted by y: items 4 (-2), 0 (0), 5 (0), 6 (6), 2 (8). Five records split as 2 and
  // 3, so the tie between 0 and 5 falls on the cut and item order sends 0 to the lower leaf.
  const std::set<int32_t> expectedLeaves[] = {{0, 4}, {2, 5, 6}, {8, 9}, {1, 3, 7}};
  const Box2 expectedBounds[] = {{{2, -2}, {6, 0}}, {{0, 0}, {8, 8}}, {{8, 0}, {12, 3}}, {{14, 0}, {18, 1}}};
  const Harnel::Bvh2::Node* leaves[] = {&bvh.nodes()[static_cast<size_t>(left.firstChild)],
                                        &bvh.nodes()[static_cast<size_t>(left.firstChild + 1)],
                                        &bvh.nodes()[static_cast<size_t>(right.firstChild)],
                                        &bvh.nodes()[static_cast<size_t>(right.firstChild + 1)]};
  for (int i = 0; i < 4; ++i) {
    // A first child of -1 marks a leaf.
    EXPECT_EQ(leaves[i]->firstChild, -1);
    EXPECT_EQ(leafItems(bvh, *leaves[i]), expectedLeaves[i]) << "leaf " << i;
    EXPECT_EQ(leaves[i]->bounds, expectedBounds[i]) << "leaf " << i;
    EXPECT_TRUE(bvh.records()[static_cast<size_t>(leaves[i]->end - 1)].endOfLeaf);
  }
}

TEST(HarnelBvh, ThreeDimensionalTiesGoToTheLaterAxis) {
  // Extents x = y = z: the split is along z.
  std::vector<Harnel::BoxN<3>> boxes;
  // These boxes spread over 0 to 3 in x and y but lie at z = 0; the two boxes added next bring the
  // z extent up to the same 3.
  for (float v : {0.0f, 1.0f, 2.0f, 3.0f}) boxes.push_back({{v, 3 - v, v * 0}, {v, 3 - v, 0}});
  boxes.push_back({{0, 0, 3}, {0, 0, 3}});
  boxes.push_back({{3, 3, 0}, {3, 3, 3}});
  const Harnel::Bvh3 bvh(boxes, 3);
  const auto& root = bvh.nodes()[0];
  // Centres along z: items 0-3 at 0, item 5 at 3, item 4 at 6.
  std::set<int32_t> right;
  // The expected set tells the axes apart. Along z, items 0 to 3 tie and item order puts 3 in the
  // upper half with 5 and 4. A split along x would give {2, 3, 5}, and one along y {0, 1, 5}.
  bvh.enumerateRecords(root.firstChild + 1, [&](const auto& r) { right.insert(r.item); });
  EXPECT_EQ(right, (std::set<int32_t>{3, 4, 5}));
}

// Projects p on the line through a and b and clamps the parameter to the segment; length holds the
// squared length. With a = (0, 0), b = (4, 0) and p = (7, 4), t = 28 / 16 = 1.75 is clamped to 1,
// and the distance from b is 5. A segment of no length takes t = 0, which avoids dividing by zero.
float segmentDistance(Harnel::Vector2 p, Harnel::Vector2 a, Harnel::Vector2 b) {
  const float dx = b.x - a.x, dy = b.y - a.y;
  const float length = dx * dx + dy * dy;
  const float t = length > 0 ? std::clamp(((p.x - a.x) * dx + (p.y - a.y) * dy) / length, 0.0f, 1.0f) : 0.0f;
  const float ex = a.x + t * dx - p.x, ey = a.y + t * dy - p.y;
  return std::sqrt(ex * ex + ey * ey);
}

TEST(HarnelBvh, NearestSegmentEqualsBruteForce) {
  std::mt19937 random(17);
  std::uniform_real_distribution<float> coordinate(-50, 50), step(-3, 3);
  std::vector<std::pair<Harnel::Vector2, Harnel::Vector2>> segments;
  std::vector<Box2> boxes;
  for (int i = 0; i < 300; ++i) {
    const Harnel::Vector2 a{coordinate(random), coordinate(random)};
    const Harnel::Vector2 b{a.x + step(random), a.y + step(random)};
    segments.push_back({a, b});
    // The steps may be negative, so b can lie below or left of a and the corners have to be sorted
    // per axis.
    boxes.push_back({{std::min(a.x, b.x), std::min(a.y, b.y)}, {std::max(a.x, b.x), std::max(a.y, b.y)}});
  }
  const Harnel::Bvh2 bvh(boxes, 3);
  for (int q = 0; q < 200; ++q) {
    const Harnel::Vector2 p{coordinate(random), coordinate(random)};
    auto distance = [&](int32_t item) {
      return segmentDistance(p, segments[static_cast<size_t>(item)].first, segments[static_cast<size_t>(item)].second);
    };
    int32_t best = -1;
    float bestDistance = 1e30f;
    for (int32_t i = 0; i < 300; ++i) {
      // The strict comparison keeps the lowest index on a tie. The check of the found item below
      // relies on no two segments being equally near a query point.
      if (distance(i) < bestDistance) {
        bestDistance = distance(i);
        best = i;
      }
    }
    const auto [found, foundDistance] = bvh.findNearest({p.x, p.y}, 1e30f, distance);
    EXPECT_EQ(found, best) << "query " << q;
    EXPECT_FLOAT_EQ(foundDistance, bestDistance);
    // A starting bound below the answer finds nothing.
    EXPECT_EQ(bvh.findNearest({p.x, p.y}, bestDistance * 0.5f, distance).first, -1);
  }
}

TEST(HarnelBvh, RayAndPointQueriesEqualBruteForce) {
  std::mt19937 random(5);
  std::uniform_real_distribution<float> coordinate(-20, 20), size(0, 4);
  std::vector<Harnel::BoxN<3>> boxes;
  for (int i = 0; i < 200; ++i) {
    const float x = coordinate(random), y = coordinate(random), z = coordinate(random);
    boxes.push_back({{x, y, z}, {x + size(random), y + size(random), z + size(random)}});
  }
  const Harnel::Bvh3 bvh(boxes, 3);
  // Through the centre of box 7, so at least one box is hit.
  const auto& aim = boxes[7];
  const std::array<float, 3> centre{(aim.min[0] + aim.max[0]) / 2, (aim.min[1] + aim.max[1]) / 2,
                                    (aim.min[2] + aim.max[2]) / 2};
  // The ray reaches the centre of box 7 at t = 20, inside the limits 5 and 40. Its direction is
  // not of unit length, so t is a parameter along the ray and not a distance.
  const Harnel::LimitedRay ray{{centre[0] - 20, centre[1] - 2, centre[2] - 1}, {1, 0.1f, 0.05f}, 5, 40};
  std::set<int32_t> expected;
  for (int32_t i = 0; i < 200; ++i) {
    // Brute force: sample the segment finely against the box.
    for (float t = ray.tMin; t <= ray.tMax; t += 0.001f) {
      // Repeats the ray's direction by hand; a change to the ray above must be made here too.
      const std::array<float, 3> p{ray.origin[0] + t, ray.origin[1] + 0.1f * t, ray.origin[2] + 0.05f * t};
      if (boxes[static_cast<size_t>(i)].contains(p)) {
        expected.insert(i);
        break;
      }
    }
  }
  const auto hits = bvh.getIntersectingRecords(ray);
  // Comparing sets ignores the order in which the hierarchy reports its hits.
  EXPECT_EQ(std::set<int32_t>(hits.begin(), hits.end()), expected);
  EXPECT_FALSE(expected.empty());
  const std::array<float, 3> point{boxes[7].min[0], boxes[7].min[1], boxes[7].min[2]};
  const auto containing = bvh.getContainingRecords(point);
  // The point is the box's own minimum corner, so this also requires bounds to count as inside.
  EXPECT_NE(std::find(containing.begin(), containing.end(), 7), containing.end());
}

}  // namespace
