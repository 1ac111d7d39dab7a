// The scatter library's start-up runs through the shading library, and a
// model container gets the scatter settings' type conversion.
#include "scatter/engine/scatter_library.h"

#include <gtest/gtest.h>

#include "harnel/data_objects.h"
#include "harnel/model_container.h"
#include "harnel/shading.h"
#include "harnel/system.h"
#include "scatter/config/user_config_data.h"

namespace {

using namespace Harnel;
using namespace Harnel::Scatter;
using DataObjects::TypeDatabase;

// The settings type stands for the whole set: once its native definition can be looked up, the
// scatter types count as registered.
bool scatterTypesRegistered() {
  return TypeDatabase::instance().lookupNativeObjectDefinition(typeid(UserConfigData)) != nullptr;
}

// Empty types whose typeid gives each callback below a key of its own.
struct Probe {};
struct OtherProbe {};

// Start-up is counted and nested: the shading library must be ready before the scatter types
// register, and nothing may come down until the last shutdown.
TEST(ScatterLibraryStartup, StartsAndRegistersTheShadingLibraryFirstAndUndoesItLast) {
  // What the shading library and the scatter library are when the scatter
  // types register.
  bool shadingStartedThen = false, shadingTypesThen = false, busyThen = false;
  // The probe has to be added before startup so that it runs in the middle of registration. It
  // uses this module's key, which the scatter start-up runs.
  const int32_t probe = TypeDatabase::instance().addRegistrationCallback(
      1,
      [&](TypeDatabase&) {
        shadingStartedThen = ShadingLib::isStarted();
        shadingTypesThen = ShadingLib::areDataTypesRegistered();
        busyThen = isBusy();
      },
      typeid(Probe), moduleKey());
  // Another module's callback is not run by the scatter start-up.
  static const int otherModule = 0;
  bool otherRan = false;
  // The address of a static serves as a module key that differs from this module's own.
  const int32_t other = TypeDatabase::instance().addRegistrationCallback(
      1, [&](TypeDatabase&) { otherRan = true; }, typeid(OtherProbe), &otherModule);

  EXPECT_FALSE(isBusy());
  startup();
  // The second call only adds to the count, so two shutdowns are needed below.
  startup();
  // The flags begin as false, so these checks also prove that the probe ran.
  EXPECT_TRUE(shadingStartedThen);
  EXPECT_TRUE(shadingTypesThen);
  EXPECT_TRUE(busyThen);
  EXPECT_FALSE(isBusy());
  EXPECT_FALSE(otherRan);
  TypeDatabase::instance().removeRegistrationCallback(other);
  // Everything is still up before either shutdown. After the first, one start remains and
  // isStarted stays true; after the second it turns false.
  for (int remaining : {1, 0}) {
    SCOPED_TRACE(remaining);
    EXPECT_TRUE(Lib::isStarted());
    EXPECT_TRUE(ShadingLib::isStarted());
    EXPECT_TRUE(ShadingLib::areDataTypesRegistered());
    EXPECT_TRUE(scatterTypesRegistered());
    shutdown();
    EXPECT_EQ(isStarted(), remaining > 0);
  }
  EXPECT_FALSE(Lib::isStarted());
  EXPECT_FALSE(ShadingLib::isStarted());
  EXPECT_FALSE(ShadingLib::areDataTypesRegistered());
  EXPECT_FALSE(scatterTypesRegistered());
  // The callback holds references to this test's locals, so it must be gone before they are.
  TypeDatabase::instance().removeRegistrationCallback(probe);
}

// Registers types without starting the library; the shading types still have to come and go with
// them.
TEST(ScatterLibraryStartup, DataTypesRegisterWithTheShadingTypesAndGoTogether) {
  registerDataTypes();
  EXPECT_TRUE(ShadingLib::areDataTypesRegistered());
  EXPECT_TRUE(scatterTypesRegistered());
  unregisterDataTypes();
  EXPECT_FALSE(ShadingLib::areDataTypesRegistered());
  EXPECT_FALSE(scatterTypesRegistered());
}

// The feature's converter carries settings through stored data and back.
TEST(ScatterContainerFeatures, OneTypeConversionWithAConverterOfPolicyTwo) {
  startup();
  ModelBinaryContainer container;
  addUserConfigContainerFeatures(container);
  ASSERT_EQ(container.features().size(), 1u);
  const ModelContainerFeature& feature = container.features()[0];
  EXPECT_EQ(feature.kind, ModelContainerFeature::TypeConversion);
  ASSERT_NE(feature.converter, nullptr);
  EXPECT_EQ(feature.converter->policy(), 2);

  UserConfigData written;
  written.common.seed = 77;
  written.surfaceScattering.altitudeLimitation.limitMode = AltitudeLimitMode::PositionIndependent;
  DataObjects::Document stored = feature.converter->write(GenericObject::of(written));
  // A fresh object, so the values checked below can only come from the stored document.
  UserConfigData read;
  feature.converter->read(stored, GenericObject::of(read));
  EXPECT_EQ(read.common.seed, 77);
  EXPECT_EQ(read.surfaceScattering.altitudeLimitation.limitMode, AltitudeLimitMode::PositionIndependent);
  shutdown();
}

}  // namespace
