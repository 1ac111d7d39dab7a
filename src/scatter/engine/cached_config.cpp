/*
 * Turns the raw settings tree into the configuration the generators read. `makeCachedConfig` first
 * replaces unknown enumeration values on a copy, then resolves the scattering mode, fills the
 * parts common to all modes and finally the optional parts of that one mode. The order matters,
 * because resolving the mode throws on a value it does not know. The small helpers do the
 * conversions once per configuration: ranges become start and span, angles become cosines, and
 * counts may become densities. No state is kept between calls.
 */
#include "scatter/engine/cached_config.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "harnel/stop_exception.h"
#include "scatter/engine/vector_helpers.h"
#include "harnel/trace.h"

namespace Harnel::Scatter {

namespace {



// An enumeration with a fixed underlying type can hold any int32_t, so a number from stored data
// may name no item. For example, a SurfaceMode of 0 matches neither 26 nor 27 and gives false.
template <typename Enum>
bool isDeclared(Enum value) {
  for (const DataObjects::EnumItem& item : harnelEnumItems(Enum{})) {
    if (item.value == static_cast<int32_t>(value)) return true;
  }
  return false;
}

// Resets `value` to `fallback` when it is none of the declared items.
template <typename Enum>
void keepDeclared(Enum& value, Enum fallback, const char* key, int& resets) {
  if (isDeclared(value)) return;
  trace(std::string("Scatter: the setting \"") + key + "\" holds the unknown value " +
        std::to_string(static_cast<int32_t>(value)) + "; the default is used");
  value = fallback;
  ++resets;
}

// Covers the enumerations that `makeCachedConfig` reads; `displayMode` and the camera clipping
// mode are not read there and pass through unchanged. An enumeration the engine starts to read
// must be added here, or unknown numbers will reach the generators.
UserConfigData withDeclaredEnumerations(const UserConfigData& config) {
  UserConfigData checked = config;
  // Default-constructed so that the fallbacks follow the member initialisers and need no second
  // list.
  const UserConfigData defaults;
  int resets = 0;
  keepDeclared(checked.common.scatteringSelection, defaults.common.scatteringSelection, "common.scatteringSelection",
               resets);
  SurfaceScatteringData& surface = checked.surfaceScattering;
  keepDeclared(surface.mode, defaults.surfaceScattering.mode, "surfaceScattering.mode", resets);
  keepDeclared(surface.uvScattering.pattern, defaults.surfaceScattering.uvScattering.pattern,
               "surfaceScattering.uvScattering.pattern", resets);
  keepDeclared(surface.slopeLimitation.upMode, defaults.surfaceScattering.slopeLimitation.upMode,
               "surfaceScattering.slopeLimitation.upMode", resets);
  keepDeclared(surface.altitudeLimitation.limitMode, defaults.surfaceScattering.altitudeLimitation.limitMode,
               "surfaceScattering.altitudeLimitation.limitMode", resets);
  TransformsData& t = checked.transforms;
  keepDeclared(t.translation.mapMode, defaults.transforms.translation.mapMode, "transforms.translation.mapMode",
               resets);
  keepDeclared(t.rotation.mapMode, defaults.transforms.rotation.mapMode, "transforms.rotation.mapMode", resets);
  keepDeclared(t.scale.mapMode, defaults.transforms.scale.mapMode, "transforms.scale.mapMode", resets);
  keepDeclared(t.rotation.lookAt.directionType, defaults.transforms.rotation.lookAt.directionType,
               "transforms.rotation.lookAt.directionType", resets);
  return checked;
}

RangeCachedConfig rangeOf(const TransformTypeData& type, Dir from, Dir to, float stepSize) {
  RangeCachedConfig r;
  r.from = from;
  // A reversed range is not reordered, unlike the slope and altitude limits: from 5 to 2 gives a
  // span of -3, and start plus span still ends at 2.
  r.span = to - from;
  r.stepSize = stepSize;
  r.stepAxes = {type.stepAxes.x, type.stepAxes.y, type.stepAxes.z};
  r.mapAxes = {type.mapAxes.x, type.mapAxes.y, type.mapAxes.z};
  r.mapMode = type.mapMode;
  return r;
}

// Drops the z part and normalises the rest: (3, 0, 4) becomes (0.6, 0, 0.8), then (1, 0, 0). Close
// to vertical the remainder is too short to give a dependable direction, so the vertical unit
// vector with the same sign is returned. A zero orientation leaves early, before it could be
// normalised.
Dir horizontalAxisOf(Dir orientation) {
  if (isZero(orientation)) return {};
  const Dir n = normalised(orientation);
  if (n.z > 0.999999f) return {0, 0, 1};
  if (n.z < -0.999999f) return {0, 0, -1};
  return normalised(n - Dir{0, 0, n.z});
}

// The type of the returned value selects the variant's alternative: an int32_t is a count, a float
// is a density. `power` is 2 for areas and 3 for volumes.
ScatterAmount amountOf(const RandomScatteringData& random, float power) {
  if (!random.useDensity) return random.instanceCount;
  // The lower bound prevents a division by zero: an edge of 0 divides by 1e-6 instead.
  return static_cast<float>(random.instanceCount) / std::max(std::pow(random.edgeSize, power), 1e-6f);
}

SlopeLimitationCachedConfig slopeOf(const SlopeLimitationData& s) {
  // Cosine falls as the angle grows from 0 to pi, so the larger angle gives `cosMin` and the
  // smaller one `cosMax`. Limits of 0 and pi/2 become about 0 and 1. Outside 0 to pi this ordering
  // no longer holds.
  return {s.upMode, std::cos(std::max(s.upToNormalAngleFrom, s.upToNormalAngleTo)),
          std::cos(std::min(s.upToNormalAngleFrom, s.upToNormalAngleTo)), s.enabled};
}

AltitudeLimitationCachedConfig altitudeOf(const AltitudeLimitationData& a) {
  return {a.enabled, a.limitMode, std::min(a.from, a.to), std::max(a.from, a.to), a.falloffCurve};
}

UvScatteringCachedConfig uvOf(const SurfaceUvScatteringData& uv) {
  UvScatteringCachedConfig c;
  c.pattern = uv.pattern;
  c.mapChannel = uv.planarMapping ? 0 : uv.mapChannel;
  const auto pair = [&](float u, float v) { return uv.uvLock ? Vector2{u, u} : Vector2{u, v}; };
  // Scene data is not bound by the declared minimum: a spacing below it
  // (or not a number) is taken at the minimum.
  const auto spacing = [](float value) { return value >= UvSpacingData::kMinimum ? value : UvSpacingData::kMinimum; };
  // The `>=` test in `spacing` is false for NaN and so selects the minimum, whereas
  // `std::max(value, kMinimum)` would return the NaN. With `uvLock` on, a `u` of -1 gives 0.0001
  // in both directions.
  c.spacing = pair(spacing(uv.spacing.u), spacing(uv.spacing.v));
  c.jitter = pair(uv.jitter.u, uv.jitter.v);
  c.offset = pair(uv.offset.u, uv.offset.v);
  return c;
}

}  // namespace

// `surfaceMode` matters only for TwoD; the other selections ignore it, whatever it holds.
ScatteringMode getScatteringMode(ScatteringSelection selection, SurfaceMode surfaceMode) {
  switch (selection) {
    case ScatteringSelection::OneD:
      return ScatteringMode::Spline;
    case ScatteringSelection::TwoD:
      if (surfaceMode == SurfaceMode::Random) return ScatteringMode::SurfaceRandom;
      if (surfaceMode == SurfaceMode::Uv) return ScatteringMode::SurfaceUvGrid;
      break;
    case ScatteringSelection::ThreeD:
      return ScatteringMode::VolumeRandom;
  }
  // Reached by an unknown selection, and through the `break` above by TwoD with an unknown surface
  // mode.
  throwStopException("ScatterCore/ScatterCore", 1152);
}

ScatteringMode getScatteringMode(const UserConfigData& config) {
  return getScatteringMode(config.common.scatteringSelection, config.surfaceScattering.mode);
}

bool isEdgeTrimmingPerformed(const UserConfigData& config, const DependentConfig& dependent) {
  // Throws for unknown enumeration values, so pass a configuration that has already had them
  // replaced, as `makeCachedConfig` does.
  const ScatteringMode mode = getScatteringMode(config);
  return (mode == ScatteringMode::SurfaceRandom || mode == ScatteringMode::SurfaceUvGrid) &&
         dependent.edgeTrimmingAllowed && dependent.edgeTrimming;
}

// Copies `mapMode` and `directionType` as they are; unknown values are replaced only on the way
// through `makeCachedConfig`.
TransformsCachedConfig makeTransformsCachedConfig(const TransformsData& data) {
  TransformsCachedConfig c;
  c.translation = rangeOf(data.translation, data.translation.from, data.translation.to, data.translation.stepSize);
  c.rotation = rangeOf(data.rotation, data.rotation.from, data.rotation.to, data.rotation.stepSize);
  c.normalAlignment = data.rotation.normalAlignment;
  const LookAtRotationData& look = data.rotation.lookAt;
  c.lookAt.falloffCurve = look.falloffCurve;
  c.lookAt.focus = look.focusDirection;
  c.lookAt.orientation = look.orientation;
  c.lookAt.horizontalAxis = horizontalAxisOf(look.orientation);
  c.lookAt.falloffDistance = look.falloffDistance;
  c.lookAt.directionType = look.directionType;
  // Needs a usable orientation, and for a free direction a non-zero focus as well, since a zero
  // vector points nowhere.
  c.lookAt.active = look.enabled && !isZero(look.orientation) &&
                    (look.directionType == LookAtDirectionType::BoundVector || !isZero(look.focusDirection));
  c.lookAt.horizontal = look.horizontal;
  c.scale = rangeOf(data.scale, data.scale.from, data.scale.to, data.scale.stepSize);
  c.uniform = data.scale.uniform;
  return c;
}

// Builds a new object on each call, so later changes to `data` do not show in one already
// returned.
SharedPtr<TransformsCachedConfig> getTransformsCachedConfig(const TransformsData& data) {
  return makeSharedPtr<TransformsCachedConfig>(makeTransformsCachedConfig(data));
}

CachedConfig makeCachedConfig(const UserConfigData& userConfig, const DependentConfig& dependent) {
  // Everything below must read `config`, not `userConfig`. A stored selection of 0, for instance,
  // becomes TwoD here instead of throwing below.
  const UserConfigData config = withDeclaredEnumerations(userConfig);
  CachedConfig c;
  c.instanceCountLimit = config.common.instanceCountLimit;
  c.seed = config.common.seed;
  c.scatteringMode = getScatteringMode(config);
  const CollisionDetectionData& collisions = config.common.collisionDetection;
  // Presence is the on switch, as `avoidCollisions()` tests only that, so a strictness of 0 still
  // counts as on.
  if (collisions.avoidCollisions) c.collisionStrictness = collisions.strictness;
  c.edgeTrimmingPerformed = isEdgeTrimmingPerformed(config, dependent);
  c.transforms = makeTransformsCachedConfig(config.transforms);
  const CameraClippingData& camera = config.common.cameraClipping;
  if (camera.enabled) {
    CameraClippingCachedConfig clipping;
    clipping.extendView = camera.extendView;
    if (camera.nearFarClipping.enabled) {
      // The range grows by `extendView` at both ends, with near held at 0: distances 5 and 10000
      // with an extension of 10 give 0 and 10010.
      clipping.nearFar = CameraClippingCachedConfig::NearFar{
          std::max(camera.nearFarClipping.nearDistance - camera.extendView, 0.0f),
          camera.nearFarClipping.farDistance + camera.extendView};
    }
    c.cameraClipping = clipping;
  }
  const SurfaceScatteringData& surface = config.surfaceScattering;
  // Only the active mode's optionals are filled, so a reader must check the mode or the optional
  // before using one.
  switch (c.scatteringMode) {
    case ScatteringMode::Spline: {
      const SplineScatteringData& s = config.splineScattering;
      c.spline = SplineCachedConfig{s.spacing, s.jitter, s.offset, s.followAmount};
      break;
    }
    case ScatteringMode::SurfaceRandom:
      c.amount = amountOf(surface.randomScattering, 2);
      // Filled even when the limit is off, unlike `cameraClipping`; the `enabled` flag inside
      // tells whether it applies.
      c.slopeLimitation = slopeOf(surface.slopeLimitation);
      c.altitudeLimitation = altitudeOf(surface.altitudeLimitation);
      break;
    case ScatteringMode::SurfaceUvGrid:
      c.uv = uvOf(surface.uvScattering);
      c.slopeLimitation = slopeOf(surface.slopeLimitation);
      c.altitudeLimitation = altitudeOf(surface.altitudeLimitation);
      break;
    case ScatteringMode::VolumeRandom:
      c.amount = amountOf(config.volumeRandomScattering, 3);
      break;
    // `getScatteringMode` returns only the four modes above, so this catches a mode added without
    // a case here.
    default:
      throwStopException("ScatterCore/ScatterMisc", 102);
  }
  return c;
}

// Keeps the low 32 bits and does not saturate: 4294967301 gives 5, and 4294967295 gives -1.
int32_t narrowToInt(uint64_t value) { return static_cast<int32_t>(static_cast<uint32_t>(value)); }

}  // namespace Harnel::Scatter
