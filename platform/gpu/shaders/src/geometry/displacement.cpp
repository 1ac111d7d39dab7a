// The displacement exports' kernels; what each computes is written in
// gpu/geometry/displacement_kernels.h.
#include "gpu/geometry/displacement_kernels.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "gpu/graph/material_eval.h"
#include "gpu/path/material_hit.h"
#include "gpu/path/scene_kernels.h"
#include "gpu/shader_math.h"
#include "gpu/path/shadow_kernels.h"
#include "normal_packing.h"
#include "range_types.h"

namespace gpu::shaders {
namespace {

constexpr UINT kParams = 127, kVertices = 128, kTriangles = 129, kNeighbours = 131;
constexpr UINT kVertexOutput = 132, kIndexOutput = 133, kPrepassOutput = 134, kBaseTriangleOutput = 135;
// Byte offsets in the pass record.
constexpr UINT kMaterialId = 0, kUVScale = 8;
constexpr UINT kBaseTriangles = 32, kPassFloatsPerVertex = 36, kLevel = 40, kVerticesPerTriangle = 44;
constexpr UINT kKind = 48, kAmount = 52, kShift = 56, kEdgeFactor = 84, kMaximumLevel = 88, kVertexLayout = 92;
// Floats of a produced vertex: its position and its packed normal; on the
// variable rate also its place on the base triangle (the weights of corners
// 1 and 2), which an edge cut coarser moves off the vertex's grid place.
constexpr UINT64 kOutputFloats = 4, kVariableOutputFloats = 6;
constexpr int32_t kVectorDisplacement = 2, kFloatDisplacement = 1;
// Produced triangles one base triangle's factor may reach over the mesh.
constexpr double kMaxProducedTriangles = 67108864.0;
// A neighbour word: the adjacent triangle, and 3 in the edge bits for none.
constexpr uint32_t kNeighbourTriangle = 0x1FFFFFFFu;
constexpr uint32_t kNoNeighbour = 3;

struct Pass {
  UINT triangles;
  UINT floatsPerVertex;
  UINT level;
  UINT vertices;
};

Pass passOf(const Bindings& b) {
  return {b.constant<UINT>(kParams, kBaseTriangles), b.constant<UINT>(kParams, kPassFloatsPerVertex),
          b.constant<UINT>(kParams, kLevel), b.constant<UINT>(kParams, kVerticesPerTriangle)};
}

// Runs `body` on this thread's share of the base triangles.
void forEachBaseTriangle(const ShaderCall& c, const std::function<void(const Pass&, UINT64)>& body) {
  const Pass pass = passOf(*c.bindings);
  const UINT64 threads = c.launchDimensions[0] ? c.launchDimensions[0] : 1;
  for (UINT64 t = c.launchIndex[0]; t < pass.triangles; t += threads) body(pass, t);
}

// Place of grid vertex (i, j) among the vertices of one base triangle.
UINT64 gridVertex(UINT level, UINT i, UINT j) {
  // Row r holds level + 1 - r vertices.
  const auto row = static_cast<int64_t>(i);
  return static_cast<UINT64>(row * (level + 1) - row * (row - 1) / 2 + j);
}

// The corners of base triangle t.
std::array<UINT64, 3> cornersOf(const Bindings& b, UINT64 t) {
  std::array<UINT64, 3> corner{};
  for (UINT k = 0; k < 3; ++k) corner[k] = static_cast<UINT64>(b.load<INT>(kSrv, kTriangles, 3 * t + k));
  return corner;
}

float3 positionOf(const Bindings& b, UINT floatsPerVertex, UINT64 vertex) {
  const UINT64 at = vertex * floatsPerVertex;
  return {b.load<float>(kSrv, kVertices, at), b.load<float>(kSrv, kVertices, at + 1),
          b.load<float>(kSrv, kVertices, at + 2)};
}

// The factor a base edge of object-space length `length` takes at
// `distance` from the eye, by the same rule as the uniform level of a mesh
// whose triangles all had that edge: the view's size there and the quality
// give the segment length, clamped like the uniform level's.
int32_t edgeFactorAt(const Bindings& b, float length, float distance) {
  const float quality = b.constant<float>(kParams, kEdgeFactor);
  if (quality <= 0) return 1;
  const auto view = [&](UINT offset) {
    return b.constant<float>(kPerFrameRecordRegister, kTessellationViewOffset + offset);
  };
  const float edgeScale = view(kTessellationViewEdgeScale), base = view(kTessellationViewBaseEdge);
  const float viewSize = view(kTessellationViewSizePerDistance) * distance;
  float segment = base;
  if (viewSize > 0) {
    const float e = viewSize * edgeScale * quality;
    segment = e >= base ? e : std::sqrt(e / base) * base;
  }
  if (!(segment > 0)) return 1;
  const double perimeter = std::max(0.001, double{view(kTessellationViewObjectScale)} * 3.0 * length);
  const double level = std::trunc(perimeter * edgeScale / segment + 0.5);
  return level >= 65535 ? 65535 : std::max(static_cast<int32_t>(level), 1);
}

float distanceToSegment(const float3& eye, const float3& a, const float3& b) {
  const float3 ab = b - a;
  const float span = dot(ab, ab);
  const float s = span > 0 ? std::clamp(dot(eye - a, ab) / span, 0.0f, 1.0f) : 0.0f;
  return length(eye - (a + ab * s));
}

// Base triangle t's factor: the largest of its edges' factors from the
// eye of the tessellation view, within the quality's maximum level and the
// mesh's share of produced triangles.
int32_t prepassFactor(const Bindings& b, const Pass& p, UINT64 t) {
  const std::array<UINT64, 3> corner = cornersOf(b, t);
  std::array<float3, 3> at{};
  for (UINT k = 0; k < 3; ++k) at[k] = positionOf(b, p.floatsPerVertex, corner[k]);
  const float3 eye{b.constant<float>(kPerFrameRecordRegister, kTessellationViewOffset),
                   b.constant<float>(kPerFrameRecordRegister, kTessellationViewOffset + 4),
                   b.constant<float>(kPerFrameRecordRegister, kTessellationViewOffset + 8)};
  int32_t factor = 1;
  for (UINT k = 0; k < 3; ++k) {
    const float3& from = at[k];
    const float3& to = at[(k + 1) % 3];
    factor = std::max(factor, edgeFactorAt(b, length(to - from), distanceToSegment(eye, from, to)));
  }
  const int32_t limit = std::max(1, b.constant<INT>(kParams, kMaximumLevel));
  const double share = p.triangles > 0 ? std::sqrt(kMaxProducedTriangles / p.triangles) : 1.0;
  return std::min({factor, limit, std::max(1, static_cast<int32_t>(share))});
}

void prepass(const ShaderCall& c) {
  forEachBaseTriangle(c, [&](const Pass& p, UINT64 t) {
    const Bindings& b = *c.bindings;
    // The factor is read back from the upper 16 bits of the first word;
    // the table sent back in its place gives the offsets.
    b.store<INT>(kPrepassOutput, 3 * t, static_cast<INT>(static_cast<UINT>(prepassFactor(b, p, t)) << 16));
    b.store<INT>(kPrepassOutput, 3 * t + 1, 0);
    b.store<INT>(kPrepassOutput, 3 * t + 2, 0);
  });
}

// How one base triangle is cut: its factor (segments along each side of
// its grid), each edge's own segments, and where its produced vertices
// and triangles begin.
struct BaseTessellation {
  UINT factor = 0;
  std::array<UINT, 3> edges{};
  UINT64 firstVertex = 0;
  UINT64 firstTriangle = 0;
};

// Uniform: the pass's level everywhere. Per triangle: the factors and
// offsets of the table in the prepass data (offsets counted from the
// structure's first geometry), and an edge shared with a neighbour takes
// the smaller of the two factors, so both sides place the same vertices on
// it.
BaseTessellation tessellationOf(const Bindings& b, const Pass& p, UINT64 t) {
  BaseTessellation s;
  if (p.level != 0) {
    s.factor = p.level;
    s.edges = {p.level, p.level, p.level};
    s.firstVertex = t * p.vertices;
    s.firstTriangle = t * p.level * p.level;
    return s;
  }
  const auto word = [&](UINT64 at) { return b.load<INT>(kUav, kPrepassOutput, at); };
  const auto factorOf = [&](UINT64 triangle) { return static_cast<UINT>(std::max(word(3 * triangle), 0)); };
  s.factor = factorOf(t);
  if (s.factor == 0) return s;
  s.firstTriangle = static_cast<UINT64>(std::max<int64_t>(int64_t{word(3 * t + 1)} - word(1), 0));
  s.firstVertex = static_cast<UINT64>(std::max<int64_t>(int64_t{word(3 * t + 2)} - word(2), 0));
  const bool linked = b.bufferElements(kSrv, kNeighbours) >= 3 * UINT64{p.triangles};
  for (UINT k = 0; k < 3; ++k) {
    s.edges[k] = s.factor;
    if (!linked) continue;
    const auto neighbour = b.load<UINT>(kSrv, kNeighbours, 3 * t + k);
    const UINT64 other = neighbour & kNeighbourTriangle;
    if (neighbour >> 30 == kNoNeighbour || other >= p.triangles) continue;
    s.edges[k] = std::clamp(factorOf(other), 1u, s.factor);
  }
  return s;
}

// The displacement one pass applies: its material read at each produced
// vertex and what the record says to do with the value.
class Displacement {
 public:
  explicit Displacement(const Bindings& b)
      : kind_(b.constant<INT>(kParams, kKind)),
        amount_(b.constant<float>(kParams, kAmount)),
        shift_(b.constant<float>(kParams, kShift)),
        time_(sceneAnimationTime(b)),
        uvScale_{b.constant<float>(kParams, kUVScale), b.constant<float>(kParams, kUVScale + 4)} {
    const INT id = b.constant<INT>(kParams, kMaterialId);
    // A BRDF id is the complement of its slot; composites and none move
    // nothing.
    if (id < 0) reader_ = std::make_unique<BRDFParameterReader>(b, boundMaterialTableSizes(b), ~static_cast<UINT>(id));
  }

