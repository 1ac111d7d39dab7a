/*
 * Lets object-edit and material commands run without a window or a renderer. Commands call the
 * core and host fakes; the core and scene wrappers pass calls on to the undo tests' fakes, while
 * the host answers from its own small tables and counts the notifications it gets. Host and fake
 * tree share one selection set, so a change made through either is seen by both. The fixture wires
 * all this together, and its member order keeps each object alive for as long as others refer to
 * it.
 */
#pragma once
// Fakes of what the object-edit and material commands ask of the scene, the
// render core and the window, over the undo tests' fakes.

#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "app/editing/materials/material_commands.h"
#include "app/editing/object_edit_commands.h"
#include "app/editing/object_editing_host.h"
#include "app/editing/object_states.h"
#include "app/editing/undo_history.h"
#include "core_editing_fakes.h"
#include "kldx/movable_object_view.h"
#include "props/kldx_property.h"
#include "props/kldx_property_desc.h"

namespace object_editing_test {

// An object of `kind` (a light by default) holding `list`.
class ObjectEditMovable final : public kldx::MovableObjectView {
 public:
  // Keeps a reference to the list, so its owner must outlive the movable.
  explicit ObjectEditMovable(kldx::PropertyList& list, int32_t kind = 1) : list_(list), kind_(kind) {}
  int32_t kind() const override { return kind_; }
  kldx::PropertyList* properties() override { return &list_; }

 private:
  kldx::PropertyList& list_;
  int32_t kind_;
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
    // An empty result means refusal, and neither `names` nor the inner scene sees the new name.
    if (name && std::string(name) == "refused") return {};
    names[id] = name ? name : "";
    return inner.renameObject(id, name, unique);
  }
  void assignMaterials(const kldx::ObjectIdTable& list, const std::vector<kldx::Material*>& materials) override {
    inner.assignMaterials(list, materials);
  }

  undo_test::FakeScene& inner;
  // Holds the last name accepted for each renamed object; ids never renamed have no entry.
  std::map<int32_t, std::string> names;
};

// Hands out the refusing scene but sends selection changes and resets directly to the inner core,
// whose fake scene both of them share.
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
  explicit ObjectEditHost(std::set<int32_t>& selection) : selection(selection) {}

  // Ascending by id, because the selection is an ordered set; the order of selecting is lost.
  std::vector<int32_t> selectedObjects() const override { return {selection.begin(), selection.end()}; }
  int32_t parentOf(int32_t id) const override {
    const auto it = parents.find(id);
    // An unknown id gets the same -1 as a top-level object.
    return it == parents.end() ? -1 : it->second;
  }
  std::vector<int32_t> topLevelObjects() const override {
    // Blocks the calling thread for the set delay, so a test can make a walk of the whole tree
    // slow. With the default of zero it adds no delay.
    std::this_thread::sleep_for(walkDelay);
    std::vector<int32_t> top;
    for (const auto& [id, name] : names) {
      // An object is top-level when it has a name but no parent link: 1, 4 and 5 at the start, and
      // 2, 4 and 5 once 1 is deleted without its children.
      if (!parents.contains(id)) top.push_back(id);
    }
    return top;
  }
  std::vector<int32_t> childrenOf(int32_t id) const override {
    std::vector<int32_t> children;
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
    // Climbs until parentOf gives -1, putting each ancestor's name in front. Object 3 becomes
    // Lamp/Shade/Bulb.
    for (int32_t up = parentOf(id); up >= 0; up = parentOf(up)) chain = names.at(up) + "/" + chain;
    return KUtils::CharString(chain.c_str());
  }
  void forgetSceneStateObject(int32_t id) override { forgotten.push_back(id); }
  std::vector<int32_t> deleteObject(int32_t id, bool withChildren) override {
    std::vector<int32_t> gone{id};
    if (withChildren) {
      // `gone` grows while it is walked, so children of children are found too: deleting 1 gives
      // {1, 2, 3}. An index stays valid when push_back reallocates, where an iterator would not.
      for (std::size_t i = 0; i < gone.size(); ++i) {
        for (int32_t child : childrenOf(gone[i])) gone.push_back(child);
      }
    }
    // Runs only after the whole subtree is collected, because childrenOf needs the links erased
    // here.
    for (int32_t each : gone) {
      names.erase(each);
      parents.erase(each);
    }
    // Children left behind become top-level.
    std::erase_if(parents, [id](const auto& link) { return link.second == id; });
    return gone;
  }
  int currentTool() const override { return tool; }
  void recomputeManipulator() override { ++manipulatorRecomputes; }
  void refreshAfterVisibilityChange() override { ++visibilityRefreshes; }
  // Compares addresses and never looks into the material, so a test may register any pointer.
  bool hasDuplicateName(const kldx::Material* material) const override { return duplicateNamed.contains(material); }
  KUtils::CharString materialName(const kldx::Material* material) const override {
    // Two fixed names: a null material is "Default" and every other one "Material", whichever it
    // is.
    return KUtils::CharString(material ? "Material" : "Default");
  }
  void warnDuplicateMaterialName() override { ++duplicateWarnings; }

  std::set<int32_t>& selection;
  // How long a walk from the top level takes.
  std::chrono::milliseconds walkDelay{0};
  std::map<int32_t, int32_t> parents{{2, 1}, {3, 2}};
  std::map<int32_t, std::string> names{{1, "Lamp"}, {2, "Shade"}, {3, "Bulb"}, {4, "Table"}, {5, "Chair"}};
  std::vector<int32_t> forgotten;
  int tool = 1;
  int manipulatorRecomputes = 0;
  int visibilityRefreshes = 0;
  std::set<const kldx::Material*> duplicateNamed;
  int duplicateWarnings = 0;
};

