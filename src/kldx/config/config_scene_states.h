#pragma once
// The scene states and their sub-states ("scene_states"): the captured
// content of every sub-state of the five categories (lights, objects,
// materials, post-processing, environment), every scene state, and which
// state and sub-states were current.

#include <rapidjson/document.h>

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "kldx/config/config_lights.h"
#include "kldx/config/config_materials.h"
#include "kldx/config/config_object_refs.h"
#include "kldx/config/json_helpers.h"
#include "kutils/maths/vector.h"
#include "props/kldx_variant.h"

namespace kldx {

class Property;
class PropertyList;

enum class SubStateCategory : int32_t { Lights = 0, Objects = 1, Materials = 2, Post = 3, Environment = 4 };
inline constexpr size_t kSubStateCategories = 5;

// One stored property value; a store keeps each property once, in the
// order first set.
struct SubStateValue {
  Property* property = nullptr;
  Variant value;
};
using SubStateValues = std::vector<SubStateValue>;
// Sets or replaces the value of a property.
void setSubStateValue(SubStateValues& values, Property& property, const Variant& value);

// A scene state: its name and the sub-state it takes of each category. The
// same record holds the current names.
struct SceneStateEntry {
  std::string name;
  std::string environment;
  std::string lights;
  std::string materials;
  std::string objects;
  std::string post;
  friend bool operator==(const SceneStateEntry&, const SceneStateEntry&) = default;
};

// The scene-state model's content: per category its sub-state names in
// creation order, the stores by sub-state name, the states and the current
// names. Maps keyed by object id iterate in ascending id.
struct SceneStatesContent {
  std::array<std::vector<std::string>, kSubStateCategories> names;
  std::map<std::string, SubStateValues> lights;
  std::map<std::string, std::map<int32_t, KUtils::Transform>> transforms;
  std::map<std::string, std::map<int32_t, bool>> visibility;
  std::map<std::string, std::map<int32_t, KUtils::Vector>> pivots;
  std::map<std::string, std::shared_ptr<std::vector<MaterialAssignmentRecord>>> materials;
  std::map<std::string, SubStateValues> materialOptions;
  std::map<std::string, SubStateValues> post;
  std::map<std::string, SubStateValues> environment;
  std::vector<SceneStateEntry> states;
  SceneStateEntry current;

  std::vector<std::string>& namesOf(SubStateCategory category) { return names[static_cast<size_t>(category)]; }
  const std::vector<std::string>& namesOf(SubStateCategory category) const {
    return names[static_cast<size_t>(category)];
  }
};

// The scene-state model as the reader drives it; the model keeps its
// content in `content()`.
class SceneStateModelEditing {
 public:
  virtual SceneStatesContent& content() = 0;
  // Drops every state, sub-state and current name.
  virtual void clear() = 0;
  // Captures the present scene as the "ORIGINAL SCENE" sub-states and state.
  virtual void ensureOriginalScene() = 0;
  // Appends a name the category lacks, with an empty entry in each of its
  // stores.
  virtual void registerSubStateName(const std::string& name, SubStateCategory category) = 0;
  // Captures the present settings of the category under the name, which
  // becomes current.
  virtual void captureSubState(const std::string& name, SubStateCategory category) = 0;
  // Appends the state (or puts it first), each sub-state no store holds
  // replaced by "NONE" with a warning.
  virtual void resolveSubStates(const SceneStateEntry& state, bool atFront) = 0;
  // The first state of the name; -1 for none.
  virtual int indexOfSceneState(const std::string& name) const = 0;
  // Makes the state current and applies its sub-states; -1 applies nothing.
  virtual void applySceneState(int index) = 0;
  virtual void applySubState(const std::string& name, SubStateCategory category) = 0;
  virtual void refreshUi() = 0;

 protected:
  ~SceneStateModelEditing() = default;
};

// Which light owns a stored property.
class SubStatePropertyOwners {
 public:
  // The light object owning the property; none for an option.
  virtual std::optional<int32_t> owningLight(const Property& property) const = 0;
  virtual bool isSunLight(int32_t objectId) const = 0;

 protected:
  ~SubStatePropertyOwners() = default;
};

// Adds "scene_states" when the content has a state or a sub-state name.
void addSceneStatesSection(rapidjson::Value& doc, const SceneStatesContent& content,
                           const SubStatePropertyOwners& owners, const SceneMaterialCatalog& catalog,
                           const SceneObjectDirectory& objects, JsonAllocator& allocator);

// What the reader resolves against: the option lists, the lights, the
// material indices.
struct SceneStateReading {
  PropertyList& postOptions;
  PropertyList& rendererOptions;
  const SceneLightAccess& lights;
  const SceneObjectDirectory& objects;
  const MaterialIndexMap& materials;
  const SceneMaterialCatalog& catalog;
  int version;
};

// Replaces the model's content with the document's; without "scene_states"
// the model holds the present scene as its "ORIGINAL SCENE".
void loadSceneStatesSection(const rapidjson::Value& doc, SceneStateModelEditing& model,
                            const SceneStateReading& reading, ObjectRefFinder& finder,
                            const std::function<void(std::string&)>& mapLegacyName);

}  // namespace kldx
