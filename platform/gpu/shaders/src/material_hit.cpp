// The hit record of a triangle hit group for the material evaluation; what
// it reads is written in gpu/material_hit.h.
#include "gpu/material_hit.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <optional>

#include "gpu/path_tracer.h"
#include "gpu/scene_texture_sampling.h"
#include "gpu/shader_math.h"
#include "gpu/shadow_kernels.h"
#include "gpu/surface_model.h"
#include "range_types.h"

namespace gpu::shaders {
namespace {

// Geometry table registers and constant offsets.
constexpr UINT kHitFaceMaterialIds = 1, kHitVertexTable = 2, kHitTriangleTable = 3, kHitDataChannels = 20;
// Signed word of the geometry constants: zero or more is one material id for the whole geometry, a
// negative value hands the choice to the per-face table.
constexpr UINT kHitMaterialId = 60;
// Channel j's descriptor starts at 112 + 16 * j, so channel 2 is at 144; its first word is the UV
// index and the word 8 further on the component count.
constexpr UINT kHitDataChannelCount = 72, kHitChannelDescriptors = 112, kHitChannelDescriptorSize = 16;
// Caps the descriptor loop in addHitCoordinates and sizes the register range in
// materialHitBindings, so both stop at register 27.
constexpr int kHitMaxDataChannels = 8;

// The hit geometry's constants, vertices and triangles, each view resolved
// once: a hit reads a few dozen of their words.
class HitGeometry {
 public:
  explicit HitGeometry(const Bindings& b)
      : constants_(b, kCbv, 0, kGeometrySpace),
        vertices_(b, kSrv, kHitVertexTable, kGeometrySpace),
        triangles_(b, kSrv, kHitTriangleTable, kGeometrySpace) {}

  // The cast brings back negative values; callers that use one as a stride clamp it to 0 before
  // widening, as a negative would turn into a huge unsigned offset.
  int32_t constant(UINT offset) const { return static_cast<int32_t>(constants_.loadWord(offset)); }
  // Widened before the multiplication so that a large primitive index can't wrap at 32 bits.
  // Primitive 2 owns entries 6, 7 and 8.
  UINT corner(UINT primitive, UINT i) const { return triangles_.load<UINT>(UINT64{primitive} * 3 + i); }
  const ViewReader& vertices() const { return vertices_; }

