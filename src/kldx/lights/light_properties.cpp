/*
 * Builds the schema of the "Light" property group: for each field of the Light record it registers
 * a key, the field's offset, a default and, where needed, ranges, items and texts.
 * createLightPropertyDescs passes a single Declarer through the six declare functions, in the
 * order of the record's fields, and then attaches the rules. That has to happen before the first
 * LightPropertyOwner is constructed, because its constructor creates the properties from the
 * registered group and throws when their number is not kLightPropertyCount. From then on a rule
 * that holds only a property gets back to its light through LightPropertyOwner::of.
 */
#include "kldx/lights/light_properties.h"

#include <cstddef>
#include <initializer_list>
#include <limits>
#include <stdexcept>
#include <string>
#include <tuple>
#include <utility>

#include "kldx/lights/light_property_rules.h"
#include "kldx/objects/transforms/object_scene.h"
#include "kldx/options/option_rules.h"

namespace kldx {

// Rows ascend by offset, and the row index is the value that `time_zone` stores. Inserting or
// removing a row therefore shifts the meaning of every later index, including the default 17 set
// in declareSun, and kTimeZoneCount must follow. Half-hour zones make the offset fractional: row 3
// is -9.5.
const TimeZone kTimeZones[kTimeZoneCount] = {
    {-12.0, "gmt_minus_1200", "(GMT -12:00) Baker Island, Howland Island"},
    {-11.0, "gmt_minus_1100", "(GMT -11:00)"},
    {-10.0, "gmt_minus_1000", "(GMT -10:00)"},
    {-9.5, "gmt_minus_0930", "(GMT - 9:30)"},
    {-9.0, "gmt_minus_0900", "(GMT - 9:00)"},
    {-8.0, "gmt_minus_0800", "(GMT - 8:00)"},
    {-7.0, "gmt_minus_0700", "(GMT - 7:00)"},
    {-6.0, "gmt_minus_0600", "(GMT - 6:00)"},
    {-5.0, "gmt_minus_0500", "(GMT - 5:00)"},
    {-4.5, "gmt_minus_0430", "(GMT - 4:30)"},
    {-4.0, "gmt_minus_0400", "(GMT - 4:00)"},
    {-3.5, "gmt_minus_0330", "(GMT - 3:30)"},
    {-3.0, "gmt_minus_0300", "(GMT - 3:00)"},
    {-2.0, "gmt_minus_0200", "(GMT - 2:00)"},
    {-1.0, "gmt_minus_0100", "(GMT - 1:00)"},
    {0.0, "gmt_plus_0000", "(GMT + 0:00)"},
    {1.0, "gmt_plus_0100", "(GMT + 1:00)"},
    {2.0, "gmt_plus_0200", "(GMT + 2:00) Eastern European Time, Sofia, Cairo, Istanbul, Johannesburg"},
    {3.0, "gmt_plus_0300", "(GMT + 3:00)"},
    {3.5, "gmt_plus_0330", "(GMT + 3:30)"},
    {4.0, "gmt_plus_0400", "(GMT + 4:00)"},
    {4.5, "gmt_plus_0430", "(GMT + 4:30)"},
    {5.0, "gmt_plus_0500", "(GMT + 5:00)"},
    {5.5, "gmt_plus_0530", "(GMT + 5:30)"},
    {6.0, "gmt_plus_0600", "(GMT + 6:00)"},
    {6.5, "gmt_plus_0630", "(GMT + 6:30)"},
    {7.0, "gmt_plus_0700", "(GMT + 7:00)"},
    {8.0, "gmt_plus_0800", "(GMT + 8:00)"},
    {9.0, "gmt_plus_0900", "(GMT + 9:00)"},
    {9.5, "gmt_plus_0930", "(GMT + 9:30)"},
    {10.0, "gmt_plus_1000", "(GMT +10:00)"},
    {11.0, "gmt_plus_1100", "(GMT +11:00)"},
    {12.0, "gmt_plus_1200", "(GMT +12:00)"},
    {13.0, "gmt_plus_1300", "(GMT +13:00)"},
    {14.0, "gmt_plus_1400", "(GMT +14:00) Line Islands"},
};

namespace {

// Stands for "no limit" in hard ranges; negated it also opens the lower end, as for shadowBias.
constexpr float kLargest = std::numeric_limits<float>::max();

// Makes a float variant even from an integer literal: number(1) holds 1.0f, whereas
// Variant(int32_t{1}) holds an integer, as the enum properties need.
Variant number(float value) {
  Variant v;
  v.setFloat(value);
  return v;
}

// The type is reset to Color first, so that asColor() refers to a colour payload when the three
// channels are written.
Variant colour(float r, float g, float b) {
  Variant v;
  v.resetType(Variant::Type::Color);
  v.asColor() = {r, g, b};
  return v;
}

// Wraps a value whose type has its own accessor in Variant. `payload` is a pointer to that
// accessor, for example &Variant::asDate, and T is deduced from both the accessor and the value,
// so a mismatched pair does not compile. `type` is not tied to T by the compiler: the caller must
// pass the tag that belongs to the accessor.
template <class T>
Variant inlineValue(Variant::Type type, T& (Variant::*payload)(), const T& value) {
  // The type must be set before the accessor is called, since the accessor returns a reference
  // into the payload that is then assigned.
  Variant v;
  v.resetType(type);
  (v.*payload)() = value;
  return v;
}

// One choice of an enum property. `value` is the number the property stores and is independent of
// the item's position in its list.
struct Item {
  int32_t value;
  const char* label;
};

// The declarations of one group, with the settings the tables repeat.
class Declarer {
 public:
  // The context lives as long as the Declarer, so a category switched on by sunAndSky applies to
  // all following add calls, even in the next declare function, until it is switched off. It
  // starts with no category.
  Declarer(PropertyDescriptionsManager& manager, const KUtils::PooledStringRef& group)
      : manager_(manager), context_{group, 0, 0} {}

