#pragma once
// The objects the user made in the program ("new_objects"): name, id at
// saving time, kind, base material and edited properties. Later records of
// the same file name these objects by that id, so the reader remembers what
// each file id became.

#include <rapidjson/document.h>

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "kldx/config/config_materials.h"
#include "kldx/config/config_object_changes.h"
#include "kldx/config/config_object_refs.h"
#include "kldx/config/json_helpers.h"
#include "kutils/strings/charstring.h"

namespace kldx {

class Graph;
class Material;
class PropertyList;

// How the scene makes the objects of a load: at the top of the hierarchy,
// not temporary, without the kind's creation hook, linked as made in the
// program; the name may be made unique.
class SceneObjectCreation {
 public:
  // An object of the kind (1 light to 8 water surface); none when the scene
  // cannot make it.
  virtual std::optional<int32_t> createObject(int32_t kind, const KUtils::CharString& name) = 0;
  // A transform-only object.
  virtual int32_t addEmptyObject(const KUtils::CharString& name) = 0;
  virtual void setObjectMaterial(int32_t objectId, Material& material) = 0;
  // The properties of an object `createObject` made; null when it has none.
  virtual PropertyList* createdObjectProperties(int32_t objectId) = 0;
  // Lets the object act on its properties once they are loaded.
  virtual void propertiesLoaded(int32_t objectId) = 0;

 protected:
  ~SceneObjectCreation() = default;
};

// Adds "new_objects" (always): the objects linked to the graph's
// new-objects node, in the order they were linked, but cameras, temporary
// objects and ids outside `baseMaterials` (the per-object table, indexed by
// id, of each object's base material or null). A clone is written with its
// name and id only.
void addNewObjectsSection(rapidjson::Value& doc, Graph& graph, std::span<const Material* const> baseMaterials,
                          const ScenePropertyObjects& scene, const SceneObjectDirectory& objects,
                          const SceneMaterialCatalog& catalog, JsonAllocator& allocator);

// Makes the objects of "new_objects", when it is an array, appending their
// ids to `created`; the finder's new-object maps are emptied, then filled
// with each file id (or, without one, the name) and what it became.
void loadNewObjectsSection(const rapidjson::Value& doc, std::vector<int32_t>& created, SceneObjectCreation& scene,
                           const MaterialIndexMap& materials, int version, const SceneMaterialCatalog& catalog,
                           ObjectRefFinder& finder);

}  // namespace kldx
