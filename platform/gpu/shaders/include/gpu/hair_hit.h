#pragma once
// The hair-segment hit groups: the segment intersection and the hits of
// forward and shadow rays. A hair geometry is one box per segment and one
// tip box per strand; its table (space 1) holds:
//   b0   the geometry's constants: the hair's material id at byte 60
//   t12  positions and directions, two float3 per primitive: the knot's
//        position, then a vector whose length is the strand's radius there
//   t13  segment to strand: the strand of every primitive
//   t14  strand to first segment: each strand's first primitive, then the
//        primitive count
//   t16  strand UVWs, one float3 a strand (may be absent)
// and the instance records, material tables and textures of space 0 as the
// triangle hit groups read them (gpu/material_hit.h).
//
// What each computes:
// - hairSegmentIntersection: primitive p of strand s is the segment from
//   knot p to knot p + 1 unless p + 1 is s's end (the first-segment entry
//   of s + 1), which makes p the tip box, never hit. The segment is a
//   tapered capsule: the spheres around both knots with their radii, joined
//   by the tube whose radius runs linearly from one to the other along the
//   axis. In object space the ray's first entry into that solid between
//   RayTMin and RayTCurrent is reported (hit kind 0) with the outward
//   surface normal as attributes; a ray starting inside reports nothing
//   for the surface it leaves, so rays leaving a strand do not hit it again.
// - sp_closestHit_HairSegment_traceForwardRay (ray type 6): the forward
//   record of gpu/scene_kernels.h: the distance, the reported normal in
//   world space, as albedo the diffuse of the instance's material seen by
//   a camera ray (sub-material key the geometry's material id, UV channel 0
//   the strand's root UV, the footprint of the ray's cone), kPreviewAlbedo
//   for an instance without material or whose code resolves to none; hair
//   emits nothing. The payload becomes 1.
// - closestHit_HairSegment_Shadow (ray type 0): word 0 becomes 1, as on
//   triangles.
// - anyhit_HairSegment_Shadow: an instance without material keeps the hit;
//   otherwise where its material seen by a shadow ray has opacity 0 or less
//   the hit is ignored.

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
  float3 normal;  // unit, outward
};

// The first entry of the ray `origin` + t `direction` into the segment's
// tapered capsule with t in [tMin, tMax]; none when it does not enter there.
std::optional<HairSegmentHit> intersectHairSegment(const HairSegment& segment, const float3& origin,
                                                   const float3& direction, float tMin, float tMax);

// The kernel standing in for a hair-segment export of that name, if any.
std::optional<ShaderExport> hairHitKernel(const std::string& name);

}  // namespace gpu::shaders
