// The hair-segment hit groups; what each computes is written in
// gpu/path/hair_hit.h.
#include "gpu/path/hair_hit.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <functional>
#include <iterator>
#include <limits>
#include <vector>

#include "forward_hit_record.h"
#include "gpu/path/material_hit.h"
#include "gpu/path/path_tracer.h"
#include "gpu/path/ray_query_kernels.h"
#include "gpu/path/scene_kernels.h"
#include "gpu/path/shadow_kernels.h"
#include "range_types.h"

namespace gpu::shaders {
namespace {

// Hair registers of a geometry's table and its constants.
constexpr UINT kHairKnots = 12, kHairSegmentStrand = 13, kHairStrandFirstSegment = 14, kHairStrandUVWs = 16;
constexpr UINT kHairColours = 17, kHairIncandescence = 18, kHairTransparency = 19;
constexpr UINT kHairMaterialIdConstant = 60, kHairFlagsConstant = 92;
// Of the hair flags: the lists the geometry carries; the same bits shifted
// by kHairPerStrandShift mark a list with one entry a strand.
constexpr uint32_t kHairHasColours = 0x2, kHairHasIncandescence = 0x4, kHairHasTransparency = 0x8;
constexpr uint32_t kHairPerStrandShift = 3;
constexpr UINT kHairAttributeSize = 24;
constexpr UINT kHairHitKind = 0;

// What the intersection hands the hit shaders: the object-space normal and
// the hit's place along the segment.
struct HairSegmentAttributes {
  float normal[3];
  float along;
};
static_assert(sizeof(HairSegmentAttributes) <= kHairAttributeSize);

// Keeps `t` (relative to the shifted origin) when it is the nearest entry
// so far inside the ray's range.
struct HairEntry {
  float shift;  // the shifted origin's t on the ray
  float tMin;
  float tMax;
  std::optional<HairSegmentHit> best;

