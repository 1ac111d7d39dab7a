// The shadow rays' triangle hit group; what it computes is written in
// gpu/path/shadow_kernels.h.
#include "gpu/path/shadow_kernels.h"

#include <cmath>

#include "gpu/path/face_visibility.h"
#include "gpu/lights/light_bodies.h"
#include "gpu/path/material_hit.h"
#include "gpu/path/path_tracer.h"
#include "gpu/path/scene_kernels.h"
#include "gpu/graph/surface_model.h"
#include "range_types.h"

namespace gpu::shaders {
namespace {

constexpr UINT kShadowPayload = sizeof(ShadowPayload), kTriangleAttributes = 8;

void shadowClosestHit(const ShaderCall& c) { *static_cast<UINT*>(c.payload) = 1; }

void shadowAnyHit(const ShaderCall& c) {
  const uint32_t flags = hitInstanceFlags(c);
  if (passesLightBody(c, flags) || hitFaceHidden(c, flags)) return c.ignoreHit();
  // A light's body is solid within its shape: its flags name a light, not
  // a material.
  if (flags & (kInstanceNoMaterial | kInstanceLight)) return;
  const MaterialPreview preview =
      evaluateMaterial(*c.bindings, boundMaterialTableSizes(*c.bindings), materialHitOf(c, flags, kRayShadow));
  const SurfaceOptions options = surfaceOptions(*c.bindings, kRenderOptionsRegister);
  if (cutOut(c, shownOpacity(preview, options))) return c.ignoreHit();
  if (!preview.refractionAffectsShadows) return;
  const SurfaceModel surface = optionedSurfaceModel(preview, options);
  if (!surface.shadowsPass) return;
  const std::array<float3, 3> v = hitTrianglePositions(c);
  const float3 facet = worldNormal(cross(v[1] - v[0], v[2] - v[0]), *c.worldToObject);
  const float3 direction = normalize(float3{c.worldRayDirection[0], c.worldRayDirection[1], c.worldRayDirection[2]});
  const float3 passed = straightTransmission(surface, std::fabs(dot(facet, direction)));
  if (passed.x <= 0 && passed.y <= 0 && passed.z <= 0) return;
  auto& payload = *static_cast<ShadowPayload*>(c.payload);
  payload.passed = payload.passed * passed;
  // Into a solid body through a front face, out through a back face: a ray
  // that ends inside (one interface of a solid, not a closed body) is
  // blocked by the miss.
  if (!surface.thinWalled) payload.crossings += c.hitKind == HIT_KIND_TRIANGLE_FRONT_FACE ? 1 : -1;
  c.ignoreHit();
}

// The shadow ray's any-hit reads the surface options besides the scene.
std::vector<KernelBinding> shadowAnyHitBindings() {
  std::vector<KernelBinding> all = lightBodyHitBindings();
  all.push_back({kCbv, kRenderOptionsRegister});
  return all;
}

}  // namespace

std::optional<ShaderExport> shadowKernel(const std::string& name) {
  if (name == "closestHit_Shadow") {
    return ShaderExport{name, ShaderStage::ClosestHit, kShadowPayload, kTriangleAttributes, {}, shadowClosestHit};
  }
  if (name == "anyhit_Shadow") {
    return ShaderExport{name, ShaderStage::AnyHit, kShadowPayload, kTriangleAttributes, shadowAnyHitBindings(),
                        shadowAnyHit};
  }
  return std::nullopt;
}

}  // namespace gpu::shaders
