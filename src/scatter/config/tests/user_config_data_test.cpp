// The scatter settings tree: registration of its 25 types, defaults,
// enumeration order against values, interface conditions, the slope
// upgrade and the altitude mode's older name.
#include "scatter/config/user_config_data.h"

#include <gtest/gtest.h>

#include <any>

#include "harnel/converter.h"
#include "harnel/generic_object.h"
#include "harnel/text.h"
#include "harnel/ui_options.h"
#include "scatter/engine/scatter_library.h"

namespace {

using namespace Harnel::Scatter;
using Harnel::GenericObject;
using Harnel::DataObjects::TypeDatabase;

// Registers the module's types before each test and removes them afterwards, so no test depends on
// what another left in the database.
class ScatterConfig : public testing::Test {
 protected:
  void SetUp() override { TypeDatabase::instance().registerModuleTypes(moduleKey()); }
  // The registration test has already unregistered the module when this runs, so unregistering a
  // second time has to be harmless.
  void TearDown() override { TypeDatabase::instance().unregisterModuleTypes(moduleKey()); }

  // Runs the property's enabling predicate against `owner`. The owner must be the object that
  // declares the property, because the predicate resolves its path from there.
  static bool enabled(const GenericObject& owner, const char* property) {
    const auto* definition = owner.definition().find(property);
    const auto& option = definition->userData.at(OptionKeys::uiEnabledIf);
    return std::any_cast<Harnel::UiEnabledIf>(option).predicate(owner);
  }
};

TEST_F(ScatterConfig, AllTwentyFiveTypesRegisterAtStartUpAndGoWithTheModule) {
  // The list is kept by hand: a newly registered settings type is covered only once it is added
  // here.
  const std::type_index types[] = {
      typeid(UserConfigData),        typeid(CommonData),           typeid(CollisionDetectionData),
      typeid(CameraClippingData),    typeid(NearFarClippingData),  typeid(SplineScatteringData),
      typeid(SurfaceScatteringData), typeid(RandomScatteringData), typeid(SurfaceRandomScatteringData),
      typeid(VolumeRandomScatteringData), typeid(SurfaceUvScatteringData), typeid(UvSpacingData),
      typeid(UvJitterData),          typeid(UvOffsetData),         typeid(SlopeLimitationData),
      typeid(AltitudeLimitationData), typeid(TransformsData),      typeid(TransformTypeData),
      typeid(TransformAxesData),     typeid(TranslationData),      typeid(RotationData),
      typeid(LookAtRotationData),    typeid(ScaleData),            typeid(AmbrelConfigData),
      typeid(AmbrelModelData)};
  auto& database = TypeDatabase::instance();
  for (const auto& type : types) EXPECT_NE(database.lookupNativeObjectDefinition(type), nullptr) << type.name();
  // Looking the same types up again after this call shows that they belong to the module and not
  // to the process.
  database.unregisterModuleTypes(moduleKey());
  for (const auto& type : types) EXPECT_EQ(database.lookupNativeObjectDefinition(type), nullptr) << type.name();
  // The enumeration types leave with the object types that use them, although they are not in the
  // list above.
  EXPECT_EQ(database.lookupNativeTypeDefinition(typeid(ScatteringSelection)), nullptr);
}

TEST_F(ScatterConfig, DefaultsOfTheTree) {
  const UserConfigData config;
  EXPECT_EQ(config.common.scatteringSelection, ScatteringSelection::TwoD);
  EXPECT_EQ(config.surfaceScattering.mode, SurfaceMode::Random);
  // The default rotation range ends at a full turn about z, 2 pi in radians, while both ends of
  // the scale range are 1.
  EXPECT_EQ(config.transforms.rotation.to, (Harnel::Dir{0, 0, 6.2831855f}));
  EXPECT_EQ(config.transforms.scale.from, (Harnel::Dir{1, 1, 1}));
  EXPECT_EQ(config.transforms.scale.to, (Harnel::Dir{1, 1, 1}));
  EXPECT_FALSE(config.surfaceScattering.slopeLimitation.enabled);
  EXPECT_FLOAT_EQ(config.surfaceScattering.slopeLimitation.upToNormalAngleTo, 3.1415927f);
  // The declared defaults are the members' values, read through the tree.
  UserConfigData copy;
  const GenericObject object = GenericObject::of(copy);
  auto path = [](const char* text) { return GenericObject::parsePathUnchecked(text); };
  // std::get also checks the type held: a bound stored as a float would throw here instead of
  // comparing equal.
  EXPECT_EQ(std::get<int32_t>(*object.getDefaultValue(path("common.instanceCountLimit"))), 1000000);
  EXPECT_EQ(std::get<int32_t>(*object.getMinimumValue(path("common.seed"))), 1);
  EXPECT_EQ(std::get<int32_t>(*object.getMaximumValue(path("common.seed"))), 31337);
  EXPECT_EQ(std::get<int32_t>(*object.getMaximumValue(path("common.instanceCountLimit"))), 150000000);
  EXPECT_FLOAT_EQ(std::get<float>(*object.getMaximumValue(path("surfaceScattering.slopeLimitation.upToNormalAngleTo"))),
                  3.1415927f);
  // A curve has no declared default and stepSize no declared minimum; both read as an empty
  // optional, not as zero.
  EXPECT_FALSE(object.getDefaultValue(path("surfaceScattering.altitudeLimitation.falloffCurve")).has_value());
  EXPECT_FALSE(object.getMinimumValue(path("transforms.rotation.stepSize")).has_value());
}

TEST_F(ScatterConfig, EnumerationItemsKeepRegistrationOrderNotValueOrder) {
  UserConfigData config;
  const GenericObject object = GenericObject::of(config);
  const Harnel::GenericPropertyAccessor selection(object, GenericObject::parsePathUnchecked("common.scatteringSelection"));
  // The items come back as declared, 68, 66, 67. Sorting them by value would shift each index an
  // interface has in use.
  ASSERT_EQ(selection.getEnumItems().size(), 3u);
  EXPECT_EQ(selection.getEnumItems()[0].name, "1D");
  EXPECT_EQ(selection.getEnumItems()[0].value, 68);
  EXPECT_EQ(selection.getEnumItems()[1].value, 66);
  EXPECT_EQ(selection.getEnumItems()[2].value, 67);
  // 2D (66) is item 1, not item 66 or 0.
  EXPECT_EQ(selection.getEnumValueIndex(), 1);
  // Index 2 is the item with value 67, so the setter has to translate the index into the value
  // before storing it.
  EXPECT_TRUE(selection.setEnumValueIndex(2));
  EXPECT_EQ(config.common.scatteringSelection, ScatteringSelection::ThreeD);
  const Harnel::GenericPropertyAccessor limit(object,
                                              GenericObject::parsePathUnchecked("surfaceScattering.altitudeLimitation.limitMode"));
  EXPECT_EQ(limit.getEnumItems()[0].name, "Position Independent");
}

TEST_F(ScatterConfig, InterfaceConditionsFollowTheSelectionAndTheSurfaceMode) {
  UserConfigData config;
  const GenericObject root = GenericObject::of(config);
  // The conditions inside the surface settings read "mode" relative to their owner, so the nested
  // object is wrapped by itself instead of being reached through the root.
  const GenericObject surface(&config.surfaceScattering,
                              TypeDatabase::instance().lookupNativeObjectDefinition(typeid(SurfaceScatteringData)));
  // With the default selection TwoD, the surface branch is the one enabled of the three.
  EXPECT_TRUE(enabled(root, "surfaceScattering"));
  EXPECT_FALSE(enabled(root, "splineScattering"));
  EXPECT_FALSE(enabled(root, "volumeRandomScattering"));
  EXPECT_TRUE(enabled(surface, "randomScattering"));
  EXPECT_FALSE(enabled(surface, "uvScattering"));
  config.common.scatteringSelection = ScatteringSelection::OneD;
  config.surfaceScattering.mode = SurfaceMode::Uv;
  EXPECT_TRUE(enabled(root, "splineScattering"));
  EXPECT_FALSE(enabled(root, "surfaceScattering"));
  // The surface condition looks at the mode alone: it holds here even though the selection is now
  // 1D and the whole surface branch is disabled.
  EXPECT_TRUE(enabled(surface, "uvScattering"));
  const auto* volume = root.definition().find("volumeRandomScattering");
  // The interface name replaces the one shown to the user; the property is still found under its
  // key.
  EXPECT_EQ(std::any_cast<Harnel::String>(volume->userData.at(OptionKeys::uiName)), u"Volume Scattering");
  const Harnel::GenericPropertyAccessor angle(root, GenericObject::parsePathUnchecked("transforms.rotation.from"));
  const auto quantity = std::any_cast<Harnel::Quantity>(*angle.getUserData(OptionKeys::quantity));
  EXPECT_EQ(quantity.kind, Harnel::Quantity::Kind::Angle);
  EXPECT_EQ(quantity.code, Harnel::Quantity::radians);
  const Harnel::GenericPropertyAccessor display(root, GenericObject::parsePathUnchecked("common.displayMode"));
  ASSERT_NE(display.getUserData(OptionKeys::uiVisibleIf), nullptr);
  // The option is present but its predicate is empty, and an empty predicate converts to false.
  EXPECT_FALSE(std::any_cast<Harnel::UiVisibleIf>(*display.getUserData(OptionKeys::uiVisibleIf)).predicate);
}

TEST_F(ScatterConfig, StoredSlopeDataWithoutEnabledIsUpgradedToOn) {
  Harnel::DataObjectConverter converter;
  using Harnel::DataObjects::Document;
  SlopeLimitationData old;
  // The document lacks "enabled", which is what triggers the upgrade; the upMode read from the
  // same document must survive it.
  converter.read(Document{{{"upMode", std::string("World")}}}, GenericObject::of(old));
  EXPECT_TRUE(old.enabled);
  EXPECT_EQ(old.upMode, CoordSpace::World);
  SlopeLimitationData keptOff;
  // Starting from true proves that the stored false was really read and that the upgrade left it
  // alone.
  keptOff.enabled = true;
  converter.read(Document{{{"enabled", false}}}, GenericObject::of(keptOff));
  EXPECT_FALSE(keptOff.enabled);
  // Nested in the tree the handler runs too.
  UserConfigData config;
  // Even an empty stored slope object counts as stored data, so it is upgraded as well.
  converter.read(Document{{{"surfaceScattering", Document{{{"slopeLimitation", Document{}}}}}}},
                 GenericObject::of(config));
  EXPECT_TRUE(config.surfaceScattering.slopeLimitation.enabled);
  // A freshly constructed object has not been read from anything and stays off.
  EXPECT_FALSE(SlopeLimitationData().enabled);
}

TEST_F(ScatterConfig, AltitudeModeStoredAsCoordSpaceIsReadIntoLimitMode) {
  AltitudeLimitationData data;
  // The document uses the older key, and its text is an item name of AltitudeLimitMode.
  Harnel::DataObjectConverter().read(
      Harnel::DataObjects::Document{{{"coordSpace", std::string("Position Independent")}}}, GenericObject::of(data));
  EXPECT_EQ(data.limitMode, AltitudeLimitMode::PositionIndependent);
}

}  // namespace

