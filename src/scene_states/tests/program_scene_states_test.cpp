// The program's scene-state model and sub-state store on real declared
// properties and a small scene of placed objects: what edits record, what
// applying a sub-state writes, the reserved states a scene opens and saves
// with, and what a deleted object or a destroyed property owner leaves.
#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "props/kldx_property.h"
#include "props/kldx_property_desc.h"
#include "scene_states/program_scene_states.h"
#include "undo/sub_state_actions.h"
#include "undo/sub_state_contents.h"

#include "states_test_scene.h"

namespace {

// One float property "value" per owner, declared in the owner's group with
// the given state categories.
class StatesTestOwners {
 public:
  kldx::PropertyOwner& make(const char* group, uint32_t categories) {
    context_.group = registry_.newGroup(group);
    kldx::PropertyDesc* desc = registry_.findDescription(context_.group, "value");
    if (!desc) {
      kldx::Variant zero;
      zero.setFloat(0.0f);
      desc = registry_.newProperty(context_, -1, "value", zero, "Value");
    }
    // The group's one declaration takes the categories of its newest owner.
    desc->stateCategories = categories;
    auto& owner = owners_.emplace_back(std::make_unique<kldx::PropertyOwner>());
    owner->setGroup(context_.group);
    registry_.createProperties(context_.group, owner->properties(), nullptr);
    return *owner;
  }
  void destroy(const kldx::PropertyOwner& owner) {
    std::erase_if(owners_, [&owner](const auto& held) { return held.get() == &owner; });
  }

 private:
  kldx::PropertyDescriptionsManager registry_;
  kldx::PropertyDescriptionsManager::NewPropertyContext context_;
  std::vector<std::unique_ptr<kldx::PropertyOwner>> owners_;
};

kldx::Property& valueOf(kldx::PropertyOwner& owner) { return *owner.properties().find("value"); }

float floatOf(kldx::PropertyOwner& owner) { return valueOf(owner).value().asFloat(); }

class ProgramSceneStatesTest : public ::testing::Test {
 protected:
  ProgramSceneStatesTest() { states.store().setScene(&scene); }

  // The user sets the owner's value; the store records it.
  void edit(kldx::PropertyOwner& owner, float value) {
    kldx::Property& property = valueOf(owner);
    const kldx::Variant before = property.value();
    kldx::Variant now;
    now.setFloat(value);
    property.setValue(now);
    states.store().recordPropertyChange(property, before);
    states.store().setModified(states.store().kindOfProperty(property), true);
  }

  const QStringList& names(SubStateType kind) { return states.subStateNameList[kindIndex(kind)]; }
  const QString& current(SubStateType kind) { return states.currentSubStateName[kindIndex(kind)]; }
  bool modified(SubStateType kind) { return states.store().kindFlags[kindIndex(kind)] & SubStatesManager::Modified; }

  StatesTestOwners owners;
  StatesTestScene scene;
  int refreshes = 0;
  ProgramSceneStates states{[this] { ++refreshes; }};
};

}  // namespace

TEST_F(ProgramSceneStatesTest, APropertysKindFollowsItsOwnersGroupAndItsCategories) {
  struct KindCase {
    const char* group;
    uint32_t categories;
    bool defaultSun;
    SubStateType kind;
  };
  for (const KindCase& c : {KindCase{"Light", 0, false, SubStateType::Lights},
                            KindCase{"Light", 0, true, SubStateType::Environment},
                            KindCase{"RendererOptions", 2, false, SubStateType::Environment},
                            KindCase{"RendererOptions", 4, false, SubStateType::Materials},
                            KindCase{"RendererOptions", 6, false, SubStateType::Environment},
                            KindCase{"RendererOptions", 0, false, SubStateType::None},
                            KindCase{"PostProcessOptions", 0, false, SubStateType::PostProcessing},
                            KindCase{"Camera", 4, false, SubStateType::None}}) {
    SCOPED_TRACE(std::string(c.group) + " " + std::to_string(c.categories));
    kldx::PropertyOwner& owner = owners.make(c.group, c.categories);
    scene.defaultSun = c.defaultSun ? &owner : nullptr;
    EXPECT_EQ(states.store().kindOfProperty(valueOf(owner)), c.kind);
  }
}

