// The displacement exports' kernels; what each computes is written in
// gpu/displacement_kernels.h.
#include "gpu/displacement_kernels.h"

#include <functional>

#include "gpu/scene_kernels.h"
#include "range_types.h"

namespace gpu::shaders {
namespace {


constexpr UINT kParams = 127, kVertices = 128, kTriangles = 129;
constexpr UINT kVertexOutput = 132, kIndexOutput = 133, kPrepassOutput = 134, kBaseTriangleOutput = 135;
// Byte offsets in the pass record.
constexpr UINT kBaseTriangles = 32, kPassFloatsPerVertex = 36, kLevel = 40, kVerticesPerTriangle = 44;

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

void prepass(const ShaderCall& c) {
  forEachBaseTriangle(c, [&](const Pass& p, UINT64 t) {
    const Bindings& b = *c.bindings;
    b.store<INT>(kPrepassOutput, 3 * t, static_cast<INT>(p.level));
    b.store<INT>(kPrepassOutput, 3 * t + 1, static_cast<INT>(t * p.level * p.level));
    b.store<INT>(kPrepassOutput, 3 * t + 2, static_cast<INT>(t * p.vertices));
  });
}

void tessellateVertices(const ShaderCall& c) {
  forEachBaseTriangle(c, [&](const Pass& p, UINT64 t) {
    if (p.level == 0) return;
    const Bindings& b = *c.bindings;
    UINT64 corner[3];
    for (UINT k = 0; k < 3; ++k) corner[k] = static_cast<UINT64>(b.load<INT>(kSrv, kTriangles, 3 * t + k));
    const auto l = static_cast<float>(p.level);
    UINT64 out = t * p.vertices;
    for (UINT i = 0; i <= p.level; ++i) {
      for (UINT j = 0; j + i <= p.level; ++j, ++out) {
        const float w1 = static_cast<float>(i) / l, w2 = static_cast<float>(j) / l, w0 = 1.0f - w1 - w2;
        for (UINT f = 0; f < p.floatsPerVertex; ++f) {
          const float value = w0 * b.load<float>(kSrv, kVertices, corner[0] * p.floatsPerVertex + f) +
                              w1 * b.load<float>(kSrv, kVertices, corner[1] * p.floatsPerVertex + f) +
                              w2 * b.load<float>(kSrv, kVertices, corner[2] * p.floatsPerVertex + f);
          b.store<float>(kVertexOutput, out * p.floatsPerVertex + f, value);
        }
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
    return rayGeneration("sp_raygen_displaceMesh",
                         {params, {kSrv, kVertices}, {kSrv, kTriangles}, {kUav, kVertexOutput}}, tessellateVertices);
  }
  if (name == "sp_raygen_displaceMesh_pass2") {
    return rayGeneration("sp_raygen_displaceMesh_pass2",
                         {params, {kUav, kIndexOutput}, {kUav, kBaseTriangleOutput}}, tessellateTriangles);
  }
  return std::nullopt;
}

}  // namespace gpu::shaders
