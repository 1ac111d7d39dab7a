#pragma once
// The query rays of the scene: rayGenFindDist with the miss and triangle
// closest-hit shaders of ray type 1 (48-byte payload). The ray generation
// reads the scene's binding layout:
//   t0   s_tlas                  the top-level structure
//   u15  s_findClosestHitResult  32 hit records of 16 words
//   u47  s_findClosestHitIIDs    one 32-bit id per pixel
//   u65  s_counters              word 0 hands out pixels
//   b6   s_pfd                   the per-frame record (camera from byte 48)
//   b7   s_control               the dispatch constants (byte offsets below;
//                                 +44 the main content flag, gpu/path/scene_kernels.h)
//
// Word +56 chooses the query:
// - 2, a distance probe (launches 0 to 31): ray k starts on the segment
//   from the origin (+80) to the second point (+96), at the fraction
//   (k mod n) / (n - 1) of it for n = the count word (+60) clamped to 1..32
//   (n = 1: the origin), and runs along the normalised third vector (+112);
//   its record goes to hit record k.
// - otherwise a pixel query: persistent threads take pixels p from counter
//   word 0 up to width x height (+72, +76) of the rectangle from column +64
//   and row +68. Each traces the ray the frame kernel traces through the
//   centre of its render pixel, by the per-frame record's camera of any
//   type (through the lens centre, from the ray's origin); with
//   bit 0 set the instance id hit (-1 for none) goes to id word p, else its
//   record to hit record p (p < 32).
// A hit record (16 words): 0-2 zero; 3-5 the ray direction; 6-8 the hit
// position; 9 the hit distance; 10 the instance id; 11 the instance's index
// in the top level; 12 the primitive index; 13-14 the hit's barycentrics;
// 15 the geometry index. A miss has distance 3.4028235e38, ids -1, -1 and
// primitive 2147483647, and zeros from word 6 on but the distance.
//
// While the main content flag is 0 no query ray is traced: each takes the
// miss record.
//
// The payload (12 words): 0 hit flag, 1 distance, 2 instance id, 3 instance
// index, 4 primitive, 5 geometry, 6-7 barycentrics. miss_Intersection
// clears the hit flag; closestHit_Intersection fills the words.

#include <array>
#include <optional>
#include <string>

#include "gpu/raytracing.h"

namespace gpu::shaders {

// Byte offsets of the query's words in the dispatch constants.
inline constexpr UINT kQueryMode = 56;
inline constexpr UINT kQueryCount = 60;
inline constexpr UINT kQueryFirstColumn = 64;
inline constexpr UINT kQueryFirstRow = 68;
inline constexpr UINT kQueryWidth = 72;
inline constexpr UINT kQueryHeight = 76;
inline constexpr UINT kQueryOrigin = 80;
inline constexpr UINT kQuerySecondPoint = 96;
inline constexpr UINT kQueryThirdVector = 112;
// Query modes of word +56.
inline constexpr UINT kQueryIdsOnly = 1;
inline constexpr UINT kQueryDistanceProbe = 2;

inline constexpr UINT kQueryRecords = 32;
inline constexpr UINT kQueryRecordWords = 16;
inline constexpr float kQueryMissDistance = 3.4028235e38f;

// The distance to the nearest hit of a query ray (ray type 1) from
// `origin` along the unit `direction` in the top level at t0, or
// kQueryMissDistance (untraced while b7's main content flag is 0).
float queryRayDistance(const ShaderCall& c, const std::array<float, 3>& origin,
                       const std::array<float, 3>& direction);

// The kernel standing in for one of the query exports, if it has one.
std::optional<ShaderExport> rayQueryKernel(const std::string& name);

}  // namespace gpu::shaders
