/*
 * Decides which properties are saved, which JSON values a property accepts, and how numbers are
 * brought into their hard range. loadFittingValues ties the loading side together: the property
 * list asks FittingValueFilter::accept about its members while loading, and the filter notes the
 * numbers that need correcting. The corrections are applied in a second pass, once the list has
 * finished loading. Values that do not fit are refused up front, so the property keeps what it
 * had.
 */
#include "kldx/config/config_property_values.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <string>

#include "kldx/config/config_member_reader.h"

#include "props/kldx_property.h"
#include "props/kldx_property_desc.h"

namespace kldx {

namespace {

// Only the first `count` elements are checked, so longer arrays pass: five numbers fit a property
// that needs four.
bool numbersAtLeast(const rapidjson::Value& json, rapidjson::SizeType count) {
  if (!json.IsArray() || json.Size() < count) return false;
  for (rapidjson::SizeType i = 0; i < count; ++i) {
    if (!json[i].IsNumber()) return false;
  }
  return true;
}

// The caller must have checked that `json` is a string, as GetString requires it. The comparison
// is exact, including case, and uses the JSON length so that an embedded null character does not
// cut the name short.
bool namesEnumItem(const PropertyDesc& desc, const rapidjson::Value& json) {
  for (int i = 0; i < desc.enumItems.count(); ++i) {
    const KUtils::CharString& name = desc.enumItems[i].name;
    if (name.ptr() && std::string(name.ptr()) == std::string(json.GetString(), json.GetStringLength())) return true;
  }
  return false;
}

// `v` within the description's hard range, for the numbers whose range is
// of their own type; every other value as it is.
Variant heldToHardRange(const PropertyDesc& desc, const Variant& v) {
  const VariantPair& range = desc.hardRange;
  // Both ends must have the value's own type. An integer value with a float range, for example, is
  // returned unchanged.
  if (range.first.type() != v.type() || range.second.type() != v.type()) return v;
  Variant held = v;
  switch (v.type()) {
    case Variant::Type::Int:
      // std::clamp requires a low end not above the high end, so the high end is raised if needed.
      // A range of 0 to 10 turns 15 into 10; a reversed range of 5 to 2 acts as 5 to 5.
      held.asInt() = std::clamp(v.asInt(), range.first.asInt(), std::max(range.first.asInt(), range.second.asInt()));
      break;
    case Variant::Type::Float:
      // A NaN takes the least value.
      held.asFloat() = std::isnan(v.asFloat()) ? range.first.asFloat()
                                                : std::clamp(v.asFloat(), range.first.asFloat(),
                                                             std::max(range.first.asFloat(), range.second.asFloat()));
      break;
    case Variant::Type::Double:
      // Tested apart because comparisons with NaN are false, so std::clamp would hand the NaN
      // back.
      held.asDouble() = std::isnan(v.asDouble()) ? range.first.asDouble()
                                                  : std::clamp(v.asDouble(), range.first.asDouble(),
                                                               std::max(range.first.asDouble(), range.second.asDouble()));
      break;
    default: break;
  }
  return held;
}

// A number of a range's end for the warning.
std::string numberText(const Variant& v) {
  const auto text = [](double x) {
    std::array<char, 32> digits{};
    // %g prints six significant digits and drops trailing zeros: 0.5 gives "0.5" and 1234567 gives
    // "1.23457e+06". This text is for reading only; the property receives the exact value.
    std::snprintf(digits.data(), digits.size(), "%g", x);
    return std::string(digits.data());
  };
  switch (v.type()) {
    case Variant::Type::Int: return std::to_string(v.asInt());
    case Variant::Type::Float: return text(static_cast<double>(v.asFloat()));
    case Variant::Type::Double: return text(v.asDouble());
    default: return {};
  }
}

}  // namespace

bool jsonFitsProperty(const PropertyDesc& desc, const rapidjson::Value& json) {
  switch (desc.type) {
    case Variant::Type::Bool:
    case Variant::Type::Float:
    case Variant::Type::Double:
      return json.IsBool() || json.IsNumber();
    case Variant::Type::Int:
      // Text is accepted only if it names one of the description's enum items; other text would
      // not convert.
      return json.IsBool() || json.IsNumber() || (json.IsString() && namesEnumItem(desc, json));
    case Variant::Type::Color:
    case Variant::Type::Vector:
      return numbersAtLeast(json, 3);
    case Variant::Type::AColor:
      return numbersAtLeast(json, 4);
    case Variant::Type::Matrix:
      return numbersAtLeast(json, 9);
    case Variant::Type::Transform:
      return numbersAtLeast(json, 12);
    case Variant::Type::GeoCoords:
      return numbersAtLeast(json, 2);
    case Variant::Type::Date:
    case Variant::Type::Time:
      return numbersAtLeast(json, 3);
    case Variant::Type::String:
      return json.IsString();
    case Variant::Type::None:
      break;
  }
  return false;
}

bool isSavableProperty(const Property& option) {
  const uint32_t descFlags = option.desc().flags;
  // Tested first, so a read-only or transient property is not saved even if it is also marked
  // AlwaysSave.
  if ((descFlags & (PropertyDesc::ReadOnly | PropertyDesc::Transient)) != 0) return false;
  return (option.flags() & Property::Modified) != 0 || (descFlags & PropertyDesc::AlwaysSave) != 0;
}

bool FittingValueFilter::accept(const Property& property, const char*, const char* memberName) {
  // Comes before the value check so that refused properties cause no warning, even when their
  // value does not fit.
  if ((property.desc().stateCategories & m_refusedCategories) != 0) return false;
  const rapidjson::Value* value = jsonGetMember(m_object, memberName);
  if (!value || !jsonFitsProperty(property.desc(), *value)) {
    MemberReader(m_object, m_path).warnKind(memberName);
    return false;
  }
  // Trial conversion into a local value, as the list has not loaded the member yet. For a range of
  // 0 to 1 and a member of 3, the list still loads 3 and the noted 1 replaces it later.
  if (Variant loaded; property.desc().valueFromJSON(loaded, *value)) {
    Variant held = heldToHardRange(property.desc(), loaded);
    if (!(held == loaded)) m_held.push_back({property.desc().key.ptr(), memberName, std::move(held)});
  }
  return true;
}

// Must run after the list has loaded, or the loaded numbers would overwrite the held ones.
void FittingValueFilter::holdToHardRanges(PropertyList& list) const {
  const MemberReader reader(m_object, m_path);
  for (const Held& h : m_held) {
    Property* property = list.find(h.key.c_str());
    if (!property) continue;
    const PropertyDesc& desc = property->desc();
    logWarning("Configuration member %s is outside its range %s to %s; %s is used", reader.childPath(h.member.c_str()).c_str(),
               numberText(desc.hardRange.first).c_str(), numberText(desc.hardRange.second).c_str(),
               numberText(h.value).c_str());
    property->setValue(h.value);
    property->setFlags(property->flags() | Property::Modified);
  }
}

void loadFittingValues(PropertyList& list, const rapidjson::Value& object, std::string path,
                       uint32_t refusedCategories) {
  // The filter keeps a reference to `object`, which must outlive it; here both last until the
  // function returns.
  FittingValueFilter filter(object, std::move(path), refusedCategories);
  list.loadFromJSON(object, &filter);
  filter.holdToHardRanges(list);
}

}  // namespace kldx
