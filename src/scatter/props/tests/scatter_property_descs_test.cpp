// The scatter kind's declarations: order, labels, ranges and units made from
// the settings tree, the viewer properties, and declaring twice.
#include "scatter/props/scatter_property_descs.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <set>
#include <string>

#include "harnel/generic_object.h"
#include "scatter/config/user_config_data.h"
#include "scatter/props/harnel_property_conversion.h"
#include "scatter/engine/scatter_library.h"
#include "scatter/props/scatter_param_bindings.h"
#include "scatter_props_fixture.h"

namespace {

using kldx::Variant;

std::string text(const KUtils::CharString& s) { return s.ptr() ? s.ptr() : ""; }

class ScatterPropertyDescs : public scatter_test::ScatterPropsTest {};

TEST_F(ScatterPropertyDescs, DeclarationOrderIsEnabledThenTheSettingsThenTheViewerProperties) {
  auto object = makeObject();
  const kldx::PropertyList& list = object->properties();
  ASSERT_GT(list.count(), 18);
  EXPECT_EQ(text(list.at(0)->desc().key), "enabled");
  EXPECT_EQ(text(list.at(0)->desc().label), "Enabled");
  EXPECT_EQ(text(list.at(1)->desc().key), "common.instanceCountLimit");
  EXPECT_EQ(text(list.at(list.count() - 17)->desc().key), "version");
  EXPECT_EQ(text(list.at(list.count() - 1)->desc().key), "msg_look_at_use_external");
  // One property per bool, int, float and enumeration leaf, three per vector.
  int expected = 0;
  Harnel::Scatter::UserConfigData defaults;
  auto generic = Harnel::GenericObject::of(defaults);
  kldx::recurseHarnelDataObject(generic, [&](Harnel::GenericObject& owner, const auto& path) {
    const auto kind = Harnel::GenericPropertyAccessor(owner, path).getTypeDefinition().kind;
    using K = Harnel::DataObjects::TypeKind;
    expected += kind == K::Dir ? 3 : (kind == K::Curve || kind == K::String || kind == K::List) ? 0 : 1;
  });
  EXPECT_EQ(list.count(), 1 + expected + 17);
  EXPECT_EQ(list.find("surfaceScattering.altitudeLimitation.falloffCurve"), nullptr);
  EXPECT_EQ(list.find("transforms.rotation.lookAt.falloffCurve"), nullptr);
  // Viewer properties sit at their slots.
  EXPECT_EQ(object->slots.lookAtUseExternal, list.find("look_at_use_external"));
  EXPECT_EQ(object->slots.version, list.find("version"));
  EXPECT_EQ(object->slots.enabled, list.at(0));
}

TEST_F(ScatterPropertyDescs, LabelsFromTheMapWithComponentSuffixesElseTheLeafNameInWords) {
  struct Case {
    const char* key;
    const char* label;
  };
  const Case cases[] = {
      {"common.seed", "Random seed"},
      {"common.scatteringSelection", "Scattering mode"},
      {"transforms.rotation.from.x", "Min X"},
      {"transforms.rotation.from.z", "Min Z"},
      {"transforms.scale.to.y", "Max Y"},
      {"transforms.rotation.lookAt.orientation.y", "Orientation Y"},
      {"common.collisionDetection.avoidCollisions", "Avoid collisions"},
      {"surfaceScattering.uvScattering.mapChannel", "Map channel"},
      {"volumeRandomScattering.edgeSize", "Cube vol."},
      {"version", "Version"},
      {"look_at_use_external", ""},
      {"msg_look_at_use_external", ""},
      {"include_children_of_models", "Include models' children"},
  };
  for (const Case& c : cases) EXPECT_EQ(text(desc(c.key).label), c.label) << c.key;
}

TEST_F(ScatterPropertyDescs, RangesUnitsAndItemsFromTheSettings) {
  const kldx::PropertyDesc& seed = desc("common.seed");
  EXPECT_EQ(seed.hardRange.first.asInt(), 1);
  EXPECT_EQ(seed.hardRange.second.asInt(), 31337);
  EXPECT_EQ(desc("common.instanceCountLimit").hardRange.second.asInt(), 150000000);
  EXPECT_EQ(desc("surfaceScattering.uvScattering.mapChannel").hardRange.second.asInt(), 100);
  EXPECT_EQ(desc("surfaceScattering.randomScattering.instanceCount").hardRange.second.asInt(), INT32_MAX);
  // Radians shown in degrees: the range 0..pi becomes 0..180.
  const kldx::PropertyDesc& slope = desc("surfaceScattering.slopeLimitation.upToNormalAngleTo");
  EXPECT_FLOAT_EQ(slope.hardRange.first.asFloat(), 0);
  EXPECT_FLOAT_EQ(slope.hardRange.second.asFloat(), 180);
  EXPECT_EQ(text(slope.unitSuffix), text(desc("transforms.rotation.to.z").unitSuffix));
  EXPECT_FALSE(text(slope.unitSuffix).empty());
  ASSERT_TRUE(slope.toUI);
  EXPECT_NEAR(slope.toUI(slope.defaultValue).asFloat(), 180.0f, 1e-3f);
  // An unset range stays at the float limits.
  EXPECT_EQ(desc("transforms.rotation.to.z").hardRange.second.asFloat(), FLT_MAX);
  EXPECT_EQ(desc("splineScattering.offset").hardRange.first.asFloat(), -FLT_MAX);
  // Strictness in percent: limits 0.01..100 become 1..10000, the slider 1..200.
  const kldx::PropertyDesc& strictness = desc("common.collisionDetection.strictness");
  EXPECT_EQ(text(strictness.unitSuffix), " %");
  EXPECT_FLOAT_EQ(strictness.hardRange.first.asFloat(), 1);
  EXPECT_FLOAT_EQ(strictness.hardRange.second.asFloat(), 10000);
  EXPECT_FLOAT_EQ(strictness.softRange.first.asFloat(), 1);
  EXPECT_FLOAT_EQ(strictness.softRange.second.asFloat(), 200);
  // Offsets have no limits: the sentinels survive the percent scaling.
  EXPECT_EQ(desc("surfaceScattering.uvScattering.offset.u").hardRange.second.asFloat(), FLT_MAX);
  EXPECT_FLOAT_EQ(desc("surfaceScattering.uvScattering.offset.u").softRange.first.asFloat(), -100);
  EXPECT_FLOAT_EQ(desc("surfaceScattering.uvScattering.jitter.u").hardRange.second.asFloat(), 200);
  // The editor offers 5..100 but accepts the configuration's own minimum.
  const kldx::PropertyDesc& edge = desc("surfaceScattering.randomScattering.edgeSize");
  EXPECT_FLOAT_EQ(edge.softRange.first.asFloat(), 5);
  EXPECT_FLOAT_EQ(edge.hardRange.first.asFloat(), 0.000001f);
  EXPECT_TRUE(edge.sceneLength);
  EXPECT_TRUE(desc("areaIncExc.near").sceneLength);
  EXPECT_FALSE(desc("areaIncExc.scale").sceneLength);
  EXPECT_EQ(desc("areaIncExc.far").hardRange.second.asFloat(), FLT_MAX);
  EXPECT_EQ(desc("volumeRandomScattering.instanceCount").softRange.second.asInt(), 1000);

  const kldx::PropertyDesc& selection = desc("common.scatteringSelection");
  EXPECT_EQ(selection.type, Variant::Type::Int);
  EXPECT_EQ(selection.defaultValue.asInt(), 66);
  ASSERT_EQ(selection.enumItems.count(), 3);
  EXPECT_EQ(text(selection.enumItems[0].label), "1D");
  EXPECT_EQ(selection.enumItems[0].value, 68);
  EXPECT_EQ(selection.enumItems[1].value, 66);
  EXPECT_EQ(selection.enumItems[2].value, 67);
  const kldx::PropertyDesc& tangents = desc("targets_tangent_mode");
  EXPECT_EQ(text(tangents.enumItems[tangents.findEnumIndex(1000)].name), "pellorn");
  EXPECT_EQ(desc("transforms.scale.from.y").defaultValue.asFloat(), 1.0f);
  EXPECT_FLOAT_EQ(desc("transforms.rotation.to.z").defaultValue.asFloat(), 6.2831855f);
}

TEST_F(ScatterPropertyDescs, SlopeLimitationIsOnForNewObjectsThoughTheSettingsDefaultIsOff) {
  EXPECT_TRUE(desc("surfaceScattering.slopeLimitation.enabled").defaultValue.asBool());
  EXPECT_FALSE(Harnel::Scatter::SlopeLimitationData().enabled);
}

TEST_F(ScatterPropertyDescs, TheExternalLookAtPropertiesAreProgramSetAndTheOthersAreNot) {
  std::set<std::string> programSet;
  auto object = makeObject();
  for (int i = 0; i < object->properties().count(); ++i) {
    const kldx::PropertyDesc& d = object->properties().at(i)->desc();
    if (d.flags & kldx::PropertyDesc::ReadOnly) programSet.insert(text(d.key));
  }
  EXPECT_EQ(programSet, (std::set<std::string>{"look_at_use_external", "look_at_external_p1", "look_at_external_p2",
                                               "msg_look_at_use_external"}));
  EXPECT_EQ(desc("look_at_external_p1").defaultValue.type(), Variant::Type::Transform);
}

TEST_F(ScatterPropertyDescs, DeclaringTwiceDeclaresNothingMore) {
  const int before = makeObject()->properties().count();
  const size_t bindings = kldx::scatterParamBindings().size();
  const KUtils::PooledStringRef again = kldx::createMorvoScatterPropertyDescs(manager_);
  EXPECT_EQ(again.index(), group_.index());
  EXPECT_EQ(makeObject()->properties().count(), before);
  EXPECT_EQ(kldx::scatterParamBindings().size(), bindings);
  EXPECT_EQ(bindings, 86u);
  EXPECT_TRUE(manager_.isMovableObjectGroup(group_));
}

TEST_F(ScatterPropertyDescs, PropertyValuesCopyBackIntoTheSettings) {
  auto object = makeObject();
  (*object)["common.seed"].setValue(Variant(int32_t{77}));
  (*object)["common.scatteringSelection"].setValue(Variant(int32_t{67}));
  (*object)["surfaceScattering.uvScattering.pattern"].setValue(Variant(int32_t{12}));  // no such item
  Variant y;
  y.setFloat(2.5f);
  (*object)["transforms.scale.from.y"].setValue(y);
  (*object)["transforms.scale.uniform"].setValue(Variant(false));
  Harnel::Scatter::UserConfigData config;
  auto generic = Harnel::GenericObject::of(config);
  kldx::copyPropertiesToHarnelDataObject(generic, object->properties());
  EXPECT_EQ(config.common.seed, 77);
  EXPECT_EQ(config.common.scatteringSelection, Harnel::Scatter::ScatteringSelection::ThreeD);
  EXPECT_EQ(config.surfaceScattering.uvScattering.pattern, Harnel::Scatter::UvPattern::Grid);
  EXPECT_EQ(config.transforms.scale.from, (Harnel::Dir{1, 2.5f, 1}));
  EXPECT_FALSE(config.transforms.scale.uniform);
  // New objects start from the declared defaults, slope limitation on.
  EXPECT_TRUE(config.surfaceScattering.slopeLimitation.enabled);
}

TEST(ScatterPropertyConversion, AnEmptyVisitorFailsAtTheFirstLeaf) {
  Harnel::DataObjects::TypeDatabase::instance().registerModuleTypes(Harnel::Scatter::moduleKey());
  Harnel::Scatter::UserConfigData config;
  auto generic = Harnel::GenericObject::of(config);
  EXPECT_THROW(kldx::recurseHarnelDataObject(generic, {}), std::bad_function_call);
  Harnel::DataObjects::TypeDatabase::instance().unregisterModuleTypes(Harnel::Scatter::moduleKey());
}

}  // namespace
