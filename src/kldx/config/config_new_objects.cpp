/*
 * Saves the objects linked to the graph's new-objects node and makes them again on loading. The
 * presence of "type" separates objects made by kind, with properties, from transform-only ones.
 * The loader notes in the finder what each file id or name became, so it has to run before the
 * sections that refer to these objects. The material index map must be filled before that, or
 * "mtl_index" resolves to nothing in files newer than version 2.
 */
#include "kldx/config/config_new_objects.h"

#include <string>

#include "graph/kldx_graph.h"
#include "kldx/config/config_member_reader.h"
#include "kldx/config/config_property_values.h"
#include "kldx/params/kind_names.h"
#include "kldx/movable_uid.h"
#include "kldx/render_log.h"
#include "props/kldx_property.h"
#include "props/kldx_property_desc.h"

namespace kldx {

namespace {

constexpr int32_t kFirstNamedObjectKind = ObjectKind::kLight;
constexpr int32_t kLastNamedObjectKind = ObjectKind::kWaterSurface;

// The kind a "type" names; 0, which no object has, for any other text.
int32_t newObjectKindOf(const KUtils::CharString& type) {
  // Compares with the same names the writer puts in "type", so renaming a kind makes its objects
  // in existing files unrecognised.
  for (int32_t kind = kFirstNamedObjectKind; kind <= kLastNamedObjectKind; ++kind) {
    if (type == KUtils::CharString(getObjectTypeName(kind))) return kind;
  }
  return 0;
}

void addNewObjectProperties(rapidjson::Value& element, const PropertyList& list, JsonAllocator& allocator) {
  rapidjson::Value properties(rapidjson::kObjectType);
  for (int i = 0; i < list.count(); ++i) {
    const Property* property = list.at(i);
    if (property && isSavableProperty(*property)) {
      property->desc().valueToJSON(properties, allocator, property->value());
    }
  }
  element.AddMember("properties", properties, allocator);
}

}  // namespace

void addNewObjectsSection(rapidjson::Value& doc, Graph& graph, std::span<const Material* const> baseMaterials,
                          const ScenePropertyObjects& scene, const SceneObjectDirectory& objects,
                          const SceneMaterialCatalog& catalog, JsonAllocator& allocator) {
  rapidjson::Value array(rapidjson::kArrayType);
  Graph::ConnectionIterator links(graph, {Graph::kNewObjects, 0, nullptr}, Graph::kIn, false);
  while (const Graph::Connection* link = links.next()) {
    if (link->key.out.nodeType != Graph::kMovable) continue;
    const int32_t id = link->key.out.nodeId;
    // The negative test comes first because the cast would turn -1 into a huge index; past this
    // line the id is a valid index into the table.
    if (id < 0 || static_cast<size_t>(id) >= baseMaterials.size()) continue;
    const int32_t kind = scene.objectKind(id);
    if (kind == ObjectKind::kCamera) continue;
    if (graph.isConnected({Graph::kMovable, id, nullptr}, {Graph::kTempObjects, 0, nullptr})) continue;

    rapidjson::Value element(rapidjson::kObjectType);
    addJsonString(element, "name", objects.name(id), allocator);
    addJsonInt(element, "id", id, allocator);
    // A clone, or an id with no object, is written without "type", so a load takes the
    // `addEmptyObject` path for it.
    if (kind != ScenePropertyObjects::NoObject && !scene.isClone(id)) {
      addJsonType(element, getObjectTypeName(kind), allocator);
      if (const Material* base = baseMaterials[static_cast<size_t>(id)]) {
        addJsonInt(element, "mtl_index", catalog.entry(*base).index, allocator);
      }
      if (const PropertyList* list = scene.objectProperties(id)) addNewObjectProperties(element, *list, allocator);
    }
    array.PushBack(element, allocator);
  }
  doc.AddMember("new_objects", array, allocator);
}

void loadNewObjectsSection(const rapidjson::Value& doc, std::vector<int32_t>& created, SceneObjectCreation& scene,
                           const MaterialIndexMap& materials, int version, const SceneMaterialCatalog& catalog,
                           ObjectRefFinder& finder) {
  const MemberReader top(doc, "");
  const rapidjson::Value* elements = top.array("new_objects");
  if (!elements) return;
  // Engages an empty map even when the array has no elements, and drops what an earlier load left
  // behind.
  finder.newObjectIds.emplace();
  finder.newObjectNames.clear();
  forEachObjectElement(*elements, "new_objects", [&](const rapidjson::Value& element, const std::string& path) {
    const MemberReader reader(element, path);
    KUtils::CharString type;
    KUtils::CharString name;
    reader.get("type", type, jsonGetString);
    reader.get("name", name, jsonGetString);
    if (name.length() == 0) {
      logError("File load: Missing name for new object !");
      return;
    }
    const bool typed = type.length() > 0;
    int32_t id = -1;
    if (typed) {
      // An unknown type passes kind 0 on; a refusal by the scene becomes -1 and shares the error
      // path below.
      id = scene.createObject(newObjectKindOf(type), name).value_or(-1);
    } else {
      id = scene.addEmptyObject(name);
    }
    if (id < 0) {
      logError("File load: Failed to create object '%s' with type '%s' !", name.ptr(), typed ? type.ptr() : "");
      return;
    }
    created.push_back(id);
    if (int32_t fileId = -1; reader.get("id", fileId, jsonGetInt) && fileId >= 0) {
      (*finder.newObjectIds)[fileId] = id;
    } else {
      // Keyed by the name as the file wrote it, not the name the scene may have made unique, since
      // later records use the file's spelling. Two such objects of one name leave the later id.
      finder.newObjectNames[name.ptr()] = id;
    }
    if (Material* material = materials.resolve(element, "mtl_index", version, catalog, path)) {
      scene.setObjectMaterial(id, *material);
    }
    if (!typed) return;
    if (PropertyList* list = scene.createdObjectProperties(id)) {
      if (const rapidjson::Value* properties = reader.object("properties")) {
        loadFittingValues(*list, *properties, reader.childPath("properties"));
      }
      // Called even when "properties" is absent or of another kind, so the object still acts on
      // the values it was created with.
      scene.propertiesLoaded(id);
    }
  });
}

}  // namespace kldx
