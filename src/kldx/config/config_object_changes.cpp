/*
 * Saves and reloads the savable properties of scene objects as an array with one element per
 * object, each pairing an object reference with its property values. Saving walks the hierarchy,
 * filters out objects that do not belong here and lets addObjectRef name the rest. Loading
 * resolves each reference through the caller's ObjectRefFinder, whose record of missing names
 * carries over from one section to the next, and gives the values to loadFittingValues.
 */
#include "kldx/config/config_object_changes.h"

#include <string>

#include "kldx/config/config_member_reader.h"
#include "kldx/config/config_property_values.h"
#include "kldx/movable_uid.h"
#include "kldx/render_log.h"
#include "props/kldx_property.h"
#include "props/kldx_property_desc.h"

namespace kldx {

int addObjectChangesSection(rapidjson::Value& changes, const ScenePropertyObjects& scene,
                            const SceneObjectDirectory& objects, JsonAllocator& allocator) {
  rapidjson::Value array(rapidjson::kArrayType);
  for (const int32_t id : scene.objectHierarchy()) {
    const int32_t kind = scene.objectKind(id);
    if (kind == ScenePropertyObjects::NoObject || kind == ObjectKind::kLight || kind == ObjectKind::kCamera) continue;
    if (objects.isNewObject(id) && !scene.isClone(id)) continue;
    const PropertyList* list = scene.objectProperties(id);
    if (!list) continue;
    rapidjson::Value properties(rapidjson::kObjectType);
    for (int i = 0; i < list->count(); ++i) {
      const Property* property = list->at(i);
      if (property && isSavableProperty(*property)) {
        property->desc().valueToJSON(properties, allocator, property->value());
      }
    }
    // An object with nothing to save gets no element, so the returned count can be lower than the
    // number of objects that passed the tests above.
    if (properties.MemberCount() == 0) continue;
    rapidjson::Value element(rapidjson::kObjectType);
    addObjectRef(element, id, objects, allocator);
    element.AddMember("properties", properties, allocator);
    array.PushBack(element, allocator);
  }
  // Read before AddMember, which moves the array into the document and leaves a null value here.
  const int count = static_cast<int>(array.Size());
  changes.AddMember("objects", array, allocator);
  return count;
}

int loadObjectChangesSection(const rapidjson::Value& doc, const ScenePropertyObjects& scene,
                             const SceneObjectDirectory& objects, ObjectRefFinder& finder) {
  const rapidjson::Value* changes = MemberReader(doc, "").object("changes");
  if (!changes) return 0;
  const MemberReader changesReader(*changes, "changes");
  const rapidjson::Value* elements = changesReader.array("objects");
  int count = 0;
  for (rapidjson::SizeType i = 0; elements && i < elements->Size(); ++i) {
    const rapidjson::Value& element = (*elements)[i];
    const std::string path = changesReader.childPath("objects") + "[" + std::to_string(i) + "]";
    if (!element.IsObject()) {
      logWarning("Configuration member %s has an unexpected type; skipped", path.c_str());
      continue;
    }
    const MemberReader reader(element, path);
    const rapidjson::Value* properties = reader.object("properties");
    const std::optional<int32_t> id = finder.find(element, objects, path);
    // The finder asks only the directory or its id map, so a resolved id is still checked against
    // the hierarchy before its list is used.
    if (!id || scene.objectKind(*id) == ScenePropertyObjects::NoObject) continue;
    PropertyList* list = scene.objectProperties(*id);
    if (!list) continue;
    if (properties) {
      loadFittingValues(*list, *properties, reader.childPath("properties"));
    }
    // An element without "properties" counts too, as its object was found.
    ++count;
  }
  return count;
}

}  // namespace kldx
