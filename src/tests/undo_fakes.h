#pragma once
// In-memory stand-ins for what the undo actions call: the application, the
// node graph, and the scene-state model with its sub-state store (the render
// core with its scene: core_editing_fakes.h). The scene-state fakes follow
// the model's contract closely enough to run the actions' whole round trips:
// property values live in real declared properties, object placements and
// material assignments in a small scene record.

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include <QString>
#include <QStringList>

#include "anim/camera_transition.h"
#include "app/editing/app_editing.h"
#include "graph/kldx_graph.h"
#include "props/kldx_property.h"
#include "props/kldx_property_desc.h"
#include "scene_states/scene_states_model.h"
#include "scene_states/sub_states_manager.h"
#include "undo/undo_clock.h"

inline void PrintTo(const QString& text, std::ostream* os) { *os << '"' << text.toStdString() << '"'; }

namespace undo_test {

class FakeClock final : public UndoClock {
 public:
  int64_t microseconds() const override { return now; }
  void setMs(int64_t ms) { now = ms * 1000; }
  void advanceMs(int64_t ms) { now += ms * 1000; }

  int64_t now = 0;
};

inline kldx::Variant floatValue(float f) {
  kldx::Variant v;
  v.setFloat(f);
  return v;
}

// The sub-state kinds under short names.
inline constexpr SubStateType kLights = SubStateType::Lights;
inline constexpr SubStateType kObjects = SubStateType::Objects;
inline constexpr SubStateType kMaterials = SubStateType::Materials;
inline constexpr SubStateType kEnvironment = SubStateType::Environment;

// The identity matrix with an offset along x.
inline KUtils::Transform translation(float x) {
  return std::bit_cast<KUtils::Transform>(std::array<float, 12>{1, 0, 0, 0, 1, 0, 0, 0, 1, x, 0, 0});
}

inline float offsetX(const KUtils::Transform& t) { return std::bit_cast<std::array<float, 12>>(t)[9]; }

inline kldx::ObjectIdTable ids(std::initializer_list<int32_t> list) {
  kldx::ObjectIdTable table;
  for (int32_t id : list) table.append(id);
  return table;
}

// A distinct material handle; the fakes never look behind it.
inline kldx::Material* material(uintptr_t n) { return reinterpret_cast<kldx::Material*>(n * alignof(std::max_align_t)); }

inline std::vector<int32_t> toVector(const kldx::ObjectIdTable& table) { return {table.begin(), table.end()}; }

inline SubStateValues values(std::initializer_list<std::pair<kldx::Property* const, float>> list) {
  SubStateValues result;
  for (const auto& [property, value] : list) result.emplace(property, floatValue(value));
  return result;
}

// Declared float properties of every sub-state kind, on one owner. A
// property's kind is its description's state categories minus one (0: none).
class TestProperties {
 public:
  TestProperties() {
    context_.group = registry_.newGroup("UndoTest");
    declare("light_intensity", "Intensity", SubStateType::Lights)->setModeTexts(2, "Luminance", " lm", nullptr);
    declare("light_size", "Size", SubStateType::Lights);
    declare("env_rotation", "Rotation", SubStateType::Environment);
    declare("post_exposure", "Exposure", SubStateType::PostProcessing);
    declare("mtl_gloss", "Gloss", SubStateType::Materials);
    declare("misc", "Misc", SubStateType::None);
    declare("debug_view", "Debug View", SubStateType::Lights)->flags = kldx::PropertyDesc::Transient;
    owner_.setGroup(context_.group);
    registry_.createProperties(context_.group, owner_.properties(), nullptr);
  }

  kldx::Property& operator[](const char* key) { return *owner_.properties().find(key); }

  static SubStateType kindOf(const kldx::Property& property) {
    const uint32_t categories = property.desc().stateCategories;
    return categories == 0 ? SubStateType::None : static_cast<SubStateType>(categories - 1);
  }

 private:
  kldx::PropertyDesc* declare(const char* key, const char* label, SubStateType kind) {
    context_.stateCategories = kind == SubStateType::None ? 0 : static_cast<uint32_t>(kind) + 1;
    return registry_.newProperty(context_, -1, key, floatValue(0.0f), label);
  }

  kldx::PropertyDescriptionsManager registry_;
  kldx::PropertyDescriptionsManager::NewPropertyContext context_;
  kldx::PropertyOwner owner_;
};

// What the scene holds besides property values.
struct FakeWorld {
  struct Object {
    KUtils::Transform transform{};
    KUtils::Vector pivot{};
    bool visible = true;
  };

  std::map<int32_t, Object> objects;
  TableOfModifiedMaterialAssignment assignments;  // the assignments in effect
};

class FakeModel;

class FakeStore final : public SubStatesManager {
 public:
  FakeStore(FakeWorld& world, FakeModel& model) : world_(world), model_(model) {}

