/*
 * Covers sets of node ids: the plain set with its active id, the tree's picks, and the scene
 * selection changed through updateSelection. The same operations, replace, toggle, add and remove,
 * run on picks and selection, and the tests compare both the resulting members and the ids
 * reported as removed or added. The last test measures the box around a set, which needs the scene
 * to look up its nodes.
 */
#include "kldx/objects/selection.h"

#include <gtest/gtest.h>

#include "kldx/objects/transforms/movable_uid_set.h"
#include "objects_fixture.h"

namespace kldx::testing {
namespace {

std::vector<int32_t> members(const MovableUIDSet& set) {
  ObjectIdTable ids;
  set.collectIds(ids);
  return sorted(ids);
}

TEST(MovableUIDSetTest, ActiveIdFollowsAddsAndRemovals) {
  MovableUIDSet set;
  // The repeated 2 counts once, so three ids are added and the last of them becomes active.
  EXPECT_EQ(set.addIds(idTable({1, 2, 2, 3})), 3);
  EXPECT_EQ(set.active(), 3);
  EXPECT_EQ(set.removeIds(idTable({2, 9})), 1);
  EXPECT_EQ(set.active(), 3);
  EXPECT_EQ(set.removeIds(idTable({3})), 1);
  // Removing the active id does not promote another member: 1 is still in the set, but nothing is
  // active.
  EXPECT_EQ(set.active(), -1);
  EXPECT_EQ(members(set), (std::vector<int32_t>{1}));
  set.clear();
  EXPECT_TRUE(set.empty());
}

TEST(MovableUIDSetTest, DiffersFromComparesMembersBothWays) {
  MovableUIDSet a;
  MovableUIDSet b;
  a.addIds(idTable({1, 2}));
  b.addIds(idTable({2, 1}));
  EXPECT_FALSE(a.differsFrom(b));
  b.insert(3);
  EXPECT_TRUE(a.differsFrom(b));
  a.insert(4);
  // Both sets now have three members, so equal counts are not enough: 4 is missing from one and 3
  // from the other.
  EXPECT_TRUE(a.differsFrom(b));
}

class Picks : public ::testing::Test {
 protected:
  void apply(std::initializer_list<int32_t> ids, SelectionOperation operation) {
    // The tables are emptied first so that each call reports only its own changes. The collectors
    // are attached just for the duration of the operation.
    removed.setCount(0);
    added.setCount(0);
    tree.removedCollector = &removed;
    tree.addedCollector = &added;
    tree.applyToPicks(tree.picks(), idTable(ids), operation);
    tree.removedCollector = nullptr;
    tree.addedCollector = nullptr;
  }