  // The vertex at `position` with unit normal `normal` and default UV, moved.
  float3 apply(const float3& position, const float3& normal, const std::array<float, 2>& uv) const {
    if (!reader_) return position;
    ShadingPoint point;
    point.uvw = {uv[0] * uvScale_[0], uv[1] * uvScale_[1], 0.0f};
    point.position = {position.x, position.y, position.z};
    point.hasPosition = true;
    point.normal = {normal.x, normal.y, normal.z};
    point.time = time_;
    const std::optional<gpu::float3> value = reader_->at(0, point);
    if (!value) return position;
    const gpu::float3& v = *value;
    if (kind_ == kVectorDisplacement) return position + float3{v[0], v[1], v[2]} * amount_;
    const float scalar = kind_ == kFloatDisplacement ? v[0] : (v[0] + v[1] + v[2]) / 3.0f;
    return position + normal * (amount_ * scalar + shift_);
  }

 private:
  INT kind_;
  float amount_;
  float shift_;
  float time_;
  std::array<float, 2> uvScale_;
  std::unique_ptr<BRDFParameterReader> reader_;
};

// Where a grid vertex of a base triangle comes from: a blend of its three
// corners, or, on an edge, step `step` of `segments` from corner `from` to
// corner `to` (which the caller orders the same way from both sides).
struct GridPlace {
  std::array<float, 3> weights{};
  bool onEdge = false;
  UINT from = 0, to = 0, step = 0, segments = 1;
};

// Grid vertex (i, j) of a grid of `factor` segments: an edge's vertices
// move to the nearest of the edge's own segment ends, the corners and the
// inside stay.
GridPlace gridPlace(const BaseTessellation& s, UINT i, UINT j) {
  const UINT a = s.factor;
  GridPlace g;
  const float w1 = static_cast<float>(i) / static_cast<float>(a), w2 = static_cast<float>(j) / static_cast<float>(a);
  g.weights = {1.0f - w1 - w2, w1, w2};
  // Edge k runs from corner k to corner k + 1; `along` counts from corner k.
  UINT edge = 3, along = 0;
  if (j == 0 && i != 0 && i != a) {
    edge = 0, along = i;
  } else if (i + j == a && i != 0 && j != 0) {
    edge = 1, along = j;
  } else if (i == 0 && j != 0 && j != a) {
    edge = 2, along = a - j;
  }
  if (edge == 3) return g;
  const UINT e = s.edges[edge];
  g.onEdge = true;
  g.from = edge;
  g.to = (edge + 1) % 3;
  g.segments = e;
  g.step = static_cast<UINT>((2 * UINT64{along} * e + a) / (2 * UINT64{a}));
  return g;
}

void tessellateVertices(const ShaderCall& c) {
  const Bindings& b = *c.bindings;
  const Displacement displacement(b);
  const auto layout = static_cast<UINT>(b.constant<INT>(kParams, kVertexLayout));
  const UINT normalAt = layout & 0xffu, uvAt = (layout >> 8) & 0xffu;
  forEachBaseTriangle(c, [&](const Pass& p, UINT64 t) {
    const BaseTessellation s = tessellationOf(b, p, t);
    if (s.factor == 0) return;
    const std::array<UINT64, 3> corner = cornersOf(b, t);
    const auto read = [&](UINT k, UINT at) {
      return at + 1 <= p.floatsPerVertex ? b.load<float>(kSrv, kVertices, corner[k] * p.floatsPerVertex + at) : 0.0f;
    };
    const auto read3 = [&](UINT k, UINT at) { return float3{read(k, at), read(k, at + 1), read(k, at + 2)}; };
    const float3 a = read3(0, 0), edge1 = read3(1, 0) - a, edge2 = read3(2, 0) - a;
    const float3 face = cross(edge1, edge2);
    const float faceLength = length(face);
    const float3 faceNormal = faceLength > 0 ? face * (1.0f / faceLength) : float3{0, 0, 0};
    // Both triangles along an edge walk it from the same end (the smaller
    // position, then the smaller index), so that they blend the same values
    // with the same weights and their vertices there agree to the bit.
    const auto firstEnd = [&](UINT from, UINT to) {
      const float3 f = read3(from, 0), g = read3(to, 0);
      if (f.x != g.x) return f.x < g.x;
      if (f.y != g.y) return f.y < g.y;
      if (f.z != g.z) return f.z < g.z;
      return corner[from] <= corner[to];
    };
    const UINT64 floats = p.level == 0 ? kVariableOutputFloats : kOutputFloats;
    UINT64 out = s.firstVertex;
    for (UINT i = 0; i <= s.factor; ++i) {
      for (UINT j = 0; j + i <= s.factor; ++j, ++out) {
        GridPlace g = gridPlace(s, i, j);
        std::array<UINT, 3> from{0, 1, 2};
        std::array<float, 3> weights = g.weights;
        if (g.onEdge) {
          UINT step = g.step;
          if (!firstEnd(g.from, g.to)) {
            std::swap(g.from, g.to);
            step = g.segments - step;
          }
          const float w = static_cast<float>(step) / static_cast<float>(g.segments);
          from = {g.from, g.to, g.to};
          weights = {1.0f - w, w, 0.0f};
        }
        const auto blend = [&](UINT at) {
          float3 sum{0, 0, 0};
          for (UINT k = 0; k < 3; ++k) sum = sum + read3(from[k], at) * weights[k];
          return sum;
        };
        float3 normal = faceNormal;
        if (normalAt != 0) {
          const float3 blended = blend(normalAt);
          const float size = length(blended);
          if (size > 0) normal = blended * (1.0f / size);
        }
        std::array<float, 2> uv{0, 0};
        if (uvAt != 0) {
          for (UINT k = 0; k < 3; ++k) {
            uv[0] += read(from[k], uvAt) * weights[k];
            uv[1] += read(from[k], uvAt + 1) * weights[k];
          }
        }
        const float3 moved = displacement.apply(blend(0), normal, uv);
        b.store<float>(kVertexOutput, out * floats, moved.x);
        b.store<float>(kVertexOutput, out * floats + 1, moved.y);
        b.store<float>(kVertexOutput, out * floats + 2, moved.z);
        b.store<uint32_t>(kVertexOutput, out * floats + 3, packNormal(normal));
        if (floats == kVariableOutputFloats) {
          // Where the vertex lies on the base triangle, so that a hit reads
          // the texture coordinates and channels there, as the displacement
          // did, and not at the grid place it left.
          std::array<float, 3> place{};
          for (UINT k = 0; k < 3; ++k) place[from[k]] += weights[k];
          b.store<float>(kVertexOutput, out * floats + 4, place[1]);
          b.store<float>(kVertexOutput, out * floats + 5, place[2]);
        }
      }
    }
  });
}

void tessellateTriangles(const ShaderCall& c) {
  forEachBaseTriangle(c, [&](const Pass& p, UINT64 t) {
    const Bindings& b = *c.bindings;
    const BaseTessellation s = tessellationOf(b, p, t);
    const UINT l = s.factor;
    UINT64 triangle = s.firstTriangle;
    const auto emit = [&](UINT64 v0, UINT64 v1, UINT64 v2) {
      b.store<INT>(kIndexOutput, 3 * triangle, static_cast<INT>(s.firstVertex + v0));
      b.store<INT>(kIndexOutput, 3 * triangle + 1, static_cast<INT>(s.firstVertex + v1));
      b.store<INT>(kIndexOutput, 3 * triangle + 2, static_cast<INT>(s.firstVertex + v2));
      b.store<INT>(kBaseTriangleOutput, triangle, static_cast<INT>(t));
      ++triangle;
    };
    for (UINT i = 0; i < l; ++i) {
      for (UINT j = 0; j + i < l; ++j) {
        emit(gridVertex(l, i, j), gridVertex(l, i + 1, j), gridVertex(l, i, j + 1));
        if (j + i + 1 < l) emit(gridVertex(l, i + 1, j), gridVertex(l, i + 1, j + 1), gridVertex(l, i, j + 1));
      }
    }
  });
}

}  // namespace

std::optional<ShaderExport> displacementKernel(const std::string& name) {
  const KernelBinding params{kCbv, kParams};
  if (name == "sp_raygen_displaceMesh_prepass") {
    return rayGeneration("sp_raygen_displaceMesh_prepass",
                         {params, {kCbv, kPerFrameRecordRegister}, {kSrv, kVertices}, {kSrv, kTriangles},
                          {kUav, kPrepassOutput}},
                         prepass);
  }
  if (name == "sp_raygen_displaceMesh") {
    std::vector<KernelBinding> bindings{params,           {kCbv, kPerFrameRecordRegister}, {kSrv, kVertices},
                                        {kSrv, kTriangles}, {kSrv, kNeighbours},             {kUav, kVertexOutput},
                                        {kUav, kPrepassOutput}};
    // The displacement material: its tables and the scene textures.
    for (const KernelBinding& m : materialHitBindings()) {
      if (m.space == 0 && m.reg != kInstanceRecordsRegister) bindings.push_back(m);
    }
    return rayGeneration("sp_raygen_displaceMesh", std::move(bindings), tessellateVertices);
  }
  if (name == "sp_raygen_displaceMesh_pass2") {
    return rayGeneration("sp_raygen_displaceMesh_pass2",
                         {params, {kSrv, kNeighbours}, {kUav, kIndexOutput}, {kUav, kPrepassOutput},
                          {kUav, kBaseTriangleOutput}},
                         tessellateTriangles);
  }
  return std::nullopt;
}

}  // namespace gpu::shaders
