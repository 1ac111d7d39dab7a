#pragma once
// The "Sky Bake" compute kernel (8 x 8 x 1 threads per group): it bakes the
// sky of the sun-and-sky environment into a square texture of four 32-bit
// floats per texel, u0 of the pass's descriptor table. The sky parameters
// are the constant buffer at b0 space 1 (SkyParameters, 672 bytes, of
// sky_model_eval.h); the sky-model table at t0 space 1 is bound by the pass
// but the sky evaluated here does not read it.
//
// Texel (x, y) of an N x N texture holds the sky with ground blending seen
// in the direction that the octahedral map gives its centre
// (skyDirectionOf; z is up, the upper hemisphere fills the inner diamond),
// as evaluateSkyRadiance gives it; alpha is 1. The sun's disc is not in the
// texture: the sun is a light of its own. Every texel depends on its own
// coordinates and the parameters alone, so a bake is the same in any group
// order.

#include <cstdint>
#include <string>

#include "gpu/shader_math.h"
#include "gpu/sky/sky_model_eval.h"

namespace gpu::shaders {

// The unit direction at the centre of texel (x, y) of a size x size bake.
float3 skyDirectionOf(uint32_t x, uint32_t y, uint32_t size);
// The octahedral image of `direction`, both coordinates in [-1, 1]; texel
// (x, y) of a size x size bake spans [2x / size - 1, 2(x + 1) / size - 1]
// across and likewise down.
float2 skyMapCoordinatesOf(const float3& direction);
// The texel whose centre is nearest to the octahedral image of `direction`.
uint2 skyTexelOf(const float3& direction, uint32_t size);

// The kernel's bytecode token; the first call registers the kernel.
const std::string& skyBakeToken();

}  // namespace gpu::shaders
