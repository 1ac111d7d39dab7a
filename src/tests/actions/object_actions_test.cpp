/*
 * Runs the object actions against a fake core and checks what redo and undo leave in the world, in
 * the fake scene and in the update lists that the fake app collects. An action that first takes
 * effect on redo is built and then run, while a manipulation or a rename is built for an edit
 * already made, so its test begins with undo. GoogleTest builds the fixture anew for each test, so
 * the update lists and counters hold just what that test caused.
 */
#include <gtest/gtest.h>

#include <memory>

#include "core_editing_fakes.h"
#include "undo/object_actions.h"

namespace {

using undo_test::FakeCore;
using undo_test::ids;
using undo_test::material;
using undo_test::offsetX;
using undo_test::SceneStatesFixture;
using undo_test::translation;
using Operation = SelectObjectsAction::Operation;

class ObjectActions : public ::testing::Test {
 protected:
  ObjectActions() {
    // Indexing the map is enough to create an object in its default state, which is visible.
    // Object 4 stays out of the lists below, so it shows whether an action touches more than it
    // was given.
    for (int32_t id : {1, 2, 3, 4}) f.world.objects[id];
  }

  std::set<int32_t>& selected() { return core.fakeScene.tree.selection.selected; }

  std::unique_ptr<SelectObjectsAction> select(std::initializer_list<int32_t> list, Operation operation) {
    return std::make_unique<SelectObjectsAction>(core, ids(list), operation, f.app);
  }