namespace {

// Mixes values set here with untouched defaults, at several depths of the tree, so that a missing
// length mark or a skipped branch shows up as a wrong number.
TEST_F(ScatterConfig, RescalingDoublesLengthsAndLeavesTheRestAlone) {
  UserConfigData config;
  config.transforms.rotation.lookAt.falloffDistance = 3;
  config.transforms.translation.to = {1, 2, 3};
  config.common.seed = 9;
  config.rescaleLengthProperties(2);
  EXPECT_EQ(config.transforms.rotation.lookAt.falloffDistance, 6.0f);
  // edgeSize, spacing and extendView were not set above: their defaults 10, 0.5 and 10 are
  // doubled.
  EXPECT_EQ(config.surfaceScattering.randomScattering.edgeSize, 20.0f);
  EXPECT_EQ(config.splineScattering.spacing, 1.0f);
  EXPECT_EQ(config.transforms.translation.to, (Harnel::Dir{2, 4, 6}));
  EXPECT_EQ(config.common.cameraClipping.extendView, 20.0f);
  // Angles, counts and flags stay.
  EXPECT_EQ(config.transforms.rotation.to, (Harnel::Dir{0, 0, Harnel::Scatter::twoPi}));
  EXPECT_EQ(config.common.seed, 9);
  // The instance count stays at its default of 1000 because it carries no length mark.
  EXPECT_EQ(config.surfaceScattering.randomScattering.instanceCount, 1000);
  EXPECT_EQ(config.surfaceScattering.slopeLimitation.upToNormalAngleTo, Harnel::Scatter::pi);

  Harnel::Scatter::AmbrelConfigData models;
  // The values sit in the second element, so a rescaling that stopped after the first would fail.
  // With factor 3 the offset (1, 0, -1) becomes (3, 0, -3).
  models.models.items.resize(2);
  models.models.items[1].positionOffset = {1, 0, -1};
  models.models.items[1].frequency = 0.5f;
  models.rescaleLengthProperties(3);
  EXPECT_EQ(models.models.items[1].positionOffset, (Harnel::Dir{3, 0, -3}));
  EXPECT_EQ(models.models.items[1].frequency, 0.5f);
}

}  // namespace
