#pragma once
// The kernels of the four hair-generation exports, which grow fur strands
// over the triangles of one mesh part. They read the scene table's hair
// block (space 0, outputs in space 3):
//   b136 h_params          the 320-byte generation constants (below)
//   t137 h_faceList        face indices (placement 1)
//   t138 h_areaList        per-face areas (with fixed areas)
//   t139 h_mtlIDList       material ids, sorted ascending (placement 2)
//   t140 h_srcMeshVertices interleaved vertices, floats: position, then the
//                          normal at the normal offset, then the UVs
//   t141 h_srcMeshTris     three vertex indices a triangle
//   t142 h_srcMeshFaceMtlIDs one material id a triangle (may be unbound)
//   u143 h_intervalTrees   the face tree, then the thread tree (words)
//   u0+i ... u160+i space 3: shard i's six outputs, 32 registers apart:
//                          segment boxes, positions and directions, segment
//                          to strand, strand to first segment, strand
//                          lengths, strand UVWs
// Constant words by byte offset: +0 leaves F of the face tree, +4 its
// levels LF, +8 threads T, +12 thread tree levels LT, +16 area-list length,
// +20 floats per vertex, +24 the normal's float offset in a vertex (0: no
// normals), +28 UV dimensions, +32/+48/+64/+80 the source transform's
// columns and offset, +96/+112/+128 the normal matrix's rows, +152 strands
// per shard S, +160 knots K, +164 fixed areas, +168 placement, +172
// distribution, +176 hairs per face, +180 hairs per unit area, +184 the
// part's material id where it has no per-face ids, +188 the placement's
// material id, +192 the material-id list's length, +208 gravity, +224
// thickness, +228 length, +232 bend, +236 taper, +240 length variation,
// +244 direction variation, +248 thickness variation, +252 gravity
// variation, +256 curl on, +260 curl radius, +264 number of curls, +268
// curl radius variation, +272 the fur's texture graph in the node stream
// (t24; -1 without one), +276 to +304 the result slots of its texture
// inputs (-1 where it has none): bend direction, initial direction,
// length, thickness, gravity, bend, density and curl. The graph is read
// with the scene textures (gpu/graph/material_eval.h).
//
// A tree of L levels keeps its 2^(L-1) leaves first, then each level above
// them, its root at word 2^L - 2; node j of a level adds nodes 2j and 2j + 1
// of the level below. The face tree takes words 0 to 2^LF - 1, the thread
// tree the 2^LT words after it, so its root, the number of strands, is word
// 2^LF + 2^LT - 2. Leaf i of the face tree is the i-th face to grow on: face
// list entry i with placement 1 (a face outside the part grows nothing),
// else triangle i.
//
// What each computes (thread t of T):
// - sp_raygen_GeomHairGen_zeroIntervalTrees: words t, t + T, ... of the
//   interval trees become 0.
// - sp_raygen_GeomHairGen_computeMaxNumStrandsPerTri: leaf f (f = t, t + T,
//   ...) gets its face's strand count, added to every node above it: 0
//   with placement 2 when the face's material id is not in the list (with
//   an empty list: differs from the placement's id); else the hairs per
//   face with distribution 0, and with distribution 1 the hairs per unit
//   area times the face's area (the area list's entry f with fixed areas
//   while f is inside it, else the world area of the triangle), rounded
//   down, plus one when the face's random number is below the fraction
//   left. A count is held below 2^31 / F, so the tree cannot overflow.
// - sp_raygen_GeomHairGen_computeValidStrandsPerThread: with M the face
//   tree's root, thread t takes the candidate strands t M / T to
//   (t + 1) M / T - 1 (strand k of face f is candidate number "strands of
//   the faces before f" + k) and counts the valid ones (length above 0)
//   into leaf t of the thread tree and the nodes above it.
// - sp_raygen_GeomHairGen_generateStrands: thread t numbers its valid
//   strands from the sum of the thread leaves before its own; strand n goes
//   to shard n / S as its strand l = n mod S, whose K slots start at l K:
//   knot v (0 to K - 1) is position and direction element 2(l K + v) and
//   2(l K + v) + 1; slot l K + v is segment v's box (union of the boxes of
//   knots v and v + 1, each the cube of the knot's radius around it) for v
//   below K - 1 and the point box of the last knot for v = K - 1; every
//   slot names strand l; strand l's first slot is l K (and entry S', the
//   shard's strand count, is S' K); its length is the sum of its segments;
//   its UVW the root's UV (0 without UVs) and a random W in [0, 1).
//
// A strand of face f, number k, takes random numbers r0, r1, ... in [0, 1)
// from a hash of (f, k, i). Its root is the triangle point with
// barycentrics (r0, r1) (folded into the triangle), in world space through
// the source transform; its normal the interpolated vertex normal (the face
// normal without normals) through the normal matrix. Its initial direction
// is the normal plus direction variation times a random unit vector,
// normalized; length = length (1 - length variation r2), root radius =
// thickness (1 - thickness variation r3) / 2, tapering to (1 - taper) of
// it at the tip; gravity G = gravity (1 - gravity variation r4). The
// tangent at a fraction s of the strand is initial direction + bend s G / 10
// normalized (the previous tangent where that vanishes), and knot v + 1 lies
// length / (K - 1) along knot v's tangent from knot v. With curls on, each
// knot moves by R (cos(p + 2 pi c s) e1 + sin(p + 2 pi c s) e2) minus the
// same at s = 0 (so the root stays), with R = curl radius (1 - curl radius
// variation r5), c the number of curls, phase p = 2 pi r6 and e1, e2 at
// right angles to the initial direction.
//
// With a texture graph, it is evaluated once a strand at its root (uvw the
// root's UVW, position its world point, normal its normal), and each input
// it has changes the strand: length, thickness (the root radius), gravity,
// bend and curl (the curl radius) are multiplied by the red of their
// results; the initial direction input, made unit length, stands for the
// normal before the direction variation; the bend direction input, made
// unit length, gives gravity its direction (its strength kept); with a
// density input a strand is valid only when r12 lies below its red. W is r7; the rounding of a face's
// area count takes the hash of (f, 0xFFFFFFFF, 8). Every device computes the
// same numbers.

#include <optional>
#include <string>

#include "gpu/raytracing.h"

namespace gpu::shaders {

// The kernel standing in for a hair-generation export of that name, if any.
std::optional<ShaderExport> hairGenerationKernel(const std::string& name);

}  // namespace gpu::shaders
