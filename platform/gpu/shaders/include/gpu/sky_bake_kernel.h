#pragma once
// The "Sky Bake" compute kernel (8 x 8 x 1 threads per group): it bakes the
// sky of the sun-and-sky environment into a square texture of four 32-bit
// floats per texel, u0 of the pass's descriptor table. The sky parameters
// are the constant buffer at b0 space 1 (SkyParameters below, the first
// 672 bytes of it); the sky-model table at t0 space 1 is bound by the pass
// but this analytic sky does not read it.
//
// Texel (x, y) of an N x N texture holds the sky seen in the direction that
// the octahedral map gives its centre (skyDirectionOf; z is up, the upper
// hemisphere fills the inner diamond). Its radiance, times `intensity`:
//   above the horizon (z >= 0): lerp(horizon, zenith, z^(1 / horizonFalloff))
//     + glowColour * glowStrength * max(0, cos g)^glowExponent
//     + sunDisc when g <= sunAngularRadius,
//   below it: ground,
// where g is the angle between the direction and `sunDirection`. Alpha is 1.
// Every texel depends on its own coordinates and the parameters alone, so
// a bake is the same in any group order.

#include <cstdint>
#include <string>

#include "gpu/shader_math.h"

namespace gpu::shaders {

// The 672 bytes of sky parameters the sun-and-sky model hands the bake,
// little-endian; all floats, colours linear RGB.
struct SkyParameters {
  float sunDirection[3];  // 0: towards the sun, unit length
  float sunAngularRadius;  // 12: radians
  float zenith[3];        // 16: radiance straight up
  float horizonFalloff;   // 28: > 0; larger keeps the horizon colour higher up
  float horizon[3];       // 32: radiance at the horizon
  float glowStrength;     // 44
  float glowColour[3];    // 48: the halo about the sun
  float glowExponent;     // 60: larger makes the halo tighter
  float sunDisc[3];       // 64: radiance of the sun's disc
  float intensity;        // 76: scales everything
  float ground[3];        // 80: radiance below the horizon
  float reserved[145];    // 92: zero; room for the model's later terms
};
static_assert(sizeof(SkyParameters) == 672);

// The unit direction at the centre of texel (x, y) of a size x size bake.
float3 skyDirectionOf(uint32_t x, uint32_t y, uint32_t size);
// The texel whose centre is nearest to the octahedral image of `direction`.
uint2 skyTexelOf(const float3& direction, uint32_t size);

// The kernel's bytecode token; the first call registers the kernel.
const std::string& skyBakeToken();

}  // namespace gpu::shaders
