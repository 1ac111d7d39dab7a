#pragma once
// What a triangle hit group reads to evaluate the hit instance's material:
// the instance's flags word (t18, space 0), the scene's animation time
// (b6) and the hit's record for gpu/graph/material_eval.h from the geometry's
// table (space 1): its constants
// (b0), face material ids (t1), interleaved vertices (t2: position, normal
// when the constants say so, then the default UV), triangles (t3) and data
// channels (t20-27, UV sets by channel index), blended by the barycentrics;
// a refined geometry's refined vertices (t8: position, packed normal, then
// a subdivision's UV or the variable tessellation's place on the source
// triangle, where the hit's coordinates and channels are read).

#include <array>
#include <cstdint>
#include <vector>

#include "gpu/graph/material_eval.h"
#include "gpu/raytracing.h"
#include "gpu/shader_math.h"

namespace gpu::shaders {

// Of an instance's flags word: the material code (index and tag bits), and
// the bit of an instance without material.
inline constexpr uint32_t kInstanceMaterialCodeBits = 0x07ffffff;
inline constexpr uint32_t kInstanceNoMaterial = 0x1000000;
// A light's body: the low 24 bits index the light list, unless the
// no-material bit says it has no index.
inline constexpr uint32_t kInstanceLight = 0x8000000;
inline constexpr uint32_t kInstanceLightIndexBits = 0xffffff;

// The per-frame record (b6), and the byte of the scene's animation time
// in seconds in it.
inline constexpr UINT kPerFrameRecordRegister = 6;
inline constexpr UINT kPerFrameRecordTime = 44;

// A geometry's constants (b0 of its table) that lay out its vertices:
// floats per vertex, whether a normal follows the position, and the default
// UV's components, which follow the normal, or the position without one.
inline constexpr UINT kGeometryFloatsPerVertex = 36, kGeometryHasNormal = 40, kGeometryUvComponents = 48;
// The geometry's dyadic refinement level (above 0 for a refined geometry).
// The geometry's refinement: 0 none, L = 1 to 15 dyadic subdivision in L
// passes, -n a uniform tessellation of n segments an edge, or
// kAdaptiveTessellationLevel for a count per triangle.
inline constexpr UINT kGeometrySubdivisionLevel = 32;
inline constexpr int32_t kAdaptiveTessellationLevel = -9999;
constexpr UINT64 vertexUvOffset(bool hasNormal) { return hasNormal ? 6 : 3; }

// The scene's animation time from the bound per-frame record.
float sceneAnimationTime(const Bindings& bindings);

// The flags word of the hit instance.
uint32_t hitInstanceFlags(const ShaderCall& call);

// The triangle of the hit geometry's own list that the hit primitive is,
// or that a refined geometry's primitive was refined from (an adaptive
// tessellation's from the first refined triangles of its tessellation
// table, t9 of the geometry's space).
UINT hitSourceTriangle(const ShaderCall& call);
// The hit as the material evaluation sees it for a ray of `rayType`: its
// keys (code, face side, ray type, time, sub-material key), then its
// coordinates (UVs and texture densities).
MaterialHit materialHitOf(const ShaderCall& call, uint32_t flags, uint32_t rayType);
MaterialHit materialHitKeysOf(const ShaderCall& call, uint32_t flags, uint32_t rayType);
void addHitCoordinates(const ShaderCall& call, MaterialHit& hit);
// The hit's default texture coordinates (channel 0) alone; (0, 0) when its
// geometry has none.
std::array<float, 2> hitDefaultUV(const ShaderCall& call);
// The hit's shading normal: the geometry's vertex normals (when its
// constants say it has them) blended by the barycentrics, in world space
// and of unit length; zero for a geometry without normals, which stays
// faceted.
float3 hitShadingNormal(const ShaderCall& call);

// How far the hit point moves over a frame (the geometry's vertex
// velocities blended, in world space); zero for geometry without them.
float3 hitMotion(const ShaderCall& call);
// The object-space corners of the triangle the ray hit, as traced (a
// refined geometry's refined triangle).
std::array<float3, 3> hitTrianglePositions(const ShaderCall& call);
// The unit normal a normal map's tangent-frame normal `tangentNormal`
// stands for at the hit: in the frame of the unit shading normal `n`, its
// tangent along the default UV channel's u on the triangle and bitangent
// on the side of its v (any frame around `n` where the geometry has no
// UVs or they are degenerate); `n` where the result is not finite.
float3 normalMappedNormal(const ShaderCall& call, const float3& n, const std::array<float, 3>& tangentNormal);
// The unit normal of the surface at the hit moved along unit normal `n` by
// heights of gradient `heightGradient` (scene units per unit of the default
// UV channel's u and v): n + (h_u (n x dp/dv) - h_v (n x dp/du)) / |dp/du x
// dp/dv| normalised, dp/du and dp/dv the triangle's world position per unit
// of UV; `n` where the geometry has no UVs or they are degenerate.
float3 bumpedNormal(const ShaderCall& call, const float3& n, const std::array<float, 2>& heightGradient);
// Whether a hit of opacity `opacity` is cut out for the ray: always at 0
// or less, never at 1 or more, and in between with probability 1 -
// opacity, decided by a hash of the ray (origin, direction) and the hit
// primitive, so the same ray decides alike however often it is traced.
bool cutOut(const ShaderCall& call, float opacity);
// The bound material tables' record counts.
MaterialTableSizes boundMaterialTableSizes(const Bindings& bindings);
// The registers the three above read.
const std::vector<KernelBinding>& materialHitBindings();

}  // namespace gpu::shaders
