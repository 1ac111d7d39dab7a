#pragma once
// Stored data of declared objects and its conversion into the current
// declarations: a stored member is found by its name or by one of the
// property's older names (aliases), enumerations are stored by item name,
// and an object type's upgrade handler (an `UpgradeHandler` among its
// object options) runs after the object has been read.
#include <functional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "harnel/generic_object.h"

namespace Harnel::DataObjects {

struct DocumentValue;

// Named members in order; enumerations are stored by item name.
struct Document {
  std::vector<std::pair<std::string, DocumentValue>> members;
  const DocumentValue* find(std::string_view name) const;
};

struct DocumentValue : std::variant<bool, int32_t, float, Dir, std::string, Document> {
  using variant::variant;
};

}  // namespace Harnel::DataObjects

namespace Harnel {

class DataObjectConverter;

// Runs on an object just read from stored data: `stored` is what was read,
// `updated` the object to bring up to date.
struct UpgradeHandler {
  std::function<void(const DataObjects::Document& stored, const GenericObject& updated, DataObjectConverter&)> upgrade;
};

class DataObjectConverter {
 public:
  // `policy` names the conversion rules its user asked for; this library
  // has one set of rules and keeps the number only.
  explicit DataObjectConverter(int32_t policy = 0) : policy_(policy) {}
  int32_t policy() const { return policy_; }

  // Writes every bool, int, float, vector and enumeration property.
  DataObjects::Document write(const GenericObject& object) const;
  // Reads the members `stored` has into `object`; the others keep their
  // values. Members of the wrong type or with unknown item names are
  // skipped.
  void read(const DataObjects::Document& stored, const GenericObject& object);

 private:
  int32_t policy_;
};

}  // namespace Harnel
