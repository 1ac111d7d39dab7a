// The object edit and material commands over the render core of the program
// and the GPU scene of the bundled sample: what a command changes shows in
// the traced frames, and its undo step brings the frames back.
#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "app/editing/materials/material_commands.h"
#include "app/editing/object_edit_commands.h"
#include "app/editing/object_states.h"
#include "app/editing/placement/pivot_placement.h"
#include "app/editing/scene_object_host.h"
#include "app/editing/placement/scene_pivot_editing.h"
#include "app/editing/undo_history.h"
#include "sample_edit_fixture.h"
#include "undo_fakes.h"

namespace {

// Fixture that puts the host and both command sets on the sample scene, with one undo history and
// one object state table shared between them. A step recorded by either command set therefore
// lands on the same stack, and the tests read its count to see what was recorded.
class SceneObjectHostTest : public kldx_test::SampleEditTest {
 protected:
  void SetUp() override {
    SampleEditTest::SetUp();
    ASSERT_TRUE(core);
    // The first two window hooks only take notes: the ids the host gives up go into a list, and
    // visibility refreshes are counted. The third hook stays empty.
    host = std::make_unique<SceneObjectHost>(scene(), SceneObjectHost::WindowHooks{
                                                          [this](int32_t id) { forgotten.push_back(id); },
                                                          [this] { ++visibilityRefreshes; },
                                                          {}});
    commands = std::make_unique<ObjectEditCommands>(*core->editing(), states.app, *host, undo, objectStates, lists);
    materials = std::make_unique<MaterialCommands>(*core->editing(), states.app, *host, undo, objectStates);
  }

  // Reverse of the order in SetUp(): both command sets were given *host, so they go before it, and
  // the host goes before the base fixture tears down its own part.
  void TearDown() override {
    materials.reset();
    commands.reset();
    host.reset();
    SampleEditTest::TearDown();
  }

  // The one object selected through the command.
  void select(int32_t object) {
    // This goes through the undo history like a user's click, so each test that calls it starts
    // with one step already on the stack.
    kldx::ObjectIdTable ids;
    ids.append(object);
    commands->changeSelection(ids, {});
  }

