#pragma once
// In-memory stand-ins for what the undo actions call: the application and
// the scene-state world of one test; the scene-state model with its
// sub-state store is in scene_state_fakes.h, the values they are written
// in in undo_fake_values.h (the render core with its scene:
// core_editing_fakes.h). Property values live in real declared properties,
// object placements and material assignments in a small scene record.

#include "scene_state_fakes.h"

namespace undo_test {

class FakeApp final : public AppEditing {
 public:
  FakeApp(FakeModel& model, FakeWorld& world) : model_(model), world_(world) { model.setApp(*this); }

  SceneStatesModel& sceneStatesModel() override { return model_; }
  void collectModifiedMaterialAssignments(TableOfModifiedMaterialAssignment& table) override {
    table = world_.assignments;
  }
  void applyMaterialAssignments(const TableOfModifiedMaterialAssignment& table) override {
    world_.assignments = table;
  }
  const ObjectPlacementMap& moveSnapshot() const override { return snapshot; }

  void gui_updateSelection(const kldx::ObjectIdTable& removed, const kldx::ObjectIdTable& added) override {
    selectionUpdates.push_back({toVector(removed), toVector(added)});
  }
  void gui_updateVisibility(const kldx::ObjectIdTable* ids, bool visible) override {
    visibilityUpdates.push_back({ids ? toVector(*ids) : std::vector<int32_t>{-1}, visible});
  }
  void markObjectsMoved(const kldx::ObjectIdTable* ids) override { moved.push_back(ids ? toVector(*ids) : kEverySelected); }
  void markPivotsMoved(const kldx::ObjectIdTable* ids) override {
    pivotsMoved.push_back(ids ? toVector(*ids) : kEverySelected);
  }
  // What a call without a list records.
  inline static const std::vector<int32_t> kEverySelected{-1};
  void onMaterialAssignmentApplied(const kldx::ObjectIdTable& ids, const std::vector<kldx::Material*>& materials,
                                   const std::vector<KUtils::CharString>& names) override {
    materialUpdates.push_back({toVector(ids), materials, names});
  }
  void onObjectRenamed(int32_t id) override { renamed.push_back(id); }

  struct SelectionUpdate {
    std::vector<int32_t> removed;
    std::vector<int32_t> added;
  };
  struct VisibilityUpdate {
    std::vector<int32_t> ids;  // {-1}: every object
    bool visible;
  };
  struct MaterialUpdate {
    std::vector<int32_t> ids;
    std::vector<kldx::Material*> materials;
    std::vector<KUtils::CharString> names;
  };

  ObjectPlacementMap snapshot;
  std::vector<SelectionUpdate> selectionUpdates;
  std::vector<VisibilityUpdate> visibilityUpdates;
  std::vector<std::vector<int32_t>> moved;
  std::vector<std::vector<int32_t>> pivotsMoved;
  std::vector<MaterialUpdate> materialUpdates;
  std::vector<int32_t> renamed;

 private:
  FakeModel& model_;
  FakeWorld& world_;
};

// The scene-state world of one test: properties, scene, model and app.
struct SceneStatesFixture {
  // As after loading a scene: every kind at the scene's own values.
  SceneStatesFixture() { model.currentSubStateName.fill(kOriginalSceneName); }

  // Adds a stored sub-state to the kind's list (not current).
  void addStored(SubStateType kind, const QString& name, const SubStateContents& contents = {}) {
    const std::size_t k = kindIndex(kind);
    auto& stored = model.store().storedContents;
    if (kind == SubStateType::Objects) {
      stored.objects[name] = contents.objects;
    } else {
      stored.values[k][name] = contents.values;
    }
    if (kind == SubStateType::Materials) {
      stored.assignments[name] = std::make_shared<const TableOfModifiedMaterialAssignment>(contents.assignments);
    }
    model.subStateNameList[k].append(name);
  }

  void addStored(SubStateType kind, const QString& name, const SubStateValues& values) {
    SubStateContents contents;
    contents.values = values;
    addStored(kind, name, contents);
  }

  // An edit the user made since the kind's sub-state was applied.
  void edit(kldx::Property& property, float value) {
    const kldx::Variant replaced = property.value();
    property.setValue(floatValue(value));
    model.store().recordPropertyChange(property, replaced);
    model.store().kindFlags[kindIndex(TestProperties::kindOf(property))] |= SubStatesManager::Modified;
  }

  bool modified(SubStateType kind) {
    return model.store().kindFlags[kindIndex(kind)] & SubStatesManager::Modified;
  }

  const QStringList& names(SubStateType kind) { return model.subStateNameList[kindIndex(kind)]; }
  const QString& current(SubStateType kind) { return model.currentSubStateName[kindIndex(kind)]; }

  TestProperties props;
  FakeWorld world;
  FakeModel model{world};
  FakeApp app{model, world};
};

inline float floatOf(const kldx::Property& property) { return property.value().asFloat(); }

}  // namespace undo_test
