// A placed light or decal becomes one undo step that switches it off and
// gives the selection back when undone.
#include <gtest/gtest.h>

#include <set>

#include "app/editing/placement/placed_object_commit.h"
#include "object_editing_fakes.h"
#include "undo/object_actions.h"

namespace {

class PlacedObjectCommitTest : public object_editing_test::ObjectEditingTest {
 protected:
  PlacedObjectCommitTest() {
    // Ids 1 to 5 cover the placed objects (2 and 3) and the earlier selection (4 and 5); the first
    // test dereferences the entry of object 2 without a check.
    for (int32_t id = 1; id <= 5; ++id) objectStates.registerObject(id, {}, 0);
  }

  PlacedObjectCommit placing{core, scene.app, undo, objectStates};
};

TEST_F(PlacedObjectCommitTest, UndoingTheCommitSwitchesTheObjectOffAndRestoresTheSelection) {
  kldx::Material* const decalMaterial = undo_test::material(7);
  // A selection other than the placed object, so that undo has something distinct to give back.
  selection() = {4, 5};
  placing.commit(2, decalMaterial);

  EXPECT_EQ(selection(), (std::set<int32_t>{2}));
  EXPECT_TRUE(enabledOf(2));
  const ObjectStateEntry& entry = *objectStates.find(2);
  EXPECT_TRUE(entry.flags & object_state::kTransformChanged);
  EXPECT_EQ(entry.currentMaterial, decalMaterial);
  // The passed material becomes both the current one and the one held as the scene file's, so the
  // two agree right after the commit.
  EXPECT_EQ(entry.sceneFileMaterial, decalMaterial);
  ASSERT_EQ(undo.stack(false).count(), 1);

  undo.undo(false);
  EXPECT_FALSE(enabledOf(2));
  EXPECT_EQ(selection(), (std::set<int32_t>{4, 5}));
  undo.redo(false);
  EXPECT_TRUE(enabledOf(2));
  EXPECT_EQ(selection(), (std::set<int32_t>{2}));
}

TEST_F(PlacedObjectCommitTest, AnObjectWithoutASwitchRecordsTheSelectionAlone) {
  selection() = {4};
  placing.commit(3, nullptr);
  ASSERT_EQ(undo.stack(false).count(), 1);
  // With nothing to switch off, the top step is the selection action itself and not a group around
  // it.
  EXPECT_NE(dynamic_cast<SelectObjectsAction*>(undo.stack(false).top()), nullptr);
  undo.undo(false);
  EXPECT_EQ(selection(), (std::set<int32_t>{4}));
}

}  // namespace
