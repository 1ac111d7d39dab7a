/*
 * Checks how the transform tree moves nodes: by applying a transformation on top of the present
 * one, by replacing it, and by shifting pivots. The tests place nodes by world transform, run one
 * operation on a list of ids or on the picks, and compare world and local transforms afterwards.
 * Moves normally carry on to the children, and a callback receives the moved nodes with their
 * world transforms. Cameras and nodes with their own animation follow special rules.
 */
#include <gtest/gtest.h>

#include "kldx/objects/transforms/transform_tree.h"
#include "objects_fixture.h"

namespace kldx::testing {
namespace {

class Moves : public ::testing::Test {
 protected:
  // The default instance makes this a non-empty node. Pass -1 for an empty one, which is moved but
  // not handed to the callback.
  MovableUID add(MovableUID parent, const KUtils::Transform& world = kIdentityTransform, int32_t instance = 1) {
    return tree.addNode(world, {}, "n", "n", parent, false, instance, Graph::kFlagProgram);
  }

  TransformTree::Callback recorder() {
    return [this](MovableUID id, const KUtils::Transform& world) { calls.emplace_back(id, world); };
  }

  FakeScene scene;
  TransformTree& tree = scene.tree;
  std::vector<std::pair<MovableUID, KUtils::Transform>> calls;
};

TEST_F(Moves, WorldTranslationMovesOnlyTheOffset) {
  const MovableUID id = add(kRootId, rotationZ(30, {1, 1, 1}));
  const KUtils::Transform before = tree.getTransform(id);
  tree.picks().insert(id);
  // With a null id list the operation works on the picks, which is why the node was inserted there
  // first.
  tree.applyTransformation(nullptr, translation(2, 3, 4), CoordinateSpace::World, recorder());
  const KUtils::Transform after = tree.getTransform(id);
  EXPECT_EQ(after.m, before.m);
  EXPECT_EQ(after.offset, (KUtils::Vector{3, 4, 5}));
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].first, id);
}

// The offset follows from keeping the pivot fixed: a quarter turn takes (1, 0, 0) to (0, 1, 0),
// and (1, 0, 0) minus (0, 1, 0) is (1, -1, 0).
TEST_F(Moves, WorldRotationTurnsAboutThePivot) {
  const MovableUID id = add(kRootId);
  tree.setPivot(id, {1, 0, 0});
  const ObjectIdTable ids = idTable({id});
  tree.applyTransformation(&ids, rotationZ(90), CoordinateSpace::World, {});
  const KUtils::Transform world = tree.getTransform(id);
  expectNear(world.offset, {1, -1, 0});
  // The pivot stays at world (1, 0, 0).
  expectNear(world.m * tree.getPivot(id) + world.offset, {1, 0, 0});
}

// A local transformation is applied before the node's own turn, so its x axis, which points along
// world y, doubles to (0, 2, 0). Scaling along world x would have stretched c1 instead.
TEST_F(Moves, LocalScaleStretchesTheNodesOwnAxis) {
  const MovableUID id = add(kRootId, rotationZ(90));
  const KUtils::Transform scale{{{2, 0, 0}, {0, 1, 0}, {0, 0, 1}}, {}};
  const ObjectIdTable ids = idTable({id});
  tree.applyTransformation(&ids, scale, CoordinateSpace::Local, {});
  const KUtils::Transform world = tree.getTransform(id);
  expectNear(world.m.c0, {0, 2, 0});
  expectNear(world.m.c1, {-1, 0, 0});
}

TEST_F(Moves, ParentAndChildInTheSetMoveTheChildOnce) {
  const MovableUID parent = add(kRootId);
  const MovableUID child = add(parent, translation(1, 0, 0));
  const MovableUID grandparent = add(kRootId);
  const MovableUID middle = add(grandparent, kIdentityTransform, -1);
  const MovableUID grandchild = add(middle, translation(0, 1, 0));

  // The child's direct parent is listed, so it moves once and ends at z 1. The node named middle
  // is not listed, so the grandchild gets both its inherited move and its own and ends at z 2.
  const ObjectIdTable ids = idTable({parent, child, grandparent, grandchild});
  tree.applyTransformation(&ids, translation(0, 0, 1), CoordinateSpace::World, recorder());
  expectNear(tree.getTransform(child).offset, {1, 0, 1});
  // The grandchild moves with its grandparent and once more on its own.
  expectNear(tree.getTransform(grandchild).offset, {0, 1, 2});
  expectNear(tree.getTransform(middle).offset, {0, 0, 1});
  // Empty nodes are moved but not reported.
  for (const auto& [id, world] : calls) EXPECT_NE(id, middle);
}

