/*
 * Visits the leaves of a data object and, for each, either declares renderer property descriptions
 * or copies property values back. Both directions use the same walk and build their keys with
 * leafKey and kComponentKeys, so a value is found again only under the key it was declared with. A
 * switch on the leaf's type kind picks the handling in makeDescription and in copyValue; a kind
 * added to one needs its case in the other.
 */
#include "scatter/props/harnel_property_conversion.h"

#include <any>
#include <cctype>
#include <cfloat>
#include <numbers>
#include <string>

#include "harnel/text.h"
#include "harnel/ui_options.h"
#include "kldx/options/option_values.h"
#include "scatter/config/user_config_data.h"

namespace kldx {

namespace {

using Harnel::GenericObject;
using Harnel::GenericPropertyAccessor;
using Harnel::DataObjects::PropertyPath;
using Harnel::DataObjects::TypeKind;
using Harnel::DataObjects::Value;

// Indexed by vector component and appended to the leaf's key, both when declaring and when
// copying; a change here also changes the keys under which values are looked up.
constexpr const char* kComponentKeys[] = {".x", ".y", ".z"};
constexpr const char* kComponentLabels[] = {" X", " Y", " Z"};

std::string leafKey(const PropertyPath& path) { return Harnel::toUtf8(path.toString()); }

// A leaf's own name in words, for a caption: "avoidCollisions" reads
// "Avoid collisions".
std::string nameInWords(const std::string& name) {
  // Each capital after the first character starts a new lower-case word, so "uvLock" gives "Uv
  // lock" and a run is split up: "mapUVW" gives "Map u v w".
  std::string words;
  for (const char c : name) {
    // std::isupper and std::tolower are undefined for negative values other than EOF, which a
    // plain char can hold for non-ASCII bytes.
    const auto letter = static_cast<unsigned char>(c);
    if (std::isupper(letter) && !words.empty()) {
      words += ' ';
      words += static_cast<char>(std::tolower(letter));
    } else {
      words += c;
    }
  }
  if (!words.empty()) words[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(words[0])));
  return words;
}

// A label from the map wins if its pointer is not null, even when its text is empty. Otherwise the
// last name of the path is used, so the path needs at least one name.
std::string leafLabel(const PropertyPath& path, const std::string& key, const HarnelLabelMap& labels) {
  auto found = labels.find(key.c_str());
  if (found != labels.end() && found.value().ptr()) return found.value().ptr();
  return nameInWords(path.names.back());
}

// The angle unit code of a leaf whose quantity option is an angle; -1 else.
int32_t angleCode(const GenericPropertyAccessor& accessor) {
  const std::any* option = accessor.getUserData(Harnel::Scatter::OptionKeys::quantity);
  // The pointer form of any_cast gives null for an option of another type instead of throwing, so
  // such a leaf counts as no angle.
  const auto* quantity = option ? std::any_cast<Harnel::Quantity>(option) : nullptr;
  return quantity && quantity->kind == Harnel::Quantity::Kind::Angle ? quantity->code : -1;
}

// The held type must be exactly T: an int where T is float gives the fallback, not a converted
// number. The fallback's type therefore decides what is looked for, as 0.0f asks for a float.
template <typename T>
T valueOr(const std::optional<Value>& value, T fallback) {
  if (!value) return fallback;
  if (const T* typed = std::get_if<T>(&*value)) return *typed;
  return fallback;
}

// Angle display, and range values converted to degrees; the no-limit
// sentinels stay as they are.
void applyAngleUnit(PropertyDesc& desc, int32_t code, bool convertRanges) {
  // The factor turns one unit into degrees: 0.25 turns become 90, and so do pi / 2 radians.
  // Degrees return early because their ranges need no change, and so does -1, the code of a leaf
  // without an angle.
  double factor = 1.0;
  switch (code) {
    case Harnel::Quantity::turns:
      desc.setQuantity_angleIn01();
      factor = 360.0;
      break;
    case Harnel::Quantity::degrees: desc.setQuantity_angleInDegrees(); return;
    case Harnel::Quantity::radians:
      desc.setQuantity_angleInRadians();
      factor = 180.0 / std::numbers::pi;
      break;
    default: return;
  }
  if (!convertRanges) return;
  // The product is a double, and FLT_MAX times 360 would not fit back into a float, so the
  // sentinel is compared exactly and skipped. A bound that holds no float is left alone too.
  auto scale = [factor](Variant& v, float sentinel) {
    if (v.type() == Variant::Type::Float && v.asFloat() != sentinel)
      v.setFloat(static_cast<float>(v.asFloat() * factor));
  };
  scale(desc.hardRange.first, -FLT_MAX);
  scale(desc.hardRange.second, FLT_MAX);
  scale(desc.softRange.first, -FLT_MAX);
  scale(desc.softRange.second, FLT_MAX);
}

void makeDescription(PropertyDescriptionsManager& manager, const PropertyDescriptionsManager::NewPropertyContext& context,
                     GenericObject& object, const PropertyPath& path, const HarnelLabelMap& labels) {
  const GenericPropertyAccessor accessor(object, path);
  const Harnel::DataObjects::TypeDefinition& type = accessor.getTypeDefinition();
  // Only the float and vector cases use this; other kinds ignore a quantity option.
  const int32_t angle = angleCode(accessor);
  const std::string key = leafKey(path);
  const std::string label = leafLabel(path, key, labels);
  switch (type.kind) {
    case TypeKind::Bool:
      manager.newProperty(context, -1, key.c_str(), boolValue(valueOr(object.getDefaultValue(path), false)),
                          label.c_str());
      return;
    case TypeKind::Int: {
      PropertyDesc* desc = manager.newProperty(context, -1, key.c_str(),
                                               intValue(valueOr<int32_t>(object.getDefaultValue(path), 0)), label.c_str());
      if (!desc) return;
      // A missing bound opens that side to the limit of int32_t.
      desc->setRange(intValue(valueOr<int32_t>(object.getMinimumValue(path), INT32_MIN)),
                     intValue(valueOr<int32_t>(object.getMaximumValue(path), INT32_MAX)));
      return;
    }
    case TypeKind::Float: {
      PropertyDesc* desc = manager.newProperty(context, -1, key.c_str(),
                                               floatValue(valueOr(object.getDefaultValue(path), 0.0f)), label.c_str());
      if (!desc) return;
      desc->setRange(floatValue(valueOr(object.getMinimumValue(path), -FLT_MAX)),
                     floatValue(valueOr(object.getMaximumValue(path), FLT_MAX)));
      // Must follow setRange, since it rewrites the stored bounds in place: a leaf in turns with
      // range 0 to 1 ends with 0 to 360. The FLT_MAX fallbacks above are the sentinels it skips.
      applyAngleUnit(*desc, angle, true);
      return;
    }
    case TypeKind::Dir: {
      const Harnel::Dir value = valueOr(object.getDefaultValue(path), Harnel::Dir{});
      for (int i = 0; i < 3; ++i) {
        const std::string componentKey = key + kComponentKeys[i];
        const std::string componentLabel = label + kComponentLabels[i];
        PropertyDesc* desc =
            manager.newProperty(context, -1, componentKey.c_str(), floatValue(value[i]), componentLabel.c_str());
        // No range is set for components, so there is none to convert; each one still gets the
        // angle unit.
        if (desc) applyAngleUnit(*desc, angle, false);
      }
      return;
    }
    case TypeKind::Enum: {
      const auto& items = accessor.getEnumItems();
      if (items.empty()) return;
      const std::optional<int32_t> index = accessor.getEnumValueIndex();
      // The property holds the item's value, not its index: with item values 10 and 20 and index 1
      // the default is 20. Without a current index it is 0.
      const int32_t current = index ? static_cast<int32_t>(items[static_cast<size_t>(*index)].value) : 0;
      PropertyDesc* desc = manager.newProperty(context, -1, key.c_str(), intValue(current), label.c_str());
      if (!desc) return;
      for (const auto& item : items) desc->addEnumItem(item.name.c_str(), static_cast<int32_t>(item.value), item.name.c_str());
      return;
    }
    default: return;  // curves, texts and lists have no renderer property
  }
}

// For a vector leaf `property` is not consulted, because its values stand under the three
// component keys.
void copyValue(GenericObject& object, const PropertyPath& path, const PropertyList& properties) {
  const GenericPropertyAccessor accessor(object, path);
  const std::string key = leafKey(path);
  const Property* property = properties.find(key.c_str());
  switch (accessor.getTypeDefinition().kind) {
    case TypeKind::Bool:
      if (property) object.loadValue(path, property->value().asBool());
      return;
    case TypeKind::Int:
      if (property) object.loadValue(path, property->value().asInt());
      return;
    case TypeKind::Float:
      if (property) object.loadValue(path, property->value().asFloat());
      return;
    case TypeKind::Dir: {
      Harnel::Dir value;
      // Starts from the object's present vector, so that a list holding only ".y" changes y and
      // leaves x and z as they were.
      object.storeValue(path, value);
      for (int i = 0; i < 3; ++i) {
        const std::string componentKey = key + kComponentKeys[i];
        if (const Property* component = properties.find(componentKey.c_str())) value[i] = component->value().asFloat();
      }
      object.loadValue(path, value);
      return;
    }
    case TypeKind::Enum: {
      if (!property) return;
      const int32_t wanted = property->value().asInt();
      const auto& items = accessor.getEnumItems();
      // Turns the property's value back into an index, the reverse of makeDescription: value 20
      // among 10 and 20 selects index 1. The first match wins, and a value no item has leaves the
      // object unchanged.
      for (size_t i = 0; i < items.size(); ++i) {
        if (items[i].value == wanted) {
          accessor.setEnumValueIndex(static_cast<int32_t>(i));  // an error result is discarded
          return;
        }
      }
      return;
    }
    default: return;
  }
}

}  // namespace

void recurseHarnelDataObject(Harnel::GenericObject& object, HarnelLeafVisitor visit) {
  object.enumerateLeafProperties([&](const PropertyPath& path) {
    // Checked before the visit, so the visitor never gets a path that fails; a throw ends the walk
    // with the earlier leaves already visited.
    object.throwIfInvalid(path);
    visit(object, path);
    return true;
  });
}

void createPropertiesFromHarnelDataObject(PropertyDescriptionsManager& manager,
                                          const PropertyDescriptionsManager::NewPropertyContext& context,
                                          Harnel::GenericObject& object, const HarnelLabelMap& labels) {
  recurseHarnelDataObject(object, [&](GenericObject& leafOwner, const PropertyPath& path) {
    makeDescription(manager, context, leafOwner, path, labels);
  });
}

// Leaves are written one at a time as the walk reaches them, so an exception midway leaves the
// object partly updated.
void copyPropertiesToHarnelDataObject(Harnel::GenericObject& object, const PropertyList& properties) {
  recurseHarnelDataObject(object, [&](GenericObject& leafOwner, const PropertyPath& path) {
    copyValue(leafOwner, path, properties);
  });
}

}  // namespace kldx
