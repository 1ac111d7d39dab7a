// Collision avoidance: the first of two meeting boxes survives, checked
// against a brute-force reference, and the tree's leaf split rules.
#include "scatter/engine/collision_avoidance.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

namespace collision_tests {

using namespace Harnel;
using namespace Harnel::Scatter;

OrientedBoundingBox boxAt(Pos centre, Dir half, const AffineTm& turn = {}) {
  AffineTm tm = turn;
  for (int i = 0; i < 3; ++i) tm.rows[static_cast<size_t>(i)][3] = centre[i];
  return OrientedBoundingBox(Box3{half * -1.0f, half}, tm);
}

CollisionAvoidanceFilter engineFilter() { return CollisionAvoidanceFilter(1, 20, 5, true); }

TEST(ScatterCollisionAvoidance, TheFirstOfTwoIdenticalBoxesIsKept) {
  CollisionAvoidanceFilter filter = engineFilter();
  const InstanceData instance;
  const OrientedBoundingBox box = boxAt({1, 2, 3}, {0.5f, 0.5f, 0.5f});
  EXPECT_TRUE(filter.filterOrModify(instance, box));
  EXPECT_FALSE(filter.filterOrModify(instance, box));
  // Touching counts as meeting; a gap does not.
  EXPECT_FALSE(filter.filterOrModify(instance, boxAt({2, 2, 3}, {0.5f, 0.5f, 0.5f})));
  EXPECT_TRUE(filter.filterOrModify(instance, boxAt({2.01f, 2, 3}, {0.5f, 0.5f, 0.5f})));
  EXPECT_EQ(filter.tree().boxCount(), 2);
}

TEST(ScatterCollisionAvoidance, ABoxWithoutExtentIsRemovedEvenAlone) {
  CollisionAvoidanceFilter filter = engineFilter();
  const InstanceData instance;
  EXPECT_FALSE(filter.filterOrModify(instance, boxAt({0, 0, 0}, {0.0001f, 0.0001f, 0.00005f})));
  EXPECT_EQ(filter.tree().boxCount(), 0);
  // A flat box is tested like any other.
  EXPECT_TRUE(filter.filterOrModify(instance, boxAt({0, 0, 0}, {0.0002f, 0.00001f, 0})));
}

// Sorted along no axis, so every split and every descent is exercised.
std::vector<OrientedBoundingBox> randomBoxes(int n, uint32_t seed) {
  std::mt19937 random(seed);
  std::uniform_real_distribution<float> position(0, 40), size(0.05f, 1.2f), angle(0, 6.2831853f);
  std::vector<OrientedBoundingBox> boxes;
  for (int i = 0; i < n; ++i) {
    const float a = angle(random), b = angle(random);
    AffineTm turn;
    turn.rows = {{{std::cos(a), -std::sin(a), 0, 0},
                  {std::sin(a) * std::cos(b), std::cos(a) * std::cos(b), -std::sin(b), 0},
                  {std::sin(a) * std::sin(b), std::cos(a) * std::sin(b), std::cos(b), 0}}};
    const float z = i % 7 == 0 ? 0.00001f : size(random);
    boxes.push_back(
        boxAt({position(random), position(random), position(random) / 4}, {size(random), size(random), z}, turn));
  }
  return boxes;
}

TEST(ScatterCollisionAvoidance, FiveThousandRandomBoxesMatchFirstWinsBruteForce) {
  const std::vector<OrientedBoundingBox> boxes = randomBoxes(5000, 7);
  std::vector<int> reference;
  for (int i = 0; i < static_cast<int>(boxes.size()); ++i) {
    const Dir h = boxes[static_cast<size_t>(i)].halfExtents();
    if (!(h.x > 0.0001f || h.y > 0.0001f || h.z > 0.0001f)) continue;
    bool meets = false;
    for (const int j : reference)
      meets = meets || boxes[static_cast<size_t>(j)].intersects(boxes[static_cast<size_t>(i)]);
    if (!meets) reference.push_back(i);
  }
  CollisionAvoidanceFilter filter = engineFilter();
  std::vector<int> kept;
  const InstanceData instance;
  for (int i = 0; i < static_cast<int>(boxes.size()); ++i) {
    if (filter.filterOrModify(instance, boxes[static_cast<size_t>(i)])) kept.push_back(i);
  }
  EXPECT_EQ(kept, reference);
  // Enough meet and enough survive for the tree to be deep.
  EXPECT_GT(kept.size(), 1000u);
  EXPECT_LT(kept.size(), 4000u);
  for (const auto& leaf : filter.tree().leaves()) EXPECT_LE(leaf.size(), 20u);
}

TEST(ScatterCollisionBoxTree, ARootLeafSplitsAtTwentyOneEntries) {
  // The root keeps the bounds of the first box, so the volume heuristic
  // does not split it before the leaf passes the maximum.
  CollisionBoxTree tree(1, 20, 5, true);
  for (int i = 0; i < 20; ++i) {
    tree.insert(boxAt({static_cast<float>(3 * i), 0, 0}, {0.5f, 0.5f, 0.5f}));
    EXPECT_EQ(tree.nodes().size(), 1u) << i;
  }
  tree.insert(boxAt({60, 0, 0}, {0.5f, 0.5f, 0.5f}));
  EXPECT_GT(tree.nodes().size(), 1u);
  for (const auto& leaf : tree.leaves()) EXPECT_LT(leaf.size(), 21u);
  EXPECT_TRUE(tree.intersectsAny(boxAt({30, 0, 0}, {0.1f, 0.1f, 0.1f})));
  EXPECT_FALSE(tree.intersectsAny(boxAt({31.5f, 0, 0}, {0.1f, 0.1f, 0.1f})));
}

TEST(ScatterCollisionBoxTree, ALeafOfElevenToTwentySplitsOnlyWhenTheHeuristicSaysSo) {
  // Identical boxes: every split costs n times the volume, never below
  // n - 2, so they stay together until the leaf passes 20.
  CollisionBoxTree same(1, 20, 5, true);
  std::vector<OrientedBoundingBox> start(2, boxAt({0, 0, 0}, {1, 1, 1}));
  same.rebuild(start);
  for (int i = 2; i < 20; ++i) same.insert(boxAt({0, 0, 0}, {1, 1, 1}));
  EXPECT_EQ(same.leaves()[0].size(), 20u);
  EXPECT_EQ(same.nodes().size(), 1u);
  // Boxes spread inside the bounds of a rebuild split as soon as the leaf
  // holds 11.
  CollisionBoxTree spread(1, 20, 5, true);
  spread.rebuild({boxAt({0, 0, 0}, {0.5f, 0.5f, 0.5f}), boxAt({100, 0, 0}, {0.5f, 0.5f, 0.5f})});
  EXPECT_EQ(spread.nodes().size(), 1u);
  int entries = 2;
  while (spread.nodes().size() == 1u && entries < 20) {
    spread.insert(boxAt({static_cast<float>(entries), 0, 0}, {0.4f, 0.4f, 0.4f}));
    ++entries;
  }
  EXPECT_EQ(entries, 11);
  EXPECT_GT(spread.nodes().size(), 1u);
}

}  // namespace collision_tests
