/*
 * Supplies the starting state of new scene objects as free functions that depend on nothing but
 * their arguments: names, property values, the light to copy from and the clipper rotation.
 * Lengths are written in metres and multiplied by `u`, the number of scene units in one metre, so
 * `metersScale` must not be zero. Kinds without a case of their own fall through to an empty name
 * or a shorter value list instead of an error.
 */
#include "app/editing/creation/object_creation_rules.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace {

kldx::Variant floatVariant(float value) {
  kldx::Variant v;
  v.setFloat(value);
  return v;
}

const char* lightName(int lightKind, bool disc) {
  switch (lightKind) {
    case light_kind::kPoint:
      return "Point";
    case light_kind::kSpot:
      return "Spot";
    case light_kind::kDirectional:
      return "Directional";
    case light_kind::kIes:
      return "IES";
    case light_kind::kRectangle:
      return disc ? "Disc" : "Rectangle";
    case light_kind::kSphere:
      return "Sphere";
    default:
      return "";
  }
}

}  // namespace

KUtils::CharString defaultObjectName(int objectKind, int lightKind, bool disc) {
  // Indexed by `objectKind - 1`: kind 5 reads slot 4, "Decal". Slot 0 stays empty because kind 1
  // is answered by `lightName` first.
  static constexpr const char* kObjectNames[] = {"",      "Morvo Scatter", "Fur",     "Multi Matte",
                                                 "Decal", "Camera",        "Clipper", "Water Surface"};
  if (objectKind == 1) return KUtils::CharString(lightName(lightKind, disc));
  if (objectKind < 2 || objectKind > 8) return KUtils::CharString("");
  return KUtils::CharString(kObjectNames[objectKind - 1]);
}

std::vector<std::pair<const char*, kldx::Variant>> newDecalSizes(float metersScale) {
  // With `metersScale` 0.01 this is 100, so the decal is 20 by 20 units and 2 high.
  const float u = 1.0f / metersScale;  // one metre
  return {{"width", floatVariant(0.2f * u)}, {"length", floatVariant(0.2f * u)}, {"height", floatVariant(0.02f * u)}};
}

std::vector<std::pair<const char*, kldx::Variant>> newLightDefaults(int lightKind, bool disc, float metersScale) {
  const float u = 1.0f / metersScale;  // one metre
  std::vector<std::pair<const char*, kldx::Variant>> values;
  // Written for every kind, so a kind without a case below, such as IES, still gets its type and
  // nothing else.
  values.emplace_back("type", kldx::Variant(static_cast<int32_t>(lightKind)));
  switch (lightKind) {
    case light_kind::kPoint:
    case light_kind::kSpot:
      values.emplace_back("intensity", floatVariant(1000.0f));
      values.emplace_back("soft_shadows", kldx::Variant(true));
      values.emplace_back("decay_type", kldx::Variant(int32_t{2}));
      values.emplace_back("decay_start", floatVariant(0.01f * u));
      break;
    case light_kind::kDirectional:
      values.emplace_back("fallsize_direct", floatVariant(0.5f * u));
      values.emplace_back("hotspot_direct", floatVariant(0.48f * u));
      break;
    case light_kind::kRectangle:
      values.emplace_back("intensity", floatVariant(30.0f));
      values.emplace_back("u_size", floatVariant(0.125f * u));
      values.emplace_back("v_size", floatVariant(0.125f * u));
      // The flag is added for discs alone; a plain rectangle's list has no `is_disc` entry.
      if (disc) values.emplace_back("is_disc", kldx::Variant(true));
      break;
    case light_kind::kSphere:
      values.emplace_back("intensity", floatVariant(10.0f));
      values.emplace_back("radius", floatVariant(0.125f * u));
      break;
    default:
      break;
  }
  return values;
}

std::optional<int32_t> likeLight(const std::vector<ListedLight>& lights, int32_t newLight, int lightKind, bool disc) {
  const auto like = std::find_if(lights.begin(), lights.end(), [&](const ListedLight& light) {
    // The new light may already be in the list, so its id is excluded or it could match itself.
    // The disc flag is compared for rectangles alone: a sphere matches a sphere whatever the flags
    // say.
    return light.id != newLight && light.kind == lightKind && (lightKind != light_kind::kRectangle || light.disc == disc);
  });
  return like == lights.end() ? std::nullopt : std::optional<int32_t>(like->id);
}

KUtils::Matrix newClipperRotation(bool zUp) {
  const float a = -3.1415927f / 2;
  const float b = -3.1415927f / 4;
  // Row by row; the matrix keeps columns.
  using Rows = std::array<KUtils::Vector, 3>;
  // Z-up is a turn of -45 degrees about Z followed by -90 degrees about X, for column vectors; its
  // rows come to about (0.71, 0.71, 0), (0, 0, 1), (0.71, -0.71, 0). Y-up needs just the -45
  // degree turn about Y.
  const Rows rows = zUp ? Rows{{{std::cos(b), -std::sin(b), 0},
                                {std::sin(b) * std::cos(a), std::cos(b) * std::cos(a), -std::sin(a)},
                                {std::sin(a) * std::sin(b), std::sin(a) * std::cos(b), std::cos(a)}}}
                        : Rows{{{std::cos(b), 0, std::sin(b)}, {0, 1, 0}, {-std::sin(b), 0, std::cos(b)}}};
  // Transposes the rows: the first group gathers the x of all three, which is the first column.
  return {{rows[0].x, rows[1].x, rows[2].x}, {rows[0].y, rows[1].y, rows[2].y}, {rows[0].z, rows[1].z, rows[2].z}};
}
