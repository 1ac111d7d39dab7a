// The object edit commands over fakes of the scene, the render core and the
// window: each command's undo step, what it refuses to record, and what a
// deletion leaves in the per-scene lists.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "app/editing/object_edit_commands.h"
#include "object_editing_fakes.h"
#include "undo/multi_action.h"
#include "undo/object_actions.h"

namespace {

// A camera move for the camera stack.
class DeletionCameraMove final : public Action {
 public:
  // Neither direction does anything, because the deletion test only counts this action on the
  // camera stack and never replays it.
  int32_t redo() override { return 0; }
  int32_t undo() override { return 0; }
};

using undo_test::ids;
using ObjectEditCommandsTest = object_editing_test::ObjectEditingTest;

// One row of the visibility test. Before each row the fixture's switches for 1, 2 and 4 stand at
// true, true and false, so a row's list differs from that only where the command changed a switch.
struct VisibilityCase {
  const char* label;
  std::vector<int32_t> objects;  // empty: the selection {2, 4}
  bool visible;
  std::vector<bool> switchesAfter;  // enabled of 1, 2, 4
  bool switchesRecorded;            // the step holds the switch changes
};

TEST_F(ObjectEditCommandsTest, VisibilityIsOneStepOverTheSubtreeThatUndoesTheSwitches) {
  // In the second row object 2 is listed twice and also lies below 1, yet undo must still give
  // back its original true. The fifth row changes no switch and still has to leave a step.
  const std::vector<VisibilityCase> cases{
      {"hide the lamp and its descendants", {1}, false, {false, false, false}, true},
      {"hide a child twice listed once", {2, 1, 2}, false, {false, false, false}, true},
      {"no switch below the bulb", {3}, false, {true, true, false}, false},
      {"show the table", {4}, true, {true, true, true}, true},
      {"show what is shown", {1}, true, {true, true, false}, false},
      {"the selection", {}, false, {true, false, false}, true},
  };
  for (const VisibilityCase& c : cases) {
    SCOPED_TRACE(c.label);
    undo.clear();
    const std::vector<bool> switchesBefore = enabledSwitches();
    // The selection is set even for rows that list their objects, which shows that a given list
    // replaces it. Showing {1} must leave the switch of 4 at false, and it would turn true if the
    // selection were used as well.
    selection() = {2, 4};
    kldx::ObjectIdTable listed;
    for (int32_t id : c.objects) listed.append(id);
    const int refreshes = host.visibilityRefreshes;
    // A null table stands for the current selection, so the row without objects passes null and
    // not an empty table.
    commands.toggleVisibility(c.objects.empty() ? nullptr : &listed, c.visible);

    EXPECT_EQ(enabledSwitches(), c.switchesAfter);
    for (int32_t id : c.objects.empty() ? std::vector<int32_t>{2, 4} : c.objects) {
      EXPECT_EQ(scene.world.objects.at(id).visible, c.visible) << id;
    }
    ASSERT_EQ(sceneStack().count(), 1);
    // The type of the top action tells whether switches were recorded. With switch changes the
    // step is a MultiAction holding them beside the visibility change; without them the plain
    // show/hide action is pushed alone.
    EXPECT_EQ(dynamic_cast<MultiAction*>(sceneStack().top()) != nullptr, c.switchesRecorded);
    EXPECT_EQ(dynamic_cast<ShowHideObjectsAction*>(sceneStack().top()) != nullptr, !c.switchesRecorded);
    EXPECT_EQ(host.visibilityRefreshes, refreshes + 1);

    undo.undo(false);
    EXPECT_EQ(enabledSwitches(), switchesBefore);
    undo.redo(false);
    EXPECT_EQ(enabledSwitches(), c.switchesAfter);
    // Back to the fixture's switches for the next case.
    undo.undo(false);
  }
}

// The step has to keep the ids it acted on. The selection moves from 1 to 4 before the undo, so an
// undo that read the live selection would show 4 and leave 1 hidden.
TEST_F(ObjectEditCommandsTest, HidingTheSelectionActsOnTheObjectsSelectedThenWhenUndone) {
  selection() = {1};
  commands.toggleVisibility(nullptr, false);
  selection() = {4};
  undo.undo(false);
  EXPECT_TRUE(scene.world.objects.at(1).visible);
  EXPECT_FALSE(scene.world.objects.at(4).visible);
  EXPECT_EQ(enabledSwitches(), (std::vector<bool>{true, true, false}));
}

TEST_F(ObjectEditCommandsTest, VisibilityWhileRecordingIsSuspendedIsAppliedButNotRecorded) {
  {
    // Recording is suspended for as long as this object lives, so the inner braces end the
    // suspension before the checks. The hiding itself stays in effect with no step to take it
    // back.
    UndoHistory::Suppression loading(undo);
    const kldx::ObjectIdTable lamp = ids({1});
    commands.toggleVisibility(&lamp, false);
  }
  EXPECT_EQ(enabledSwitches(), (std::vector<bool>{false, false, false}));
  EXPECT_FALSE(scene.world.objects.at(1).visible);
  EXPECT_EQ(sceneStack().count(), 0);
}

struct SelectionChangeCase {
  const char* label;
  std::set<int32_t> before;
  std::vector<int32_t> selected;
  std::vector<int32_t> deselected;
  std::set<int32_t> after;
  // Number of undo steps expected, 0 when both lists are empty.
  int steps;
};

TEST_F(ObjectEditCommandsTest, SelectionChangeIsOneStepThatUndoesExactly) {
  // In the first row {1, 2} gains 4 and 5 and loses 1, giving {2, 4, 5}. Both lists go into a
  // single step, so one undo has to restore {1, 2} exactly.
  const std::vector<SelectionChangeCase> cases{
      {"both lists", {1, 2}, {4, 5}, {1}, {2, 4, 5}, 1},
      {"only removals", {1, 2}, {}, {2}, {1}, 1},
      {"only additions", {}, {3}, {}, {3}, 1},
      {"both empty", {1}, {}, {}, {1}, 0},
  };
  for (const SelectionChangeCase& c : cases) {
    SCOPED_TRACE(c.label);
    undo.clear();
    selection() = c.before;
    kldx::ObjectIdTable selected, deselected;
    for (int32_t id : c.selected) selected.append(id);
    for (int32_t id : c.deselected) deselected.append(id);
    commands.changeSelection(selected, deselected);
    EXPECT_EQ(selection(), c.after);
    ASSERT_EQ(sceneStack().count(), c.steps);
    // The stack was cleared for this row and nothing was pushed, so there is no step to undo or
    // redo.
    if (c.steps == 0) continue;
    undo.undo(false);
    EXPECT_EQ(selection(), c.before);
    undo.redo(false);
    EXPECT_EQ(selection(), c.after);
  }
}

// The parent of 3 is 2, which is selected already, the parent of 2 is 1, and 4 has none, so only 1
// is new. Undo must take away 1 alone and keep 2, although 2 is a parent too.
TEST_F(ObjectEditCommandsTest, SelectParentsAddsParentsAndKeepsTheChildren) {
  selection() = {3, 2, 4};
  commands.selectParents();
  EXPECT_EQ(selection(), (std::set<int32_t>{1, 2, 3, 4}));
  ASSERT_EQ(sceneStack().count(), 1);
  undo.undo(false);
  EXPECT_EQ(selection(), (std::set<int32_t>{2, 3, 4}));
}

TEST_F(ObjectEditCommandsTest, SelectParentsOfTopLevelObjectsRecordsNothing) {
  selection() = {1, 4};
  commands.selectParents();
  EXPECT_EQ(selection(), (std::set<int32_t>{1, 4}));
  EXPECT_EQ(sceneStack().count(), 0);
}

// The new name holds a two-byte UTF-8 character, so the test also covers the way from QString to
// the stored bytes, on the first run and again on redo.
TEST_F(ObjectEditCommandsTest, RenameRecordsTheNameGivenAndUndoesToTheOldName) {
  commands.rename(2, QString::fromUtf8("Schirm \xC3\xA4"));
  EXPECT_EQ(core.editedScene.names.at(2), "Schirm \xC3\xA4");
  ASSERT_EQ(sceneStack().count(), 1);
  // Checked before the undo, so the single entry comes from the command itself.
  EXPECT_EQ(scene.app.renamed, (std::vector<int32_t>{2}));

  undo.undo(false);
  EXPECT_EQ(core.editedScene.names.at(2), "Shade");
  undo.redo(false);
  EXPECT_EQ(core.editedScene.names.at(2), "Schirm \xC3\xA4");
}

// A step recorded here would let undo and redo act on a name the scene never took. The refresh is
// still expected once for the object.
TEST_F(ObjectEditCommandsTest, RenameTheSceneRefusesRecordsNothingButRefreshesTheName) {
  commands.rename(2, QStringLiteral("refused"));
  EXPECT_EQ(sceneStack().count(), 0);
  EXPECT_EQ(scene.app.renamed, (std::vector<int32_t>{2}));
}

// One deletion and what it leaves behind. Object 1 is the root of an appended asset, 2 and 3 lie
// below it, and 4 stands outside it.
struct DeletionCase {
  const char* label;
  int32_t object;
  bool withChildren;
  bool userAction;
  std::vector<std::string> deletedNames;  // recorded, in order
  bool assetEntryKept;
  std::vector<int32_t> forgotten;
  // The scene's undo steps survive only the deletion made by the program; each row with a user
  // action empties that stack.
  bool undoKept;
};

TEST_F(ObjectEditCommandsTest, DeletionRecordsFullNamesAndDropsAnAssetRootDeletedWholly) {
  // When the asset root goes with its children, its entry is dropped and no names are recorded. If
  // the root goes alone, the entry stays and "Lamp" is recorded, since the rest of the asset is
  // still there. Names are full paths, parent before child.
  const std::vector<DeletionCase> cases{
      {"asset root with children", 1, true, true, {}, false, {1, 2, 3}, false},
      {"asset root alone", 1, false, true, {"Lamp"}, true, {1}, false},
      {"a child with its own child, by the program", 2, true, false, {"Lamp/Shade", "Lamp/Shade/Bulb"}, true,
       {2, 3}, true},
      {"a top-level object", 4, false, true, {"Table"}, true, {4}, false},
  };
  for (const DeletionCase& c : cases) {
    SCOPED_TRACE(c.label);
    // A new host and new lists for each row keep forgotten ids and recorded names from adding up
    // across rows. The undo history is shared with the fixture's commands, which is how a step
    // made by one object can be cleared by the other.
    object_editing_test::ObjectEditHost fresh{selection()};
    EditedSceneLists freshLists;
    // The lamp's entry sits between two whose roots, 9 and 11, are not deleted in any row. This
    // shows that the right entry is removed and that the others keep their order.
    for (const auto& [file, root] : std::vector<std::pair<const char*, int32_t>>{{"first", 9}, {"lamp:3", 1}, {"last", 11}}) {
      AppendedSceneEntry entry;
      entry.fileName = KUtils::CharString(file);
      entry.rootId = root;
      freshLists.appendedScenes.push_back(entry);
    }
    ObjectEditCommands deleting{core, scene.app, fresh, undo, objectStates, freshLists};
    undo.clear();
    undo.push(std::make_unique<DeletionCameraMove>(), true);
    selection() = {5};
    // Puts one step on the scene stack before the deletion, so that the final count tells a kept
    // history from a cleared one.
    commands.changeSelection(ids({4}), ids({}));
    ASSERT_EQ(sceneStack().count(), 1);

    deleting.deleteObject(c.object, c.withChildren, c.userAction);
    // A deletion never takes the camera moves' history.
    EXPECT_EQ(undo.stack(true).count(), 1);

    std::vector<std::string> names;
    for (const kldx::DeletedObjectRecord& record : freshLists.deletedObjects) names.emplace_back(record.fullName.ptr());
    EXPECT_EQ(names, c.deletedNames);
    std::vector<std::string> entries;
    for (const AppendedSceneEntry& entry : freshLists.appendedScenes) entries.emplace_back(entry.fileName.ptr());
    EXPECT_EQ(entries, c.assetEntryKept ? (std::vector<std::string>{"first", "lamp:3", "last"})
                                        : (std::vector<std::string>{"first", "last"}));
    EXPECT_EQ(fresh.forgotten, c.forgotten);
    EXPECT_EQ(sceneStack().count(), c.undoKept ? 1 : 0);
  }
}

TEST_F(ObjectEditCommandsTest, ManipulatorIsRecomputedOnlyForASelectionUnderAManipulationTool) {
  struct ToolCase {
    int tool;
    bool selected;
    bool recomputed;
  };
  // Tools 2 and 5 recompute while their neighbours 1 and 6 do not, even with an object selected.
  // The last row has no selection, and there the count must stay as it was.
  const std::vector<ToolCase> cases{{1, true, false}, {2, true, true}, {5, true, true},
                                    {6, true, false}, {3, false, false}};
  for (const ToolCase& c : cases) {
    SCOPED_TRACE(c.tool);
    host.tool = c.tool;
    selection() = c.selected ? std::set<int32_t>{4} : std::set<int32_t>{};
    const int before = host.manipulatorRecomputes;
    commands.refreshManipulatorAfterPivots();
    EXPECT_EQ(host.manipulatorRecomputes, before + (c.recomputed ? 1 : 0));
  }
}

TEST_F(ObjectEditCommandsTest, PickedClipperMeshCountsAsMoved) {
  objectStates.registerObject(3, {}, 0);
  // Taken before the marking, so the comparison below shows that one flag is added and the others
  // are left alone.
  const uint32_t registered = objectStates.find(3)->flags;
  commands.markClipperMeshSelected(3);
  commands.markClipperMeshSelected(40);  // no entry: skipped
  EXPECT_EQ(objectStates.find(3)->flags, registered | object_state::kTransformChanged);
  // Marking an unknown id must not create an entry for it.
  EXPECT_EQ(objectStates.find(40), nullptr);
}

}  // namespace
