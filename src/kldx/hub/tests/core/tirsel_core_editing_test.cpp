// Edits through the render core's edit role reach the real GPU scene of the
// bundled sample: picks name the traced objects, hidden objects leave the
// trace, materials change its colours and selections highlight instances.
#include <memory>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "core_fixture.h"
#include "sample_edit_fixture.h"
#include "kldx/camera_editing.h"
#include "kldx/hub/core/tirsel_core.h"
#include "kldx/material_records/material_records.h"
#include "kldx/objects/transforms/movable_object.h"
#include "kldx/scene_editing.h"
#include "props/kldx_property.h"
#include "core_editing_fakes.h"

namespace kldx_test {
namespace {

// Renders the bundled sample, changes it through the core's edit role and compares what comes
// back: pixels from frames(), ids from picks, and the scene's own tree, selection and instance
// records. The tests follow one pattern: render for a reference, edit, then read the scene or
// render again. Image checks compare whole byte vectors, so they rely on the same scene rendering
// to the same bytes. CoreEditingRoleTest needs no sample and checks with fakes when the role
// exists and what it forwards.
constexpr int32_t kEditWidth = SampleEditTest::kSampleWidth, kEditHeight = SampleEditTest::kSampleHeight;

class CoreEditingSampleTest : public SampleEditTest {
 protected:
  // Dereferences editing() unchecked, so it suits only a core whose scene answers edits;
  // CoreEditingRoleTest shows the pointer being null otherwise.
  kldx::SceneEditing& edits() { return core->editing()->scene(); }
  // After a frame: the object under the middle pixel, selected alone; -1
  // when none is there.
  int32_t selectCentreObject() {
    frames();
    const int32_t object = centreObject();
    // A miss returns before the selection is touched, so callers must assert on the id before they
    // use it.
    if (object < 0) return object;
    kldx::ObjectIdTable ids;
    ids.append(object);
    // The first table holds ids to deselect, the second ids to select. Nothing is deselected here,
    // so the object ends up alone only if the selection was empty before.
    core->editing()->changeSelection({}, ids);
    return object;
  }
};

TEST_F(CoreEditingSampleTest, APickNamesTheTracedObjectAndTheSkyNone) {
  frames();
  kldx::PickResult pick;
  core->pickAt(kEditWidth / 2, kEditHeight / 2, pick, 0);
  // The checks below read fields that mean something only for a hit, so a miss has to end the test
  // here.
  ASSERT_FALSE(pick.noHit);
  ASSERT_GE(pick.objectId, 0);
  EXPECT_EQ(pick.secondObjectId, -1);
  EXPECT_GT(pick.depth, 0.0f);
  // The hit lies on the picked object's side of the camera, below it.
  const kldx::CameraFrameInput camera = core->renderCameraFrame();
  EXPECT_LT(pick.hitPosition.y, camera.transform.offset.y);
  // The picked id may belong to a tree object or to an instance, so one answering lookup is
  // enough. Instance id 0 is valid, hence >= 0.
  EXPECT_TRUE(scene().tree.getObject(pick.objectId) || scene().tree.getInstanceId(pick.objectId) >= 0);
  // The top corner looks over the floor into the sky.
  kldx::PickResult sky;
  core->pickAt(0, 0, sky, 0);
  EXPECT_TRUE(sky.noHit);
  EXPECT_EQ(sky.objectId, -1);
  EXPECT_EQ(sky.secondObjectId, -1);
}

TEST_F(CoreEditingSampleTest, AHiddenObjectLeavesTheTraceAndShowingItBringsTheSameImageBack) {
  const std::vector<uint8_t> shown = frames();
  const int32_t object = centreObject();
  ASSERT_GE(object, 0);
  kldx::ObjectIdTable ids;
  ids.append(object);

  edits().setObjectsVisible(&ids, false);
  const std::vector<uint8_t> hidden = frames();
  EXPECT_NE(colourAt(hidden, kEditWidth / 2, kEditHeight / 2), colourAt(shown, kEditWidth / 2, kEditHeight / 2));
  // Another object may lie behind the hidden one, so the pick only has to differ; it need not be
  // -1.
  EXPECT_NE(centreObject(), object);

  edits().setObjectsVisible(&ids, true);
  // Equality of the whole image also shows that nothing accumulated while the object was hidden is
  // left in the new frames.
  EXPECT_EQ(frames(), shown);
  EXPECT_EQ(centreObject(), object);
}

TEST_F(CoreEditingSampleTest, HidingEveryObjectLeavesOnlyTheSky) {
  const std::vector<uint8_t> shown = frames();
  // A null table stands for the whole scene, so no ids have to be collected.
  edits().setObjectsVisible(nullptr, false);
  const std::vector<uint8_t> hidden = frames();
  // Every pixel shows what the top corner, the sky, showed.
  EXPECT_EQ(colourAt(hidden, kEditWidth / 2, kEditHeight - 1), colourAt(hidden, 0, 0));
  EXPECT_EQ(centreObject(), -1);
  edits().setObjectsVisible(nullptr, true);
  EXPECT_EQ(frames(), shown);
}

TEST_F(CoreEditingSampleTest, AnAssignedMaterialChangesTheTraceAndTheFormerOneRestoresIt) {
  const std::vector<uint8_t> before = frames();
  const int32_t object = centreObject();
  ASSERT_GE(object, 0);
  kldx::SceneEditRole& role = sceneAdapter().edits();
  // The pointer is kept to hand the same material back later; comparing pointers then proves that
  // the record itself returned, not an equal copy.
  kldx::Material* const former = role.objectMaterial(object);
  ASSERT_TRUE(former);
  EXPECT_EQ(role.material(former->id), former);
  kldx::ObjectIdTable ids;
  ids.append(object);

  // The default material in place of the sample's grey.
  const kldx::TLASInstance first = *instanceOf(object);

  // A null entry is a real assignment: it takes the object's material away instead of skipping the
  // object. The instance record was copied by value just before, because the assignment may
  // rewrite it in place.
  edits().assignMaterials(ids, {nullptr});
  EXPECT_EQ(role.objectMaterial(object), nullptr);
  const std::vector<uint8_t> plain = frames();
  EXPECT_NE(colourAt(plain, kEditWidth / 2, kEditHeight / 2), colourAt(before, kEditWidth / 2, kEditHeight / 2));

  edits().assignMaterials(ids, {former});
  EXPECT_EQ(role.objectMaterial(object), former);
  const kldx::TLASInstance again = *instanceOf(object);
  // The material also bears on the instance's flags and mask, so both must match the copy taken
  // before the first assignment, or the restored object could be traced differently.
  EXPECT_EQ(again.flags, first.flags);
  EXPECT_EQ(again.mask, first.mask);
  EXPECT_EQ(frames(), before);
}

TEST_F(CoreEditingSampleTest, MaterialListsGiveOneMaterialPerObjectOrTheFirstWhenEmpty) {
  const int32_t sphere = nodeNamed("sphere");
  const int32_t torus = nodeNamed("torus");
  ASSERT_GE(sphere, 0);
  ASSERT_GE(torus, 0);
  kldx::SceneEditRole& role = sceneAdapter().edits();
  kldx::Material* const grey = role.objectMaterial(sphere);
  ASSERT_TRUE(grey);
  kldx::ObjectIdTable both;
  both.append(sphere);
  both.append(torus);

  // Entries pair with ids by position: sphere, appended first, gets null and torus gets grey.
  // Swapping the two appends would swap the results.
  edits().assignMaterials(both, {nullptr, grey});
  EXPECT_EQ(role.objectMaterial(sphere), nullptr);
  EXPECT_EQ(role.objectMaterial(torus), grey);
  // No entry at all: every object takes the manager's first material.
  edits().assignMaterials(both, {});
  EXPECT_EQ(role.objectMaterial(sphere), role.material(0));
  EXPECT_EQ(role.objectMaterial(torus), role.material(0));
  // The none material has no record.
  EXPECT_EQ(role.material(kldx::kMaterialNoneId), nullptr);
}

TEST_F(CoreEditingSampleTest, ASelectionChangeHighlightsTheInstanceAndSelectsItInTheScene) {
  const int32_t object = selectCentreObject();
  ASSERT_GE(object, 0);
  // The selection lives in three places, the tree's picks, the scene's set and the instance's
  // highlight, and one change has to reach them together.
  EXPECT_TRUE(scene().tree.picks().contains(object));
  EXPECT_TRUE(scene().selectedObjects.contains(object));
  EXPECT_TRUE(highlighted(object));

  kldx::ObjectIdTable ids;
  ids.append(object);
  // The same call with the tables swapped: the object is now in the deselect table and nothing is
  // selected.
  core->editing()->changeSelection(ids, {});
  EXPECT_FALSE(scene().tree.picks().contains(object));
  EXPECT_FALSE(scene().selectedObjects.contains(object));
  EXPECT_FALSE(highlighted(object));
}

// A restart that refreshes the gizmos places the manipulator where its
// selection now is (an undo moves objects without the gizmo), unless the
// user is dragging it.
TEST_F(CoreEditingSampleTest, ARestartWithGizmosMovesTheManipulatorToItsMovedSelection) {
  const int32_t object = selectCentreObject();
  ASSERT_GE(object, 0);
  kldx::GizmoManager& gizmos = scene().gizmoManager;
  gizmos.tool = kldx::kToolMove;
  // Places the manipulator on the selection first, so that the origin read next is a true starting
  // position.
  gizmos.updateManipulator();
  const KUtils::Vector before = gizmos.origin;
  KUtils::Transform moved = scene().tree.getTransform(object);
  moved.offset = moved.offset + KUtils::Vector{0.0f, 0.0f, 2.0f};
  // Writing to the tree directly leaves the gizmo unaware: its origin is now 2 units behind in z,
  // which is the gap the restarts below either keep or close.
  scene().tree.setTransform(object, moved);
  gizmos.display.dragging = 1;
  // Cleared so that the 1 read after the restart must come from the restart itself. Even during a
  // drag the gizmos are redrawn, only not moved.
  gizmos.redraw = 0;
  core->resetAccumulation(2, true, false);
  EXPECT_EQ(gizmos.origin, before);
  EXPECT_EQ(gizmos.redraw, 1);
  gizmos.display.dragging = 0;
  // Now the drag is over but the second argument asks for no gizmo refresh, so the origin must
  // still stay. Only the last call meets both conditions and moves it by 2.
  core->resetAccumulation(2, false, false);
  EXPECT_EQ(gizmos.origin, before);
  core->resetAccumulation(2, true, false);
  EXPECT_NEAR(gizmos.origin.z - before.z, 2.0f, 1e-4f);
}

TEST_F(CoreEditingSampleTest, AReplacingSelectionClearsTheHighlightsOfTheFormerOne) {
  frames();
  const int32_t first = centreObject();
  kldx::PickResult floor;
  core->pickAt(kEditWidth / 2, kEditHeight - 1, floor, 0);
  ASSERT_GE(first, 0);
  ASSERT_FALSE(floor.noHit);
  // With one object in both roles, replacing the selection would prove nothing.
  ASSERT_NE(floor.objectId, first);
  using Operation = kldx::TransformTreeAccess::SelectionSet::Operation;
  kldx::ObjectIdTable one;
  one.append(first);
  kldx::ObjectIdTable other;
  other.append(floor.objectId);
  edits().updateSelectionHighlights(Operation::Add, one);
  // The table names only the new object. The former one has to be found and cleared by the call
  // itself, in the highlights as well as in the scene's set.
  edits().updateSelectionHighlights(Operation::Replace, other);
  EXPECT_FALSE(highlighted(first));
  EXPECT_TRUE(highlighted(floor.objectId));
  EXPECT_FALSE(scene().selectedObjects.contains(first));
  EXPECT_TRUE(scene().selectedObjects.contains(floor.objectId));
}

TEST_F(CoreEditingSampleTest, AnObjectOfTheSceneFileKeepsItsNameAndANewObjectIsRenamedUniquely) {
  const int32_t object = nodeNamed("sphere");
  ASSERT_GE(object, 0);
  // An empty result means the rename was refused; the tree keeps the old name.
  EXPECT_EQ(edits().renameObject(object, "ball", true).length(), 0);
  EXPECT_STREQ(scene().tree.getName(object).ptr(), "sphere");

  // Objects made in the program are connected to "new_objects".
  const int32_t parent = scene().tree.getParent(object);
  const int32_t made = scene().tree.addNamedNode(kldx::kIdentityTransform, {}, "made", parent, false, 0);
  // This link is what sets the new node apart from the sphere, whose rename was refused above.
  scene().nodeGraph.connect({kldx::Graph::kMovable, made, nullptr}, {kldx::Graph::kNewObjects, 0, nullptr}, 0);
  EXPECT_STREQ(edits().renameObject(made, "ball", true).ptr(), "ball");
  // A taken name gets the tree's numbered suffix.
  const std::string unique = edits().renameObject(made, "sphere", true).ptr();
  // rfind with position 0 is a prefix test. The number after the bracket is left open, while the
  // next check ties the returned name to the one stored in the tree.
  EXPECT_EQ(unique.rfind("sphere (", 0), 0u) << unique;
  EXPECT_EQ(unique, scene().tree.getName(made).ptr());
}

TEST_F(CoreEditingSampleTest, TheManipulatorStateAndTheRenderCameraAreTheScenes) {
  // Written straight into the scene's gizmo manager, so the role can only report 5 as the pivot
  // mode and handle 3 by reading that state, not a copy.
  scene().gizmoManager.tool = 5;
  scene().gizmoManager.handle = 3;
  EXPECT_EQ(edits().gizmos().manipulatorMode(), kldx::GizmoState::kPivotMode);
  EXPECT_EQ(edits().gizmos().activeHandle(), 3);
  // Addresses are compared, so an equal copy of the camera or the tree would fail.
  EXPECT_EQ(&edits().renderCamera(), core->scene->renderCamera());
  EXPECT_EQ(&edits().transformTree(), &scene().tree);
}

TEST_F(CoreEditingSampleTest, TheActiveCameraIndexIsTheScenesAndChoosingItAgainKeepsTheSamples) {
  frames();
  const int32_t active = core->scene->activeCameraIndex();
  EXPECT_EQ(active, scene().activeCameraId);
  ASSERT_GE(active, 0);
  const int32_t samples = core->samplesAccumulated;
  core->setActiveCamera(active);
  // Choosing the camera already in use must not restart the accumulation, so the sample count
  // stays as it was.
  EXPECT_EQ(core->samplesAccumulated, samples);
  EXPECT_EQ(core->getCameraCount(), 1);
}

class CoreEditingRoleTest : public CoreTest {
 protected:
  void SetUp() override {
    CoreTest::SetUp();
    makeCore();
  }
};

TEST_F(CoreEditingRoleTest, TheRoleIsOfferedOnlyWhileTheSceneAnswersEdits) {
  EXPECT_EQ(core->editing(), nullptr);
  undo_test::FakeWorld world;
  undo_test::FakeScene fake(world);
  // The scene holds a plain pointer to a local of this test. It is set back to null at the end,
  // before the fake goes out of scope.
  leastScene->sceneEditing = &fake;
  kldx::CoreEditing* role = core->editing();
  ASSERT_TRUE(role);
  EXPECT_EQ(&role->scene(), &fake);

  // The selection and the restarts are the core's own.
  kldx::ObjectIdTable added;
  added.append(7);
  role->changeSelection(kldx::ObjectIdTable{}, added);
  EXPECT_EQ(fake.tree.selection.selected, (std::set<int32_t>{7}));
  // The selection change may have recorded reasons of its own; clearing them lets the next check
  // ask for exactly one.
  core->resetReasons = 0;
  role->resetAccumulation(kldx::CoreEditing::kResetCameraChanged, false, false);
  EXPECT_EQ(core->resetReasons, kldx::CoreEditing::kResetCameraChanged);

  // A role kept past the scene's edits refuses rather than answering with
  // nothing.
  leastScene->sceneEditing = nullptr;
  EXPECT_THROW(role->scene(), std::logic_error);
}

}  // namespace
}  // namespace kldx_test
