#include "scene_states/program_scene_states.h"

#include <algorithm>
#include <utility>

#include "undo/sub_state_contents.h"

namespace {

// The order in which a scene state's sub-states are applied and saved.
constexpr SubStateType kApplyOrder[] = {SubStateType::Environment, SubStateType::Lights, SubStateType::Objects,
                                        SubStateType::Materials, SubStateType::PostProcessing};
// The order of the member lists, in which whole-model operations go.
constexpr SubStateType kListOrder[] = {SubStateType::Lights, SubStateType::Environment, SubStateType::Objects,
                                       SubStateType::Materials, SubStateType::PostProcessing};

}  // namespace

ProgramSceneStates::ProgramSceneStates(std::function<void()> refreshViews)
    : store_([this] { refreshUi(); }), refreshViews_(std::move(refreshViews)) {}

void ProgramSceneStates::refreshUi() {
  if (refreshViews_) refreshViews_();
}

void ProgramSceneStates::applySceneState(int index) {
  if (index >= 0 && index < static_cast<int>(sceneStates.size())) {
    const SceneStateEntry state = sceneStates[static_cast<std::size_t>(index)];
    currentSceneStateName = state.name;
    for (SubStateType kind : kApplyOrder) applySubState(state.subStates.of(kind), kind);
  }
  if (sceneStateApplied_) sceneStateApplied_();
}

void ProgramSceneStates::applySceneStateByName(const QString& name) { applySceneState(indexOfSceneState(name)); }

int ProgramSceneStates::indexOfSceneState(const QString& name) const {
  const auto found = std::ranges::find(sceneStates, name, &SceneStateEntry::name);
  return found == sceneStates.end() ? -1 : static_cast<int>(found - sceneStates.begin());
}

void ProgramSceneStates::applySubState(const QString& name, SubStateType kind) {
  if (name != kNoSubStateName && subStateChosen_) subStateChosen_(name, kind);
  if (kind == SubStateType::None) return;
  const std::size_t k = kindIndex(kind);
  uint32_t& flags = store_.kindFlags[k];
  if (name == kNoSubStateName) {
    // The kind keeps its contents and its current name.
    if (flags & SubStatesManager::NoneCurrent) return;
    flags |= SubStatesManager::NoneCurrent;
    refreshUi();
    return;
  }
  store_.applySubState(name, kind);
  currentSubStateName[k] = name;
  if (flags & SubStatesManager::NoneCurrent) {
    flags &= ~SubStatesManager::NoneCurrent;
    refreshUi();
  }
}

void ProgramSceneStates::storeSubState(const QString& name, SubStateType kind, const SubStateData& data,
                                       bool setLastApplied) {
  if (kind == SubStateType::None || isReservedSceneName(name)) return;
  const std::size_t k = kindIndex(kind);
  const QString old = currentSubStateName[k];
  auto& stored = store_.storedContents;
  const auto copy = [](const auto* source) { return source ? *source : std::remove_cvref_t<decltype(*source)>{}; };
  switch (kind) {
    case SubStateType::Lights:
      stored.values[k].insert_or_assign(name, copy(data.lightValues));
      break;
    case SubStateType::Environment:
      stored.values[k].insert_or_assign(name, copy(data.environmentValues));
      break;
    case SubStateType::PostProcessing:
      stored.values[k].insert_or_assign(name, copy(data.postValues));
      break;
    case SubStateType::Objects:
      stored.objects.insert_or_assign(name, ObjectSubStateContents{copy(data.objectTransforms),
                                                                   copy(data.objectVisibility), copy(data.objectPivots)});
      break;
    case SubStateType::Materials:
      store_.setMaterialAssignments(name, copy(data.materialAssignments), name != old);
      stored.values[k].insert_or_assign(name, copy(data.materialRenderOptions));
      break;
    case SubStateType::None:
      return;
  }
  if (name != old) {
    currentSubStateName[k] = name;
    subStateNameList[k].append(name);
  }
  if (setLastApplied) store_.lastApplied[k] = name;
}