  undo_test::SceneStatesFixture states;
  UndoHistory undo{[](int, bool, const QString&, const QString&) {}};
  ObjectStateTable objectStates;
  EditedSceneLists lists;
  std::unique_ptr<SceneObjectHost> host;
  std::unique_ptr<ObjectEditCommands> commands;
  std::unique_ptr<MaterialCommands> materials;
  std::vector<int32_t> forgotten;
  int visibilityRefreshes = 0;
};

TEST_F(SceneObjectHostTest, HidingTheSelectionLeavesTheTraceAndItsUndoAndRedoReplayTheFrames) {
  const std::vector<uint8_t> first = frames();
  const int32_t object = centreObject();
  // A negative id means that no object was found, so the test stops here instead of editing
  // nothing.
  ASSERT_GE(object, 0);
  select(object);
  EXPECT_EQ(host->selectedObjects(), std::vector<int32_t>{object});
  EXPECT_TRUE(highlighted(object));

  // Hidden, the highlighted object leaves the trace all the same.
  commands->toggleVisibility(nullptr, false);
  EXPECT_EQ(visibilityRefreshes, 1);
  // Taken while the object is hidden, and kept as the reference for the redo below, not only as
  // proof of a change.
  const std::vector<uint8_t> hidden = frames();
  EXPECT_NE(hidden, first);
  EXPECT_NE(centreObject(), object);

  // Each step restarts the frames: they come back as they were.
  undo.undo(false);
  // The first frames were taken before the object was selected, and this undo takes back the
  // hiding alone. Byte equality thus also needs the selection to leave no mark on the traced
  // frames.
  EXPECT_EQ(frames(), first);
  EXPECT_EQ(centreObject(), object);
  undo.redo(false);
  EXPECT_EQ(frames(), hidden);
}

TEST_F(SceneObjectHostTest, ASelectionStepUndoneLeavesNothingSelectedOrHighlighted) {
  // Called for its effect, with the result dropped: as in the other tests, centreObject() is asked
  // once frames have been traced.
  frames();
  const int32_t object = centreObject();
  ASSERT_GE(object, 0);
  select(object);
  // The selection is held twice, in the tree's picks and in the scene's own set, and the command
  // has to bring both up to date.
  EXPECT_TRUE(scene().tree.picks().contains(object));
  EXPECT_TRUE(scene().selectedObjects.contains(object));

  undo.undo(false);
  EXPECT_TRUE(host->selectedObjects().empty());
  EXPECT_FALSE(scene().selectedObjects.contains(object));
  EXPECT_FALSE(highlighted(object));
  undo.redo(false);
  EXPECT_TRUE(highlighted(object));
  EXPECT_EQ(host->selectedObjects(), std::vector<int32_t>{object});
}

TEST_F(SceneObjectHostTest, SelectingParentsAddsTheGroupOfTheSelectedObject) {
  const int32_t sphere = nodeNamed("sphere");
  ASSERT_GE(sphere, 0);
  const int32_t group = host->parentOf(sphere);
  ASSERT_GE(group, 0);
  const std::vector<int32_t> siblings = host->childrenOf(group);
  EXPECT_NE(std::find(siblings.begin(), siblings.end(), sphere), siblings.end());
  select(sphere);
  commands->selectParents();
  // Both lists are sorted before they are compared, so the order in which the parent joins the
  // selection does not matter.
  std::vector<int32_t> selected = host->selectedObjects();
  std::sort(selected.begin(), selected.end());
  std::vector<int32_t> expected{sphere, group};
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(selected, expected);
  // The scene's objects all lie below its top-level nodes.
  std::vector<int32_t> every = everyObject(*host);
  EXPECT_NE(std::find(every.begin(), every.end(), sphere), every.end());
}

TEST_F(SceneObjectHostTest, ADeletedObjectIsGoneFromTheTraceAndItsFullNameIsRecorded) {
  const std::vector<uint8_t> before = frames();
  const int32_t object = centreObject();
  ASSERT_GE(object, 0);
  // Read before the deletion, as the name recorded for the object has to match the one it had
  // while it was still in the tree.
  const std::string fullName = scene().tree.getFullName(object).ptr();
  select(object);
  // The step of the selection is on the stack now, so the count of 0 after the deletion shows a
  // history that was emptied, not one that never held a step.
  ASSERT_EQ(undo.stack(false).count(), 1);

  commands->deleteObject(object, false, true);
  EXPECT_EQ(forgotten, std::vector<int32_t>{object});
  ASSERT_EQ(lists.deletedObjects.size(), 1u);
  EXPECT_EQ(lists.deletedObjects.front().objectId, object);
  EXPECT_EQ(std::string(lists.deletedObjects.front().fullName.ptr()), fullName);
  // A user deletion empties the scene history; the selection lets it go.
  EXPECT_EQ(undo.stack(false).count(), 0);
  EXPECT_TRUE(host->selectedObjects().empty());
  EXPECT_FALSE(scene().selectedObjects.contains(object));

  const std::vector<uint8_t> after = frames();
  EXPECT_NE(after, before);
  EXPECT_NE(centreObject(), object);
}

TEST_F(SceneObjectHostTest, TheDefaultMaterialAssignedToTheSelectionChangesTheTraceUntilItIsUndone) {
  const std::vector<uint8_t> grey = frames();
  const int32_t object = centreObject();
  ASSERT_GE(object, 0);
  kldx::SceneEditRole& role = sceneAdapter().edits();
  kldx::Material* const sceneFile = role.objectMaterial(object);
  ASSERT_TRUE(sceneFile);
  EXPECT_FALSE(host->hasDuplicateName(sceneFile));
  // The object is registered by hand with the material it has now. The lookup after the assignment
  // is dereferenced directly and needs this entry.
  objectStates.registerObject(object, {sceneFile, true}, 0);
  select(object);

  // A null material stands for the default one, and reading the object's material back gives null
  // too.
  materials->assignToSelection(nullptr, false);
  EXPECT_EQ(role.objectMaterial(object), nullptr);
  EXPECT_EQ(objectStates.find(object)->currentMaterial, nullptr);
  EXPECT_NE(frames(), grey);

  undo.undo(false);
  // The same pointer has to come back, not an equal copy of the material.
  EXPECT_EQ(role.objectMaterial(object), sceneFile);
  EXPECT_EQ(frames(), grey);
}

TEST_F(SceneObjectHostTest, ARenameTheSceneRefusesRecordsNothingAndKeepsTheName) {
  const int32_t sphere = nodeNamed("sphere");
  ASSERT_GE(sphere, 0);
  commands->rename(sphere, "ball");
  EXPECT_EQ(std::string(host->objectName(sphere).ptr()), "sphere");
  EXPECT_EQ(undo.stack(false).count(), 0);
}

TEST_F(SceneObjectHostTest, APivotMovesToTheBottomCentreOfTheObjectsWorldBounds) {
  const int32_t sphere = nodeNamed("sphere");
  ASSERT_GE(sphere, 0);
  std::vector<int32_t> snapshots;
  int readouts = 0;
  ScenePivotEditing pivots(scene(), {[&snapshots](int32_t id) { snapshots.push_back(id); }, {},
                                     [&readouts] { ++readouts; }});
  const PivotBox box = pivots.objectBounds(sphere, true);
  // The box must have a real extent in x and y, otherwise its centre and its bottom could not be
  // told from its other points.
  ASSERT_LT(box.minimum.x, box.maximum.x);
  ASSERT_LT(box.minimum.y, box.maximum.y);
  // A node without an instance has the empty box.
  const PivotBox none = pivots.objectBounds(host->parentOf(sphere), true);
  // An empty box is inverted, with its minimum above its maximum, so comparing one axis is enough
  // to recognise it.
  EXPECT_GT(none.minimum.x, none.maximum.x);

  PivotPlacement placement(*core->editing(), states.app, pivots, undo, objectStates);
  objectStates.registerObject(sphere, {}, 0);
  // The three numbers are fractions of the box along each axis: 0.5 is the middle and 0 the
  // minimum. For an x range from -1 to 3, 0.5 gives -1 + 0.5 * 4 = 1.
  placement.moveSelectedPivots({sphere}, {0.5f, 0.0f, 0.5f}, false, true);
  const KUtils::Transform world = scene().tree.getTransform(sphere);
  // The tree keeps the pivot in the object's own space, so it is carried through the transform
  // before it is compared with the world box.
  const KUtils::Vector pivot = world.m * scene().tree.getPivot(sphere) + world.offset;
  EXPECT_NEAR(pivot.x, (box.minimum.x + box.maximum.x) / 2, 1e-4f);
  EXPECT_NEAR(pivot.y, box.minimum.y, 1e-4f);
  EXPECT_NEAR(pivot.z, (box.minimum.z + box.maximum.z) / 2, 1e-4f);
  EXPECT_EQ(snapshots, std::vector<int32_t>{sphere});
  EXPECT_EQ(readouts, 1);
  EXPECT_EQ(undo.stack(false).count(), 1);
  // The object stays where it was.
  EXPECT_EQ(scene().tree.getTransform(sphere), world);
}

}  // namespace
