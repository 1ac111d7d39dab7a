#pragma once
// The hair-segment hit groups: the segment intersection and the hits of
// forward, shadow and query rays. A hair geometry is one box per segment
// and one tip box per strand; its table (space 1) holds:
//   b0   the geometry's constants: the hair's material id at byte 60, the
//        hair flags at byte 92
//   t12  positions and directions, two float3 per primitive: the knot's
//        position, then a vector whose length is the strand's radius there
//   t13  segment to strand: the strand of every primitive
//   t14  strand to first segment: each strand's first primitive, then the
//        primitive count
//   t16  strand UVWs, one float3 a strand (may be absent)
//   t17  colours, t18 incandescence, t19 transparency: one float3 a strand
//        or a knot (primitives run parallel to knots), present as the hair
//        flags say: bits 1, 2 and 3 that the geometry carries the list,
//        bits 4, 5 and 6 that the list has one entry a strand
// and the instance records, material tables and textures of space 0 as the
// triangle hit groups read them (gpu/path/material_hit.h).
//
// The strand's values at a hit: a per-strand list's entry of the hit's
// strand; a per-knot list's entries of the segment's two knots blended by
// where along the segment the hit lies. Colours and transparency are
// clamped to [0, 1], incandescence to 0 and above; a list shorter than its
// index needs counts as absent. A ray passes the strand where a draw in
// [0, 1), fixed by the ray, the instance and the primitive, falls below the
// mean of the strand's transparency there (never without transparency):
// fully transparent strands let every ray through, opaque ones none.
//
// What each computes:
// - hairSegmentIntersection: primitive p of strand s is the segment from
//   knot p to knot p + 1 unless p + 1 is s's end (the first-segment entry
//   of s + 1), which makes p the tip box, never hit. The segment is a
//   tapered capsule: the spheres around both knots with their radii, joined
//   by the tube whose radius runs linearly from one to the other along the
//   axis. In object space the ray's first entry into that solid between
//   RayTMin and RayTCurrent is reported (hit kind 0) with the outward
//   surface normal and the entry's place along the axis (0 at knot p, 1 at
//   knot p + 1) as attributes, unless the ray passes the strand there: the
//   transparency belongs to the geometry, so it holds for every ray type
//   and for instances traced as opaque. A ray starting inside reports
//   nothing for the surface it leaves, so rays leaving a strand do not hit
//   it again.
// - sp_closestHit_HairSegment_traceForwardRay (ray type 6): the forward
//   record of gpu/path/scene_kernels.h: the distance, the reported normal in
//   world space, as albedo the diffuse of the instance's material seen by
//   a camera ray (sub-material key the geometry's material id, UV channel 0
//   the strand's root UV, the footprint of the ray's cone), kPreviewAlbedo
//   for an instance without material or whose code resolves to none, times
//   the strand's colour where the geometry carries colours; as emission the
//   strand's incandescence (none without); the material's ID number (0
//   without one). The payload becomes 1.
// - sp_anyHit_HairSegment_traceForwardRay and anyhit_HairSegment_Shadow
//   (run where the instance is not traced as opaque): an instance without
//   material keeps the hit; otherwise where its material, seen by a camera
//   or a shadow ray, has opacity 0 or less the hit is ignored.
// - closestHit_HairSegment_Shadow (ray type 0): word 0 becomes 1, as on
//   triangles.
// - closestHit_HairSegment_Intersection (ray type 1): the query payload of
//   gpu/path/ray_query_kernels.h as triangles fill it, with the place along the
//   segment and 0 in the barycentrics' words; so the query's instance id
//   is the hair's instance, which picking maps to its object.

#include <optional>
#include <string>

#include "gpu/raytracing.h"
#include "gpu/shader_math.h"

namespace gpu::shaders {

// One segment of a strand: its two knots and the radii there.
struct HairSegment {
  float3 start;
  float startRadius = 0;
  float3 end;
  float endRadius = 0;
};

struct HairSegmentHit {
  float t = 0;
  float3 normal;    // unit, outward
  float along = 0;  // the hit's place on the axis: 0 at the start, 1 at the end
};

// The first entry of the ray `origin` + t `direction` into the segment's
// tapered capsule with t in [tMin, tMax]; none when it does not enter there.
std::optional<HairSegmentHit> intersectHairSegment(const HairSegment& segment, const float3& origin,
                                                   const float3& direction, float tMin, float tMax);

// The kernel standing in for a hair-segment export of that name, if any.
std::optional<ShaderExport> hairHitKernel(const std::string& name);

}  // namespace gpu::shaders