  void offer(float t, const float3& normal) {
    const float along = shift + t;
    if (!(along >= tMin && along <= tMax)) return;
    if (!best || along < best->t) best = HairSegmentHit{along, normal};
  }
};

// The entry into the sphere of radius `r` around `centre`, for the ray from
// `o` along `d` (|d|^2 = dd).
void enterHairSphere(HairEntry& entry, const float3& o, const float3& d, float dd, const float3& centre, float r) {
  if (!(r > 0)) return;
  const float3 w = o - centre;
  const float b = dot(w, d);
  const float disc = b * b - dd * (dot(w, w) - r * r);
  if (!(disc >= 0)) return;
  const float t = (-b - std::sqrt(disc)) / dd;
  entry.offer(t, normalize(w + d * t));
}

// The entry into the side of the tube from `s.start` to `s.end`, whose
// radius runs linearly along the axis: points at axial distance h in
// [0, L] and at r0 + k h from the axis, k = (r1 - r0) / L. With w the
// origin from the start, the squared distance from the axis minus the
// squared radius is A t^2 + 2 b t + C.
void enterHairTube(HairEntry& entry, const float3& o, const float3& d, float dd, const HairSegment& s) {
  const float3 axis = s.end - s.start;
  const float length = std::sqrt(dot(axis, axis));
  if (!(length > 0)) return;
  const float3 u = axis * (1.0f / length);
  const float k = (s.endRadius - s.startRadius) / length;
  const float3 w = o - s.start;
  const float hw = dot(w, u), hd = dot(d, u);
  const float rw = s.startRadius + k * hw;
  const float a = dd - (1 + k * k) * hd * hd;
  const float b = dot(w, d) - hw * hd - rw * k * hd;
  const float c = dot(w, w) - hw * hw - rw * rw;
  float roots[2];
  int count = 0;
  // A ray along a generating line of the tube meets its surface once.
  if (std::fabs(a) <= 1e-7f * dd) {
    if (b != 0) roots[count++] = -c / (2 * b);
  } else {
    const float disc = b * b - a * c;
    if (!(disc >= 0)) return;
    const float q = std::sqrt(disc);
    roots[count++] = (-b - q) / a;
    roots[count++] = (-b + q) / a;
  }
  const float slope = std::sqrt(1 + k * k);
  for (int i = 0; i < count; ++i) {
    const float t = roots[i];
    const float h = hw + t * hd;
    if (!(h >= 0 && h <= length)) continue;
    const float3 radial = w + d * t - u * h;
    const float distance = std::sqrt(dot(radial, radial));
    if (!(distance > 0)) continue;
    const float3 normal = (radial * (1.0f / distance) - u * k) * (1.0f / slope);
    // Only where the ray enters the solid.
    if (dot(normal, d) < 0) entry.offer(t, normal);
  }
}

HairSegment hairSegmentOf(const Bindings& b, UINT64 knot) {
  const auto at = [&](UINT64 element) { return b.load<float3>(kSrv, kHairKnots, element, kGeometrySpace); };
  return {at(2 * knot), length(at(2 * knot + 1)), at(2 * knot + 2), length(at(2 * knot + 3))};
}

// The strand's entry of the list at `reg` that `present` flags at `along`
// of the hit segment, clamped to [low, high]; none when the geometry does
// not carry it.
std::optional<float3> hairStrandValue(const ShaderCall& c, float along, UINT reg, uint32_t present, float low,
                                      float high) {
  const Bindings& b = *c.bindings;
  const auto flags = b.constant<uint32_t>(0, kHairFlagsConstant, kGeometrySpace);
  if (!(flags & present)) return std::nullopt;
  const UINT64 count = b.bufferElements(kSrv, reg, kGeometrySpace);
  const auto at = [&](UINT64 element) { return b.load<float3>(kSrv, reg, element, kGeometrySpace); };
  float3 value;
  if (flags & (present << kHairPerStrandShift)) {
    const UINT strand = b.load<UINT>(kSrv, kHairSegmentStrand, c.primitiveIndex, kGeometrySpace);
    if (strand >= count) return std::nullopt;
    value = at(strand);
  } else {
    const UINT64 knot = c.primitiveIndex;
    if (knot + 1 >= count) return std::nullopt;
    const float3 start = at(knot);
    value = start + (at(knot + 1) - start) * along;
  }
  for (int k = 0; k < 3; ++k) value[k] = std::clamp(value[k], low, high);
  return value;
}

// A number in [0, 1) fixed by the ray, the instance and the primitive, so
// a ray meets a partly transparent strand the same way each time it is
// traced.
float hairPassDraw(const ShaderCall& c) {
  const auto bits = [](const std::array<float, 3>& v) {
    return std::bit_cast<UINT>(v[0]) ^ std::rotl(std::bit_cast<UINT>(v[1]), 11) ^
           std::rotl(std::bit_cast<UINT>(v[2]), 22);
  };
  return randomUnit(bits(c.worldRayOrigin), c.primitiveIndex, c.instanceIndex, bits(c.worldRayDirection));
}

// Whether the ray goes through the strand at `along` of the hit segment:
// a draw below the mean of its transparency.
bool hairPassesStrand(const ShaderCall& c, float along) {
  const std::optional<float3> t = hairStrandValue(c, along, kHairTransparency, kHairHasTransparency, 0.0f, 1.0f);
  const float chance = t ? (t->x + t->y + t->z) / 3.0f : 0.0f;
  return chance > 0.0f && hairPassDraw(c) < chance;
}

void hairSegmentIntersection(const ShaderCall& c) {
  const Bindings& b = *c.bindings;
  const UINT64 p = c.primitiveIndex;
  const UINT strand = b.load<UINT>(kSrv, kHairSegmentStrand, p, kGeometrySpace);
  const UINT end = b.load<UINT>(kSrv, kHairStrandFirstSegment, UINT64{strand} + 1, kGeometrySpace);
  if (p + 1 >= end) return;
  const std::optional<HairSegmentHit> hit =
      intersectHairSegment(hairSegmentOf(b, p), c.objectRayOrigin, c.objectRayDirection, c.rayTMin, c.rayTCurrent);
  if (!hit || hairPassesStrand(c, hit->along)) return;
  const HairSegmentAttributes attributes{{hit->normal.x, hit->normal.y, hit->normal.z}, hit->along};
  c.reportHit(hit->t, kHairHitKind, &attributes, sizeof attributes);
}

// The hit as the material evaluation sees it for a ray of `rayType`.
MaterialHit hairMaterialHit(const ShaderCall& c, uint32_t flags, uint32_t rayType) {
  const Bindings& b = *c.bindings;
  MaterialHit hit;
  hit.materialCode = flags & kInstanceMaterialCodeBits;
  hit.rayType = rayType;
  hit.time = sceneAnimationTime(b);
  hit.subMaterialKey = b.constant<int32_t>(0, kHairMaterialIdConstant, kGeometrySpace);
  const UINT strand = b.load<UINT>(kSrv, kHairSegmentStrand, c.primitiveIndex, kGeometrySpace);
  if (strand < b.bufferElements(kSrv, kHairStrandUVWs, kGeometrySpace)) {
    const float3 uvw = b.load<float3>(kSrv, kHairStrandUVWs, strand, kGeometrySpace);
    hit.uv[0][0] = uvw.x;
    hit.uv[0][1] = uvw.y;
  }
  return hit;
}

const HairSegmentAttributes& hairAttributesOf(const ShaderCall& c) {
  return *static_cast<const HairSegmentAttributes*>(c.attributes);
}

void hairForwardHit(const ShaderCall& c) {
  const Bindings& b = *c.bindings;
  const float3 n = worldNormal(vec(hairAttributesOf(c).normal), *c.worldToObject);
  float3 albedo(kPreviewAlbedo);
  int32_t materialId = 0;
  if (const uint32_t flags = hitInstanceFlags(c); !(flags & kInstanceNoMaterial)) {
    MaterialHit hit = hairMaterialHit(c, flags, kRayCamera);
    hit.footprint = forwardHitFootprint(c, n);
    const MaterialPreview m = evaluateMaterial(b, boundMaterialTableSizes(b), hit);
    // The empty preview: the code resolves to no material.
    if (m.opacity > 0) {
      albedo = {m.diffuse[0], m.diffuse[1], m.diffuse[2]};
      materialId = m.materialId;
    }
  }
  const float along = hairAttributesOf(c).along;
  if (const std::optional<float3> colour = hairStrandValue(c, along, kHairColours, kHairHasColours, 0.0f, 1.0f)) {
    albedo = albedo * *colour;
  }
  const float3 emission =
      hairStrandValue(c, along, kHairIncandescence, kHairHasIncandescence, 0.0f, std::numeric_limits<float>::max())
          .value_or(float3{});
  writeForwardHitRecord(c, {n, albedo, emission, {}, {}, {}, materialId});
}

// Whether the instance's material, seen by a ray of `rayType`, lets the
// ray through the strand: an opacity of 0 or less, the empty preview
// included. An instance without material keeps every hit.
bool hairMaterialIsClear(const ShaderCall& c, uint32_t rayType) {
  const uint32_t flags = hitInstanceFlags(c);
  if (flags & kInstanceNoMaterial) return false;
  const MaterialPreview preview =
      evaluateMaterial(*c.bindings, boundMaterialTableSizes(*c.bindings), hairMaterialHit(c, flags, rayType));
  return preview.opacity <= 0.0f;
}

void hairForwardAnyHit(const ShaderCall& c) {
  if (hairMaterialIsClear(c, kRayCamera)) c.ignoreHit();
}

void hairShadowAnyHit(const ShaderCall& c) {
  if (hairMaterialIsClear(c, kRayShadow)) c.ignoreHit();
}

// The material registers of space 0 the triangle groups read, with the
// hair geometry's own.
std::vector<KernelBinding> hairMaterialBindings() {
  std::vector<KernelBinding> all;
  std::ranges::copy_if(materialHitBindings(), std::back_inserter(all),
                       [](const KernelBinding& k) { return k.space != kGeometrySpace; });
  all.push_back({kCbv, 0, kGeometrySpace});
  all.push_back({kSrv, kHairSegmentStrand, kGeometrySpace});
  all.push_back({kSrv, kHairStrandUVWs, kGeometrySpace});
  return all;
}

// `kernel` seeing, in place of its triangle barycentrics, the hit's place
// along the segment and 0.
std::function<void(const ShaderCall&)> withHairBarycentrics(std::function<void(const ShaderCall&)> kernel) {
  return [kernel = std::move(kernel)](const ShaderCall& c) {
    const std::array<float, 2> barycentrics{c.attributes ? hairAttributesOf(c).along : 0.0f, 0.0f};
    ShaderCall call = c;
    call.attributes = barycentrics.data();
    kernel(call);
  };
}

}  // namespace

std::optional<HairSegmentHit> intersectHairSegment(const HairSegment& segment, const float3& origin,
                                                   const float3& direction, float tMin, float tMax) {
  const float dd = dot(direction, direction);
  if (!(dd > 0)) return std::nullopt;
  // From the ray's point nearest the segment's middle the terms stay near
  // the segment's size, so thin strands far from the origin keep their
  // precision.
  const float shift = dot((segment.start + segment.end) * 0.5f - origin, direction) / dd;
  const float3 o = origin + direction * shift;
  HairEntry entry{shift, tMin, tMax, std::nullopt};
  enterHairSphere(entry, o, direction, dd, segment.start, segment.startRadius);
  enterHairSphere(entry, o, direction, dd, segment.end, segment.endRadius);
  enterHairTube(entry, o, direction, dd, segment);
  if (entry.best) {
    const float3 axis = segment.end - segment.start;
    const float axis2 = dot(axis, axis);
    const float3 point = o + direction * (entry.best->t - shift) - segment.start;
    entry.best->along = axis2 > 0 ? std::clamp(dot(point, axis) / axis2, 0.0f, 1.0f) : 0.0f;
  }
  return entry.best;
}

std::optional<ShaderExport> hairHitKernel(const std::string& name) {
  using S = ShaderStage;
  if (name == "hairSegmentIntersection") {
    return ShaderExport{name,
                        S::Intersection,
                        0,
                        kHairAttributeSize,
                        {{kSrv, kHairKnots, kGeometrySpace},
                         {kSrv, kHairSegmentStrand, kGeometrySpace},
                         {kSrv, kHairStrandFirstSegment, kGeometrySpace},
                         {kCbv, 0, kGeometrySpace},
                         {kSrv, kHairTransparency, kGeometrySpace}},
                        hairSegmentIntersection};
  }
  if (name == "sp_closestHit_HairSegment_traceForwardRay") {
    std::vector<KernelBinding> bindings = hairMaterialBindings();
    bindings.push_back(forwardHitScratchBinding());
    bindings.push_back({kSrv, kHairColours, kGeometrySpace});
    bindings.push_back({kSrv, kHairIncandescence, kGeometrySpace});
    return ShaderExport{name, S::ClosestHit, 4, kHairAttributeSize, std::move(bindings), hairForwardHit};
  }
  if (name == "sp_anyHit_HairSegment_traceForwardRay") {
    return ShaderExport{name, S::AnyHit, 4, kHairAttributeSize, hairMaterialBindings(), hairForwardAnyHit};
  }
  if (name == "closestHit_HairSegment_Intersection") {
    // The triangles' query hit: it reads nothing of the geometry.
    std::optional<ShaderExport> query = rayQueryKernel("closestHit_Intersection");
    query->name = name;
    query->attributeSize = kHairAttributeSize;
    query->run = withHairBarycentrics(std::move(query->run));
    return query;
  }
  if (name == "closestHit_HairSegment_Shadow") {
    // The triangles' shadow hit: it reads nothing of the geometry.
    std::optional<ShaderExport> shadow = shadowKernel("closestHit_Shadow");
    shadow->name = name;
    shadow->attributeSize = kHairAttributeSize;
    return shadow;
  }
  if (name == "anyhit_HairSegment_Shadow") {
    return ShaderExport{name, S::AnyHit, 20, kHairAttributeSize, hairMaterialBindings(), hairShadowAnyHit};
  }
  return std::nullopt;
}

}  // namespace gpu::shaders
