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

#include "app/object_edit_commands.h"
#include "app/object_editing_host.h"
#include "app/object_states.h"
#include "app/undo_history.h"
#include "kldx/movable_object_view.h"
#include "props/kldx_property.h"
#include "props/kldx_property_desc.h"
#include "undo/multi_action.h"
#include "undo/object_actions.h"
#include "undo_fakes.h"

namespace {

using undo_test::ids;

// Lends out a property list it does not own, so the owner of that list must outlive the movable.
class ObjectEditMovable final : public kldx::MovableObjectView {
 public:
  explicit ObjectEditMovable(kldx::PropertyList& list) : list_(list) {}
  int32_t kind() const override { return 1; }
  kldx::PropertyList* properties() override { return &list_; }

 private:
  kldx::PropertyList& list_;
};

// The fake scene, except that renames to "refused" fail.
class ObjectEditScene final : public kldx::SceneEditing {
 public:
  explicit ObjectEditScene(undo_test::FakeScene& inner) : inner(inner) {}
  kldx::TransformTreeAccess& transformTree() override { return inner.transformTree(); }
  kldx::GizmoState& gizmos() override { return inner.gizmos(); }
  kldx::CameraEditing& renderCamera() override { return inner.renderCamera(); }
  void updateSelectionHighlights(kldx::TransformTreeAccess::SelectionSet::Operation operation,
                                 const kldx::ObjectIdTable& list) override {
    inner.updateSelectionHighlights(operation, list);
  }
  void setObjectsVisible(const kldx::ObjectIdTable* list, bool visible) override {
    inner.setObjectsVisible(list, visible);
  }
  KUtils::CharString renameObject(int32_t id, const char* name, bool unique) override {
    // The empty string is the sign of refusal. Returning here leaves both `names` and the inner
    // scene untouched, so a test can tell a refused rename from an applied one.
    if (name && std::string(name) == "refused") return {};
    // A null name is kept as an empty string, since a std::string cannot be built from a null
    // pointer.
    names[id] = name ? name : "";
    return inner.renameObject(id, name, unique);
  }
  void assignMaterials(const kldx::ObjectIdTable& list, const std::vector<kldx::Material*>& materials) override {
    inner.assignMaterials(list, materials);
  }

  undo_test::FakeScene& inner;
  // Filled by renames alone: an id has no entry until its first accepted rename, and `at` throws
  // before that.
  std::map<int32_t, std::string> names;
};

// Puts the refusing scene in front of the fake core's own. Selection changes and accumulation
// resets still go straight to the inner core, so both views work on the same underlying fake
// scene.
class ObjectEditCore final : public kldx::CoreEditing {
 public:
  explicit ObjectEditCore(undo_test::FakeCore& inner) : inner(inner), editedScene(inner.fakeScene) {}
  kldx::SceneEditing& scene() override { return editedScene; }
  void changeSelection(const kldx::ObjectIdTable& removed, const kldx::ObjectIdTable& added) override {
    inner.changeSelection(removed, added);
  }
  void resetAccumulation(uint32_t reasons, bool refreshGizmos, bool resetLightCache) override {
    inner.resetAccumulation(reasons, refreshGizmos, resetLightCache);
  }

  undo_test::FakeCore& inner;
  ObjectEditScene editedScene;
};

// Objects 1 Lamp > 2 Shade > 3 Bulb, and the top-level 4 Table and 5 Chair.
class ObjectEditHost final : public ObjectEditingHost {
 public:
  // Keeps a reference to the set the fake tree selects into, so a selection made by a command is
  // seen here at once. The ids come out in ascending order, whatever order a test wrote them in.
  explicit ObjectEditHost(std::set<int32_t>& selection) : selection(selection) {}

