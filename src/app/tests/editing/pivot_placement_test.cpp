// Pivot moves onto the selection's bounding boxes and by factors of the
// current pivot, with their one undo step, over a 2 x 2 x 2 cube.
#include <gtest/gtest.h>

#include <map>
#include <vector>

#include "app/editing/object_states.h"
#include "app/editing/placement/pivot_placement.h"
#include "app/editing/undo_history.h"
#include "core_editing_fakes.h"
#include "undo/multi_action.h"
#include "transform_tree_fakes.h"
#include "vector_expectations.h"

namespace {

using KUtils::Vector;

// One row of the table below. `point` has two readings, chosen by `factorMode`: false makes it a
// fraction of the bounding box per axis, true a factor per axis of the current pivot.
// `expectedPivot` is in the object's own frame in both modes, also when `worldSpace` is set.
struct PivotCase {
  const char* label;
  Vector startPivot;
  Vector point;
  bool factorMode;
  bool worldSpace;
  int32_t object;  // 1 the cube at the origin, 2 the cube at (5, 0, 0), 3 without an instance
  Vector expectedPivot;
};

class PivotPlacementTest : public ::testing::Test {
 protected:
  // Both boxes are given in the object's own frame, from -1 to 1. The world box of object 2
  // therefore runs from 4 to 6 in x, through its offset of 5. Object 3 gets a transform but no
  // box, which is what the case without an instance relies on.
  PivotPlacementTest() {
    scene.world.objects[1].transform = {KUtils::Matrix::identity(), {0, 0, 0}};
    scene.world.objects[2].transform = {KUtils::Matrix::identity(), {5, 0, 0}};
    scene.world.objects[3].transform = {KUtils::Matrix::identity(), {0, 0, 0}};
    pivotScene.bounds[1] = {{-1, -1, -1}, {1, 1, 1}};
    pivotScene.bounds[2] = {{-1, -1, -1}, {1, 1, 1}};
    // The tests dereference `objectStates.find(id)` without a check, so each id needs an entry
    // here.
    for (int32_t id : {1, 2, 3}) objectStates.registerObject(id, {}, 0);
  }

