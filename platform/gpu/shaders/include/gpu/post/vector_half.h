#pragma once
// Half floats decoded eight at a time for passes that read whole frames of
// them, giving fromHalf's bits for every half on every thread.

#include <cstddef>

#include "gpu/d3d12.h"

namespace gpu::shaders {

// fromHalf of the `count` halves from `in` on (any alignment) into
// out[0..count): with AVX2 where the processor has it, else one by one.
void halvesToFloats(const void* in, float* out, std::size_t count);

}  // namespace gpu::shaders
