// Typed transform-bar edits carry the selected objects from the values
// before the edit to the shown ones, and move pivots by the pivot field's
// change.
#include <gtest/gtest.h>

#include <set>

#include "app/editing/transforms/transform_bar_edits.h"
#include "transform_tree_fakes.h"
#include "vector_expectations.h"

namespace {

using KUtils::Vector;

// The members build on one another in declaration order: the tree is constructed from the scene
// and the selection, the bar from the tree. A test that assigns the selection therefore changes
// what the tree sees.
class TransformBarEditsTest : public ::testing::Test {
 protected:
  TransformBarEditsTest() {
    // The two objects sit on different axes, so a relative move can be told from a jump to the
    // typed value.
    scene.world.objects[1].transform = {KUtils::Matrix::identity(), {1, 0, 0}};
    scene.world.objects[2].transform = {KUtils::Matrix::identity(), {0, 4, 0}};
  }

  Vector offsetOf(int32_t id) { return scene.world.objects.at(id).transform.offset; }

  undo_test::SceneStatesFixture scene;
  std::set<int32_t> selection{1};
  object_editing_test::PivotTestScene tree{scene.world, scene.app, selection};
  TransformBarEdits bar{tree};
};

TEST_F(TransformBarEditsTest, ATypedTranslationMovesTheObjectToTheShownValue) {
  bar.readout().translation = {1, 0, 0};
  bar.beginManipulation();
  EXPECT_EQ(scene.app.snapshot.size(), 1u);
  // This must be a copy taken before the edit, since readout() is changed in place. Typing 3 over
  // 1 gives a change of 2, which carries the object from x = 1 to 3.
  const TransformReadoutValues before = bar.readout();
  bar.readout().translation.x = 3;
  bar.applyManipulationDelta(before.translation, before.rotation, before.scale, before.pivot, {1}, false);
  expectNearVector(offsetOf(1), {3, 0, 0});
  EXPECT_EQ(bar.readoutAtStart(), before);
  EXPECT_EQ(scene.world.objects.at(1).pivot, (Vector{0, 0, 0}));
  EXPECT_EQ(tree.manipulatorUpdates, 2);
}

TEST_F(TransformBarEditsTest, TwoObjectsMoveRelativeToTheNeutralValues) {
  selection = {1, 2};
  const TransformReadoutValues neutral;
  bar.readout().translation = {0, 0, 2};
  // The old values come in as arguments, so no beginManipulation is needed here. The change (0, 0,
  // 2) is added to each object's own offset.
  bar.applyManipulationDelta(neutral.translation, neutral.rotation, neutral.scale, neutral.pivot, {1, 2}, false);
  expectNearVector(offsetOf(1), {1, 0, 2});
  expectNearVector(offsetOf(2), {0, 4, 2});
}

TEST_F(TransformBarEditsTest, AScaleTypedAloneHandsTheTreeAScaleWithoutOffset) {
  // Where the tree centres the scale is its own; the fake scales about the
  // world origin, so the object's offset doubles as well.
  bar.readout().translation = {1, 0, 0};
  const TransformReadoutValues before = bar.readout();
  bar.readout().scale = {typedScale(2), 1, 1};
  bar.applyManipulationDelta(before.translation, before.rotation, before.scale, before.pivot, {1}, false);
  const KUtils::Transform& moved = scene.world.objects.at(1).transform;
  // Scaling about the shown translation would leave x at 2 * (1 - 1) + 1 = 1; reaching 2 shows
  // that the delta had no offset part.
  expectNearVector(moved.offset, {2, 0, 0});
  expectNearVector(moved.m.c0, {2, 0, 0});
  expectNearVector(moved.m.c1, {0, 1, 0});
}

TEST_F(TransformBarEditsTest, AChangedPivotFieldShiftsThePivotsOfTheSelection) {
  selection = {1, 2};
  const TransformReadoutValues before = bar.readout();
  bar.readout().pivot = {0, 0.5f, 0};
  bar.applyManipulationDelta(before.translation, before.rotation, before.scale, before.pivot, {1, 2}, false);
  // Both pivots gain the field's change, 0.5 - 0 in y.
  EXPECT_EQ(scene.world.objects.at(1).pivot, (Vector{0, 0.5f, 0}));
  EXPECT_EQ(scene.world.objects.at(2).pivot, (Vector{0, 0.5f, 0}));
  // Nothing else moved.
  expectNearVector(offsetOf(1), {1, 0, 0});
}

}  // namespace