// A node turned 90 degrees about z under a parent at (5, 0, 0): a world
// translation moves it along the world's axes, a local one along its own,
// and its child follows either way.
TEST_F(Moves, ATranslationMovesTheNodeAlongTheWorldsOrItsOwnAxesWithItsChildren) {
  const struct {
    const char* name;
    CoordinateSpace space;
    KUtils::Vector offset;
  } cases[] = {{"world", CoordinateSpace::World, {7, 0, 0}}, {"local", CoordinateSpace::Local, {5, 2, 0}}};
  // The cases share one fixture and add their own nodes to the same tree, so the recorded calls
  // must be emptied each time.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    calls.clear();
    const MovableUID parent = add(kRootId, translation(5, 0, 0));
    KUtils::Transform turned = rotationZ(90);
    turned.offset = {5, 0, 0};
    const MovableUID node = add(parent, turned);
    KUtils::Transform below = turned;
    below.offset = {5, 0, 3};
    const MovableUID child = add(node, below);
    tree.addTranslation(node, {2, 0, 0}, c.space, recorder());
    expectNear(tree.getTransform(node).offset, c.offset);
    expectNear(tree.getTransform(child).offset, c.offset + KUtils::Vector{0, 0, 3});
    expectNear(tree.getTransform(parent).offset, {5, 0, 0});
    // The parent's frame holds the node where it moved to.
    expectNear(tree.getLocalTransform(node).offset, c.offset - KUtils::Vector{5, 0, 0});
    // The parent does not move and is not reported; the node comes before its child.
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].first, node);
    EXPECT_EQ(calls[1].first, child);
  }
}

struct CameraMoveCase {
  const char* name;
  KUtils::Transform applied;
  float turnAfterDeg;  // the camera starts turned by 10 degrees
};

class CameraMoves : public Moves, public ::testing::WithParamInterface<CameraMoveCase> {};

// A half turn and a scale are both dropped, leaving the camera at its 10 degrees, while a quarter
// turn is accepted and adds up to 100. The rest of the transformation still takes effect, so the
// offset changes in every case.
TEST_P(CameraMoves, CamerasTakeNoScaleNorAFlippingTurn) {
  const MovableUID id = add(kRootId, rotationZ(10, {0, 0, 5}), -1);
  CameraEx camera(scene, id);
  tree.setObject(id, &camera);
  tree.setPivot(id, {1, 0, 0});
  const ObjectIdTable ids = idTable({id});
  tree.applyTransformation(&ids, GetParam().applied, CoordinateSpace::World, {});
  const KUtils::Transform after = tree.getTransform(id);
  expectNear(after.m, rotationZ(GetParam().turnAfterDeg).m);
  // Moved by the translation and the pivot compensation.
  EXPECT_NE(after.offset, (KUtils::Vector{0, 0, 5}));
  // The camera lives on this function's stack and the tree in the fixture, which outlives it.
  // Without this the tree would be left with a dangling pointer.
  tree.setObject(id, nullptr);
}

INSTANTIATE_TEST_SUITE_P(
    Transforms, CameraMoves,
    ::testing::Values(CameraMoveCase{"HalfTurn", rotationZ(180, {1, 0, 0}), 10},
                      CameraMoveCase{"Scale", {{{2, 0, 0}, {0, 3, 0}, {0, 0, 4}}, {0, 1, 0}}, 10},
                      CameraMoveCase{"QuarterTurn", rotationZ(90), 100}),
    [](const ::testing::TestParamInfo<CameraMoveCase>& info) { return std::string(info.param.name); });

TEST_F(Moves, CameraFromTheSceneIsNeverMoved) {
  const MovableUID id = add(kRootId, translation(1, 2, 3), -1);
  CameraEx camera(scene, id);
  camera.loadedFromScene = true;
  tree.setObject(id, &camera);
  const ObjectIdTable ids = idTable({id});
  tree.applyTransformation(&ids, translation(5, 5, 5), CoordinateSpace::World, recorder());
  expectNear(tree.getTransform(id), translation(1, 2, 3));
  EXPECT_TRUE(calls.empty());
  tree.setObject(id, nullptr);
}

