// Material assignments to the selection with their undo steps, selecting by
// material, and the capture, reset and restore of user assignments, over the
// object tree Lamp > Shade > Bulb, Table, Chair of the fakes.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <ostream>
#include <set>
#include <utility>
#include <vector>

#include "app/editing/materials/assign_material_helper.h"
#include "app/editing/materials/material_assignment_action.h"
#include "app/editing/materials/material_commands.h"
#include "log_capture.h"
#include "object_editing_fakes.h"

namespace {

using undo_test::material;

kldx::Material* const kLampMaterial = material(1);
kldx::Material* const kWoodMaterial = material(2);
// No object carries this material as loaded, so an assignment of it is visible in the table and in
// the scene, and a selection by it finds no users.
kldx::Material* const kPickedMaterial = material(3);

// One object's assignment state, as the table and the scene hold it.
struct AssignedState {
  // Null stands for the default material, which the chair has as loaded.
  kldx::Material* current;
  bool changed;
  // Set only on the object at the top of an assignment with children. The covered objects below it
  // keep null here and a clear changed flag.
  kldx::Material* subtree;

  bool operator==(const AssignedState&) const = default;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// AssignedState for a failed comparison to print the fields.
void PrintTo(const AssignedState& state, std::ostream* os) {
  *os << "{" << state.current << ", " << state.changed << ", " << state.subtree << "}";
}

class MaterialCommandsTest : public object_editing_test::ObjectEditingTest {
 protected:
  // GoogleTest builds a new fixture for each test, so every test starts from these five objects
  // whatever an earlier one assigned.
  MaterialCommandsTest() {
    // Lamp, Shade: the lamp material; Bulb, Table: wood; Chair: the default.
    const std::map<int32_t, kldx::Material*> sceneFile{
        {1, kLampMaterial}, {2, kLampMaterial}, {3, kWoodMaterial}, {4, kWoodMaterial}, {5, nullptr}};
    for (const auto& [id, assigned] : sceneFile) {
      objectStates.registerObject(id, {assigned, true}, 0);
      // The scene gets the same material as the table, because the tests hold sceneMaterials()
      // against currentMaterials() and both must agree before the first command.
      fakeCore.fakeScene.materials[id] = assigned;
    }
  }