// The first edit after capturing A and B enters the old value into both;
// applying B and then A again writes their values; A applied and unedited
// is not written again, and post options of category 8 are not recorded.
TEST_F(ProgramSceneStatesTest, TheFirstEditSeedsTheStoredSubStatesAndApplyingWritesTheirValues) {
  kldx::PropertyOwner& light = owners.make("Light", 0);
  states.captureSubState("A", SubStateType::Lights);
  states.captureSubState("B", SubStateType::Lights);
  states.applySubState("A", SubStateType::Lights);
  edit(light, 5.0f);
  EXPECT_TRUE(modified(SubStateType::Lights));
  states.captureSubState("B", SubStateType::Lights);
  EXPECT_FALSE(modified(SubStateType::Lights));
  EXPECT_EQ(names(SubStateType::Lights), (QStringList{"A", "B"}));

  states.applySubState("B", SubStateType::Lights);
  EXPECT_EQ(floatOf(light), 5.0f);
  states.applySubState("A", SubStateType::Lights);
  EXPECT_EQ(floatOf(light), 0.0f);
  EXPECT_EQ(current(SubStateType::Lights), "A");

  kldx::Variant aside;
  aside.setFloat(7.0f);
  valueOf(light).setValue(aside);
  states.applySubState("A", SubStateType::Lights);
  EXPECT_EQ(floatOf(light), 7.0f);

  kldx::PropertyOwner& post = owners.make("PostProcessOptions", 8);
  edit(post, 2.0f);
  EXPECT_TRUE(states.store().liveContents.values[kindIndex(SubStateType::PostProcessing)].empty());
}

TEST_F(ProgramSceneStatesTest, ADestroyedOwnerLeavesEveryLiveAndStoredContent) {
  kldx::PropertyOwner& light = owners.make("Light", 0);
  states.captureSubState("A", SubStateType::Lights);
  edit(light, 3.0f);
  states.captureSubState("B", SubStateType::Lights);
  kldx::Property* property = &valueOf(light);
  owners.destroy(light);
  const auto& store = states.store();
  for (const QString& name : {QStringLiteral("A"), QStringLiteral("B")}) {
    EXPECT_FALSE(store.storedContents.values[kindIndex(SubStateType::Lights)].at(name).contains(property));
  }
  EXPECT_TRUE(store.liveContents.values[kindIndex(SubStateType::Lights)].empty());
  // Nothing is written through the freed property.
  states.applySubState("A", SubStateType::Lights);
}

// A move enters the before placement into stored sub-states that lack the
// object and the scene's placement into the live contents; a camera is
// moved but not recorded, and still marks the objects modified. Applying
// the stored sub-state puts the object back and marks it.
TEST_F(ProgramSceneStatesTest, AManipulationIsRecordedAndAStoredObjectSubStatePutsTheObjectBack) {
  scene.objects[1] = {};
  scene.objects[2].camera = true;
  states.captureSubState("A", SubStateType::Objects);
  states.captureSubState("B", SubStateType::Objects);

  ProgramSubStates& store = states.store();
  store.applyObjectTransforms({{2, {offsetAlongX(0), {}}}}, {{2, {offsetAlongX(9), {}}}});
  EXPECT_TRUE(modified(SubStateType::Objects));
  EXPECT_FLOAT_EQ(xOf(scene.objects[2].placement.transform), 9.0f);
  EXPECT_TRUE(store.liveContents.objects.transforms.empty());
  EXPECT_FALSE(store.storedContents.objects.at("A").transforms.contains(2));

  store.applyObjectTransforms({{1, {offsetAlongX(0), {1, 0, 0}}}}, {{1, {offsetAlongX(4), {2, 0, 0}}}});
  EXPECT_FLOAT_EQ(xOf(scene.objects[1].placement.transform), 4.0f);
  EXPECT_FLOAT_EQ(scene.objects[1].placement.pivot.x, 2.0f);
  EXPECT_FLOAT_EQ(xOf(store.liveContents.objects.transforms.at(1)), 4.0f);
  for (const char* name : {"A", "B"}) {
    EXPECT_FLOAT_EQ(xOf(store.storedContents.objects.at(name).transforms.at(1)), 0.0f);
    EXPECT_FLOAT_EQ(store.storedContents.objects.at(name).pivots.at(1).x, 1.0f);
  }

  states.applySubState("A", SubStateType::Objects);
  EXPECT_FLOAT_EQ(xOf(scene.objects[1].placement.transform), 0.0f);
  EXPECT_FLOAT_EQ(scene.objects[1].placement.pivot.x, 1.0f);
  EXPECT_EQ(scene.marks, (std::vector<std::string>{"transform 1", "pivot 1"}));
  EXPECT_FALSE(modified(SubStateType::Objects));
}