  SubStateType kindOfProperty(const kldx::Property& property) const override {
    return TestProperties::kindOf(property);
  }

  void recordPropertyChange(kldx::Property& property, const kldx::Variant& replaced) override {
    const SubStateType kind = kindOfProperty(property);
    if (kind == SubStateType::None) return;
    const std::size_t k = kindIndex(kind);
    liveContents.values[k][&property] = property.value();
    for (auto& [name, values] : storedContents.values[k]) values.try_emplace(&property, replaced);
    recorded.push_back(&property);
  }

  void applyObjectTransforms(const ObjectPlacementMap& from, const ObjectPlacementMap& to) override {
    for (const auto& [id, placement] : to) {
      world_.objects[id].transform = placement.transform;
      world_.objects[id].pivot = placement.pivot;
      liveContents.objects.transforms[id] = placement.transform;
      liveContents.objects.pivots[id] = placement.pivot;
      const auto previous = from.find(id);
      if (previous == from.end()) continue;
      for (auto& [name, stored] : storedContents.objects) {
        stored.transforms.try_emplace(id, previous->second.transform);
        stored.pivots.try_emplace(id, previous->second.pivot);
      }
    }
  }

  void applyLiveContents(SubStateType kind) override {
    if (kind == SubStateType::Objects) {
      write(liveContents.objects);
    } else {
      write(liveContents.values[kindIndex(kind)]);
    }
  }

  void mergeAndApply(SubStateType kind, const SubStateContents& contents) override;

  // Blends are recorded, not carried out.
  struct Blend {
    QString from;
    QString to;
    float factor = 0.0f;
    SubStateType kind = SubStateType::None;
  };
  void blendSubStates(const QString& from, const QString& to, float factor, SubStateType kind) override {
    blends.push_back({from, to, factor, kind});
  }
  std::vector<Blend> blends;

  // Writing contents into the scene.
  void write(const SubStateValues& values) {
    for (const auto& [property, value] : values) property->setValue(value);
  }
  void write(const ObjectSubStateContents& objects) {
    for (const auto& [id, transform] : objects.transforms) world_.objects[id].transform = transform;
    for (const auto& [id, visible] : objects.visibility) world_.objects[id].visible = visible;
    for (const auto& [id, pivot] : objects.pivots) world_.objects[id].pivot = pivot;
  }

  std::vector<kldx::Property*> recorded;  // properties of recordPropertyChange, in call order

 private:
  FakeWorld& world_;
  FakeModel& model_;
};

class FakeModel final : public SceneStatesModel {
 public:
  explicit FakeModel(FakeWorld& world) : store_(world, *this) {}

  void setApp(AppEditing& app) { app_ = &app; }
  FakeStore& store() { return store_; }

  SubStatesManager& subStatesManager() override { return store_; }
  void refreshUi() override { ++refreshCount; }

  void applySceneState(int index) override {
    if (index < 0 || index >= static_cast<int>(sceneStates.size())) return;
    const SceneStateEntry state = sceneStates[index];
    currentSceneStateName = state.name;
    for (SubStateType kind : {SubStateType::Environment, SubStateType::Lights, SubStateType::Objects,
                              SubStateType::Materials, SubStateType::PostProcessing}) {
      applySubState(state.subStates.of(kind), kind);
    }
  }

  void applySubState(const QString& name, SubStateType kind) override {
    calls.push_back(QStringLiteral("apply %1 %2").arg(kindIndex(kind)).arg(name));
    const std::size_t k = kindIndex(kind);
    if (name == kNoSubStateName) {
      store_.kindFlags[k] |= SubStatesManager::NoneCurrent;
      return;
    }
    applyStored(name, kind);
  }

  void storeSubState(const QString& name, SubStateType kind, const SubStateData& data, bool setLastApplied) override {
    calls.push_back(QStringLiteral("store %1 %2").arg(kindIndex(kind)).arg(name));
    if (name == kOriginalSceneName || name == kSavedSceneName) return;
    const std::size_t k = kindIndex(kind);
    auto& stored = store_.storedContents;
    switch (kind) {
      case SubStateType::Lights:
        stored.values[k][name] = *data.lightValues;
        break;
      case SubStateType::Environment:
        stored.values[k][name] = *data.environmentValues;
        break;
      case SubStateType::PostProcessing:
        stored.values[k][name] = *data.postValues;
        break;
      case SubStateType::Objects:
        stored.objects[name] = {*data.objectTransforms, *data.objectVisibility, *data.objectPivots};
        break;
      case SubStateType::Materials:
        stored.values[k][name] = *data.materialRenderOptions;
        if (name != kCurrentStateName) {
          stored.assignments[name] =
              std::make_shared<const TableOfModifiedMaterialAssignment>(*data.materialAssignments);
        }
        break;
      case SubStateType::None:
        return;
    }
    if (name != currentSubStateName[k]) {
      currentSubStateName[k] = name;
      subStateNameList[k].append(name);
    }
    if (setLastApplied) store_.lastApplied[k] = name;
  }

