// The bindings over the placeholder plug-ins' scatter type: converters,
// vector components, animated and missing parameters, and the clamp to the
// declared limits.
#include "scatter/props/scatter_param_bindings.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "kldx/params/anim_param_registry.h"
#include "render_log_capture.h"
#include "scatter_props_fixture.h"
#include "stub_scene_fixture.h"
#include "test_plugin_desc.h"

namespace {

using kldx::Variant;

class ScatterParamBindings : public scatter_test::ScatterPropsTest, public kldx_test::StubScene {
 protected:
  std::unique_ptr<scatter_test::ScatterObject> load(const char* name) {
    auto object = makeObject();
    kldx::loadScatterParamBindings(object->properties(), named("GeomScatter", name), context());
    return object;
  }
  kldx::PropertyCopyContext context() { return {&sequences_, &params_, &sampling_, &bindings_, false}; }

  kldx::AnimSequenceRegistry sequences_;
  kldx::AnimParamRegistry params_;
  kldx::AnimSamplingSettings sampling_;
  kldx::AnimBindingNode* bindings_ = nullptr;
};

TEST_F(ScatterParamBindings, EnumerationsAreConvertedFromThePluginsNumbers) {
  read(R"({"type": "GeomScatter", "name": "s0", "params": {"scatter_type": 0, "surface_map_pattern": -1}},
          {"type": "GeomScatter", "name": "s1", "params": {"scatter_type": 1, "surface_map_pattern": 2,
                                                          "surface_scatter_mode": 1}},
          {"type": "GeomScatter", "name": "s2", "params": {"scatter_type": 2, "surface_map_pattern": 1}},
          {"type": "GeomScatter", "name": "s5", "params": {"scatter_type": 5}})");
  struct Case {
    const char* plugin;
    int32_t selection;
    int32_t pattern;
    int32_t mode;
  };
  const Case cases[] = {{"s0", 68, 5, 26}, {"s1", 66, 7, 27}, {"s2", 67, 6, 26}, {"s5", 66, 5, 26}};
  for (const Case& c : cases) {
    auto object = load(c.plugin);
    EXPECT_EQ((*object)["common.scatteringSelection"].value().asInt(), c.selection) << c.plugin;
    EXPECT_EQ((*object)["surfaceScattering.uvScattering.pattern"].value().asInt(), c.pattern) << c.plugin;
    EXPECT_EQ((*object)["surfaceScattering.mode"].value().asInt(), c.mode) << c.plugin;
  }
}

TEST_F(ScatterParamBindings, VectorsFillThreeComponentsAndPlainValuesCopy) {
  read(R"({"type": "GeomScatter", "name": "s", "params": {"transforms_scale_from": {"vector": [1, 2, 3]},
          "seed": 42, "transforms_scale_uniform": 0, "look_at_enabled": 1, "avoid_collisions_spacing": 0.5,
          "targets_tangent_mode": 1}})");
  auto object = load("s");
  EXPECT_EQ((*object)["transforms.scale.from.x"].value().asFloat(), 1.0f);
  EXPECT_EQ((*object)["transforms.scale.from.y"].value().asFloat(), 2.0f);
  EXPECT_EQ((*object)["transforms.scale.from.z"].value().asFloat(), 3.0f);
  EXPECT_EQ((*object)["common.seed"].value().asInt(), 42);
  EXPECT_FALSE((*object)["transforms.scale.uniform"].value().asBool());
  EXPECT_TRUE((*object)["transforms.rotation.lookAt.enabled"].value().asBool());
  EXPECT_FLOAT_EQ((*object)["common.collisionDetection.strictness"].value().asFloat(), 0.5f);
  EXPECT_EQ((*object)["targets_tangent_mode"].value().asInt(), 1);
  // Loading runs the enable rules: scale is not uniform, so Y is enabled.
  EXPECT_TRUE((*object)["transforms.scale.from.y"].flags() & kldx::Property::Active);
}

TEST_F(ScatterParamBindings, ValuesBeyondTheDeclaredLimitsAreClamped) {
  read(R"({"type": "GeomScatter", "name": "s", "params": {"instance_count_limit": 2147483647, "seed": -4,
          "avoid_collisions_spacing": 0.0001, "surface_slope_limit_max": 7.0}})");
  auto object = load("s");
  EXPECT_EQ((*object)["common.instanceCountLimit"].value().asInt(), 150000000);
  EXPECT_EQ((*object)["common.seed"].value().asInt(), 1);
  // Limits hold in stored units: strictness 0.01, the slope angle pi.
  EXPECT_FLOAT_EQ((*object)["common.collisionDetection.strictness"].value().asFloat(), 0.01f);
  EXPECT_NEAR((*object)["surfaceScattering.slopeLimitation.upToNormalAngleTo"].value().asFloat(), 3.1415927f, 1e-5f);
}

