#pragma once
// The edited properties of scene objects other than lights and cameras
// ("changes"."objects"). Objects made in the program keep theirs with their
// creation record instead, unless they are clones.

#include <rapidjson/document.h>

#include <cstdint>
#include <vector>

#include "kldx/config/config_object_refs.h"
#include "kldx/config/json_helpers.h"

namespace kldx {

class PropertyList;

// The scene's objects with properties, as the section sees them.
class ScenePropertyObjects {
 public:
  static constexpr int32_t NoObject = -1;  // `objectKind` of an id the tree holds no object for

  // Every object id of the hierarchy, walked from the top.
  virtual std::vector<int32_t> objectHierarchy() const = 0;
  virtual int32_t objectKind(int32_t objectId) const = 0;
  // The object is a clone of another (its source slot is connected).
  virtual bool isClone(int32_t objectId) const = 0;
  virtual PropertyList* objectProperties(int32_t objectId) const = 0;

 protected:
  ~ScenePropertyObjects() = default;
};

// Adds "objects" (always); returns the number of elements.
int addObjectChangesSection(rapidjson::Value& changes, const ScenePropertyObjects& scene,
                            const SceneObjectDirectory& objects, JsonAllocator& allocator);
// Loads each element's "properties" into its object (values marked
// modified); returns the number of objects loaded.
int loadObjectChangesSection(const rapidjson::Value& doc, const ScenePropertyObjects& scene,
                             const SceneObjectDirectory& objects, ObjectRefFinder& finder);

}  // namespace kldx
