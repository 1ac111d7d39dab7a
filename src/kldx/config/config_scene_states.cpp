/*
 * Converts scene states and their named sub-states between the model and the "scene_states"
 * section. A sub-state is a name in a category's list plus values in one or more stores keyed by
 * that name, and the file spreads it over arrays in the same way. Saving walks the name lists and
 * looks each name up in the stores; loading clears the model, fills the stores array by array,
 * then reads the states that refer to them and lastly applies the current selection. Names from
 * the file pass through the legacy mapping before they are used as keys, so that all parts agree
 * on them.
 */
#include "kldx/config/config_scene_states.h"

#include <algorithm>

#include "kldx/config/config_changes.h"
#include "kldx/config/config_member_reader.h"
#include "kldx/config/config_property_values.h"
#include "kldx/lights/sun_light.h"
#include "kldx/render_log.h"
#include "props/kldx_property.h"
#include "props/kldx_property_desc.h"

namespace kldx {

namespace {

// Environment name given to states that lack one, and to the environment captured when the file
// has no environment array.
constexpr const char* kOriginalSceneState = "ORIGINAL SCENE";

// The six names of a state entry, in the file's order.
struct SceneStateKey {
  const char* member;
  std::string SceneStateEntry::*field;
};
// One table drives writing and reading, so a member name cannot differ between the two. The reader
// recognises the environment entry by its field pointer.
constexpr SceneStateKey kSceneStateKeys[] = {
    {"scene_state_name", &SceneStateEntry::name},
    {"environment_sub_state_name", &SceneStateEntry::environment},
    {"lights_sub_state_name", &SceneStateEntry::lights},
    {"materials_sub_state_name", &SceneStateEntry::materials},
    {"obj_sub_state_name", &SceneStateEntry::objects},
    {"post_sub_state_name", &SceneStateEntry::post},
};

// StringRef keeps a pointer to the member name without copying it, so `name` must outlive the
// document; the callers pass literals. The text itself is copied. Empty text adds no member, which
// the reader treats like a missing name.
void addSceneStateText(rapidjson::Value& object, const char* name, const std::string& text,
                       JsonAllocator& allocator) {
  if (!text.empty()) object.AddMember(rapidjson::StringRef(name), rapidjson::Value(text.c_str(), allocator), allocator);
}

rapidjson::Value sceneStateEntryObject(const SceneStateEntry& entry, JsonAllocator& allocator) {
  rapidjson::Value object(rapidjson::kObjectType);
  for (const SceneStateKey& key : kSceneStateKeys) addSceneStateText(object, key.member, entry.*key.field, allocator);
  return object;
}

// An item's "common" with its name.
rapidjson::Value subStateItem(const std::string& name, JsonAllocator& allocator) {
  // An empty name leaves "common" as an empty object, and the reader skips an item like that.
  rapidjson::Value common(rapidjson::kObjectType);
  addSceneStateText(common, "name", name, allocator);
  rapidjson::Value item(rapidjson::kObjectType);
  item.AddMember("common", common, allocator);
  return item;
}

rapidjson::Value subStateValuesObject(const SubStateValues& values, JsonAllocator& allocator) {
  rapidjson::Value object(rapidjson::kObjectType);
  // Each property's descriptor writes its own member, so the entry's property pointer must not be
  // null.
  for (const SubStateValue& entry : values) entry.property->desc().valueToJSON(object, allocator, entry.value);
  return object;
}

// Returns a pointer into the store, or null when the name has no entry. Unlike operator[], it
// works on a const map and inserts nothing.
template <typename Store>
const typename Store::mapped_type* subStateEntry(const Store& store, const std::string& name) {
  const auto found = store.find(name);
  return found != store.end() ? &found->second : nullptr;
}

// Writes an array with one item per name, in the order of the name list. Values owned by a sun
// light go into a separate "sun" object, because the reader resolves them through the light's
// property list and the rest through an option list.
void addPropertySubStates(rapidjson::Value& section, const char* member, const std::vector<std::string>& names,
                          const std::map<std::string, SubStateValues>& store, const SubStatePropertyOwners& owners,
                          const SceneObjectDirectory& objects, JsonAllocator& allocator) {
  rapidjson::Value array(rapidjson::kArrayType);
  for (const std::string& name : names) {
    const SubStateValues* values = subStateEntry(store, name);
    // A category's names can serve several stores, so a name may have no entry in this one; it
    // then gets no item in this array.
    if (!values) continue;
    SubStateValues options;
    SubStateValues sun;
    std::optional<int32_t> sunLight;
    for (const SubStateValue& entry : *values) {
      const std::optional<int32_t> light = owners.owningLight(*entry.property);
      if (light && owners.isSunLight(*light)) {
        sunLight = light;
        sun.push_back(entry);
      } else {
        options.push_back(entry);
      }
    }
    rapidjson::Value item = subStateItem(name, allocator);
    // "properties" is written even when it is empty, whereas "sun" appears when at least one sun
    // value was found.
    item.AddMember("properties", subStateValuesObject(options, allocator), allocator);
    if (sunLight) {
      rapidjson::Value sunObject(rapidjson::kObjectType);
      addObjectIdMember(sunObject, *sunLight, objects, allocator);
      sunObject.AddMember("properties", subStateValuesObject(sun, allocator), allocator);
      item.AddMember("sun", sunObject, allocator);
    }
    array.PushBack(item, allocator);
  }
  section.AddMember(rapidjson::StringRef(member), array, allocator);
}

// Regroups the flat value list of each light sub-state by owning light, giving one element per
// light with its reference and its properties.
void addLightSubStates(rapidjson::Value& section, const SceneStatesContent& content,
                       const SubStatePropertyOwners& owners, const SceneObjectDirectory& objects,
                       JsonAllocator& allocator) {
  rapidjson::Value array(rapidjson::kArrayType);
  for (const std::string& name : content.namesOf(SubStateCategory::Lights)) {
    const SubStateValues* values = subStateEntry(content.lights, name);
    if (!values) continue;
    // The map sorts by light id, so the output does not depend on how values of different lights
    // are mixed. Values owned by lights 9, 4 and 9 give an element for 4 with one value, then one
    // for 9 with two.
    std::map<int32_t, SubStateValues> byLight;
    for (const SubStateValue& entry : *values) {
      // A value whose property belongs to no light is left out.
      if (const std::optional<int32_t> light = owners.owningLight(*entry.property)) byLight[*light].push_back(entry);
    }
    rapidjson::Value elements(rapidjson::kArrayType);
    for (const auto& [light, lightValues] : byLight) {
      rapidjson::Value element(rapidjson::kObjectType);
      addObjectIdMember(element, light, objects, allocator);
      element.AddMember("properties", subStateValuesObject(lightValues, allocator), allocator);
      elements.PushBack(element, allocator);
    }
    rapidjson::Value item = subStateItem(name, allocator);
    item.AddMember("properties", elements, allocator);
    array.PushBack(item, allocator);
  }
  section.AddMember("light_sub_states", array, allocator);
}

// Shared by transforms, visibility and pivots; `addValue` adds the member in which they differ.
// The object reference is written directly into the element, not under "object_id" as for lights,
// and readObjectItems expects it there.
template <typename Value, typename AddValue>
void addObjectSubStates(rapidjson::Value& section, const char* member, const std::vector<std::string>& names,
                        const std::map<std::string, std::map<int32_t, Value>>& store,
                        const SceneObjectDirectory& objects, JsonAllocator& allocator, AddValue addValue) {
  rapidjson::Value array(rapidjson::kArrayType);
  for (const std::string& name : names) {
    const std::map<int32_t, Value>* values = subStateEntry(store, name);
    if (!values) continue;
    rapidjson::Value elements(rapidjson::kArrayType);
    for (const auto& [id, value] : *values) {
      rapidjson::Value element(rapidjson::kObjectType);
      addObjectRef(element, id, objects, allocator);
      addValue(element, value);
      elements.PushBack(element, allocator);
    }
    rapidjson::Value item = subStateItem(name, allocator);
    item.AddMember("properties", elements, allocator);
    array.PushBack(item, allocator);
  }
  section.AddMember(rapidjson::StringRef(member), array, allocator);
}

}  // namespace

// Keeps at most one value per property, compared by address. Setting exposure to 1 and then to 2
// leaves a single entry with 2, still at its first position.
void setSubStateValue(SubStateValues& values, Property& property, const Variant& value) {
  const auto found =
      std::find_if(values.begin(), values.end(), [&](const SubStateValue& entry) { return entry.property == &property; });
  if (found != values.end()) {
    found->value = value;
  } else {
    values.push_back({&property, value});
  }
}

void addSceneStatesSection(rapidjson::Value& doc, const SceneStatesContent& content,
                           const SubStatePropertyOwners& owners, const SceneMaterialCatalog& catalog,
                           const SceneObjectDirectory& objects, JsonAllocator& allocator) {
  // Sub-state names without any state are still worth a section; it is left out when there are
  // neither states nor names.
  if (content.states.empty() && std::all_of(content.names.begin(), content.names.end(),
                                            [](const std::vector<std::string>& list) { return list.empty(); })) {
    return;
  }
  const auto& names = content.names;
  // The category's numeric value is the index into the name lists.
  const auto namesOf = [&](SubStateCategory category) -> const std::vector<std::string>& {
    return names[static_cast<size_t>(category)];
  };
  rapidjson::Value section(rapidjson::kObjectType);
  addPropertySubStates(section, "post_sub_states", namesOf(SubStateCategory::Post), content.post, owners, objects,
                       allocator);
  addLightSubStates(section, content, owners, objects, allocator);
  addPropertySubStates(section, "environment_sub_states", namesOf(SubStateCategory::Environment),
                       content.environment, owners, objects, allocator);
  rapidjson::Value materialItems(rapidjson::kArrayType);
  for (const std::string& name : namesOf(SubStateCategory::Materials)) {
    const auto* table = subStateEntry(content.materials, name);
    if (!table) continue;
    rapidjson::Value item = subStateItem(name, allocator);
    // The table is a shared pointer and can be null; the item then carries just its name.
    if (*table) addMaterialAssignments(item, "material_assignments", **table, catalog, objects, allocator);
    materialItems.PushBack(item, allocator);
  }
  section.AddMember("material_sub_states", materialItems, allocator);
  // Uses the same names as the array above: a material sub-state is split into assignments and
  // render options, joined again by name on loading.
  addPropertySubStates(section, "material_render_options_sub_states", namesOf(SubStateCategory::Materials),
                       content.materialOptions, owners, objects, allocator);
  // An object sub-state is spread over three arrays in the same way, and a name missing from one
  // store is skipped in that array alone.
  const std::vector<std::string>& objectNames = namesOf(SubStateCategory::Objects);
  addObjectSubStates(section, "obj_tm_sub_states", objectNames, content.transforms, objects, allocator,
                     [&](rapidjson::Value& element, const KUtils::Transform& transform) {
                       addJsonTransform(element, "transform", transform, allocator);
                     });
  addObjectSubStates(section, "obj_vis_sub_states", objectNames, content.visibility, objects, allocator,
                     [&](rapidjson::Value& element, bool visible) { addJsonBool(element, "visible", visible, allocator); });
  addObjectSubStates(section, "obj_pivot_sub_states", objectNames, content.pivots, objects, allocator,
                     [&](rapidjson::Value& element, const KUtils::Vector& pivot) {
                       rapidjson::Value point(rapidjson::kArrayType);
                       appendJsonVector(point, pivot, allocator);
                       element.AddMember("pivot", point, allocator);
                     });
  rapidjson::Value states(rapidjson::kArrayType);
  for (const SceneStateEntry& state : content.states) states.PushBack(sceneStateEntryObject(state, allocator), allocator);
  section.AddMember("states", states, allocator);
  // The current selection is written even when all its names are empty, as an empty object.
  section.AddMember("scene_states_common", sceneStateEntryObject(content.current, allocator), allocator);
  doc.AddMember("scene_states", section, allocator);
}

namespace {

// Reads the sub-state arrays of one "scene_states" value into the model.
class SceneStatesReader {
 public:
  // Keeps references to all its arguments, so they must outlive the reader. It is created and used
  // within a single statement.
  SceneStatesReader(const rapidjson::Value& section, SceneStateModelEditing& model, const SceneStateReading& reading,
                    ObjectRefFinder& finder, const std::function<void(std::string&)>& mapLegacyName)
      : m_section(section), m_model(model), m_reading(reading), m_finder(finder), m_mapLegacyName(mapLegacyName) {}