// NaN, infinities and scales or shifts past reach from a file are no
// setting: each property keeps its default, with a warning naming it,
// rather than the clamp letting them through to the transforms.
TEST_F(ScatterParamBindings, NonFiniteAndFarValuesFromAFileGiveTheDefaultsNamingThem) {
  kldx_test::LogCapture log;
  read(R"({"type": "GeomScatter", "name": "s", "params": {"avoid_collisions_spacing": NaN,
          "transforms_scale_from": {"vector": [NaN, 2, Infinity]}, "surface_slope_limit_max": -Infinity,
          "transforms_scale_to": {"vector": [1e30, 3, -2e7]}, "transforms_translation_to": {"vector": [5e9, 4, 0]}}})");
  auto object = load("s");
  const auto said = [&log](const std::string& part) {
    const std::vector<std::string> lines = log.texts();
    return std::any_of(lines.begin(), lines.end(), [&part](const std::string& l) { return l.find(part) != l.npos; });
  };
  const auto fallback = [&](const char* key) { return (*object)[key].desc().defaultValue.asFloat(); };
  for (const char* key : {"common.collisionDetection.strictness", "transforms.scale.from.x", "transforms.scale.from.z",
                          "surfaceScattering.slopeLimitation.upToNormalAngleTo", "transforms.scale.to.x",
                          "transforms.scale.to.z", "transforms.translation.to.x"}) {
    const float value = (*object)[key].value().asFloat();
    EXPECT_TRUE(std::isfinite(value)) << key;
    EXPECT_EQ(value, fallback(key)) << key;
    EXPECT_TRUE(said("Scatter setting '" + std::string(key) + "' is ")) << key;
  }
  // The numbers within reach stand, unsaid.
  EXPECT_EQ((*object)["transforms.scale.from.y"].value().asFloat(), 2.0f);
  EXPECT_EQ((*object)["transforms.scale.to.y"].value().asFloat(), 3.0f);
  EXPECT_EQ((*object)["transforms.translation.to.y"].value().asFloat(), 4.0f);
  EXPECT_FALSE(said("'transforms.scale.from.y'") || said("'transforms.translation.to.y'"));
}

TEST_F(ScatterParamBindings, AnAnimatedConvertedParameterGetsNoTrackAndAPlainOneDoes) {
  read(R"({"type": "GeomScatter", "name": "s", "params": {"surface_scatter_mode": {"keys": [[0, 1], [1, 0]]},
          "spline_jitter": {"keys": [[0, 0.5], [1, 1.5]]}}})");
  sampling_.animated = true;
  auto object = load("s");
  EXPECT_EQ((*object)["surfaceScattering.mode"].value().asInt(), 27);
  ASSERT_EQ(params_.records().size(), 1u);
  EXPECT_EQ(params_.records()[0]->sequence->targetProperty, &(*object)["splineScattering.jitter"]);
}

TEST_F(ScatterParamBindings, AMissingParameterKeepsItsDefaultAndIsLookedUpAgain) {
  kldx_test::TestPluginDesc partial("GeomScatter", 2023021568, [](KUtils::KeloParameterListDesc& params) {
    params.addParamInt("seed", 9, -1, nullptr);
  });
  KUtils::KeloPlugin plugin(&partial);
  auto object = makeObject();
  kldx::loadScatterParamBindings(object->properties(), &plugin, context());
  EXPECT_EQ((*object)["common.instanceCountLimit"].value().asInt(), 1000000);
  for (const auto& binding : kldx::scatterParamBindings()) {
    if (std::string(binding.paramName) == "instance_count_limit") {
      EXPECT_EQ(binding.paramIndex, -1);
    }
  }
  EXPECT_EQ((*object)["common.seed"].value().asInt(), 9);
  // The next plug-in, of the full type, is looked up again and read.
  read(R"({"type": "GeomScatter", "name": "s", "params": {"instance_count_limit": 5, "seed": 3}})");
  auto second = load("s");
  EXPECT_EQ((*second)["common.instanceCountLimit"].value().asInt(), 5);
  EXPECT_EQ((*second)["common.seed"].value().asInt(), 3);
}

}  // namespace
