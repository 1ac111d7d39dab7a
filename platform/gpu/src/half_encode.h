#pragma once
// Floats packed to halves eight at a time for the rasteriser's runs of
// pixels written to half-float targets, giving toHalf's bits for every
// float.

#include <cstddef>

#include "gpu/d3d12.h"

namespace gpu {

// toHalf of in[0..count) into the `count` halves from `out` on (any
// alignment): with AVX2 where the processor has it, else one by one.
void floatsToHalves(const float* in, BYTE* out, std::size_t count);

}  // namespace gpu
