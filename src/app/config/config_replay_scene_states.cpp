/*
 * Stages the scene states and sub-states of a configuration and moves them into the program's
 * model in one step. Registering names, filling the content and resolving states change only the
 * staged data, while captures and the default states go straight to the model. Applying or
 * refreshing commits first, and the commit does its work once until a clear resets it. Name
 * lookups therefore consult both sides, and a state's index is given as it stands after the
 * commit.
 */
#include "app/config/config_replay_scene_states.h"

#include <QString>

#include <algorithm>
#include <memory>
#include <utility>

#include "kldx/render_log.h"
#include "scene_states/program_scene_states.h"

namespace {

// The reader's categories number the kinds alike.
SubStateType replayedKind(kldx::SubStateCategory category) { return static_cast<SubStateType>(category); }

QString replayedName(const std::string& name) { return QString::fromStdString(name); }

SubStateValues replayedValues(const kldx::SubStateValues& values) {
  SubStateValues out;
  for (const kldx::SubStateValue& value : values) {
    // Entries without a property are dropped; if a property occurs twice, the later value wins.
    if (value.property) out.insert_or_assign(value.property, value.value);
  }
  return out;
}

// Which kind each field of a state names, with the word of its warning.
struct ReplayedStateField {
  // A member pointer lets one loop read or rewrite the matching name in any state.
  std::string kldx::SceneStateEntry::*field;
  kldx::SubStateCategory category;
  const char* warning;
};
// Walked both when a state's names are checked and when they are copied to the model, so a kind
// without a row here would be neither checked nor copied.
constexpr ReplayedStateField kReplayedStateFields[] = {
    {&kldx::SceneStateEntry::environment, kldx::SubStateCategory::Environment, "Environment"},
    {&kldx::SceneStateEntry::lights, kldx::SubStateCategory::Lights, "Light"},
    {&kldx::SceneStateEntry::materials, kldx::SubStateCategory::Materials, "Material"},
    {&kldx::SceneStateEntry::objects, kldx::SubStateCategory::Objects, "Object"},
    {&kldx::SceneStateEntry::post, kldx::SubStateCategory::Post, "Post"}};

}  // namespace

void ReplayedSceneStates::clear() {
  staged = {};
  // Without this reset, content staged after the clear would be skipped by the next commit.
  committed = false;
  states.clear();
}

void ReplayedSceneStates::ensureOriginalScene() { states.addDefaultStates(); }

void ReplayedSceneStates::registerSubStateName(const std::string& name, kldx::SubStateCategory category) {
  std::vector<std::string>& names = staged.namesOf(category);
  // A repeated name leaves at once: the content already staged under it survives, and the name
  // stays listed once.
  if (std::find(names.begin(), names.end(), name) != names.end()) return;
  names.push_back(name);
  switch (category) {
    case kldx::SubStateCategory::Lights:
      // Indexing creates an empty entry, so a sub-state that turns out to have no content still
      // reaches the model.
      staged.lights[name];
      break;
    case kldx::SubStateCategory::Objects:
      staged.transforms[name];
      staged.visibility[name];
      staged.pivots[name];
      break;
    case kldx::SubStateCategory::Materials:
      // The map holds shared pointers, so indexing alone would leave a null one instead of an
      // empty list to fill.
      staged.materials[name] = std::make_shared<std::vector<kldx::MaterialAssignmentRecord>>();
      staged.materialOptions[name];
      break;
    case kldx::SubStateCategory::Post:
      staged.post[name];
      break;
    case kldx::SubStateCategory::Environment:
      staged.environment[name];
      break;
  }
}

void ReplayedSceneStates::captureSubState(const std::string& name, kldx::SubStateCategory category) {
  states.captureSubState(replayedName(name), replayedKind(category));
}

bool ReplayedSceneStates::holds(const std::string& name, kldx::SubStateCategory category) const {
  const std::vector<std::string>& names = staged.namesOf(category);
  // Staged names count before the commit has passed them on; captured ones are found in the
  // model's list below.
  if (std::find(names.begin(), names.end(), name) != names.end()) return true;
  return states.subStateNameList[kindIndex(replayedKind(category))].contains(replayedName(name));
}

