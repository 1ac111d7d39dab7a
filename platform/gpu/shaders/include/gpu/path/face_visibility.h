#pragma once
// Triangles an instance hides: an instance whose flags word has bit 31 set
// carries, at byte 144 of its record, the offset of its list in the scene's
// face visibility table (t145). The list holds 32-bit words; triangle m is
// shown when bit (31 - m mod 32) of word m / 32 is set, the first triangle
// in the most significant bit. The list numbers the triangles of all the
// instance's geometries one after another: a hit's m is its geometry's
// first number (constant 108 of the geometry's table) plus the triangle
// the hit primitive is, or was refined from. Such instances are never
// opaque, so their any-hit shaders run and drop hits on hidden triangles.
#include <cstdint>

#include "gpu/raytracing.h"

namespace gpu::shaders {

inline constexpr UINT kFaceVisibilityListsRegister = 145;
inline constexpr uint32_t kFaceVisibilityFlag = 0x80000000u;
// The byte of the instance record holding the list's offset.
inline constexpr UINT64 kFaceVisibilityOffset = 144;
// The constant of a geometry's table numbering its first triangle.
inline constexpr UINT kGeometryFirstTriangle = 108;

// Whether the hit triangle is one its instance hides; false for an
// instance without a list.
bool hitFaceHidden(const ShaderCall& call, uint32_t instanceFlags);

}  // namespace gpu::shaders
