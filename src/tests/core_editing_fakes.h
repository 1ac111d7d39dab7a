/*
 * The fakes nest as the interfaces do: FakeCore holds a FakeScene, which holds the tree, the gizmo
 * state and the camera. Scene and tree share one FakeWorld by reference; the caller supplies it
 * and must keep it alive. Overrides act on plain public members or log their arguments there, so a
 * test can set up a state and read the outcome without further accessors. The selection is a
 * single set inside the tree, changed both by its own apply() and by FakeCore::changeSelection().
 */
#pragma once
// In-memory stand-ins for the render core's editing interfaces the undo
// actions and the application's editing call: the core, its scene, the
// render camera, the manipulator's state and the transform tree with its
// selection, over the scene record of undo_fakes.h.

#include <algorithm>
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "kldx/camera_editing.h"
#include "kldx/core_editing.h"
#include "kldx/gizmos/gizmo_state.h"
#include "kldx/scene_editing.h"
#include "undo_fakes.h"

namespace undo_test {

class FakeSelectionSet final : public kldx::TransformTreeAccess::SelectionSet {
 public:
  bool isLocked() const override { return locked; }
  // Reports only real changes. With 1 and 2 selected, Replace with 2 and 3 puts 1 in removed and 3
  // in added, while 2 appears in neither. The ids pass through a set, so duplicates count once and
  // the results come in ascending order. Both output tables are appended to, not cleared.
  void apply(Operation operation, const kldx::ObjectIdTable& ids, kldx::ObjectIdTable& removed,
             kldx::ObjectIdTable& added) override {
    // A locked selection leaves the set and both output tables untouched.
    if (locked) return;
    const std::set<int32_t> given(ids.begin(), ids.end());
    if (operation == Operation::Replace) {
      // Walks a copy, because erasing from the set being iterated would invalidate the iterator.
      for (int32_t id : std::set<int32_t>(selected)) {
        if (!given.contains(id)) {
          selected.erase(id);
          removed.append(id);
        }
      }
    }
    for (int32_t id : given) {
      // Replace has dropped its surplus ids by now and shares the inserting branch with every
      // operation other than Remove.
      if (operation == Operation::Remove) {
        if (selected.erase(id)) removed.append(id);
      } else if (selected.insert(id).second) {
        added.append(id);
      }
    }
  }

  bool locked = false;
  std::set<int32_t> selected;
};

class FakeTransformTree final : public kldx::TransformTreeAccess {
 public:
  explicit FakeTransformTree(FakeWorld& world) : world_(world) {}

  // The id must exist in the world, unlike in getObject(), which answers an unknown id with null.
  KUtils::Transform getTransform(int32_t id) const override { return world_.objects.at(id).transform; }
  KUtils::Vector getPivot(int32_t id) const override { return world_.objects.at(id).pivot; }
  SelectionSet& selectionSet() override { return selection; }
  kldx::MovableObjectView* getObject(int32_t id) const override {
    const auto it = movables.find(id);
    return it == movables.end() ? nullptr : it->second;
  }

  FakeSelectionSet selection;
  // Holds plain pointers that this fake does not delete; whoever fills the map keeps the objects
  // alive.
  std::map<int32_t, kldx::MovableObjectView*> movables;

 private:
  FakeWorld& world_;
};

class FakeGizmos final : public kldx::GizmoState {
 public:
  int32_t activeHandle() const override { return handle; }
  int32_t manipulatorMode() const override { return mode; }

  int32_t handle = 0;
  int32_t mode = 0;
};

class FakeCamera final : public kldx::CameraEditing {
 public:
  void setTransform(const KUtils::Transform& t, bool isAnimated) override {
    transform = t;
    animated = isAnimated;
  }
  kldx::PropertyList& cameraProperties() override { return owner.properties(); }
  kldx::CameraMembers& members() override { return cameraMembers; }
  void setClipping(bool, float, float) override {}
  KUtils::Transform currentTransform() const override { return transform; }
  void orbit(float, float) override {}
  void rotateYawPitch(float, float) override {}
  void markChanged() override {}
  // Reports failure and leaves both outputs unwritten, so callers must not read them.
  bool projectPoint(const KUtils::Vector&, float[2], float&) const override { return false; }

  KUtils::Transform transform{};
  // Starts as true, so a setTransform() call that passes false leaves a visible trace.
  bool animated = true;
  kldx::PropertyOwner owner;
  kldx::CameraMembers cameraMembers;
};

class FakeScene final : public kldx::SceneEditing {
 public:
  explicit FakeScene(FakeWorld& world) : tree(world), world_(world) {}

  kldx::TransformTreeAccess& transformTree() override { return tree; }
  kldx::GizmoState& gizmos() override { return gizmo; }
  kldx::CameraEditing& renderCamera() override { return camera; }

  void updateSelectionHighlights(kldx::TransformTreeAccess::SelectionSet::Operation, const kldx::ObjectIdTable&) override {
    ++highlightUpdates;
  }

  // A null table means every object in the world. Ids without an object have no effect, because
  // the loop runs over the objects and not over the ids.
  void setObjectsVisible(const kldx::ObjectIdTable* ids, bool visible) override {
    for (auto& [id, object] : world_.objects) {
      if (!ids || std::find(ids->begin(), ids->end(), id) != ids->end()) object.visible = visible;
    }
  }

  // Logs the request and returns the given name; the world's object is not renamed and no
  // uniqueness rule is applied. A null name is logged as a placeholder, since a std::string cannot
  // be built from a null pointer.
  KUtils::CharString renameObject(int32_t id, const char* name, bool uniqueNameRule) override {
    renames.push_back({id, name ? name : "<none>", uniqueNameRule});
    return KUtils::CharString(name);
  }

  // A single material goes to every id. Otherwise ids and materials are paired by index, and at()
  // throws if the list is shorter than the table.
  void assignMaterials(const kldx::ObjectIdTable& ids, const std::vector<kldx::Material*>& list) override {
    for (int32_t i = 0; i < ids.count(); ++i) materials[ids[i]] = list.size() == 1 ? list[0] : list.at(i);
  }

  struct Rename {
    int32_t id;
    std::string name;
    bool unique;
  };

  FakeTransformTree tree;
  FakeGizmos gizmo;
  FakeCamera camera;
  int highlightUpdates = 0;
  std::vector<Rename> renames;
  std::map<int32_t, kldx::Material*> materials;

 private:
  FakeWorld& world_;
};

class FakeCore final : public kldx::CoreEditing {
 public:
  explicit FakeCore(FakeWorld& world) : fakeScene(world) {}

  kldx::SceneEditing& scene() override { return fakeScene; }

  // Edits the set directly, so a locked selection changes too and nothing is reported back.
  // Removal comes first, so an id found in both tables ends up selected.
  void changeSelection(const kldx::ObjectIdTable& removed, const kldx::ObjectIdTable& added) override {
    std::set<int32_t>& selected = fakeScene.tree.selection.selected;
    for (int32_t id : removed) selected.erase(id);
    for (int32_t id : added) selected.insert(id);
  }

  void resetAccumulation(uint32_t reasons, bool refreshGizmos, bool resetLightCache) override {
    resets.push_back({reasons, refreshGizmos, resetLightCache});
  }

  struct Reset {
    uint32_t reasons;
    bool refreshGizmos;
    bool resetLightCache;
  };

  FakeScene fakeScene;
  // One entry per call, in call order, so a test can check how often a reset was requested as well
  // as its arguments.
  std::vector<Reset> resets;
};

}  // namespace undo_test
