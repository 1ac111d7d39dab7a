/*
 * Writes references to scene objects into records and turns them back into live object ids on
 * loading. The writer picks one of two forms by asking the directory whether the object is new,
 * and ObjectRefFinder::find tries the same two forms, name first. The finder remembers what it
 * failed to find, so it should live for a whole load.
 */
#include "kldx/config/config_object_refs.h"

#include "kldx/config/config_member_reader.h"
#include "kldx/render_log.h"

namespace kldx {

void addObjectRef(rapidjson::Value& record, int32_t objectId, const SceneObjectDirectory& objects,
                  JsonAllocator& allocator) {
  if (objects.isNewObject(objectId)) {
    addJsonInt(record, "object", objectId, allocator);
  } else {
    addJsonString(record, "scene_name", objects.fullName(objectId), allocator);
  }
}

void addObjectIdMember(rapidjson::Value& record, int32_t objectId, const SceneObjectDirectory& objects,
                       JsonAllocator& allocator) {
  rapidjson::Value reference(rapidjson::kObjectType);
  addObjectRef(reference, objectId, objects, allocator);
  record.AddMember("object_id", reference, allocator);
}

std::optional<int32_t> ObjectRefFinder::find(const rapidjson::Value& record, const SceneObjectDirectory& objects,
                                             const std::string& path) {
  const MemberReader reader(record, path);
  if (KUtils::CharString name; reader.get("scene_name", name, jsonGetString) && name.length() > 0) {
    // A negative id counts as not found, here and in the id map below.
    if (const std::optional<int32_t> id = objects.findByFullName(name); id && *id >= 0) return id;
    if (m_missingNames.insert(name.ptr()).second) {
      logWarning("File load: Could not find object with name '%s'. Some changes will not be applied !", name.ptr());
    }
    return std::nullopt;
  }
  int32_t fileId = 0;
  if (!reader.get("object", fileId, jsonGetInt)) return std::nullopt;
  // With a map set, file id 57 mapped to 112 gives 112. A map that is set but empty makes each
  // "object" reference fail, unlike no map at all.
  if (!newObjectIds) {
    if (objects.isNewObject(fileId)) return fileId;
  } else if (const auto found = newObjectIds->find(fileId); found != newObjectIds->end() && found->second >= 0) {
    return found->second;
  }
  // insert reports true only for an id not yet in the set, which limits the warning to its first
  // failure.
  if (m_missingIds.insert(fileId).second) {
    logWarning("File load: Could not find object with ID '%d'. Some changes will not be applied !", fileId);
  }
  return std::nullopt;
}

}  // namespace kldx
