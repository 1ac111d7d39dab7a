#pragma once
// Walking navigation for the viewport camera: held keys move and turn it,
// and with collisions on it keeps to the ground at eye height, climbs low
// obstacles, stops at high ones and falls under gravity. Here are the
// capsule of the collision queries and the result of one collision query;
// the key bits, settings and state between frames are the walk state's.
#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "kldx/objects/cameras/walk_state.h"
#include "kutils/maths/vector.h"

namespace kldx {

// A collision query's distances before anything is hit.
inline constexpr float kCollisionNoHit = 1e27f;

// The avatar's capsule for one eye: the head's top, the bottom at step
// height above the feet, and the body's bottom (the step bottom unless the
// whole body must collide).
struct CameraCollisionCapsule {
  KUtils::Vector top, stepBottom, bodyBottom;

  // Places the capsule at `eye`, keeping the body bottom's gap below the
  // step bottom.
  void update(const KUtils::Vector& eye, const KUtils::Vector& up, float radius, float bodyOffset) {
    const KUtils::Vector gap = stepBottom - bodyBottom;
    top = eye + up * radius;
    stepBottom = eye - up * bodyOffset;
    bodyBottom = stepBottom - gap;
  }
};

// What a collision query gives back. A sweep fills all of it; a probe the
// room above and the ground below alone (before the head's radius).
struct CollisionResult {
  const void* reference = nullptr;
  int32_t index = 0;
  // Towards the nearest hit around the capsule, and its distance.
  KUtils::Vector towardsHit{kCollisionNoHit, kCollisionNoHit, kCollisionNoHit};
  float hitDistance = kCollisionNoHit;
  // The free distance along the move; the room above the end pose,
  // negative when that pose is not valid; the ground below it.
  float freeDistance = kCollisionNoHit;
  float room = kCollisionNoHit;
  float ground = kCollisionNoHit;
};

// The sizes of one step in scene units: the eye's height above the
// ground, the head's radius, the probe radius, the step height and the
// body's offset below the eye.
struct AvatarSizes {
  float height, radius, probe, step, bodyOffset;
};
AvatarSizes avatarSizes(const CameraNavigation& n, float metresPerUnit);

// What a step's collision move did: the eye it leaves, whether it moved
// the camera, met an obstacle, and swept at all, with its last sweep.
struct CollisionMove {
  KUtils::Vector eye;
  bool moved = false;
  bool hit = false;
  bool swept = false;
  CollisionResult lastSweep;
};

// The collision record's kinds and its 112 bytes for the queries.
inline constexpr int32_t kCollisionSweepKind = 0;
inline constexpr int32_t kCollisionProbeKind = 2;
std::array<uint8_t, 112> collisionRecord(int32_t kind, std::span<const KUtils::Vector, 5> points,
                                         const std::array<float, 4>& values);

// Puts `distance` (when positive) first in `history`, keeping the 32
// newest; true when at least two are held and they grow strictly from the
// newest to the oldest: the ground comes closer.
bool pushGroundDistance(std::vector<float>& history, float distance);

// A vector scaled to unit length when its length is not negligible
// against its largest component; zero stays zero.
KUtils::Vector navigationNormalise(const KUtils::Vector& v);

}  // namespace kldx
