#pragma once
// Walking navigation for the viewport camera: held keys move and turn it,
// and with collisions on it keeps to the ground at eye height, climbs low
// obstacles, stops at high ones and falls under gravity. Here are the key
// bits, the settings and state the scene keeps between frames, the clock
// its timers read, the capsule of the collision queries and the result of
// one collision query.
#include <array>
#include <chrono>
#include <cstdint>
#include <span>
#include <vector>

#include "kutils/maths/vector.h"

namespace kldx {

// Movement key bits.
inline constexpr uint32_t kMoveRight = 1;
inline constexpr uint32_t kMoveLeft = 2;
inline constexpr uint32_t kMoveForward = 4;
inline constexpr uint32_t kMoveBack = 8;
inline constexpr uint32_t kMoveUp = 16;
inline constexpr uint32_t kMoveDown = 32;
inline constexpr uint32_t kMoveRun = 64;
inline constexpr uint32_t kMoveIgnoreCollisions = 128;
inline constexpr uint32_t kMoveFly = 256;
// Rotation key bits.
inline constexpr uint32_t kTurnYawPositive = 1;
inline constexpr uint32_t kTurnYawNegative = 2;
inline constexpr uint32_t kTurnPitchNegative = 4;
inline constexpr uint32_t kTurnPitchPositive = 8;

inline constexpr float kRunFactor = 2.5f;
inline constexpr float kMaxVerticalSpeed = 54.0f;
inline constexpr size_t kGroundHistorySize = 32;
// A collision query's distances before anything is hit.
inline constexpr float kCollisionNoHit = 1e27f;

// Where the navigation timers read the time; tests give one they advance.
class NavigationClock {
 public:
  virtual ~NavigationClock() = default;
  virtual int64_t nowMicroseconds() const = 0;
};

class SteadyNavigationClock final : public NavigationClock {
 public:
  int64_t nowMicroseconds() const override {
    return std::chrono::duration_cast<std::chrono::microseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
  }
};

// Laps of a navigation clock.
class NavigationTimer {
 public:
  // Microseconds since the lap started; a new lap starts now.
  int64_t lapMicroseconds(const NavigationClock& clock) {
    const int64_t now = clock.nowMicroseconds();
    const int64_t lap = started_ ? now - start_ : 0;
    start_ = now;
    started_ = true;
    return lap;
  }
  int64_t lapMilliseconds(const NavigationClock& clock) { return lapMicroseconds(clock) / 1000; }
  void restart(const NavigationClock& clock) { lapMicroseconds(clock); }

 private:
  int64_t start_ = 0;
  bool started_ = false;
};

// The scene's navigation settings (the render core copies the camera
// settings into them) and its state between steps.
struct CameraNavigation {
  bool collisionsEnabled = false;
  float moveSpeed = 2.0f;  // metres per second
  float avatarHeight = 1.8f;  // metres, the eye above the ground
  float stepHeightRatio = 0.3f;
  float heightTolerance = 0.1f;
  float gravity = 9.81f;  // metres per second squared
  // Set by the GUI thread, read once per step.
  uint32_t movementKeys = 0;
  uint32_t rotationKeys = 0;

  bool directionRetry = true;
  bool recheck = false;
  bool falling = false;
  float verticalSpeed = 0.0f;  // metres per second, positive downwards
  NavigationTimer movementTimer, rotationTimer, fallTimer, groundTimer;
  std::array<KUtils::Vector, 2> debugCapsule{};
  // Stays at zero: no step updates it.
  KUtils::Vector referencePosition;
  KUtils::Vector lastMovement;
  KUtils::Vector lastValidPosition;
  // Newest first.
  std::vector<float> groundDistances;

  // The settings that change what standing means ask for a ground check.
  void setCollisions(bool enabled, float height, float tolerance) {
    if (enabled != collisionsEnabled || height != avatarHeight || tolerance != heightTolerance) recheck = true;
    collisionsEnabled = enabled;
    avatarHeight = height;
    heightTolerance = tolerance;
  }
};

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