  // Marks the declarations that follow as changing the sun and sky data.
  void sunAndSky(bool on) { context_.stateCategories = on ? kSunAndSkyCategory : 0; }

  // Registers one property under the current context and returns its description for further
  // settings. A null result from the manager is treated as a repeated key and raised as a
  // logic_error, because the property count would no longer match the record. Without a label the
  // manager receives null.
  PropertyDesc& add(const char* key, int64_t offset, const Variant& value, const char* label = nullptr) {
    PropertyDesc* desc = manager_.newProperty(context_, offset, key, value, label);
    if (desc == nullptr) throw std::logic_error(std::string("light property declared twice: ") + key);
    return *desc;
  }

 private:
  PropertyDescriptionsManager& manager_;
  PropertyDescriptionsManager::NewPropertyContext context_;
};

// Slider range, clamp range and step of a float.
PropertyDesc& floatRanges(PropertyDesc& desc, float softLow, float softHigh, float hardLow, float hardHigh,
                          float step = 0.1f) {
  // The slider range may be narrower than the clamp range. Turbidity has a slider from 2 to 10 but
  // clamps at 20, so 15 is off the slider and still a valid value.
  desc.setSoftRange(number(softLow), number(softHigh));
  desc.setHardRange(number(hardLow), number(hardHigh));
  desc.step.setFloat(step);
  return desc;
}

// Marks the value as a length in scene units. It returns the description so that it can wrap
// floatRanges and still be followed by further setters.
PropertyDesc& sceneLength(PropertyDesc& desc) {
  desc.sceneLength = true;
  return desc;
}

// Items are added in list order, which is the order they are shown in; the stored numbers come
// from the items themselves.
void items(PropertyDesc& desc, std::initializer_list<Item> list) {
  for (const Item& item : list) desc.addEnumItem(item.label, item.value, nullptr);
}

// The file types are given twice: as separate patterns in `filters` and as a single dialog string
// in `filter`, where ";;" divides the named choices. Nothing derives one from the other, so a new
// extension has to be added to both.
void fileChooser(PropertyDesc& desc, std::initializer_list<const char*> filters, const char* button,
                 const char* caption, const char* filter, const char* empty) {
  for (const char* f : filters) desc.addFileFilter(f);
  desc.fileButtonText.assign(button);
  desc.fileDialogCaption.assign(caption);
  desc.fileDialogFilter.assign(filter);
  desc.noFileText.assign(empty);
}

// Shared by `ies_light_shape` and `ies_light_shape_file`, so that a number means the same shape in
// both properties.
constexpr Item kIESShapes[] = {{0, "Point"},
                               {1, "Rectangle"},
                               {2, "Circle"},
                               {3, "Sphere"},
                               {4, "Vert. cylinder"},
                               {5, "Hor. cylinder along lum. length"},
                               {6, "Hor. cylinder along lum. width"},
                               {7, "Ellipse along lum. length"},
                               {8, "Ellipse along lum. width"},
                               {9, "Ellipsoid along lum. length"},
                               {10, "Ellipsoid along lum. width"},
                               {11, "Elliptic cylinder"},
                               {12, "Hor. elliptic cylinder along lum. length"},
                               {13, "Hor. elliptic cylinder along lum. width"},
                               {14, "Vertical circle"},
                               {15, "Vertical ellipse"},
                               {16, "Cuboid"}};

// Expands to two arguments, the key string and the byte offset of the Light field of the same
// name. Key and field thus cannot drift apart, but renaming a field also renames its property key.
// The cast gives every offset one type, which the tuple lists further down rely on.
#define LIGHT_FIELD(key) #key, static_cast<int64_t>(offsetof(Light, key))

// Declares `enabled` first; createLightPropertyDescs uses that key to tell whether the group is
// already there.
void declareCommon(Declarer& d) {
  d.add(LIGHT_FIELD(enabled), Variant(true));
  d.add(LIGHT_FIELD(type), Variant(int32_t{LightOmni}));
  // Colour and intensity feed the sun and sky data, so a change to either must recompute them.
  // `enabled` and `type` above, and `quantity` and the rest below, stay outside the category.
  d.sunAndSky(true);
  d.add(LIGHT_FIELD(color), colour(1, 1, 1)).setHelpText("Light color");
  // The reference is kept because the mode texts are added to this description after the chained
  // calls.
  PropertyDesc& intensity = d.add(LIGHT_FIELD(intensity), number(1));
  intensity.setHelpText("Light intensity multiplier").setHardRange(number(0), number(kLargest));
  constexpr struct {
    const char* label;
    const char* unit;
  } kIntensityModes[] = {{"Luminous power", " lm"}, {"Luminance", " lm/m2/sr"}, {"Radiant power", " W"},
                         {"Radiance", " W/m2/sr"},  {"Max intensity", " cd"},   {"Integrated power", " lm"},
                         {"Target power", " lm"}};
  // Mode numbers start at 1: i = 0 gives mode 1 "Luminous power" in " lm", and i = 6 gives mode 7
  // "Target power". Mode 0 gets no texts here. The bound 7 is the row count of the table above and
  // must grow with it.
  for (int i = 0; i < 7; ++i) intensity.setModeTexts(i + 1, kIntensityModes[i].label, kIntensityModes[i].unit, nullptr);
  d.sunAndSky(false);
  d.add(LIGHT_FIELD(quantity), Variant(int32_t{0}));
  d.add(LIGHT_FIELD(shadows), Variant(true));
  // A bias may be negative, so the clamp range is open in both directions. The small step suits
  // the slider, which spans only 0.2: 200 steps of 0.001.
  sceneLength(floatRanges(d.add(LIGHT_FIELD(shadowBias), number(0)), -0.1f, 0.1f, -kLargest, kLargest, 0.001f))
      .setHelpText("Shadow bias.");
  d.add(LIGHT_FIELD(soft_shadows), Variant(false));
  d.add(LIGHT_FIELD(soft_illumination), Variant(false))
      .setHelpText(
          "This option applies only to IES lights. In Kelo for 3ds Max, this is the 'Use light shape - For "
          "illumination and shadows' option.");
  sceneLength(floatRanges(d.add(LIGHT_FIELD(shadowRadius), number(0)), 0, 100, 0, kLargest, 0.01f));
  d.add(LIGHT_FIELD(area_speculars), Variant(true));
  d.add(LIGHT_FIELD(affectDiffuse), Variant(true));
  d.add(LIGHT_FIELD(affectSpecular), Variant(true));
  floatRanges(d.add(LIGHT_FIELD(diffuse_contribution), number(1)), 0, 1, 0, 1, 0.001f);
  floatRanges(d.add(LIGHT_FIELD(specular_contribution), number(1)), 0, 1, 0, 1, 0.001f);
  d.add(LIGHT_FIELD(use_global_light_level), Variant(true), "Use global mult.");
  d.add(LIGHT_FIELD(use_texture), Variant(false));
  fileChooser(d.add(LIGHT_FIELD(projector_tex_filepath), Variant(KUtils::CharString())),
              {"*.exr", "*.hdr", "*.png", "*.jpg", "*.jpeg"}, "Load projector tex", "Open image file",
              "Images (*.exr *.hdr *.png *.jpg *.jpeg);;HDR Images (*.exr *.hdr)", "<no projector tex>");
  items(d.add(LIGHT_FIELD(projector_tex_gamma), Variant(int32_t{1}), "Image gamma"),
        {{0, "Linear"}, {1, "sRGB"}, {2, "Auto"}});
}

void declareSun(Declarer& d) {
  // The whole sun group carries the sun and sky category, so editing any of these properties
  // recomputes the data.
  d.sunAndSky(true);
  floatRanges(d.add(LIGHT_FIELD(turbidity), number(2.5f)), 2, 10, 2, 20, 0.01f);
  floatRanges(d.add(LIGHT_FIELD(ozone), number(0.35f)), 0, 1, 0, 1, 0.01f);
  floatRanges(d.add(LIGHT_FIELD(size_multiplier), number(1), "Sun size mult"), 0, 10, 0, 1000, 0.01f);
  // The default 3 is an item value, here "Hosek et al.".
  items(d.add(LIGHT_FIELD(sky_model), Variant(int32_t{3})),
        {{0, "Preetham el al."}, {1, "CIE Clear"}, {2, "CIE Overcast"}, {3, "Hosek et al."}, {4, "PRG Clear Sky"}});
  floatRanges(d.add(LIGHT_FIELD(horiz_illum), number(25000), "Indirect hor illum"), 0, 50000, 0, kLargest, 1);
  items(d.add(LIGHT_FIELD(color_mode), Variant(int32_t{0})), {{0, "Filter"}, {1, "Direct"}, {2, "Override"}});
  d.add(LIGHT_FIELD(ground_albedo), colour(0.2f, 0.2f, 0.2f))
      .setHelpText("Reflective property of the \"ground\". Affects sky-dome brightness and color.");
  // The angles of the sun group are held in degrees, while the cone and barn door angles of spot
  // lights are held in radians; code that reads them must not mix the two.
  floatRanges(d.add(LIGHT_FIELD(blend_angle), number(5.73917f)), 0, 20, 0, 90, 0.01f).setQuantity_angleInDegrees();
  floatRanges(d.add(LIGHT_FIELD(horizon_offset), number(0)), 0, 20, 0, 90, 0.01f).setQuantity_angleInDegrees();
  d.add(LIGHT_FIELD(water_vapour), number(2));
  items(d.add(LIGHT_FIELD(sun_position_mode), Variant(int32_t{0})),
        {{0, "Manual"}, {1, "Altitude/Azimuth"}, {2, "Geolocation"}, {3, "Animated Geolocation"}});
  // The lower limit of -15 lets the sun go below the horizon.
  floatRanges(d.add(LIGHT_FIELD(altitude), number(10)), -15, 90, -15, 90).setQuantity_angleInDegrees();
  PropertyDesc& azimuth = floatRanges(d.add(LIGHT_FIELD(azimuth), number(135)), 0, 360, 0, 360);
  azimuth.setQuantity_angleInDegrees();
  // 0 and 360 are the same direction, so the range is circular; `north_offset` is marked in the
  // same way.
  azimuth.wraps = true;
  PropertyDesc& north = floatRanges(d.add(LIGHT_FIELD(north_offset), number(0)), 0, 360, 0, 360);
  north.setQuantity_angleInDegrees();
  north.wraps = true;
  north.setHelpText("Changes the cardinal direction used for positioning the sun according to date and time");
  // Coordinates, date and time have their own variant types, so their defaults go through
  // inlineValue instead of a plain Variant constructor.
  d.add(LIGHT_FIELD(geo_coordinates), inlineValue(Variant::Type::GeoCoords, &Variant::asGeoCoords, GeoCoords{42.65f, 23.395f}),
        "Geo coordinates");
  d.add(LIGHT_FIELD(date), inlineValue(Variant::Type::Date, &Variant::asDate, Date{1, 1, 2024}),
        "Day / Month / Year");
  d.add(LIGHT_FIELD(time), inlineValue(Variant::Type::Time, &Variant::asTime, Time{12, 0, 0}), "Hours / Minutes");
  // Default 17 is the row "gmt_plus_0200" of kTimeZones, counting from row 0 at -12 hours.
  PropertyDesc& zone = d.add(LIGHT_FIELD(time_zone), Variant(int32_t{17}));
  // The loop index becomes the item value, which keeps item i equal to row i. Unlike the other
  // enums, these items also pass a key.
  for (int i = 0; i < kTimeZoneCount; ++i) zone.addEnumItem(kTimeZones[i].label, i, kTimeZones[i].key);
  d.add(LIGHT_FIELD(daylight_saving_time), Variant(false));
  // Without this the attenuation properties, declared next with the same Declarer, would recompute
  // the sun data as well.
  d.sunAndSky(false);
}

void declareAttenuation(Declarer& d) {
  items(d.add(LIGHT_FIELD(decay_type), Variant(int32_t{0})), {{0, "None"}, {1, "Inverse"}, {2, "Inverse square"}});
  sceneLength(floatRanges(d.add(LIGHT_FIELD(decay_start), number(1)), 0, 100, 0, kLargest, 0.01f));
  d.add(LIGHT_FIELD(near_attenuation), Variant(false));
  sceneLength(floatRanges(d.add(LIGHT_FIELD(near_attenuation_start), number(0)), 0, 100, 0, kLargest));
  sceneLength(floatRanges(d.add(LIGHT_FIELD(near_attenuation_end), number(0)), 0, 100, 0, kLargest));
  d.add(LIGHT_FIELD(far_attenuation), Variant(false));
  sceneLength(floatRanges(d.add(LIGHT_FIELD(far_attenuation_start), number(0)), 0, 100, 0, kLargest));
  sceneLength(floatRanges(d.add(LIGHT_FIELD(far_attenuation_end), number(0)), 0, 100, 0, kLargest));
  items(d.add(LIGHT_FIELD(shadowShape), Variant(int32_t{0})), {{0, "Box"}, {1, "Sphere"}});
  sceneLength(floatRanges(d.add(LIGHT_FIELD(shadowRadius0), number(0), "U size"), 0, 100, 0, kLargest));
  sceneLength(floatRanges(d.add(LIGHT_FIELD(shadowRadius1), number(0), "V size"), 0, 100, 0, kLargest));
  sceneLength(floatRanges(d.add(LIGHT_FIELD(shadowRadius2), number(0), "W size"), 0, 100, 0, kLargest));
  d.add(LIGHT_FIELD(overshoot), Variant(false));
  // Two pairs share the labels "Hotspot" and "Falloff": the `_spot` pair holds angles in radians,
  // the `_direct` pair plain sizes. Only the keys tell them apart.
  floatRanges(d.add(LIGHT_FIELD(hotspot_spot), number(0), "Hotspot"), 0, 180, 0, 180).setQuantity_angleInRadians();
  floatRanges(d.add(LIGHT_FIELD(fallsize_spot), number(1), "Falloff"), 0, 180, 0, 180).setQuantity_angleInRadians();
  floatRanges(d.add(LIGHT_FIELD(hotspot_direct), number(0), "Hotspot"), 0, 1000, 0, kLargest);
  floatRanges(d.add(LIGHT_FIELD(fallsize_direct), number(1), "Falloff"), 0, 1000, 0, kLargest);
  items(d.add(LIGHT_FIELD(shape_type), Variant(int32_t{0})), {{0, "Circle"}, {1, "Rectangle"}, {2, "Smooth rectangle"}});
  floatRanges(d.add(LIGHT_FIELD(rect_aspect), number(1), "Rect. aspect"), 0.001f, 100, 0, kLargest, 0.01f);
}

void declareSpot(Declarer& d) {
  items(d.add(LIGHT_FIELD(falloffType), Variant(int32_t{0})), {{0, "Linear"}, {1, "Smooth"}});
  floatRanges(d.add(LIGHT_FIELD(decay), number(2), "Decay power"), 0, 3, 0, kLargest, 0.01f);
  floatRanges(d.add(LIGHT_FIELD(coneAngle), number(1)), 0, 180, 0, 180).setQuantity_angleInRadians();
  floatRanges(d.add(LIGHT_FIELD(penumbraAngle), number(0)), -180, 180, -180, 180).setQuantity_angleInRadians();
  // Has a clamp range from 0 upwards but no slider range or step of its own.
  d.add(LIGHT_FIELD(dropOff), number(0), "Dropoff").setHardRange(number(0), number(kLargest));
  d.add(LIGHT_FIELD(barnDoor), Variant(false), "Enable barn door");
  // 20 * pi / 180 = 0.349066, as the barn door angles are stored in radians.
  constexpr float kTwentyDegrees = 0.349066f;
  // LIGHT_FIELD supplies two of the three tuple elements, the key and the offset. The tuples
  // deduce the key as const char*, not as an array, so names of different length still give one
  // type, which the braced list requires. The list order is the declaration order and follows the
  // record.
  for (auto [key, offset, label] : {std::tuple{LIGHT_FIELD(barnDoorLeft), "Left"},
                                    std::tuple{LIGHT_FIELD(barnDoorRight), "Right"},
                                    std::tuple{LIGHT_FIELD(barnDoorTop), "Top"},
                                    std::tuple{LIGHT_FIELD(barnDoorBottom), "Bottom"}}) {
    floatRanges(d.add(key, offset, number(kTwentyDegrees), label), -90, 90, -90, 90).setQuantity_angleInRadians();
  }
  d.add(LIGHT_FIELD(useDecayRegions), Variant(false), "Enable decay regions");
  // The default regions ascend without touching: 1 to 2, 3 to 6 and 8 to 10. Each limit is a
  // separate property, and nothing in these declarations keeps a start below its end.
  for (auto [key, offset, value] :
       {std::tuple{LIGHT_FIELD(startDistance1), 1.0f}, std::tuple{LIGHT_FIELD(endDistance1), 2.0f},
        std::tuple{LIGHT_FIELD(startDistance2), 3.0f}, std::tuple{LIGHT_FIELD(endDistance2), 6.0f},
        std::tuple{LIGHT_FIELD(startDistance3), 8.0f}, std::tuple{LIGHT_FIELD(endDistance3), 10.0f}}) {
    sceneLength(floatRanges(d.add(key, offset, number(value)), 0, 1000, 0, kLargest));
  }
}

void declareIES(Declarer& d) {
  fileChooser(d.add(LIGHT_FIELD(ies_file), Variant(KUtils::CharString()), "IES file"), {"*.ies"}, "Load IES file",
              "Open Photometric file", "Photometric files (*.ies)", "<no IES profile>");
  // The items are listed in the panel's order; the values keep their numbers.
  items(d.add(LIGHT_FIELD(ies_intensity_mode), Variant(int32_t{0}), "Intensity mode"),
        {{0, "Intensity from file"}, {2, "Rescale integrated power"}, {1, "Rescale prescribed power"},
         {3, "Rescale intensity"}});
  d.add(LIGHT_FIELD(ies_override_file_shape), Variant(false), "Override shape");
  // This shape and the four sizes after it are the override values; the `_file` properties further
  // down hold the same set for the profile's own shape. Both sets use the same labels.
  PropertyDesc& shape = d.add(LIGHT_FIELD(ies_light_shape), Variant(int32_t{0}), "Shape");
  shape.setHelpText("The shape of the light for area shadows.");
  for (const Item& item : kIESShapes) shape.addEnumItem(item.label, item.value, nullptr);
  for (auto [key, offset, label] : {std::tuple{LIGHT_FIELD(ies_light_width), "Width"},
                                    std::tuple{LIGHT_FIELD(ies_light_length), "Length"},
                                    std::tuple{LIGHT_FIELD(ies_light_height), "Height"},
                                    std::tuple{LIGHT_FIELD(ies_light_diameter), "Diameter"}}) {
    // The sizes are shown in metres through a fixed suffix and are not marked as scene lengths,
    // unlike `u_size` or `shadowRadius`. The slider covers 0 to 0.1, that is up to 10 cm, in steps
    // of 1 mm.
    floatRanges(d.add(key, offset, number(0), label), 0, 0.1f, 0, kLargest, 0.001f).setUnitSuffix(" m");
  }
  PropertyDesc& fileShape = d.add(LIGHT_FIELD(ies_light_shape_file), Variant(int32_t{0}), "Shape");
  for (const Item& item : kIESShapes) fileShape.addEnumItem(item.label, item.value, nullptr);
  for (auto [key, offset, label] : {std::tuple{LIGHT_FIELD(ies_light_width_file), "Width"},
                                    std::tuple{LIGHT_FIELD(ies_light_length_file), "Length"},
                                    std::tuple{LIGHT_FIELD(ies_light_height_file), "Height"},
                                    std::tuple{LIGHT_FIELD(ies_light_diameter_file), "Diameter"}}) {
    // The profile's sizes get a unit but no slider or clamp range, in contrast to the override
    // sizes above.
    d.add(key, offset, number(0), label).setUnitSuffix(" m");
  }
  // The three photometric values start at 0 and likewise have no ranges. Prescribed and integrated
  // power are separate properties because the two can differ for the same profile.
  d.add(LIGHT_FIELD(ies_prescribed_power), number(0), "Prescribed power")
      .setUnitSuffix(" lumens")
      .setHelpText(
          "This is the luminous flux (power) reported in the IES file. This value might not match the "
          "actual(integrated) power of the light as determined by the scanned intensity web !");
  d.add(LIGHT_FIELD(ies_integrated_power), number(0), "Integrated power")
      .setUnitSuffix(" lumens")
      .setHelpText(
          "This is the luminous flux (power) computed by Kelo/Pellorn based on the intensity web stored in the "
          "IES file.");
  d.add(LIGHT_FIELD(ies_max_intensity), number(0), "Max intensity")
      .setUnitSuffix(" candelas")
      .setHelpText("This is the maximum intensity value of all values stored in the intensity photometric web.");
}

void declareArea(Declarer& d) {
  d.add(LIGHT_FIELD(is_disc), Variant(false), "Disc");
  // Width and height default to 1 and are marked as scene lengths, as is `radius` below. The clamp
  // stops negative sizes but allows 0.
  sceneLength(floatRanges(d.add(LIGHT_FIELD(u_size), number(1), "Width"), 0, 10, 0, kLargest));
  sceneLength(floatRanges(d.add(LIGHT_FIELD(v_size), number(1), "Height"), 0, 10, 0, kLargest));
  floatRanges(d.add(LIGHT_FIELD(directional), number(0), "Directionality"), 0, 1, 0, 1, 0.001f);
  d.add(LIGHT_FIELD(ignoreLightNormals), Variant(true));
  d.add(LIGHT_FIELD(rect_has_texture), Variant(false));
  PropertyDesc& resolution = d.add(LIGHT_FIELD(tex_resolution), Variant(int32_t{512}), "Texture resolution (min)");
  // An integer property, so its limits are integer variants set directly and not through
  // floatRanges, which makes floats.
  resolution.setRange(Variant(int32_t{1}), Variant(int32_t{8192}));
  resolution.setHelpText(
      "If multiple lights share the same texture, the largest of the resolutions specified in each light will be "
      "used.");
  sceneLength(floatRanges(d.add(LIGHT_FIELD(radius), number(1)), 0, 10, 0, kLargest));
  d.add(LIGHT_FIELD(invisible), Variant(false));
  d.add(LIGHT_FIELD(affectReflections), Variant(true));
  d.add(LIGHT_FIELD(noDecay), Variant(false));
  d.add(LIGHT_FIELD(doubleSided), Variant(false));
  d.add(LIGHT_FIELD(simpleLightPortal), Variant(false), "Simple portal");
}

#undef LIGHT_FIELD

}  // namespace

// Must run on a scene's registry before lights are created in that scene. Repeated calls are
// cheap, as they stop at the check for `enabled`.
void createLightPropertyDescs(PropertyDescriptionsManager& manager) {
  const KUtils::PooledStringRef group = lightPropertyGroup(manager);
  // One key stands for the whole group. Without this return a second call would reach
  // Declarer::add with keys that exist already, and that throws.
  if (manager.findDescription(group, "enabled")) return;
  Declarer declarer(manager, group);
  declareCommon(declarer);
  declareSun(declarer);
  declareAttenuation(declarer);
  declareSpot(declarer);
  declareIES(declarer);
  declareArea(declarer);
  // Comes after the last declaration, so every property a rule may refer to is already registered.
  attachLightRules(manager, group);
  manager.addMovableObjectGroup(group);
}

// Also called for each new light, so it depends on newGroup giving the same handle when the name
// is already known.
KUtils::PooledStringRef lightPropertyGroup(PropertyDescriptionsManager& manager) { return manager.newGroup("Light"); }

// Light is the first base, so its pointers are set to null before MovableObject's constructor
// receives the record. With the bases swapped, those initialisers would run afterwards and wipe
// whatever had been written there. `host_` is bound only after both bases, so host() must not be
// used while MovableObject is being constructed.
LightPropertyOwner::LightPropertyOwner(ObjectScene& scene, MovableUID id, LightRuleHost& host)
    : MovableObject(ObjectKind::kLight, scene, id, lightPropertyGroup(scene.propertyDescriptions()),
                    static_cast<Light*>(this), {}),
      host_(host) {
  // Fails when the group was not declared in this scene's registry, and when declarations and
  // constant disagree. A new property needs its Light field, its add call and a raised
  // kLightPropertyCount; a field without an add call is not noticed here, and its pointer stays
  // null.
  if (properties()->count() != kLightPropertyCount) throw std::logic_error("light properties not declared");
}

// Neither cast is checked at run time, so a property of another group would give an invalid
// reference. The step through MovableObject matters: it is the second base, and the cast down from
// it adjusts the address to the start of the light.
LightPropertyOwner& LightPropertyOwner::of(const Property& property) {
  // Every property of the group is made for a light's own list.
  return static_cast<LightPropertyOwner&>(*static_cast<MovableObject*>(property.owner()));
}

}  // namespace kldx