  // The vector starts at object 1, so index and id differ by one: states()[2] is object 3, the
  // bulb.
  std::vector<AssignedState> states() {
    std::vector<AssignedState> all;
    for (int32_t id = 1; id <= 5; ++id) {
      // The result is dereferenced directly, which relies on the constructor having registered ids
      // 1 to 5.
      const ObjectStateEntry& entry = *objectStates.find(id);
      all.push_back({entry.currentMaterial, (entry.flags & object_state::kMaterialChanged) != 0, entry.subtreeMaterial});
    }
    return all;
  }
  std::vector<kldx::Material*> sceneMaterials() {
    std::vector<kldx::Material*> all;
    // Reading with at() throws for an id the scene lacks, where operator[] would insert a null
    // that looks like the default material.
    for (int32_t id = 1; id <= 5; ++id) all.push_back(fakeCore.fakeScene.materials.at(id));
    return all;
  }
  std::vector<kldx::Material*> currentMaterials() {
    std::vector<kldx::Material*> all;
    for (const AssignedState& state : states()) all.push_back(state.current);
    return all;
  }
  // The selection is written directly and adds no undo step, so any step counted after this call
  // comes from the assignment.
  void assign(std::set<int32_t> selected, kldx::Material* picked, bool withChildren) {
    selection() = std::move(selected);
    materials.assignToSelection(picked, withChildren);
  }
};

constexpr kldx::Material* kNone = nullptr;

struct AssignmentCase {
  const char* label;
  std::vector<int32_t> selectionOrder;  // the host lists the selection in id order
  bool withChildren;
  kldx::Material* picked;
  std::vector<AssignedState> after;  // objects 1 to 5
};

TEST_F(MaterialCommandsTest, AssigningToTheSelectionIsOneStepThatUndoesStatesAndScene) {
  const AssignedState lampAsLoaded{kLampMaterial, false, kNone};
  const AssignedState woodAsLoaded{kWoodMaterial, false, kNone};
  const AssignedState chairAsLoaded{kNone, false, kNone};
  // A direct assignment sets the changed flag; a covered descendant shows the same material with
  // the flag clear, since the assignment belongs to the object above it.
  const AssignedState pickedByUser{kPickedMaterial, true, kNone};
  const AssignedState covered{kPickedMaterial, false, kNone};
  // Selecting 1 and 2 with children must end like selecting 1 alone, as the shade lies in the
  // lamp's subtree. The last case gives the table the wood it already has: the material stays, but
  // the flag goes on and a step is still made.
  const std::vector<AssignmentCase> cases{
      {"two objects without children", {2, 4}, false, kPickedMaterial,
       {lampAsLoaded, pickedByUser, woodAsLoaded, pickedByUser, chairAsLoaded}},
      {"a subtree", {1}, true, kPickedMaterial,
       {{kPickedMaterial, true, kPickedMaterial}, covered, covered, woodAsLoaded, chairAsLoaded}},
      {"a member below another member", {1, 2}, true, kPickedMaterial,
       {{kPickedMaterial, true, kPickedMaterial}, covered, covered, woodAsLoaded, chairAsLoaded}},
      {"the scene-file material by the user", {4}, false, kWoodMaterial,
       {lampAsLoaded, lampAsLoaded, woodAsLoaded, {kWoodMaterial, true, kNone}, chairAsLoaded}},
  };
  for (const AssignmentCase& c : cases) {
    SCOPED_TRACE(c.label);
    // Drops the steps of the case before, so that the count of one below belongs to this case
    // alone.
    undo.clear();
    const std::vector<AssignedState> before = states();
    const std::vector<kldx::Material*> sceneBefore = sceneMaterials();
    // The vector is copied into a std::set, which sorts the ids and drops repeats.
    assign({c.selectionOrder.begin(), c.selectionOrder.end()}, c.picked, c.withChildren);

    EXPECT_EQ(states(), c.after);
    EXPECT_EQ(sceneMaterials(), currentMaterials());
    // Asserted rather than expected, because top() on the next line needs a step to be there.
    ASSERT_EQ(undo.stack(false).count(), 1);
    EXPECT_STREQ(undo.stack(false).top()->name(), "Apply Material");

    undo.undo(false);
    EXPECT_EQ(states(), before);
    EXPECT_EQ(sceneMaterials(), sceneBefore);
    undo.redo(false);
    EXPECT_EQ(states(), c.after);
    EXPECT_EQ(sceneMaterials(), currentMaterials());
    // Leaves the objects as loaded again; the expected states of the next case are written from
    // that start.
    undo.undo(false);
  }
}

TEST_F(MaterialCommandsTest, ASubtreeMemberFoundFirstAsItsOwnRootIsCoveredToo) {
  // The member below is walked first: its own row is turned into a covered
  // descendant once the member above reaches it.
  AssignMaterialHelper rows(objectStates, host);
  // The order 2, 1 cannot come through the selection, a set that iterates in ascending order, so
  // the helper is called directly. Object 2 brings rows 2 and 3, then object 1 adds its own row
  // and reaches both again without adding them twice.
  rows.prepareAssignToObjectsInSet({2, 1}, kPickedMaterial, true);
  const std::vector<int32_t> rowIds(rows.ids.begin(), rows.ids.end());
  EXPECT_EQ(rowIds, (std::vector<int32_t>{2, 3, 1}));
  // The pairs run parallel to the ids and hold the changed flag and the subtree material. Only the
  // last row, object 1, remains a root.
  EXPECT_EQ(rows.newPairs,
            (std::vector<MaterialAssignmentPair>{{false, kNone}, {false, kNone}, {true, kPickedMaterial}}));
  // One entry serves all three rows, since they share the picked material.
  EXPECT_EQ(rows.newMaterials, (std::vector<kldx::Material*>{kPickedMaterial}));
}

TEST_F(MaterialCommandsTest, ReplacingAMaterialFollowsTheSubtreeItCovers) {
  struct ReplaceCase {
    const char* label;
    bool lampSubtreeAssigned;  // the lamp's subtree carries the material being replaced
    kldx::Material* replaced;
    std::vector<AssignedState> after;
  };
  const AssignedState woodAsLoaded{kWoodMaterial, false, kNone};
  const AssignedState chairAsLoaded{kNone, false, kNone};
  // The subtree case has to stay last: its setup assignment is never taken back, so a case after
  // it would find the lamp's subtree in wood. In it the lamp remains the root of a covered
  // subtree, while the table, wood from the scene file, gets a change of its own.
  const std::vector<ReplaceCase> cases{
      {"a scene-file material, object by object", false, kLampMaterial,
       {{kPickedMaterial, true, kNone}, {kPickedMaterial, true, kNone}, woodAsLoaded, woodAsLoaded, chairAsLoaded}},
      {"a subtree's material stays one subtree assignment", true, kWoodMaterial,
       {{kPickedMaterial, true, kPickedMaterial},
        {kPickedMaterial, false, kNone},
        {kPickedMaterial, false, kNone},
        {kPickedMaterial, true, kNone},
        chairAsLoaded}},
  };
  for (const ReplaceCase& c : cases) {
    SCOPED_TRACE(c.label);
    if (c.lampSubtreeAssigned) assign({1}, kWoodMaterial, true);
    undo.clear();
    // Taken after the setup assignment, so undoing the step has to return to the wood subtree and
    // not to the scene as loaded.
    const std::vector<AssignedState> before = states();

    AssignMaterialHelper rows(objectStates, host);
    // The rows of every top-level object gather in one helper, which makes the whole replacement a
    // single step.
    for (int32_t top : host.topLevelObjects()) rows.prepareReplaceMaterial(top, c.replaced, kPickedMaterial, false);
    // The helper is moved into the action and must not be used afterwards. The test runs redo and
    // undo by hand, without the undo stack.
    MaterialAssignmentAction step(core, scene.app, host, objectStates, std::move(rows));
    step.redo();
    EXPECT_EQ(states(), c.after);
    EXPECT_EQ(sceneMaterials(), currentMaterials());
    step.undo();
    EXPECT_EQ(states(), before);
  }
}

TEST_F(MaterialCommandsTest, ADuplicateNamedMaterialIsRefusedWithAWarning) {
  host.duplicateNamed.insert(kPickedMaterial);
  const std::vector<AssignedState> before = states();
  assign({1}, kPickedMaterial, true);
  // One warning for the whole assignment, although it would have reached three objects.
  EXPECT_EQ(host.duplicateWarnings, 1);
  EXPECT_EQ(states(), before);
  EXPECT_EQ(undo.stack(false).count(), 0);
}

TEST_F(MaterialCommandsTest, UserAssignmentsAreCollectedResetAndRestored) {
  assign({1}, kPickedMaterial, true);
  assign({4}, kWoodMaterial, false);
  const std::vector<AssignedState> assigned = states();

  TableOfModifiedMaterialAssignment saved;
  materials.collectModifiedMaterialAssignments(saved);
  // Four objects were given a material, but only two entries are saved: the shade and the bulb are
  // covered by the lamp's subtree material. The table is saved although its wood equals the scene
  // file's, so the changed flag decides and not a difference in material.
  ASSERT_EQ(saved.count(), 2);
  EXPECT_EQ(saved[0].objectId, 1);
  EXPECT_EQ(saved[0].material, kPickedMaterial);
  EXPECT_EQ(saved[0].subtreeMaterial, kPickedMaterial);
  EXPECT_EQ(saved[1].objectId, 4);
  EXPECT_EQ(saved[1].material, kWoodMaterial);
  EXPECT_EQ(saved[1].subtreeMaterial, kNone);

  // An empty table is the reset: every object returns to its scene-file material. The collection
  // after it proves that the changed flags are cleared too.
  materials.applyMaterialAssignments({});
  EXPECT_EQ(currentMaterials(),
            (std::vector<kldx::Material*>{kLampMaterial, kLampMaterial, kWoodMaterial, kWoodMaterial, kNone}));
  EXPECT_EQ(sceneMaterials(), currentMaterials());
  TableOfModifiedMaterialAssignment none;
  materials.collectModifiedMaterialAssignments(none);
  EXPECT_EQ(none.count(), 0);

  materials.applyMaterialAssignments(saved);
  // Compares flags and subtree materials as well, so the two covered objects must come back from
  // the lamp's single entry.
  EXPECT_EQ(states(), assigned);
  EXPECT_EQ(sceneMaterials(), currentMaterials());
}

// Collecting and restoring the assignments walk every object: a slow walk
// is logged with its milliseconds, a quick one is not.
TEST_F(MaterialCommandsTest, SlowAssignmentWalksAreLogged) {
  assign({4}, kWoodMaterial, false);
  for (const int delayMs : {0, 15}) {
    SCOPED_TRACE(delayMs);
    host.walkDelay = std::chrono::milliseconds(delayMs);
    // Declared inside the loop, so each pass captures its own lines and checks none from the
    // other.
    const RenderLogCapture log;
    TableOfModifiedMaterialAssignment saved;
    materials.collectModifiedMaterialAssignments(saved);
    materials.applyMaterialAssignments(saved);
    // Only the start of a line is compared, because the measured time after it varies from run to
    // run.
    const auto logged = [&log](const std::string& start) {
      return std::any_of(log.lines.begin(), log.lines.end(),
                         [&start](const std::string& line) { return line.starts_with(start); });
    };
    EXPECT_EQ(logged("Collecting modified material assignments took "), delayMs > 0);
    EXPECT_EQ(logged("Restoring saved material assignments took "), delayMs > 0);
  }
}

TEST_F(MaterialCommandsTest, SelectByReplacesTheSelectionWithTheMaterialsUsers) {
  selection() = {5};
  materials.selectBy(kWoodMaterial);
  // Wood is on the bulb and the table. The chair selected before must be gone, as the command
  // replaces the selection and does not extend it.
  EXPECT_EQ(selection(), (std::set<int32_t>{3, 4}));
  ASSERT_EQ(undo.stack(false).count(), 1);
  undo.undo(false);
  EXPECT_EQ(selection(), (std::set<int32_t>{5}));
}

TEST_F(MaterialCommandsTest, SelectByAnUnusedMaterialChangesNothing) {
  selection() = {5};
  materials.selectBy(kPickedMaterial);
  // With no user found, the old selection is kept instead of being emptied.
  EXPECT_EQ(selection(), (std::set<int32_t>{5}));
  EXPECT_EQ(undo.stack(false).count(), 0);
}

}  // namespace

// A material dragged over the viewport shows on the object under the
// cursor only, follows the cursor and the keys, leaves nothing behind when
// the drag leaves, and is one undo step when dropped.
TEST_F(MaterialCommandsTest, ADraggedMaterialIsPreviewedWhereTheCursorIsAndKeptOnlyWhenDropped) {
  const AssignedState lampAsLoaded{kLampMaterial, false, kNone};
  const AssignedState woodAsLoaded{kWoodMaterial, false, kNone};
  const AssignedState chairAsLoaded{kNone, false, kNone};
  const AssignedState picked{kPickedMaterial, true, kNone};
  const std::vector<AssignedState> before = states();
  materials.beginDragAssignment(kPickedMaterial);
  EXPECT_TRUE(materials.dragAssignmentActive());
  materials.previewDragAssignment(4, false, false);
  EXPECT_EQ(states(), (std::vector<AssignedState>{lampAsLoaded, lampAsLoaded, woodAsLoaded, picked, chairAsLoaded}));
  materials.previewDragAssignment(2, false, false);
  // The table is back in wood: each preview first takes back the one before it, so only one object
  // ever shows the picked material here.
  EXPECT_EQ(states(), (std::vector<AssignedState>{lampAsLoaded, picked, woodAsLoaded, woodAsLoaded, chairAsLoaded}));
  // Ctrl: with the children; Alt: every object with the bulb's material.
  materials.previewDragAssignment(1, true, false);
  EXPECT_EQ(states()[2].current, kPickedMaterial);
  materials.previewDragAssignment(3, false, true);
  // The bulb still showed the picked material from the Ctrl preview, yet the match is on wood, its
  // material before the drag. That holds only if the old preview is taken back before the material
  // is looked up.
  EXPECT_EQ(currentMaterials(), (std::vector<kldx::Material*>{kLampMaterial, kLampMaterial, kPickedMaterial,
                                                              kPickedMaterial, kNone}));
  EXPECT_EQ(sceneMaterials(), currentMaterials());
  // Off every object, then leaving the viewport.
  materials.previewDragAssignment(-1, false, false);
  EXPECT_EQ(states(), before);
  materials.previewDragAssignment(5, false, false);
  materials.endDragAssignment(false);
  EXPECT_FALSE(materials.dragAssignmentActive());
  EXPECT_EQ(states(), before);
  EXPECT_EQ(sceneMaterials(), currentMaterials());
  // None of the previews may reach the undo stack, and neither does a drag that ends without a
  // drop.
  EXPECT_EQ(undo.stack(false).count(), 0);

  materials.beginDragAssignment(kPickedMaterial);
  materials.previewDragAssignment(4, false, false);
  materials.endDragAssignment(true);
  EXPECT_EQ(states()[3], picked);
  ASSERT_EQ(undo.stack(false).count(), 1);
  EXPECT_STREQ(undo.stack(false).top()->name(), "Apply Material");
  undo.undo(false);
  // The undo has to return to the states from before the drag, not to a previewed one.
  EXPECT_EQ(states(), before);
  // Moves after the end preview nothing.
  materials.previewDragAssignment(4, false, false);
  EXPECT_EQ(states(), before);
}
