// The texture bake kernel; what it computes is written in
// gpu/textures/texture_bake_kernel.h.
#include "gpu/textures/texture_bake_kernel.h"

#include <vector>

#include "gpu/lights/light_sampling.h"
#include "gpu/graph/material_eval.h"
#include "gpu/path/scene_kernels.h"
#include "range_types.h"
#include "work_counter.h"

namespace gpu::shaders {
namespace {

constexpr UINT kBakeTargetRegister = 70, kBakeCountersRegister = 65, kBakeControlRegister = 7;
constexpr char kTextureBakeExport[] = "sp_raygen_bakeTexture";

// The rectangle is four consecutive floats in the order u0, u1, v0, v1, so index 2 reads v0 at
// byte 8 of it.
float bakeRectangleFloat(const Bindings& b, UINT index) {
  return b.constant<float>(kBakeControlRegister, kBakeRectangle + 4 * index);
}

// Threads running this together divide the texels through the shared counter: each reads the
// constants once, then takes one texel at a time until none is left. The counter is not reset
// here, so it has to start at 0 for a full bake.
void bakeTexels(const ShaderCall& c) {
  const Bindings& b = *c.bindings;
  const UINT width = b.constant<UINT>(kBakeControlRegister, kBakeWidth);
  const UINT height = b.constant<UINT>(kBakeControlRegister, kBakeHeight);
  if (width == 0 || height == 0) return;
  const float u0 = bakeRectangleFloat(b, 0), u1 = bakeRectangleFloat(b, 1);
  const float v0 = bakeRectangleFloat(b, 2), v1 = bakeRectangleFloat(b, 3);
  const UINT kind = b.constant<UINT>(kBakeControlRegister, kBakeKind);
  const INT key = b.constant<INT>(kBakeControlRegister, kBakeSourceKey);
  // A graph bake reads the graph's part of the node stream once per thread.
  const bool lightBake = isLightTextureBake(kind);
  // A light bake forces -1, which also keeps the graph below unbound.
  const INT graphStart = lightBake ? -1 : b.constant<INT>(kBakeControlRegister, kBakeGraphOffset);
  const INT resultSlot = b.constant<INT>(kBakeControlRegister, kBakeResultSlot);
  // The result is four consecutive floats, so the last slot accepted is kGraphLocalWords - 4. The
  // sign is tested before the cast, which would turn a negative slot into a huge one.
  const bool graphBake = graphStart >= 0 && resultSlot >= 0 && static_cast<size_t>(resultSlot) + 4 <= kGraphLocalWords;
  const BoundGraph graph(b, graphBake ? graphStart : -1);
  std::vector<float> locals;
  ShadingPoint point;
  // Widened before multiplying, so that a large target's texel count does not wrap at 32 bits.
  while (const std::optional<UINT> texel = takeWork(b, kBakeCountersRegister, UINT64{width} * height)) {
    // Texels are numbered row by row: at width 4, item 6 is x = 2, y = 1.
    const UINT x = *texel % width, y = *texel / width;
    // Sampled at texel centres: four columns over u 0 to 1 give 0.125, 0.375, 0.625 and 0.875.
    const float u = u0 + (static_cast<float>(x) + 0.5f) / static_cast<float>(width) * (u1 - u0);
    const float v = v0 + (static_cast<float>(y) + 0.5f) / static_cast<float>(height) * (v1 - v0);
    // Stays as it is when neither a light nor a usable graph is baked, so the target then shows
    // its coordinates.
    gpu::float4 value{u, v, 0.0f, 1.0f};
    if (lightBake) {
      value = lightTextureTexel(b, kind, key, u, v);
    } else if (graphBake) {
      point.uvw = {u, v, 0.0f};
      // A graph that fails to evaluate leaves zeros, alpha included, not the coordinates.
      value = {};
      if (graph.evaluate(point, locals)) {
        const float* r = locals.data() + resultSlot;
        value = {r[0], r[1], r[2], r[3]};
      }
    }
    b.storeTyped(kBakeTargetRegister, x, y, value);
  }
}

}  // namespace

std::optional<ShaderExport> textureBakeKernel(const std::string& name) {
  if (name != kTextureBakeExport) return std::nullopt;
  return rayGeneration(kTextureBakeExport,
                       {{kUav, kBakeTargetRegister}, {kUav, kBakeCountersRegister}, {kCbv, kBakeControlRegister}},
                       bakeTexels);
}

}  // namespace gpu::shaders
