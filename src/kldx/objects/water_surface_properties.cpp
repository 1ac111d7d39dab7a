// The nineteen declared properties of a water surface, grouped by category
// for the presets, and the callback that shows the material properties.

#include <cstddef>

#include "kldx/objects/object_properties.h"
#include "kldx/objects/property_callbacks.h"
#include "kldx/objects/water_surface.h"

namespace kldx {

namespace {

// Gives a row its key text and the place of its pointer from one token: WATER_FIELD(wind) becomes
// "wind", offsetof(WaterSurface, wind). The key must therefore be spelled exactly like the member.
#define WATER_FIELD(key) #key, offsetof(WaterSurface, key)

// The order of the rows carries meaning: createWaterSurfacePropertyDescs gives each row the
// category of the last marker key above it or on it. A new wave property belongs between `enabled`
// and `useBuiltInMaterial`, a new appearance property after the latter.
std::vector<PropertyRow> waterRows() {
  // An empty pair, passed as the second range by rows that give only the first.
  const VariantPair none;
  const VariantPair unit = floatRange(0.0f, 1.0f);
  std::vector<PropertyRow> rows;
  // Placed ahead of `enabled` so that it gets category 0 and counts as neither a wave nor an
  // appearance property. The WaterSurfaceEx constructor overwrites the default 2 with the scene's
  // axis.
  rows.emplace_back(WATER_FIELD(upAxisAtCreation), intValue(2), "Up Axis at Creation");
  rows.emplace_back(WATER_FIELD(enabled), boolValue(true));
  rows.emplace_back(WATER_FIELD(usehqtess), boolValue(false), "High Detail");
  rows.push_back(PropertyRow(WATER_FIELD(scale), floatValue(1.0f), "Scale")
                     .ranges(floatRange(0.001f, 10.0f), floatRange(0.001f, 10000.0f)));
  rows.push_back(PropertyRow(WATER_FIELD(wind), floatValue(2.0f), "Swell").ranges(floatRange(0.0f, 50.0f), none).unit(" m/s"));
  rows.push_back(PropertyRow(WATER_FIELD(lod), intValue(10), "Level Of Detail").ranges(intRange(3, 20), none));
  rows.push_back(PropertyRow(WATER_FIELD(sharpness), floatValue(0.9f), "Sharpness").ranges(unit, unit));
  rows.push_back(PropertyRow(WATER_FIELD(velmult), floatValue(1.0f), "Animation Speed").ranges(floatRange(0.0f, 10.0f), none));
  rows.push_back(PropertyRow(WATER_FIELD(windir), floatValue(0.0f), "Wave Direction")
                     .ranges(floatRange(0.0f, 360.0f), floatRange(0.0f, 360.0f))
                     .shownAs(PropertyQuantity::AngleInRadians));
  rows.push_back(PropertyRow(WATER_FIELD(velcoh), floatValue(0.5f), "Wave Directionality").ranges(unit, unit));
  rows.push_back(
      PropertyRow(WATER_FIELD(rgbmult), floatValue(1.0f), "Wave Height Multiplier").ranges(floatRange(0.0f, 20.0f), none));
  rows.push_back(PropertyRow(WATER_FIELD(bell), floatValue(0.2f), "Wave Width Scale").ranges(unit, unit));
  rows.emplace_back(WATER_FIELD(useBuiltInMaterial), boolValue(true), "Use Built-in Material");
  rows.push_back(PropertyRow(WATER_FIELD(refl_glossiness), floatValue(1.0f), "Reflection Glossiness").ranges(unit, unit));
  rows.emplace_back(WATER_FIELD(refl_color), colourValue(1, 1, 1), "Reflection Color");
  rows.push_back(
      PropertyRow(WATER_FIELD(refract_glossiness), floatValue(1.0f), "Refraction Glossiness").ranges(unit, unit));
  rows.emplace_back(WATER_FIELD(refract_color), colourValue(1, 1, 1), "Refraction Color");
  rows.emplace_back(WATER_FIELD(fog_color), colourValue(1, 1, 1), "Fog Color");
  rows.push_back(PropertyRow(WATER_FIELD(fog_mult), floatValue(10.0f), "Fog Depth")
                     .ranges(floatRange(0.0f, 10.0f), floatRange(0.0f, 1000.0f))
                     .unit(" m"));
  return rows;
}

#undef WATER_FIELD

// Entries refer to rows by key text, so renaming a property means changing its key here too. Not
// every row has an entry; `enabled` and `rgbmult` have none.
constexpr PropertyHelpText kWaterHelp[] = {
    {"scale", "Adjusts the size of the water surface."},
    {"wind", "Low values produce a calm water surface\nHigh values produces bigger, slower waves, as if in a storm."},
    {"lod",
     "Controls how detailed the waves appear.\nWith low values the waves appear smooth.\nWith high values they appear "
     "bit rippled with small cuts by the wind."},
    {"sharpness", "Controls how sharp the tip of the wave crests are"},
    {"velmult", "Controls the animation speed of the waves."},
    {"windir", "Specifies the direction the waves are going in."},
    {"velcoh", "Controls if the waves all go all in the same direction or if they are dispersed."},
    {"bell", "Changes the width of the waves crest."},
    {"useBuiltInMaterial",
     "Keep checked if you want the water to appear with the settings below.\nOtherwise, the assigned material to the "
     "object will be used."},
};

// The appearance properties without `useBuiltInMaterial` itself, which must stay visible so that
// the user can switch the others back on.
constexpr const char* kWaterMaterialKeys[] = {"refl_glossiness",    "refl_color", "refract_glossiness",
                                              "refract_color",      "fog_color",  "fog_mult"};

}  // namespace

// Runs for each constructed surface, but only the call that declares the group goes on to fill in
// categories, help and the callback; later calls return the existing group.
KUtils::PooledStringRef createWaterSurfacePropertyDescs(PropertyDescriptionsManager& manager) {
  const std::vector<PropertyRow> rows = waterRows();
  bool declaredNow = false;
  KUtils::PooledStringRef group = declareObjectKind(manager, "WaterSurface", rows, declaredNow);
  if (!declaredNow) return group;
  // Carried from row to row: `upAxisAtCreation` gets 0, `enabled` through `bell` get kWaves (1),
  // and `useBuiltInMaterial` through `fog_mult` get kAppearance (2).
  // WaterSurfaceEx::onPropertyChanged tests these bits to decide whether the displacement must be
  // made again.
  uint32_t category = 0;
  for (const PropertyRow& row : rows) {
    if (std::string_view(row.key) == "enabled") category = WaterCategory::kWaves;
    if (std::string_view(row.key) == "useBuiltInMaterial") category = WaterCategory::kAppearance;
    // The result is used without a null check, which relies on the group having just been declared
    // from these same rows.
    manager.findDescription(group, row.key)->stateCategories = category;
  }
  setHelpTexts(manager, group, kWaterHelp);
  PropertyDesc* direction = manager.findDescription(group, "windir");
  direction->step = floatValue(0.25f);
  direction->wraps = true;
  // Captures nothing and reaches the other properties through the changed one, so the single
  // shared description serves every surface. Each change shows or hides all six keys together.
  manager.findDescription(group, "useBuiltInMaterial")->onChanged = [](Property& p) {
    for (const char* key : kWaterMaterialKeys) showSibling(p, key, p.value().asBool());
  };
  return group;
}

}  // namespace kldx
