// Walking navigation of the render camera: one step per frame from the held
// keys, with the capsule's collision queries traced on device 0.
#include "camera_collision.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

#include "gpu/path/collision_kernel.h"
#include "gpu/path/ray_query_kernels.h"
#include "kldx/d3d/gpu_resources.h"
#include "kldx/d3d/render_device.h"
#include "kldx/objects/cameras/camera.h"
#include "kldx/scene/frame/scene_constants.h"
#include "kldx/scene/frame/scene_ray_dispatch.h"
#include "kldx/scene/queries/scene_queries.h"
#include "kldx/scene/records/scene_devices.h"
#include "kldx/scene/records/scene_file_settings.h"

namespace kldx {

namespace {

namespace shaders = gpu::shaders;

constexpr UINT kCollisionResultBytes = shaders::kCollisionRows * shaders::kCollisionRowFloats * 4;
// The widths belong to the two query kinds and the height is shared. The height is also the number
// of result rows each column minimum covers.
constexpr int32_t kProbeWidth = 2, kSweepWidth = 35, kCollisionHeight = 32;
constexpr float kCollisionEpsilon = 1e-6f;

// Exactly one of two opposite keys: +1 for `positive`, -1 for `negative`.
float oneOf(uint32_t keys, uint32_t positive, uint32_t negative) {
  const bool plus = (keys & positive) != 0, minus = (keys & negative) != 0;
  return plus == minus ? 0.0f : plus ? 1.0f : -1.0f;
}

// Copies the four bytes out because the vector holds raw bytes, not floats. Row and column are not
// range-checked.
float floatAt(const std::vector<uint8_t>& bytes, size_t row, size_t column) {
  float value = 0.0f;
  std::memcpy(&value, &bytes[(row * shaders::kCollisionRowFloats + column) * 4], 4);
  return value;
}

// Starts from row 0, so the buffer must hold at least one row.
float columnMinimum(const std::vector<uint8_t>& bytes, size_t column, size_t rows) {
  float least = floatAt(bytes, 0, column);
  for (size_t row = 1; row < rows; ++row) least = std::min(least, floatAt(bytes, row, column));
  return least;
}

}  // namespace

// Packs one query at the offsets the shader declares. Each point takes 16 bytes with w set to 1,
// so point 3 starts 48 bytes after the first; bytes not written stay zero. The points carry no
// labels, so their order must match what the shader expects for that kind.
std::array<uint8_t, 112> collisionRecord(int32_t kind, std::span<const KUtils::Vector, 5> points,
                                         const std::array<float, 4>& values) {
  std::array<uint8_t, 112> record{};
  std::memcpy(&record[shaders::kCollisionKindOffset], &kind, 4);
  for (size_t i = 0; i < points.size(); ++i) {
    const float point[] = {points[i].x, points[i].y, points[i].z, 1.0f};
    std::memcpy(&record[shaders::kCollisionPointsOffset + 16 * i], point, sizeof point);
  }
  std::memcpy(&record[shaders::kCollisionValuesOffset], values.data(), sizeof(float) * values.size());
  return record;
}

AvatarSizes avatarSizes(const CameraNavigation& n, float metresPerUnit) {
  const float h = n.avatarHeight / metresPerUnit;
  const float r = h / 18.0f, s = h * n.stepHeightRatio;
  return {h, r, 0.05f * h, s, h - r - s};
}

// Keeps the newest distance first and returns true only if each is strictly smaller than the one
// before it in time. Pushing 4 onto {5, 7} gives true; pushing 5 gives false because equal values
// do not count. A distance of zero or less is not stored, but the existing history is still
// judged.
bool pushGroundDistance(std::vector<float>& history, float distance) {
  if (distance > 0.0f) history.insert(history.begin(), distance);
  if (history.size() > kGroundHistorySize) history.resize(kGroundHistorySize);
  if (history.size() < 2) return false;
  for (size_t i = 1; i < history.size(); ++i) {
    if (!(history[i - 1] < history[i])) return false;
  }
  return true;
}

// Returns a vector unchanged when its length is zero or vanishingly small against its largest
// component, instead of dividing by it. cameraMoveDirection relies on this: with no key held, or
// two opposite ones, its vectors stay zero and it can report that there is no direction.
KUtils::Vector navigationNormalise(const KUtils::Vector& v) {
  const float l = KUtils::length(v);
  const float largest = std::max({std::abs(v.x), std::abs(v.y), std::abs(v.z)});
  return l * 1e18f > largest ? v / l : v;
}

bool SceneWalking::pushGroundDistance(float distance) {
  return kldx::pushGroundDistance(navigation.groundDistances, distance);
}

KUtils::Vector SceneWalking::navigationUp() const {
  return renderCamera_ && renderCamera_->upAxisZ == 1 ? KUtils::Vector{0, 0, 1} : KUtils::Vector{0, 1, 0};
}

// With carry set, the last movement is reused and the keys are ignored. Otherwise the camera must
// exist. Walking takes forward from up and right, which removes the view's tilt: with Y up, a view
// of (0, -0.6, -0.8) gives right (1, 0, 0) and forward (0, 0, -1). Flying keeps the tilt. The
// final normalise stops a diagonal from being faster than a straight step.
bool SceneWalking::cameraMoveDirection(KUtils::Vector& direction, bool carry, bool fly) {
  CameraNavigation& n = navigation;
  if (carry) {
    direction = n.lastMovement;
    if (direction == KUtils::Vector{}) {
      n.lastMovement = {};
      return false;
    }
    return true;
  }
  const uint32_t keys = n.movementKeys;
  const KUtils::Vector view = -renderCamera_->transform.m.c2, up = navigationUp();
  const KUtils::Vector right = navigationNormalise(KUtils::cross(view, up));
  const KUtils::Vector sideways = right * oneOf(keys, kMoveRight, kMoveLeft);
  const KUtils::Vector forward =
      (fly ? view : navigationNormalise(KUtils::cross(up, right))) * oneOf(keys, kMoveForward, kMoveBack);
  direction = navigationNormalise(navigationNormalise(sideways) + navigationNormalise(forward));
  return direction != KUtils::Vector{};
}

// Blocks the CPU until the GPU has finished, so each query costs a full round trip, and a single
// collisionMove can issue four. The constants and the record must be written before the dispatch
// that reads them.
std::vector<uint8_t> SceneWalking::runCollisionQuery(std::span<const uint8_t, 112> record, int32_t width) {
  DispatchConstants c = queries_.prepareRayQuery();
  c.at(shaders::kQueryMode) = shaders::kQueryDistanceProbe;
  gpu_.constants.writeDispatchConstants(c, true);
  gpu_.constants.writeCollisionData(record);
  DispatchDesc desc;
  desc.width = width;
  desc.height = kCollisionHeight;
  desc.devices = {0};
  gpu_.rayDispatch.dispatchRays(desc, kRayGenCollisionSampling, false, {});
  const SceneDeviceResources& r = gpu_.devices.deviceResources[0];
  CommandWrapper& wrapper = *gpu_.devices.devices[0]->directWrapper;
  wrapper.transition(r.colResult, D3D12_RESOURCE_STATE_UNORDERED_ACCESS, D3D12_RESOURCE_STATE_COPY_SOURCE);
  wrapper.list()->CopyBufferRegion(r.colResultReadback.get(), 0, r.colResult.get(), 0, kCollisionResultBytes);
  // Puts the buffer back into the state the next query's transition names as its starting state.
  wrapper.transition(r.colResult, D3D12_RESOURCE_STATE_COPY_SOURCE, D3D12_RESOURCE_STATE_UNORDERED_ACCESS);
  gpu_.constants.copyDispatchConstants(true);
  wrapper.execute();
  // The readback buffer holds this query's rows only once the copy has run, so the wait must
  // precede the read.
  wrapper.waitIdle();
  std::vector<uint8_t> bytes(kCollisionResultBytes);
  readBuffer(bytes.data(), r.colResultReadback, bytes.size());
  return bytes;
}

// Leaves the default result when the GPU side is not ready. A probe has no end point, so the
// second of the five points is zero. Room and ground are each the smallest value over the 32 rows,
// so one near hit is enough to decide them.
void SceneWalking::collisionProbe(CollisionResult& result, const KUtils::Vector& eye, const KUtils::Vector& a,
                                  const KUtils::Vector& b, const KUtils::Vector& c, float probeRadius, float height) {
  result = CollisionResult{};
  if (!gpu_.ready()) return;
  const KUtils::Vector points[] = {eye, {}, b, c, a};
  const std::vector<uint8_t> bytes = runCollisionQuery(
      collisionRecord(kCollisionProbeKind, points,
                      {probeRadius + kCollisionEpsilon, std::max(height + kCollisionEpsilon, 1.0f), 0.0f,
                       std::max(navigation.verticalSpeed + kCollisionEpsilon, 1.0f)}),
      kProbeWidth);
  result.room = columnMinimum(bytes, 3, kCollisionHeight);
  result.ground = columnMinimum(bytes, 7, kCollisionHeight);
}

void SceneWalking::collisionSweep(CollisionResult& result, const KUtils::Vector& start, const KUtils::Vector& end,
                                  const KUtils::Vector& a, const KUtils::Vector& b, const KUtils::Vector& c,
                                  float distance, float probeRadius, float height) {
  result = CollisionResult{};
  if (!gpu_.ready()) return;
  const KUtils::Vector points[] = {start, end, b, c, a};
  const std::vector<uint8_t> bytes = runCollisionQuery(
      collisionRecord(kCollisionSweepKind, points,
                      {distance + kCollisionEpsilon, std::max(probeRadius + kCollisionEpsilon, 1.0f), height,
                       std::max(navigation.verticalSpeed + kCollisionEpsilon, 1.0f)}),
      kSweepWidth);
  // Searches 2 * 32 = 64 rows for the nearest hit. The strict comparison keeps the earliest row
  // when distances tie.
  size_t nearest = 0;
  for (size_t row = 1; row < 2 * kCollisionHeight; ++row) {
    if (floatAt(bytes, row, 3) < floatAt(bytes, nearest, 3)) nearest = row;
  }
  result.towardsHit = {floatAt(bytes, nearest, 0), floatAt(bytes, nearest, 1), floatAt(bytes, nearest, 2)};
  result.hitDistance = floatAt(bytes, nearest, 3);
  result.freeDistance = columnMinimum(bytes, 2, kCollisionHeight);
  result.room = columnMinimum(bytes, 0, kCollisionHeight);
  result.ground = columnMinimum(bytes, 1, kCollisionHeight);
}

// Looks at the floor ahead, sweeps the capsule along the step, and on contact adjusts the position
// and sweeps again. The camera and lastValidPosition are written only if the result is accepted;
// otherwise the returned eye is the one passed in. The direction must be non-zero, which the
// caller ensures through cameraMoveDirection.
CollisionMove SceneWalking::collisionMove(const KUtils::Vector& eye, const KUtils::Vector& direction, float v,
                                          const AvatarSizes& z) {
  CameraNavigation& n = navigation;
  CollisionMove move;
  move.eye = eye;
  if (!n.directionRetry && direction.x == n.lastMovement.x && direction.y == n.lastMovement.y) return move;
  n.directionRetry = true;
  const KUtils::Vector up = navigationUp();
  CameraCollisionCapsule capsule{eye + up * z.radius, eye - up * z.bodyOffset, eye - up * z.bodyOffset};

  const float free = queries_.findNearestHitDistance(eye, capsule.bodyBottom, direction, 16);
  // The floor is probed no farther ahead than the first obstacle: with 3 units free and a step of
  // 5, the test point lies 3 ahead. This affects the test point only, not the step itself.
  const float allowed = std::clamp(free, 0.0f, v);
  const KUtils::Vector placed = eye + direction * allowed;
  capsule.update(placed, up, z.radius, z.bodyOffset);
  CollisionResult probe;
  collisionProbe(probe, placed, direction, up, -up, z.probe, z.height);
  const float ground = probe.ground + z.radius, room = probe.room - z.radius;
  // A low obstacle is stepped onto; anything else meets the whole body.
  const bool stepsOnto = z.height - ground < z.step && z.height - ground < room;
  // With height 180, radius 10 and step 45, ground at 150 means an obstacle of 30, which is
  // stepped onto if there is more than 30 of room, and the bottom stays as it is. Ground at 120
  // means an obstacle of 60, so the bottom is set about 170 below the test point.
  if (!(ground > z.height || stepsOnto)) capsule.bodyBottom = placed - up * (z.height - z.radius - kCollisionEpsilon);

  capsule.update(eye, up, z.radius, z.bodyOffset);
  CollisionResult sweep;
  collisionSweep(sweep, capsule.top, capsule.bodyBottom, direction, up, -up, v, z.probe, z.height);
  move.swept = true;
  KUtils::Vector moved = eye;
  bool accepted = true;
  // The whole step is taken only if the probe radius still fits in front of the capsule
  // afterwards: with a probe of 9 and a step of 5, the hit must be a little over 14 away.
  if (sweep.hitDistance >= z.probe + v + kCollisionEpsilon) {
    moved = eye + direction * v;
  } else {
    if (v > sweep.freeDistance) {
      const KUtils::Vector towards = navigationNormalise(sweep.towardsHit);
      const float q = sweep.hitDistance;
      // Closes the gap to the hit but stops a probe radius short of it: a hit at 12 with a probe
      // of 9 allows just under 3.
      if (q > z.probe) moved = moved + towards * (std::abs(q - z.probe) - kCollisionEpsilon);
      // The vector from the hit point to where free travel would end. The capsule top cancels out,
      // so only the two offsets matter.
      const KUtils::Vector raw = (capsule.top + direction * sweep.freeDistance) - (capsule.top + towards * q);
      const KUtils::Vector flat{raw.x, raw.y, 0.0f};
      const float slideLength = KUtils::length(flat);
      const KUtils::Vector slide = navigationNormalise(flat);
      capsule.update(moved, up, z.radius, z.bodyOffset);
      const float room2 = queries_.findNearestHitDistance(capsule.top, capsule.bodyBottom, slide, 8) - z.probe;
      const float along = std::min(slideLength, room2);
      moved.x += slide.x * along;
      moved.y += slide.y * along;
    } else {
      const KUtils::Vector across{direction.y, -direction.x, direction.z};
      n.debugCapsule = {capsule.top + across * z.probe, capsule.top - across * z.probe};
      moved = moved + direction * v;
    }
    capsule.update(moved, up, z.radius, z.bodyOffset);
    collisionSweep(sweep, capsule.top, capsule.bodyBottom, direction, up, -up, v, z.probe, z.height);
    // Backs out of whatever the adjusted position now touches, by the missing distance: a hit at 7
    // with a probe of 9 moves it back by 2.
    if (z.probe > sweep.hitDistance) {
      moved = moved - navigationNormalise(sweep.towardsHit) * (z.probe - sweep.hitDistance);
    }
    capsule.update(moved, up, z.radius, z.bodyOffset);
    collisionSweep(sweep, capsule.top, capsule.bodyBottom, direction, up, -up, v, z.probe, z.height);
    // A last sweep judges the corrected position. It tolerates a shortfall of 5 percent, so with a
    // probe of 9 a hit nearer than 8.55 refuses the move.
    accepted = !(0.95f * z.probe > sweep.hitDistance);
    move.hit = true;
  }
  move.lastSweep = sweep;
  // A refusal clears the flag, so a later call whose direction matches lastMovement in x and y
  // returns before any query is run.
  n.directionRetry = accepted;
  if (accepted) {
    KUtils::Transform t = renderCamera_->transform;
    t.offset = moved;
    renderCamera_->setTransform(t, true);
    n.lastValidPosition = moved;
    move.eye = moved;
    move.moved = true;
  }
  return move;
}

// Returns true when the step moved or turned the camera. The order matters: movement sets the eye,
// ground following corrects it, and falling works on the corrected position.
bool SceneWalking::updateCameraCollision() {
  CameraNavigation& n = navigation;
  if (!renderCamera_ || !gpu_.ready()) return false;
  const NavigationClock& clock = *navigationClock;
  const uint32_t keys = n.movementKeys, turns = n.rotationKeys;
  // 1. Active navigation collides.
  const bool active = n.collisionsEnabled && (keys & kMoveIgnoreCollisions) == 0;
  // Drops any fall in progress, so switching collisions back on starts without old speed or
  // elapsed time.
  if (!active) {
    n.recheck = false;
    n.falling = false;
    n.fallTimer.restart(clock);
    n.groundTimer.restart(clock);
  }
  // 2.-4. The pose, the sizes and this step's distance.
  KUtils::Vector eye = renderCamera_->transform.offset;
  const AvatarSizes z = avatarSizes(n, settings_.metresPerUnit);
  const KUtils::Vector up = navigationUp();
  const bool moving = keys != 0 || n.falling;
  // A fall does its own ground handling at the end, so it is excluded here. The value is fixed
  // before ground following runs, which may itself start a fall.
  const bool needsCheck = active && !n.falling && (moving || n.recheck || eye != n.referencePosition);
  const float run = (keys & kMoveRun) != 0 ? kRunFactor : 1.0f;
  // The lap is taken on idle frames too, so the first moving frame does not cover the pause before
  // it. A speed of 2 at 0.01 metres per unit over 16000 microseconds gives 3.2 units when walking.
  const float v =
      n.moveSpeed / settings_.metresPerUnit * (static_cast<float>(n.movementTimer.lapMicroseconds(clock)) / 1e6f) * run;

  // 5.-6. Moving.
  bool result = false;
  CollisionMove move;
  move.eye = eye;
  if (moving) {
    KUtils::Vector direction;
    if (!active) {
      // Falling was cleared above, so the direction comes from the keys. A false result needs no
      // handling, because the direction is then zero and only the up and down keys act.
      cameraMoveDirection(direction, n.falling, (keys & kMoveFly) != 0);
      eye = eye + direction * v + up * (oneOf(keys, kMoveUp, kMoveDown) * v);
      KUtils::Transform t = renderCamera_->transform;
      t.offset = eye;
      renderCamera_->setTransform(t, true);
      n.lastMovement = {};
      result = true;
    } else {
      // During a fall the last direction is carried on, so the movement keys do not steer.
      if (cameraMoveDirection(direction, n.falling, false)) move = collisionMove(eye, direction, v, z);
      eye = move.eye;
      result = move.moved;
      // Stored even when the move was refused, because collisionMove compares the next direction
      // with it.
      n.lastMovement = direction;
    }
  } else if (!needsCheck && turns == 0 && !n.falling) {
    // Keeps idle time from counting as turning time when a turn key is next pressed.
    n.rotationTimer.restart(clock);
    return false;
  }

  // 7. Turning.
  if (turns != 0) {
    const auto t = static_cast<float>(n.rotationTimer.lapMilliseconds(clock));
    const float yaw = t * oneOf(turns, kTurnYawPositive, kTurnYawNegative);
    const float pitch = t * oneOf(turns, kTurnPitchPositive, kTurnPitchNegative);
    // A narrow field of view turns more slowly: 20 degrees gives a rate of 0.02, while 50 degrees
    // and above stay at 0.05.
    const float rate = std::min(0.05f, renderCamera_->getEffectiveFovDegrees() / 1000.0f);
    renderCamera_->rotateYawPitch(rate * yaw, rate * pitch);
    if (yaw != 0.0f || pitch != 0.0f) result = true;
  } else {
    n.rotationTimer.restart(clock);
  }
  const auto placeEye = [this](const KUtils::Vector& at) {
    KUtils::Transform t = renderCamera_->transform;
    t.offset = at;
    renderCamera_->setTransform(t, true);
  };

  // 8. What lies above and below.
  float ground = kCollisionNoHit, room = kCollisionNoHit;
  // An accepted move already has room and ground from its last sweep, so the extra probe runs only
  // when the eye was not moved by one.
  if (active && eye != n.referencePosition && !move.moved) {
    CollisionResult probe;
    collisionProbe(probe, eye, {1, 0, 0}, up, -up, z.probe, z.height);
    ground = probe.ground + z.radius;
    room = probe.room - z.radius;
  } else if (move.swept) {
    ground = move.lastSweep.ground;
    room = move.lastSweep.room;
  }
  const bool approaching = pushGroundDistance(ground);

  // 9. Ground following.
  if (needsCheck) {
    const auto t = static_cast<float>(n.groundTimer.lapMilliseconds(clock));
    bool rose = false;
    if (ground > z.height) {
      n.falling = true;
      n.verticalSpeed = 0.0f;
    } else if (ground < z.height) {
      const float gap = z.height - ground;
      if (std::max(room - kCollisionEpsilon, 0.0f) >= gap) {
        // With height 180 and a tolerance of 0.1, a gap of up to 18 is left alone. While the
        // ground keeps getting nearer the tolerance is 0, so any real gap is corrected.
        if (gap <= (approaching ? 0.0f : n.heightTolerance) * z.height) {
          n.recheck = moving;
        } else {
          // Spreads the rise over frames: 16 ms at speed 2 when walking gives 0.32, so a gap of 9
          // closes by 2.88, and recheck asks for the rest next frame. Approaching ground closes
          // the whole gap at once.
          const float f = approaching ? 1.0f : std::min(1.0f, t / 1000.0f * 10.0f * n.moveSpeed * run);
          eye = eye + up * (f * gap);
          rose = true;
          n.recheck = true;
        }
        n.falling = false;
      } else {
        n.recheck = false;
      }
    } else {
      n.recheck = false;
    }
    if (room <= 0.0f) eye = n.lastValidPosition;
    if (rose) {
      placeEye(eye);
      result = true;
      if (move.hit) {
        CameraCollisionCapsule capsule{eye + up * z.radius, eye - up * z.bodyOffset, eye - up * z.bodyOffset};
        CollisionResult check;
        collisionSweep(check, capsule.top, capsule.bodyBottom, -up, up, -up, 0.0f, z.probe, z.height);
        if (check.room < 0.0f) {
          n.verticalSpeed = 0.0f;
          eye = n.lastValidPosition;
        }
      }
    }
  } else {
    n.groundTimer.restart(clock);
  }

  // 10. Falling.
  if (!n.falling) {
    n.fallTimer.restart(clock);
    n.verticalSpeed = 0.0f;
    return result;
  }
  const float seconds = static_cast<float>(n.fallTimer.lapMilliseconds(clock)) / 1000.0f;
  // Uses the speed reached before this frame, so the frame that starts a fall at speed zero does
  // not yet lower the eye.
  float fall = n.verticalSpeed * seconds / settings_.metresPerUnit;
  const float clearance = std::max(ground - z.height, 0.0f);
  if (fall > clearance || (fall > z.height && ground < 2 * z.height)) {
    // Landing stops exactly at standing height: with ground at 184 and height 180, a fall of 10 is
    // cut to 4.
    fall = clearance;
    n.falling = false;
  }
  eye = eye - up * fall;
  n.verticalSpeed = std::clamp(n.gravity * seconds + n.verticalSpeed, -kMaxVerticalSpeed, kMaxVerticalSpeed);
  placeEye(eye);
  return true;
}

}  // namespace kldx
