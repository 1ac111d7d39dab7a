#pragma once
// Test descriptors of renderer plug-in types, declared from rows of the stub
// catalogue (catalogue_rows.inc) with their kinds, counts and defaults.
// Instances answer the type's kind ids with the kind marker.

#include <memory>
#include <vector>

#include "kelo/parameter_list.h"

namespace testing_kelo {

class CatalogueDesc;

// Registers the catalogue's types into a manager for the life of the object.
class CatalogueTypes {
 public:
  explicit CatalogueTypes(PluginManager* manager);
  ~CatalogueTypes();
  CatalogueTypes(const CatalogueTypes&) = delete;
  CatalogueTypes& operator=(const CatalogueTypes&) = delete;

 private:
  PluginManager* manager_;
  std::vector<std::unique_ptr<CatalogueDesc>> descs_;
};

}  // namespace testing_kelo