  // The order matters: states refer to sub-states by name, so the sub-state arrays come first,
  // then the states, then the selection that applies them. The user interface is refreshed once,
  // after all of it.
  void read() {
    readItems("post_sub_states", [&](const std::string& name, const rapidjson::Value& item, const std::string& path) {
      readPropertyItem(name, item, path, SubStateCategory::Post, m_reading.postOptions, m_model.content().post);
    });
    readItems("light_sub_states", [&](const std::string& name, const rapidjson::Value& item, const std::string& path) {
      readLightItem(name, item, path);
    });
    // An empty array still counts as present. The capture happens when the member is missing or is
    // not an array.
    if (!readItems("environment_sub_states",
                   [&](const std::string& name, const rapidjson::Value& item, const std::string& path) {
                     readPropertyItem(name, item, path, SubStateCategory::Environment, m_reading.rendererOptions,
                                      m_model.content().environment);
                     // Runs after readPropertyItem, which has registered the name, and adds the
                     // sun's values to the same environment entry.
                     readSunValues(name, item, path);
                   })) {
      m_model.captureSubState(kOriginalSceneState, SubStateCategory::Environment);
    }
    readItems("material_sub_states", [&](const std::string& name, const rapidjson::Value& item, const std::string& path) {
      readMaterialItem(name, item, path);
    });
    readItems("material_render_options_sub_states",
              [&](const std::string& name, const rapidjson::Value& item, const std::string& path) {
                readPropertyItem(name, item, path, SubStateCategory::Materials, m_reading.rendererOptions,
                                 m_model.content().materialOptions);
              });
    // The transform array registers the object sub-state names. Visibility and pivot items store
    // their values under their name without registering it.
    readObjectItems("obj_tm_sub_states", true, m_model.content().transforms,
                    [](const MemberReader& reader, KUtils::Transform& out) {
                      return reader.get("transform", out, jsonGetTransform);
                    });
    readObjectItems("obj_vis_sub_states", false, m_model.content().visibility,
                    [](const MemberReader& reader, bool& out) { return reader.get("visible", out, jsonGetBool); });
    readObjectItems("obj_pivot_sub_states", false, m_model.content().pivots,
                    [](const MemberReader& reader, KUtils::Vector& out) {
                      return reader.get("pivot", out, jsonGetPoint);
                    });
    readStates();
    readCommon();
    m_model.refreshUi();
  }

