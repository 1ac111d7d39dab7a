// The hit record of a triangle hit group for the material evaluation; what
// it reads is written in gpu/path/material_hit.h.
#include "gpu/path/material_hit.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <optional>

#include "gpu/path/path_tracer.h"
#include "gpu/textures/scene_texture_sampling.h"
#include "gpu/shader_math.h"
#include "gpu/path/shadow_kernels.h"
#include "gpu/graph/surface_model.h"
#include "gpu/view_readers.h"
#include "geometry/normal_packing.h"
#include "range_types.h"

namespace gpu::shaders {
namespace {

// Geometry table registers and constant offsets.
constexpr UINT kHitFaceMaterialIds = 1, kHitVertexTable = 2, kHitTriangleTable = 3, kHitRefinedVertexTable = 8,
               kHitTessellationTable = 9, kHitVelocityTable = 11, kHitDataChannels = 20;
constexpr UINT kGeometryUvMultiplier = 44;
constexpr UINT kHitMaterialId = 60;
constexpr UINT kHitDataChannelCount = 72, kHitChannelDescriptors = 112, kHitChannelDescriptorSize = 16;
constexpr int kHitMaxDataChannels = 8;
// Dyadic levels a hit can come from; the structure builds refine at most this deep.
constexpr int32_t kMaxRefinedLevel = 15;
// Segments per edge of a uniform tessellation whose n² refined triangles
// per source triangle a primitive index can count.
constexpr int32_t kMaxTessellationSegments = 65535;

// A refined triangle: its source triangle, its corners in the refined
// vertices and where each corner lies on the source triangle.
struct RefinedTriangle {
  UINT source = 0;
  std::array<UINT, 3> vertex{};
  std::array<std::array<float, 3>, 3> sourceWeights{};
};

// The grid points (row, column) of a refined triangle's three corners.
using GridCorners = std::array<std::array<UINT64, 2>, 3>;

// The refined triangle of source triangle `source` whose corners are grid
// points `grid`: `vertex` numbers a grid point among the refined vertices,
// `weights` places it on the source triangle.
template <class Vertex, class Weights>
RefinedTriangle gridTriangle(UINT64 source, const GridCorners& grid, Vertex vertex, Weights weights) {
  RefinedTriangle t;
  t.source = static_cast<UINT>(source);
  for (size_t m = 0; m < 3; ++m) {
    t.vertex[m] = static_cast<UINT>(vertex(grid[m][0], grid[m][1]));
    t.sourceWeights[m] = weights(grid[m][0], grid[m][1]);
  }
  return t;
}

// A triangle of a dyadic refinement (level > 0) as the subdivision program
// lays it out: triangle p is cell (r, c) of source triangle p / 4^level's
// block, r * r + c = p mod 4^level; column c = 2k has the grid points
// (r, k), (r+1, k), (r+1, k+1), column 2k+1 (r, k), (r+1, k+1), (r, k+1).
// Grid point (i, j) of s segments is vertex i (i + 1) / 2 + j of the block
// and lies at (1 - i/s, (i - j)/s, j/s) of the source triangle's corners.
RefinedTriangle refinedTriangleOf(UINT primitive, int32_t level) {
  const UINT64 s = UINT64{1} << level;
  const UINT64 local = primitive % (s * s);
  auto r = static_cast<UINT64>(std::sqrt(static_cast<double>(local)));
  while (r * r > local) --r;
  while ((r + 1) * (r + 1) <= local) ++r;
  const UINT64 c = local - r * r;
  const UINT64 k = c / 2;
  const GridCorners grid = c % 2 == 0 ? GridCorners{{{r, k}, {r + 1, k}, {r + 1, k + 1}}}
                                      : GridCorners{{{r, k}, {r + 1, k + 1}, {r, k + 1}}};
  const UINT64 source = primitive / (s * s), first = source * ((s + 1) * (s + 2) / 2);
  const auto segments = static_cast<float>(s);
  return gridTriangle(
      source, grid, [&](UINT64 i, UINT64 j) { return first + i * (i + 1) / 2 + j; },
      [&](UINT64 i, UINT64 j) {
        return std::array<float, 3>{1.0f - static_cast<float>(i) / segments, static_cast<float>(i - j) / segments,
                                    static_cast<float>(j) / segments};
      });
}

// Triangle `local` of source triangle `source`'s block in a tessellation
// of n segments per edge as the displacement program lays it out: n x n
// triangles, row i holding 2 (n - i) - 1 of them; cell c of row i is, for
// c = 2j, the grid points (i, j), (i+1, j), (i, j+1) and, for c = 2j+1,
// (i+1, j), (i+1, j+1), (i, j+1). Grid point (i, j) is vertex `first` + i
// (n + 1) - i (i - 1) / 2 + j of the refined vertices and lies at (1 - i/n -
// j/n, i/n, j/n) of the source triangle's corners (on an edge with fewer
// segments the program moves it along the edge, and the variable rate's
// vertices carry the place they moved to).
RefinedTriangle tessellatedTriangleOf(UINT64 source, UINT64 local, UINT64 n, UINT64 first) {
  // The rows before row i hold i (2n - i) triangles.
  const auto before = [n](UINT64 i) { return i * (2 * n - i); };
  auto i = static_cast<UINT64>(static_cast<double>(n) - std::sqrt(static_cast<double>(n * n - local)));
  while (i > 0 && before(i) > local) --i;
  while (i + 1 < n && before(i + 1) <= local) ++i;
  const UINT64 c = local - before(i), j = c / 2;
  const GridCorners grid = c % 2 == 0 ? GridCorners{{{i, j}, {i + 1, j}, {i, j + 1}}}
                                      : GridCorners{{{i + 1, j}, {i + 1, j + 1}, {i, j + 1}}};
  const auto segments = static_cast<float>(n);
  return gridTriangle(
      source, grid, [&](UINT64 gi, UINT64 gj) { return first + gi * (n + 1) - gi * (gi - 1) / 2 + gj; },
      [&](UINT64 gi, UINT64 gj) {
        const float wi = static_cast<float>(gi) / segments, wj = static_cast<float>(gj) / segments;
        return std::array<float, 3>{1.0f - wi - wj, wi, wj};
      });
}

// The source triangle of refined triangle `primitive` of a tessellation
// with a count per triangle: the tessellation table gives each source
// triangle's first refined triangle (word 1 of its three), counted from the
// structure's first geometry; the source is the last whose first is not
// past the geometry's first plus the primitive.
UINT64 adaptiveSourceOf(const Bindings& b, UINT primitive) {
  const UINT64 faces = b.bufferElements(kSrv, kHitTessellationTable, kGeometrySpace) / 3;
  if (faces == 0) return primitive;
  const auto first = [&](UINT64 t) { return b.load<int32_t>(kSrv, kHitTessellationTable, 3 * t + 1, kGeometrySpace); };
  const int64_t target = int64_t{first(0)} + primitive;
  UINT64 low = 0, high = faces;
  while (high - low > 1) {
    const UINT64 middle = low + (high - low) / 2;
    (first(middle) <= target ? low : high) = middle;
  }
  return low;
}

// The adaptive tessellation's refined triangle: its source's factor and
// first refined triangle and vertex from the tessellation table.
RefinedTriangle adaptiveTriangleOf(const Bindings& b, UINT primitive) {
  const UINT64 source = adaptiveSourceOf(b, primitive);
  const auto word = [&](UINT64 at) { return int64_t{b.load<int32_t>(kSrv, kHitTessellationTable, at, kGeometrySpace)}; };
  const auto factor = static_cast<UINT64>(std::max<int64_t>(word(3 * source), 1));
  const int64_t local = int64_t{primitive} - (word(3 * source + 1) - word(1));
  const auto inBlock = static_cast<UINT64>(std::clamp<int64_t>(local, 0, static_cast<int64_t>(factor * factor - 1)));
  const auto first = static_cast<UINT64>(std::max<int64_t>(word(3 * source + 2) - word(2), 0));
  return tessellatedTriangleOf(source, inBlock, factor, first);
}

// The hit geometry's constants, vertices and triangles, each view resolved
// once: a hit reads a few dozen of their words. A refined geometry's hit
// (subdivided, or tessellated uniformly for displacement) names a refined
// triangle, which is traced with the refined vertices; its texture
// coordinates and data channels stay those of its source triangle.
class HitGeometry {
 public:
  explicit HitGeometry(const Bindings& b)
      : bindings_(b),
        constants_(b, kCbv, 0, kGeometrySpace),
        vertices_(b, kSrv, kHitVertexTable, kGeometrySpace),
        triangles_(b, kSrv, kHitTriangleTable, kGeometrySpace),
        level_(constant(kGeometrySubdivisionLevel)) {
    if (refined()) refinedVertices_.emplace(b, kSrv, kHitRefinedVertexTable, kGeometrySpace);
  }