  FakeScene scene;
  TransformTree& tree = scene.tree;
  ObjectIdTable removed;
  ObjectIdTable added;
};

// The picks run from {1, 2} to {2, 3}, {2, 4}, {2, 4, 5} and {2, 5}. Replace reports the full old
// and new sets, so the shared 2 appears on both sides, while add and remove report only ids whose
// membership really changed.
TEST_F(Picks, EachOperationReportsWhatLeftAndEntered) {
  apply({1, 2}, SelectionOperation::Replace);
  EXPECT_EQ(sorted(added), (std::vector<int32_t>{1, 2}));
  apply({2, 3}, SelectionOperation::Replace);
  EXPECT_EQ(sorted(removed), (std::vector<int32_t>{1, 2}));
  EXPECT_EQ(sorted(added), (std::vector<int32_t>{2, 3}));
  apply({3, 4}, SelectionOperation::Toggle);
  EXPECT_EQ(sorted(removed), (std::vector<int32_t>{3}));
  EXPECT_EQ(sorted(added), (std::vector<int32_t>{4}));
  EXPECT_EQ(tree.picks().active(), 4);
  apply({2, 5}, SelectionOperation::Add);
  EXPECT_EQ(sorted(added), (std::vector<int32_t>{5}));
  apply({4, 7}, SelectionOperation::Remove);
  EXPECT_EQ(sorted(removed), (std::vector<int32_t>{4}));
  EXPECT_EQ(members(tree.picks()), (std::vector<int32_t>{2, 5}));
  apply({1}, SelectionOperation::None);
  EXPECT_EQ(members(tree.picks()), (std::vector<int32_t>{2, 5}));
}

TEST_F(Picks, UndoActionsSeeThePicksThroughTheSelectionSet) {
  TransformTreeAccess& access = tree;
  ObjectIdTable out;
  ObjectIdTable in;
  EXPECT_FALSE(access.selectionSet().isLocked());
  // Changes made through this interface land in the tree's own picks and are reported in the
  // tables passed in; no collector may stay attached afterwards.
  access.selectionSet().apply(TransformTreeAccess::SelectionSet::Operation::Add, idTable({8, 9}), out, in);
  EXPECT_EQ(sorted(in), (std::vector<int32_t>{8, 9}));
  EXPECT_EQ(tree.removedCollector, nullptr);
  EXPECT_TRUE(tree.picks().contains(8));
}

// One call of updateSelection: the selection before it, the ids given, and the expected return
// value, reports and final members.
struct UpdateCase {
  const char* name;
  std::vector<int32_t> selected;
  std::vector<int32_t> given;
  SelectionOperation operation;
  bool changed;
  std::vector<int32_t> removed;
  std::vector<int32_t> added;
  std::vector<int32_t> after;
};

class SceneSelection : public ::testing::TestWithParam<UpdateCase> {};

TEST_P(SceneSelection, ChangesAndReports) {
  const UpdateCase& c = GetParam();
  FakeScene scene;
  // The case table counts on these ten nodes getting the ids 0 to 9 in order; the last one is made
  // internal below.
  for (int i = 0; i < 10; ++i) scene.tree.addNode(kIdentityTransform, {}, "n", "n", kRootId, false, i, 0);
  scene.tree.setInternal(9, true);
  MovableUIDSet selection;
  for (int32_t id : c.selected) selection.insert(id);
  MovableUIDSet set;
  for (int32_t id : c.given) set.insert(id);
  ObjectIdTable removed;
  ObjectIdTable added;
  EXPECT_EQ(updateSelection(scene.tree, selection, set, c.operation, &removed, &added), c.changed);
  EXPECT_EQ(sorted(removed), c.removed);
  EXPECT_EQ(sorted(added), c.added);
  EXPECT_EQ(members(selection), c.after);
}

// ReplaceSame lists the same ids in another order, which is no change and reports nothing. Replace
// names 2 as both removed and added. InternalReplace drops 9 but still takes 2, whereas adding or
// toggling 9 alone changes nothing and returns false.
INSTANTIATE_TEST_SUITE_P(
    Operations, SceneSelection,
    ::testing::Values(
        UpdateCase{"ReplaceSame", {1, 2}, {2, 1}, SelectionOperation::Replace, false, {}, {}, {1, 2}},
        UpdateCase{"Replace", {1, 2}, {2, 3}, SelectionOperation::Replace, true, {1, 2}, {2, 3}, {2, 3}},
        UpdateCase{"Toggle", {1, 2}, {2, 3}, SelectionOperation::Toggle, true, {2}, {3}, {1, 3}},
        UpdateCase{"ToggleNothing", {1}, {}, SelectionOperation::Toggle, false, {}, {}, {1}},
        UpdateCase{"AddKnown", {1, 2, 3}, {1, 2}, SelectionOperation::Add, false, {}, {}, {1, 2, 3}},
        UpdateCase{"AddNew", {1, 2}, {2, 4}, SelectionOperation::Add, true, {}, {4}, {1, 2, 4}},
        UpdateCase{"RemoveAbsent", {1}, {5}, SelectionOperation::Remove, false, {}, {}, {1}},
        UpdateCase{"Remove", {1, 2}, {2, 5}, SelectionOperation::Remove, true, {2}, {}, {1}},
        // Internal nodes never enter the selection.
        UpdateCase{"InternalReplace", {1}, {9, 2}, SelectionOperation::Replace, true, {1}, {2}, {2}},
        UpdateCase{"InternalAdd", {}, {9}, SelectionOperation::Add, false, {}, {}, {}},
        UpdateCase{"InternalToggle", {}, {9}, SelectionOperation::Toggle, false, {}, {}, {}},
        UpdateCase{"Unknown", {1}, {2}, SelectionOperation::None, false, {}, {}, {1}}),
    [](const ::testing::TestParamInfo<UpdateCase>& info) { return std::string(info.param.name); });

// Toggling out the only member leaves no active id. Null report tables are accepted.
TEST(SceneSelectionActive, TogglingTheActiveIdResetsIt) {
  FakeScene scene;
  MovableUIDSet selection;
  selection.insert(4);
  MovableUIDSet set;
  set.insert(4);
  updateSelection(scene.tree, selection, set, SelectionOperation::Toggle, nullptr, nullptr);
  EXPECT_EQ(selection.active(), -1);
}

// The given set is an output as well: after a replace it holds the old members, so a caller who
// still needs the given ids must keep a copy.
TEST(SceneSelectionActive, ReplaceLeavesTheFormerSelectionInTheGivenSet) {
  FakeScene scene;
  MovableUIDSet selection;
  selection.insert(1);
  MovableUIDSet set;
  set.insert(2);
  EXPECT_TRUE(updateSelection(scene.tree, selection, set, SelectionOperation::Replace, nullptr, nullptr));
  EXPECT_EQ(members(set), (std::vector<int32_t>{1}));
  EXPECT_EQ(selection.active(), 2);
}

TEST(BoundingBoxTest, LightsArePointsAndInstancesTheirTransformedBounds) {
  FakeScene scene;
  TransformTree& tree = scene.tree;
  // The set gets the scene here because the box is computed from nodes and instances, not from ids
  // alone.
  MovableUIDSet set(&scene);
  EXPECT_FALSE(set.computeBoundingBox().isValid());

  const MovableUID lightId = tree.addNode(translation(1, 2, 3), {}, "L", "L", kRootId, false, -1, 0);
  TestObject light(scene, lightId, ObjectKind::kLight);
  tree.setObject(lightId, &light);
  set.insert(lightId);
  BoundingBox box = set.computeBoundingBox();
  EXPECT_EQ(box.min, (KUtils::Vector{1, 2, 3}));
  EXPECT_EQ(box.max, (KUtils::Vector{1, 2, 3}));

  const int32_t instance = scene.addInstance(nullptr);
  scene.instances[instance].bounds = {{-1, -1, -1}, {1, 1, 1}};
  // Turned by 45 degrees, the cube reaches the square root of 2 from its centre in x and y. That
  // gives 11.41 as the largest x and -1.41 as the smallest y, while the smallest x stays 1 from
  // the light. The mesh node itself is at identity, so the placement comes from the instance.
  scene.instances[instance].world = rotationZ(45, {10, 0, 0});
  const MovableUID mesh = tree.addNode(kIdentityTransform, {}, "M", "M", kRootId, false, instance, 0);
  const int32_t empty = scene.addInstance(nullptr);  // empty bounds add nothing
  const MovableUID hollow = tree.addNode(kIdentityTransform, {}, "H", "H", kRootId, false, empty, 0);
  set.insert(mesh);
  set.insert(hollow);
  box = set.computeBoundingBox();
  EXPECT_NEAR(box.max.x, 10.0f + std::sqrt(2.0f), 1e-5f);
  EXPECT_NEAR(box.min.y, -std::sqrt(2.0f), 1e-5f);
  EXPECT_EQ(box.min.x, 1.0f);
  // The light is destroyed before the scene that was declared ahead of it, so the tree has to let
  // go of the pointer first.
  tree.setObject(lightId, nullptr);
}

}  // namespace
}  // namespace kldx::testing
