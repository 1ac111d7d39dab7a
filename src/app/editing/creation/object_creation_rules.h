#pragma once
// The rules of new scene objects: their default names, the values a new
// light gets when no light of its kind exists yet, the like light a new one
// copies, and the turn of a new clipper for the scene's up axis.

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "kutils/strings/charstring.h"
#include "kutils/maths/vector.h"
#include "props/kldx_variant.h"

// Light kinds as the light's `type` property stores them.
namespace light_kind {
inline constexpr int kPoint = 3;
inline constexpr int kSpot = 4;
inline constexpr int kDirectional = 5;
inline constexpr int kIes = 6;
inline constexpr int kRectangle = 7;  // a disc with the disc flag
inline constexpr int kSphere = 8;
}  // namespace light_kind

// The default name of a new object of `objectKind` (1 light, 2 scatter, 3
// fur, 4 multimatte, 5 decal, 6 camera, 7 clipper, 8 water surface); a light
// is named by its kind. Empty for other values.
KUtils::CharString defaultObjectName(int objectKind, int lightKind, bool disc);

// Property values of a new light without a like light, in scene units of
// `metersScale` metres.
std::vector<std::pair<const char*, kldx::Variant>> newLightDefaults(int lightKind, bool disc, float metersScale);

// The sizes of a first decal (one that copies no other decal): a 20 cm
// square, 2 cm high, in scene units of `metersScale` metres.
std::vector<std::pair<const char*, kldx::Variant>> newDecalSizes(float metersScale);

// What the choice of a like light reads of the scene's lights.
struct ListedLight {
  int32_t id = -1;
  int kind = 0;
  bool disc = false;
};

// The first light of `lights` (in list order) of the new light's kind, for
// rectangles of the same disc flag, other than the new light itself.
std::optional<int32_t> likeLight(const std::vector<ListedLight>& lights, int32_t newLight, int lightKind, bool disc);

// The rotation a new clipper starts with, for a Z-up or a Y-up scene.
KUtils::Matrix newClipperRotation(bool zUp);