  SceneStatesFixture f;
  // Built from f.world, so it must stay declared after f: members are initialised in the order of
  // their declaration.
  FakeCore core{f.world};
};

TEST_F(ObjectActions, SelectionChangesThatChangeNothingAreNoOps) {
  struct Case {
    std::set<int32_t> before;
    std::initializer_list<int32_t> ids;
    Operation operation;
    bool locked;
    bool noOp;
  };
  // The ids count as a set, so replacing {1, 2} with {2, 1} changes nothing. Adding an object
  // already selected or removing one that is not selected is a no-op too, and so is an otherwise
  // effective add while the selection is locked.
  const Case cases[] = {
      {{1, 2}, {2, 1}, Operation::Replace, false, true},
      {{1, 2}, {1, 3}, Operation::Replace, false, false},
      {{1}, {1}, Operation::Add, false, true},
      {{1}, {3}, Operation::Remove, false, true},
      {{1}, {1}, Operation::Remove, false, false},
      {{1}, {2}, Operation::Add, true, true},
  };
  for (const Case& c : cases) {
    selected() = c.before;
    core.fakeScene.tree.selection.locked = c.locked;
    auto action = select(c.ids, c.operation);
    // The flag is read after redo, which compares the request with the selection. A no-op still
    // returns 0, so the flag is the way to tell it from a real change.
    EXPECT_EQ(action->redo(), 0);
    EXPECT_EQ((action->flags() & Action::NoOp) != 0, c.noOp) << static_cast<int>(c.operation);
  }
}

TEST_F(ObjectActions, SelectionUndoAndRedoReplayWhatTheFirstRedoChanged) {
  selected() = {1, 2};
  // Going from {1, 2} to {2, 3} removes 1 and adds 3. Object 2 is in both sets and so must appear
  // in neither recorded list.
  auto action = select({2, 3}, Operation::Replace);
  EXPECT_STREQ(action->name(), "Select Objects");
  action->redo();
  EXPECT_EQ(selected(), (std::set<int32_t>{2, 3}));
  EXPECT_EQ(core.fakeScene.highlightUpdates, 1);

  action->undo();
  EXPECT_EQ(selected(), (std::set<int32_t>{1, 2}));
  // Someone else changes the selection; redo replays the recorded change only.
  selected().insert(4);
  action->redo();
  EXPECT_EQ(selected(), (std::set<int32_t>{2, 3, 4}));
  // Still 1: the undo and the second redo did not ask for another highlight update.
  EXPECT_EQ(core.fakeScene.highlightUpdates, 1);

  // One update each for redo, undo and redo. The undo reports the recorded lists with their roles
  // swapped.
  ASSERT_EQ(f.app.selectionUpdates.size(), 3u);
  EXPECT_EQ(f.app.selectionUpdates[0].removed, std::vector<int32_t>{1});
  EXPECT_EQ(f.app.selectionUpdates[0].added, std::vector<int32_t>{3});
  EXPECT_EQ(f.app.selectionUpdates[1].removed, std::vector<int32_t>{3});
  EXPECT_EQ(f.app.selectionUpdates[1].added, std::vector<int32_t>{1});
}

TEST_F(ObjectActions, UndoingAVisibilityChangeGivesEveryListedObjectTheOppositeState) {
  // Object 2 is hidden before the action runs. Undo makes it visible all the same, because it
  // writes the opposite of the requested state and not the state each object had.
  f.world.objects[2].visible = false;
  const kldx::ObjectIdTable list = ids({1, 2, 3});
  ShowHideObjectsAction hide(core, f.app, &list, false);
  EXPECT_STREQ(hide.name(), "Objects Visibility");
  hide.redo();
  for (int32_t id : {1, 2, 3}) EXPECT_FALSE(f.world.objects[id].visible) << id;
  hide.undo();
  for (int32_t id : {1, 2, 3}) EXPECT_TRUE(f.world.objects[id].visible) << id;
  EXPECT_TRUE(f.world.objects[4].visible);

  // A null list stands for all objects. The app is then told of the single id -1, not of the four
  // ids.
  ShowHideObjectsAction showAll(core, f.app, nullptr, false);
  showAll.redo();
  for (int32_t id : {1, 2, 3, 4}) EXPECT_FALSE(f.world.objects[id].visible) << id;
  ASSERT_EQ(f.app.visibilityUpdates.size(), 3u);
  EXPECT_EQ(f.app.visibilityUpdates[1].ids, (std::vector<int32_t>{1, 2, 3}));
  EXPECT_TRUE(f.app.visibilityUpdates[1].visible);
  EXPECT_EQ(f.app.visibilityUpdates[2].ids, std::vector<int32_t>{-1});
}

TEST_F(ObjectActions, UndoRestoresTheKindMarkerThatRedoFound) {
  // An edit after the redo marks the objects modified; undo puts the marker
  // back to what the redo found.
  const kldx::ObjectIdTable list = ids({1});
  ShowHideObjectsAction hide(core, f.app, &list, false);
  hide.redo();
  // The redo found the marker clear, so the undo has to clear it again although it was set in
  // between.
  f.model.store().kindFlags[kindIndex(SubStateType::Objects)] = SubStatesManager::Modified;
  const int refreshes = f.model.refreshCount;
  hide.undo();
  EXPECT_FALSE(f.modified(SubStateType::Objects));
  EXPECT_EQ(f.model.refreshCount, refreshes + 2);  // the marker changed, then the state UI

  kldx::Material* gold = material(1);
  kldx::Material* silver = material(2);
  ApplyMaterialAction apply(core, ids({1, 2}), {gold, nullptr}, {silver}, {"Gold", "Default"}, {"Silver"}, f.model,
                            f.app);
  // The reverse case: the redo finds the marker set, it is cleared by hand, and the undo has to
  // set it again.
  f.model.store().kindFlags[kindIndex(SubStateType::Materials)] = SubStatesManager::Modified;
  apply.redo();
  f.model.store().kindFlags[kindIndex(SubStateType::Materials)] = 0;
  apply.undo();
  EXPECT_TRUE(f.modified(SubStateType::Materials));
}

TEST_F(ObjectActions, MaterialAssignmentsSwapBetweenTheTwoLists) {
  kldx::Material* gold = material(1);
  kldx::Material* silver = material(2);
  // The old list has one entry per object, while the single new entry serves both objects. Undo
  // pairs by position, so object 1 gets gold back and object 2 gets null, meaning no material of
  // its own, reported as "Default".
  ApplyMaterialAction action(core, ids({1, 2}), {gold, nullptr}, {silver}, {"Gold", "Default"}, {"Silver"}, f.model,
                             f.app);
  EXPECT_STREQ(action.name(), "Apply Material");
  action.redo();
  EXPECT_EQ(core.fakeScene.materials, (std::map<int32_t, kldx::Material*>{{1, silver}, {2, silver}}));
  action.undo();
  EXPECT_EQ(core.fakeScene.materials, (std::map<int32_t, kldx::Material*>{{1, gold}, {2, nullptr}}));
  ASSERT_EQ(f.app.materialUpdates.size(), 2u);
  EXPECT_STREQ(f.app.materialUpdates[0].names.at(0).ptr(), "Silver");
  EXPECT_STREQ(f.app.materialUpdates[1].names.at(1).ptr(), "Default");
}

TEST_F(ObjectActions, ManipulationMovesBetweenTheSnapshotAndThePlacementAtTheEnd) {
  // The snapshot holds the placements before the move and the world those after it, so both must
  // be ready before the action is built. Object 3 goes from x 3 with pivot z 0 to x 30 with pivot
  // z 7.
  f.app.snapshot = {{1, {translation(1), {}}}, {3, {translation(3), {}}}};
  f.world.objects[1].transform = translation(10);
  f.world.objects[3].transform = translation(30);
  f.world.objects[3].pivot = {0, 0, 7};

  ManipulateObjectsAction action(core, f.app, f.model);
  // The store records the move at once: the objects moved already.
  EXPECT_EQ(offsetX(f.model.store().liveContents.objects.transforms.at(3)), 30.0f);

  action.undo();
  EXPECT_EQ(offsetX(f.world.objects[1].transform), 1.0f);
  EXPECT_EQ(offsetX(f.world.objects[3].transform), 3.0f);
  EXPECT_EQ(f.world.objects[3].pivot.z, 0.0f);
  action.redo();
  EXPECT_EQ(offsetX(f.world.objects[1].transform), 10.0f);
  EXPECT_EQ(f.world.objects[3].pivot.z, 7.0f);
  // One entry for the undo and one for the redo; building the action reports nothing to the app.
  EXPECT_EQ(f.app.moved, (std::vector<std::vector<int32_t>>{{1, 3}, {1, 3}}));
  EXPECT_TRUE(f.app.pivotsMoved.empty());
}

TEST_F(ObjectActions, ManipulationsAreNamedByHandleAndMode) {
  struct Case {
    int32_t handle;
    int32_t mode;
    const char* name;
  };
  // The name depends on handle and mode together. In mode 5 the translate handles 6 and 7 gain the
  // "Pivot" prefix, but the rotate handle 8 and the scale handle 19 do not. Handles 0 and 20 have
  // no name of their own and get the general one.
  const Case cases[] = {
      {1, 0, "Translate X"},        {7, 5, "Pivot Translate Surface"}, {6, 5, "Pivot Translate YZ"},
      {8, 5, "Rotate X"},           {12, 0, "Rotate Grab"},            {19, 5, "Scale Uniform"},
      {16, 0, "Scale XY"},          {0, 0, "Objects manipulation"},   {20, 5, "Objects manipulation"},
  };
  for (const Case& c : cases) {
    core.fakeScene.gizmo.handle = c.handle;
    core.fakeScene.gizmo.mode = c.mode;
    ManipulateObjectsAction action(core, f.app, f.model);
    EXPECT_STREQ(action.name(), c.name) << c.handle << " in mode " << c.mode;
  }
}

TEST_F(ObjectActions, PivotEditsMarkPivotsMoved) {
  f.app.snapshot = {{2, {translation(0), {}}}};
  // Set before the action is built, like the snapshot. With this mode the undo is reported through
  // pivotsMoved instead of moved.
  core.fakeScene.gizmo.mode = kldx::GizmoState::kPivotMode;
  ManipulateObjectsAction action(core, f.app, f.model);
  action.undo();
  EXPECT_EQ(f.app.pivotsMoved, std::vector<std::vector<int32_t>>{{2}});
  EXPECT_TRUE(f.app.moved.empty());
}

TEST_F(ObjectActions, RenamingRestoresTheOldNameWithoutTheUniqueNameRule) {
  // "Chair" is the old name and "Table" the new one, so the undo that runs first must send
  // "Chair".
  RenameObjectAction action(core, 3, "Chair", "Table", &f.app);
  EXPECT_STREQ(action.name(), "Rename Object");
  action.undo();
  action.redo();
  // Without an app the scene is still renamed but nobody is notified, which is why there are three
  // renames below and just two reports, both for object 3.
  RenameObjectAction unnamed(core, 4, "", "Lamp", nullptr);
  unnamed.undo();

  const auto& renames = core.fakeScene.renames;
  ASSERT_EQ(renames.size(), 3u);
  EXPECT_EQ(renames[0].name, "Chair");
  EXPECT_EQ(renames[1].name, "Table");
  EXPECT_EQ(renames[2].name, "<none>");  // an empty name clears it
  for (const auto& r : renames) EXPECT_FALSE(r.unique);
  EXPECT_EQ(f.app.renamed, (std::vector<int32_t>{3, 3}));
}

}  // namespace