  std::vector<int32_t> selectedObjects() const override { return {selection.begin(), selection.end()}; }
  int32_t parentOf(int32_t id) const override {
    const auto it = parents.find(id);
    // -1 stands for a top-level object and also for an unknown id; the walk in fullName ends on
    // it.
    return it == parents.end() ? -1 : it->second;
  }
  std::vector<int32_t> childrenOf(int32_t id) const override {
    std::vector<int32_t> children;
    // The map is keyed by child, so direct children come out in ascending id order. Grandchildren
    // are not included.
    for (const auto& [child, parent] : parents) {
      if (parent == id) children.push_back(child);
    }
    return children;
  }
  KUtils::CharString objectName(int32_t id) const override {
    return names.contains(id) ? KUtils::CharString(names.at(id).c_str()) : KUtils::CharString();
  }
  KUtils::CharString fullName(int32_t id) const override {
    if (!names.contains(id)) return {};
    std::string chain = names.at(id);
    // Puts each ancestor in front of the chain: Bulb, then Shade/Bulb, then Lamp/Shade/Bulb. Every
    // parent must still have a name, or `at` throws.
    for (int32_t up = parentOf(id); up >= 0; up = parentOf(up)) chain = names.at(up) + "/" + chain;
    return KUtils::CharString(chain.c_str());
  }
  void forgetSceneStateObject(int32_t id) override { forgotten.push_back(id); }
  std::vector<int32_t> deleteObject(int32_t id, bool withChildren) override {
    // Serves as result and work list at once: for object 1 it grows from {1} to {1, 2} to {1, 2,
    // 3}. The loop goes by index because push_back may move the elements, and the walk must finish
    // before links are erased, since childrenOf reads them.
    std::vector<int32_t> gone{id};
    if (withChildren) {
      for (std::size_t i = 0; i < gone.size(); ++i) {
        for (int32_t child : childrenOf(gone[i])) gone.push_back(child);
      }
    }
    for (int32_t each : gone) {
      names.erase(each);
      parents.erase(each);
    }
    // Children left behind become top-level.
    std::erase_if(parents, [id](const auto& link) { return link.second == id; });
    // The object asked for comes first and a parent always precedes its children.
    return gone;
  }
  int currentTool() const override { return tool; }
  void recomputeManipulator() override { ++manipulatorRecomputes; }
  void refreshAfterVisibilityChange() override { ++visibilityRefreshes; }

  std::set<int32_t>& selection;
  std::map<int32_t, int32_t> parents{{2, 1}, {3, 2}};
  std::map<int32_t, std::string> names{{1, "Lamp"}, {2, "Shade"}, {3, "Bulb"}, {4, "Table"}, {5, "Chair"}};
  std::vector<int32_t> forgotten;
  int tool = 1;
  int manipulatorRecomputes = 0;
  int visibilityRefreshes = 0;
};

class ObjectEditCommandsTest : public ::testing::Test {
 protected:
  // Builds one property group with a single switch, on by default, and gives it to three of the
  // five objects. Objects 3 and 5 have none, so a change to them alone can touch only scene
  // visibility.
  ObjectEditCommandsTest() {
    kldx::PropertyDescriptionsManager::NewPropertyContext context;
    context.group = registry.newGroup("ObjectEditLight");
    context.stateCategories = static_cast<uint32_t>(SubStateType::Objects) + 1;
    registry.newProperty(context, -1, "enabled", kldx::Variant(true), "Enabled");
    // Objects 1, 2 and 4 carry an enabled switch; 4 starts switched off.
    for (int32_t id : {1, 2, 4}) {
      owners[id].setGroup(context.group);
      registry.createProperties(context.group, owners[id].properties(), nullptr);
      movables.emplace(id, std::make_unique<ObjectEditMovable>(owners[id].properties()));
      // The tree gets a bare pointer; `movables` keeps the ownership.
      fakeCore.fakeScene.tree.movables[id] = movables.at(id).get();
    }
    enabled(4).setValue(kldx::Variant(false));
    // Object 4 starts hidden in the scene too, in line with its switch.
    for (int32_t id = 1; id <= 5; ++id) scene.world.objects[id].visible = id != 4;
  }

  // Valid for 1, 2 and 4 only: `at` throws for an object without an owner.
  kldx::Property& enabled(int32_t id) { return *owners.at(id).properties().find("enabled"); }
  // The order 1, 2, 4 is the one the expected values in the cases follow.
  std::vector<bool> enabledSwitches() { return {enabledOf(1), enabledOf(2), enabledOf(4)}; }
  bool enabledOf(int32_t id) { return enabled(id).value().asBool(); }
  std::vector<bool> sceneVisibility() {
    std::vector<bool> shown;
    for (const auto& [id, object] : scene.world.objects) shown.push_back(object.visible);
    return shown;
  }
  // The very set the host reads. Assigning to it bypasses the commands, so tests can set up a
  // selection without recording a step.
  std::set<int32_t>& selection() { return fakeCore.fakeScene.tree.selection.selected; }
  UndoStack& sceneStack() { return undo.stack(false); }

