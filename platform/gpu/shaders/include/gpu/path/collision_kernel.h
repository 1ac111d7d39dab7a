#pragma once
// The camera-collision sampling export, collisionSampling. It reads the
// scene's binding layout:
//   t0   s_tlas      the top-level structure (query rays, ray type 1)
//   u49  s_colResult rows of 37 floats
//   b48  s_colData   the collision record: the kind (word 0), five points
//                    of four floats from byte 16, four values from byte 96
//   b7   s_control   the dispatch constants: a 0 main content flag (+44,
//                    gpu/path/scene_kernels.h) makes every ray a miss, untraced
// Distances of rays that hit nothing are 3.4028235e38.
//
// Kind 2, a probe (launches x = 0, y < 32 compute row y): points eye, -,
// b, c, a; values probe radius p, height H. With r = H / 18, row y samples
// the point o on the disc of radius p about the eye across b, at angle
// 2 pi y / 32 and radius p ((y mod 4) + 1) / 4 (the disc's first axis is a
// made perpendicular to b). Columns 0-2: o; 3: the distance from o along
// b (the room above the eye); 4-6: c; 7: the distance from o + r c along
// c (the ground below, less r).
//
// Kind 0, a sweep of the capsule from the top T (point 0) to the bottom B
// (point 1) moved by the distance D (value 0) along a; values p (1) and H
// (2); r = H / 18.
// - Rows 0 to 31 (launches x = 0): the point S = T + (B - T) y / 31;
//   column 2: the distance from S along a less p (the free distance of the
//   move); column 3: 3.4028235e38. Row 0 also judges the end pose (the
//   capsule moved by D): column 0 is -1 when the segment from its bottom up
//   to its top hits anything, else the distance from its eye (its top less
//   r b) along b less r; column 1 the distance from its eye along c. Other
//   rows hold 3.4028235e38 there.
// - Rows 32 to 63 (launches x = 1, y = j): from the point
//   T + (B - T) (j mod 4) / 3, a ray along a turned about b by
//   -pi / 2 + pi (j / 4) / 7; columns 0-2 its direction, 3 its distance.
// Every other column is 0.

#include <optional>
#include <string>

#include "gpu/raytracing.h"

namespace gpu::shaders {

inline constexpr UINT kCollisionRowFloats = 37;
inline constexpr UINT kCollisionRows = 128;
inline constexpr UINT kCollisionKindOffset = 0;
inline constexpr UINT kCollisionPointsOffset = 16;
inline constexpr UINT kCollisionValuesOffset = 96;

// The collision export's kernel, for that name only.
std::optional<ShaderExport> collisionKernel(const std::string& name);

}  // namespace gpu::shaders
