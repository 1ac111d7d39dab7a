#pragma once
// Lights sampled and seen by their own shapes: spheres by the cone of
// directions they fill from the shading point, discs by the circle inside
// their rectangle, the sun by the cone of its angular radius. Record
// blocks are byte offsets of gpu/lights/light_sampling.h's LightRecord.
//
// - sphere (kind 8, block 132 its radius r): from a point at distance D
//   from its centre the sphere fills the cone of half angle asin(r / D); a
//   direction uniform in that solid angle Ω = 2 pi (1 - cos) meets the
//   sphere at its near side; value = emission Ω over the pick probability.
//   A point inside the sphere gets nothing.
// - disc (kind 7 with flag bit 21): a point uniform on the circle inscribed
//   in its rectangle (corners at blocks 148 and on), of area pi / 4 of the
//   rectangle's, read as the rectangle would be there (its texture, its
//   directional lobe); a ray meeting its rectangle outside the circle
//   passes on, for camera and shadow rays alike.
// - sun (kind 10): block 132 the cosine c of its angular radius, 136
//   1 / (1 - c) or -1 for a sun taken as a point; 148-180 its frame's rows
//   (tangent, bitangent, direction). A direction uniform in the cone of
//   cosine c about the sun's direction, with the emission (its irradiance)
//   over the pick probability; a point sun gives its direction alone. A ray
//   that leaves the scene within the cone sees the sun's radiance (blocks
//   184-192) unless the sun is invisible or a point (flag bit 8).

#include <optional>
#include <vector>

#include "gpu/lights/light_sampling.h"
#include "gpu/raytracing.h"

namespace gpu::shaders {

// The register of the scene's light list (t16).
inline constexpr UINT kSceneLightsRegister = 16;

// Whether the record is a rectangle light shaped as a disc.
bool isDiscLight(const LightRecord& light);

// The point of the rectangle's unit square, (0, 0) at its corner "minus u
// minus v", that (u1, u2) picks uniformly on the disc inscribed in it.
float2 discSquarePoint(float u1, float u2);

// Whether `point` on a disc light's rectangle lies outside its circle;
// false for other lights.
bool outsideDisc(const LightRecord& light, const float3& point);

// A sphere light's sample towards `point` through the cone it fills there,
// `emission` the record's already divided by the pick probability.
std::optional<LightContribution> sphereConeSample(const LightRecord& light, const float3& emission,
                                                  const float3& point, float u1, float u2);

// The sun's sample: a direction in the cone of its disc.
std::optional<LightContribution> sunDiscSample(const LightRecord& light, const float3& emission, float u1, float u2);

// Whether the record is a sun's.
bool isSunLight(const LightRecord& light);

// The radiance of a visible sun's disc along `direction` (unit), none
// outside it and for other lights.
float3 sunDiscRadiance(const LightRecord& light, const float3& direction);

// The density per solid angle with which the light's own sample (once it
// is picked) draws unit `direction` from `point` onto its body at
// `distance`: a rectangle's or disc's area, a sphere's cone. 0 for lights
// whose body bounces do not weigh against their samples: other kinds,
// invisible lights and portals, whose bodies no bounce sees as the light,
// and lights whose diffuse or specular contribution is not whole, whose
// samples the surface's lobes take apart.
float lightBodyDensity(const LightRecord& light, const float3& point, const float3& direction, float distance);

// Whether a ray's hit on a light's body instance (`flags` its instance
// flags) lies off the light's shape, so that the ray passes on: the
// corners of a disc's rectangle. Reads the light list bound at t16.
bool passesLightBody(const ShaderCall& call, uint32_t flags);
// The registers an any-hit reads that cuts out materials and light shapes:
// the material hit's, the light list and the face visibility lists.
std::vector<KernelBinding> lightBodyHitBindings();

}  // namespace gpu::shaders