// The fakes wired together, with the object-edit and material commands
// over them.
class ObjectEditingTest : public ::testing::Test {
 protected:
  // Gives 1, 2 and 4 a switch and leaves 3 and 5 without one, so tests can cover objects with and
  // without properties to change.
  ObjectEditingTest() {
    kldx::PropertyDescriptionsManager::NewPropertyContext context;
    context.group = registry.newGroup("ObjectEditLight");
    context.stateCategories = static_cast<uint32_t>(SubStateType::Objects) + 1;
    registry.newProperty(context, -1, "enabled", kldx::Variant(true), "Enabled");
    // Objects 1, 2 and 4 carry an enabled switch; 4 starts switched off.
    for (int32_t id : {1, 2, 4}) {
      owners[id].setGroup(context.group);
      registry.createProperties(context.group, owners[id].properties(), nullptr);
      movables.emplace(id, std::make_unique<ObjectEditMovable>(owners[id].properties()));
      // A non-owning pointer: the movable stays owned by the fixture's map.
      fakeCore.fakeScene.tree.movables[id] = movables.at(id).get();
    }
    enabled(4).setValue(kldx::Variant(false));
    for (int32_t id = 1; id <= 5; ++id) scene.world.objects[id].visible = id != 4;
  }

  // Throws for 3 and 5, which have no property owner.
  kldx::Property& enabled(int32_t id) { return *owners.at(id).properties().find("enabled"); }
  std::vector<bool> enabledSwitches() { return {enabledOf(1), enabledOf(2), enabledOf(4)}; }
  bool enabledOf(int32_t id) { return enabled(id).value().asBool(); }
  std::vector<bool> sceneVisibility() {
    std::vector<bool> shown;
    for (const auto& [id, object] : scene.world.objects) shown.push_back(object.visible);
    return shown;
  }
  // Changing this set directly records no undo step, unlike a selection made through the commands.
  std::set<int32_t>& selection() { return fakeCore.fakeScene.tree.selection.selected; }
  UndoStack& sceneStack() { return undo.stack(false); }

  // Members are built in this order and destroyed in reverse. The owners come before the movables
  // that refer to their lists, and the fakes before the commands built from them.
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
  // Shares the history and the object state table with `commands`, so steps from both kinds of
  // command land in the same history.
  MaterialCommands materials{core, scene.app, host, undo, objectStates};
};

}  // namespace object_editing_test
