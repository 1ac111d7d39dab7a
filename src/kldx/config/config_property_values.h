#pragma once
// Property values in a configuration: which properties a save writes, and
// whether a JSON value fits a property (a value of another kind would
// otherwise load as the property's default).

#include <rapidjson/document.h>

#include <cstdint>
#include <string>
#include <vector>

#include "props/kldx_property.h"

namespace kldx {

struct PropertyDesc;

// Neither read-only nor transient, and modified or always saved.
bool isSavableProperty(const Property& property);
// The description converts `json` to a value of its own.
bool jsonFitsProperty(const PropertyDesc& desc, const rapidjson::Value& json);

// Lets a property list load the members of `object` that fit their
// properties, warning about the others under `path`; properties of the
// refused state categories are skipped silently. A number outside its
// description's hard range is noted with the value the range holds it to.
class FittingValueFilter final : public PropertyList::LoadFilter {
 public:
  FittingValueFilter(const rapidjson::Value& object, std::string path, uint32_t refusedCategories = 0)
      : m_object(object), m_path(std::move(path)), m_refusedCategories(refusedCategories) {}

  bool accept(const Property& property, const char* descKey, const char* memberName) override;
  // Sets each noted property of `list` to its range's value, with a
  // warning naming it.
  void holdToHardRanges(PropertyList& list) const;

 private:
  struct Held {
    std::string key;
    std::string member;
    Variant value;
  };
  const rapidjson::Value& m_object;
  std::string m_path;
  uint32_t m_refusedCategories;
  std::vector<Held> m_held;
};

// `list` loads the members of `object` that fit their properties, each
// number held to its hard range (FittingValueFilter).
void loadFittingValues(PropertyList& list, const rapidjson::Value& object, std::string path,
                       uint32_t refusedCategories = 0);

}  // namespace kldx
