/*
 * Runs the actions that change, create, update, delete and rename scene states on a fake model
 * with two of them. A scene state holds a sub-state name for each kind, and applying it applies
 * those sub-states, which write their stored values into the live properties. The tests make
 * unsaved edits, run redo and undo, and then compare live values, stored values, names and
 * markers. Where the order of steps matters they read the log of apply calls, which the fixture
 * empties after its own setup.
 */
#include <gtest/gtest.h>

#include <memory>

#include "undo/scene_state_actions.h"
#include "undo_fakes.h"

namespace {

using undo_test::floatOf;
using undo_test::SceneStatesFixture;
using undo_test::values;

using undo_test::kLights;
using undo_test::kEnvironment;

// Lights "A" {intensity 1} and "B" {intensity 2}, environments "Day"
// {rotation 10} and "Night" {rotation 20}; scene states "Morning" (A, Day)
// and "Evening" (B, Night), with "Morning" applied.
class SceneStates : public ::testing::Test {
 protected:
  SceneStates() {
    f.addStored(kLights, "A", values({{&intensity, 1}}));
    f.addStored(kLights, "B", values({{&intensity, 2}}));
    f.addStored(kEnvironment, "Day", values({{&rotation, 10}}));
    f.addStored(kEnvironment, "Night", values({{&rotation, 20}}));
    SubStateNames morning;
    morning.lights = "A";
    morning.environment = "Day";
    SubStateNames evening;
    evening.lights = "B";
    evening.environment = "Night";
    f.model.sceneStates = {{"Morning", morning}, {"Evening", evening}};
    // Leaves intensity at 1 and rotation at 10, with "Morning" current. The log is emptied next,
    // so that tests can compare it from its start.
    f.model.applySceneState(0);
    f.model.calls.clear();
  }

  // Marks every kind as holding unsaved edits.
  void modifyAllKinds() {
    // Sets just the one bit, so that other flags of the kind, such as NoneCurrent, survive.
    for (uint32_t& flags : f.model.store().kindFlags) flags |= SubStatesManager::Modified;
  }

  // Deletes "Evening" (with its light and environment sub-states when asked)
  // and undoes it: the state returns at its index, applied and current.
  void deleteEveningAndUndo(bool deleteSubStates, const QStringList& lightsAfterRedo) {
    // The braces set all entries to false, so the kinds not named below keep their sub-states in
    // both variants.
    std::array<bool, kSubStateTypeCount> deletes{};
    deletes[kindIndex(kLights)] = deletes[kindIndex(kEnvironment)] = deleteSubStates;
    // A copy, since redo removes the entry from the list and the undo is compared with it
    // afterwards.
    const SubStateNames evening = f.model.sceneStates[1].subStates;
    SceneStateDeleteAction action(f.app, f.model, 1, evening, "Evening", deletes);
    EXPECT_STREQ(action.name(), "Delete Scene State");
    action.redo();
    EXPECT_EQ(f.model.sceneStateNames(), QStringList{"Morning"});
    EXPECT_EQ(f.names(kLights), lightsAfterRedo);

    action.undo();
    EXPECT_EQ(f.model.sceneStateNames(), (QStringList{"Morning", "Evening"}));
    EXPECT_EQ(f.model.sceneStates[1].subStates, evening);
    EXPECT_EQ(f.names(kLights), (QStringList{"A", "B"}));
    EXPECT_EQ(f.names(kEnvironment), (QStringList{"Day", "Night"}));
    // "Morning" was current before the delete. The undo still ends with "Evening" applied, so the
    // live values below are 2 and 20 and not 1 and 10.
    EXPECT_EQ(f.model.currentSceneStateName, "Evening");
    EXPECT_EQ(floatOf(intensity), 2.0f);
    EXPECT_EQ(floatOf(rotation), 20.0f);
  }

