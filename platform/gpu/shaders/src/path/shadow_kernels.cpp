// The shadow rays' triangle hit group; what it computes is written in
// gpu/shadow_kernels.h.
#include "gpu/shadow_kernels.h"

#include "gpu/face_visibility.h"
#include "gpu/light_bodies.h"
#include "gpu/material_hit.h"
#include "range_types.h"

namespace gpu::shaders {
namespace {

constexpr UINT kShadowPayload = 20, kTriangleAttributes = 8;

void shadowClosestHit(const ShaderCall& c) { *static_cast<UINT*>(c.payload) = 1; }

void shadowAnyHit(const ShaderCall& c) {
  const uint32_t flags = hitInstanceFlags(c);
  if (passesLightBody(c, flags) || hitFaceHidden(c, flags)) return c.ignoreHit();
  // A light's body is solid within its shape: its flags name a light, not
  // a material.
  if (flags & (kInstanceNoMaterial | kInstanceLight)) return;
  const MaterialPreview preview =
      evaluateMaterial(*c.bindings, boundMaterialTableSizes(*c.bindings), materialHitOf(c, flags, kRayShadow));
  if (cutOut(c, preview.opacity)) c.ignoreHit();
}

}  // namespace

std::optional<ShaderExport> shadowKernel(const std::string& name) {
  if (name == "closestHit_Shadow") {
    return ShaderExport{name, ShaderStage::ClosestHit, kShadowPayload, kTriangleAttributes, {}, shadowClosestHit};
  }
  if (name == "anyhit_Shadow") {
    return ShaderExport{name, ShaderStage::AnyHit, kShadowPayload, kTriangleAttributes, lightBodyHitBindings(),
                        shadowAnyHit};
  }
  return std::nullopt;
}

}  // namespace gpu::shaders
