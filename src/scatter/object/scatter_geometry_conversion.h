#pragma once
// The scene's geometry as the scatter engine reads it: a top-level
// instance's triangles with normals, tangents and two texture-coordinate
// channels (0 planar over the geometry's box, 1 the geometry's own), and
// polyline runs as two-point segments, all in the engine's frame.
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <vector>

#include "kldx/scene/objects/scatter_object_kind.h"
#include "scatter/engine/engine_records.h"
#include "scatter/engine/spline_scatter.h"
#include "scatter/object/scatter_axis_swap.h"

namespace kldx {

inline Harnel::Dir toDir(const KUtils::Vector& v) { return {v.x, v.y, v.z}; }

// Values of "targets_tangent_mode".
inline constexpr int32_t kTangentsUvIndependent = 0;
inline constexpr int32_t kTangentsLegacy = 1000;

struct ScatterGatherContext {
  ScatterAxisSwap swap;
  int32_t tangentMode = kTangentsLegacy;
  bool planarMapping = false;
};

// The rectangle of mapping coordinates a texture bake covers, grown by the
// targets' coordinates.
struct ScatterBakeRect {
  float minU = 3.4028235e38f, maxU = -3.4028235e38f;
  float minV = 3.4028235e38f, maxV = -3.4028235e38f;
  bool grown() const { return minU <= maxU; }
};

// The instance's triangles through S (or S·extra), appended to `out`.
void collectInstanceTriangles(const ScatterGatherContext& context, const ScatterInstanceMesh& mesh,
                              const std::optional<Harnel::AffineTm>& extra, std::vector<Harnel::Scatter::Triangle>& out,
                              ScatterBakeRect* request);

// Segments i = (points[first + i], points[first + i + 1]) for i below
// count - 1, mapped by S; none when count is below 2 or runs past `points`.
std::vector<Harnel::Scatter::SplineSegmentPoints> buildSegments(const ScatterAxisSwap& swap,
                                                                std::span<const KUtils::Vector> points,
                                                                int32_t count, int32_t first);

// The polygon points[first] .. points[first + count - 1] projected across
// `axis` (0 keeps (z, y), 1 (x, z), 2 (x, y)), mirrored first when
// `normaliseWinding` is set and it turns counter-clockwise, cut into
// triangles and put back on the plane through the origin across the axis,
// then mapped by S. An outline that does not end at its start is closed.
// None for a self-intersecting outline or a run past `points`.
std::vector<Harnel::Scatter::Triangle> triangulatePolygon(std::span<const KUtils::Vector> points, int32_t count,
                                                          int32_t first, bool normaliseWinding,
                                                          const ScatterAxisSwap& swap, int32_t axis);

// The triangle mask of a partly visible copy: bit (31 - m mod 32) of word
// m / 32 set for every visible triangle m, the first triangle in the most
// significant bit; empty when no triangle is visible.
std::vector<uint32_t> visibleTriangleMask(int32_t triangles, const std::function<bool(int32_t)>& visible);

}  // namespace kldx