  SceneStatesFixture f;
  // These references are bound before the constructor body runs, which already uses them, and they
  // need f to be declared first.
  kldx::Property& intensity = f.props["light_intensity"];
  kldx::Property& rotation = f.props["env_rotation"];
};

TEST_F(SceneStates, ChangingReplacesUnsavedEditsAndUndoBringsThemBack) {
  // Puts 5 over the stored 1. Redo replaces it with the 2 of "B"; undo applies "Morning" again,
  // which alone would give 1, and then has to write the 5 on top.
  f.edit(intensity, 5);
  // Set before redo, so that the action has a marker to clear and later to bring back.
  f.model.flags = SceneStatesModel::ChangedByHand;
  SceneStateChangeAction action(f.app, 0, 1);
  EXPECT_STREQ(action.name(), "Change Scene State");
  action.redo();
  EXPECT_EQ(floatOf(intensity), 2.0f);
  EXPECT_EQ(floatOf(rotation), 20.0f);
  EXPECT_FALSE(f.modified(kLights));
  EXPECT_EQ(f.model.currentSceneStateName, "Evening");
  // A scene state applied whole is not a change by hand, whatever its parts did.
  EXPECT_FALSE(f.model.flags & SceneStatesModel::ChangedByHand);

  action.undo();
  EXPECT_EQ(floatOf(intensity), 5.0f);
  EXPECT_EQ(floatOf(rotation), 10.0f);
  EXPECT_TRUE(f.modified(kLights));
  EXPECT_EQ(f.current(kLights), "A");
  EXPECT_EQ(f.model.currentSceneStateName, "Morning");
  // The user's marker comes back.
  EXPECT_TRUE(f.model.flags & SceneStatesModel::ChangedByHand);
}

TEST_F(SceneStates, ChangingWithoutEditsAppliesTheStatesAndRestoresTheChangedMarker) {
  f.model.flags = SceneStatesModel::ChangedByHand;
  SceneStateChangeAction action(f.app, 0, 1);
  action.redo();
  EXPECT_FALSE(f.model.flags & SceneStatesModel::ChangedByHand);
  action.undo();
  EXPECT_EQ(floatOf(rotation), 10.0f);
  EXPECT_TRUE(f.model.flags & SceneStatesModel::ChangedByHand);
  // Only the scene states were applied; no kind needed a part.
  EXPECT_EQ(f.model.calls, (QStringList{"apply 4 Night", "apply 0 B", "apply 1 NONE", "apply 2 NONE",
                                         "apply 3 NONE", "apply 4 Day", "apply 0 A", "apply 1 NONE",
                                         "apply 2 NONE", "apply 3 NONE"}));
}

TEST_F(SceneStates, ChangingFromNoStateRestoresNoneForEveryKind) {
  // The index -1 means that no scene state was current. Undo then has no state to apply and sets
  // the names to none, so intensity keeps the 2 from "Evening".
  SceneStateChangeAction action(f.app, -1, 1);
  action.redo();
  action.undo();
  for (const QString& name : f.model.currentSubStateName) EXPECT_EQ(name, kNoSubStateName);
  EXPECT_EQ(floatOf(intensity), 2.0f);  // an index of -1 applies nothing
}

TEST_F(SceneStates, CompositePartsRunInKindOrderOnRedoAndOnUndo) {
  modifyAllKinds();
  SceneStateChangeAction action(f.app, 0, 1);
  action.redo();
  // With every kind modified each one gets a part, and the parts run first, so they make up the
  // first five calls. Their order is 4, 0, 2, 1, 3, while a scene state applies its kinds as 4, 0,
  // 1, 2, 3.
  const QStringList parts = f.model.calls.mid(0, 5);
  EXPECT_EQ(parts, (QStringList{"apply 4 Night", "apply 0 B", "apply 2 NONE", "apply 1 NONE", "apply 3 NONE"}));
  f.model.calls.clear();
  // Skips the five calls made by applying the previous scene state. The parts must come after it,
  // or it would overwrite the edits they put back.
  action.undo();
  // First the previous scene state, then the parts in the same order.
  EXPECT_EQ(f.model.calls.mid(5), (QStringList{"apply 4 Day", "apply 0 A", "apply 2 ORIGINAL SCENE",
                                               "apply 1 ORIGINAL SCENE", "apply 3 ORIGINAL SCENE"}));
}

TEST_F(SceneStates, CreatingMakesSubStatesForTheKindsWithEdits) {
  // Takes the name in advance, so the sub-state created for the edited lights has to become "Noon
  // 1".
  f.addStored(kLights, "Noon");
  // With no current sub-state for materials, the new scene state must record none for that kind.
  // Environment has no edits and just refers to the current "Day".
  f.model.store().kindFlags[kindIndex(SubStateType::Materials)] |= SubStatesManager::NoneCurrent;
  f.edit(intensity, 5);
  SceneStateCreateAction action(f.app, f.model, 2, "Noon", {}, true);
  EXPECT_STREQ(action.name(), "Create Scene State");
  action.redo();
  ASSERT_EQ(f.model.sceneStates.size(), 3u);
  const SceneStateEntry& noon = f.model.sceneStates[2];
  EXPECT_EQ(noon.name, "Noon");
  EXPECT_EQ(noon.subStates.lights, "Noon 1");
  EXPECT_EQ(noon.subStates.environment, "Day");
  EXPECT_EQ(noon.subStates.materials, kNoSubStateName);
  EXPECT_EQ(f.names(kEnvironment), (QStringList{"Day", "Night"}));
  EXPECT_FALSE(f.modified(kLights));
  EXPECT_EQ(f.model.currentSceneStateName, "Noon");

  action.undo();
  EXPECT_EQ(f.model.sceneStates.size(), 2u);
  // Undo removes "Noon 1", which it created, and leaves the "Noon" that was there before.
  EXPECT_EQ(f.names(kLights), (QStringList{"A", "B", "Noon"}));
  EXPECT_TRUE(f.modified(kLights));
  EXPECT_EQ(floatOf(intensity), 5.0f);
}

TEST_F(SceneStates, CreatingStoresASavedSceneSubStateOnlyWhenAsked) {
  for (bool createForSaved : {true, false}) {
    // A new fixture for each pass, so that the "Render" made in the first one cannot be found in
    // the second.
    SceneStatesFixture g;
    g.model.currentSubStateName[kindIndex(kEnvironment)] = kSavedSceneName;
    SceneStateCreateAction action(g.app, g.model, 0, "Render", {}, createForSaved);
    action.redo();
    EXPECT_EQ(g.names(kEnvironment).contains("Render"), createForSaved);
    // Without the option the scene state refers to the saved scene by its reserved name, and no
    // sub-state is created.
    EXPECT_EQ(g.model.sceneStates.at(0).subStates.environment, createForSaved ? "Render" : kSavedSceneName);
  }
}

TEST_F(SceneStates, UpdatingAnUnstorableSubStateCreatesOneNamedAfterTheState) {
  // The original scene has a reserved name and cannot be overwritten, so the edited lights go into
  // a new sub-state called "Morning" after the scene state. "Day" can be stored to and is updated
  // in place, from 10 to 15.
  f.model.sceneStates[0].subStates.lights = kOriginalSceneName;
  f.model.currentSubStateName[kindIndex(kLights)] = kOriginalSceneName;
  f.edit(intensity, 5);
  f.edit(rotation, 15);
  // Copied before redo changes the entry, so that undo has the old names to go back to.
  const SubStateNames before = f.model.sceneStates[0].subStates;
  SceneStateUpdateAction action(f.app, f.model, 0, before, before, {});
  EXPECT_STREQ(action.name(), "Update Scene State");
  action.redo();
  EXPECT_EQ(f.model.sceneStates[0].subStates.lights, "Morning");
  EXPECT_EQ(f.model.store().storedContents.values[0].at("Morning").at(&intensity).asFloat(), 5.0f);
  EXPECT_EQ(f.model.store().storedContents.values[4].at("Day").at(&rotation).asFloat(), 15.0f);
  EXPECT_FALSE(f.modified(kLights));
  EXPECT_FALSE(f.modified(kEnvironment));

  action.undo();
  EXPECT_EQ(f.model.sceneStates[0].subStates.lights, kOriginalSceneName);
  EXPECT_FALSE(f.names(kLights).contains("Morning"));
  EXPECT_EQ(f.model.store().storedContents.values[4].at("Day").at(&rotation).asFloat(), 10.0f);
  EXPECT_TRUE(f.modified(kLights));
  EXPECT_TRUE(f.modified(kEnvironment));
}

TEST_F(SceneStates, DeletingKeepingTheSubStatesRemovesOnlyTheEntry) {
  deleteEveningAndUndo(false, {"A", "B"});
}

TEST_F(SceneStates, DeletingWithTheSubStatesRestoresThemOnUndo) {
  // "B" and "Night" are gone after redo. Undo must bring them back before it applies "Evening",
  // because the expected 2 and 20 come from their stored values.
  deleteEveningAndUndo(true, {"A"});
}

TEST_F(SceneStates, DeletingRestoresTheStateAtItsFormerIndex) {
  // Deletes the first entry: if undo appended the state, the order would be "Evening", "Morning".
  // The empty braces ask for no sub-state to be deleted.
  SceneStateDeleteAction action(f.app, f.model, 0, f.model.sceneStates[0].subStates, "Morning", {});
  action.redo();
  action.undo();
  EXPECT_EQ(f.model.sceneStateNames(), (QStringList{"Morning", "Evening"}));
  EXPECT_EQ(f.model.currentSceneStateName, "Morning");
}

TEST_F(SceneStates, RenamingAndUndoing) {
  // The action takes names, not an index. Renaming leaves the state in second place in both
  // directions.
  SceneStateRenameAction action("Evening", "Dusk", f.model);
  EXPECT_STREQ(action.name(), "Rename Scene State");
  action.redo();
  EXPECT_EQ(f.model.sceneStateNames(), (QStringList{"Morning", "Dusk"}));
  action.undo();
  EXPECT_EQ(f.model.sceneStateNames(), (QStringList{"Morning", "Evening"}));
}

}  // namespace