  void deleteSubState(const QString& name, SubStateType kind, bool switchToFirst) override {
    const std::size_t k = kindIndex(kind);
    if (subStateNameList[k].isEmpty()) return;
    if (switchToFirst) applyStored(subStateNameList[k].first(), kind);
    auto& stored = store_.storedContents;
    stored.values[k].erase(name);
    if (kind == SubStateType::Objects) stored.objects.erase(name);
    if (kind == SubStateType::Materials) stored.assignments.erase(name);
    subStateNameList[k].removeAll(name);
    for (SceneStateEntry& state : sceneStates) {
      if (state.subStates.of(kind) == name) state.subStates.of(kind) = kNoSubStateName;
    }
  }

  void renameSubState(const QString& previous, const QString& name, SubStateType kind) override {
    const std::size_t k = kindIndex(kind);
    auto& stored = store_.storedContents;
    renameKey(stored.values[k], previous, name);
    renameKey(stored.objects, previous, name);
    renameKey(stored.assignments, previous, name);
    currentSubStateName[k] = name;
    const qsizetype at = subStateNameList[k].indexOf(previous);
    if (at >= 0) subStateNameList[k][at] = name;
    for (SceneStateEntry& state : sceneStates) {
      if (state.subStates.of(kind) == previous) state.subStates.of(kind) = name;
    }
    refreshUi();
  }

  SubStateNames subStateNames(int index) const override { return sceneStates.at(index).subStates; }

  QStringList sceneStateNames() const override {
    QStringList names;
    for (const SceneStateEntry& state : sceneStates) names.append(state.name);
    return names;
  }

  void insertSceneState(int index, const SubStateNames& names, const QString& name) override {
    sceneStates.insert(sceneStates.begin() + index, SceneStateEntry{name, names});
  }

  void removeSceneState(int index) override { sceneStates.erase(sceneStates.begin() + index); }

  void renameSceneState(const QString& previous, const QString& name) override {
    for (SceneStateEntry& state : sceneStates) {
      if (state.name == previous) {
        state.name = name;
        return;
      }
    }
  }

  void setSceneStateSubStates(int index, const SubStateNames& names) override {
    sceneStates.at(index).subStates = names;
  }

  int refreshCount = 0;
  // The sub-state requests in call order: "apply|store <kind> <name>".
  QStringList calls;

 private:
  template <class Map>
  static void renameKey(Map& map, const QString& previous, const QString& name) {
    auto node = map.extract(previous);
    if (node.empty()) return;
    node.key() = name;
    map.insert(std::move(node));
  }

  // Applies the stored contents of `name` unless it was applied last and the
  // kind holds no edits, then makes it current.
  void applyStored(const QString& name, SubStateType kind) {
    const std::size_t k = kindIndex(kind);
    const bool modified = store_.kindFlags[k] & SubStatesManager::Modified;
    if (name != store_.lastApplied[k] || modified) {
      auto& stored = store_.storedContents;
      if (kind == SubStateType::Objects) {
        if (const auto it = stored.objects.find(name); it != stored.objects.end()) {
          store_.write(it->second);
          store_.liveContents.objects = it->second;
        }
      } else {
        if (kind == SubStateType::Materials) {
          if (const auto it = stored.assignments.find(name); it != stored.assignments.end() && it->second) {
            app_->applyMaterialAssignments(*it->second);
          }
        }
        const auto it = stored.values[k].find(name);
        if (it != stored.values[k].end() && it->second != store_.liveContents.values[k]) {
          store_.write(it->second);
          store_.liveContents.values[k] = it->second;
        }
      }
      store_.lastApplied[k] = name;
      store_.kindFlags[k] &= ~SubStatesManager::Modified;
    }
    currentSubStateName[k] = name;
    store_.kindFlags[k] &= ~SubStatesManager::NoneCurrent;
  }

  FakeStore store_;
  AppEditing* app_ = nullptr;
};

inline void FakeStore::mergeAndApply(SubStateType kind, const SubStateContents& contents) {
  if (kind == SubStateType::Objects) {
    if (contents.objects.empty()) return;
    write(contents.objects);
    for (const auto& [id, t] : contents.objects.transforms) liveContents.objects.transforms[id] = t;
    for (const auto& [id, v] : contents.objects.visibility) liveContents.objects.visibility[id] = v;
    for (const auto& [id, p] : contents.objects.pivots) liveContents.objects.pivots[id] = p;
  } else {
    if (contents.values.empty()) return;
    write(contents.values);
    for (const auto& [property, value] : contents.values) liveContents.values[kindIndex(kind)][property] = value;
  }
  uint32_t& flags = kindFlags[kindIndex(kind)];
  if (!(flags & Modified)) {
    flags |= Modified;
    model_.refreshUi();
  }
}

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
