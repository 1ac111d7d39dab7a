/*
 * Checks a light's property set as a whole: the declared list, the defaults, the data the panel
 * shows, and the rules by which one property hides, shows or changes others. Each fixture test
 * builds its own host and property owner over the scene returned by lightScene(), so values start
 * fresh while the declarations in that scene's registry are reused. Values go in by two paths:
 * setValue stores them as given, while setValueFromUI also converts units and adjusts coupled
 * properties. Results are read back from stored values and the Active flag. The host supplies what
 * lies outside the light, a sky texture and an IES profile slot, and the tests fill it in before
 * the store that depends on it.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include "../../../tests/variant_values.h"
#include "light_test_host.h"
#include "kldx/lights/light_properties.h"

namespace {

using kldx::Light;
using kldx::Property;
using kldx::PropertyDesc;
using kldx::Variant;
namespace values = kldx::testing_values;

// One degree in radians. Dividing a stored angle by it gives degrees, the unit in which the spot
// angles are entered through the panel path.
constexpr float kDegree = std::numbers::pi_v<float> / 180;

class LightProperties : public testing::Test {
 protected:
  LightProperties() : owner(kldx_test::lightScene(), -1, host), l(owner.light()) {}

  bool shown(const Property* p) const { return (p->flags() & Property::Active) != 0; }
  // These overloads pick the Variant type from the argument's type, so arguments need the exact
  // type: a double literal such as 0.5 converts equally well to float, int32_t and bool and would
  // not compile as ambiguous.
  static void set(Property* p, float v) { p->setValue(values::floatValue(v)); }
  static void set(Property* p, int32_t v) { p->setValue(Variant(v)); }
  static void set(Property* p, bool v) { p->setValue(Variant(v)); }
  // Takes the number as a user would type it, in panel units. Tests of coupling must use this and
  // not set(), because a direct store leaves the partner property alone.
  static void setFromUI(Property* p, float v) { p->setValueFromUI(values::floatValue(v)); }

  // Declaration order matters here: members are initialised in this order, owner is constructed
  // with host, and l refers to the light inside owner. Destruction runs in reverse, so the host
  // outlives the owner.
  kldx_test::LightHost host;
  kldx::LightPropertyOwner owner;
  Light& l;
};

TEST_F(LightProperties, DeclaredOnceInRecordOrder) {
  const kldx::PropertyList& list = *owner.properties();
  // This has to be an ASSERT: the loop below uses the count to index the light's own memory, and a
  // longer list would read past its property pointers.
  ASSERT_EQ(list.count(), kldx::kLightPropertyCount);
  // The record's pointers follow the list, so each field holds its own key.
  const Property* const* fields = reinterpret_cast<const Property* const*>(&l);
  // The cast above treats the light as an array of property pointers. That holds only while those
  // pointers come first in the record, with nothing between them and in the order of declaration;
  // a field moved or inserted on one side alone fails here at the first index that differs.
  for (int i = 0; i < list.count(); ++i) EXPECT_EQ(fields[i], list.at(i)) << i;
  EXPECT_STREQ(l.geo_coordinates->desc().key.ptr(), "geo_coordinates");
  // Fixed positions pin the order itself, which the loop above cannot do, since it would still
  // pass if the record and the list were reordered together.
  EXPECT_EQ(list.at(33), l.geo_coordinates);
  EXPECT_EQ(list.at(34), l.date);
  EXPECT_STREQ(list.at(102)->desc().key.ptr(), "simpleLightPortal");


  // A second declaration on the same registry declares nothing.
  kldx::PropertyDescriptionsManager& registry = kldx_test::lightScene().descriptions;
  // The address is taken before the second declaration and compared after it, so replacing the
  // description with an equal copy would fail as well as adding a duplicate.
  const kldx::PropertyDesc* enabled = registry.findDescription(kldx::lightPropertyGroup(registry), "enabled");
  kldx::createLightPropertyDescs(registry);
  EXPECT_EQ(registry.findDescription(kldx::lightPropertyGroup(registry), "enabled"), enabled);
  kldx_test::LightHost other;
  EXPECT_EQ(kldx::LightPropertyOwner(kldx_test::lightScene(), -1, other).properties()->count(),
            kldx::kLightPropertyCount);
}

// Each registry holds its own declarations: a registry made after another
// was destroyed gets a full list, and its lights run their rules.
TEST(LightPropertyRegistries, EachRegistryDeclaresItsOwnGroup) {
  for (int round = 0; round < 2; ++round) {
    kldx::testing::FakeScene scene;
    // The group can be asked for before anything is declared in it. It becomes a movable object
    // group through createLightPropertyDescs, and the check on "Other" below shows that a new
    // group does not get the mark by itself.
    EXPECT_FALSE(scene.descriptions.isMovableObjectGroup(kldx::lightPropertyGroup(scene.descriptions)));
    kldx::createLightPropertyDescs(scene.descriptions);
    // Light properties are properties of scene objects.
    EXPECT_TRUE(scene.descriptions.isMovableObjectGroup(kldx::lightPropertyGroup(scene.descriptions)));
    EXPECT_FALSE(scene.descriptions.isMovableObjectGroup(scene.descriptions.newGroup("Other")));
    kldx_test::LightHost host;
    kldx::LightPropertyOwner light(scene, -1, host);
    ASSERT_EQ(light.properties()->count(), kldx::kLightPropertyCount) << round;
    EXPECT_EQ(light.group().index(), kldx::lightPropertyGroup(scene.descriptions).index()) << round;
    // The portal rule reaches the light through its property.
    light.type->setValue(Variant(int32_t{kldx::LightRectangle}));
    // The type is set to rectangle beforehand because the portal switch has no effect on a type
    // that cannot be a portal; with another type the colour would stay active.
    light.simpleLightPortal->setValue(Variant(true));
    EXPECT_EQ(light.color->flags() & Property::Active, 0u) << round;
    light.simpleLightPortal->setValue(Variant(false));
    EXPECT_NE(light.color->flags() & Property::Active, 0u) << round;
  }
}

TEST_F(LightProperties, Defaults) {
  struct Case {
    Property* Light::*field;
    Variant value;
  };
  const std::vector<Case> cases = {
      {&Light::enabled, Variant(true)},
      {&Light::color, values::colorValue(1, 1, 1)},
      {&Light::intensity, values::floatValue(1)},
      {&Light::blend_angle, values::floatValue(5.73917f)},
      {&Light::azimuth, values::floatValue(135)},
      {&Light::altitude, values::floatValue(10)},
      {&Light::date, values::dateValue(1, 1, 2024)},
      {&Light::geo_coordinates, values::geoValue(42.65f, 23.395f)},
      {&Light::time, values::timeValue(12, 0, 0)},
      {&Light::time_zone, Variant(int32_t{17})},
      {&Light::sky_model, Variant(int32_t{3})},
      {&Light::ground_albedo, values::colorValue(0.2f, 0.2f, 0.2f)},
      {&Light::projector_tex_gamma, Variant(int32_t{1})},
      {&Light::fallsize_spot, values::floatValue(1)},
      {&Light::barnDoorTop, values::floatValue(0.349066f)},
      {&Light::endDistance2, values::floatValue(6)},
      {&Light::tex_resolution, Variant(int32_t{512})},
      {&Light::ignoreLightNormals, Variant(true)},
  };
  for (const Case& c : cases) {
    // The table holds pointers to members, not properties, so each row is resolved against this
    // test's light. The comparison is with the stored value, not with what the panel would
    // display.
    const Property* p = l.*c.field;
    EXPECT_TRUE(p->value() == c.value) << p->desc().key.ptr();
  }
}

TEST_F(LightProperties, LabelsUnitsAndFlags) {
  struct Case {
    Property* Light::*field;
    const char* label;
    const char* unit;
    bool sceneLength;
    bool sunAndSky;
  };
  for (const Case& c : {Case{&Light::shadowBias, "Shadow bias", "", true, false},
                        Case{&Light::use_texture, "Use texture", "", false, false},
                        Case{&Light::use_global_light_level, "Use global mult.", "", false, false},
                        Case{&Light::ies_file, "IES file", "", false, false},
                        Case{&Light::ies_max_intensity, "Max intensity", " candelas", false, false},
                        Case{&Light::ies_light_width, "Width", " m", false, false},
                        Case{&Light::u_size, "Width", "", true, false},
                        Case{&Light::color, "Color", "", false, true},
                        Case{&Light::intensity, "Intensity", "", false, true},
                        Case{&Light::daylight_saving_time, "Daylight saving time", "", false, true},
                        Case{&Light::shadows, "Shadows", "", false, false}}) {
    const PropertyDesc& d = (l.*c.field)->desc();
    EXPECT_STREQ(d.label.ptr(), c.label) << d.key.ptr();
    // A missing suffix may be a null pointer, which EXPECT_STREQ treats as different from an empty
    // string, so null is mapped to "" first. Suffixes that exist carry their own leading space, as
    // in " m".
    EXPECT_STREQ(d.unitSuffix.ptr() ? d.unitSuffix.ptr() : "", c.unit) << d.key.ptr();
    EXPECT_EQ(d.sceneLength, c.sceneLength) << d.key.ptr();
    // The categories are a bit mask, so a property may belong to others as well; only the sun and
    // sky bit is tested.
    EXPECT_EQ((d.stateCategories & kldx::kSunAndSkyCategory) != 0, c.sunAndSky) << d.key.ptr();
  }
  EXPECT_TRUE(l.azimuth->desc().wraps);
  EXPECT_STREQ(l.ies_file->desc().noFileText.ptr(), "<no IES profile>");
}

TEST_F(LightProperties, EnumItems) {
  const PropertyDesc& mode = l.ies_intensity_mode->desc();
  ASSERT_EQ(mode.enumItems.count(), 4);
  const int order[] = {0, 2, 1, 3};
  // An item's place in the list is not its value: the second entry has value 2 and the third has
  // value 1. Code that takes the list index for the mode would swap those two.
  for (int i = 0; i < 4; ++i) EXPECT_EQ(mode.enumItems[i].value, order[i]);
  EXPECT_STREQ(mode.enumItems[1].label.ptr(), "Rescale integrated power");

  const PropertyDesc& zone = l.time_zone->desc();
  ASSERT_EQ(zone.enumItems.count(), 35);
  EXPECT_STREQ(zone.enumItems[17].label.ptr(),
               "(GMT + 2:00) Eastern European Time, Sofia, Cairo, Istanbul, Johannesburg");
  EXPECT_STREQ(zone.enumItems[17].name.ptr(), "gmt_plus_0200");
  EXPECT_STREQ(zone.enumItems[0].name.ptr(), "gmt_minus_1200");
  EXPECT_STREQ(zone.enumItems[34].label.ptr(), "(GMT +14:00) Line Islands");
  // Offsets can be fractions of an hour. An exact comparison works because -9.5 has an exact
  // binary representation.
  EXPECT_EQ(kldx::kTimeZones[3].offsetHours, -9.5);
  EXPECT_EQ(l.ies_light_shape_file->desc().enumItems.count(), 17);
}

TEST_F(LightProperties, PanelConversions) {
  setFromUI(l.u_size, 2);
  // The panel shows twice the stored size: 2 entered is stored as 1, and below, 0.5 stored is
  // shown as 1. The two directions are checked on different properties.
  EXPECT_FLOAT_EQ(l.u_size->value().asFloat(), 1);
  set(l.v_size, 0.5f);
  EXPECT_FLOAT_EQ(l.v_size->desc().toUI(l.v_size->value()).asFloat(), 1);
  // Angles are clamped in degrees before they are stored in radians.
  setFromUI(l.coneAngle, 200);
  EXPECT_FLOAT_EQ(l.coneAngle->value().asFloat(), std::numbers::pi_v<float>);
}

TEST_F(LightProperties, PortalHidesWhatAPortalLacks) {
  set(l.type, int32_t{kldx::LightRectangle});
  const std::vector<Property*> hidden = {l.color,       l.intensity,  l.invisible,
                                         l.doubleSided, l.shadows,    l.shadowBias,
                                         l.use_global_light_level};
  set(l.simpleLightPortal, true);
  for (const Property* p : hidden) EXPECT_FALSE(shown(p)) << p->desc().key.ptr();
  set(l.simpleLightPortal, false);
  for (const Property* p : hidden) EXPECT_TRUE(shown(p)) << p->desc().key.ptr();
  // Only rectangles and meshes are portals.
  set(l.type, int32_t{kldx::LightSphere});
  set(l.simpleLightPortal, true);
  // The switch is on but the type is a sphere, so what a portal would hide stays visible. The rule
  // needs both the switch and a suitable type.
  EXPECT_TRUE(shown(l.color));
  EXPECT_TRUE(shown(l.shadows));
}

// The property just edited wins and its partner moves. With the falloff at 51, a hotspot of 50
// pushes it to 53. A falloff of 2 would need a hotspot of -1, which stops at 0, and a hotspot of
// 179 would need 182, which stops at 180, so near the limits the gap is smaller than three. The
// direct light's pair keeps the same gap of 3 in plain stored units: 9 gives 12.
TEST_F(LightProperties, HotspotAndFalloffStayThreeDegreesApart) {
  setFromUI(l.fallsize_spot, 51);
  setFromUI(l.hotspot_spot, 50);
  EXPECT_NEAR(l.fallsize_spot->value().asFloat() / kDegree, 53, 1e-3);
  setFromUI(l.fallsize_spot, 2);
  EXPECT_NEAR(l.hotspot_spot->value().asFloat(), 0, 1e-6);
  setFromUI(l.hotspot_spot, 179);
  EXPECT_NEAR(l.fallsize_spot->value().asFloat() / kDegree, 180, 1e-3);

  setFromUI(l.fallsize_direct, 10);
  setFromUI(l.hotspot_direct, 9);
  EXPECT_FLOAT_EQ(l.fallsize_direct->value().asFloat(), 12);
  setFromUI(l.fallsize_direct, 1);
  EXPECT_FLOAT_EQ(l.hotspot_direct->value().asFloat(), 0);
  // Direct stores bypass the coupling.
  set(l.hotspot_direct, 100.0f);
  EXPECT_FLOAT_EQ(l.fallsize_direct->value().asFloat(), 1);
}

// Here there is no gap: a start moved past its end takes the end along to the same value, and an
// end moved below its start does the reverse. The near and far pairs are independent, so a near
// end of 4 leaves the far end at 2.
TEST_F(LightProperties, AttenuationPairsDragEachOther) {
  setFromUI(l.far_attenuation_end, 5);
  setFromUI(l.far_attenuation_start, 7);
  EXPECT_FLOAT_EQ(l.far_attenuation_end->value().asFloat(), 7);
  setFromUI(l.far_attenuation_end, 2);
  EXPECT_FLOAT_EQ(l.far_attenuation_start->value().asFloat(), 2);
  setFromUI(l.near_attenuation_start, 4);
  EXPECT_FLOAT_EQ(l.near_attenuation_end->value().asFloat(), 4);
  EXPECT_FLOAT_EQ(l.far_attenuation_end->value().asFloat(), 2);
  // A stored pair stays as stored.
  set(l.near_attenuation_start, 9.0f);
  EXPECT_FLOAT_EQ(l.near_attenuation_end->value().asFloat(), 4);
}

TEST_F(LightProperties, ShadowOptionsFollowTypeAndSoftShadows) {
  struct Case {
    int32_t type;
    bool soft;
    int32_t shape;
    bool softShown, illumination, radius0, radius12;
  };
  // One light goes through all rows, so each row sets type, shape and softness anew. Shape 1 keeps
  // the first radius and hides the other two, soft illumination appears for the IES row, and the
  // rectangle shows none of these options even with soft shadows on.
  for (const Case c : {Case{kldx::LightOmni, false, 0, true, false, false, false},
                       Case{kldx::LightOmni, true, 0, true, false, true, true},
                       Case{kldx::LightOmni, true, 1, true, false, true, false},
                       Case{kldx::LightIES, true, 0, true, true, true, true},
                       Case{kldx::LightRectangle, true, 0, false, false, false, false}}) {
    set(l.type, c.type);
    set(l.shadowShape, c.shape);
    set(l.soft_shadows, c.soft);
    EXPECT_EQ(shown(l.soft_shadows), c.softShown) << c.type;
    EXPECT_EQ(shown(l.soft_illumination), c.illumination) << c.type;
    EXPECT_EQ(shown(l.shadowRadius0), c.radius0) << c.type;
    EXPECT_EQ(shown(l.area_speculars), c.radius0) << c.type;
    EXPECT_EQ(shown(l.shadowRadius1), c.radius12) << c.type;
    EXPECT_EQ(shown(l.shadowRadius2), c.radius12) << c.type;
  }
  set(l.shadows, false);
  EXPECT_FALSE(shown(l.shadowBias));
}

TEST_F(LightProperties, SunPositionModes) {
  const std::vector<Property*> geo = {l.north_offset, l.geo_coordinates, l.date,
                                      l.time,         l.time_zone,       l.daylight_saving_time};
  // With 0 last, the geographic properties that mode 3 left visible have to be hidden again, and
  // altitude and azimuth must stay hidden too.
  for (const int32_t mode : {1, 2, 3, 0}) {
    set(l.sun_position_mode, mode);
    for (const Property* p : geo) EXPECT_EQ(shown(p), mode >= 2) << mode << " " << p->desc().key.ptr();
    EXPECT_EQ(shown(l.altitude), mode == 1);
    EXPECT_EQ(shown(l.azimuth), mode == 1);
  }
}

TEST_F(LightProperties, SkyOptionsFollowTheEnvironment) {
  struct Case {
    bool skyTexture;
    int32_t model;
    bool model_, horizIllum, turbidity;
  };
  for (const Case c : {Case{false, 1, false, false, false}, Case{true, 1, true, true, true},
                       Case{true, 3, true, false, true}, Case{true, 4, true, false, false}}) {
    // The host's answer changes before the model is stored. The first two rows store the same
    // model 1, so the options must appear even though the property's value does not change.
    host.skyTexture = c.skyTexture;
    set(l.sky_model, c.model);
    EXPECT_EQ(shown(l.sky_model), c.model_) << c.model;
    EXPECT_EQ(shown(l.ground_albedo), c.model_) << c.model;
    EXPECT_EQ(shown(l.horiz_illum), c.horizIllum) << c.model;
    EXPECT_EQ(shown(l.turbidity), c.turbidity) << c.model;
    EXPECT_EQ(shown(l.ozone), c.turbidity) << c.model;
  }
}

TEST_F(LightProperties, IntensityDisplayIndex) {
  struct Case {
    int32_t type, quantity, mode, index;
    bool shown;
  };
  for (const Case c : {Case{kldx::LightOmni, 0, 0, 0, true}, Case{kldx::LightOmni, 3, 0, 3, true},
                       Case{kldx::LightOmni, 5, 0, 0, true}, Case{kldx::LightIES, 1, 0, 6, false},
                       Case{kldx::LightIES, 1, 3, 5, true}, Case{kldx::LightIES, 1, 2, 7, true}}) {
    set(l.type, c.type);
    set(l.ies_intensity_mode, c.mode);
    set(l.quantity, c.quantity);
    set(l.ies_intensity_mode, c.mode == 0 ? 1 : 0);
    set(l.ies_intensity_mode, c.mode);
    // The mode is switched away and back just above, so the last store is a real change made with
    // type and quantity already in place. An omni light uses its quantity as the index, with 5
    // falling back to 0. An IES light ignores the quantity and goes by its mode: 0 gives 6, 3
    // gives 5 and 2 gives 7.
    EXPECT_EQ(l.intensity->displayMode(), c.index) << c.type << " " << c.quantity << " " << c.mode;
    EXPECT_EQ(shown(l.intensity), c.shown) << c.type << " " << c.mode;
  }
  EXPECT_STREQ(l.intensity->desc().labelForMode(5).ptr(), "Max intensity");
}

TEST_F(LightProperties, TextureResolutionAndDisc) {
  set(l.type, int32_t{kldx::LightRectangle});
  set(l.is_disc, true);
  EXPECT_TRUE(shown(l.tex_resolution));
  EXPECT_FALSE(shown(l.v_size));
  set(l.is_disc, false);
  // A rectangle shows the resolution either as a disc or with a texture; here it is neither. The
  // texture then brings it back and hides the colour.
  EXPECT_FALSE(shown(l.tex_resolution));
  set(l.use_texture, true);
  set(l.rect_has_texture, true);
  EXPECT_TRUE(shown(l.tex_resolution));
  EXPECT_FALSE(shown(l.color));
}

TEST_F(LightProperties, LoadingAnIESFileFillsTheReadouts) {
  host.slot.shapeCode = 4;
  host.slot.height = 0.6f;
  host.slot.diameter = 0.2f;
  host.slot.prescribedPower = 1000;
  host.slot.integratedPower = 1256.6f;
  host.slot.maxIntensity = 100;
  set(l.type, int32_t{kldx::LightIES});
  l.ies_file->setValue(Variant(KUtils::CharString("lamp.ies")));
  EXPECT_EQ(host.replaced, (std::vector<std::string>{"lamp.ies"}));
  // The intensity takes the integrated power, not the prescribed 1000.
  EXPECT_FLOAT_EQ(l.intensity->value().asFloat(), 1256.6f);
  EXPECT_EQ(l.ies_light_shape_file->value().asInt(), 4);
  EXPECT_FLOAT_EQ(l.ies_light_height_file->value().asFloat(), 0.6f);
  EXPECT_FLOAT_EQ(l.ies_prescribed_power->value().asFloat(), 1000);
  EXPECT_FLOAT_EQ(l.ies_max_intensity->value().asFloat(), 100);
  // A vertical cylinder shows its height and diameter.
  EXPECT_TRUE(shown(l.ies_light_height_file));
  EXPECT_TRUE(shown(l.ies_light_diameter_file));
  EXPECT_FALSE(shown(l.ies_light_width_file));
  EXPECT_FALSE(shown(l.ies_light_shape));
  set(l.ies_override_file_shape, true);
  EXPECT_TRUE(shown(l.ies_light_shape));
  EXPECT_FALSE(shown(l.ies_light_shape_file));
  EXPECT_FALSE(shown(l.ies_light_diameter));  // the override shape is a point

  // Clearing the path lets go of the profile; clearing it again does nothing.
  l.ies_file->setValue(Variant(KUtils::CharString()));
  l.ies_file->setValue(Variant(KUtils::CharString()));
  // Two clears leave a single empty entry, so the host is told about a change of path, not about
  // each store.
  EXPECT_EQ(host.replaced, (std::vector<std::string>{"lamp.ies", ""}));
  EXPECT_FLOAT_EQ(l.ies_max_intensity->value().asFloat(), 0);
}

// Changing the mode through the panel keeps intensity divided by reference constant. The
// references are the prescribed power for mode 1, the integrated power for 2 and the maximum
// intensity for 3. Leaving mode 0 starts from a ratio of 1 whatever the intensity was, and
// returning to it gives the integrated power.
TEST_F(LightProperties, IntensityModesKeepTheRatioToTheirReference) {
  host.held = true;
  host.slot.prescribedPower = 1000;
  host.slot.integratedPower = 2000;
  host.slot.maxIntensity = 50;
  set(l.type, int32_t{kldx::LightIES});
  set(l.intensity, 3.0f);
  struct Step {
    int32_t mode;
    float intensity;
  };
  // From file: 3 is kept as the ratio 1 of the new reference.
  for (const Step s : {Step{1, 1000}, Step{2, 2000}, Step{3, 50}, Step{1, 1000}, Step{1, 1000}, Step{0, 2000}}) {
    l.ies_intensity_mode->setValueFromUI(Variant(s.mode));
    EXPECT_EQ(l.ies_intensity_mode->value().asInt(), s.mode);
    // The repeated step to mode 1 must leave 1000 unchanged, so choosing the current mode again
    // does not rescale twice.
    EXPECT_FLOAT_EQ(l.intensity->value().asFloat(), s.intensity) << s.mode;
  }
  // A quarter of the integrated power stays a quarter of each reference.
  l.ies_intensity_mode->setValueFromUI(Variant(int32_t{2}));
  set(l.intensity, 500.0f);
  l.ies_intensity_mode->setValueFromUI(Variant(int32_t{1}));
  // 500 of 2000 is a quarter, giving 250 of 1000 here and 12.5 of 50 below.
  EXPECT_FLOAT_EQ(l.intensity->value().asFloat(), 250);
  l.ies_intensity_mode->setValueFromUI(Variant(int32_t{3}));
  EXPECT_FLOAT_EQ(l.intensity->value().asFloat(), 12.5f);

  // Without a prescribed power the reference is 4 pi squared.
  host.slot.prescribedPower = 0;
  set(l.intensity, 100.0f);
  l.ies_intensity_mode->setValueFromUI(Variant(int32_t{1}));
  // The ratio comes from the mode being left: 100 over the maximum of 50 is 2, and twice 39.47842
  // is about 78.96.
  EXPECT_FLOAT_EQ(l.intensity->value().asFloat(), 100.0f / 50 * 39.47842f);
  // Without a maximum, "Rescale intensity" leaves the intensity alone.
  host.slot.maxIntensity = 0;
  l.ies_intensity_mode->setValueFromUI(Variant(int32_t{3}));
  EXPECT_FLOAT_EQ(l.intensity->value().asFloat(), 100.0f / 50 * 39.47842f);
  // The mode still changes when there is no reference to rescale by; only the intensity is left as
  // it was.
  EXPECT_EQ(l.ies_intensity_mode->value().asInt(), 3);
}

}  // namespace