TEST_F(ProgramSceneStatesTest, AVisibilityChangeAndADeletedObjectReachEveryContent) {
  scene.objects[3] = {};
  scene.assignments.append({3, nullptr, nullptr});
  scene.assignments.append({4, nullptr, nullptr});
  states.captureSubState("A", SubStateType::Objects);
  states.captureSubState("M", SubStateType::Materials);
  ProgramSubStates& store = states.store();
  store.recordVisibilityChange(3, true, false);
  EXPECT_TRUE(store.storedContents.objects.at("A").visibility.at(3));
  EXPECT_FALSE(store.liveContents.objects.visibility.at(3));
  EXPECT_TRUE(modified(SubStateType::Objects));

  store.forgetObject(3);
  EXPECT_FALSE(store.liveContents.objects.visibility.contains(3));
  EXPECT_FALSE(store.storedContents.objects.at("A").visibility.contains(3));
  const TableOfModifiedMaterialAssignment& table = *store.storedContents.assignments.at("M");
  ASSERT_EQ(table.count(), 1);
  EXPECT_EQ(table[0].objectId, 4);
}

// "NONE" leaves the kind's contents and name and sets its bit, refreshing
// once however often it is chosen; a real sub-state clears the bit.
TEST_F(ProgramSceneStatesTest, ASceneStateWithoutAnEnvironmentKeepsTheEnvironmentAndMarksIt) {
  kldx::PropertyOwner& options = owners.make("RendererOptions", 2);
  states.captureSubState("day", SubStateType::Environment);
  edit(options, 1.0f);
  states.captureSubState("night", SubStateType::Environment);
  SubStateNames none;
  SubStateNames night;
  night.environment = "night";
  states.insertSceneState(0, none, "plain");
  states.insertSceneState(1, night, "dark");

  const int before = refreshes;
  states.applySceneState(0);
  const int once = refreshes;
  EXPECT_GT(once, before);
  states.applySceneState(0);
  EXPECT_EQ(refreshes, once);
  EXPECT_EQ(states.currentSceneStateName, "plain");
  EXPECT_EQ(current(SubStateType::Environment), "night");
  const uint32_t environmentFlags = states.store().kindFlags[kindIndex(SubStateType::Environment)];
  EXPECT_TRUE(environmentFlags & SubStatesManager::NoneCurrent);

  states.applySubState("day", SubStateType::Environment);
  EXPECT_EQ(floatOf(options), 0.0f);
  EXPECT_FALSE(states.store().kindFlags[kindIndex(SubStateType::Environment)] & SubStatesManager::NoneCurrent);
  // An index outside the list changes nothing.
  states.applySceneState(5);
  EXPECT_EQ(states.currentSceneStateName, "plain");
}

TEST_F(ProgramSceneStatesTest, AScenesDefaultStatesAreItsOriginalSceneOnce) {
  states.addDefaultStates();
  states.addDefaultStates();
  EXPECT_EQ(states.sceneStateNames(), QStringList{kOriginalSceneName});
  SubStateNames original;
  for (SubStateType kind : {SubStateType::Lights, SubStateType::Environment, SubStateType::Objects,
                            SubStateType::Materials, SubStateType::PostProcessing}) {
    original.of(kind) = kOriginalSceneName;
    EXPECT_EQ(names(kind), QStringList{kOriginalSceneName});
    EXPECT_EQ(current(kind), kOriginalSceneName);
  }
  EXPECT_EQ(states.subStateNames(0), original);

  states.clear();
  EXPECT_TRUE(states.sceneStates.empty());
  EXPECT_TRUE(names(SubStateType::Lights).isEmpty());
  EXPECT_TRUE(states.store().storedContents.objects.empty());
  // Nothing counts as applied in the cleared model.
  for (const QString& name : states.store().lastApplied) EXPECT_TRUE(name.isEmpty());
}

// A save stores the edited kinds as "SAVED SCENE" and keeps the others'
// current sub-states; a second save without edits keeps them as they are,
// with one "SAVED SCENE" state second in the list.
TEST_F(ProgramSceneStatesTest, SavingStoresTheEditedKindsAndASecondSaveKeepsThem) {
  kldx::PropertyOwner& light = owners.make("Light", 0);
  states.addDefaultStates();
  edit(light, 2.0f);
  states.storeCurrentChanges();
  EXPECT_EQ(states.sceneStateNames(), (QStringList{kOriginalSceneName, kSavedSceneName}));
  EXPECT_EQ(current(SubStateType::Lights), kSavedSceneName);
  EXPECT_EQ(current(SubStateType::Objects), kOriginalSceneName);
  EXPECT_FALSE(modified(SubStateType::Lights));
  EXPECT_EQ(states.currentSceneStateName, kSavedSceneName);

  states.storeCurrentChanges();
  EXPECT_EQ(states.sceneStateNames(), (QStringList{kOriginalSceneName, kSavedSceneName}));
  EXPECT_EQ(names(SubStateType::Lights), (QStringList{kOriginalSceneName, kSavedSceneName}));
  EXPECT_EQ(states.subStateNames(1).lights, kSavedSceneName);
  EXPECT_EQ(states.subStateNames(1).objects, kOriginalSceneName);
  // The original scene's light value comes back with its state.
  states.applySceneStateByName(kOriginalSceneName);
  EXPECT_EQ(floatOf(light), 0.0f);
}

