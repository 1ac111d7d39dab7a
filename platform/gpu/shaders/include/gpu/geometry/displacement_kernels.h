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
//                          them); six on the variable rate, the last two
//                          the weights of corners 1 and 2 of the base
//                          triangle at the vertex's place (the place its
//                          position and UV are blended at)
//   u133 d_indexOutput     three indices a produced triangle
//   u134 d_prepassOutput   three words a base triangle
//   u135 d_baseTriIdxOutput one word a produced triangle (may be unbound)
// and the displacement material through the material tables and scene
// textures (gpu/graph/material_eval.h). Every pass is a persistent-thread pass:
// thread k of n takes base triangles k, k + n, k + 2n, ... below N.
//
// The prepass also reads the tessellation view (TessellationView below)
// in place of the per-frame record's camera (b6 from +48), and the passes
// read the neighbour words t131 (per edge j of triangle t, at 3t + j, the
// adjacent triangle in bits 0-28 and 3 in bits 30-31 for none).
//
// What each computes:
// - sp_raygen_displaceMesh_prepass: base triangle t gets (A × 65536, 0, 0):
//   its factor A in the upper 16 bits. A is the largest of its edges'
//   factors: an edge of length s at distance d from the view's eye (both
//   in object space) takes the uniform level's rule for a mesh of
//   perimeter 3 s seen with the view size w = sizePerDistance × d: with q the record's edge factor (+84) and b, k, o the view's base
//   edge length, edge scale and object scale, the segment g = e when e =
//   w k q >= b, else sqrt(e / b) b (g = b when w <= 0), and the factor
//   trunc(max(0.001, 3 o s) k / g + 0.5), at least 1. A is at most the
//   record's maximum level (+88) and trunc(sqrt(2^26 / N)); 1 when q is 0.
// - sp_raygen_displaceMesh: base triangle t is cut into the grid of A
//   segments a side, A = L, or on the variable rate (L = 0) word 3t of the
//   prepass data (u134, the table sent back: A, the first produced triangle
//   and the first produced vertex, both counted from the structure's first
//   geometry). Its V = (A + 1)(A + 2) / 2 vertices are a + (i / A)(b - a) +
//   (j / A)(c - a) for i from 0 to A and j from 0 to A - i, in that order,
//   from vertex t V on (from the table's first vertex on the variable rate),
//   each moved by the displacement at that place. A vertex on edge k (from
//   corner k to corner k + 1) instead lies at the nearest of the edge's own
//   E + 1 segment ends (E = A uniformly; on the variable rate the smaller of
//   A and the neighbour's factor, A without one), blended from the edge's
//   two corners alone, walked from the corner with the smaller position
//   (x, then y, then z; then the smaller vertex index): the two triangles of
//   an edge produce the same vertices on it to the bit. The displacement:
//   with a material id naming a BRDF (a negative id ~s, s below the table),
//   its parameter 0 (the value slot's graph node, else texture slot 0, else
//   the value) read at the point whose position is the vertex (object
//   space), whose uvw is the vertex's default UV times the UV scale ((0, 0)
//   without UVs) and whose time is the animation time; kind 2 adds amount ×
//   the colour to the position; kinds 0 and 1 move it along the normal by
//   amount × v + shift, v the colour's mean (kind 0) or its red (kind 1).
//   The normal is the corners' normals blended alike and made unit length,
//   or, where the vertex has none, the base triangle's (b - a) × (c - a)
//   made unit length. Any other material id moves nothing; neither do the
//   displacement bounds, which only tell the structure how far its surface
//   may reach.
// - sp_raygen_displaceMesh_pass2: base triangle t gets its A² triangles
//   from triangle t A² on (the table's first triangle on the variable
//   rate), wound as the base triangle: for each i < A and j < A - i the
//   triangle (i, j), (i + 1, j), (i, j + 1), then, when j < A - i - 1, the
//   triangle (i + 1, j), (i + 1, j + 1), (i, j + 1); each index is the first
//   vertex plus the vertex's place in the order above, and each produced
//   triangle's word in u135 is t. Where an edge has fewer segments than A,
//   the triangles between two grid vertices moved to the same place have
//   no area.

#include <cstddef>
#include <optional>
#include <string>

#include "gpu/raytracing.h"

namespace gpu::shaders {

// What the prepass measures from, in the per-frame record's camera block:
// the eye in the structure's object space, the view's size (about two
// pixels across) per object-space unit of distance from the eye, and the
// structure's edge scale, base edge length of its quality and object scale.
struct TessellationView {
  float eye[3];
  float sizePerDistance;
  float edgeScale;
  float baseEdgeLength;
  float objectScale;
};
inline constexpr UINT kTessellationViewOffset = 48;
inline constexpr UINT kTessellationViewSizePerDistance = offsetof(TessellationView, sizePerDistance),
                      kTessellationViewEdgeScale = offsetof(TessellationView, edgeScale),
                      kTessellationViewBaseEdge = offsetof(TessellationView, baseEdgeLength),
                      kTessellationViewObjectScale = offsetof(TessellationView, objectScale);

// The kernel standing in for a displacement export of that name, if any.
std::optional<ShaderExport> displacementKernel(const std::string& name);

}  // namespace gpu::shaders
