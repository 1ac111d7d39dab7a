#pragma once
// The walking navigation's key bits, the settings and state the scene keeps
// between frames and the clock its timers read: the render core sets the
// keys and settings, the scene's walking steps read and keep them.
#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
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

}  // namespace kldx
