// The node hierarchy map: groups met through their children first, the
// closing pass that places groups at their plug-ins' transforms, pivots.

#include "kldx/convert/nodes/node_hierarchy.h"

#include "objects_fixture.h"
#include "stub_scene_fixture.h"

namespace {

using kldx::MovableUID;
using kldx::NodeHierarchyMap;
using kldx::testing::expectNear;
using kldx::testing::translation;

KUtils::Transform scaled(float s, KUtils::Vector offset) { return {{{s, 0, 0}, {0, s, 0}, {0, 0, s}}, offset}; }

class NodeHierarchyTest : public kldx_test::StubSceneTest {
 protected:
  NodeHierarchyTest() {
    read(R"({"type": "Node", "name": "g1", "params": {"transform": {"transform": [1,0,0, 0,1,0, 0,0,1, 5,0,0]},
                                                      "pivot_offset": {"vector": [0, 2, 0]}}},
            {"type": "Node", "name": "g2", "params": {"transform": {"transform": [2,0,0, 0,2,0, 0,0,2, 0,3,0]}}},
            {"type": "Node", "name": "leaf", "params": {"transform": {"transform": [1,0,0, 0,1,0, 0,0,1, 7,7,7]}}})");
  }
  MovableUID add(const char* name, MovableUID parent, const KUtils::Transform& world) {
    return scene.tree.addNode(world, {}, name, name, parent, false, -1, 0);
  }

  kldx::testing::FakeScene scene;
};

TEST_F(NodeHierarchyTest, GroupsMetThroughChildrenArePlacedAndChildrenStayInTheWorld) {
  // The tree as the node step builds it: g1/g2 made from a child's scene
  // path, the leaf under g2 at its world transform.
  const MovableUID g1 = add("g1", -1, kldx::kIdentityTransform);
  const MovableUID g2 = add("g2", g1, kldx::kIdentityTransform);
  const MovableUID leaf = add("leaf", g2, translation(7, 7, 7));

  NodeHierarchyMap map(scene.tree, -1);
  map.insert(named("Node", "leaf"), g2, leaf, false);
  // The groups' records exist now, without plug-ins: inserting them later
  // gives them their plug-ins but leaves the plug-in index alone.
  map.insert(named("Node", "g2"), g1, g2, true);
  map.insert(named("Node", "g1"), -1, g1, true);
  EXPECT_EQ(map.findId(named("Node", "leaf")), leaf);
  EXPECT_EQ(map.findId(named("Node", "g1")), -1);
  EXPECT_EQ(map.findId(named("Node", "g2")), -1);

  map.applyTransforms(nullptr);
  expectNear(scene.tree.getTransform(g1), translation(5, 0, 0));
  expectNear(scene.tree.getTransform(g2), scaled(2, {0, 3, 0}));
  expectNear(scene.tree.getPivot(g1), {0, 2, 0});
  // The leaf keeps its world place; its local transform now hangs off g2.
  expectNear(scene.tree.getTransform(leaf), translation(7, 7, 7));
  expectNear(scene.tree.getLocalTransform(leaf), scaled(0.5f, {3.5f, 2.0f, 3.5f}));
}

TEST_F(NodeHierarchyTest, BaseTransformComesFirstLeavesAndKnownPivotsAreKept) {
  const MovableUID g1 = add("g1", -1, kldx::kIdentityTransform);
  scene.tree.setPivot(g1, {1, 1, 1});
  const MovableUID leaf = add("leaf", g1, translation(7, 7, 7));
  const MovableUID lone = add("lone", -1, translation(1, 2, 3));

  NodeHierarchyMap map(scene.tree, -1);
  map.insert(named("Node", "g1"), -1, g1, true);
  map.insert(named("Node", "leaf"), g1, leaf, false);
  // A geometry leaf with neither children nor the group flag is not touched.
  map.insert(named("Node", "leaf"), -1, lone, false);
  const KUtils::Transform base = scaled(3, {0, 0, 1});
  map.applyTransforms(&base);

  expectNear(scene.tree.getTransform(g1), scaled(3, {15, 0, 1}));
  expectNear(scene.tree.getPivot(g1), {1, 1, 1});
  expectNear(scene.tree.getTransform(leaf), translation(7, 7, 7));
  expectNear(scene.tree.getTransform(lone), translation(1, 2, 3));
}

TEST_F(NodeHierarchyTest, EveryGroupAmongSiblingsIsPlacedAndEveryChildKeepsItsPlace) {
  read(R"({"type": "Node", "name": "g1", "params": {"transform": {"transform": [1,0,0, 0,1,0, 0,0,1, 5,0,0]}}},
          {"type": "Node", "name": "g2", "params": {"transform": {"transform": [2,0,0, 0,2,0, 0,0,2, 0,3,0]}}},
          {"type": "Node", "name": "a", "params": {}}, {"type": "Node", "name": "b", "params": {}},
          {"type": "Node", "name": "c", "params": {}})");
  // Two groups under the root, the first with two children, each group
  // reached through its children first.
  const MovableUID g1 = add("g1", -1, kldx::kIdentityTransform);
  const MovableUID g2 = add("g2", -1, kldx::kIdentityTransform);
  const MovableUID a = add("a", g1, translation(1, 0, 0));
  const MovableUID b = add("b", g1, translation(0, 1, 0));
  const MovableUID c = add("c", g2, translation(0, 0, 1));

  NodeHierarchyMap map(scene.tree, -1);
  map.insert(named("Node", "a"), g1, a, false);
  map.insert(named("Node", "c"), g2, c, false);
  map.insert(named("Node", "b"), g1, b, false);
  map.insert(named("Node", "g2"), -1, g2, true);
  map.insert(named("Node", "g1"), -1, g1, true);
  for (const char* name : {"a", "b", "c"}) EXPECT_GE(map.findId(named("Node", name)), 0) << name;
  map.applyTransforms(nullptr);

  expectNear(scene.tree.getTransform(g1), translation(5, 0, 0));
  expectNear(scene.tree.getTransform(g2), scaled(2, {0, 3, 0}));
  expectNear(scene.tree.getTransform(a), translation(1, 0, 0));
  expectNear(scene.tree.getTransform(b), translation(0, 1, 0));
  expectNear(scene.tree.getTransform(c), translation(0, 0, 1));
  expectNear(scene.tree.getLocalTransform(b), translation(-5, 1, 0));
  expectNear(scene.tree.getLocalTransform(c), scaled(0.5f, {0, -1.5f, 0.5f}));
}

TEST_F(NodeHierarchyTest, LoadRootOutsideTheTreeRootEndsTheWalk) {
  // The load's nodes live under `root`; a node placed outside it must not
  // send the parent walk round for ever.
  const MovableUID root = add("inc", -1, kldx::kIdentityTransform);
  const MovableUID outside = add("g1", -1, kldx::kIdentityTransform);
  const MovableUID leaf = add("leaf", outside, translation(7, 7, 7));
  NodeHierarchyMap map(scene.tree, root);
  map.insert(named("Node", "leaf"), outside, leaf, false);
  map.insert(named("Node", "g1"), -1, outside, true);
  map.applyTransforms(nullptr);
  // Only groups under the load's root are placed.
  expectNear(scene.tree.getTransform(outside), kldx::kIdentityTransform);
}

}  // namespace