  int32_t constant(UINT offset) const { return static_cast<int32_t>(constants_.loadWord(offset)); }
  UINT corner(UINT primitive, UINT i) const { return triangles_.load<UINT>(UINT64{primitive} * 3 + i); }
  const ViewReader& vertices() const { return vertices_; }
  bool refined() const { return subdivided() || tessellated() || level_ == kAdaptiveTessellationLevel; }
  RefinedTriangle refinedTriangle(UINT primitive) const {
    if (subdivided()) return refinedTriangleOf(primitive, level_);
    if (level_ == kAdaptiveTessellationLevel) {
      // Each vertex's place on the source triangle, as the displacement
      // placed it: along an edge its neighbour cuts coarser, that is not
      // its grid place.
      RefinedTriangle t = adaptiveTriangleOf(bindings_, primitive);
      for (size_t m = 0; m < 3; ++m) {
        const UINT64 at = UINT64{t.vertex[m]} * refinedFloats();
        const float w1 = refinedVertices_->load<float>(at + 4), w2 = refinedVertices_->load<float>(at + 5);
        t.sourceWeights[m] = {1.0f - w1 - w2, w1, w2};
      }
      return t;
    }
    const auto n = static_cast<UINT64>(-level_);
    return tessellatedTriangleOf(primitive / (n * n), primitive % (n * n), n, primitive / (n * n) * ((n + 1) * (n + 2) / 2));
  }
  // Floats of a refined vertex: position, packed normal, then, subdivided,
  // the UV when the geometry has one, or on the variable tessellation rate
  // the vertex's place on its source triangle.
  UINT64 refinedFloats() const {
    return level_ == kAdaptiveTessellationLevel || (subdivided() && constant(kGeometryUvMultiplier) != 0) ? 6 : 4;
  }
  const ViewReader& refinedVertices() const { return *refinedVertices_; }

