/*
 * Checks how SunSkyData::update turns a sun light's properties into model parameters, a computed
 * model and a colour-corrected sun radiance. The dirty flag steers it: setting a property raises
 * the flag, and update then recomputes, lowers it and raises skyTextureChanged. The fixture
 * prepares a light with known values for the tests to compare against.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "../../../tests/variant_values.h"
#include "kldx/lights/light_ex.h"
#include "light_scene_fixture.h"

namespace {

using kldx::Variant;
namespace values = kldx::testing_values;

class SunSkyDataUpdate : public testing::Test {
 protected:
  SunSkyDataUpdate() : sun(scene.newLight()) {
    sun.type->setValue(Variant(int32_t{kldx::LightSun}));
    // The tests dereference sun.sunSky, so the data must exist before they run.
    sun.createSunSkyData();
    // Mode 1 takes the sun from the altitude and azimuth set below, which makes its direction
    // predictable.
    sun.sun_position_mode->setValue(Variant(int32_t{1}));
    sun.altitude->setValue(values::floatValue(30));
    sun.azimuth->setValue(values::floatValue(90));
    sun.turbidity->setValue(values::floatValue(5));
    sun.sky_model->setValue(Variant(int32_t{kldx::kSkyPreetham}));
    sun.blend_angle->setValue(values::floatValue(10));
    sun.color->setValue(values::colorValue(1, 0.5f, 0.25f));
  }

  kldx_test::FakeLightScene scene;
  kldx::LightEx& sun;
  // Default settings leave colours unchanged, so the corrected radiance can be compared exactly
  // with the model's own.
  kldx::EnvColorCorrection plain{kldx::EnvironmentColorCorrection{}};
};

TEST_F(SunSkyDataUpdate, TakesTheLightsPropertiesAndComputesTheModel) {
  kldx::SunSkyData& data = *sun.sunSky;
  data.update(sun, plain, 0.001f, 1);
  EXPECT_FALSE(data.dirty);
  EXPECT_TRUE(data.skyTextureChanged);
  ASSERT_NE(data.model, nullptr);
  const kldx::SunSkyParams& p = data.params;
  EXPECT_NEAR(p.sunDirection.z, 0.5, 1e-5);  // 30 degrees up
  EXPECT_NEAR(p.sunDirection.x, std::cos(std::numbers::pi / 6), 1e-5);  // east
  EXPECT_FLOAT_EQ(p.turbidity, 5);
  EXPECT_EQ(p.skyModel, kldx::kSkyPreetham);
  // The blend angle is measured from the horizon but stored as a cosine to the up axis, hence the
  // sine: 10 degrees gives 0.1736.
  EXPECT_NEAR(p.blendCosine, std::sin(10 * std::numbers::pi / 180), 1e-6);
  EXPECT_FLOAT_EQ(p.photometricScale, 0.001f);
  EXPECT_EQ(data.model->params().turbidity, 5);
  EXPECT_EQ(p.filterColor, (KUtils::Color{1, 0.5f, 0.25f}));
  EXPECT_EQ(data.correctedSunRadiance, data.model->sunRadiance());
  EXPECT_EQ(data.modelSunFrame.c2, data.model->sunDirection());
  EXPECT_NEAR(KUtils::dot(data.modelSunFrame.c0, data.modelSunFrame.c2), 0, 1e-6);
}

TEST_F(SunSkyDataUpdate, RecomputesOnlyWhenDirty) {
  kldx::SunSkyData& data = *sun.sunSky;
  data.update(sun, plain, 0.001f, 1);
  // Lowered by hand, so that a raised flag later on can come from a later update alone.
  data.skyTextureChanged = false;
  sun.sunSky->dirty = false;
  sun.turbidity->setValue(values::floatValue(8));  // marks the data dirty
  ASSERT_TRUE(data.dirty);
  // Turbidity is now 8 on the light but the data claims to be current, so the next update must
  // keep the old 5. Raising the flag again lets the 8 through.
  data.dirty = false;
  data.update(sun, plain, 0.001f, 1);
  EXPECT_FLOAT_EQ(data.params.turbidity, 5);
  EXPECT_FALSE(data.skyTextureChanged);
  data.dirty = true;
  data.update(sun, plain, 0.001f, 1);
  EXPECT_FLOAT_EQ(data.params.turbidity, 8);
  EXPECT_TRUE(data.skyTextureChanged);
}

TEST_F(SunSkyDataUpdate, CorrectionAppliesToTheSunRadiance) {
  kldx::EnvironmentColorCorrection brighter;
  brighter.brightness = 1;
  sun.sunSky->update(sun, kldx::EnvColorCorrection(brighter), 0.001f, 1);
  const KUtils::Color raw = sun.sunSky->model->sunRadiance();
  const KUtils::Color corrected = sun.sunSky->correctedSunRadiance;
  EXPECT_EQ(corrected, kldx::EnvColorCorrection(brighter).apply(raw));
  // Without this the equality above would also hold for a correction that does nothing.
  EXPECT_NE(corrected, raw);
}

}  // namespace
