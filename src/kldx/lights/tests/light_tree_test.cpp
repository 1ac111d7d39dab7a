#include "kldx/lights/light_tree.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace kldx {
namespace {

// Point lights, entry i for light i.
LightTree pointLights(const std::vector<KUtils::Vector>& points) {
  LightTree tree;
  tree.reset(static_cast<int>(points.size()));
  for (size_t i = 0; i < points.size(); ++i) {
    LightTreeEntry& e = tree.entry(static_cast<int>(i));
    e.light = static_cast<int32_t>(i);
    e.boundsMin = e.boundsMax = points[i];
  }
  tree.build();
  return tree;
}

LightTree pointsAlongX(const std::vector<float>& xs) {
  std::vector<KUtils::Vector> points;
  for (float x : xs) points.push_back({x, 0, 0});
  return pointLights(points);
}

std::vector<int32_t> leavesOf(const LightTree& tree) {
  std::vector<int32_t> leaves;
  for (const LightTreeEntry& e : tree.entries()) leaves.push_back(e.leaf);
  return leaves;
}

// Every inner node has two adjacent children pointing back at it, every
// leaf one entry whose leaf index names it, and each node counts the
// entries below it.
void expectConsistent(const LightTree& tree) {
  const auto nodes = tree.nodes();
  ASSERT_EQ(nodes.size(), static_cast<size_t>(2 * tree.usedCount() - 1));
  EXPECT_EQ(nodes[0].parent, -1);
  for (size_t k = 0; k < nodes.size(); ++k) {
    const LightTreeBuildNode& n = nodes[k];
    if (n.firstChild < 0) {
      ASSERT_GE(n.light, 0);
      EXPECT_EQ(n.count, 1);
      EXPECT_EQ(tree.entries()[static_cast<size_t>(n.light)].leaf, static_cast<int32_t>(k));
    } else {
      EXPECT_LT(n.light, 0);
      const auto& a = nodes[static_cast<size_t>(n.firstChild)];
      const auto& b = nodes[static_cast<size_t>(n.firstChild) + 1];
      EXPECT_EQ(a.parent, static_cast<int32_t>(k));
      EXPECT_EQ(b.parent, static_cast<int32_t>(k));
      EXPECT_EQ(n.count, a.count + b.count);
    }
  }
}

struct TreeCase {
  const char* name;
  std::vector<float> xs;
  size_t nodeCount;
  std::vector<int32_t> leaves;
};

TEST(LightTree, NodeOrderAndLeavesFollowTheMidpointSplit) {
  const TreeCase cases[] = {
      {"one light", {4}, 1, {0}},
      {"four points", {5, 1, 9, 3}, 7, {5, 3, 6, 4}},
      {"three points", {0, 1, 10}, 5, {3, 4, 2}},
      {"two coincident", {2, 2}, 3, {1, 2}},
      {"three coincident", {2, 2, 2}, 5, {1, 3, 4}},
  };
  for (const TreeCase& c : cases) {
    SCOPED_TRACE(c.name);
    const LightTree tree = pointsAlongX(c.xs);
    ASSERT_TRUE(tree.built());
    EXPECT_EQ(tree.nodes().size(), c.nodeCount);
    EXPECT_EQ(leavesOf(tree), c.leaves);
    expectConsistent(tree);
  }
  const LightTree four = pointsAlongX({5, 1, 9, 3});
  EXPECT_EQ(four.nodes()[0].firstChild, 1);
  EXPECT_EQ(four.nodes()[1].firstChild, 3);
  EXPECT_EQ(four.nodes()[2].firstChild, 5);
}

TEST(LightTree, NodesCarryTheCentreAndDiagonalOfTheirBoxes) {
  LightTree tree;
  tree.reset(2);
  tree.entry(0).light = 0;
  tree.entry(0).boundsMin = {0, 0, 0};
  tree.entry(0).boundsMax = {2, 2, 0};
  tree.entry(1).light = 1;
  tree.entry(1).boundsMin = tree.entry(1).boundsMax = {4, 0, 1};
  tree.build();
  const auto nodes = tree.nodes();
  ASSERT_EQ(nodes.size(), 3u);
  EXPECT_EQ(nodes[0].centre, (KUtils::Vector{2, 1, 0.5f}));
  EXPECT_FLOAT_EQ(nodes[0].squaredDiagonal, 16 + 4 + 1);
  // A box entry's point becomes its centre.
  EXPECT_EQ(tree.entries()[0].point, (KUtils::Vector{1, 1, 0}));
  EXPECT_EQ(nodes[1].centre, (KUtils::Vector{1, 1, 0}));
  EXPECT_FLOAT_EQ(nodes[1].squaredDiagonal, 8);
  EXPECT_FLOAT_EQ(nodes[2].squaredDiagonal, 0);
}

TEST(LightTree, SplitAxisPrefersXThenYOnTies) {
  // Two lights apart by 1 on x and y: x wins, so the left child holds the
  // light with the smaller x even though its y is larger.
  EXPECT_EQ(leavesOf(pointLights({{1, 0, 0}, {0, 1, 0}})), (std::vector<int32_t>{2, 1}));
  // Apart by 1 on y and z: y wins (splitting on z would give {1, 2}).
  EXPECT_EQ(leavesOf(pointLights({{0, 1, 0}, {0, 0, 1}})), (std::vector<int32_t>{2, 1}));
}

TEST(LightTree, UnusedEntriesAndEmptyBoxes) {
  LightTree tree;
  tree.reset(0);
  tree.build();
  EXPECT_TRUE(tree.built());
  EXPECT_TRUE(tree.nodes().empty());

  // Entry 1 is unused; entry 2 has an empty box and no point: the origin.
  tree.reset(3);
  tree.entry(0).light = 0;
  tree.entry(0).boundsMin = tree.entry(0).boundsMax = {8, 0, 0};
  tree.entry(2).light = 2;
  tree.build();
  EXPECT_EQ(tree.usedCount(), 2);
  EXPECT_EQ(tree.entries()[1].leaf, -1);
  EXPECT_EQ(tree.entries()[2].boundsMin, (KUtils::Vector{}));
  EXPECT_EQ(tree.nodes()[0].centre, (KUtils::Vector{4, 0, 0}));
  expectConsistent(tree);
}

TEST(LightTree, ManyLightsBuildTheSameTreeAsTheSmallPathWouldAndStayConsistent) {
  // 2000 lights go through the heap array: the first 1000 of them, built
  // alone through the stack array, form exactly the left subtree of a
  // tree whose other half lies far away.
  std::mt19937 random(7);
  std::uniform_real_distribution<float> u(0, 1);
  std::vector<KUtils::Vector> points(2000);
  for (size_t i = 0; i < points.size(); ++i) {
    points[i] = {u(random), u(random), u(random)};
    if (i >= 1000) points[i].x += 100;
  }
  LightTree big, small;
  big.reset(2000);
  small.reset(1000);
  for (int i = 0; i < 2000; ++i) {
    big.entry(i).light = i;
    big.entry(i).boundsMin = big.entry(i).boundsMax = points[static_cast<size_t>(i)];
    if (i < 1000) {
      small.entry(i).light = i;
      small.entry(i).boundsMin = small.entry(i).boundsMax = points[static_cast<size_t>(i)];
    }
  }
  big.build();
  small.build();
  expectConsistent(big);
  expectConsistent(small);
  // The big tree's left subtree (rooted at node 1) has the small tree's
  // shape: walk both in step.
  std::vector<std::pair<int32_t, int32_t>> pending{{1, 0}};
  size_t visited = 0;
  while (!pending.empty()) {
    const auto [b, s] = pending.back();
    pending.pop_back();
    const auto& nb = big.nodes()[static_cast<size_t>(b)];
    const auto& ns = small.nodes()[static_cast<size_t>(s)];
    ++visited;
    ASSERT_EQ(nb.light, ns.light);
    ASSERT_EQ(nb.count, ns.count);
    EXPECT_EQ(nb.centre, ns.centre);
    if (nb.firstChild >= 0) {
      pending.emplace_back(nb.firstChild, ns.firstChild);
      pending.emplace_back(nb.firstChild + 1, ns.firstChild + 1);
    }
  }
  EXPECT_EQ(visited, 1999u);
}

TEST(LightTree, CoincidentLightsMakeAChainOfDepthNMinusOne) {
  constexpr int kCount = 8000;
  LightTree tree;
  tree.reset(kCount);
  for (int i = 0; i < kCount; ++i) {
    tree.entry(i).light = i;
    tree.entry(i).boundsMin = tree.entry(i).boundsMax = {1, 2, 3};
  }
  tree.build();
  ASSERT_EQ(tree.nodes().size(), static_cast<size_t>(2 * kCount - 1));
  // Each split peels the first light off to the left: entry i's leaf is
  // node 2i + 1, the last one node 2(n - 1).
  EXPECT_EQ(tree.entries()[0].leaf, 1);
  EXPECT_EQ(tree.entries()[1000].leaf, 2001);
  EXPECT_EQ(tree.entries()[kCount - 1].leaf, 2 * (kCount - 1));
  int depth = 0;
  for (int32_t k = tree.entries()[kCount - 1].leaf; k != 0; k = tree.nodes()[static_cast<size_t>(k)].parent) ++depth;
  EXPECT_EQ(depth, kCount - 1);
}

TEST(LightTree, ResetKeepsStorageButForgetsTheLights) {
  LightTree tree = pointsAlongX({1, 2, 3});
  tree.reset(2);
  EXPECT_EQ(tree.entries().size(), 2u);
  for (const LightTreeEntry& e : tree.entries()) {
    EXPECT_EQ(e.light, -1);
    EXPECT_EQ(e.point, (KUtils::Vector{}));
  }
  EXPECT_FALSE(tree.built());
  EXPECT_TRUE(tree.nodes().empty());
}

}  // namespace
}  // namespace kldx
