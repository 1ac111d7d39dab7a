#pragma once
// Floats packed to halves eight at a time for the rasteriser's runs of
// pixels written to half-float targets, giving toHalf's bits for every
// float.

#include <cstddef>

#include "gpu/d3d12.h"
#include "gpu/kernels.h"

namespace gpu {

// toHalf of in[0..count) into the `count` halves from `out` on (any
// alignment): with AVX2 where the processor has it, else one by one.
void floatsToHalves(const float* in, BYTE* out, std::size_t count);

// floatsToHalves of the four channels of colour[target] of outputs[0..count),
// one pixel after another: four pixels a step with AVX-512, two with AVX2,
// straight from the outputs.
void coloursToHalves(const PixelOutput* outputs, std::size_t target, std::size_t count, BYTE* out);

}  // namespace gpu
