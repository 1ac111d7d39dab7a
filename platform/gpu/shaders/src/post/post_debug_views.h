#pragma once
// The debug texture views of "Final Pass": one of its inputs shown in place
// of the finished image, as it is (clamped to [0, 1], no colour step):
// colours as they are; normals as 0.5 + n / 2; depths as 1 / (1 + depth);
// surface ids as a colour hashed from the id; motion as 0.5 + v / 20 in red
// and green; history counts as count / 32; variances, alpha and noise
// levels as grey; world positions as the fraction of their magnitude.
// The renderer keeps one normal and depth image, which the original-normal
// and opaque-depth views show too, and its reflected albedo serves both
// checker-pattern views.
#include "gpu/kernels.h"
#include "gpu/post/post_kernels.h"

namespace gpu::shaders {

// Debug texture `id` (1 to 29) at output pixel (x, y) of an output
// `outWidth` x `outHeight`; inputs are read at the render-size pixel.
// Black for an id out of range or an input that is not bound.
gpu::float4 finalPassDebugView(const Bindings& b, const FinalPassConstants& c, int32_t id, UINT x, UINT y,
                               UINT outWidth, UINT outHeight);

}  // namespace gpu::shaders
