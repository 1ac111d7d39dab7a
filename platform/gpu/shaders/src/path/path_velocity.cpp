/*
 * Writes a pixel's screen motion: where the current camera sees the centre ray's point, minus
 * where the previous frame's camera saw that same surface point. The constructor reads the
 * previous camera only when the velocity output is bound, so store relies on its caller checking
 * bound() first. There the hit's own motion comes off the point, previousPosition undoes the
 * instance's movement, and cameraPixel projects both points.
 */
#include "gpu/path/path_velocity.h"

#include <array>
#include <bit>
#include <optional>

#include "gpu/kernels.h"
#include "gpu/path/material_hit.h"
#include "gpu/path/path_elements.h"
#include "gpu/path/path_masks.h"
#include "gpu/path/shadow_kernels.h"

namespace gpu::shaders {
namespace {

constexpr UINT kInstanceInverseOffset = 48, kInstanceMovingSlotOffset = 140;
// The previous camera follows the current one in the per-frame record.
constexpr UINT kPerFramePreviousCameraOffset = kPerFrameCameraOffset + kCameraRecordBytes;
// How far a ray that leaves the scene is followed.
constexpr float kMissDistance = 1e6f;

using Matrix = std::array<float, 12>;

// A point through an instance record's matrix: four columns of three.
float3 transformed(const Matrix& m, const float3& p) {
  return {m[0] * p.x + m[3] * p.y + m[6] * p.z + m[9], m[1] * p.x + m[4] * p.y + m[7] * p.z + m[10],
          m[2] * p.x + m[5] * p.y + m[8] * p.z + m[11]};
}

// Where the first hit's instance put `point` in the previous frame.
float3 previousPosition(const Bindings& b, const float3& point, const HitIds& first) {
  if (!first.hit) return point;
  // Both tables hold one record an element.
  if (first.instance >= b.bufferElements(kSrv, kInstanceRecordsRegister)) return point;
  const UINT64 record = UINT64{first.instance} * kInstanceRecordSize;
  const auto slot = static_cast<INT>(b.loadWord(kSrv, kInstanceRecordsRegister, record + kInstanceMovingSlotOffset));
  // A negative slot or one past the table leaves the point where it is, so the instance's movement
  // adds nothing to the velocity.
  if (slot < 0 || static_cast<UINT64>(slot) >= b.bufferElements(kUav, PathVelocityOutput::kPreviousInstances)) {
    return point;
  }
  const UINT64 previous = UINT64{static_cast<UINT>(slot)} * kInstanceRecordSize;
  Matrix inverse{}, before{};
  for (UINT k = 0; k < 12; ++k) {
    inverse[k] = std::bit_cast<float>(b.loadWord(kSrv, kInstanceRecordsRegister, record + kInstanceInverseOffset + 4 * k));
    before[k] = std::bit_cast<float>(b.loadWord(kUav, PathVelocityOutput::kPreviousInstances, previous + 4 * k));
  }
  // The inverse must come first: it takes the world point into the instance's space, and the
  // previous matrix then places it in last frame's world.
  return transformed(before, transformed(inverse, point));
}

}  // namespace

PathVelocityOutput::PathVelocityOutput(const Bindings& b, const CameraRecordView& current)
    : bound_(outputBound(b, kVelocity)), current_(current) {
  if (!bound_) return;
  previous_ = cameraRecordView(
      b.constant<std::array<std::byte, kCameraRecordBytes>>(kPerFrameRecordRegister, kPerFramePreviousCameraOffset));
  // Both projections must share one pixel grid, or a change of render size would read as motion.
  previous_.width = current.width;
  previous_.height = current.height;
}

void PathVelocityOutput::store(const Bindings& b, UINT64 pixel, const float3& origin, const float3& direction,
                               float distance, const HitIds& first, const float3& motion) const {
  // A negative distance means a miss; the far point still shifts on screen when the camera turns.
  const float3 point = origin + direction * (distance < 0 ? kMissDistance : distance);
  const std::optional<float2> now = cameraPixel(current_, point);
  const float3 moved = first.hit ? point - motion : point;
  const std::optional<float2> before = cameraPixel(previous_, previousPosition(b, moved, first));
  // Zero when either camera cannot project its point; otherwise x 105.5 now and 100.5 before
  // stores 5.
  const float2 pixels = now && before ? *now - *before : float2{};
  b.store(kVelocity, pixel, std::array<float, 2>{pixels.x, pixels.y});
}

}  // namespace gpu::shaders
