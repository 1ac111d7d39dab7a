// Sphere, disc and sun lights by their own shapes; what each computes is
// written in gpu/lights/light_bodies.h.
#include "gpu/lights/light_bodies.h"

#include "gpu/path/face_visibility.h"
#include "gpu/path/shadow_kernels.h"

#include <algorithm>
#include <bit>
#include <cmath>

#include "gpu/path/material_hit.h"
#include "range_types.h"

namespace gpu::shaders {
namespace {

constexpr float kBodyPi = 3.14159265358979f;
// The kind is the low four bits of a light's flags; the masks on the next line are single bits
// above them.
constexpr UINT kRectangleKind = 7, kSphereKind = 8, kSunKind = 10;
constexpr UINT kDiscFlag = 1u << 21, kInvisibleFlag = 1u << 8, kPortalFlag = 1u << 12;

// `offset` counts bytes from the start of the record, whose kind block begins at 132, so 148 is
// element 4. It must be a multiple of four and no less than 132. The same bytes mean different
// things by kind: 132 holds a sphere's radius but the cosine of a sun's radius, and 184 a
// rectangle's corner but a sun's radiance.
float blockAt(const LightRecord& r, UINT offset) { return std::bit_cast<float>(r.kindBlock[(offset - 132) / 4]); }
float3 blockVectorAt(const LightRecord& r, UINT offset) {
  return {blockAt(r, offset), blockAt(r, offset + 4), blockAt(r, offset + 8)};
}

// A unit vector about unit `axis` at cosine `cosTheta` from it and angle
// `phi` round it, in the frame (tangent, bitangent, axis).
float3 aroundAxis(const float3& tangent, const float3& bitangent, const float3& axis, float cosTheta, float phi) {
  // Rounding can push the cosine just past 1; the clamp keeps the root from becoming NaN.
  const float sinTheta = std::sqrt(std::max(0.0f, 1 - cosTheta * cosTheta));
  return normalize(tangent * (sinTheta * std::cos(phi)) + bitangent * (sinTheta * std::sin(phi)) + axis * cosTheta);
}

// Two unit vectors that make a right-handed frame with unit `n`.
void frameAbout(const float3& n, float3& tangent, float3& bitangent) {
  // The helper axis must not lie along `n`, or the cross product vanishes: for n = (1, 0, 0) the y
  // axis is taken instead of x.
  const float3 other = std::fabs(n.x) > 0.9f ? float3{0, 1, 0} : float3{1, 0, 0};
  tangent = normalize(cross(other, n));
  bitangent = cross(n, tangent);
}

// `direction` has unit length. When `point` is set the sun is a single direction, and the cosine
// and the other two axes are not to be used.
struct SunCone {
  float3 tangent, bitangent, direction;
  float cosRadius;
  bool point;
};

// The sun's frame is written row by row: each row holds one world axis's
// components of the tangent, the bitangent and the direction.
std::optional<SunCone> sunCone(const LightRecord& r) {
  const float3 rows[3] = {blockVectorAt(r, 148), blockVectorAt(r, 160), blockVectorAt(r, 172)};
  const float3 direction{rows[0].z, rows[1].z, rows[2].z};
  const float size = length(direction);
  // Written as a negated test so that a NaN length is turned away along with zero.
  if (!(size > 0)) return std::nullopt;
  const float c = blockAt(r, 132);
  // A sun counts as a point when the value at 136 is not positive or its cosine lies outside the
  // open range -1 to 1; NaN in either also ends up here.
  SunCone cone{{rows[0].x, rows[1].x, rows[2].x}, {rows[0].y, rows[1].y, rows[2].y}, direction * (1.0f / size), c,
               !(blockAt(r, 136) > 0) || !(c < 1) || !(c > -1)};
  if (!cone.point) {
    // A frame of no size (or not at right angles) is made again about the
    // direction.
    if (!(std::fabs(length(cone.tangent) - 1) < 1e-3f) || !(std::fabs(dot(cone.tangent, cone.direction)) < 1e-3f)) {
      frameAbout(cone.direction, cone.tangent, cone.bitangent);
    } else {
      // The stored bitangent is replaced even when the tangent is good, which makes the frame
      // right-handed whatever the record holds.
      cone.bitangent = cross(cone.direction, cone.tangent);
    }
  }
  return cone;
}

// 1 - cos of the half angle of the cone a sphere light fills from `point`,
// without the cancellation of a small far sphere: sin² / (1 + cos); none
// from inside it.
std::optional<float> sphereConeSize(const LightRecord& r, const float3& point) {
  const float radius = blockAt(r, 132);
  const float3 toCentre = vec(r.position) - point;
  const float d2 = dot(toCentre, toCentre), r2 = radius * radius;
  if (!(radius > 0) || !(d2 > r2)) return std::nullopt;
  const float sin2 = r2 / d2;
  return sin2 / (1 + std::sqrt(std::max(0.0f, 1 - sin2)));
}

}  // namespace

// A disc is a rectangle with an extra flag, so code that switches on the kind alone meets discs in
// its rectangle case.
bool isDiscLight(const LightRecord& r) { return (r.flags & 0xF) == kRectangleKind && (r.flags & kDiscFlag) != 0; }

// The square root spreads points evenly by area over the circle inscribed in the unit square. For
// u1 = 0.25 and u2 = 0 the radius is 0.5 and the point (0.75, 0.5).
float2 discSquarePoint(float u1, float u2) {
  const float radius = std::sqrt(std::clamp(u1, 0.0f, 1.0f)), phi = 2 * kBodyPi * u2;
  return {(1 + radius * std::cos(phi)) / 2, (1 + radius * std::sin(phi)) / 2};
}

// The point is projected on the two edges from corner `c0` and measured from the rectangle's
// middle, with the edges taken to be at right angles. A corner gives 0.25 + 0.25 = 0.5, above the
// squared radius 0.25, so it is outside. An edge of no length leaves no disc to hit.
bool outsideDisc(const LightRecord& r, const float3& point) {
  if (!isDiscLight(r)) return false;
  const float3 c0 = blockVectorAt(r, 148), u = blockVectorAt(r, 160) - c0, v = blockVectorAt(r, 184) - c0;
  const float uu = dot(u, u), vv = dot(v, v);
  if (!(uu > 0) || !(vv > 0)) return true;
  const float s = dot(point - c0, u) / uu - 0.5f, t = dot(point - c0, v) / vv - 0.5f;
  return s * s + t * t > 0.25f;
}

// Draws a direction evenly over the solid angle the sphere fills and scales the emission by that
// angle, which equals dividing by the density lightBodyDensity reports for spheres. There is no
// sample from inside the sphere.
std::optional<LightContribution> sphereConeSample(const LightRecord& r, const float3& emission, const float3& point,
                                                  float u1, float u2) {
  const float radius = blockAt(r, 132);
  const float3 toCentre = vec(r.position) - point;
  const float d2 = dot(toCentre, toCentre), r2 = radius * radius;
  const std::optional<float> cone = sphereConeSize(r, point);
  if (!cone) return std::nullopt;
  const float oneMinusCos = *cone;
  const float d = std::sqrt(d2);
  const float3 axis = toCentre * (1.0f / d);
  // Solid angle is proportional to the change in cosine, so a linear step in `u1` from 1 down to
  // the rim's cosine is an even draw.
  const float cosTheta = 1 - u1 * oneMinusCos;
  float3 tangent, bitangent;
  frameAbout(axis, tangent, bitangent);
  const float3 l = aroundAxis(tangent, bitangent, axis, cosTheta, 2 * kBodyPi * u2);
  // The near side of the sphere along l.
  const float along = d * dot(l, axis), across2 = std::max(0.0f, d2 - along * along);
  // Looking straight at the centre from distance 2, a sphere of radius 1 gives 2 - 1 = 1. At the
  // rim rounding can make the difference slightly negative, hence the clamp.
  const float distance = along - std::sqrt(std::max(0.0f, r2 - across2));
  if (!(distance > 0)) return std::nullopt;
  return LightContribution{l, distance, emission * (2 * kBodyPi * oneMinusCos)};
}

// The emission is handed back unscaled, unlike the sphere's, so it must already stand for the
// whole disc. 1e30 serves as an endless distance.
std::optional<LightContribution> sunDiscSample(const LightRecord& r, const float3& emission, float u1, float u2) {
  const std::optional<SunCone> cone = sunCone(r);
  if (!cone) return std::nullopt;
  if (cone->point) return LightContribution{cone->direction, 1e30f, emission};
  const float cosTheta = 1 - u1 * (1 - cone->cosRadius);
  return LightContribution{aroundAxis(cone->tangent, cone->bitangent, cone->direction, cosTheta, 2 * kBodyPi * u2),
                           1e30f, emission};
}

bool isSunLight(const LightRecord& r) { return (r.flags & 0xF) == kSunKind; }

// Gives the density per unit solid angle with which a direction would be drawn, for a ray that hit
// the light's body; 0 means the body has no such density. `direction` must have unit length, as
// its dot product is used as a cosine.
float lightBodyDensity(const LightRecord& r, const float3& point, const float3& direction, float distance) {
  if ((r.flags & (kInvisibleFlag | kPortalFlag)) != 0 || r.diffuse != 1 || r.specular != 1) return 0;
  switch (r.flags & 0xF) {
    case kRectangleKind: {
      const float3 c0 = blockVectorAt(r, 148), u = blockVectorAt(r, 160) - c0, v = blockVectorAt(r, 184) - c0;
      const float3 facing = cross(u, v);
      // A disc fills pi / 4 of its rectangle. Seen face on from distance 4, a rectangle of area 2
      // has density 16 / 2 = 8, and the disc in it 16 / 1.571 = 10.2.
      const float area = length(facing) * (isDiscLight(r) ? kBodyPi / 4 : 1.0f);
      const float cosLight = area > 0 ? std::fabs(dot(direction, facing)) / length(facing) : 0.0f;
      return cosLight > 0 ? distance * distance / (cosLight * area) : 0.0f;
    }
    case kSphereKind: {
      const std::optional<float> cone = sphereConeSize(r, point);
      return cone ? 1 / (2 * kBodyPi * *cone) : 0.0f;
    }
    default:
      return 0;
  }
}

// Only a sun with a real radius can be met by a ray, so a point sun shows nothing here and lights
// only through sunDiscSample. The rim itself counts as inside.
float3 sunDiscRadiance(const LightRecord& r, const float3& direction) {
  if (!isSunLight(r) || (r.flags & kInvisibleFlag) != 0) return {};
  const std::optional<SunCone> cone = sunCone(r);
  if (!cone || cone->point || !(dot(direction, cone->direction) >= cone->cosRadius)) return {};
  return blockVectorAt(r, 184);
}

// True when a ray meets a disc light's rectangle in a part beyond the circle and should go on. The
// hit point is rebuilt from the world ray and its current distance.
bool passesLightBody(const ShaderCall& c, uint32_t flags) {
  if (!(flags & kInstanceLight) || (flags & kInstanceNoMaterial)) return false;
  const Bindings& b = *c.bindings;
  const UINT index = flags & kInstanceLightIndexBits;
  if (index >= b.bufferElements(kSrv, kSceneLightsRegister)) return false;
  const auto light = b.load<LightRecord>(kSrv, kSceneLightsRegister, index);
  if (!isDiscLight(light)) return false;
  const auto& o = c.worldRayOrigin;
  const auto& d = c.worldRayDirection;
  return outsideDisc(light, float3{o[0], o[1], o[2]} + float3{d[0], d[1], d[2]} * c.rayTCurrent);
}

// Visibility is one bit per triangle, highest bit first, and a clear bit hides the face. Triangle
// 37 is in the list's second word at bit 31 - 5 = 26. A missing flag or a negative offset means
// nothing is hidden.
bool hitFaceHidden(const ShaderCall& c, uint32_t instanceFlags) {
  if ((instanceFlags & kFaceVisibilityFlag) == 0) return false;
  const Bindings& b = *c.bindings;
  const auto offset = static_cast<int32_t>(
      b.loadWord(kSrv, kInstanceRecordsRegister, UINT64{c.instanceId} * kInstanceRecordSize + kFaceVisibilityOffset));
  if (offset < 0) return false;
  const auto first = b.constant<int32_t>(0, kGeometryFirstTriangle, kGeometrySpace);
  if (first < 0) return false;
  // The list runs over a whole instance, so the hit's own triangle number is moved by the
  // geometry's first triangle.
  const UINT64 triangle = static_cast<UINT64>(first) + hitSourceTriangle(c);
  const UINT64 word = static_cast<UINT64>(offset) + triangle / 32;
  // A list shorter than the geometry shows the triangles past its end.
  if (word >= b.bufferElements(kSrv, kFaceVisibilityListsRegister)) return false;
  const uint32_t bits = b.loadWord(kSrv, kFaceVisibilityListsRegister, word * 4);
  return (bits & (1u << (31 - triangle % 32))) == 0;
}

// Hit programs that call passesLightBody or hitFaceHidden need these two extra buffers besides the
// material ones.
std::vector<KernelBinding> lightBodyHitBindings() {
  std::vector<KernelBinding> all = materialHitBindings();
  all.push_back({kSrv, kSceneLightsRegister});
  all.push_back({kSrv, kFaceVisibilityListsRegister});
  return all;
}

}  // namespace gpu::shaders
