#pragma once
// Decals: the decal rays' exports (ray type 4, 20-byte payload, 12-byte
// attributes) and the path tracer's decal step, which blends the decals
// whose boxes hold a surface point over the surface's material. They read:
//   t149  s_tlas_decals     the decal structure: one instance of the unit
//                           decal box per decal, its transform scaled to
//                           the decal's (bent) projection box
//   t18   s_instances       212 bytes per InstanceID; of a decal's record:
//                             0    the decal node's transform and at 48 its
//                                  inverse, each four float3 columns (x, y,
//                                  z axes, then the origin)
//                             96   flags: bit 0 fade, 1 project on back,
//                                  3 only the decal's bump, 4 mask invert,
//                                  5 mask from alpha (bit 2, only the
//                                  decal's displacement, is not read:
//                                  displacement is built into the geometry
//                                  before any ray is traced)
//                             100  width (the arc width at the box's top
//                                  when bent), 104 length, 108 projection
//                                  depth h, 112 offset d, 116 bend angle
//                                  (radians)
//                             120  the include/exclude code of its list
//                             124  cosine of the fade angle (the normal
//                                  angle's without fading)
//                             128  draw order (int32, the highest on top)
//                             136  flags word: the decal's material code
//                             176  the surface's bump kept (a fraction)
//                             180  cosine of the normal angle
//                             184  the mask material's BRDF slot
//                                  (0x7FFFFFFF: none)
//                             188  the mask texture's slot (-1: none)
//                           and of a surface's record the include/exclude
//                           set bits at 148 (64 bits, low word first)
//   t21-25, t40, t170+, u99 the material tables and scene textures
//                           (gpu/graph/material_eval.h)
//   b5    s_options         TracingWord::kDecalsOn and kDecalsGlossyGi
//   b6    s_pfd             the scene's animation time
//   b7    s_control         word +48: whether the decal structure holds a
//                           decal (kDecalContentFlag)
//
// A decal's box lies in its node's frame: x across its width w, y along
// its length l, z from -d to h - d; its image runs u = x / w + 1/2 and
// v = y / l + 1/2, projected along z. Bent by angle b, the box is wrapped
// around the cylinder along y whose axis lies R = w / b below the box's
// top (z = h - d): a point at angle phi around the axis (pi straight
// above it) and distance rho from it lies at x = (pi - phi) R, z = h - d -
// (R - rho), and its decal normal points away from the axis.
//
// What each computes:
// - decalUnitAABBIntersection: the ray's origin in the decal's frame (the
//   record's inverse); when it lies inside the (bent) box, a hit at
//   RayTMin, hit kind 0, attributes (u, v, depth fraction (z + d) / h).
// - anyHit_Decal: payload words: 0 the surface's InstanceID (in), 1 how
//   many decals were collected, 2 to 4 their InstanceIDs in rising draw
//   order (equal orders by InstanceID). A decal whose include/exclude list
//   leaves the surface out is not collected (a code with bit 31 names one
//   InstanceID in bits 0-27, 0x8FFFFFFF none; otherwise the set whose bit
//   the surface's record carries; bit 30 makes the list the instances that
//   receive the decal, else the ones that do not). With more than three,
//   the lowest orders are dropped. The hit is always ignored, so the trace
//   meets every box that holds the point.
// - miss_Decal: leaves the payload as the any-hits left it.
// - The decal step (BoundDecals::apply), at a surface point of geometric
//   normal n: the decals collected there, lowest order first, each over
//   what the ones before left. Its weight: the material's opacity at
//   (u, v), times its mask: the mask texture's red, green and blue mean
//   (its alpha with bit 5), inverted with bit 4, where it has a mask
//   texture, else the mean of its mask material's self-illumination at
//   (u, v) where it has one; times the fade: with c the cosine between
//   the decal normal and n, a surface facing away (c < 0) takes nothing
//   without bit 1 and is taken as facing it (-c) with it; then 1 from the
//   normal angle's cosine up, with fading falling linearly to 0 at the
//   fade angle's, without fading 0 below the normal angle. The surface's
//   diffuse, emission and surface model (reflection, glossiness, Fresnel
//   IOR, metalness, refraction, its IOR and glossiness) move to the
//   decal material's by that weight. Where the decal material has a
//   normal map or bump, the shading normal moves by the weight to the
//   decal's: its normal map in the frame of the decal's x and y axes, its
//   bump over dp/du = w x, dp/dv = l y, on the geometric normal with bit 3,
//   else on the shading normal brought back towards the geometric one to
//   the surface's bump kept. A decal without material, or whose material
//   resolves to none, draws nothing.

#include <array>
#include <optional>
#include <string>
#include <vector>

#include "gpu/path/path_tracer.h"
#include "gpu/raytracing.h"

namespace gpu::shaders {

inline constexpr UINT kDecalStructureRegister = 149;
inline constexpr UINT kDecalRayType = 4;
// The most decals blended at one point.
inline constexpr UINT kDecalsPerPoint = 3;

struct DecalPayload {
  UINT surfaceInstance = 0;
  UINT count = 0;
  std::array<UINT, kDecalsPerPoint> decals{};
};
static_assert(sizeof(DecalPayload) == 20);

// The path-tracing dispatch's decal step.
class BoundDecals {
 public:
  // Traced while the options have decals on and the decal structure holds
  // a decal; at bounces after the camera ray only with decals for glossy
  // and GI on.
  BoundDecals(const ShaderCall& call, UINT optionsRegister, UINT controlRegister);
  bool tracedFor(bool cameraRay) const { return cameraRay ? camera_ : secondary_; }
  // Blends the decals whose boxes hold `point` (on the surface `hit`) over
  // the hit's surface.
  void apply(SurfaceHit& hit, const float3& point, bool cameraRay) const;

 private:
  const ShaderCall& call_;
  D3D12_GPU_VIRTUAL_ADDRESS structure_ = 0;
  bool camera_ = false;
  bool secondary_ = false;
};

// The registers the decal step reads from the ray generation.
std::vector<KernelBinding> decalStepBindings();

// The kernel standing in for a decal export of that name, if any.
std::optional<ShaderExport> decalKernel(const std::string& name);

}  // namespace gpu::shaders
