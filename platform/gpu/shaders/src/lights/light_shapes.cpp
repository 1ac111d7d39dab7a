// How a light's emission falls off by direction and distance: spot cones,
// barn doors, decay and attenuation, IES profiles and directional
// rectangles; what each record field means here is written in
// gpu/lights/light_sampling.h.
#include <algorithm>
#include <bit>
#include <cmath>

#include "gpu/lights/light_sampling.h"

namespace gpu::shaders {
namespace {

constexpr float kShapePi = 3.14159265358979f;
// A directional rectangle's exponent is held here: beyond it the lobe is
// narrower than any shading point could resolve.
constexpr float kLargestDirectionalExponent = 1e4f;

enum : UINT { kOmni = 0, kSpot = 1, kOmniSecond = 3, kSpotSecond = 4, kDirectSecond = 5, kIES = 6, kRectangle = 7 };
constexpr UINT kNoDecay = 1u << 10;
constexpr UINT kSmoothFalloff = 1u << 20, kBarnDoors = 1u << 21, kDecayRegions = 1u << 22;
constexpr UINT kNearAttenuation = 1u << 20, kFarAttenuation = 1u << 21, kOvershoot = 1u << 22;

float block(const LightRecord& r, UINT offset) { return std::bit_cast<float>(r.kindBlock[(offset - 132) / 4]); }
INT blockInt(const LightRecord& r, UINT offset) { return std::bit_cast<INT>(r.kindBlock[(offset - 132) / 4]); }

float3 toLight(const LightRecord& r, const float3& p) {
  const float* m = r.worldToLight;
  return {m[0] * p.x + m[3] * p.y + m[6] * p.z + r.inverseOffset[0],
          m[1] * p.x + m[4] * p.y + m[7] * p.z + r.inverseOffset[1],
          m[2] * p.x + m[5] * p.y + m[8] * p.z + r.inverseOffset[2]};
}

float smoothstep01(float t) { return t * t * (3 - 2 * t); }

// 0 before `start`, 1 from `start + 1 / inverseRamp` on (at once when the
// ramp has no length).
float rampUp(float d, float start, float inverseRamp) {
  if (inverseRamp <= 0) return d >= start ? 1.0f : 0.0f;
  return std::clamp((d - start) * inverseRamp, 0.0f, 1.0f);
}

// 1 up to `end - 1 / inverseRamp`, 0 from `end` on.
float rampDown(float d, float end, float inverseRamp) {
  if (inverseRamp <= 0) return d <= end ? 1.0f : 0.0f;
  return std::clamp((end - d) * inverseRamp, 0.0f, 1.0f);
}

// The spot's cone (kind 1) at angle `angle` from its axis.
float spotCone(const LightRecord& r, float cosAngle, float angle) {
  if ((r.flags & kSmoothFalloff) != 0) {
    const float cosOuter = block(r, 140), inverse = block(r, 144);
    if (inverse <= 0) return cosAngle >= cosOuter ? 1.0f : 0.0f;
    return smoothstep01(std::clamp((cosAngle - cosOuter) * inverse, 0.0f, 1.0f));
  }
  const float outer = block(r, 140), inverse = block(r, 136);
  if (inverse <= 0) return angle <= outer ? 1.0f : 0.0f;
  return std::clamp((outer - angle) * inverse, 0.0f, 1.0f);
}

float spotFalloff(const LightRecord& r, const float3& p, float d) {
  // It shines along its -z axis.
  const float size = length(p);
  if (!(size > 0) || !(p.z < 0)) return 0;
  const float cosAngle = -p.z / size;
  const float angle = std::acos(std::clamp(cosAngle, -1.0f, 1.0f));
  float f = spotCone(r, cosAngle, angle);
  const float dropoff = block(r, 148) / 1.33f;
  if (dropoff > 0) f *= std::pow(cosAngle, dropoff * dropoff);
  if ((r.flags & kBarnDoors) != 0) {
    const float across = std::atan2(p.x, -p.z), up = std::atan2(p.y, -p.z);
    if (across < -block(r, 156) || across > block(r, 160) || up > block(r, 164) || up < -block(r, 168)) return 0;
  }
  if ((r.flags & kDecayRegions) != 0) {
    const float d2 = d * d;
    bool inside = false;
    for (UINT k = 172; k <= 188; k += 8) inside = inside || (d2 >= block(r, k) && d2 <= block(r, k + 4));
    if (!inside) return 0;
  }
  // The decay power: 2 the inverse square, 0 none; the square, which
  // nearly every spot has, without the general power's cost.
  if ((r.flags & kNoDecay) == 0) {
    const float power = block(r, 152);
    f /= power == 2 ? d * d : std::pow(d, power);
  }
  return f;
}

// Kinds 3, 4 and 5: hotspot and falloff, decay by its type from the decay
// start on, near and far attenuation.
float secondFamilyFalloff(const LightRecord& r, UINT kind, const float3& p, float d) {
  float f = 1;
  const bool overshoot = (r.flags & kOvershoot) != 0;
  if (kind == kSpotSecond && !overshoot) {
    const float size = length(p);
    if (!(size > 0) || !(p.z < 0)) return 0;
    f = rampUp(-p.z / size, block(r, 132), block(r, 136));
  } else if (kind == kDirectSecond && !overshoot && block(r, 132) > 0) {
    const float radius = std::sqrt(p.x * p.x + p.y * p.y);
    const float inverse = block(r, 136);
    f = inverse > 0 ? std::clamp((block(r, 132) - radius) * inverse, 0.0f, 1.0f) : (radius <= block(r, 132) ? 1.f : 0.f);
  }
  // A direct light measures its distance along its axis.
  const float along = kind == kDirectSecond ? std::max(-p.z, 0.0f) : d;
  const float start = block(r, 168);
  switch ((r.flags >> 25) & 3) {
    case 1: f /= std::max(along, start > 0 ? start : 1e-6f); break;
    case 2: {
      const float s = std::max(along, start > 0 ? start : 1e-6f);
      f /= s * s;
      break;
    }
    default: break;
  }
  if ((r.flags & kNearAttenuation) != 0) f *= rampUp(along, block(r, 152), block(r, 156));
  if ((r.flags & kFarAttenuation) != 0) f *= rampDown(along, block(r, 160), block(r, 164));
  return f;
}

// The candela of an IES profile towards `p` (light space): its baked
// texture holds the vertical angle from the light's -z axis (0 to 180
// degrees) across a row and the horizontal angle about z (0 to 360) down
// the rows, one row for an axially symmetric profile.
float iesCandela(const LightRecord& r, const float3& p, const LightTextureLookup* textures) {
  const INT profile = blockInt(r, 132);
  if (!textures || profile < 0) return 1;
  const float size = length(p);
  if (!(size > 0)) return 0;
  const float vertical = std::acos(std::clamp(-p.z / size, -1.0f, 1.0f));
  float horizontal = std::atan2(p.y, p.x);
  if (horizontal < 0) horizontal += 2 * kShapePi;
  const std::optional<gpu::float4> t =
      textures->edgeTexel(profile, vertical / kShapePi, horizontal / (2 * kShapePi), false);
  return t ? std::max((*t)[0], 0.0f) : 1.0f;
}

}  // namespace

std::optional<float3> localLightFalloff(const LightRecord& r, const float3& point, float distance,
                                        const LightTextureLookup* textures) {
  const UINT kind = r.flags & 0xF;
  const float3 p = toLight(r, point);
  float f = 1;
  switch (kind) {
    case kSpot:
      f = spotFalloff(r, p, distance);
      break;
    case kOmniSecond:
    case kSpotSecond:
    case kDirectSecond:
      f = secondFamilyFalloff(r, kind, p, distance);
      break;
    case kIES:
      f = iesCandela(r, p, textures) / (distance * distance);
      break;
    case kOmni:
    default:
      f = (r.flags & kNoDecay) != 0 ? 1.0f : 1.0f / (distance * distance);
      break;
  }
  if (!(f > 0) || !std::isfinite(f)) return std::nullopt;
  return float3{f, f, f};
}

float directionalFactor(const LightRecord& r, float cosEmission) {
  if ((r.flags & 0xF) != kRectangle) return 1;
  const float e = std::clamp(block(r, 144), 0.0f, kLargestDirectionalExponent);
  if (!(e > 0)) return 1;
  // cos^e, scaled so that the light sends the power of a plain emitter.
  return cosEmission > 0 ? (e + 2) / 2 * std::pow(cosEmission, e) : 0.0f;
}

}  // namespace gpu::shaders
