#pragma once
// The Velocity element (u27, two floats a pixel): the motion since the
// previous frame, in render pixels, of what a pixel's centre ray sees: its
// pixel point through this frame's camera less the pixel point through the
// previous frame's camera (the per-frame record's second camera record) of
// where it was then: less the hit's own motion over the frame (its
// geometry's vertex velocities). A hit on a moving instance (its record in t18 names a
// moving slot, bytes 140-143) was where the instance's previous record (u19,
// at that slot) puts the hit's object-space point; any other hit, and a ray
// that leaves the scene (taken far along its direction), stayed where it
// is. A point either camera has no pixel for moves by nothing.
#include "gpu/path/camera_rays.h"
#include "gpu/d3d12.h"
#include "gpu/shader_math.h"

namespace gpu {
class Bindings;
}

namespace gpu::shaders {

struct HitIds;

class PathVelocityOutput {
 public:
  static constexpr UINT kVelocity = 27, kPreviousInstances = 19;

  // `current` is the frame's camera, laid out at the render size.
  PathVelocityOutput(const Bindings& b, const CameraRecordView& current);
  bool bound() const { return bound_; }
  // The motion of the point `distance` along the ray from `origin` (a
  // miss: any distance below 0), which `first` hit and which moved by
  // `motion` (world space) over the frame.
  void store(const Bindings& b, UINT64 pixel, const float3& origin, const float3& direction, float distance,
             const HitIds& first, const float3& motion = {}) const;

 private:
  bool bound_ = false;
  CameraRecordView current_;
  CameraRecordView previous_;
};

}  // namespace gpu::shaders