 private:
  const ViewReader constants_, vertices_, triangles_;
};

struct HitCorners {
  std::array<UINT, 3> vertex;
  std::array<float, 3> weight;
};

// The hit attributes hold the weights of corners 1 and 2; corner 0 gets the rest, so the three sum
// to 1. Attributes (0.25, 0.5) give the weights 0.25, 0.25, 0.5.
HitCorners hitCornersOf(const ShaderCall& c, const HitGeometry& g) {
  HitCorners k{};
  for (UINT i = 0; i < 3; ++i) k.vertex[i] = g.corner(c.primitiveIndex, i);
  const auto* barycentrics = static_cast<const float*>(c.attributes);
  k.weight = {1.0f - barycentrics[0] - barycentrics[1], barycentrics[0], barycentrics[1]};
  return k;
}

// The two first floats of `stride`-float entries from `first` on, blended
// over the triangle's corners; returns twice the area of the triangle the
// corners' values span.
float interpolateUV(const ViewReader& entries, const HitCorners& k, UINT64 stride, UINT64 first, float (&uv)[2]) {
  uv[0] = uv[1] = 0;
  std::array<std::array<float, 2>, 3> corner{};
  for (size_t i = 0; i < 3; ++i) {
    // Counted in floats, not bytes: vertex 5 with stride 8 and first 6 reads floats 46 and 47.
    const UINT64 at = UINT64{k.vertex[i]} * stride + first;
    corner[i] = {entries.load<float>(at), entries.load<float>(at + 1)};
    uv[0] += k.weight[i] * corner[i][0];
    uv[1] += k.weight[i] * corner[i][1];
  }
  // The absolute value makes mirrored UVs count like unmirrored ones. Corners (0,0), (1,0), (0,1)
  // give 1, twice their area of 0.5.
  return std::fabs((corner[1][0] - corner[0][0]) * (corner[2][1] - corner[0][1]) -
                   (corner[2][0] - corner[0][0]) * (corner[1][1] - corner[0][1]));
}

// Twice the hit triangle's area in world space, from the positions that
// begin its `stride`-float vertices.
float worldTriangleArea2(const ShaderCall& c, const HitGeometry& g, const HitCorners& k, UINT64 stride) {
  std::array<float3, 3> p;
  for (size_t i = 0; i < 3; ++i) {
    for (UINT j = 0; j < 3; ++j) {
      p[i][static_cast<int>(j)] = g.vertices().load<float>(UINT64{k.vertex[i]} * stride + j);
    }
  }
  // The edges are taken to world space before the cross product, so the instance's scale enters
  // the area: a uniform scale of 2 makes it four times as large.
  return length(cross(worldVector(p[1] - p[0], c.objectToWorld), worldVector(p[2] - p[0], c.objectToWorld)));
}

// Texture coordinates per world unit of a triangle whose UV and world
// areas (both doubled) are given; 0 for a degenerate triangle.
float uvDensityOf(float uvArea2, float worldArea2) {
  // A ratio of areas is the square of a ratio of lengths, hence the root: UV area 4 over world
  // area 1 gives density 2. A NaN or overflowing ratio gives 0, as does the zero world area passed
  // for rays other than camera rays.
  const float ratio = worldArea2 > 0 ? uvArea2 / worldArea2 : 0.0f;
  return std::isfinite(ratio) ? std::sqrt(ratio) : 0.0f;
}

}  // namespace

float sceneAnimationTime(const Bindings& b) { return b.constant<float>(kPerFrameRecordRegister, kPerFrameRecordTime); }

uint32_t hitInstanceFlags(const ShaderCall& c) {
  return c.bindings->loadWord(kSrv, kInstanceRecordsRegister,
                              UINT64{c.instanceId} * kInstanceRecordSize + kInstanceFlagsOffset);
}

// Gives (0, 0) when the vertices hold fewer than two UV components. The area that interpolateUV
// returns is not needed here.
std::array<float, 2> hitDefaultUV(const ShaderCall& c) {
  const HitGeometry g(*c.bindings);
  float uv[2] = {0, 0};
  if (g.constant(kGeometryUvComponents) >= 2) {
    const auto floats = static_cast<UINT64>(std::max(g.constant(kGeometryFloatsPerVertex), 0));
    interpolateUV(g.vertices(), hitCornersOf(c, g), floats, vertexUvOffset(g.constant(kGeometryHasNormal) != 0), uv);
  }
  return {uv[0], uv[1]};
}

// Fills in the keys without reading vertices or triangles. The coordinates are left to
// addHitCoordinates, which relies on the rayType set here.
MaterialHit materialHitKeysOf(const ShaderCall& c, uint32_t flags, uint32_t rayType) {
  const Bindings& b = *c.bindings;
  MaterialHit hit;
  hit.materialCode = flags & kInstanceMaterialCodeBits;
  hit.frontFace = c.hitKind == HIT_KIND_TRIANGLE_FRONT_FACE ? 1 : 0;
  hit.rayType = rayType;
  // Every ray sees the material at the scene's time, so a time-driven
  // opacity cuts out alike for camera and shadow rays.
  hit.time = sceneAnimationTime(b);
  // A value of 7 gives every triangle key 7, and the per-face table isn't read; -1 takes the
  // table's entry at the primitive index.
  const int32_t uniform = static_cast<int32_t>(b.loadWord(kCbv, 0, kHitMaterialId, kGeometrySpace));
  hit.subMaterialKey =
      uniform >= 0 ? uniform : b.load<int32_t>(kSrv, kHitFaceMaterialIds, c.primitiveIndex, kGeometrySpace);
  return hit;
}

MaterialHit materialHitOf(const ShaderCall& c, uint32_t flags, uint32_t rayType) {
  MaterialHit hit = materialHitKeysOf(c, flags, rayType);
  addHitCoordinates(c, hit);
  return hit;
}

// Needs hit.rayType to be set beforehand, since it decides whether densities are computed. The
// default UVs go to slot 0 and the data channels to the slots their descriptors name.
void addHitCoordinates(const ShaderCall& c, MaterialHit& hit) {
  const Bindings& b = *c.bindings;
  const HitGeometry g(b);
  const HitCorners k = hitCornersOf(c, g);
  const UINT64 floats = static_cast<UINT64>(std::max(g.constant(kGeometryFloatsPerVertex), 0));
  // Only camera rays carry a footprint, which the densities scale.
  const float worldArea2 = hit.rayType == kRayCamera ? worldTriangleArea2(c, g, k, floats) : 0.0f;
  if (g.constant(kGeometryUvComponents) >= 2) {
    const float uvArea2 = interpolateUV(g.vertices(), k, floats, vertexUvOffset(g.constant(kGeometryHasNormal) != 0),
                                        hit.uv[0]);
    hit.uvDensity[0] = uvDensityOf(uvArea2, worldArea2);
  }
  // The count comes from the buffer, so it is bounded on both sides: 12 becomes 8 and -1 becomes
  // 0.
  const int channels = std::clamp(g.constant(kHitDataChannelCount), 0, kHitMaxDataChannels);
  for (int j = 0; j < channels; ++j) {
    const UINT descriptor = kHitChannelDescriptors + kHitChannelDescriptorSize * static_cast<UINT>(j);
    // Read as unsigned, so a negative index becomes large and fails the upper bound below. Index 0
    // is refused because that slot belongs to the default UVs; if two channels name the same slot,
    // the later one stays.
    const auto index = static_cast<uint32_t>(g.constant(descriptor));
    const int32_t components = g.constant(descriptor + 8);
    if (index == 0 || index >= kMaxHitUVChannels || components < 2) continue;
    // A channel has its own buffer, indexed by the same vertex numbers, with its component count
    // as stride and its UV in the first two components.
    const ViewReader channel(b, kSrv, kHitDataChannels + static_cast<UINT>(j), kGeometrySpace);
    const float uvArea2 = interpolateUV(channel, k, static_cast<UINT64>(components), 0, hit.uv[index]);
    hit.uvDensity[index] = uvDensityOf(uvArea2, worldArea2);
  }
}

// Returns the zero vector when the geometry has no normals, so a caller has to test for that
// before using the result as a direction.
float3 hitShadingNormal(const ShaderCall& c) {
  const HitGeometry g(*c.bindings);
  if (g.constant(kGeometryHasNormal) == 0) return {};
  const HitCorners k = hitCornersOf(c, g);
  const auto floats = static_cast<UINT64>(std::max(g.constant(kGeometryFloatsPerVertex), 0));
  float3 n{};
  for (size_t i = 0; i < 3; ++i) {
    for (UINT j = 0; j < 3; ++j) {
      // The normal follows the three position floats, at floats 3 to 5 of the vertex.
      n[static_cast<int>(j)] += k.weight[i] * g.vertices().load<float>(UINT64{k.vertex[i]} * floats + 3 + j);
    }
  }
  // Takes the inverse matrix because under a non-uniform scale normals don't transform like edges.
  return worldNormal(n, *c.worldToObject);
}

namespace {

// The world directions of growing u and v of the hit triangle's default UVs
// (position per unit of UV): its edges solved against their UV
// differences; none without UVs or for UVs of no area.
std::optional<std::array<float3, 2>> hitUVDerivatives(const ShaderCall& c) {
  const HitGeometry g(*c.bindings);
  if (g.constant(kGeometryUvComponents) < 2) return std::nullopt;
  const HitCorners k = hitCornersOf(c, g);
  const auto floats = static_cast<UINT64>(std::max(g.constant(kGeometryFloatsPerVertex), 0));
  const UINT64 uvAt = vertexUvOffset(g.constant(kGeometryHasNormal) != 0);
  std::array<float3, 3> p;
  std::array<std::array<float, 2>, 3> uv;
  for (size_t i = 0; i < 3; ++i) {
    const UINT64 at = UINT64{k.vertex[i]} * floats;
    for (UINT j = 0; j < 3; ++j) p[i][static_cast<int>(j)] = g.vertices().load<float>(at + j);
    uv[i] = {g.vertices().load<float>(at + uvAt), g.vertices().load<float>(at + uvAt + 1)};
  }
  const float3 e1 = worldVector(p[1] - p[0], c.objectToWorld), e2 = worldVector(p[2] - p[0], c.objectToWorld);
  const float du1 = uv[1][0] - uv[0][0], dv1 = uv[1][1] - uv[0][1];
  const float du2 = uv[2][0] - uv[0][0], dv2 = uv[2][1] - uv[0][1];
  const float det = du1 * dv2 - du2 * dv1;
  // Written as a negation so that a NaN determinant is turned away along with one near zero,
  // before the division.
  if (!(std::fabs(det) > 1e-12f)) return std::nullopt;
  // Cramer's rule on e1 = du1 * dpdu + dv1 * dpdv and the same for e2. With UVs (0,0), (1,0),
  // (0,1) the determinant is 1, and the results are e1 and e2 themselves.
  return std::array<float3, 2>{(e1 * dv2 - e2 * dv1) * (1.0f / det), (e2 * du1 - e1 * du2) * (1.0f / det)};
}

// A zero, NaN or infinite length gives the fallback, so both callers get their normal n back
// instead of an unusable vector.
float3 unitOr(const float3& v, const float3& fallback) {
  const float l = length(v);
  return l > 1e-12f && std::isfinite(l) ? v * (1.0f / l) : fallback;
}

}  // namespace

float3 normalMappedNormal(const ShaderCall& c, const float3& n, const std::array<float, 3>& tangentNormal) {
  // b stays zero until a tangent is found; the test further down takes that as the sign to build
  // an arbitrary frame around n.
  float3 t{}, b{};
  if (const std::optional<std::array<float3, 2>> d = hitUVDerivatives(c)) {
    const auto& [dpdu, dpdv] = *d;
    // Removes the part along n, which must have unit length for this. If dpdu is parallel to n,
    // nothing usable is left and b stays zero.
    t = dpdu - n * dot(n, dpdu);
    if (const float l = length(t); l > 1e-12f) {
      t = t * (1.0f / l);
      b = cross(n, t);
      // Mirrored UVs need the opposite bitangent, or the map's second axis would tilt the normal
      // the wrong way.
      if (dot(b, dpdv) < 0) b = b * -1.0f;
    }
  }
  if (!(dot(b, b) > 0)) orthonormalFrame(n, t, b);
  return unitOr(t * tangentNormal[0] + b * tangentNormal[1] + n * tangentNormal[2], n);
}

float3 bumpedNormal(const ShaderCall& c, const float3& n, const std::array<float, 2>& heightGradient) {
  const std::optional<std::array<float3, 2>> d = hitUVDerivatives(c);
  if (!d) return n;
  const auto& [dpdu, dpdv] = *d;
  const float area = length(cross(dpdu, dpdv));
  if (!(area > 0)) return n;
  // The normal of the surface moved along n by the heights: n plus the
  // height's slopes turned into the tangent plane.
  return unitOr(n + (cross(n, dpdv) * heightGradient[0] - cross(n, dpdu) * heightGradient[1]) * (1.0f / area), n);
}

// Partial opacity is settled by a draw hashed from ray, primitive and instance, so the same ray
// gets the same answer on the same triangle each time. Opacity of 0 or less, or NaN, is always cut
// out; 1 or more never is.
bool cutOut(const ShaderCall& c, float opacity) {
  if (!(opacity > 0)) return true;
  if (opacity >= 1) return false;
  uint32_t h = c.primitiveIndex * 0x9e3779b1u ^ c.instanceId * 0x85ebca77u;
  for (const float f : {c.worldRayOrigin[0], c.worldRayOrigin[1], c.worldRayOrigin[2], c.worldRayDirection[0],
                        c.worldRayDirection[1], c.worldRayDirection[2]}) {
    h = (h ^ std::bit_cast<uint32_t>(f)) * 0x27d4eb2fu;
    h ^= h >> 15;
  }
  // At opacity 0.25 a draw of 0.3 cuts the hit out and one of 0.2 keeps it.
  return randomUnit(h, c.primitiveIndex, c.instanceId, 0) >= opacity;
}

MaterialTableSizes boundMaterialTableSizes(const Bindings& b) {
  return {static_cast<uint32_t>(b.bufferElements(kSrv, kMaterialRecordsRegister)),
          static_cast<uint32_t>(b.bufferElements(kSrv, kBRDFRecordsRegister)),
          static_cast<uint32_t>(b.bufferElements(kSrv, kMaterialExtraDataRegister))};
}

// Built on the first call and kept for the program's life, so the returned reference stays valid.
// It includes each register read by the functions above; a read added there needs its entry here.
const std::vector<KernelBinding>& materialHitBindings() {
  static const std::vector<KernelBinding> bindings{{kSrv, kInstanceRecordsRegister},
                                                   {kSrv, kMaterialRecordsRegister},
                                                   {kSrv, kMaterialExtraDataRegister},
                                                   {kSrv, kBRDFRecordsRegister},
                                                   {kSrv, kShadingNodesRegister},
                                                   {kSrv, kTextureInfoRegister},
                                                   {kSrv, kSceneTexturesRegister, 0, kUnboundedRegisters},
                                                   {kUav, kMipFeedbackRegister},
                                                   {kCbv, kPerFrameRecordRegister},
                                                   {kCbv, 0, kGeometrySpace},
                                                   {kSrv, kHitFaceMaterialIds, kGeometrySpace},
                                                   {kSrv, kHitVertexTable, kGeometrySpace},
                                                   {kSrv, kHitTriangleTable, kGeometrySpace},
                                                   {kSrv, kHitDataChannels, kGeometrySpace, kHitMaxDataChannels}};
  return bindings;
}

}  // namespace gpu::shaders
