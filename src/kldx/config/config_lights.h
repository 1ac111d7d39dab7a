#pragma once
// The edited light properties a configuration keeps ("changes"."lights"),
// with the conversions older files need: the sun's azimuth was measured the
// other way round up to version 10, and suns of those files take a fixed
// date unless the file sets one.

#include <rapidjson/document.h>

#include <cstdint>
#include <vector>

#include "kldx/config/config_object_refs.h"
#include "kldx/config/json_helpers.h"
#include "props/kldx_variant.h"

namespace kldx {

class MemberReader;
class Property;
class PropertyList;

// The property and value one member of a light's properties sets (with the
// conversions of older files); no property for a member that sets none,
// which is reported.
struct LightMemberValue {
  Property* property = nullptr;
  Variant value;
};
LightMemberValue readLightProperty(const char* key, const rapidjson::Value& json, int version, PropertyList& light,
                                   const MemberReader& reader);

// The scene's lights as the section sees them.
class SceneLightAccess {
 public:
  // The objects linked to the scene's light list, in its order.
  virtual std::vector<int32_t> collectLights() const = 0;
  // The light properties of the object; null when it is no light.
  virtual PropertyList* lightProperties(int32_t objectId) const = 0;

 protected:
  ~SceneLightAccess() = default;
};

// Adds "lights" when the scene has a light: one element per light with a
// savable property. Returns the number of elements.
int addLightChangesSection(rapidjson::Value& changes, const SceneLightAccess& lights,
                           const SceneObjectDirectory& objects, JsonAllocator& allocator);

// Applies "lights" (values marked modified), then for files older than
// version 11 the sun fix-ups, also on the default sun. Returns the number of
// lights that took a value.
int loadLightChangesSection(const rapidjson::Value& doc, int version, const SceneLightAccess& lights,
                            const SceneObjectDirectory& objects, ObjectRefFinder& finder);

}  // namespace kldx
