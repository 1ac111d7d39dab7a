#pragma once
// The kernels of the displacement exports. They read the scene table's
// displacement registers (space 0):
//   b6   the per-frame record: +44 the animation time in seconds
//   b127 d_params          the 144-byte pass record: +0 the displacement
//                          material id, +8 and +12 the UV scale, +28
//                          threads, +32 base triangles N, +36 floats per
//                          base vertex F, +40 the level L, +44 (L + 1)(L +
//                          2) / 2 vertices V, +48 the displacement kind (0
//                          colour, 1 float, 2 vector), +52 the amount, +56
//                          the shift, +92 the base vertex layout (bits 0-7
//                          the normal's first float, bits 8-15 the default
//                          UV's; 0 where the vertex has none)
//   t128 d_baseInterleavedVertices  F floats a vertex, position first
//   t129 d_baseInterleavedTris      three vertex indices a triangle
//   u132 d_vertOutput      four floats a produced vertex: its position and
//                          its packed normal (as the subdivision pass packs
//                          them)
//   u133 d_indexOutput     three indices a produced triangle
//   u134 d_prepassOutput   three words a base triangle
//   u135 d_baseTriIdxOutput one word a produced triangle (may be unbound)
// and the displacement material through the material tables and scene
// textures (gpu/material_eval.h). Every pass is a persistent-thread pass:
// thread k of n takes base triangles k, k + n, k + 2n, ... below N.
//
// What each computes (the tessellation is uniform):
// - sp_raygen_displaceMesh_prepass: base triangle t gets (L × 65536, t L²,
//   t V): its level (the factor, in the upper 16 bits), its first produced
//   triangle and its first produced vertex.
// - sp_raygen_displaceMesh: base triangle t with corners a, b, c gets the
//   V vertices a + (i / L)(b - a) + (j / L)(c - a) for i from 0 to L and j
//   from 0 to L - i, in that order, from vertex t V on, each moved by the
//   displacement at that place. Nothing for L = 0 (the variable rate). The
//   displacement: with a material id naming a BRDF (a negative id ~s, s
//   below the table), its parameter 0 (the value slot's graph node, else
//   texture slot 0, else the value) read at the point whose position is the
//   vertex (object space), whose uvw is the vertex's default UV times the
//   UV scale ((0, 0) without UVs) and whose time is the animation time; kind 2 adds amount × the colour to
//   the position; kinds 0 and 1 move it along the normal by amount × v +
//   shift, v the colour's mean (kind 0) or its red (kind 1). The normal is
//   the corners' normals blended alike and made unit length, or, where the
//   vertex has none, the base triangle's (b - a) × (c - a) made unit length.
//   Any other material id moves nothing; neither do the displacement
//   bounds, which only tell the structure how far its surface may reach.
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