 private:
  using ItemVisit = std::function<void(const std::string&, const rapidjson::Value&, const std::string&)>;

  // Each usable item of an array, with its mapped name; false when the
  // member is no array.
  bool readItems(const char* member, const ItemVisit& visit) {
    const rapidjson::Value* items = MemberReader(m_section, "scene_states").array(member);
    if (!items) return false;
    forEachObjectElement(*items, std::string("scene_states.") + member,
                         [&](const rapidjson::Value& item, const std::string& path) {
                           const MemberReader reader(item, path);
                           const rapidjson::Value* common = reader.object("common");
                           KUtils::CharString name;
                           // An item without a usable name is skipped, and the loop goes on with
                           // the next one.
                           if (!common || !MemberReader(*common, reader.childPath("common")).get("name", name, jsonGetString) ||
                               name.length() == 0) {
                             return;
                           }
                           std::string mapped = name.ptr();
                           // Mapping before the visit means that registration and every store see
                           // the same name, and readStates maps its references alike.
                           m_mapLegacyName(mapped);
                           visit(mapped, item, path);
                         });
    return true;
  }

  // The name is registered and its entry created before "properties" is looked at, so a sub-state
  // without values still exists after loading.
  void readPropertyItem(const std::string& name, const rapidjson::Value& item, const std::string& path,
                        SubStateCategory category, PropertyList& list, std::map<std::string, SubStateValues>& store) {
    m_model.registerSubStateName(name, category);
    SubStateValues& entry = store[name];
    const MemberReader reader(item, path);
    const rapidjson::Value* properties = reader.object("properties");
    if (!properties) return;
    const std::string propertiesPath = reader.childPath("properties");
    for (auto member = properties->MemberBegin(); member != properties->MemberEnd(); ++member) {
      // A null member counts as not given and is passed over without a warning.
      if (member->value.IsNull()) continue;
      Property* property = list.find(member->name.GetString());
      // An unknown property costs just itself; the remaining members are still read.
      if (!property) {
        logWarning("Unrecognized settings property, when loading scene states: %s", member->name.GetString());
        continue;
      }
      // The kind is checked before the conversion, so valueFromJSON is not handed a value of the
      // wrong kind, and the warning can name the member's path.
      if (!jsonFitsProperty(property->desc(), member->value)) {
        MemberReader(*properties, propertiesPath).warnKind(member->name.GetString());
        continue;
      }
      if (Variant value; property->desc().valueFromJSON(value, member->value)) setSubStateValue(entry, *property, value);
    }
  }