  // Later members are built from earlier ones, and C++ initialises members in the order they are
  // declared, so this order has to stay.
  undo_test::SceneStatesFixture scene;
  undo_test::FakeCore core{scene.world};
  object_editing_test::PivotTestScene pivotScene{scene.world, scene.app, core.fakeScene.tree.selection.selected};
  UndoHistory undo{[](int, bool, const QString&, const QString&) {}};
  ObjectStateTable objectStates;
  PivotPlacement placement{core, scene.app, pivotScene, undo, objectStates};
};

TEST_F(PivotPlacementTest, PivotsMoveToTheBoxPointOrByFactorsAsOneStepThatUndoes) {
  // Fractions run from 0 at the minimum to 1 at the maximum: 0.5 gives -1 + 0.5 * 2 = 0, and 0
  // gives -1. In world space the x corner of object 2 is 6, which is 6 - 5 = 1 in its own frame.
  // With factors in world space, x is (5 + 0.3) * 0 = 0, hence -5 in the object's frame.
  const std::vector<PivotCase> cases{
      {"bottom centre of the cube, local", {0, 0, 0}, {0.5f, 0.5f, 0}, false, false, 1, {0, 0, -1}},
      {"bottom centre, Y up", {0, 0, 0}, {0.5f, 0, 0.5f}, false, false, 1, {0, -1, 0}},
      {"a fraction of 1.5 keeps its axis", {0.3f, 0, 0}, {1.5f, 0.5f, 0}, false, false, 1, {0.3f, 0, -1}},
      {"bottom centre in world space", {0, 0, 0}, {0.5f, 0.5f, 0}, false, true, 2, {0, 0, -1}},
      {"a box corner in world space", {0.2f, 0, 0}, {1, 1, 1}, false, true, 2, {1, 1, 1}},
      {"reset to the origin", {0.3f, 0.2f, 0.1f}, {0, 0, 0}, true, false, 2, {0, 0, 0}},
      {"one component reset in world space", {0.3f, 0.2f, 0.1f}, {0, 1, 1}, true, true, 2, {-5, 0.2f, 0.1f}},
      {"no instance: the pivot stays", {0.3f, 0.2f, 0.1f}, {0.5f, 0.5f, 0}, false, false, 3, {0.3f, 0.2f, 0.1f}},
  };
  for (const PivotCase& c : cases) {
    SCOPED_TRACE(c.label);
    // The cases share one history and one scene, so the count checked below must start from zero
    // and the pivot is set anew.
    undo.clear();
    scene.world.objects.at(c.object).pivot = c.startPivot;
    placement.moveSelectedPivots({c.object}, c.point, c.factorMode, c.worldSpace);

    // Kept so that redo can be compared exactly with what the move produced, while the table's
    // value is compared with a tolerance.
    const Vector moved = scene.world.objects.at(c.object).pivot;
    expectNearVector(moved, c.expectedPivot);
    // This holds for the object without an instance too: its pivot stays, yet a step is recorded.
    ASSERT_EQ(undo.stack(false).count(), 1);
    undo.undo(false);
    EXPECT_EQ(scene.world.objects.at(c.object).pivot, c.startPivot);
    undo.redo(false);
    EXPECT_EQ(scene.world.objects.at(c.object).pivot, moved);
  }
}

TEST_F(PivotPlacementTest, EverySelectedObjectMovesAndIsMarkedForSaving) {
  placement.moveSelectedPivots({1, 2}, {0.5f, 0.5f, 0}, false, false);
  EXPECT_EQ(scene.world.objects.at(1).pivot, (Vector{0, 0, -1}));
  EXPECT_EQ(scene.world.objects.at(2).pivot, (Vector{0, 0, -1}));
  for (int32_t id : {1, 2}) {
    EXPECT_TRUE(objectStates.find(id)->flags & object_state::kPivotChanged) << id;
    EXPECT_TRUE(objectStates.find(id)->flags & object_state::kTransformChanged) << id;
  }
  // Object 3 was not in the list passed, so it shows that the marks go no further than the moved
  // objects.
  EXPECT_FALSE(objectStates.find(3)->flags & object_state::kPivotChanged);
  // The manipulator is updated once for each of the two objects, the readout once for the whole
  // call.
  EXPECT_EQ(pivotScene.manipulatorUpdates, 2);
  EXPECT_EQ(pivotScene.readoutRefreshes, 1);

  // A single undo has to bring both pivots back, which shows that they share one step.
  undo.undo(false);
  EXPECT_EQ(scene.world.objects.at(1).pivot, (Vector{0, 0, 0}));
  EXPECT_EQ(scene.world.objects.at(2).pivot, (Vector{0, 0, 0}));
}

TEST_F(PivotPlacementTest, AnEmptySelectionStillMakesAnEmptyStep) {
  placement.moveSelectedPivots({}, {0.5f, 0.5f, 0.5f}, false, false);
  ASSERT_EQ(undo.stack(false).count(), 1);
  // The cast gives null for another kind of action, so this also checks that the step is the
  // grouping kind.
  EXPECT_NE(dynamic_cast<MultiAction*>(undo.stack(false).top()), nullptr);
  EXPECT_EQ(pivotScene.readoutRefreshes, 1);
}

TEST_F(PivotPlacementTest, WhileRecordingIsSuspendedThePivotsMoveWithoutAStep) {
  {
    // The suppression lasts as long as this object, so the inner block ends it before the checks.
    UndoHistory::Suppression loading(undo);
    placement.moveSelectedPivots({1}, {0.5f, 0.5f, 0}, false, false);
  }
  EXPECT_EQ(scene.world.objects.at(1).pivot, (Vector{0, 0, -1}));
  EXPECT_EQ(undo.stack(false).count(), 0);
}

}  // namespace
