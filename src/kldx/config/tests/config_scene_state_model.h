/*
 * Keeps scene states and their sub-states in plain containers behind the editing interface that
 * the configuration reader drives. A scene state refers to one sub-state of each category by name,
 * and registering a name creates the empty records that such a reference needs. Sub-states
 * therefore have to be registered before the states using them are resolved, or the references
 * turn into "NONE". Clearing, adding the original scene, capturing, applying and refreshing are
 * also logged as text in `calls`.
 */
#pragma once
// A scene-state model for the configuration tests and the fuzz target: its
// content, and what the reader asked of it, in order.

#include <algorithm>
#include <map>
#include <optional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "kldx/config/config_scene_states.h"
#include "kldx/lights/light_properties.h"
#include "props/kldx_property.h"
#include "kldx/render_log.h"

namespace kldx::config_test {

inline constexpr const char* kOriginal = "ORIGINAL SCENE";

// The light among `lights` whose properties hold `property`.
inline std::optional<int32_t> lightOwning(const std::map<int32_t, std::unique_ptr<LightPropertyOwner>>& lights,
                                          const Property& property) {
  // Properties are compared by address, since different lights can hold properties with the same
  // key. Each map entry must hold a light with a property list, as both are dereferenced
  // unchecked.
  for (const auto& [id, light] : lights) {
    const PropertyList& list = *light->properties();
    for (int i = 0; i < list.count(); ++i) {
      if (list.at(i) == &property) return id;
    }
  }
  return std::nullopt;
}

struct FakeSceneStateModel final : SceneStateModelEditing {
  SceneStatesContent data;
  std::vector<std::string> calls;

  SceneStatesContent& content() override { return data; }
  void clear() override {
    // Only the content is reset; `calls` keeps what was logged before, so the order of the whole
    // read stays visible.
    data = {};
    calls.push_back("clear");
  }
  void ensureOriginalScene() override {
    calls.push_back("original scene");
    // The casts rely on the categories being numbered from 0 without gaps.
    for (size_t category = 0; category < kSubStateCategories; ++category) {
      registerSubStateName(kOriginal, static_cast<SubStateCategory>(category));
    }
    // The six strings are the name of the state and its five sub-states. The state goes to the
    // front, so it gets index 0 and those already there move up by one. A second call would insert
    // it again, although the names are registered once.
    data.states.insert(data.states.begin(), {kOriginal, kOriginal, kOriginal, kOriginal, kOriginal, kOriginal});
  }
  void registerSubStateName(const std::string& name, SubStateCategory category) override {
    std::vector<std::string>& names = data.namesOf(category);
    // A known name returns early, so registering it again neither duplicates it nor replaces
    // records already filled.
    if (std::find(names.begin(), names.end(), name) != names.end()) return;
    names.push_back(name);
    switch (category) {
      // Indexing a map creates an empty entry when the name is missing and leaves an existing one
      // alone.
      case SubStateCategory::Lights: data.lights[name]; break;
      case SubStateCategory::Objects:
        data.transforms[name];
        data.visibility[name];
        data.pivots[name];
        break;
      case SubStateCategory::Materials:
        // Assigned rather than just indexed, because indexing alone would leave a null pointer
        // instead of an empty list.
        data.materials[name] = std::make_shared<std::vector<MaterialAssignmentRecord>>();
        data.materialOptions[name];
        break;
      case SubStateCategory::Post: data.post[name]; break;
      case SubStateCategory::Environment: data.environment[name]; break;
    }
  }
  // Nothing is taken from a scene here: the request is logged and the name gets empty records.
  void captureSubState(const std::string& name, SubStateCategory category) override {
    calls.push_back("capture " + name + " " + std::to_string(static_cast<int>(category)));
    registerSubStateName(name, category);
  }
  bool holds(const std::string& name, SubStateCategory category) const {
    switch (category) {
      case SubStateCategory::Lights: return data.lights.count(name) > 0;
      case SubStateCategory::Objects:
        // A name found in one of the three maps is enough.
        return data.transforms.count(name) + data.visibility.count(name) + data.pivots.count(name) > 0;
      case SubStateCategory::Materials: return data.materials.count(name) > 0;
      case SubStateCategory::Post: return data.post.count(name) > 0;
      case SubStateCategory::Environment: return data.environment.count(name) > 0;
    }
    return false;
  }
  void resolveSubStates(const SceneStateEntry& state, bool atFront) override {
    // The changes are made on a copy, so the caller's state keeps its original names.
    SceneStateEntry resolved = state;
    const std::pair<std::string SceneStateEntry::*, SubStateCategory> fields[] = {
        {&SceneStateEntry::environment, SubStateCategory::Environment},
        {&SceneStateEntry::lights, SubStateCategory::Lights},
        {&SceneStateEntry::materials, SubStateCategory::Materials},
        {&SceneStateEntry::objects, SubStateCategory::Objects},
        {&SceneStateEntry::post, SubStateCategory::Post}};
    for (const auto& [field, category] : fields) {
      // "NONE" gets no special treatment: unless it is registered itself, it is warned about and
      // set to "NONE" again.
      if (holds(resolved.*field, category)) continue;
      logWarning("Sub-state \"%s\" in Scene-state \"%s\" is not defined", (resolved.*field).c_str(),
                 state.name.c_str());
      resolved.*field = "NONE";
    }
    // Inserting at the front reverses the order of repeated calls: A and then B ends up as B, A.
    data.states.insert(atFront ? data.states.begin() : data.states.end(), resolved);
  }
  // Gives the first match when names repeat, and -1 when there is none.
  int indexOfSceneState(const std::string& name) const override {
    for (size_t i = 0; i < data.states.size(); ++i) {
      if (data.states[i].name == name) return static_cast<int>(i);
    }
    return -1;
  }
  void applySceneState(int index) override {
    calls.push_back("state " + std::to_string(index));
    // A negative index, such as the -1 of a failed lookup, is logged but leaves the current state
    // as it was. Other indices must be below the number of states.
    if (index >= 0) data.current = data.states[static_cast<size_t>(index)];
  }
  void applySubState(const std::string& name, SubStateCategory category) override {
    calls.push_back("sub-state " + name + " " + std::to_string(static_cast<int>(category)));
    // Indexed by the number of the category, so the order must follow the enum: 0 selects the
    // lights and 4 the environment.
    std::string SceneStateEntry::*const fields[] = {&SceneStateEntry::lights, &SceneStateEntry::objects,
                                                     &SceneStateEntry::materials, &SceneStateEntry::post,
                                                     &SceneStateEntry::environment};
    // Replaces one reference of the current state without checking that the name is registered;
    // the stored states do not change.
    data.current.*fields[static_cast<size_t>(category)] = name;
  }
  void refreshUi() override { calls.push_back("refresh"); }
};

}  // namespace kldx::config_test
