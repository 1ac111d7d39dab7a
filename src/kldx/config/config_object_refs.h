#pragma once
// How configuration records name a scene object: "object" (the id at saving
// time) for an object created in the program, "scene_name" (its full name in
// the transform tree) for any other; some records nest these members in
// "object_id".

#include <rapidjson/document.h>

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>

#include "kldx/config/json_helpers.h"
#include "kutils/strings/charstring.h"

namespace kldx {

// What the records ask of the scene's objects.
class SceneObjectDirectory {
 public:
  // The object was created in the program (linked to the new-objects node).
  virtual bool isNewObject(int32_t objectId) const = 0;
  // The object's own name; empty when none.
  virtual KUtils::CharString name(int32_t objectId) const = 0;
  // The names of the object's ancestors and its own, joined; empty when none.
  virtual KUtils::CharString fullName(int32_t objectId) const = 0;
  virtual std::optional<int32_t> findByFullName(const KUtils::CharString& fullName) const = 0;

 protected:
  ~SceneObjectDirectory() = default;
};

// Adds "object" or "scene_name" (nothing for an object without a full name).
void addObjectRef(rapidjson::Value& record, int32_t objectId, const SceneObjectDirectory& objects,
                  JsonAllocator& allocator);
// Adds "object_id" holding the reference.
void addObjectIdMember(rapidjson::Value& record, int32_t objectId, const SceneObjectDirectory& objects,
                       JsonAllocator& allocator);

// Finds the objects that the records of one load name. Each missing name or
// id is reported once, however many records name it.
class ObjectRefFinder {
 public:
  // File "id" of an object created by this load -> its object id now. None
  // while the load created no objects: the document then comes from the
  // objects as they are (an undo snapshot), and "object" is the live id.
  std::optional<std::unordered_map<int32_t, int32_t>> newObjectIds;
  // Name -> object id of objects this load created whose record had no id.
  std::unordered_map<std::string, int32_t> newObjectNames;

  // The object the record names: "scene_name" when it is a non-empty string
  // (then "object" is not consulted), else "object" through the new-object
  // ids; none, silently, for a record with neither. `path` names the record
  // in the warning for a member of another kind.
  std::optional<int32_t> find(const rapidjson::Value& record, const SceneObjectDirectory& objects,
                              const std::string& path);

 private:
  std::set<std::string> m_missingNames;
  std::set<int32_t> m_missingIds;
};

}  // namespace kldx
