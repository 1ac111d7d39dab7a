#pragma once
// The triangle hit group of shadow rays (ray type 0, 20-byte payload). It
// reads the scene's instance records and material tables (space 0) and the
// hit geometry's table (space 1):
//   t16   s_lights          the light list, for the shapes of lights' bodies
//   t18   s_instances       212 bytes per InstanceID; the flags word at 136
//   t21-23, t170+           the material tables (gpu/graph/material_eval.h)
//   b0, t1, t2, t3 space 1  constants, face material ids, interleaved
//                           vertices (position, normal when the constants
//                           say so, then the default UV) and triangles
//   t20-27 space 1          the data channels (UV sets by channel index)
//
// What each computes (what a path tracer's shadow rays need; the payload,
// ShadowPayload, says whether the way is blocked and what the surfaces it
// passed let through):
// - closestHit_Shadow: word 0 becomes 1.
// - anyhit_Shadow (runs for non-opaque instances only: cut-out or
//   transparent materials, selected objects, face visibility lists, disc
//   lights): a hit off a light's shape passes (gpu/lights/light_bodies.h); a
//   light's body (flags word bit 27) and an instance without material
//   (bit 24) keep the hit. Otherwise
//   its material code (bits 0-26) is evaluated at the hit as a shadow ray
//   sees it (gpu/graph/material_eval.h: front or back face, the face's material
//   ID as sub-material key, the hit's default UV in channel 0 and each data
//   channel of index 1-7 in its own channel, blended by the barycentrics).
//   Where the opacity the surface options show (gpu/path/scene_kernels.h,
//   shownOpacity) cuts the hit out (always at 0 or less, with
//   probability 1 - opacity below 1: gpu/path/material_hit.h, cutOut) the hit is
//   ignored and the ray goes on. A material whose refraction affects
//   shadows (gpu/graph/material_eval.h), while the surface options' transparent
//   shadows are on (b5, gpu/path/scene_kernels.h), passes the ray too: the
//   payload's `passed` takes what its surface model lets straight through
//   at the ray's incidence on the facet (gpu/graph/surface_model.h,
//   straightTransmission; the surface options applied), and a hit that
//   passes nothing is kept. A solid (not thin-walled) surface's front face
//   counts the payload's `crossings` up, its back face down.
// - miss_Shadow: the way is clear (word 0 becomes 0) unless `crossings` is
//   not 0: the ray ends inside a body it passed one face of. Any other hit is kept (a tracer's
//   ACCEPT_FIRST_HIT_AND_END_SEARCH then ends the search).

#include <optional>
#include <string>

#include "gpu/raytracing.h"
#include "gpu/shader_math.h"

namespace gpu::shaders {

// The shadow ray's payload: `blocked` starts at 1 and the miss clears it;
// `passed` starts at 1 and takes the transmission of each surface that
// lets the ray through.
struct ShadowPayload {
  UINT blocked = 1;
  float3 passed{1, 1, 1};
  // Solid refractive interfaces passed, entering (front faces) counted up
  // and leaving (back faces) down: the miss blocks a ray that ends inside.
  INT crossings = 0;
};
static_assert(sizeof(ShadowPayload) == 20);

inline constexpr UINT kInstanceRecordsRegister = 18;
inline constexpr UINT kInstanceRecordSize = 212;
inline constexpr UINT kInstanceFlagsOffset = 136;

// The kernel standing in for a shadow-ray export of that name, if it has one.
std::optional<ShaderExport> shadowKernel(const std::string& name);

}  // namespace gpu::shaders