TEST_F(ProgramSceneStatesTest, DeletingAndRenamingSubStatesFollowTheirReferencesOfTheirKindOnly) {
  states.captureSubState("L", SubStateType::Lights);
  states.captureSubState("K", SubStateType::Lights);
  states.captureSubState("L", SubStateType::Objects);
  SubStateNames both;
  both.lights = "L";
  both.objects = "L";
  for (int i = 0; i < 3; ++i) states.insertSceneState(i, both, QStringLiteral("S%1").arg(i));

  states.renameSubState("L", "M", SubStateType::Lights);
  EXPECT_EQ(names(SubStateType::Lights), (QStringList{"M", "K"}));
  EXPECT_TRUE(states.store().storedContents.values[kindIndex(SubStateType::Lights)].contains("M"));
  states.deleteSubState("M", SubStateType::Lights, false);
  EXPECT_EQ(names(SubStateType::Lights), QStringList{"K"});
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(states.subStateNames(i).lights, kNoSubStateName);
    EXPECT_EQ(states.subStateNames(i).objects, "L");
  }

  // The reserved scene names are never stored.
  const SubStateValues nothing;
  const SubStateData data{.lightValues = &nothing};
  states.storeSubState(kOriginalSceneName, SubStateType::Lights, data, true);
  EXPECT_EQ(names(SubStateType::Lights), QStringList{"K"});
  states.storeSubState("N", SubStateType::Lights, data, true);
  EXPECT_EQ(names(SubStateType::Lights), (QStringList{"K", "N"}));
  EXPECT_EQ(states.store().lastApplied[kindIndex(SubStateType::Lights)], "N");
}

// The panel's create and delete steps over the program's model: a new
// sub-state takes the edits and undoing it gives them back unsaved;
// deleting it shows the first one, and undoing that brings it back.
TEST_F(ProgramSceneStatesTest, CreatingAndDeletingASubStateUndoThroughTheModel) {
  kldx::PropertyOwner& light = owners.make("Light", 0);
  states.captureSubState("A", SubStateType::Lights);
  states.applySubState("A", SubStateType::Lights);
  edit(light, 5.0f);

  LigthSubStateCreateAction create(states, "");
  create.redo();
  EXPECT_EQ(names(SubStateType::Lights), (QStringList{"A", "Sub State"}));
  EXPECT_EQ(current(SubStateType::Lights), "Sub State");
  EXPECT_FALSE(modified(SubStateType::Lights));
  create.undo();
  EXPECT_EQ(names(SubStateType::Lights), QStringList{"A"});
  EXPECT_EQ(current(SubStateType::Lights), "A");
  EXPECT_TRUE(modified(SubStateType::Lights));
  EXPECT_EQ(floatOf(light), 5.0f);
  create.redo();

  LigthSubStateDeleteAction remove(states, "Sub State");
  remove.redo();
  EXPECT_EQ(names(SubStateType::Lights), QStringList{"A"});
  EXPECT_EQ(current(SubStateType::Lights), "A");
  EXPECT_EQ(floatOf(light), 0.0f);
  remove.undo();
  EXPECT_EQ(names(SubStateType::Lights), (QStringList{"A", "Sub State"}));
  EXPECT_EQ(current(SubStateType::Lights), "Sub State");
  EXPECT_EQ(floatOf(light), 5.0f);
}

