// The camera-collision sampling kernel; what it computes is written in
// gpu/path/collision_kernel.h.
#include "gpu/path/collision_kernel.h"

#include <bit>
#include <cmath>
#include <numbers>

#include "gpu/path/ray_query_kernels.h"
#include "gpu/path/scene_kernels.h"
#include "gpu/shader_math.h"
#include "range_types.h"

namespace gpu::shaders {
namespace {

// Register numbers; collisionKernel's binding list says which are shader resources, the output and
// constant buffers.
constexpr UINT kCollisionTopLevel = 0, kCollisionResult = 49, kCollisionData = 48, kCollisionControl = 7;
constexpr int32_t kProbeKind = 2, kSweepKind = 0;
constexpr UINT kCollisionSamples = 32;
constexpr char kCollisionExport[] = "collisionSampling";

// Typed access to one launch's constants and output. It holds references only, so it must not
// outlive the call.
struct CollisionSampling {
  const ShaderCall& c;
  const Bindings& b;

  float3 point(UINT i) const {
    // Points lie 16 bytes apart with the fourth float unread, while the scalars of value() are
    // packed 4 bytes apart.
    const UINT at = kCollisionPointsOffset + 16 * i;
    return {b.constant<float>(kCollisionData, at), b.constant<float>(kCollisionData, at + 4),
            b.constant<float>(kCollisionData, at + 8)};
  }
  float value(UINT i) const { return b.constant<float>(kCollisionData, kCollisionValuesOffset + 4 * i); }
  float distance(const float3& origin, const float3& direction) const {
    return queryRayDistance(c, origin, direction);
  }
  void put(UINT row, UINT column, float v) const {
    // Widened before the multiplication so that the byte offset is computed in 64 bits.
    b.storeWord(kCollisionResult, (UINT64{row} * kCollisionRowFloats + column) * 4, std::bit_cast<UINT32>(v));
  }
  void putVector(UINT row, UINT column, const float3& v) const {
    for (int i = 0; i < 3; ++i) put(row, column + static_cast<UINT>(i), v[i]);
  }
};

// Unit, or `fallback` for a vector without length.
float3 unitOr(const float3& v, const float3& fallback) {
  // The finite test also sends overflowing and NaN lengths to the fallback.
  const float l = length(v);
  return l > 0.0f && std::isfinite(l) ? v * (1.0f / l) : fallback;
}

// `v` turned about the unit axis `k` by `angle` radians.
float3 turnedAbout(const float3& v, const float3& k, float angle) {
  // Rodrigues' rotation formula; it holds only while `k` has unit length.
  const float cosine = std::cos(angle), sine = std::sin(angle);
  return v * cosine + cross(k, v) * sine + k * (dot(k, v) * (1.0f - cosine));
}

// Spreads the rows over a disc across `up`: the angle advances by 1/32 turn a row while the radius
// cycles through four rings. Row 5 lies at 56.25 degrees and, as 5 % 4 + 1 is 2, at half of `p`.
// Each row stores its origin, the distance up, the down direction and the distance down.
void probeRow(const CollisionSampling& s, UINT row) {
  const float3 eye = s.point(0), up = unitOr(s.point(2), {0, 0, 1}), down = unitOr(s.point(3), -up);
  const float p = s.value(0), r = s.value(1) / 18.0f;
  // Only the part of the given vector perpendicular to `up` counts. If nothing is left, a
  // perpendicular is built from the x axis, or y is taken when `up` itself lies along x.
  float3 across = s.point(4) - up * dot(s.point(4), up);
  across = unitOr(across, unitOr(cross(up, {1, 0, 0}), {0, 1, 0}));
  const float3 side = cross(up, across);
  const float angle = 2.0f * std::numbers::pi_v<float> * static_cast<float>(row) / kCollisionSamples;
  const float radius = p * static_cast<float>(row % 4 + 1) / 4.0f;
  const float3 o = eye + (across * std::cos(angle) + side * std::sin(angle)) * radius;
  s.putVector(row, 0, o);
  s.put(row, 3, s.distance(o, up));
  s.putVector(row, 4, down);
  // This ray starts `r` further down than the stored origin, so its distance is counted from
  // there.
  s.put(row, 7, s.distance(o + down * r, down));
}

void sweepMoveRow(const CollisionSampling& s, UINT row) {
  const float3 top = s.point(0), bottom = s.point(1), up = unitOr(s.point(2), {0, 0, 1});
  const float3 down = unitOr(s.point(3), -up), along = unitOr(s.point(4), {0, 0, 0});
  const float travel = s.value(0), p = s.value(1), r = s.value(2) / 18.0f;
  // Dividing by 31 puts row 0 exactly at the top and row 31 exactly at the bottom.
  const float3 sample = top + (bottom - top) * (static_cast<float>(row) / (kCollisionSamples - 1));
  // `along` is zero when no direction was given; the row then reads as a miss instead of tracing a
  // ray without direction.
  s.put(row, 2, length(along) > 0.0f ? s.distance(sample, along) - p : kQueryMissDistance);
  s.put(row, 3, kQueryMissDistance);
  // Columns 0 and 1 describe the end of the move, which is the same for the whole sweep, so only
  // row 0 traces it.
  if (row != 0) {
    s.put(row, 0, kQueryMissDistance);
    s.put(row, 1, kQueryMissDistance);
    return;
  }
  const float3 endTop = top + along * travel, endBottom = bottom + along * travel;
  const float3 endEye = endTop - up * r;
  const float body = length(endTop - endBottom);
  // A hit closer than the body's own length, looking from its bottom to its top, means geometry
  // crosses it at the end position. The length test comes first because it guards the division.
  const bool cut = body > 0.0f && s.distance(endBottom, (endTop - endBottom) * (1.0f / body)) < body;
  // -1 marks a cut body; otherwise this is the room above the top, as the ray starts `r` below it.
  s.put(row, 0, cut ? -1.0f : s.distance(endEye, up) - r);
  s.put(row, 1, s.distance(endEye, down));
}

// Covers four heights by eight directions in a half turn about `up`. For j = 13 the height is 13 %
// 4 = 1, a third of the way down, and the direction is 13 / 4 = 3, at -90 + 3 × 180 / 7, about
// -12.9 degrees from `along`.
void sweepNearestRow(const CollisionSampling& s, UINT j) {
  const float3 top = s.point(0), bottom = s.point(1), up = unitOr(s.point(2), {0, 0, 1});
  const float3 along = unitOr(s.point(4), unitOr(cross(up, {1, 0, 0}), {0, 1, 0}));
  const float3 sample = top + (bottom - top) * (static_cast<float>(j % 4) / 3.0f);
  const float angle = -std::numbers::pi_v<float> / 2 + std::numbers::pi_v<float> * static_cast<float>(j / 4) / 7.0f;
  const float3 direction = unitOr(turnedAbout(along, up, angle), along);
  // Placed after the rows of sweepMoveRow, which the same launch fills from x = 0.
  const UINT row = kCollisionSamples + j;
  s.putVector(row, 0, direction);
  s.put(row, 3, s.distance(sample, direction));
}

void collisionLaunch(const ShaderCall& c) {
  const CollisionSampling s{c, *c.bindings};
  const UINT x = c.launchIndex[0], y = c.launchIndex[1];
  // Keeps larger launches from writing past the rows each kind owns.
  if (y >= kCollisionSamples) return;
  const auto kind = static_cast<int32_t>(s.b.constant<UINT>(kCollisionData, kCollisionKindOffset));
  if (kind == kProbeKind && x == 0) probeRow(s, y);
  if (kind == kSweepKind && x == 0) sweepMoveRow(s, y);
  if (kind == kSweepKind && x == 1) sweepNearestRow(s, y);
}

}  // namespace

std::optional<ShaderExport> collisionKernel(const std::string& name) {
  if (name != kCollisionExport) return std::nullopt;
  return rayGeneration(kCollisionExport,
                       {{kSrv, kCollisionTopLevel}, {kUav, kCollisionResult}, {kCbv, kCollisionData}, {kCbv, kCollisionControl}},
                       collisionLaunch);
}

}  // namespace gpu::shaders
