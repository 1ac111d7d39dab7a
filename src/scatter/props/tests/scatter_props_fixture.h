#pragma once
// The scatter group declared in a fresh registry, and objects whose
// property lists are made from it.
#include <gtest/gtest.h>

#include <memory>

#include "harnel/data_objects.h"
#include "props/kldx_property.h"
#include "props/kldx_property_desc.h"
#include "scatter/engine/scatter_library.h"
#include "scatter/props/scatter_property_descs.h"

namespace scatter_test {

struct ScatterObject : kldx::PropertyOwner {
  kldx::ScatterPropertySlots slots;
  kldx::Property& operator[](const char* key) {
    kldx::Property* property = properties().find(key);
    if (!property) throw std::out_of_range(key);
    return *property;
  }
};

class ScatterPropsTest : public testing::Test {
 protected:
  ScatterPropsTest() {
    Harnel::DataObjects::TypeDatabase::instance().registerModuleTypes(Harnel::Scatter::moduleKey());
    group_ = kldx::createMorvoScatterPropertyDescs(manager_);
  }
  ~ScatterPropsTest() override { Harnel::DataObjects::TypeDatabase::instance().unregisterModuleTypes(Harnel::Scatter::moduleKey()); }

  std::unique_ptr<ScatterObject> makeObject() {
    auto object = std::make_unique<ScatterObject>();
    EXPECT_TRUE(manager_.createProperties(group_, object->properties(), &object->slots));
    return object;
  }
  kldx::PropertyDesc& desc(const char* key) {
    kldx::PropertyDesc* found = manager_.findDescription(group_, key);
    if (!found) throw std::out_of_range(key);
    return *found;
  }

  kldx::PropertyDescriptionsManager manager_;
  KUtils::PooledStringRef group_;
};

}  // namespace scatter_test