 private:
  bool subdivided() const { return level_ > 0 && level_ <= kMaxRefinedLevel; }
  // Uniform: n x n refined triangles per source triangle.
  bool tessellated() const {
    return level_ < 0 && level_ != kAdaptiveTessellationLevel && -level_ <= kMaxTessellationSegments;
  }

  const Bindings& bindings_;
  const ViewReader constants_, vertices_, triangles_;
  const int32_t level_;
  std::optional<ViewReader> refinedVertices_;
};

struct HitCorners {
  std::array<UINT, 3> vertex;
  std::array<float, 3> weight;
};

std::array<float, 3> hitBarycentrics(const ShaderCall& c) {
  const auto* barycentrics = static_cast<const float*>(c.attributes);
  return {1.0f - barycentrics[0] - barycentrics[1], barycentrics[0], barycentrics[1]};
}

// The hit's corners in the geometry's own vertices: a refined hit's are
// its source triangle's, weighted where the hit lies on it.
HitCorners hitCornersOf(const ShaderCall& c, const HitGeometry& g) {
  HitCorners k{};
  const std::array<float, 3> w = hitBarycentrics(c);
  if (!g.refined()) {
    for (UINT i = 0; i < 3; ++i) k.vertex[i] = g.corner(c.primitiveIndex, i);
    k.weight = w;
    return k;
  }
  const RefinedTriangle t = g.refinedTriangle(c.primitiveIndex);
  for (UINT i = 0; i < 3; ++i) k.vertex[i] = g.corner(t.source, i);
  for (size_t m = 0; m < 3; ++m)
    for (size_t i = 0; i < 3; ++i) k.weight[i] += w[m] * t.sourceWeights[m][i];
  return k;
}

// The two first floats of `stride`-float entries from `first` on, blended
// over the triangle's corners; returns twice the area of the triangle the
// corners' values span.
float interpolateUV(const ViewReader& entries, const HitCorners& k, UINT64 stride, UINT64 first, float (&uv)[2]) {
  uv[0] = uv[1] = 0;
  std::array<std::array<float, 2>, 3> corner{};
  for (size_t i = 0; i < 3; ++i) {
    const UINT64 at = UINT64{k.vertex[i]} * stride + first;
    corner[i] = {entries.load<float>(at), entries.load<float>(at + 1)};
    uv[0] += k.weight[i] * corner[i][0];
    uv[1] += k.weight[i] * corner[i][1];
  }
  return std::fabs((corner[1][0] - corner[0][0]) * (corner[2][1] - corner[0][1]) -
                   (corner[2][0] - corner[0][0]) * (corner[1][1] - corner[0][1]));
}

// The third float of `stride`-float entries from `first` on, blended over
// the triangle's corners.
float interpolateW(const ViewReader& entries, const HitCorners& k, UINT64 stride, UINT64 first) {
  float w = 0;
  for (size_t i = 0; i < 3; ++i) w += k.weight[i] * entries.load<float>(UINT64{k.vertex[i]} * stride + first + 2);
  return w;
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
  return length(cross(worldVector(p[1] - p[0], c.objectToWorld), worldVector(p[2] - p[0], c.objectToWorld)));
}

// Texture coordinates per world unit of a triangle whose UV and world
// areas (both doubled) are given; 0 for a degenerate triangle.
float uvDensityOf(float uvArea2, float worldArea2) {
  const float ratio = worldArea2 > 0 ? uvArea2 / worldArea2 : 0.0f;
  return std::isfinite(ratio) ? std::sqrt(ratio) : 0.0f;
}

}  // namespace

float sceneAnimationTime(const Bindings& b) { return b.constant<float>(kPerFrameRecordRegister, kPerFrameRecordTime); }

uint32_t hitInstanceFlags(const ShaderCall& c) {
  return c.bindings->loadWord(kSrv, kInstanceRecordsRegister,
                              UINT64{c.instanceId} * kInstanceRecordSize + kInstanceFlagsOffset);
}

UINT hitSourceTriangle(const ShaderCall& c) {
  const Bindings& b = *c.bindings;
  const auto level = b.constant<int32_t>(0, kGeometrySubdivisionLevel, kGeometrySpace);
  // Dyadic subdivision: a block of 4^level refined triangles per source
  // triangle.
  if (level > 0 && level <= kMaxRefinedLevel) return c.primitiveIndex >> (2 * level);
  if (level == kAdaptiveTessellationLevel) return static_cast<UINT>(adaptiveSourceOf(b, c.primitiveIndex));
  // Uniform tessellation: n x n refined triangles per source triangle.
  if (level < 0 && -level <= kMaxTessellationSegments) {
    const auto n = static_cast<UINT>(-level);
    return c.primitiveIndex / (n * n);
  }
  return c.primitiveIndex;
}

std::array<float, 2> hitDefaultUV(const ShaderCall& c) {
  const HitGeometry g(*c.bindings);
  float uv[2] = {0, 0};
  if (g.constant(kGeometryUvComponents) >= 2) {
    const auto floats = static_cast<UINT64>(std::max(g.constant(kGeometryFloatsPerVertex), 0));
    interpolateUV(g.vertices(), hitCornersOf(c, g), floats, vertexUvOffset(g.constant(kGeometryHasNormal) != 0), uv);
  }
  return {uv[0], uv[1]};
}

MaterialHit materialHitKeysOf(const ShaderCall& c, uint32_t flags, uint32_t rayType) {
  const Bindings& b = *c.bindings;
  MaterialHit hit;
  hit.materialCode = flags & kInstanceMaterialCodeBits;
  hit.frontFace = c.hitKind == HIT_KIND_TRIANGLE_FRONT_FACE ? 1 : 0;
  hit.rayType = rayType;
  // Every ray sees the material at the scene's time, so a time-driven
  // opacity cuts out alike for camera and shadow rays.
  hit.time = sceneAnimationTime(b);
  const int32_t uniform = static_cast<int32_t>(b.loadWord(kCbv, 0, kHitMaterialId, kGeometrySpace));
  if (uniform >= 0) {
    hit.subMaterialKey = uniform;
  } else {
    const UINT face = hitSourceTriangle(c);
    hit.subMaterialKey = b.load<int32_t>(kSrv, kHitFaceMaterialIds, face, kGeometrySpace);
  }
  return hit;
}

MaterialHit materialHitOf(const ShaderCall& c, uint32_t flags, uint32_t rayType) {
  MaterialHit hit = materialHitKeysOf(c, flags, rayType);
  addHitCoordinates(c, hit);
  return hit;
}

void addHitCoordinates(const ShaderCall& c, MaterialHit& hit) {
  const Bindings& b = *c.bindings;
  const HitGeometry g(b);
  const HitCorners k = hitCornersOf(c, g);
  const UINT64 floats = static_cast<UINT64>(std::max(g.constant(kGeometryFloatsPerVertex), 0));
  // Only camera rays carry a footprint, which the densities scale.
  const float worldArea2 = hit.rayType == kRayCamera ? worldTriangleArea2(c, g, k, floats) : 0.0f;
  if (g.constant(kGeometryUvComponents) >= 2) {
    const UINT64 offset = vertexUvOffset(g.constant(kGeometryHasNormal) != 0);
    const float uvArea2 = interpolateUV(g.vertices(), k, floats, offset, hit.uv[0]);
    hit.uvDensity[0] = uvDensityOf(uvArea2, worldArea2);
    if (g.constant(kGeometryUvComponents) >= 3) hit.w[0] = interpolateW(g.vertices(), k, floats, offset);
  }
  const int channels = std::clamp(g.constant(kHitDataChannelCount), 0, kHitMaxDataChannels);
  for (int j = 0; j < channels; ++j) {
    const UINT descriptor = kHitChannelDescriptors + kHitChannelDescriptorSize * static_cast<UINT>(j);
    const auto index = static_cast<uint32_t>(g.constant(descriptor));
    const int32_t components = g.constant(descriptor + 8);
    if (index == 0 || index >= kMaxHitUVChannels || components < 2) continue;
    const ViewReader channel(b, kSrv, kHitDataChannels + static_cast<UINT>(j), kGeometrySpace);
    const float uvArea2 = interpolateUV(channel, k, static_cast<UINT64>(components), 0, hit.uv[index]);
    hit.uvDensity[index] = uvDensityOf(uvArea2, worldArea2);
    // A channel holds two or three floats a corner, twice over where each
    // face corner keeps its own (the upload's multiplier).
    if (components % 3 == 0) hit.w[index] = interpolateW(channel, k, static_cast<UINT64>(components), 0);
    hit.uvSets |= 1u << index;
  }
}

float3 hitShadingNormal(const ShaderCall& c) {
  const HitGeometry g(*c.bindings);
  if (g.refined()) {
    // The refinement's own normals, packed into each vertex's fourth float.
    const RefinedTriangle t = g.refinedTriangle(c.primitiveIndex);
    const std::array<float, 3> w = hitBarycentrics(c);
    float3 n{};
    for (size_t m = 0; m < 3; ++m)
      n += w[m] * unpackNormal(g.refinedVertices().load<uint32_t>(UINT64{t.vertex[m]} * g.refinedFloats() + 3));
    const float l = length(n);
    return l > 1e-12f && std::isfinite(l) ? worldNormal(n / l, *c.worldToObject) : float3{};
  }
  if (g.constant(kGeometryHasNormal) == 0) return {};
  const HitCorners k = hitCornersOf(c, g);
  const auto floats = static_cast<UINT64>(std::max(g.constant(kGeometryFloatsPerVertex), 0));
  float3 n{};
  for (size_t i = 0; i < 3; ++i) {
    for (UINT j = 0; j < 3; ++j) {
      n[static_cast<int>(j)] += k.weight[i] * g.vertices().load<float>(UINT64{k.vertex[i]} * floats + 3 + j);
    }
  }
  return worldNormal(n, *c.worldToObject);
}

float3 hitMotion(const ShaderCall& c) {
  const Bindings& b = *c.bindings;
  if (b.bufferElements(kSrv, kHitVelocityTable, kGeometrySpace) == 0) return {};
  const HitGeometry g(b);
  const HitCorners k = hitCornersOf(c, g);
  const ViewReader velocities(b, kSrv, kHitVelocityTable, kGeometrySpace);
  float3 d{};
  for (size_t i = 0; i < 3; ++i) {
    const auto h = velocities.load<std::array<UINT16, 3>>(k.vertex[i]);
    for (int j = 0; j < 3; ++j) d[j] += k.weight[i] * fromHalf(h[static_cast<size_t>(j)]);
  }
  return worldVector(d, c.objectToWorld);
}

std::array<float3, 3> hitTrianglePositions(const ShaderCall& c) {
  const HitGeometry g(*c.bindings);
  std::array<float3, 3> p{};
  if (g.refined()) {
    const RefinedTriangle t = g.refinedTriangle(c.primitiveIndex);
    for (size_t m = 0; m < 3; ++m)
      for (UINT j = 0; j < 3; ++j)
        p[m][static_cast<int>(j)] = g.refinedVertices().load<float>(UINT64{t.vertex[m]} * g.refinedFloats() + j);
    return p;
  }
  const auto floats = static_cast<UINT64>(std::max(g.constant(kGeometryFloatsPerVertex), 0));
  for (UINT m = 0; m < 3; ++m)
    for (UINT j = 0; j < 3; ++j)
      p[m][static_cast<int>(j)] = g.vertices().load<float>(UINT64{g.corner(c.primitiveIndex, m)} * floats + j);
  return p;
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
  if (!(std::fabs(det) > 1e-12f)) return std::nullopt;
  return std::array<float3, 2>{(e1 * dv2 - e2 * dv1) * (1.0f / det), (e2 * du1 - e1 * du2) * (1.0f / det)};
}

float3 unitNormalOr(const float3& v, const float3& fallback) {
  const float l = length(v);
  return l > 1e-12f && std::isfinite(l) ? v * (1.0f / l) : fallback;
}

}  // namespace

