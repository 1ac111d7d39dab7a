// The decal rays' exports and the path tracer's decal step; what each
// computes is written in gpu/path/decal_kernels.h.
#include "gpu/path/decal_kernels.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <numbers>

#include "gpu/path/instance_lists.h"
#include "gpu/graph/material_eval.h"
#include "gpu/path/material_hit.h"
#include "gpu/path/scene_kernels.h"
#include "gpu/textures/scene_texture_sampling.h"
#include "gpu/path/shadow_kernels.h"
#include "gpu/graph/surface_model.h"
#include "range_types.h"

namespace gpu::shaders {
namespace {

// Three floats: u, v and the depth fraction that decalIntersection reports.
constexpr UINT kDecalAttributeSize = 12;
constexpr UINT kDecalHitKind = 0;

// Words of an instance record (byte offset / 4).
constexpr size_t kTransformWord = 0, kInverseWord = 12, kFlagsWord = 24, kWidthWord = 25, kLengthWord = 26,
                 kDepthWord = 27, kOffsetWord = 28, kBendWord = 29, kIncludeExcludeWord = 30, kFadeCosineWord = 31,
                 kOrderWord = 32, kMaterialWord = 34, kBumpKeptWord = 44,
                 kNormalCosineWord = 45, kMaskMaterialWord = 46, kMaskTextureWord = 47;
constexpr uint32_t kFadeOn = 1, kProjectOnBack = 2, kOnlyDecalBump = 8, kMaskInvert = 16, kMaskUseAlpha = 32;
constexpr int32_t kNoMaskMaterial = 0x7FFFFFFF;
// A BRDF slot as a material code (tag 2).
constexpr uint32_t kBRDFCodeTag = 2u << 24;

using Record = std::array<uint32_t, kInstanceRecordSize / 4>;

// Records are loaded as raw words; these helpers reinterpret the bits without converting the
// value.
float number(const Record& r, size_t word) { return std::bit_cast<float>(r[word]); }
int32_t whole(const Record& r, size_t word) { return std::bit_cast<int32_t>(r[word]); }
float3 column(const Record& r, size_t word) { return {number(r, word), number(r, word + 1), number(r, word + 2)}; }

// The record of InstanceID `id`; none past the bound records.
std::optional<Record> instanceRecord(const Bindings& b, UINT id) {
  if (id >= b.bufferElements(kSrv, kInstanceRecordsRegister)) return std::nullopt;
  return b.load<Record>(kSrv, kInstanceRecordsRegister, id);
}

// A world point in the decal's frame.
float3 decalLocal(const Record& r, const float3& p) {
  // The inverse is stored as three axis columns followed by the translation, three words each.
  return column(r, kInverseWord) * p.x + column(r, kInverseWord + 3) * p.y + column(r, kInverseWord + 6) * p.z +
         column(r, kInverseWord + 9);
}

// Where a point of the decal's frame lies in its box: its image
// coordinates, depth fraction and the decal's normal there (in its frame).
struct BoxPlace {
  float u, v, depth;
  float3 normal;
};
// The box is centred on x and y and spans -d to h - d in z. A bent decal is first unrolled, so
// both forms share the same bounds test and image mapping. Points outside give none, as do sizes
// that are zero, negative or NaN.
std::optional<BoxPlace> boxPlace(const Record& r, const float3& p) {
  const float w = number(r, kWidthWord), l = number(r, kLengthWord), h = number(r, kDepthWord);
  const float d = number(r, kOffsetWord), bend = number(r, kBendWord);
  if (!(w > 0 && l > 0 && h > 0)) return std::nullopt;
  const float top = h - d;
  float x = p.x, z = p.z;
  float3 normal{0, 0, 1};
  if (bend > 1e-6f) {
    // The width becomes an arc of `bend` radians, so width 2 with bend 1 gives radius 2. The
    // cylinder's axis runs along y, one radius below the top face.
    const float radius = w / bend;
    const float dx = p.x, dz = p.z - (top - radius);
    const float rho = std::sqrt(dx * dx + dz * dz);
    if (!(rho > 0)) return std::nullopt;
    float phi = std::atan2(dx, -dz);
    // The angle is measured from -z and wrapped to [0, 2π), so the seam lies opposite the top. The
    // top itself is at π and unrolls to x = 0; without the wrap, points of negative x would unroll
    // to the far positive side.
    if (phi < 0) phi += 2 * std::numbers::pi_v<float>;
    x = (std::numbers::pi_v<float> - phi) * radius;
    // Distance from the axis becomes height: a point at exactly `radius` lands on the top face.
    z = top - (radius - rho);
    normal = float3{dx, 0, dz} * (1.0f / rho);
  }
  if (!(std::fabs(x) <= w / 2 && std::fabs(p.y) <= l / 2 && z >= -d && z <= top)) return std::nullopt;
  return BoxPlace{x / w + 0.5f, p.y / l + 0.5f, (z + d) / h, normal};
}

// Whether the decal's list lets it onto the surface.
bool receives(const Bindings& b, const Record& decal, UINT surfaceId) {
  const uint32_t code = decal[kIncludeExcludeWord];
  const bool listed = instanceListed(b, code, surfaceId);
  // With the inclusive flag the list names the surfaces that get the decal, without it those that
  // do not.
  return (code & kListInclusive) ? listed : !listed;
}

// Tests the ray's origin, not its path: a decal is hit when the shaded point lies inside its box.
// The direction plays no part.
void decalIntersection(const ShaderCall& c) {
  const std::optional<Record> r = instanceRecord(*c.bindings, c.instanceId);
  if (!r) return;
  const auto& o = c.worldRayOrigin;
  if (const std::optional<BoxPlace> place = boxPlace(*r, decalLocal(*r, float3{o[0], o[1], o[2]}))) {
    const std::array<float, 3> attributes{place->u, place->v, place->depth};
    // Reporting at the ray's minimum keeps the hit inside the ray's interval, however short that
    // is.
    c.reportHit(c.rayTMin, kDecalHitKind, attributes.data(), kDecalAttributeSize);
  }
}

// Gathers the decals around the point into the payload by sorted insertion, so the outcome does
// not depend on the order in which traversal meets the boxes.
void decalAnyHit(const ShaderCall& c) {
  auto& payload = *static_cast<DecalPayload*>(c.payload);
  const Bindings& b = *c.bindings;
  const std::optional<Record> decal = instanceRecord(b, c.instanceId);
  if (decal && receives(b, *decal, payload.surfaceInstance)) {
    // A kept decal whose record has gone counts as the lowest order.
    const auto below = [&](UINT a, UINT id) {
      const std::optional<Record> kept = instanceRecord(b, a);
      if (!kept) return true;
      const int32_t order = whole(*kept, kOrderWord), mine = whole(*decal, kOrderWord);
      // Decals of equal order are ranked by instance ID, which keeps the sorting deterministic.
      return order < mine || (order == mine && a < id);
    };
    // Rising order: a full list drops its lowest.
    const UINT count = std::min<UINT>(payload.count, kDecalsPerPoint);
    // One element larger than the payload's list, so the new decal can be inserted before it is
    // decided what drops out.
    std::array<UINT, kDecalsPerPoint + 1> list{};
    std::copy_n(payload.decals.begin(), count, list.begin());
    const auto at =
        std::find_if_not(list.begin(), list.begin() + count, [&](UINT a) { return below(a, c.instanceId); });
    // The ranges overlap and move up by one, so the copy must run from the back.
    std::copy_backward(at, list.begin() + count, list.begin() + count + 1);
    *at = c.instanceId;
    const UINT n = count + 1;
    const UINT drop = n > kDecalsPerPoint ? 1 : 0;
    // When the list was full the first element is skipped. That can be the new decal itself, which
    // leaves the payload as it was.
    std::copy_n(list.begin() + drop, n - drop, payload.decals.begin());
    payload.count = n - drop;
  }
  // Rejecting every hit keeps traversal going to the remaining boxes. No hit is ever committed, so
  // the ray ends in the miss shader, which leaves the payload alone.
  c.ignoreHit();
}

// The mask's weight at (u, v): the decal's mask texture, else its mask
// material's self-illumination; 1 without either.
float maskWeight(const Bindings& b, const MaterialTableSizes& sizes, const Record& r, const MaterialHit& at) {
  // A texture takes precedence over a mask material, and the alpha and invert flags act on the
  // texture only. A texture that cannot be sampled does not mask.
  if (const int32_t slot = whole(r, kMaskTextureWord); slot >= 0) {
    const std::optional<float4> s = sampleSceneTexture(b, static_cast<uint32_t>(slot), at.uv[0][0], at.uv[0][1], -1);
    if (!s) return 1;
    const float m = saturate(r[kFlagsWord] & kMaskUseAlpha ? s->w : (s->x + s->y + s->z) / 3);
    return r[kFlagsWord] & kMaskInvert ? 1 - m : m;
  }
  const int32_t material = whole(r, kMaskMaterialWord);
  if (material == kNoMaskMaterial || material < 0) return 1;
  // The copy keeps the decal's uv, time and ray type, so the mask is evaluated at the same place
  // as the decal's own material.
  MaterialHit mask = at;
  mask.materialCode = kBRDFCodeTag | static_cast<uint32_t>(material);
  const MaterialPreview m = evaluateMaterial(b, sizes, mask);
  return m.resolved ? saturate((m.emission[0] + m.emission[1] + m.emission[2]) / 3) : 1;
}

// The fade by the angle between the decal's normal and the surface's.
float fadeWeight(const Record& r, const float3& decalNormal, const float3& surfaceNormal) {
  // Works on cosines, so a larger value means a smaller angle and `start` is normally above `end`.
  // With start 0.8 and end 0.4, a cosine of 0.6 gives (0.6 - 0.4) / 0.4 = 0.5.
  float c = dot(decalNormal, surfaceNormal);
  if (c < 0) {
    if (!(r[kFlagsWord] & kProjectOnBack)) return 0;
    c = -c;
  }
  const float start = number(r, kNormalCosineWord), end = number(r, kFadeCosineWord);
  if (c >= start) return 1;
  // Without the fade flag the decal stops sharply at the start angle; the second test also keeps
  // the division below from a zero or negative range.
  if (!(r[kFlagsWord] & kFadeOn) || !(end < start)) return 0;
  return saturate((c - end) / (start - end));
}

// A vector of zero length comes back unchanged instead of turning into NaN.
float3 unit(const float3& v) {
  const float size = length(v);
  return size > 0 ? v * (1.0f / size) : v;
}

// The decal material's normal at the hit, on `base`, in the frame of the
// decal's axes: its normal map, then its bump.
float3 decalNormalOf(const MaterialPreview& m, const Record& r, const float3& base) {
  const float3 x = column(r, kTransformWord), y = column(r, kTransformWord + 3);
  float3 n = base;
  if (m.normalMapped) {
    // The decal's x axis is projected into the plane of the normal, so the tangent follows the
    // image's u direction on a surface of any tilt.
    const float3 t = unit(x - n * dot(x, n));
    // The sign makes the second tangent point along the decal's y axis, which matters when the
    // decal's frame is mirrored.
    const float3 s = cross(n, t) * (dot(cross(n, t), y) < 0 ? -1.0f : 1.0f);
    n = unit(t * m.tangentNormal[0] + s * m.tangentNormal[1] + n * m.tangentNormal[2]);
  }
  if (m.bumped) {
    // One unit of u spans the decal's width and one of v its length, so these scale the height
    // gradient from image to world units.
    const float3 du = x * number(r, kWidthWord), dv = y * number(r, kLengthWord);
    const float area = length(cross(du, dv));
    if (area > 0) {
      // Tilts the normal away from rising height. With unit axes, n = z and a gradient of 0.5
      // along u, the sum is (-0.5, 0, 1) before it is made unit length.
      n = unit(n + (cross(n, dv) * m.heightGradient[0] - cross(n, du) * m.heightGradient[1]) * (1.0f / area));
    }
  }
  return n;
}

// `hit`'s surface moved towards the decal material's by `weight`.
void blendOver(SurfaceHit& hit, const MaterialPreview& m, const Record& r, float weight) {
  // Each parameter is interpolated on its own, so weight 1 replaces the values listed here and a
  // smaller weight leaves a share of the surface and of the decals applied before.
  const SurfaceModel d = surfaceModelOf(m);
  SurfaceModel& s = hit.surface;
  hit.albedo = lerp(hit.albedo, vec(m.diffuse), weight);
  hit.emission = lerp(hit.emission, vec(m.emission), weight);
  s.reflection = lerp(s.reflection, d.reflection, weight);
  s.glossiness = lerp(s.glossiness, d.glossiness, weight);
  s.fresnelIor = lerp(s.fresnelIor, d.fresnelIor, weight);
  s.metalness = lerp(s.metalness, d.metalness, weight);
  s.refraction = lerp(s.refraction, d.refraction, weight);
  s.refractionIor = lerp(s.refractionIor, d.refractionIor, weight);
  s.refractionGlossiness = lerp(s.refractionGlossiness, d.refractionGlossiness, weight);
  // A decal without a normal map or bump keeps the surface's shading normal whatever its weight.
  if (!m.normalMapped && !m.bumped) return;
  // A zero shading normal stands for a hit without one; the geometric normal then serves in its
  // place.
  const bool smooth = dot(hit.shadingNormal, hit.shadingNormal) > 0;
  // Turned to the shading normal's side, since interpolating between opposed normals could cancel
  // them out.
  const float3 geometric = smooth && dot(hit.normal, hit.shadingNormal) < 0 ? hit.normal * -1.0f : hit.normal;
  // The share of the surface's own shading normal in the base the decal's relief is built on: 0
  // starts from the geometric normal, 1 keeps the surface's full detail.
  const float kept = r[kFlagsWord] & kOnlyDecalBump ? 0.0f : saturate(number(r, kBumpKeptWord));
  const float3 base = smooth ? unit(lerp(geometric, hit.shadingNormal, kept)) : geometric;
  const float3 surface = smooth ? hit.shadingNormal : geometric;
  hit.shadingNormal = unit(lerp(surface, decalNormalOf(m, r, base), weight));
}

void keepPayload(const ShaderCall&) {}

}  // namespace

// Settles once per shader call whether decals apply. The content flag is tested first, so the
// structure is looked up only when there are decals.
BoundDecals::BoundDecals(const ShaderCall& call, UINT optionsRegister, UINT controlRegister) : call_(call) {
  const Bindings& b = *call.bindings;
  if (b.constant<UINT>(controlRegister, kDecalContentFlag) == 0) return;
  structure_ = b.accelerationStructure(kDecalStructureRegister);
  if (!structure_) return;
  // Until the render core writes the options their defaults hold: decals
  // on, not at glossy and GI bounces.
  const bool set = b.constant<UINT>(optionsRegister, TracingWord::kSet * 4) != 0;
  camera_ = !set || b.constant<UINT>(optionsRegister, TracingWord::kDecalsOn * 4) != 0;
  // Secondary bounces need written options and decals on for camera rays as well.
  secondary_ = set && camera_ && b.constant<UINT>(optionsRegister, TracingWord::kDecalsGlossyGi * 4) != 0;
}

// Collects the decals around the point with one ray, then blends them in rising order, so the
// highest order ends on top. The switches set by the constructor are not consulted here; the
// caller has to do that.
void BoundDecals::apply(SurfaceHit& hit, const float3& point, bool cameraRay) const {
  DecalPayload payload;
  payload.surfaceInstance = hit.ids.instance;
  // A ray that starts at the point and goes nowhere: the boxes around it
  // are the ones its traversal meets.
  constexpr float kReach = 1e-6f;
  // Forcing the geometry non-opaque makes the any-hit shader run for each box, and the list is
  // built there.
  call_.traceRay(structure_, RAY_FLAG_FORCE_NON_OPAQUE, kVisibleInstanceMask, kDecalRayType, kRayTypes,
                 kDecalRayType, {{point.x, point.y, point.z}, 0.0f, {0.0f, 0.0f, 1.0f}, kReach}, &payload);
  const Bindings& b = *call_.bindings;
  const MaterialTableSizes sizes = boundMaterialTableSizes(b);
  for (UINT k = 0; k < std::min(payload.count, kDecalsPerPoint); ++k) {
    const std::optional<Record> r = instanceRecord(b, payload.decals[k]);
    if (!r || ((*r)[kMaterialWord] & kInstanceNoMaterial)) continue;
    // The payload holds instance IDs only, so the place in the box is computed again.
    const std::optional<BoxPlace> place = boxPlace(*r, decalLocal(*r, point));
    if (!place) continue;
    // Dotting with the inverse's columns applies its transpose, which keeps the normal
    // perpendicular to the decal's plane under uneven scaling.
    const float3 decalNormal = unit(float3{dot(column(*r, kInverseWord), place->normal),
                                           dot(column(*r, kInverseWord + 3), place->normal),
                                           dot(column(*r, kInverseWord + 6), place->normal)});
    // Uses the geometric normal, which blendOver leaves unchanged, so an earlier decal's relief
    // cannot alter a later decal's fade.
    const float fade = fadeWeight(*r, decalNormal, hit.normal);
    if (!(fade > 0)) continue;
    MaterialHit at;
    at.materialCode = (*r)[kMaterialWord] & kInstanceMaterialCodeBits;
    at.rayType = cameraRay ? kRayCamera : kRayGI;
    at.time = sceneAnimationTime(b);
    at.uv[0][0] = place->u;
    at.uv[0][1] = place->v;
    const MaterialPreview m = evaluateMaterial(b, sizes, at);
    if (!m.resolved) continue;
    // Opacity, mask and angle fade multiply, so any of them at zero removes the decal.
    const float weight = saturate(m.opacity) * maskWeight(b, sizes, *r, at) * fade;
    if (weight > 0) blendOver(hit, m, *r, weight);
  }
}

std::vector<KernelBinding> decalStepBindings() {
  // The material evaluation's registers of the scene's space; the ray
  // generation has no geometry's.
  std::vector<KernelBinding> all{{kSrv, kDecalStructureRegister}};
  // Bindings in other register spaces are left out for that reason.
  for (const KernelBinding& b : materialHitBindings())
    if (b.space == 0) all.push_back(b);
  return all;
}

// The any-hit and miss exports declare the same payload size because both receive the DecalPayload
// that BoundDecals::apply passes; the intersection export sees no payload and declares 0.
std::optional<ShaderExport> decalKernel(const std::string& name) {
  const std::vector<KernelBinding> records{{kSrv, kInstanceRecordsRegister}};
  if (name == "decalUnitAABBIntersection") {
    return ShaderExport{name, ShaderStage::Intersection, 0, kDecalAttributeSize, records, decalIntersection};
  }
  if (name == "anyHit_Decal") {
    return ShaderExport{name, ShaderStage::AnyHit, sizeof(DecalPayload), kDecalAttributeSize, records, decalAnyHit};
  }
  if (name == "miss_Decal") return ShaderExport{name, ShaderStage::Miss, sizeof(DecalPayload), 0, {}, keepPayload};
  return std::nullopt;
}

}  // namespace gpu::shaders