// The given transform is local, so the node lands at (5, 0, 0) + (1, 2, 0) = (6, 2, 0) in the
// world. The child stood one unit further along x and keeps that distance.
TEST_F(Moves, LocalReplacementUnderATranslatedParentIsReportedInWorldSpace) {
  const MovableUID parent = add(kRootId, translation(5, 0, 0));
  const MovableUID id = add(parent, translation(5, 0, 0));
  const MovableUID child = add(id, translation(6, 0, 0));
  const ObjectIdTable ids = idTable({id});
  tree.replaceTransformation(&ids, translation(1, 2, 0), recorder(), ChildPropagation::All, TransformType::Local);
  ASSERT_EQ(calls.size(), 2u);
  expectNear(calls[0].second, translation(6, 2, 0));
  expectNear(tree.getTransform(child), translation(7, 2, 0));
  expectNear(calls[1].second, translation(7, 2, 0));
}

// Skipping a node cuts off its whole branch: the node named below has no animation of its own, yet
// stays because its parent did.
TEST_F(Moves, AnimationPropagationSkipsNodesWithTheirOwnAnimation) {
  const MovableUID parent = add(kRootId);
  const MovableUID follower = add(parent, translation(1, 0, 0));
  const MovableUID animated = add(parent, translation(2, 0, 0));
  const MovableUID below = add(animated, translation(3, 0, 0));
  tree.markOwnAnimation(animated);
  const ObjectIdTable ids = idTable({parent});
  tree.replaceTransformation(&ids, translation(0, 10, 0), {}, ChildPropagation::SkipOwnAnimation,
                             TransformType::World);
  expectNear(tree.getTransform(follower).offset, {1, 10, 0});
  expectNear(tree.getTransform(animated).offset, {2, 0, 0});
  expectNear(tree.getTransform(below).offset, {3, 0, 0});
}

TEST_F(Moves, SetTransformLeavesChildrenInPlace) {
  const MovableUID parent = add(kRootId);
  const MovableUID child = add(parent, translation(1, 0, 0));
  tree.setTransform(parent, translation(0, 5, 0));
  expectNear(tree.getTransform(child).offset, {1, 0, 0});
  // The first argument is the node to refresh and the second its parent's world transform. The
  // child's local transform is still (1, 0, 0), so its world offset becomes (0, 5, 0) + (1, 0, 0).
  tree.propagateToChildren(child, tree.getTransform(parent), {}, ChildPropagation::All);
  expectNear(tree.getTransform(child).offset, {1, 5, 0});
}

TEST_F(Moves, ReplacementCollectsTheIdsThatEnterTheWorkingSet) {
  const MovableUID a = add(kRootId);
  ObjectIdTable added;
  tree.addedCollector = &added;
  // The id is listed twice but must be collected once, as the second entry finds it already in the
  // working set.
  const ObjectIdTable ids = idTable({a, a});
  tree.replaceTransformation(&ids, translation(1, 0, 0), {}, ChildPropagation::None, TransformType::World);
  tree.addedCollector = nullptr;
  EXPECT_EQ(sorted(added), (std::vector<int32_t>{a}));
}

// The node is turned by 90 degrees and scaled by 2. A world step of (2, 0, 0) runs against its y
// axis, and division by the scale gives (0, -1, 0). A local step already lies along the node's
// axes, so it is only divided by the scale, adding (1, 0, 0).
TEST_F(Moves, PivotMovesAreBroughtIntoTheNodesFrame) {
  const MovableUID id = add(kRootId, {{{0, 2, 0}, {-2, 0, 0}, {0, 0, 2}}, {9, 9, 9}});
  tree.movePivot(id, {2, 0, 0}, CoordinateSpace::World);
  expectNear(tree.getPivot(id), {0, -1, 0});
  tree.movePivot(id, {2, 0, 0}, CoordinateSpace::Local);
  expectNear(tree.getPivot(id), {1, -1, 0});
  expectNear(tree.getTransform(id).offset, {9, 9, 9});
}

TEST_F(Moves, ConversionWritesWorldsThenRecomputesLocals) {
  const MovableUID parent = add(kRootId);
  const MovableUID child = add(parent, translation(1, 0, 0));
  tree.setTransformAndInstance(parent, translation(0, 3, 0), {1, 1, 1}, 55);
  tree.setTransformAndInstance(child, translation(4, 3, 0), {}, -1);
  // The two writes above set world transforms, so local ones are brought up to date afterwards,
  // from the given node down: (4, 3, 0) less the parent's (0, 3, 0) gives (4, 0, 0).
  tree.recomputeLocalTransforms(parent);
  expectNear(tree.getLocalTransform(child), translation(4, 0, 0));
  EXPECT_EQ(tree.nodeOfInstance(55), parent);
  EXPECT_EQ(tree.getPivot(parent), (KUtils::Vector{1, 1, 1}));
}

}  // namespace
}  // namespace kldx::testing