void ProgramSceneStates::deleteSubState(const QString& name, SubStateType kind, bool switchToFirst) {
  if (kind == SubStateType::None) return;
  const std::size_t k = kindIndex(kind);
  QStringList& names = subStateNameList[k];
  if (names.isEmpty()) return;
  if (switchToFirst) {
    currentSubStateName[k] = names.first();
    store_.applySubState(names.first(), kind);
  }
  store_.deleteSubState(name, kind);
  names.removeOne(name);
  for (SceneStateEntry& state : sceneStates) {
    if (state.subStates.of(kind) == name) state.subStates.of(kind) = kNoSubStateName;
  }
}

void ProgramSceneStates::renameSubState(const QString& previous, const QString& name, SubStateType kind) {
  if (kind == SubStateType::None) return;
  const std::size_t k = kindIndex(kind);
  store_.renameSubState(previous, name, kind);
  currentSubStateName[k] = name;
  QStringList& names = subStateNameList[k];
  if (const qsizetype at = names.indexOf(previous); at >= 0) names[at] = name;
  for (SceneStateEntry& state : sceneStates) {
    if (state.subStates.of(kind) == previous) state.subStates.of(kind) = name;
  }
  refreshUi();
}

SubStateNames ProgramSceneStates::subStateNames(int index) const {
  return sceneStates.at(static_cast<std::size_t>(index)).subStates;
}

QStringList ProgramSceneStates::sceneStateNames() const {
  QStringList names;
  for (const SceneStateEntry& state : sceneStates) names.append(state.name);
  return names;
}

void ProgramSceneStates::insertSceneState(int index, const SubStateNames& names, const QString& name) {
  sceneStates.insert(sceneStates.begin() + index, SceneStateEntry{name, names});
}

void ProgramSceneStates::removeSceneState(int index) { sceneStates.erase(sceneStates.begin() + index); }

void ProgramSceneStates::renameSceneState(const QString& previous, const QString& name) {
  const auto found = std::ranges::find(sceneStates, previous, &SceneStateEntry::name);
  if (found != sceneStates.end()) found->name = name;
}

void ProgramSceneStates::setSceneStateSubStates(int index, const SubStateNames& names) {
  sceneStates.at(static_cast<std::size_t>(index)).subStates = names;
}

void ProgramSceneStates::captureSubState(const QString& name, SubStateType kind) {
  if (kind == SubStateType::None) return;
  const std::size_t k = kindIndex(kind);
  store_.captureSubState(name, kind);
  currentSubStateName[k] = name;
  if (!subStateNameList[k].contains(name)) subStateNameList[k].append(name);
}

void ProgramSceneStates::clear() {
  sceneStates.clear();
  currentSceneStateName.clear();
  for (SubStateType kind : kListOrder) {
    subStateNameList[kindIndex(kind)].clear();
    currentSubStateName[kindIndex(kind)].clear();
  }
  store_.clear();
}

void ProgramSceneStates::addDefaultStates() {
  for (SubStateType kind : kListOrder) {
    if (!subStateNameList[kindIndex(kind)].contains(kOriginalSceneName)) captureSubState(kOriginalSceneName, kind);
  }
  if (indexOfSceneState(kOriginalSceneName) < 0) {
    SubStateNames names;
    for (SubStateType kind : kListOrder) names.of(kind) = kOriginalSceneName;
    insertSceneState(0, names, kOriginalSceneName);
  }
  refreshUi();
}

void ProgramSceneStates::storeCurrentChanges() {
  for (SubStateType kind : kApplyOrder) {
    const std::size_t k = kindIndex(kind);
    if (store_.kindFlags[k] & SubStatesManager::Modified) {
      captureSubState(kSavedSceneName, kind);
    } else if (currentSubStateName[k] != kSavedSceneName) {
      deleteSubState(kSavedSceneName, kind, false);
    }
  }
  SubStateNames names;
  for (SubStateType kind : kListOrder) names.of(kind) = currentSubStateName[kindIndex(kind)];
  if (const int saved = indexOfSceneState(kSavedSceneName); saved >= 0) {
    setSceneStateSubStates(saved, names);
  } else {
    const int at = std::min(1, static_cast<int>(sceneStates.size()));
    insertSceneState(at, names, kSavedSceneName);
    if (sceneStateInserted_) sceneStateInserted_(at);
  }
  applySceneStateByName(kSavedSceneName);
  refreshUi();
}
