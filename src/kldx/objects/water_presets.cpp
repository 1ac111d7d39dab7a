// The wave and appearance presets of the water surface: maps of property
// values per category, applied, captured and recognised within a tolerance.

#include <algorithm>
#include <cmath>

#include "kldx/objects/water_surface.h"
#include "kldx/options/option_values.h"
#include "props/kldx_property_desc.h"

namespace kldx {

namespace {

// Float values closer than this match a preset's.
constexpr double kPresetTolerance = 0.001;

// Treats a preset as a map from property key to value in which an unnamed property stands for its
// default. Applying one therefore writes the whole category, capturing stores only values that
// differ from the default, and recognising compares named and unnamed properties alike. Choosing a
// preset first saves the current values if they match none, so that choice 0 can bring them back.
bool presetNear(double a, double b) { return std::abs(a - b) < kPresetTolerance; }

bool presetValueMatches(const Variant& value, const Variant& reference) {
  // Types must agree, so a Float never matches a Double, and an empty value matches nothing, not
  // even another empty one.
  if (value.type() != reference.type() || value.type() == Variant::Type::None) return false;
  switch (value.type()) {
    // The bound is strict: 0.3005 passes for 0.3, but 0.302 does not.
    case Variant::Type::Float: return presetNear(value.asFloat(), reference.asFloat());
    case Variant::Type::Double: return presetNear(value.asDouble(), reference.asDouble());
    case Variant::Type::Color: {
      const KUtils::Color& a = value.asColor();
      const KUtils::Color& b = reference.asColor();
      return presetNear(a.r, b.r) && presetNear(a.g, b.g) && presetNear(a.b, b.b);
    }
    case Variant::Type::AColor: {
      const KUtils::AColor& a = value.asAColor();
      const KUtils::AColor& b = reference.asAColor();
      return presetNear(a.color.r, b.color.r) && presetNear(a.color.g, b.color.g) &&
             presetNear(a.color.b, b.color.b) && presetNear(a.alpha, b.alpha);
    }
    case Variant::Type::Vector: {
      const KUtils::Vector& a = value.asVector();
      const KUtils::Vector& b = reference.asVector();
      return presetNear(a.x, b.x) && presetNear(a.y, b.y) && presetNear(a.z, b.z);
    }
    // Remaining types have to be exactly equal.
    default: return value == reference;
  }
}

bool presetExcluded(const Property* p, std::span<const Property* const> excluded) {
  // Compares addresses, so the list must hold this surface's own property objects.
  return std::find(excluded.begin(), excluded.end(), p) != excluded.end();
}

}  // namespace

PropertyValueMap WaterSurfaceEx::wavePreset(int number) {
  switch (number) {
    case 1: return {{"wind", floatValue(0.3f)}};
    case 2: return {{"wind", floatValue(2.0f)}, {"velcoh", floatValue(0.6f)}, {"bell", floatValue(0.72f)}};
    case 3: return {{"wind", floatValue(10.0f)}};
    // Other numbers, 0 included, give an empty map, which applyPreset turns into a reset to
    // defaults.
    default: return {};
  }
}

PropertyValueMap WaterSurfaceEx::appearancePreset(int number) {
  switch (number) {
    case 2: return {{"fog_color", colourValue(0.35f, 0.97f, 1.0f)}, {"fog_mult", floatValue(100.0f)}};
    case 3: return {{"fog_color", colourValue(0.15f, 0.3f, 0.3f)}, {"fog_mult", floatValue(100.0f)}};
    case 4:
      return {{"fog_color", colourValue(1.0f, 0.95f, 0.85f)},
              {"fog_mult", floatValue(15.0f)},
              {"refract_color", colourValue(0.4f, 0.4f, 0.4f)},
              {"refract_glossiness", floatValue(0.85f)}};
    default: return {};  // 1 "Clear" is every default
  }
}

void WaterSurfaceEx::applyPreset(const PropertyValueMap& values, uint32_t categoryMask,
                                 std::span<const Property* const> excluded) {
  PropertyList& list = PropertyOwner::properties();
  for (int i = 0; i < list.count(); ++i) {
    Property* p = list.at(i);
    if ((p->desc().stateCategories & categoryMask) == 0 || presetExcluded(p, excluded)) continue;
    const auto it = values.find(p->desc().key.ptr());
    // The reset clears what an earlier preset left behind: going from wave preset 2 to 1 sets
    // "wind" to 0.3 and returns "velcoh" and "bell" to their defaults, as far as the mask and
    // exclusions let them through.
    p->setValue(it != values.end() ? it->second : p->desc().defaultValue);
  }
}

PropertyValueMap WaterSurfaceEx::capturePresetValues(uint32_t categoryMask,
                                                     std::span<const Property* const> excluded) const {
  PropertyValueMap values;
  const PropertyList& list = PropertyOwner::properties();
  for (int i = 0; i < list.count(); ++i) {
    const Property* p = list.at(i);
    if ((p->desc().stateCategories & categoryMask) == 0 || presetExcluded(p, excluded)) continue;
    // Leaving defaults out loses nothing, since applyPreset fills them in again. The comparison is
    // exact, so a value within the tolerance of its default is still kept.
    if (!(p->value() == p->desc().defaultValue)) values[p->desc().key.ptr()] = p->value();
  }
  return values;
}

// Returns the number of the preset the current values match, or 0 for none. If both categories are
// asked for, the wave presets are the ones tried.
int WaterSurfaceEx::findMatchingPreset(uint32_t flags, std::span<const Property* const> excluded) const {
  int first = 0, last = 0;
  PropertyValueMap (*preset)(int) = nullptr;
  if ((flags & WaterCategory::kWaves) != 0) {
    first = 1, last = 3, preset = &wavePreset;
  } else if ((flags & WaterCategory::kAppearance) != 0) {
    first = 1, last = 4, preset = &appearancePreset;
  } else {
    return 0;
  }
  const PropertyList& list = PropertyOwner::properties();
  int winner = 0;
  size_t best = 0;
  for (int candidate = first; candidate <= last; ++candidate) {
    const PropertyValueMap values = preset(candidate);
    size_t matched = 0;
    bool allMatch = true;
    for (int i = 0; i < list.count() && allMatch; ++i) {
      const Property* p = list.at(i);
      if ((p->desc().stateCategories & flags) == 0 || presetExcluded(p, excluded)) continue;
      const auto it = values.find(p->desc().key.ptr());
      const bool named = it != values.end();
      // A property the preset does not name must be at its default, or the candidate is out.
      allMatch = presetValueMatches(p->value(), named ? it->second : p->desc().defaultValue);
      if (allMatch && named) ++matched;
    }
    // More than one preset can match, for instance when excluded properties hide their
    // differences; the one with more named matches wins and a tie keeps the earlier. The second
    // condition lets an empty preset win: with every default in place, appearance preset 1 matches
    // with a count of 0.
    if (allMatch && (matched > best || (matched == best && winner == 0))) {
      winner = candidate;
      best = values.size();
    }
  }
  return winner;
}

int WaterSurfaceEx::findMatchingWavePreset() const {
  const auto excluded = waveExclusions();
  return findMatchingPreset(WaterCategory::kWaves, excluded);
}

int WaterSurfaceEx::findMatchingAppearancePreset() const { return findMatchingPreset(WaterCategory::kAppearance, {}); }

void WaterSurfaceEx::chooseWavePreset(int number) {
  // One list serves both capture and apply, so excluded properties are neither saved nor
  // overwritten.
  const auto excluded = waveExclusions();
  // Must come before applyPreset, which overwrites the values. Going from preset 1 to 2 matches a
  // preset and leaves the saved custom values alone.
  if (findMatchingWavePreset() == 0) customWaveValues_ = capturePresetValues(WaterCategory::kWaves, excluded);
  // Choice 0 with nothing saved falls through to the empty map and so to the defaults.
  applyPreset(number == 0 && customWaveValues_ ? *customWaveValues_ : wavePreset(number), WaterCategory::kWaves,
              excluded);
}

void WaterSurfaceEx::chooseAppearancePreset(int number) {
  // Same order as for the waves, but with its own saved values and no exclusions: the whole
  // appearance category is saved and written.
  if (findMatchingAppearancePreset() == 0) {
    customAppearanceValues_ = capturePresetValues(WaterCategory::kAppearance, {});
  }
  applyPreset(number == 0 && customAppearanceValues_ ? *customAppearanceValues_ : appearancePreset(number),
              WaterCategory::kAppearance, {});
}

}  // namespace kldx