  // Declaration order matters from here on: movables refer to lists inside `owners`, the host to
  // the selection inside `fakeCore`, and `commands` is built last from nearly all of them.
  // Destruction runs the other way, so nothing outlives what it refers to.
  kldx::PropertyDescriptionsManager registry;
  std::map<int32_t, kldx::PropertyOwner> owners;
  std::map<int32_t, std::unique_ptr<ObjectEditMovable>> movables;
  undo_test::SceneStatesFixture scene;
  undo_test::FakeCore fakeCore{scene.world};
  ObjectEditCore core{fakeCore};
  ObjectEditHost host{fakeCore.fakeScene.tree.selection.selected};
  UndoHistory undo{[](int, bool, const QString&, const QString&) {}};
  ObjectStateTable objectStates;
  EditedSceneLists lists;
  ObjectEditCommands commands{core, scene.app, host, undo, objectStates, lists};
};

// One call of toggleVisibility and what it leaves. For {2, 1, 2} hidden, the switches of 1 and 2
// go off and that of 4 was off already, which gives three times false.
struct VisibilityCase {
  const char* label;
  std::vector<int32_t> objects;  // empty: the selection {2, 4}
  bool visible;
  std::vector<bool> switchesAfter;  // enabled of 1, 2, 4
  bool switchesRecorded;            // the step holds the switch changes
};

TEST_F(ObjectEditCommandsTest, VisibilityIsOneStepOverTheSubtreeThatUndoesTheSwitches) {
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
    // Empties the history left by the previous case, so that a count of 1 below means this case's
    // step.
    undo.clear();
    const std::vector<bool> switchesBefore = enabledSwitches();
    // Set for every case, so a command that used the selection in place of an explicit list would
    // change the wrong switches.
    selection() = {2, 4};
    kldx::ObjectIdTable listed;
    for (int32_t id : c.objects) listed.append(id);
    // The host is shared by all cases and its counter keeps growing, so the check compares against
    // the value before the call.
    const int refreshes = host.visibilityRefreshes;
    commands.toggleVisibility(c.objects.empty() ? nullptr : &listed, c.visible);

    EXPECT_EQ(enabledSwitches(), c.switchesAfter);
    for (int32_t id : c.objects.empty() ? std::vector<int32_t>{2, 4} : c.objects) {
      EXPECT_EQ(scene.world.objects.at(id).visible, c.visible) << id;
    }
    ASSERT_EQ(sceneStack().count(), 1);
    // A step that also changed switches is a MultiAction; with no switch changed, a plain
    // ShowHideObjectsAction is on top. Showing what is already shown still records that plain
    // step.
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

TEST_F(ObjectEditCommandsTest, HidingTheSelectionActsOnTheObjectsSelectedThenWhenUndone) {
  selection() = {1};
  commands.toggleVisibility(nullptr, false);
  // Moves the selection between hiding and undoing. A step that looked up the selection again on
  // undo would show object 4, which was hidden from the start, and leave 1 hidden.
  selection() = {4};
  undo.undo(false);
  EXPECT_TRUE(scene.world.objects.at(1).visible);
  EXPECT_FALSE(scene.world.objects.at(4).visible);
  EXPECT_EQ(enabledSwitches(), (std::vector<bool>{true, true, false}));
}

TEST_F(ObjectEditCommandsTest, VisibilityWhileRecordingIsSuspendedIsAppliedButNotRecorded) {
  {
    // Recording is suspended for the life of this object only, hence the inner scope.
    UndoHistory::Suppression loading(undo);
    const kldx::ObjectIdTable lamp = ids({1});
    commands.toggleVisibility(&lamp, false);
  }
  EXPECT_EQ(enabledSwitches(), (std::vector<bool>{false, false, false}));
  EXPECT_FALSE(scene.world.objects.at(1).visible);
  EXPECT_EQ(sceneStack().count(), 0);
}

// One selection change and the steps it records: {1, 2} with 4 and 5 selected and 1 deselected
// becomes {2, 4, 5}. Two empty lists record no step.
struct SelectionChangeCase {
  const char* label;
  std::set<int32_t> before;
  std::vector<int32_t> selected;
  std::vector<int32_t> deselected;
  std::set<int32_t> after;
  int steps;
};

TEST_F(ObjectEditCommandsTest, SelectionChangeIsOneStepThatUndoesExactly) {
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
    // The command takes the newly selected objects first, whereas CoreEditing::changeSelection
    // takes the removed ones first. Both parameters have the same type, so the compiler does not
    // notice a swap.
    commands.changeSelection(selected, deselected);
    EXPECT_EQ(selection(), c.after);
    ASSERT_EQ(sceneStack().count(), c.steps);
    if (c.steps == 0) continue;
    undo.undo(false);
    EXPECT_EQ(selection(), c.before);
    undo.redo(false);
    EXPECT_EQ(selection(), c.after);
  }
}

TEST_F(ObjectEditCommandsTest, SelectParentsAddsParentsAndKeepsTheChildren) {
  // 3 has parent 2, 2 has parent 1, and 4 is top-level. Only 1 is new to the selection, so undoing
  // must take away 1 and leave 2, which was selected before the command.
  selection() = {3, 2, 4};
  commands.selectParents();
  EXPECT_EQ(selection(), (std::set<int32_t>{1, 2, 3, 4}));
  ASSERT_EQ(sceneStack().count(), 1);
  undo.undo(false);
  EXPECT_EQ(selection(), (std::set<int32_t>{2, 3, 4}));
}

TEST_F(ObjectEditCommandsTest, SelectParentsOfTopLevelObjectsRecordsNothing) {
  // Neither object has a parent, so the host answers -1 for both. That must not end up in the
  // selection, nor leave an empty step behind.
  selection() = {1, 4};
  commands.selectParents();
  EXPECT_EQ(selection(), (std::set<int32_t>{1, 4}));
  EXPECT_EQ(sceneStack().count(), 0);
}

TEST_F(ObjectEditCommandsTest, RenameRecordsTheNameGivenAndUndoesToTheOldName) {
  commands.rename(2, QString::fromUtf8("Schirm \xC3\xA4"));
  // The name must reach the scene as UTF-8: the umlaut is the two bytes C3 A4, where Latin-1 would
  // give the single byte E4.
  EXPECT_EQ(core.editedScene.names.at(2), "Schirm \xC3\xA4");
  ASSERT_EQ(sceneStack().count(), 1);
  EXPECT_EQ(scene.app.renamed, (std::vector<int32_t>{2}));

  undo.undo(false);
  // A rename does not touch the host's own table, where object 2 is called Shade throughout.
  EXPECT_EQ(core.editedScene.names.at(2), "Shade");
  undo.redo(false);
  EXPECT_EQ(core.editedScene.names.at(2), "Schirm \xC3\xA4");
}

TEST_F(ObjectEditCommandsTest, RenameTheSceneRefusesRecordsNothingButRefreshesTheName) {
  commands.rename(2, QStringLiteral("refused"));
  EXPECT_EQ(sceneStack().count(), 0);
  // The application is told about the object even though its name did not change.
  EXPECT_EQ(scene.app.renamed, (std::vector<int32_t>{2}));
}

// One deletion and what it leaves in the lists. Removing an asset root with its children drops the
// appended-scene entry and records no names; removing the root alone keeps the entry and records
// "Lamp".
struct DeletionCase {
  const char* label;
  int32_t object;
  bool withChildren;
  bool userAction;
  std::vector<std::string> deletedNames;  // recorded, in order
  bool assetEntryKept;
  std::vector<int32_t> forgotten;
  bool undoKept;
};

TEST_F(ObjectEditCommandsTest, DeletionRecordsFullNamesAndDropsAnAssetRootDeletedWholly) {
  const std::vector<DeletionCase> cases{
      {"asset root with children", 1, true, true, {}, false, {1, 2, 3}, false},
      {"asset root alone", 1, false, true, {"Lamp"}, true, {1}, false},
      {"a child with its own child, by the program", 2, true, false, {"Lamp/Shade", "Lamp/Shade/Bulb"}, true,
       {2, 3}, true},
      {"a top-level object", 4, false, true, {"Table"}, true, {4}, false},
  };
  for (const DeletionCase& c : cases) {
    SCOPED_TRACE(c.label);
    // Deleting erases names and links from the host, so each case needs a new one with all five
    // objects. The core and the history are shared.
    ObjectEditHost fresh{selection()};
    EditedSceneLists freshLists;
    // Only the middle entry has a root the host knows, object 1. The neighbours show that removing
    // it leaves the others in their order.
    for (const auto& [file, root] : std::vector<std::pair<const char*, int32_t>>{{"first", 9}, {"lamp:3", 1}, {"last", 11}}) {
      AppendedSceneEntry entry;
      entry.fileName = KUtils::CharString(file);
      entry.rootId = root;
      freshLists.appendedScenes.push_back(entry);
    }
    ObjectEditCommands deleting{core, scene.app, fresh, undo, objectStates, freshLists};
    undo.clear();
    selection() = {5};
    // Selects object 4 to put one step on the stack. After the deletion the count tells whether
    // the history was kept: 1 for a deletion by the program, 0 for one by the user.
    commands.changeSelection(ids({4}), ids({}));
    ASSERT_EQ(sceneStack().count(), 1);

    deleting.deleteObject(c.object, c.withChildren, c.userAction);

    std::vector<std::string> names;
    for (const kldx::DeletedObjectRecord& record : freshLists.deletedObjects) names.emplace_back(record.fullName.ptr());
    // Full names have to be read before the objects go, since the host answers with an empty name
    // for a deleted id. Object 2 with its child gives Lamp/Shade, then Lamp/Shade/Bulb.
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
  // Tools 1 and 2, and 5 and 6, mark the two ends at which recomputing starts and stops for a
  // selected object. Tool 3 is tried with an empty selection.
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
  // Read after registering, so the check below demands that exactly one flag is added and whatever
  // registering set is kept.
  const uint32_t registered = objectStates.find(3)->flags;
  commands.markClipperMeshSelected(3);
  commands.markClipperMeshSelected(40);  // no entry: skipped
  EXPECT_EQ(objectStates.find(3)->flags, registered | object_state::kTransformChanged);
  // Marking an unknown id must not create an entry for it.
  EXPECT_EQ(objectStates.find(40), nullptr);
}

}  // namespace
