/*
 * Tests the actions on sub-states, which are named sets of stored values for one kind such as
 * lights or materials. Stored contents sit in the model's store and live values in the properties
 * and the world; the tests look at both, since creating and updating must leave the live side
 * alone. Unsaved edits run through most of them: create and update store them, delete carries them
 * over to the next sub-state, and a switch drops them until undo. Scene states refer to sub-states
 * by name, so deleting and renaming must reach those references too.
 */
#include <gtest/gtest.h>

#include <memory>

#include "undo/sub_state_actions.h"
#include "undo/sub_state_change_actions.h"
#include "undo_fakes.h"

namespace {

using undo_test::floatOf;
using undo_test::material;
using undo_test::offsetX;
using undo_test::SceneStatesFixture;
using undo_test::translation;
using undo_test::values;

using undo_test::kLights;
using undo_test::kObjects;
using undo_test::kMaterials;
using undo_test::kEnvironment;

TableOfModifiedMaterialAssignment assignment(int32_t objectId, int material) {
  TableOfModifiedMaterialAssignment table;
  // The parameter hides the material() function brought in above, so the call has to be qualified.
  table.append({objectId, undo_test::material(material), nullptr});
  return table;
}

// Lights "A" {intensity 1, size 3} and "B" {intensity 2, size 1}, with "A"
// applied.
class SubStates : public ::testing::Test {
 protected:
  SubStates() {
    f.addStored(kLights, "A", values({{&intensity, 1}, {&size, 3}}));
    f.addStored(kLights, "B", values({{&intensity, 2}, {&size, 1}}));
    // Puts intensity at 1 and size at 3 with no unsaved edits. The call log is emptied afterwards,
    // because one test compares it as a whole.
    f.model.applySubState("A", kLights);
    f.model.calls.clear();
  }

