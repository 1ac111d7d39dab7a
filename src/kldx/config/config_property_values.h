#pragma once
// Property values in a configuration: which properties a save writes, and
// whether a JSON value fits a property (a value of another kind would
// otherwise load as the property's default).

#include <rapidjson/document.h>

namespace kldx {

class Property;
struct PropertyDesc;

// Neither read-only nor transient, and modified or always saved.
bool isSavableProperty(const Property& property);
// The description converts `json` to a value of its own.
bool jsonFitsProperty(const PropertyDesc& desc, const rapidjson::Value& json);

}  // namespace kldx