  // Applies the light values of `properties` to the entry.
  void readLightValues(const rapidjson::Value& properties, const std::string& path, PropertyList& light,
                       SubStateValues& entry) const {
    const MemberReader reader(properties, path);
    for (auto member = properties.MemberBegin(); member != properties.MemberEnd(); ++member) {
      if (member->value.IsNull()) continue;
      // The lookup is left to readLightProperty, which also gets the file's version. It returns
      // the property together with the value, and a null property means there is nothing to store.
      const LightMemberValue read =
          readLightProperty(member->name.GetString(), member->value, m_reading.version, light, reader);
      if (read.property) setSubStateValue(entry, *read.property, read.value);
    }
  }

  // The object nested in "object_id", with the element's "properties".
  std::optional<int32_t> referencedObject(const MemberReader& reader, const rapidjson::Value*& properties) {
    // `properties` is set even when the reference is missing, and is null when the element has
    // none, so callers must check both results.
    const rapidjson::Value* reference = reader.object("object_id");
    properties = reader.object("properties");
    if (!reference) return std::nullopt;
    return m_finder.find(*reference, m_reading.objects, reader.childPath("object_id"));
  }

  void readSunValues(const std::string& name, const rapidjson::Value& item, const std::string& path) {
    const MemberReader reader(item, path);
    const rapidjson::Value* sun = reader.object("sun");
    if (!sun) return;
    const MemberReader sunReader(*sun, reader.childPath("sun"));
    const rapidjson::Value* properties = nullptr;
    // The values go to the scene's default sun whichever object the file names.
    if (!referencedObject(sunReader, properties) || !properties) return;
    const std::optional<int32_t> defaultSun = m_reading.objects.findByFullName(kDefaultSunName);
    // Without a default sun, or when it has no light properties, the values are dropped.
    PropertyList* light = defaultSun ? m_reading.lights.lightProperties(*defaultSun) : nullptr;
    if (light) readLightValues(*properties, sunReader.childPath("properties"), *light, m_model.content().environment[name]);
  }

