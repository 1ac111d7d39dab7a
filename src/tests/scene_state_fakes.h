/*
 * Keeps scene states, named sub-states and their contents in memory, so that a test can compare
 * them after each undo step. FakeModel holds the names and the scene states and owns a FakeStore,
 * which holds the live and stored contents, the flags and the last applied name of each kind.
 * Applying a sub-state goes from the model through applyStored to the store's write, and the live
 * contents are then set to match. Edits come in at the store, which calls back into the model when
 * a merge first modifies a kind.
 */
#pragma once
// The scene-state model and its sub-state store, in memory, following the
// model's contract closely enough to run the undo actions' whole round
// trips.

#include "undo_fake_values.h"

namespace undo_test {

class FakeModel;

class FakeStore final : public SubStatesManager {
 public:
  // Binds both references without using them, because FakeModel passes itself here while it is
  // still being constructed. The world has to outlive the store.
  FakeStore(FakeWorld& world, FakeModel& model) : world_(world), model_(model) {}

  SubStateType kindOfProperty(const kldx::Property& property) const override {
    return TestProperties::kindOf(property);
  }

  // Expects the property to hold its new value already, with the old one in `replaced`. A stored
  // sub-state without an entry gets the old value, so applying it later still restores it: on a
  // change from 1 to 2, a sub-state lacking the property gains 1, while one that holds 5 keeps 5.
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
      // An id missing from `from` has no earlier placement to hand down, so only the world and the
      // live contents take it.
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
  // Transforms, visibility and pivots are separate maps, so an object changes only in the parts
  // listed for it. An id the world lacks is added, with defaults for the rest. Updating the live
  // contents is left to the caller.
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

  // Has to be called before a Materials sub-state with stored assignments is applied, because
  // applyStored then calls through this pointer, which starts out null.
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
      // Only the flag changes: the scene, the current name and the last applied name stay.
      // Applying that last name again without edits then writes nothing to the scene and clears
      // the flag.
      store_.kindFlags[k] |= SubStatesManager::NoneCurrent;
      return;
    }
    applyStored(name, kind);
  }

  void storeSubState(const QString& name, SubStateType kind, const SubStateData& data, bool setLastApplied) override {
    // Logged before the reserved names are turned away, so a refused store shows up in `calls` as
    // well.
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
        // Under kCurrentStateName only the render options are stored, so applying that name does
        // not bring assignments back.
        if (name != kCurrentStateName) {
          stored.assignments[name] =
              std::make_shared<const TableOfModifiedMaterialAssignment>(*data.materialAssignments);
        }
        break;
      case SubStateType::None:
        return;
    }
    // Storing again under the current name replaces the contents without a second list entry; any
    // other name becomes current and is appended.
    if (name != currentSubStateName[k]) {
      currentSubStateName[k] = name;
      subStateNameList[k].append(name);
    }
    // Counts the scene as already showing these contents, so applying the name next writes nothing
    // unless the kind is Modified.
    if (setLastApplied) store_.lastApplied[k] = name;
  }

  void deleteSubState(const QString& name, SubStateType kind, bool switchToFirst) override {
    const std::size_t k = kindIndex(kind);
    if (subStateNameList[k].isEmpty()) return;
    // Runs before anything is erased, and goes to applyStored directly, so no apply request is
    // added to `calls`.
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
    // Extracting the node changes the key without copying the contents. With no entry under
    // `previous` nothing happens; if `name` is taken, insert keeps the entry there and the moved
    // one is dropped.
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
      // Reached for a name without stored contents too: the scene stays as it is, yet the name
      // counts as applied and Modified is cleared.
      store_.lastApplied[k] = name;
      store_.kindFlags[k] &= ~SubStatesManager::Modified;
    }
    currentSubStateName[k] = name;
    store_.kindFlags[k] &= ~SubStatesManager::NoneCurrent;
  }

  FakeStore store_;
  AppEditing* app_ = nullptr;
};

// Merges instead of replacing: live entries not named in `contents` keep their values. Empty
// contents return before the flag is touched, so they cause no refresh.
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
  // The UI is refreshed only when the kind turns modified: from a clear flag, the first merge
  // takes refreshCount from 0 to 1 and a second leaves it at 1. The flag also makes applyStored
  // write the last applied sub-state again.
  if (!(flags & Modified)) {
    flags |= Modified;
    model_.refreshUi();
  }
}

}  // namespace undo_test
