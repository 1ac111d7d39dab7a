// The enable rules on a scatter object's list: which properties each
// trigger enables and disables, and that only flags change.
#include "scatter/props/scatter_enable_rules.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>

#include "scatter_props_fixture.h"

namespace {

using kldx::Property;
using kldx::Variant;

class ScatterEnableRules : public scatter_test::ScatterPropsTest {
 protected:
  ScatterEnableRules() : object_(makeObject()) {}

  bool enabled(const char* key) { return ((*object_)[key].flags() & Property::Active) != 0; }
  std::map<std::string, uint32_t> flags() {
    std::map<std::string, uint32_t> all;
    for (int i = 0; i < object_->properties().count(); ++i) {
      const Property* p = object_->properties().at(i);
      all[p->desc().key.ptr()] = p->flags();
    }
    return all;
  }
  std::set<std::string> changedKeys(const std::map<std::string, uint32_t>& before) {
    std::set<std::string> changed;
    for (const auto& [key, bits] : flags())
      if (before.at(key) != bits) changed.insert(key);
    return changed;
  }

  std::unique_ptr<scatter_test::ScatterObject> object_;
};

TEST_F(ScatterEnableRules, RandomToUvWithUniformSpacingLeavesTheVSettingsDisabled) {
  Property& mode = (*object_)["surfaceScattering.mode"];
  mode.setValue(Variant(int32_t{26}));
  EXPECT_TRUE(enabled("surfaceScattering.randomScattering.instanceCount"));
  EXPECT_FALSE(enabled("surfaceScattering.randomScattering.edgeSize"));  // density off
  EXPECT_FALSE(enabled("surfaceScattering.uvScattering.pattern"));
  mode.setValue(Variant(int32_t{27}));
  for (const char* key : {"surfaceScattering.randomScattering.instanceCount",
                          "surfaceScattering.randomScattering.useDensity", "surfaceScattering.randomScattering.edgeSize",
                          "surfaceScattering.uvScattering.spacing.v", "surfaceScattering.uvScattering.jitter.v",
                          "surfaceScattering.uvScattering.offset.v"})
    EXPECT_FALSE(enabled(key)) << key;
  for (const char* key : {"surfaceScattering.uvScattering.pattern", "surfaceScattering.uvScattering.mapChannel",
                          "surfaceScattering.uvScattering.planarMapping", "surfaceScattering.uvScattering.spacing.u",
                          "surfaceScattering.uvScattering.jitter.u", "surfaceScattering.uvScattering.offset.u",
                          "surfaceScattering.uvScattering.uvLock"})
    EXPECT_TRUE(enabled(key)) << key;
  (*object_)["surfaceScattering.uvScattering.uvLock"].setValue(Variant(false));
  EXPECT_TRUE(enabled("surfaceScattering.uvScattering.spacing.v"));
  EXPECT_TRUE(enabled("surfaceScattering.uvScattering.offset.v"));
  // The rules change flags only.
  EXPECT_EQ(mode.value().asInt(), 27);
}

TEST_F(ScatterEnableRules, LookAtOffDisablesItsSettingsEvenWithAnExternalTarget) {
  (*object_)["look_at_use_external"].setValue(Variant(int32_t{2}));
  (*object_)["transforms.rotation.lookAt.enabled"].setValue(Variant(true));
  const char* const all[] = {"transforms.rotation.lookAt.falloffDistance", "transforms.rotation.lookAt.horizontal",
                             "look_at_models_orientation_axis", "look_at_models_orientation_axis_invert",
                             "look_at_external_p1", "look_at_external_p2", "msg_look_at_use_external"};
  for (const char* key : all) EXPECT_TRUE(enabled(key)) << key;
  (*object_)["transforms.rotation.lookAt.enabled"].setValue(Variant(false));
  for (const char* key : all) EXPECT_FALSE(enabled(key)) << key;
  (*object_)["transforms.rotation.lookAt.enabled"].setValue(Variant(true));
  (*object_)["look_at_use_external"].setValue(Variant(int32_t{0}));
  EXPECT_TRUE(enabled("look_at_models_orientation_axis"));
  EXPECT_FALSE(enabled("look_at_external_p1"));
}

TEST_F(ScatterEnableRules, UniformScaleDisablesExactlySixAndSettingItAgainChangesNothing) {
  const auto before = flags();
  (*object_)["transforms.scale.uniform"].setValue(Variant(true));
  EXPECT_EQ(changedKeys(before),
            (std::set<std::string>{"transforms.scale.from.y", "transforms.scale.to.y", "transforms.scale.from.z",
                                   "transforms.scale.to.z", "transforms.scale.stepAxes.y",
                                   "transforms.scale.stepAxes.z"}));
  EXPECT_TRUE(enabled("transforms.scale.from.x"));
  const auto after = flags();
  (*object_)["transforms.scale.uniform"].setValue(Variant(true));
  EXPECT_EQ(flags(), after);
  (*object_)["transforms.scale.uniform"].setValue(Variant(false));
  EXPECT_TRUE(enabled("transforms.scale.to.z"));
}

TEST_F(ScatterEnableRules, SingleDependencies) {
  struct Case {
    const char* trigger;
    std::set<std::string> dependents;
  };
  const Case cases[] = {
      {"common.collisionDetection.avoidCollisions", {"common.collisionDetection.strictness"}},
      {"surfaceScattering.slopeLimitation.enabled",
       {"surfaceScattering.slopeLimitation.upMode", "surfaceScattering.slopeLimitation.upToNormalAngleFrom",
        "surfaceScattering.slopeLimitation.upToNormalAngleTo"}},
      {"surfaceScattering.altitudeLimitation.enabled",
       {"surfaceScattering.altitudeLimitation.limitMode", "surfaceScattering.altitudeLimitation.from",
        "surfaceScattering.altitudeLimitation.to"}},
      {"volumeRandomScattering.useDensity", {"volumeRandomScattering.edgeSize"}},
  };
  for (const Case& c : cases) {
    (*object_)[c.trigger].setValue(Variant(true));
    const auto on = flags();
    (*object_)[c.trigger].setValue(Variant(false));
    EXPECT_EQ(changedKeys(on), c.dependents) << c.trigger;
    for (const auto& key : c.dependents) EXPECT_FALSE(enabled(key.c_str())) << key;
  }
}

}  // namespace