  void readLightItem(const std::string& name, const rapidjson::Value& item, const std::string& path) {
    // Registered first, so the sub-state keeps its name even if none of its lights can be found.
    m_model.registerSubStateName(name, SubStateCategory::Lights);
    const MemberReader reader(item, path);
    const rapidjson::Value* elements = reader.array("properties");
    if (!elements) return;
    forEachObjectElement(*elements, reader.childPath("properties"),
                         [&](const rapidjson::Value& element, const std::string& elementPath) {
                           const MemberReader elementReader(element, elementPath);
                           const rapidjson::Value* properties = nullptr;
                           const std::optional<int32_t> id = referencedObject(elementReader, properties);
                           // Objects of other kinds have no light properties.
                           PropertyList* light = id ? m_reading.lights.lightProperties(*id) : nullptr;
                           // The store is indexed inside this check, so an entry in `lights` is
                           // not created for an element that fails to resolve.
                           if (light && properties) {
                             readLightValues(*properties, elementReader.childPath("properties"), *light,
                                             m_model.content().lights[name]);
                           }
                         });
  }

  void readMaterialItem(const std::string& name, const rapidjson::Value& item, const std::string& path) {
    SceneStatesContent& content = m_model.content();
    std::vector<std::string>& names = content.namesOf(SubStateCategory::Materials);
    // Registration is done by hand here because a new name also needs an empty assignment table
    // and an options entry. A name that is already listed keeps what it has.
    if (std::find(names.begin(), names.end(), name) == names.end()) {
      names.push_back(name);
      content.materials[name] = std::make_shared<std::vector<MaterialAssignmentRecord>>();
      // Indexing the map is enough to create the empty entry.
      content.materialOptions[name];
    }
    const MemberReader reader(item, path);
    const rapidjson::Value* assignments = reader.array("material_assignments");
    // For a listed name without a table, operator[] inserts a null pointer, which the next check
    // catches.
    const std::shared_ptr<std::vector<MaterialAssignmentRecord>>& table = content.materials[name];
    if (!table || !assignments || assignments->Empty()) return;
    readMaterialAssignments(*assignments, reader.childPath("material_assignments"), *table, m_reading.materials,
                            m_reading.version, m_reading.catalog, m_reading.objects, m_finder);
  }

