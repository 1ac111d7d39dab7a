// Cutting primitives in clip space before they are projected, so that a
// triangle or line reaching behind the eye is drawn as its part in front.
#pragma once

#include <array>
#include <cstddef>

#include "gpu/kernels.h"

namespace gpu {

// A triangle cut by the clipping planes is a convex polygon of at most one
// vertex more per plane; a line stays two vertices or none.
inline constexpr size_t kMaxClippedVertices = 3 + 6;
using ClippedVertices = std::array<VertexOutput, kMaxClippedVertices>;

// Whether any of the primitive's `count` vertices lies outside a clipping
// plane: those that do not are drawn as they stand.
bool needsClipping(const VertexOutput* const* vertices, size_t count, bool depthClip);

// The primitive's part inside every clipping plane into `out`, its vertex
// count returned: 0 when nothing is left, else a convex polygon in the
// triangle's winding (a fan from its first vertex makes the triangles) or
// a line's two ends. Positions and the first `varyings` varyings are
// interpolated linearly in clip space, which keeps them perspective-correct.
// The planes: a small positive w (the eye plane, so that no vertex divides
// by zero or flips), the near plane z = 0 where `depthClip` is on, and a
// guard band far outside the viewport that keeps projected positions small
// enough for the rasteriser's exact edge functions.
size_t clipPrimitive(const VertexOutput* const* vertices, size_t count, UINT varyings, bool depthClip,
                     ClippedVertices& out);

}  // namespace gpu
