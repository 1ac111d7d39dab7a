// The displacement exports' kernels; what each computes is written in
// gpu/displacement_kernels.h.
#include "gpu/displacement_kernels.h"

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "gpu/material_eval.h"
#include "gpu/material_hit.h"
#include "gpu/scene_kernels.h"
#include "gpu/shader_math.h"
#include "gpu/shadow_kernels.h"
#include "normal_packing.h"
#include "range_types.h"

namespace gpu::shaders {
namespace {

// Cuts each base triangle into a regular grid and moves the grid's vertices by a material's value.
// Three exports share one pass record: the prepass writes each triangle's level and offsets, the
// vertex pass the moved positions with packed normals, the index pass the triangles joining them.
// None reads another's output. They agree because all derive their places from the same level and
// vertex count, and because gridVertex numbers vertices in the order tessellateVertices writes
// them. Each thread handles its own base triangles and writes only to their blocks.
constexpr UINT kParams = 127, kVertices = 128, kTriangles = 129;
constexpr UINT kVertexOutput = 132, kIndexOutput = 133, kPrepassOutput = 134, kBaseTriangleOutput = 135;
// Byte offsets in the pass record.
constexpr UINT kMaterialId = 0, kUVScale = 8;
constexpr UINT kBaseTriangles = 32, kPassFloatsPerVertex = 36, kLevel = 40, kVerticesPerTriangle = 44;
constexpr UINT kKind = 48, kAmount = 52, kShift = 56, kVertexLayout = 92;
// Floats of a produced vertex: its position and its packed normal.
constexpr UINT64 kOutputFloats = 4;
constexpr int32_t kVectorDisplacement = 2, kFloatDisplacement = 1;

// The vertex count comes from the record and is not derived from the level. A grid fills (level +
// 1)(level + 2) / 2 places, 15 at level 4, so a smaller count would make the blocks of
// neighbouring triangles overlap.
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
  // Stepping by the launch width gives each triangle to exactly one thread: with 10 triangles and
  // 4 threads, thread 1 takes 1, 5 and 9. A width of zero counts as one thread, since a step of
  // zero would never end.
  for (UINT64 t = c.launchIndex[0]; t < pass.triangles; t += threads) body(pass, t);
}

// Place of grid vertex (i, j) among the vertices of one base triangle.
UINT64 gridVertex(UINT level, UINT i, UINT j) {
  // Row r holds level + 1 - r vertices.
  const auto row = static_cast<int64_t>(i);
  // The rows before row i hold i (level + 1) - i (i - 1) / 2 vertices. At level 2 the rows hold 3,
  // 2 and 1, so (1, 0) is place 3 and (2, 0) is place 5.
  return static_cast<UINT64>(row * (level + 1) - row * (row - 1) / 2 + j);
}

void prepass(const ShaderCall& c) {
  forEachBaseTriangle(c, [&](const Pass& p, UINT64 t) {
    const Bindings& b = *c.bindings;
    // The factor is read back from the upper 16 bits of the first word.
    b.store<INT>(kPrepassOutput, 3 * t, static_cast<INT>(p.level << 16));
    // Words 1 and 2 are the triangle's first produced triangle and first produced vertex. At level
    // 4 with 15 vertices, base triangle 3 gets 48 and 45, the same starts the other two passes
    // compute.
    b.store<INT>(kPrepassOutput, 3 * t + 1, static_cast<INT>(t * p.level * p.level));
    b.store<INT>(kPrepassOutput, 3 * t + 2, static_cast<INT>(t * p.vertices));
  });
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
    // Complementing a negative id gives its slot: -1 is slot 0 and -3 is slot 2. For ids of 0 and
    // above reader_ stays null, which apply takes as no displacement.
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
    // Parameter 0 holds the displacement value. Without a value the vertex stays where it is, and
    // the shift is not applied either.
    const std::optional<gpu::float3> value = reader_->at(0, point);
    if (!value) return position;
    const gpu::float3& v = *value;
    // A vector value is added along the axes of the position itself, so neither the normal nor the
    // shift plays a part.
    if (kind_ == kVectorDisplacement) return position + float3{v[0], v[1], v[2]} * amount_;
    // Kinds other than vector and float use the mean of the channels. A value of (0.3, 0.6, 0.9)
    // with amount 2 and shift -0.5 moves the vertex 2 x 0.6 - 0.5 = 0.7 along its normal.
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

void tessellateVertices(const ShaderCall& c) {
  const Bindings& b = *c.bindings;
  const Displacement displacement(b);
  const auto layout = static_cast<UINT>(b.constant<INT>(kParams, kVertexLayout));
  // Float offsets within a vertex, one byte each: 0x0603 puts the normal at float 3 and the UV at
  // float 6. Offset 0 is where the position starts, so it can stand for an absent attribute.
  const UINT normalAt = layout & 0xffu, uvAt = (layout >> 8) & 0xffu;
  forEachBaseTriangle(c, [&](const Pass& p, UINT64 t) {
    // Level 0 produces nothing. Without this return the loops would still run once and divide 0 by
    // 0 for the weights.
    if (p.level == 0) return;
    UINT64 corner[3];
    for (UINT k = 0; k < 3; ++k) corner[k] = static_cast<UINT64>(b.load<INT>(kSrv, kTriangles, 3 * t + k));
    const auto read = [&](UINT k, UINT at) {
      // Floats beyond the vertex's stride read as 0, so an offset too large for the layout does
      // not pick up the next vertex's data.
      return at + 1 <= p.floatsPerVertex ? b.load<float>(kSrv, kVertices, corner[k] * p.floatsPerVertex + at) : 0.0f;
    };
    const auto read3 = [&](UINT k, UINT at) { return float3{read(k, at), read(k, at + 1), read(k, at + 2)}; };
    const float3 a = read3(0, 0), edge1 = read3(1, 0) - a, edge2 = read3(2, 0) - a;
    const float3 face = cross(edge1, edge2);
    const float faceLength = length(face);
    // A triangle without area gets a zero normal instead of a division by zero; scalar
    // displacement then leaves its vertices in place unless the vertex normals supply a direction.
    const float3 faceNormal = faceLength > 0 ? face * (1.0f / faceLength) : float3{0, 0, 0};
    const auto l = static_cast<float>(p.level);
    UINT64 out = t * p.vertices;
    for (UINT i = 0; i <= p.level; ++i) {
      for (UINT j = 0; j + i <= p.level; ++j, ++out) {
        // Vertex (0, 0) is corner 0, i = level is corner 1 and j = level is corner 2. At level 4,
        // (1, 1) has the weights 0.5, 0.25 and 0.25.
        const float w1 = static_cast<float>(i) / l, w2 = static_cast<float>(j) / l;
        const float weights[3] = {1.0f - w1 - w2, w1, w2};
        const auto blend = [&](UINT at) {
          float3 sum{0, 0, 0};
          for (UINT k = 0; k < 3; ++k) sum = sum + read3(k, at) * weights[k];
          return sum;
        };
        float3 normal = faceNormal;
        if (normalAt != 0) {
          const float3 blended = blend(normalAt);
          const float size = length(blended);
          // Blended unit normals are shorter than one and can cancel out; in that case the face
          // normal stays.
          if (size > 0) normal = blended * (1.0f / size);
        }
        std::array<float, 2> uv{0, 0};
        if (uvAt != 0) {
          for (UINT k = 0; k < 3; ++k) {
            uv[0] += read(k, uvAt) * weights[k];
            uv[1] += read(k, uvAt + 1) * weights[k];
          }
        }
        const float3 moved = displacement.apply(blend(0), normal, uv);
        b.store<float>(kVertexOutput, out * kOutputFloats, moved.x);
        b.store<float>(kVertexOutput, out * kOutputFloats + 1, moved.y);
        b.store<float>(kVertexOutput, out * kOutputFloats + 2, moved.z);
        // The packed normal is the one the vertex was moved along, not one recomputed from the
        // displaced surface.
        b.store<uint32_t>(kVertexOutput, out * kOutputFloats + 3, packNormal(normal));
      }
    }
  });
}

void tessellateTriangles(const ShaderCall& c) {
  forEachBaseTriangle(c, [&](const Pass& p, UINT64 t) {
    const Bindings& b = *c.bindings;
    const UINT l = p.level;
    UINT64 triangle = t * l * l;
    const auto emit = [&](UINT64 v0, UINT64 v1, UINT64 v2) {
      const UINT64 first = t * p.vertices;
      b.store<INT>(kIndexOutput, 3 * triangle, static_cast<INT>(first + v0));
      b.store<INT>(kIndexOutput, 3 * triangle + 1, static_cast<INT>(first + v1));
      b.store<INT>(kIndexOutput, 3 * triangle + 2, static_cast<INT>(first + v2));
      b.store<INT>(kBaseTriangleOutput, triangle, static_cast<INT>(t));
      ++triangle;
    };
    for (UINT i = 0; i < l; ++i) {
      for (UINT j = 0; j + i < l; ++j) {
        emit(gridVertex(l, i, j), gridVertex(l, i + 1, j), gridVertex(l, i, j + 1));
        // The second triangle of a cell is missing at the end of each row, where the cell is cut
        // by the edge opposite corner 0. Both wind like the base triangle. Level 2 gives 3 + 1 = 4
        // triangles, matching the level x level stride.
        if (j + i + 1 < l) emit(gridVertex(l, i + 1, j), gridVertex(l, i + 1, j + 1), gridVertex(l, i, j + 1));
      }
    }
  });
}

}  // namespace

std::optional<ShaderExport> displacementKernel(const std::string& name) {
  const KernelBinding params{kCbv, kParams};
  if (name == "sp_raygen_displaceMesh_prepass") {
    return rayGeneration("sp_raygen_displaceMesh_prepass", {params, {kUav, kPrepassOutput}}, prepass);
  }
  if (name == "sp_raygen_displaceMesh") {
    std::vector<KernelBinding> bindings{
        params, {kCbv, kPerFrameRecordRegister}, {kSrv, kVertices}, {kSrv, kTriangles}, {kUav, kVertexOutput}};
    // The displacement material: its tables and the scene textures.
    for (const KernelBinding& m : materialHitBindings()) {
      // Only space 0 is taken over, and the instance records are left out: apply fills its shading
      // point from the grid vertex, not from a hit on an instance.
      if (m.space == 0 && m.reg != kInstanceRecordsRegister) bindings.push_back(m);
    }
    return rayGeneration("sp_raygen_displaceMesh", std::move(bindings), tessellateVertices);
  }
  if (name == "sp_raygen_displaceMesh_pass2") {
    return rayGeneration("sp_raygen_displaceMesh_pass2",
                         {params, {kUav, kIndexOutput}, {kUav, kBaseTriangleOutput}}, tessellateTriangles);
  }
  return std::nullopt;
}

}  // namespace gpu::shaders