  // Reads one of the three object arrays into its store. `readValue` fetches the single member in
  // which they differ and reports whether it was there.
  template <typename Value, typename ReadValue>
  void readObjectItems(const char* member, bool registers, std::map<std::string, std::map<int32_t, Value>>& store,
                       ReadValue readValue) {
    readItems(member, [&](const std::string& name, const rapidjson::Value& item, const std::string& path) {
      if (registers) m_model.registerSubStateName(name, SubStateCategory::Objects);
      // The entry is created even when the item has no elements.
      std::map<int32_t, Value>& entry = store[name];
      const MemberReader reader(item, path);
      const rapidjson::Value* elements = reader.array("properties");
      if (!elements) return;
      forEachObjectElement(*elements, reader.childPath("properties"),
                           [&](const rapidjson::Value& element, const std::string& elementPath) {
                             const std::optional<int32_t> id = m_finder.find(element, m_reading.objects, elementPath);
                             Value value{};
                             // Both the value and the object are needed. If two elements name the
                             // same object, the later value replaces the earlier one.
                             if (readValue(MemberReader(element, elementPath), value) && id) entry[*id] = value;
                           });
    });
  }

  // Loads a state when all its names are present, except that a missing environment is filled in.
  // A state without "environment_sub_state_name" gets "ORIGINAL SCENE", while one without
  // "post_sub_state_name" is dropped whole.
  void readStates() {
    const rapidjson::Value* states = MemberReader(m_section, "scene_states").array("states");
    if (!states) return;
    forEachObjectElement(*states, "scene_states.states", [&](const rapidjson::Value& element, const std::string& path) {
      const MemberReader reader(element, path);
      SceneStateEntry state;
      bool complete = true;
      for (const SceneStateKey& key : kSceneStateKeys) {
        KUtils::CharString text;
        const bool read = reader.get(key.member, text, jsonGetString) && text.length() > 0;
        // Tested before `read`, so that a missing environment does not reach the branch that marks
        // the state incomplete.
        if (key.field == &SceneStateEntry::environment) {
          state.environment = read ? text.ptr() : kOriginalSceneState;
        } else if (read) {
          state.*key.field = text.ptr();
        } else {
          complete = false;
        }
      }
      if (!complete) return;
      // Mapping waits until the state is known to be complete, and covers the filled-in
      // environment name as well.
      for (const SceneStateKey& key : kSceneStateKeys) m_mapLegacyName(state.*key.field);
      m_model.resolveSubStates(state, false);
    });
  }

