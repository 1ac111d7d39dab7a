#pragma once
// The kernels of the displacement exports. They read the scene table's
// displacement registers (space 0):
//   b127 d_params          the 144-byte pass record: +28 threads, +32 base
//                          triangles N, +36 floats per vertex F, +40 the
//                          level L, +44 (L + 1)(L + 2) / 2 vertices V
//   t128 d_baseInterleavedVertices  F floats a vertex, position first
//   t129 d_baseInterleavedTris      three vertex indices a triangle
//   u132 d_vertOutput      F floats a produced vertex
//   u133 d_indexOutput     three indices a produced triangle
//   u134 d_prepassOutput   three words a base triangle
//   u135 d_baseTriIdxOutput one word a produced triangle (may be unbound)
// Every pass is a persistent-thread pass: thread k of n takes base
// triangles k, k + n, k + 2n, ... below N.
//
// What each computes (no displacement source exists yet, so the offset is
// zero and the tessellation uniform):
// - sp_raygen_displaceMesh_prepass: base triangle t gets (L, t L², t V): its
//   level, its first produced triangle and its first produced vertex.
// - sp_raygen_displaceMesh: base triangle t with corners a, b, c gets the
//   V vertices a + (i / L)(b - a) + (j / L)(c - a) for i from 0 to L and j
//   from 0 to L - i, in that order, from vertex t V on; every one of the
//   F floats is interpolated alike. Nothing for L = 0 (the variable rate).
// - sp_raygen_displaceMesh_pass2: base triangle t gets its L² triangles
//   from triangle t L² on, wound as the base triangle: for each i < L and
//   j < L - i the triangle (i, j), (i + 1, j), (i, j + 1), then, when
//   j < L - i - 1, the triangle (i + 1, j), (i + 1, j + 1), (i, j + 1);
//   each index is t V plus the vertex's place in the order above, and each
//   produced triangle's word in u135 is t.

#include <optional>
#include <string>

#include "gpu/raytracing.h"

namespace gpu::shaders {

// The kernel standing in for a displacement export of that name, if any.
std::optional<ShaderExport> displacementKernel(const std::string& name);

}  // namespace gpu::shaders