float3 normalMappedNormal(const ShaderCall& c, const float3& n, const std::array<float, 3>& tangentNormal) {
  float3 t{}, b{};
  if (const std::optional<std::array<float3, 2>> d = hitUVDerivatives(c)) {
    const auto& [dpdu, dpdv] = *d;
    t = dpdu - n * dot(n, dpdu);
    if (const float l = length(t); l > 1e-12f) {
      t = t * (1.0f / l);
      b = cross(n, t);
      if (dot(b, dpdv) < 0) b = b * -1.0f;
    }
  }
  if (!(dot(b, b) > 0)) orthonormalFrame(n, t, b);
  return unitNormalOr(t * tangentNormal[0] + b * tangentNormal[1] + n * tangentNormal[2], n);
}

float3 bumpedNormal(const ShaderCall& c, const float3& n, const std::array<float, 2>& heightGradient) {
  const std::optional<std::array<float3, 2>> d = hitUVDerivatives(c);
  if (!d) return n;
  const auto& [dpdu, dpdv] = *d;
  const float area = length(cross(dpdu, dpdv));
  if (!(area > 0)) return n;
  // The normal of the surface moved along n by the heights: n plus the
  // height's slopes turned into the tangent plane.
  return unitNormalOr(n + (cross(n, dpdv) * heightGradient[0] - cross(n, dpdu) * heightGradient[1]) * (1.0f / area), n);
}