  // A non-empty string member, mapped; none otherwise.
  std::optional<std::string> commonName(const MemberReader& reader, const char* member) const {
    KUtils::CharString text;
    if (!reader.get(member, text, jsonGetString) || text.length() == 0) return std::nullopt;
    std::string name = text.ptr();
    m_mapLegacyName(name);
    return name;
  }

  // Applies the stored selection: first the whole state, then the environment, then the other four
  // sub-states, so the individual choices come after the state's own.
  void readCommon() {
    const rapidjson::Value* common = MemberReader(m_section, "scene_states").object("scene_states_common");
    if (!common) return;
    const MemberReader reader(*common, "scene_states.scene_states_common");
    if (const std::optional<std::string> state = commonName(reader, "scene_state_name")) {
      m_model.applySceneState(m_model.indexOfSceneState(*state));
    }
    if (const std::optional<std::string> environment = commonName(reader, "environment_sub_state_name")) {
      m_model.applySubState(*environment, SubStateCategory::Environment);
    }
    const std::pair<const char*, SubStateCategory> others[] = {{"lights_sub_state_name", SubStateCategory::Lights},
                                                                {"materials_sub_state_name", SubStateCategory::Materials},
                                                                {"obj_sub_state_name", SubStateCategory::Objects},
                                                                {"post_sub_state_name", SubStateCategory::Post}};
    // The names are collected before any is applied, so these four take effect together or not at
    // all. With lights, materials and objects present but post missing, none of them is applied,
    // though the state and environment already have been.
    std::vector<std::pair<std::string, SubStateCategory>> names;
    for (const auto& [member, category] : others) {
      const std::optional<std::string> name = commonName(reader, member);
      if (!name) return;
      names.emplace_back(*name, category);
    }
    for (const auto& [name, category] : names) m_model.applySubState(name, category);
  }

  const rapidjson::Value& m_section;
  SceneStateModelEditing& m_model;
  const SceneStateReading& m_reading;
  ObjectRefFinder& m_finder;
  const std::function<void(std::string&)>& m_mapLegacyName;
};

}  // namespace

void loadSceneStatesSection(const rapidjson::Value& doc, SceneStateModelEditing& model,
                            const SceneStateReading& reading, ObjectRefFinder& finder,
                            const std::function<void(std::string&)>& mapLegacyName) {
  const rapidjson::Value* section = jsonGetMember(doc, "scene_states");
  // The model is cleared before the section is checked, so loading a file without scene states
  // also removes those from before.
  model.clear();
  if (!section || !section->IsObject()) {
    // A null section is treated as missing, without a warning; a value of another kind is
    // reported. Either way the model ends up with the original scene.
    if (section && !section->IsNull()) MemberReader(doc, "").warnKind("scene_states");
    model.ensureOriginalScene();
    return;
  }
  SceneStatesReader(*section, model, reading, finder, mapLegacyName).read();
}

}  // namespace kldx
