/*
 * Saves the scene's light properties to "changes"."lights" and applies them again on loading,
 * converting values from older files on the way. On loading, each element is resolved to a light,
 * its members pass one by one through readLightProperty, and the results are set with the Modified
 * flag. That flag is what the sun fix-ups then consult: they fill in only what is not yet
 * modified, so they have to run after the file's own values.
 */
#include "kldx/config/config_lights.h"

#include <string>
#include <string_view>

#include "kldx/config/config_member_reader.h"
#include "kldx/config/config_property_values.h"
#include "kldx/lights/light_properties.h"
#include "kldx/lights/sun_light.h"
#include "kldx/render_log.h"
#include "props/kldx_property.h"
#include "props/kldx_property_desc.h"

namespace kldx {

namespace {

// The last version whose azimuth ran the other way and whose suns had no
// date of their own.
constexpr int kLastLegacySunVersion = 10;
// Already in the current direction, so it is set without conversion. It equals what an old file's
// azimuth of 0 converts to in readLightProperty.
constexpr float kLegacySunAzimuth = 90.0f;
constexpr Date kLegacySunDate{1, 1, 1800};

// Adds Modified and keeps the property's other flags. Setting a light value without it would let
// fixLegacySunProperties replace that value.
void setModifiedLightValue(Property& property, const Variant& value) {
  property.setValue(value);
  property.setFlags(property.flags() | Property::Modified);
}

bool lightValueModified(const Property* property) {
  return property && (property->flags() & Property::Modified) != 0;
}

// Applies to lights whose "type" is the sun, in files up to version 10. The date is set on such a
// sun whatever its name, the azimuth on the default sun alone. Both are marked modified once set,
// so a second call on the same light changes nothing.
void fixLegacySunProperties(int version, PropertyList& light, const KUtils::CharString& name) {
  const Property* type = light.find("type");
  if (version > kLastLegacySunVersion || !type || type->value().type() != Variant::Type::Int ||
      type->value().asInt() != LightSun) {
    return;
  }
  if (Property* azimuth = light.find("azimuth");
      azimuth && !lightValueModified(azimuth) && name.length() > 0 && std::string_view(name.ptr()) == kDefaultSunName) {
    Variant value;
    value.setFloat(kLegacySunAzimuth);
    setModifiedLightValue(*azimuth, value);
  }
  if (Property* date = light.find("date"); date && !lightValueModified(date)) {
    Variant value;
    value.resetType(Variant::Type::Date);
    value.asDate() = kLegacySunDate;
    setModifiedLightValue(*date, value);
  }
}

}  // namespace

// Only works out the property and value; the caller stores them. A null property in the result
// means there is nothing to set, whether the key is unknown, the kind is wrong or the conversion
// failed.
LightMemberValue readLightProperty(const char* key, const rapidjson::Value& json, int version, PropertyList& light,
                                   const MemberReader& reader) {
  const std::string_view name(key);
  LightMemberValue result;
  if (name == "azimuth" && version <= kLastLegacySunVersion) {
    if (!json.IsNumber()) {
      reader.warnKind(key);
      return result;
    }
    result.property = light.find("azimuth");
    // Mirrors the angle and shifts its zero: 0 gives 450 and then 90, 90 gives 360 and then 0, and
    // 270 gives 180. For inputs from 0 to 360 the difference lies between 90 and 450, so one
    // subtraction brings it below 360. Files from version 11 on skip this branch and are read like
    // any other property.
    float azimuth = 450.0f - static_cast<float>(json.GetDouble());
    if (azimuth >= 360.0f) azimuth -= 360.0f;
    result.value.setFloat(azimuth);
    return result;
  }
  if (name == "latitude" || name == "longitude") {
    Property* coordinates = light.find("geo_coordinates");
    if (!json.IsNumber()) {
      reader.warnKind(key);
      return result;
    }
    // A light without coordinates takes neither.
    if (!coordinates) return result;
    // Each key replaces one half of a single property, starting from the light's current pair.
    // With latitude 48 followed by longitude 11, the first call returns 48 with the old longitude,
    // and the second sees the stored 48 and returns 48 and 11. This works because the caller
    // stores each result before it reads the next member.
    GeoCoords pair;
    if (coordinates->value().type() == Variant::Type::GeoCoords) pair = coordinates->value().asGeoCoords();
    (name == "latitude" ? pair.first : pair.second) = static_cast<float>(json.GetDouble());
    result.property = coordinates;
    result.value.resetType(Variant::Type::GeoCoords);
    result.value.asGeoCoords() = pair;
    return result;
  }
  Property* property = light.find(key);
  if (!property) {
    logWarning("Unrecognized lights property, when loading scene: %s", key);
    return result;
  }
  if (!jsonFitsProperty(property->desc(), json)) {
    reader.warnKind(key);
    return result;
  }
  // The property is filled in only after a successful conversion, so the caller never stores a
  // half-read value.
  if (property->desc().valueFromJSON(result.value, json)) result.property = property;
  return result;
}

// A light without a property list or without any savable property gets no element. If that holds
// for every light, "lights" is still added as an empty array and the result is 0.
int addLightChangesSection(rapidjson::Value& changes, const SceneLightAccess& lights,
                           const SceneObjectDirectory& objects, JsonAllocator& allocator) {
  const std::vector<int32_t> ids = lights.collectLights();
  if (ids.empty()) return 0;
  rapidjson::Value array(rapidjson::kArrayType);
  for (const int32_t id : ids) {
    const PropertyList* list = lights.lightProperties(id);
    if (!list) continue;
    rapidjson::Value properties(rapidjson::kObjectType);
    for (int i = 0; i < list->count(); ++i) {
      const Property* property = list->at(i);
      if (property && isSavableProperty(*property)) {
        property->desc().valueToJSON(properties, allocator, property->value());
      }
    }
    if (properties.MemberCount() == 0) continue;
    rapidjson::Value element(rapidjson::kObjectType);
    addObjectIdMember(element, id, objects, allocator);
    element.AddMember("properties", properties, allocator);
    array.PushBack(element, allocator);
  }
  // The size has to be taken before AddMember, which moves the array away and leaves a null value
  // behind.
  const int count = static_cast<int>(array.Size());
  changes.AddMember("lights", array, allocator);
  return count;
}

// Elements come in two layouts: one keeps the reference in "object_id" and the values in
// "properties", the other has both directly in the element. An element whose object is not found
// or is no light is skipped, and the rest still load.
int loadLightChangesSection(const rapidjson::Value& doc, int version, const SceneLightAccess& lights,
                            const SceneObjectDirectory& objects, ObjectRefFinder& finder) {
  const rapidjson::Value* changes = MemberReader(doc, "").object("changes");
  if (!changes) return 0;
  const MemberReader changesReader(*changes, "changes");
  const rapidjson::Value* elements = changesReader.array("lights");
  if (!elements) return 0;
  int count = 0;
  for (rapidjson::SizeType i = 0; i < elements->Size(); ++i) {
    const rapidjson::Value& element = (*elements)[i];
    const std::string path = changesReader.childPath("lights") + "[" + std::to_string(i) + "]";
    if (!element.IsObject()) {
      logWarning("Configuration member %s has an unexpected type; skipped", path.c_str());
      continue;
    }
    // An element without "object_id" is its own reference and its own
    // property source.
    const MemberReader elementReader(element, path);
    const rapidjson::Value* reference = &element;
    const rapidjson::Value* source = &element;
    std::string referencePath = path;
    std::string sourcePath = path;
    if (jsonGetMember(element, "object_id")) {
      reference = elementReader.object("object_id");
      source = elementReader.object("properties");
      referencePath = elementReader.childPath("object_id");
      sourcePath = elementReader.childPath("properties");
      // A missing "properties" object is tolerated, unlike a missing reference: the light then
      // takes no values but still gets the sun fix-ups.
      if (!reference) continue;
    }
    const std::optional<int32_t> id = finder.find(*reference, objects, referencePath);
    PropertyList* light = id ? lights.lightProperties(*id) : nullptr;
    if (!light) continue;
    bool applied = false;
    if (source) {
      const MemberReader sourceReader(*source, sourcePath);
      for (auto member = source->MemberBegin(); member != source->MemberEnd(); ++member) {
        // A null member counts as not given, and it is passed over without a warning.
        if (member->value.IsNull()) continue;
        const LightMemberValue read =
            readLightProperty(member->name.GetString(), member->value, version, *light, sourceReader);
        if (!read.property) continue;
        setModifiedLightValue(*read.property, read.value);
        applied = true;
      }
    }
    fixLegacySunProperties(version, *light, objects.name(*id));
    // An element counts once however many values it set; a sun changed by the fix-ups alone does
    // not count.
    count += applied ? 1 : 0;
  }
  // Reaches the default sun even when no element names it. If an element did, its azimuth and date
  // are already marked modified and stay as they are.
  if (version <= kLastLegacySunVersion) {
    if (const std::optional<int32_t> sun = objects.findByFullName(kDefaultSunName)) {
      if (PropertyList* light = lights.lightProperties(*sun)) fixLegacySunProperties(version, *light, kDefaultSunName);
    }
  }
  return count;
}

}  // namespace kldx