void ReplayedSceneStates::resolveSubStates(const kldx::SceneStateEntry& state, bool atFront) {
  // Works on a copy, since names may be replaced. Only names known at this moment are found, so
  // sub-states must be registered or captured before the state that uses them.
  kldx::SceneStateEntry resolved = state;
  for (const ReplayedStateField& entry : kReplayedStateFields) {
    std::string& name = resolved.*entry.field;
    if (name != "NONE" && holds(name, entry.category)) continue;
    kldx::logWarning("%s sub-state \"%s\" in Scene-state \"%s\" is not defined, \"%s\" will be used instead.",
                     entry.warning, name.c_str(), state.name.c_str(), "NONE");
    name = "NONE";
  }
  // Putting C at the front of A, B gives C, A, B, which moves the indices of A and B up by one.
  staged.states.insert(atFront ? staged.states.begin() : staged.states.end(), std::move(resolved));
}

void ReplayedSceneStates::commit() {
  if (committed) return;
  committed = true;
  SubStatesManager::StoredContents& stored = states.store().storedContents;
  for (size_t category = 0; category < kldx::kSubStateCategories; ++category) {
    const SubStateType kind = replayedKind(static_cast<kldx::SubStateCategory>(category));
    QStringList& names = states.subStateNameList[kindIndex(kind)];
    for (const std::string& name : staged.names[category]) {
      // A name the model lists already, for instance from a capture, is not added again.
      if (!names.contains(replayedName(name))) names.append(replayedName(name));
    }
  }
  const auto storeValues = [&stored](SubStateType kind, const std::map<std::string, kldx::SubStateValues>& values) {
    // Content stored under the same name is replaced, so the staged values win over those the
    // model held.
    for (const auto& [name, content] : values)
      stored.values[kindIndex(kind)].insert_or_assign(replayedName(name), replayedValues(content));
  };
  storeValues(SubStateType::Lights, staged.lights);
  storeValues(SubStateType::PostProcessing, staged.post);
  storeValues(SubStateType::Environment, staged.environment);
  storeValues(SubStateType::Materials, staged.materialOptions);
  // Goes by the registered names, not by one of the three maps; a part missing from a map is
  // created empty by the indexing.
  for (const std::string& name : staged.namesOf(kldx::SubStateCategory::Objects))
    stored.objects.insert_or_assign(replayedName(name),
                                    ObjectSubStateContents{staged.transforms[name], staged.visibility[name],
                                                           staged.pivots[name]});
  for (const auto& [name, records] : staged.materials) {
    TableOfModifiedMaterialAssignment table;
    // A null list still stores an empty table under the name.
    if (records) {
      for (const kldx::MaterialAssignmentRecord& record : *records)
        table.append({record.objectId, record.direct, record.assigned});
    }
    states.store().setMaterialAssignments(replayedName(name), table, true);
  }
  for (const kldx::SceneStateEntry& state : staged.states) {
    SubStateNames names;
    for (const ReplayedStateField& entry : kReplayedStateFields)
      names.of(replayedKind(entry.category)) = replayedName(state.*entry.field);
    // Appended in staged order behind the states the model has already; the index lookup below
    // counts on exactly this.
    states.sceneStates.push_back({replayedName(state.name), names});
  }
}

int ReplayedSceneStates::indexOfSceneState(const std::string& name) const {
  const auto found = std::find_if(staged.states.begin(), staged.states.end(),
                                  [&name](const kldx::SceneStateEntry& state) { return state.name == name; });
  // With 1 state in the model and 3 staged, the second staged one gets 1 + 1 = 2, its position
  // once committed. After the commit the model alone is asked, or the staged states would be
  // counted twice.
  if (!committed && found != staged.states.end())
    return static_cast<int>(states.sceneStates.size()) + static_cast<int>(found - staged.states.begin());
  return states.indexOfSceneState(replayedName(name));
}

void ReplayedSceneStates::applySceneState(int index) {
  // The index may refer to a state that is still only staged, so the model must receive it first.
  commit();
  states.applySceneState(index);
}

void ReplayedSceneStates::applySubState(const std::string& name, kldx::SubStateCategory category) {
  commit();
  states.applySubState(replayedName(name), replayedKind(category));
}

void ReplayedSceneStates::refreshUi() {
  commit();
  states.refreshUi();
}
