/*
 * Turns property values into JSON and back. Writing follows the value's own tag, reading follows
 * the description's type, and both sides must agree on the array layouts: vectors, matrices and
 * transforms are flat runs of numbers. Loading an object looks up each member's property by name,
 * reads the value through valueFromJSON, sets and marks only properties whose value differs, and
 * notifies the owner once at the end. Input of the wrong kind is tolerated and reads as a default.
 */
#include "props/kldx_property_json.h"

#include <cstring>
#include <initializer_list>
#include <limits>

#include <rapidjson/document.h>

#include "props/kldx_property.h"
#include "props/kldx_property_desc.h"

namespace kldx {

namespace {

using rapidjson::SizeType;
using rapidjson::Value;
using Allocator = Value::AllocatorType;

// Truncation toward zero; numbers beyond the int range take its nearest end.
int32_t truncateToInt(double d) {
  if (d >= 2147483648.0) return std::numeric_limits<int32_t>::max();
  // The cut-off is one below the minimum because -2147483648.5 still truncates to a valid int;
  // casting anything further out would be undefined.
  if (d <= -2147483649.0) return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(d);
}

// Element `i` of an array as a float; missing elements read as 0.
float elementToFloat(const Value& array, SizeType i) {
  // The array test lets the exported vector and colour readers take any JSON value; the int and
  // double versions below leave it out, so their callers must have checked IsArray.
  return array.IsArray() && i < array.Size() ? jsonToFloat(array[i], 0.0f) : 0.0f;
}

int32_t elementToInt(const Value& array, SizeType i, int32_t fallback) {
  return i < array.Size() ? jsonToInt(array[i], fallback) : fallback;
}

double elementToDouble(const Value& array, SizeType i, double fallback) {
  return i < array.Size() ? jsonToDouble(array[i], fallback) : fallback;
}

Value floatArray(std::initializer_list<float> values, Allocator& allocator) {
  Value array(rapidjson::kArrayType);
  for (float f : values) array.PushBack(Value(static_cast<double>(f)), allocator);
  return array;
}

Value intArray(std::initializer_list<int32_t> values, Allocator& allocator) {
  Value array(rapidjson::kArrayType);
  for (int32_t i : values) array.PushBack(Value(i), allocator);
  return array;
}

void pushVector(Value& array, const KUtils::Vector& v, Allocator& allocator) {
  array.PushBack(Value(static_cast<double>(v.x)), allocator);
  array.PushBack(Value(static_cast<double>(v.y)), allocator);
  array.PushBack(Value(static_cast<double>(v.z)), allocator);
}

Value matrixArray(const KUtils::Matrix& m, Allocator& allocator) {
  Value array(rapidjson::kArrayType);
  // Nine numbers in one flat array: c0 at 0 to 2, c1 at 3 to 5, c2 at 6 to 8. A transform adds its
  // offset at 9 to 11. valueFromJSON reads from these same positions.
  pushVector(array, m.c0, allocator);
  pushVector(array, m.c1, allocator);
  pushVector(array, m.c2, allocator);
  return array;
}

bool hasText(const KUtils::CharString& s) { return s.ptr() != nullptr && s.ptr()[0] != '\0'; }

// The JSON form of `value`, read by its own tag (its description's type).
Value toJSON(const PropertyDesc& desc, const Variant& value, Allocator& allocator) {
  switch (value.type()) {
    case Variant::Type::None: return Value();
    // Written as the number 1 or 0; valueFromJSON accepts that as well as true and false.
    case Variant::Type::Bool: return Value(value.asBool() ? 1u : 0u);
    case Variant::Type::Int: {
      // An item's name is preferred to its number; a value that matches no item, or whose first
      // matching item has no name, is written as a number.
      if (desc.enumItems.count() > 0) {
        const int index = desc.findEnumIndex(value.asInt());
        // The description outlives the document, so its text is referenced.
        if (index >= 0 && hasText(desc.enumItems[index].name)) {
          return Value(rapidjson::StringRef(desc.enumItems[index].name.ptr()));
        }
      }
      return Value(value.asInt());
    }
    case Variant::Type::Float: return Value(static_cast<double>(value.asFloat()));
    case Variant::Type::Double: return Value(value.asDouble());
    case Variant::Type::Color: {
      const KUtils::Color& c = value.asColor();
      return floatArray({c.r, c.g, c.b}, allocator);
    }
    case Variant::Type::AColor: {
      const KUtils::AColor& c = value.asAColor();
      return floatArray({c.color.r, c.color.g, c.color.b, c.alpha}, allocator);
    }
    case Variant::Type::Vector: {
      const KUtils::Vector& v = value.asVector();
      return floatArray({v.x, v.y, v.z}, allocator);
    }
    case Variant::Type::Date: {
      const Date& d = value.asDate();
      return intArray({d.day, d.month, d.year}, allocator);
    }
    case Variant::Type::Time: {
      const Time& t = value.asTime();
      return intArray({t.hours, t.minutes, t.seconds}, allocator);
    }
    case Variant::Type::GeoCoords: {
      const GeoCoords& g = value.asGeoCoords();
      return floatArray({g.first, g.second}, allocator);
    }
    case Variant::Type::Matrix: return matrixArray(value.asMatrix(), allocator);
    case Variant::Type::Transform: {
      Value array = matrixArray(value.asTransform().m, allocator);
      pushVector(array, value.asTransform().offset, allocator);
      return array;
    }
    case Variant::Type::String: {
      const char* text = value.asString().ptr();
      // Copied into the allocator, so the document does not depend on the variant's text; a null
      // text is written as an empty string.
      return Value(text != nullptr ? text : "", allocator);
    }
  }
  return Value();
}

// The value of the first enum item named exactly like the JSON string.
bool enumValueFromName(const PropertyDesc& desc, const Value& json, int32_t& value) {
  const SizeType length = json.GetStringLength();
  for (int i = 0; i < desc.enumItems.count(); ++i) {
    const KUtils::CharString& name = desc.enumItems[i].name;
    // Lengths are compared first, which keeps "ab" from matching "abc" and memcmp within both
    // strings.
    if (name.ptr() != nullptr && static_cast<SizeType>(name.length()) == length &&
        std::memcmp(name.ptr(), json.GetString(), length) == 0) {
      value = desc.enumItems[i].value;
      return true;
    }
  }
  return false;
}

}  // namespace

int32_t jsonToInt(const Value& json, int32_t fallback) {
  if (json.IsBool()) return json.GetBool() ? 1 : 0;
  if (json.IsInt()) return json.GetInt();
  if (json.IsUint()) return static_cast<int32_t>(json.GetUint());
  if (json.IsDouble()) return truncateToInt(json.GetDouble());
  return fallback;
}

float jsonToFloat(const Value& json, float fallback) {
  if (json.IsBool()) return json.GetBool() ? 1.0f : 0.0f;
  if (json.IsInt()) return static_cast<float>(json.GetInt());
  if (json.IsDouble()) return static_cast<float>(json.GetDouble());
  return fallback;
}

double jsonToDouble(const Value& json, double fallback) {
  if (json.IsBool()) return json.GetBool() ? 1.0 : 0.0;
  if (json.IsInt()) return json.GetInt();
  if (json.IsDouble()) return json.GetDouble();
  return fallback;
}

KUtils::Vector jsonToVector(const Value& array) { return jsonToVectorAt(array, 0); }

KUtils::AColor jsonToAColor(const Value& array) {
  // Missing elements read as 0, alpha included: [1, 0.5] gives the colour (1, 0.5, 0) with alpha
  // 0.
  return {{elementToFloat(array, 0), elementToFloat(array, 1), elementToFloat(array, 2)},
          elementToFloat(array, 3)};
}

KUtils::Vector jsonToVectorAt(const Value& array, int first) {
  // A negative start would turn into a huge index in the unsigned cast. A start near the end is
  // fine: 6 in an array of 7 numbers gives the last one and two zeros.
  if (first < 0) return {};
  const auto i = static_cast<SizeType>(first);
  return {elementToFloat(array, i), elementToFloat(array, i + 1), elementToFloat(array, i + 2)};
}

void vectorToJson(Value& array, Allocator& allocator, const KUtils::Vector& v) {
  pushVector(array, v, allocator);
}

void PropertyDesc::valueToJSON(Value& object, Allocator& allocator, const Variant& value) const {
  const char* name = key.ptr();
  // The key is copied into the allocator. AddMember does not look for an existing member, so
  // writing the same key twice leaves two.
  object.AddMember(Value(name != nullptr ? name : "", allocator), toJSON(*this, value, allocator),
                   allocator);
}

bool PropertyDesc::valueFromJSON(Variant& out, const Value& json) const {
  if ((flags & Transient) != 0) return false;
  out = defaultValue;
  // Gives out the tag `type`, which the typed references written below depend on.
  out.resetType(type);
  switch (type) {
    case Variant::Type::None: break;
    case Variant::Type::Bool:
      if (json.IsBool()) {
        out.asBool() = json.GetBool();
      } else if (json.IsNumber()) {
        out.asBool() = json.GetDouble() != 0.0;
      }
      break;
    case Variant::Type::Int: {
      if (json.IsString() && enumItems.count() > 0) {
        // The result can be ignored: an unknown name leaves out at the default.
        enumValueFromName(*this, json, out.asInt());
      } else if (json.IsBool() || json.IsInt() || json.IsDouble()) {
        // The tests above keep out unsigned numbers past the int range, which jsonToInt would
        // wrap: 3000000000 leaves the default instead of becoming -1294967296.
        out.asInt() = jsonToInt(json, out.asInt());
      }
      break;
    }
    case Variant::Type::Float: out.setFloat(jsonToFloat(json, out.asFloat())); break;
    case Variant::Type::Double: out.asDouble() = jsonToDouble(json, out.asDouble()); break;
    case Variant::Type::Color:
      if (json.IsArray()) {
        // Once the value is an array, the default no longer counts: [0.5] gives (0.5, 0, 0).
        const KUtils::Vector v = jsonToVector(json);
        out.asColor() = {v.x, v.y, v.z};
      }
      break;
    case Variant::Type::AColor:
      if (json.IsArray()) out.asAColor() = jsonToAColor(json);
      break;
    case Variant::Type::Vector:
      if (json.IsArray()) out.asVector() = jsonToVector(json);
      break;
    case Variant::Type::Date:
      if (json.IsArray()) {
        // Missing or non-numeric elements take these fixed values, not the description's default:
        // [15] reads as day 15, month 1, year 2000.
        out.asDate() = {elementToInt(json, 0, 1), elementToInt(json, 1, 1), elementToInt(json, 2, 2000)};
      }
      break;
    case Variant::Type::Time:
      if (json.IsArray()) {
        // Here [7] reads as 7:00:00 and an empty array as 12:00:00.
        out.asTime() = {elementToInt(json, 0, 12), elementToInt(json, 1, 0), elementToInt(json, 2, 0)};
      }
      break;
    case Variant::Type::GeoCoords:
      if (json.IsArray()) {
        out.asGeoCoords() = {static_cast<float>(elementToDouble(json, 0, 0.0)),
                             static_cast<float>(elementToDouble(json, 1, 0.0))};
      }
      break;
    case Variant::Type::Matrix:
      if (json.IsArray()) {
        out.setMatrix({jsonToVectorAt(json, 0), jsonToVectorAt(json, 3), jsonToVectorAt(json, 6)});
      }
      break;
    case Variant::Type::Transform:
      if (json.IsArray()) {
        out.setTransform({{jsonToVectorAt(json, 0), jsonToVectorAt(json, 3), jsonToVectorAt(json, 6)},
                          jsonToVectorAt(json, 9)});
      }
      break;
    case Variant::Type::String:
      if (json.IsString()) out.setString(KUtils::CharString(json.GetString()));
      break;
  }
  return true;
}

void PropertyList::loadFromJSON(const Value& json, LoadFilter* filter) {
  // Anything but an object changes nothing and does not reach the notification.
  if (!json.IsObject()) return;
  for (const auto& member : json.GetObject()) {
    // A null member, the form toJSON gives a None value, keeps the property's current value, just
    // as a missing one does.
    if (member.value.IsNull()) continue;
    const char* name = member.name.GetString();
    Property* property = find(name);
    if (property == nullptr) continue;
    if (filter != nullptr && !filter->accept(*property, property->desc().key.ptr(), name)) continue;
    Variant loaded;
    // Reading starts from the default, so a member of the wrong kind resets the property to its
    // default rather than keeping the current value. Transient properties give false and stay as
    // they are.
    if (property->desc().valueFromJSON(loaded, member.value)) {
      // A loaded value marks the property modified only where it changes
      // it: a reload of what is already there marks nothing.
      if (loaded == property->value()) continue;
      property->setValue(loaded);
      // Flags are read after setValue, so any bits it changes are kept when Modified is added.
      property->setFlags(property->flags() | Property::Modified);
    }
  }
  // Sent once per load, after all members are in place, even if no value changed; a list without
  // an owner tells nobody.
  if (owner_ != nullptr) owner_->notify(&PropertyObserver::onPropertiesLoaded, *owner_, *this);
}

}  // namespace kldx
