#include "kldx/config/config_property_values.h"

#include <string>

#include "kldx/config/config_member_reader.h"

#include "props/kldx_property.h"
#include "props/kldx_property_desc.h"

namespace kldx {

namespace {

bool numbersAtLeast(const rapidjson::Value& json, rapidjson::SizeType count) {
  if (!json.IsArray() || json.Size() < count) return false;
  for (rapidjson::SizeType i = 0; i < count; ++i) {
    if (!json[i].IsNumber()) return false;
  }
  return true;
}

bool namesEnumItem(const PropertyDesc& desc, const rapidjson::Value& json) {
  for (int i = 0; i < desc.enumItems.count(); ++i) {
    const KUtils::CharString& name = desc.enumItems[i].name;
    if (name.ptr() && std::string(name.ptr()) == std::string(json.GetString(), json.GetStringLength())) return true;
  }
  return false;
}

}  // namespace

bool jsonFitsProperty(const PropertyDesc& desc, const rapidjson::Value& json) {
  switch (desc.type) {
    case Variant::Type::Bool:
    case Variant::Type::Float:
    case Variant::Type::Double:
      return json.IsBool() || json.IsNumber();
    case Variant::Type::Int:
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
  if ((descFlags & (PropertyDesc::ReadOnly | PropertyDesc::Transient)) != 0) return false;
  return (option.flags() & Property::Modified) != 0 || (descFlags & PropertyDesc::AlwaysSave) != 0;
}

bool FittingValueFilter::accept(const Property& property, const char*, const char* memberName) {
  if ((property.desc().stateCategories & m_refusedCategories) != 0) return false;
  const rapidjson::Value* value = jsonGetMember(m_object, memberName);
  if (value && jsonFitsProperty(property.desc(), *value)) return true;
  MemberReader(m_object, m_path).warnKind(memberName);
  return false;
}

}  // namespace kldx
