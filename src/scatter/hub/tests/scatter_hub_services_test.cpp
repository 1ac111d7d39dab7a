// The hub's scatter services: the library runs while the runtime lives, and
// the object kinds are declared in order with the scatter kind first.
#include "scatter/hub/scatter_hub_services.h"

#include <gtest/gtest.h>

#include "harnel/data_objects.h"
#include "harnel/system.h"
#include "props/kldx_property_desc.h"
#include "scatter/config/user_config_data.h"

namespace {

TEST(ScatterHubServices, TheLibraryRunsWhileTheRuntimeLives) {
  // Fetched outside the inner block so that the same database can be asked again once the runtime
  // is gone.
  auto& database = Harnel::DataObjects::TypeDatabase::instance();
  {
    const kldx::HubServices services = kldx::withScatter({});
    ASSERT_TRUE(services.startScatter);
    const std::unique_ptr<kldx::ScatterRuntime> runtime = services.startScatter();
    EXPECT_TRUE(Harnel::Lib::isStarted());
    EXPECT_NE(database.lookupNativeObjectDefinition(typeid(Harnel::Scatter::UserConfigData)), nullptr);
  }
  // The block's end has destroyed the runtime, so its destructor has already shut the library
  // down.
  EXPECT_FALSE(Harnel::Lib::isStarted());
  EXPECT_EQ(database.lookupNativeObjectDefinition(typeid(Harnel::Scatter::UserConfigData)), nullptr);
}

TEST(ScatterHubServices, ObjectKindsAreDeclaredScatterFirstThenTheOthersInOrder) {
  const kldx::HubServices services = kldx::withScatter({});
  // Declared before the manager, so it is destroyed after it and the library outlasts the
  // descriptions.
  const std::unique_ptr<kldx::ScatterRuntime> runtime = services.startScatter();
  kldx::PropertyDescriptionsManager manager;
  services.declareMoreObjectKinds(manager);
  // Group names are interned in declaration order.
  const char* const groups[] = {"Scatter", "Fur", "MultiMatte", "Decal", "Clipper", "WaterSurface"};
  // Starts below zero so that a first group with index 0 still passes.
  int64_t previous = -1;
  for (const char* name : groups) {
    // A name already interned gives back its existing index. An undeclared last kind would be
    // interned here and still get a higher index, so the isMovableObjectGroup check is what
    // catches it.
    const KUtils::PooledStringRef group = manager.newGroup(name);
    EXPECT_GT(group.index(), previous) << name;
    previous = group.index();
    EXPECT_TRUE(manager.isMovableObjectGroup(group)) << name;
  }
  const KUtils::PooledStringRef scatter = manager.newGroup("Scatter");
  // Stops the test on null, since the next line dereferences the result.
  ASSERT_NE(manager.findDescription(scatter, "common.scatteringSelection"), nullptr);
  EXPECT_EQ(manager.findDescription(scatter, "common.scatteringSelection")->enumItems.count(), 3);
}

}  // namespace