bool cutOut(const ShaderCall& c, float opacity) {
  if (!(opacity > 0)) return true;
  if (opacity >= 1) return false;
  uint32_t h = c.primitiveIndex * 0x9e3779b1u ^ c.instanceId * 0x85ebca77u;
  for (const float f : {c.worldRayOrigin[0], c.worldRayOrigin[1], c.worldRayOrigin[2], c.worldRayDirection[0],
                        c.worldRayDirection[1], c.worldRayDirection[2]}) {
    h = (h ^ std::bit_cast<uint32_t>(f)) * 0x27d4eb2fu;
    h ^= h >> 15;
  }
  return randomUnit(h, c.primitiveIndex, c.instanceId, 0) >= opacity;
}

MaterialTableSizes boundMaterialTableSizes(const Bindings& b) {
  return {static_cast<uint32_t>(b.bufferElements(kSrv, kMaterialRecordsRegister)),
          static_cast<uint32_t>(b.bufferElements(kSrv, kBRDFRecordsRegister)),
          static_cast<uint32_t>(b.bufferElements(kSrv, kMaterialExtraDataRegister))};
}

const std::vector<KernelBinding>& materialHitBindings() {
  static const std::vector<KernelBinding> bindings{{kSrv, kInstanceRecordsRegister},
                                                   {kSrv, kMaterialRecordsRegister},
                                                   {kSrv, kMaterialExtraDataRegister},
                                                   {kSrv, kBRDFRecordsRegister},
                                                   {kSrv, kShadingNodesRegister},
                                                   {kSrv, kNoiseTableRegister},
                                                   {kSrv, kTextureInfoRegister},
                                                   {kSrv, kSceneTexturesRegister, 0, kUnboundedRegisters},
                                                   {kUav, kMipFeedbackRegister},
                                                   {kCbv, kPerFrameRecordRegister},
                                                   {kCbv, 0, kGeometrySpace},
                                                   {kSrv, kHitFaceMaterialIds, kGeometrySpace},
                                                   {kSrv, kHitVertexTable, kGeometrySpace},
                                                   {kSrv, kHitTriangleTable, kGeometrySpace},
                                                   {kSrv, kHitRefinedVertexTable, kGeometrySpace},
                                                   {kSrv, kHitTessellationTable, kGeometrySpace},
                                                   {kSrv, kHitVelocityTable, kGeometrySpace},
                                                   {kSrv, kHitDataChannels, kGeometrySpace, kHitMaxDataChannels}};
  return bindings;
}

}  // namespace gpu::shaders