namespace {

// A proposed name steps past every taken one; a free name is its own.
TEST(SceneStatesNamesTest, AUniqueNameCountsPastTheTakenOnes) {
  ProgramSceneStates states{{}};
  EXPECT_EQ(states.uniqueSceneStateName("Scene state"), "Scene state");
  states.insertSceneState(0, {}, "Scene state");
  states.insertSceneState(1, {}, "Scene state 1");
  EXPECT_EQ(states.uniqueSceneStateName("Scene state"), "Scene state 2");
  EXPECT_EQ(states.uniqueSceneStateName("scene state"), "scene state");
}

// A sub-state named by one scene state alone is that state's own; reserved
// names and shared ones never are.
TEST(SceneStatesNamesTest, ASubStateIsExclusiveOnlyWhenNoOtherStateNamesIt) {
  ProgramSceneStates states{{}};
  SubStateNames first;
  first.lights = "Evening";
  first.objects = "Chairs";
  first.materials = kOriginalSceneName;
  SubStateNames second;
  second.objects = "Chairs";
  states.insertSceneState(0, first, "A");
  states.insertSceneState(1, second, "B");
  struct ExclusiveCase {
    int index;
    SubStateType kind;
    bool exclusive;
  };
  for (const ExclusiveCase& c : std::vector<ExclusiveCase>{{0, SubStateType::Lights, true},
                                                           {0, SubStateType::Objects, false},
                                                           {0, SubStateType::Materials, false},
                                                           {0, SubStateType::Environment, false},
                                                           {1, SubStateType::Lights, false},
                                                           {2, SubStateType::Lights, false}})
    EXPECT_EQ(states.isSubStateExclusive(c.index, c.kind), c.exclusive) << c.index << " " << kindIndex(c.kind);
}

}  // namespace

namespace {

// A quarter turn about z at twice the size, placed at x.
KUtils::Transform turnedAndScaled(float x) {
  KUtils::Transform t = offsetAlongX(x);
  t.m = {{0, 2, 0}, {-2, 0, 0}, {0, 0, 2}};
  return t;
}

void expectVector(const KUtils::Vector& got, const KUtils::Vector& want, const char* what) {
  EXPECT_NEAR(got.x, want.x, 1e-5f) << what;
  EXPECT_NEAR(got.y, want.y, 1e-5f) << what;
  EXPECT_NEAR(got.z, want.z, 1e-5f) << what;
}

}  // namespace

// Contents hold pivots turned by the object's matrix, the seed of a first
// move too; applying one gives the object back its own offset, so a turned
// and scaled object's pivot survives a store, a move and an apply.
TEST_F(ProgramSceneStatesTest, ATurnedScaledObjectsPivotSurvivesStoreMoveAndApply) {
  scene.objects[1] = {};
  scene.objects[1].placement = {turnedAndScaled(0), {1, 0, 0}};
  states.captureSubState("A", SubStateType::Objects);
  ProgramSubStates& store = states.store();
  // The first move, with a new pivot: A is seeded with the pivot before it.
  store.applyObjectTransforms({{1, {turnedAndScaled(0), {1, 0, 0}}}}, {{1, {turnedAndScaled(5), {0, 1, 0}}}});
  expectVector(store.storedContents.objects.at("A").pivots.at(1), {0, 2, 0}, "seed held turned");
  expectVector(store.liveContents.objects.pivots.at(1), {-2, 0, 0}, "live held turned");
  states.captureSubState("B", SubStateType::Objects);

  states.applySubState("A", SubStateType::Objects);
  EXPECT_FLOAT_EQ(xOf(scene.objects[1].placement.transform), 0.0f);
  expectVector(scene.objects[1].placement.pivot, {1, 0, 0}, "own offset back");
  states.applySubState("B", SubStateType::Objects);
  EXPECT_FLOAT_EQ(xOf(scene.objects[1].placement.transform), 5.0f);
  expectVector(scene.objects[1].placement.pivot, {0, 1, 0}, "the moved pivot back");
  // What a configuration file stores and reads back is the held form.
  expectVector(store.storedContents.objects.at("B").pivots.at(1), {-2, 0, 0}, "stored held");
}

// Every apply is reported, an index outside the list included; a named
// sub-state goes out before the store applies it, "NONE" never does.
TEST_F(ProgramSceneStatesTest, AppliedStatesAndChosenSubStatesAreReported) {
  std::vector<QString> reports;
  states.setSceneStateAppliedHook([&reports] { reports.push_back("applied"); });
  states.setSubStateChosenHook(
      [&reports](const QString& name, SubStateType kind) { reports.push_back(QStringLiteral("%1 %2").arg(name).arg(kindIndex(kind))); });
  states.applySceneState(-1);
  EXPECT_EQ(reports, std::vector<QString>{"applied"});
  SubStateNames names;
  names.lights = "L";
  states.insertSceneState(0, names, "S");
  reports.clear();
  states.applySceneState(0);
  EXPECT_EQ(reports, (std::vector<QString>{"L 0", "applied"}));
}
