/*
 * Accepts or refuses an instance by comparing its slope, height or place in the camera's view with
 * configured bounds. The slope and altitude filters interpolate within the triangle named by the
 * instance's surface point, while the camera filter prepares its view volume once in the
 * constructor and then asks positionOf_ for each instance. Configurations and camera are held by
 * pointer and targets by span, so their owners must outlive the filters. No random numbers are
 * drawn: altitude thinning hashes the instance itself, so the same input gets the same verdict.
 */
#include "scatter/engine/limit_filters.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>

#include "harnel/stop_exception.h"
#include "scatter/engine/random_streams.h"
#include "scatter/engine/vector_helpers.h"

namespace Harnel::Scatter {

namespace {

const DistributionTriangle& triangleOf(const InstanceData& instance, const TargetView& targets) {
  return targets.triangles[static_cast<size_t>(instance.surfacePoint->triangleIndex)];
}

Pos pointOn(const TriangleGeometry& g, const TrianglePoint& p) {
  return g.positions[0] + (g.positions[1] - g.positions[0]) * p.u + (g.positions[2] - g.positions[0]) * p.v;
}

// 64-bit FNV-1a over the float's bytes, lowest first; 0, -0 and NaN hash as 0.
uint64_t floatHash(float value) {
  const uint32_t bits = value == 0.0f || std::isnan(value) ? 0u : std::bit_cast<uint32_t>(value);
  uint64_t h = 0xCBF29CE484222325ULL;
  for (int i = 0; i < 4; ++i) {
    h ^= (bits >> (8 * i)) & 0xFFu;
    h *= 0x100000001B3ULL;
  }
  return h;
}

// The 96-bit mix step of Bob Jenkins' lookup2 hash; returns c.
uint32_t lookup2Mix(uint32_t a, uint32_t b, uint32_t c) {
  // clang-format off
  a -= b; a -= c; a ^= c >> 13;
  b -= c; b -= a; b ^= a << 8;
  c -= a; c -= b; c ^= b >> 13;
  a -= b; a -= c; a ^= c >> 12;
  b -= c; b -= a; b ^= a << 16;
  c -= a; c -= b; c ^= b >> 5;
  a -= b; a -= c; a ^= c >> 3;
  b -= c; b -= a; b ^= a << 10;
  c -= a; c -= b; c ^= b >> 15;
  // clang-format on
  return c;
}

}  // namespace

bool SlopeLimitationFilter::filterOrModify(InstanceData& instance) const {
  const SlopeLimitationCachedConfig& c = *config_;
  // Cosines span at most 2, so this range accepts every slope; returning here also avoids reading
  // the surface point.
  if (c.cosMax - c.cosMin >= 2) return true;
  const TrianglePoint& p = *instance.surfacePoint;
  const DistributionTriangle& t = triangleOf(instance, targets_);
  const auto& n = t.samplingGeometry.normals;
  const Dir normal = unitOrNan(n[1] * p.u + n[2] * p.v + n[0] * (1 - p.u - p.v));
  Dir up;
  switch (c.upMode) {
    case CoordSpace::World:
      up = {0, 0, 1};
      break;
    case CoordSpace::Local:
      // The frame's third column is the target's own z axis; it is normalised because a scaled
      // frame would distort the cosine.
      up = normalised(targets_.objects[static_cast<size_t>(instance.targetIndex)].samplingFrame.column(2));
      break;
    default:
      throwStopException("ScatterCore/instanceFiltering/SlopeLimitation", 43);
  }
  // A degenerate normal gives a NaN cosine, which keeps the instance.
  const float cosine = dot(up, normal);
  // Both bounds are included: cosMin 0.5 with cosMax 1 accepts surfaces leaning up to 60 degrees
  // from up.
  return !(c.cosMin > cosine || cosine > c.cosMax);
}

float altitudeThinningValue(const InstanceData& instance, const TargetView& targets) {
  const DistributionTriangle& t = triangleOf(instance, targets);
  const Pos q = pointOn(t.currentGeometry, *instance.surfacePoint);
  const Pos l = targets.objects[static_cast<size_t>(instance.targetIndex)].inverseFrame.transformPoint(q);
  // The coordinates are mixed in a fixed order, x, y, z. Changing the order or a constant changes
  // which instances the falloff removes.
  uint64_t h = floatHash(l.x);
  h ^= (h >> 2) + floatHash(l.y) + (h << 6) + 0x9E3779B9ULL;
  h ^= (h >> 2) + floatHash(l.z) + (h << 6) + 0x9E3779B9ULL;
  const uint32_t c = lookup2Mix(static_cast<uint32_t>(instance.instanceId & 0x7FFFFFFFu),
                                static_cast<uint32_t>(h >> 32), static_cast<uint32_t>(h));
  // Below 1024 the base-2 radical inverse is exact in float.
  return radicalInverse(c % 1000u, 2);
}

bool AltitudeLimitationFilter::filterOrModify(InstanceData& instance) const {
  const AltitudeLimitationCachedConfig& c = *config_;
  const DistributionTriangle& t = triangleOf(instance, targets_);
  const Pos p = pointOn(t.samplingGeometry, *instance.surfacePoint);
  float a = 0;
  switch (c.limitMode) {
    case AltitudeLimitMode::World:
      a = p.z;
      break;
    case AltitudeLimitMode::PositionIndependent: {
      const DistributionObject& object = targets_.objects[static_cast<size_t>(instance.targetIndex)];
      // Height relative to the target's own translation, shifted by its reference offset, in place
      // of the world height.
      a = (p - object.samplingFrame.translationPart() + object.referenceOffset).z;
      break;
    }
    default:
      throwStopException("ScatterCore/instanceFiltering/AltitudeLimitation", 90);
  }
  // Written so that a NaN altitude is refused, unlike the slope test, which keeps a NaN.
  if (!(c.from <= a && a <= c.to)) return false;
  if (c.falloffCurve.empty()) return true;
  // The curve is read at the relative height in the band: from 10 to 30, an altitude of 15 reads
  // it at 0.25.
  const float f = c.falloffCurve((a - c.from) / (c.to - c.from));
  if (f >= 1) return true;
  static const float belowOne = std::nextafter(1.0f, 0.0f);
  // A curve value of 0.25 keeps instances whose thinning value is below 0.25, and 0 keeps none
  // because the comparison is strict.
  return f > std::min(altitudeThinningValue(instance, targets_), belowOne);
}

CameraClippingFilter::CameraClippingFilter(const CameraClippingCachedConfig& config,
                                           const DependentConfig::CameraClipping& camera, PositionOf positionOf)
    : config_(&config), camera_(&camera), positionOf_(std::move(positionOf)) {
  switch (camera.viewKind) {
    case 0:
    case 1: {
      // Each side plane needs two distinct directions from the camera. If a pair of corners gives
      // none, frustum_ stays empty and instances are not clipped by volume, though the distance
      // band still applies.
      bool usable = true;
      for (int i = 0; i < 4; ++i) {
        const Dir side =
            cross(camera.corners[i] - camera.cameraPosition, camera.corners[(i + 1) % 4] - camera.cameraPosition);
        // A NaN length fails too.
        if (!(lengthSquared(side) != 0)) usable = false;
      }
      if (usable) {
        frustum_.emplace(camera.corners, camera.viewKind == 0, camera.cameraPosition, camera.viewDirection,
                         config.extendView);
      }
      break;
    }
    case 2: {
      const float half = camera.viewAngle / 2;
      hasCone_ = true;
      // Pulling the apex back by extendView / sin(half) moves the cone's surface outwards by
      // extendView, measured at right angles to it. A margin of 2 at a half angle of 30 degrees
      // moves the apex back by 4.
      coneApex_ = camera.cameraPosition - camera.viewDirection * (config.extendView / std::sin(half));
      coneCosine_ = std::cos(half);
      break;
    }
    // This kind has no view volume, so only the distance band can refuse an instance.
    case 3:
      break;
    default:
      throwStopException("ScatterCore/instanceFiltering/CameraClipping", 63);
  }
}

bool CameraClippingFilter::filterOrModify(InstanceData& instance) const {
  const Pos p = positionOf_(instance);
  if (frustum_ && !frustum_->isPointInside(p)) return false;
  if (config_->nearFar) {
    // Measured from the camera itself, not from the cone's shifted apex.
    const float d = std::sqrt(lengthSquared(camera_->cameraPosition - p));
    if (!(d >= config_->nearFar->near && d <= config_->nearFar->far)) return false;
  }
  if (hasCone_) {
    const Dir v = p - coneApex_;
    const float length = std::sqrt(lengthSquared(v));
    // At the apex there is no direction to normalise, so the point counts as inside.
    if (length < 0.000001f) return true;
    // A larger cosine means a smaller angle to the axis. The comparison relies on viewDirection
    // having unit length.
    return dot(v * (1.0f / length), camera_->viewDirection) > coneCosine_;
  }
  return true;
}

}  // namespace Harnel::Scatter