  SceneStatesFixture f;
  kldx::Property& intensity = f.props["light_intensity"];
  kldx::Property& size = f.props["light_size"];
};

TEST(SubStateNames, ANewNameIsTheRequestedOneNumberedUntilUnique) {
  struct Case {
    QStringList names;
    QString requested;
    QString expected;
  };
  // An empty request stands for "Sub State". The plain name is tried first and then 1, 2 and so
  // on: with "Sub State" and "Sub State 1" taken the result is "Sub State 2", but with just "Sub
  // State 1" taken it is "Sub State". Case matters, so "day" is free beside "Day". The last two
  // cases would go wrong if the number were put in by QString::arg over the typed name.
  const Case cases[] = {
      {{"Sub State", "Sub State 1"}, "", "Sub State 2"},
      {{"Sub State 1"}, "", "Sub State"},
      {{"Day", "Day 1", "Day 2"}, "Day", "Day 3"},
      {{"Day"}, "day", "day"},
      {{}, "Night", "Night"},
      // Markers typed in the name stay as they are.
      {{"Take %1", "Take %1 1"}, "Take %1", "Take %1 2"},
      {{"%2"}, "%2", "%2 1"},
  };
  for (const Case& c : cases) EXPECT_EQ(uniqueSubStateName(c.names, c.requested), c.expected) << c.requested.toStdString();
}

TEST_F(SubStates, NamesAreUniquePerKindOnly) {
  // "A" is taken among the lights but free among the environments, so just the light action has to
  // add a number.
  EnvSubStateCreateAction env(f.model, "A");
  EXPECT_EQ(env.newName(), "A");
  LigthSubStateCreateAction light(f.model, "A");
  EXPECT_EQ(light.newName(), "A 1");
  EXPECT_STREQ(light.name(), "Create Light Sub State");
  EXPECT_STREQ(env.name(), "Create Environment Sub State");
}

TEST_F(SubStates, EveryKindAndOperationNamesItself) {
  struct Case {
    SubStateType kind;
    const char* create;
    const char* remove;
    const char* update;
  };
  const Case cases[] = {
      {kLights, "Create Light Sub State", "Delete Light Sub State", "Update Light Sub State"},
      {kObjects, "Create Object Sub State", "Delete Object Sub State", "Update Object Sub State"},
      {kMaterials, "Create Material Sub State", "Delete Material Sub State", "Update Material Sub State"},
      {SubStateType::PostProcessing, "Create Post Sub State", "Delete Post Sub State", "Update Post Sub State"},
      {kEnvironment, "Create Environment Sub State", "Delete Environment Sub State",
       "Update Environment Sub State"},
  };
  for (const Case& c : cases) {
    // These actions are built for their names and never run, so it does not matter that most kinds
    // have no sub-state "A".
    EXPECT_STREQ(makeSubStateCreateAction(c.kind, f.app, f.model, {}, "")->name(), c.create);
    EXPECT_STREQ(makeSubStateDeleteAction(c.kind, f.app, f.model, "A")->name(), c.remove);
    EXPECT_STREQ(makeSubStateUpdateAction(c.kind, f.model, {})->name(), c.update);
  }
  // Materials need their own class because their undo also restores material assignments; a
  // general action would pass the name checks above and lose them.
  EXPECT_NE(dynamic_cast<MtlSubStateDeleteAction*>(makeSubStateDeleteAction(kMaterials, f.app, f.model, "A").get()),
            nullptr);
}

TEST_F(SubStates, CreatingStoresTheLiveValuesAndUndoPutsTheEditsBack) {
  // Redo stores this 5 under the new name and clears the marker. Undo drops the stored copy, so it
  // has to set the marker again for the 5 that is still live.
  f.edit(intensity, 5);
  LigthSubStateCreateAction action(f.model, "");
  action.redo();
  EXPECT_EQ(f.names(kLights), (QStringList{"A", "B", "Sub State"}));
  EXPECT_EQ(f.current(kLights), "Sub State");
  EXPECT_FALSE(f.modified(kLights));
  EXPECT_EQ(f.model.store().storedContents.values[0].at("Sub State").at(&intensity).asFloat(), 5.0f);

  action.undo();
  EXPECT_EQ(f.names(kLights), (QStringList{"A", "B"}));
  EXPECT_EQ(f.current(kLights), "A");
  EXPECT_TRUE(f.modified(kLights));
  EXPECT_EQ(floatOf(intensity), 5.0f);  // nothing is written into the scene
  EXPECT_EQ(f.model.store().liveContents.values[0].at(&intensity).asFloat(), 5.0f);

  // Redo reuses the name chosen at construction.
  f.model.subStateNameList[0].append("Sub State");
  action.redo();
  EXPECT_EQ(f.current(kLights), "Sub State");
}

TEST_F(SubStates, CreatingAMaterialSubStateKeepsTheAssignmentsHandedIn) {
  // The world has material 1 and the action is handed material 2. The stored table and the undo
  // must both use the one handed in, not the one found in the world.
  f.world.assignments = assignment(1, 1);
  MtlSubStateCreateAction action(f.app, f.model, assignment(1, 2), "Look");
  action.redo();
  EXPECT_EQ(f.model.store().storedContents.assignments.at("Look")->count(), 1);
  EXPECT_EQ((*f.model.store().storedContents.assignments.at("Look"))[0].material, material(2));
  action.undo();
  ASSERT_EQ(f.world.assignments.count(), 1);
  EXPECT_EQ(f.world.assignments[0].material, material(2));
}

TEST_F(SubStates, DeletingASubStateWithoutEditsSwitchesToTheFirstOne) {
  f.model.applySubState("B", kLights);
  f.model.sceneStates.push_back({"Evening", {}});
  // Gives a scene state a reference to the sub-state about to be deleted. Redo must set it to
  // none, or it would name something that no longer exists.
  f.model.sceneStates[0].subStates.lights = "B";
  LigthSubStateDeleteAction action(f.model, "B");
  EXPECT_STREQ(action.name(), "Delete Light Sub State");
  action.redo();
  EXPECT_EQ(f.names(kLights), QStringList{"A"});
  // "B" was current, so redo moves to the first sub-state left and applies it, which brings
  // intensity from 2 to 1.
  EXPECT_EQ(f.current(kLights), "A");
  EXPECT_EQ(floatOf(intensity), 1.0f);
  EXPECT_FALSE(f.modified(kLights));
  EXPECT_EQ(f.model.sceneStates[0].subStates.lights, kNoSubStateName);

  action.undo();
  EXPECT_EQ(f.names(kLights), (QStringList{"A", "B"}));
  EXPECT_EQ(f.current(kLights), "B");
  EXPECT_EQ(floatOf(intensity), 2.0f);
  EXPECT_EQ(f.model.sceneStates[0].subStates.lights, kNoSubStateName);
}

TEST_F(SubStates, DeletingCarriesTheUnsavedEditsOverAndUndoWritesThemAgain) {
  // A third sub-state tells apart the two places where undo could put "B": its old one in the
  // middle or the end of the list.
  f.addStored(kLights, "C", values({{&intensity, 4}, {&size, 4}}));
  f.model.applySubState("B", kLights);
  // "B" stores intensity 2 and size 1, so intensity is the one value that differs from what is
  // stored, and the one to carry over. Size must come from the sub-state applied: 3 from "A" after
  // redo and 1 from "B" after undo.
  f.edit(intensity, 7);
  LigthSubStateDeleteAction action(f.model, "B");
  action.redo();
  // "A" applied, then the edited intensity on top of it.
  EXPECT_EQ(floatOf(intensity), 7.0f);
  EXPECT_EQ(floatOf(size), 3.0f);
  EXPECT_TRUE(f.modified(kLights));
  EXPECT_EQ(f.model.store().liveContents.values[0].at(&size).asFloat(), 3.0f);

  action.undo();
  // Back at the end of the list, applied, with the edit on top.
  EXPECT_EQ(f.names(kLights), (QStringList{"A", "C", "B"}));
  EXPECT_EQ(f.current(kLights), "B");
  EXPECT_EQ(floatOf(intensity), 7.0f);
  EXPECT_EQ(floatOf(size), 1.0f);
  EXPECT_TRUE(f.modified(kLights));
}

TEST_F(SubStates, DeletingAnObjectsSubStateCarriesEachMapOnItsOwn) {
  SubStateContents first;
  // The maps hold transforms and visibility, in that order. The two sub-states differ in both, so
  // the values found later tell which one they came from.
  first.objects = {{{1, translation(1)}}, {{1, true}}, {}};
  SubStateContents second;
  second.objects = {{{1, translation(2)}}, {{1, false}}, {}};
  f.addStored(kObjects, "First", first);
  f.addStored(kObjects, "Second", second);
  f.model.applySubState("Second", kObjects);
  // The user moved the object; its visibility is as stored.
  f.model.store().applyObjectTransforms({{1, {translation(2), {}}}}, {{1, {translation(9), {}}}});

  ObjSubStateDeleteAction action(f.model, "Second");
  action.redo();
  EXPECT_EQ(offsetX(f.world.objects[1].transform), 9.0f);
  EXPECT_TRUE(f.world.objects[1].visible);  // from "First": visibility was not edited
  action.undo();
  // Visibility comes from "Second" again, while the transform is the carried 9 and not the stored
  // 2.
  EXPECT_FALSE(f.world.objects[1].visible);
  EXPECT_EQ(offsetX(f.world.objects[1].transform), 9.0f);
}

TEST_F(SubStates, DeletingAMaterialSubStateRestoresTheAssignmentsOfTheMoment) {
  f.addStored(kMaterials, "Plain");
  f.addStored(kMaterials, "Shiny", {values({{&f.props["mtl_gloss"], 1}}), {}, assignment(1, 2)});
  f.model.applySubState("Shiny", kMaterials);
  // "Shiny" stores material 2, but the world has material 3 by the time of the delete. Undo must
  // end with 3, so the assignments have to be put back after "Shiny" is applied.
  f.world.assignments = assignment(1, 3);
  MtlSubStateDeleteAction action(f.app, f.model, "Shiny");
  action.redo();
  action.undo();
  ASSERT_EQ(f.world.assignments.count(), 1);
  EXPECT_EQ(f.world.assignments[0].material, material(3));
}

TEST_F(SubStates, UpdatingStoresTheLiveValuesCapturedAtConstruction) {
  // The 4 is live when the action is built and the 6 when it runs. Redo stores the 4, undo puts
  // back the 1 that "A" had, and the live 6 stays through both.
  f.edit(intensity, 4);
  LigthSubStateUpdateAction action(f.model);
  f.edit(intensity, 6);
  action.redo();
  EXPECT_EQ(f.model.store().storedContents.values[0].at("A").at(&intensity).asFloat(), 4.0f);
  EXPECT_FALSE(f.modified(kLights));
  action.undo();
  EXPECT_EQ(f.model.store().storedContents.values[0].at("A").at(&intensity).asFloat(), 1.0f);
  EXPECT_TRUE(f.modified(kLights));
  EXPECT_EQ(floatOf(intensity), 6.0f);  // the scene is not touched
}

TEST_F(SubStates, UpdatingAReservedSubStateOnlyClearsTheMarker) {
  // A reserved name has no stored contents to update, so redo must not create any under it. It
  // still clears the marker, and undo sets it again.
  f.model.currentSubStateName[kindIndex(kEnvironment)] = kOriginalSceneName;
  f.edit(f.props["env_rotation"], 30);
  EnvSubStateUpdateAction action(f.model);
  action.redo();
  EXPECT_FALSE(f.modified(kEnvironment));
  EXPECT_TRUE(f.model.store().storedContents.values[kindIndex(kEnvironment)].empty());
  action.undo();
  EXPECT_TRUE(f.modified(kEnvironment));
}

TEST_F(SubStates, SwitchingReplacesTheEditsAndUndoWritesThemBack) {
  // Redo puts the 2 of "B" over this edit. Undo applies "A", which gives 1 and 3, and then writes
  // the 5 over the 1.
  f.edit(intensity, 5);
  SubStateChangeAction action(f.app, kLights, "A", "B");
  EXPECT_STREQ(action.name(), "Change Sub State");
  action.redo();
  EXPECT_EQ(floatOf(intensity), 2.0f);
  EXPECT_FALSE(f.modified(kLights));
  // Switching a single kind counts as a change by hand to the scene state. The flag was clear
  // before, so undo clears it.
  EXPECT_TRUE(f.model.flags & SceneStatesModel::ChangedByHand);

  action.undo();
  EXPECT_EQ(f.current(kLights), "A");
  EXPECT_EQ(floatOf(intensity), 5.0f);
  EXPECT_EQ(floatOf(size), 3.0f);
  EXPECT_TRUE(f.modified(kLights));
  EXPECT_FALSE(f.model.flags & SceneStatesModel::ChangedByHand);
}

TEST_F(SubStates, SwitchingToNoneLeavesTheValuesAndClearsTheMarker) {
  f.edit(intensity, 5);
  SubStateChangeAction action(f.app, kLights, "A", kNoSubStateName);
  action.redo();
  // None has no stored values to apply, so the edit stays in the scene. It no longer counts as
  // unsaved, because there is no sub-state it could differ from.
  EXPECT_EQ(floatOf(intensity), 5.0f);
  EXPECT_FALSE(f.modified(kLights));
  EXPECT_TRUE(f.model.store().kindFlags[0] & SubStatesManager::NoneCurrent);
  action.undo();
  EXPECT_FALSE(f.model.store().kindFlags[0] & SubStatesManager::NoneCurrent);
  EXPECT_EQ(floatOf(intensity), 5.0f);
  EXPECT_TRUE(f.modified(kLights));
}

TEST_F(SubStates, SwitchingMaterialsPutsTheAssignmentsOfTheMomentBack) {
  f.addStored(kMaterials, "Plain", {{}, {}, assignment(1, 1)});
  f.world.assignments = assignment(1, 4);
  // The previous name is empty, so there is no stored sub-state from which undo could take the
  // assignments. Material 4 has to come from what the action saved.
  SubStateChangeAction action(f.app, kMaterials, "", "Plain");
  action.redo();
  EXPECT_EQ(f.world.assignments[0].material, material(1));
  action.undo();
  EXPECT_EQ(f.world.assignments[0].material, material(4));
}

TEST_F(SubStates, ALiveLinkRequestNamesAKindByNumber) {
  // Valid kinds are 0 to 4, so 5 is the first one past the end. The last value has its low 32 bits
  // all zero: if it were narrowed before the range check, it would become 0 and pass for lights.
  for (int64_t kind : {int64_t{-1}, int64_t{5}, int64_t{99}, int64_t{1} << 40}) {
    EXPECT_EQ(SubStateChangeAction::fromRequest(f.app, kind, "B"), nullptr) << kind;
  }
  // The request gives just the target. The action has to look up the current sub-state, "A", for
  // undo to return to, as the log below shows.
  auto action = SubStateChangeAction::fromRequest(f.app, 0, "B");
  ASSERT_NE(action, nullptr);
  action->redo();
  action->undo();
  EXPECT_EQ(f.model.calls, (QStringList{"apply 0 B", "apply 0 A"}));
}

TEST_F(SubStates, RenamingRenamesEveryUseAndKeepsThePlace) {
  // Two scene states share "A", so a rename that stopped at the first match would leave the second
  // with a name that no longer exists.
  f.model.sceneStates = {{"Day", {}}, {"Night", {}}};
  f.model.sceneStates[0].subStates.lights = "A";
  f.model.sceneStates[1].subStates.lights = "A";
  SubStateRenameAction action(kLights, "A", "Sunny", f.model);
  EXPECT_STREQ(action.name(), "Rename Sub State");
  action.redo();
  // The new name stands where "A" stood; removing and appending it would give "B", "Sunny".
  EXPECT_EQ(f.names(kLights), (QStringList{"Sunny", "B"}));
  EXPECT_EQ(f.model.sceneStates[1].subStates.lights, "Sunny");
  action.undo();
  EXPECT_EQ(f.names(kLights), (QStringList{"A", "B"}));
  EXPECT_EQ(f.model.sceneStates[0].subStates.lights, "A");
  // The current name has to follow the rename back as well, or it would still say "Sunny".
  EXPECT_EQ(f.current(kLights), "A");
}

}  // namespace
