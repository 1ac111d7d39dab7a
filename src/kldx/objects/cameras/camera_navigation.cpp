// Turning, rolling, orbiting and aiming a camera. Everything works on the
// columns of the camera transform: right, up and back (the view direction
// is minus the back column).

#include <algorithm>
#include <cmath>

#include "camera.h"
#include "camera_values.h"
#include "kldx/objects/object_properties.h"

namespace kldx {

using namespace camera_values;

namespace {

constexpr float kMinPolar = 0.0017453294f;  // 0.1 degrees from the up axis
constexpr float kMaxPolar = 3.139847f;      // 179.9 degrees

// Divides by the length only when the length is meaningful against the components.
KUtils::Vector guardedNormalise(const KUtils::Vector& v) {
  const float largest = std::max({std::abs(v.x), std::abs(v.y), std::abs(v.z)});
  const float length = KUtils::length(v);
  // A zero vector fails this test (0 > 0) and comes back unchanged, so callers never divide by
  // zero here.
  return length * 1e18f > largest ? v / length : v;
}

}  // namespace

// Compares strictly and treats angles near a full turn like angles near zero. A snap angle of 5
// covers rolls below 5 and above 355 degrees in magnitude; a snap angle of 0 covers nothing that
// addRoll can store, not even 0.
bool CameraEx::rollInSnapZone(float roll) const {
  const float snap = number(props.rollSnapAngleDeg);
  return snap > std::abs(roll) || std::abs(roll) > 360.0f - snap;
}

// Rotates right and up within their own plane and leaves the back column alone. Both old columns
// are copied first because each new one needs both. Turning by phi and then by -phi restores them,
// up to rounding.
void CameraEx::turn(float phi) {
  const KUtils::Vector right = transform.m.c0;
  const KUtils::Vector up = transform.m.c1;
  transform.m.c0 = std::cos(phi) * right - std::sin(phi) * up;
  transform.m.c1 = std::sin(phi) * right + std::cos(phi) * up;
}

KUtils::Matrix CameraEx::getRollMatrix() const {
  const float roll = number(props.cumulativeRollAngleDeg);
  // Inside the snap zone the roll is stored but not shown in the columns, so there is nothing to
  // take off.
  if (rollInSnapZone(roll)) return KUtils::Matrix::identity();
  const float theta = -roll * kPi / 180.0f;
  // Element (row i, column j) is m[j] component i.
  return {{std::cos(theta), -std::sin(theta), 0}, {std::sin(theta), std::cos(theta), 0}, {0, 0, 1}};
}

// Inverts turn(-roll): the mix of c0 and c1 here is the transpose of the one used there. The old
// columns are copied because each result reads all three.
void CameraEx::removeRoll(KUtils::Matrix& columns) const {
  const KUtils::Matrix r = getRollMatrix();
  const KUtils::Matrix old = columns;
  const auto element = [&r](int row, int column) {
    const KUtils::Vector& c = r[column];
    return row == 0 ? c.x : row == 1 ? c.y : c.z;
  };
  for (int i = 0; i < 3; ++i) columns[i] = element(i, 0) * old.c0 + element(i, 1) * old.c1 + element(i, 2) * old.c2;
}

void CameraEx::rotateYawPitch(float yaw, float pitch) {
  removeRoll(transform.m);
  const bool zUp = upAxisZ == 1;
  const KUtils::Vector u = getUpAxis();
  KUtils::Vector f = -guardedNormalise(transform.m.c2);
  // Angle from the up axis: 0 is straight up, 90 degrees is level. Rounding can push the dot
  // product just past 1, where acos would return NaN.
  float polar = std::acos(std::clamp(KUtils::dot(f, u), -1.0f, 1.0f));
  const float across = zUp ? f.y : f.z;
  float azimuth = across == 0.0f && f.x == 0.0f ? 0.0f : std::atan2(across, f.x);
  // The azimuth runs from x towards y with z up, but from x towards z with y up, which is the
  // opposite sense seen from above. Flipping the sign makes a positive yaw turn the same way in
  // both.
  azimuth += (zUp ? -yaw : yaw) * kPi / 180.0f;
  // Keeps the view off the up axis, where the cross product with it below would vanish. A level
  // view pitched by 100 degrees stops at 179.9 instead of reaching 190.
  polar = std::clamp(polar + pitch * kPi / 180.0f, kMinPolar, kMaxPolar);
  const float ring = std::sin(polar);
  f = zUp ? KUtils::Vector{std::cos(azimuth) * ring, std::sin(azimuth) * ring, std::cos(polar)}
          : KUtils::Vector{std::cos(azimuth) * ring, std::cos(polar), std::sin(azimuth) * ring};
  f = guardedNormalise(f);
  transform.m.c2 = -f;
  transform.m.c0 = guardedNormalise(KUtils::cross(f, u));
  transform.m.c1 = guardedNormalise(KUtils::cross(transform.m.c0, f));
  const float roll = number(props.cumulativeRollAngleDeg);
  // The columns were rebuilt level, so the whole stored roll is put back, unless it is snapped
  // away.
  if (!rollInSnapZone(roll)) turn(-roll * kPi / 180.0f);
  markChanged();
}

void CameraEx::addRoll(float angle) {
  const float old = number(props.cumulativeRollAngleDeg);
  const bool oldInZone = rollInSnapZone(old);
  // fmod keeps the sign and wraps at a full turn: 350 + 20 is stored as 10.
  props.cumulativeRollAngleDeg->setValue(floatValue(std::fmod(old + angle, 360.0f)));
  const float now = number(props.cumulativeRollAngleDeg);
  if (rollInSnapZone(now)) {
    if (oldInZone) return;
    // Undoes the roll shown before.
    turn((now - angle) * kPi / 180.0f);
  } else {
    // Coming out of the snap zone, the columns show no roll yet and need all of it. With a snap
    // angle of 5, going from 3 to 7 turns by 7, not by the added 4.
    turn(-(oldInZone ? now : angle) * kPi / 180.0f);
  }
  markChanged();
}

void CameraEx::orbit(float yaw, float pitch) {
  const KUtils::Vector d = orbitPivot - cachedPosition;
  // Must be copied before the rotation, since the loop below compares the pivot offset along the
  // old and new columns. A pivot 10 units straight ahead stays 10 units straight ahead.
  const KUtils::Matrix old = transform.m;
  rotateYawPitch(yaw, pitch);
  // Keeps the camera's place relative to the pivot in its own frame.
  for (int i = 0; i < 3; ++i) {
    const KUtils::Vector& c = transform.m[i];
    transform.offset += c * (KUtils::dot(d, c) - KUtils::dot(d, old[i]));
  }
}

void CameraEx::lookAt(const KUtils::Vector& target) {
  const KUtils::Vector toTarget = target - cachedPosition;
  const float distance = KUtils::length(toTarget);
  // Written as a negated comparison so that a NaN distance is refused along with zero.
  if (!(distance > 0.0f) || !std::isfinite(distance)) return;
  const KUtils::Vector d = toTarget / distance;
  const KUtils::Vector side = KUtils::cross(d, getUpAxis());
  // Straight up or down leaves the right vector undefined.
  if (KUtils::length(side) <= 1e-6f) return;
  const KUtils::Vector r = side / KUtils::length(side);
  const KUtils::Vector v = KUtils::cross(r, d) / KUtils::length(KUtils::cross(r, d));
  cachedRight = r;
  cachedUp = v;
  cachedDir = d;
  // The cached vectors set above hold the same frame, with the view direction stored unnegated.
  transform.m = {r, v, -d};
  markChanged();
}

// Returns a copy of the transform without roll and pitch. Turning up and back by the elevation e
// about the right column makes the view horizontal: a camera looking 30 degrees down has e = -30
// degrees and is raised by 30.
KUtils::Transform CameraEx::getLevelTransform() const {
  const float vertical = upAxisZ != 0 ? cachedDir.z : cachedDir.y;
  const float e = std::asin(vertical / KUtils::length(cachedDir));
  KUtils::Matrix columns = transform.m;
  removeRoll(columns);
  const KUtils::Vector c1 = columns.c1;
  const KUtils::Vector c2 = columns.c2;
  columns.c1 = c1 * std::cos(e) - c2 * std::sin(e);
  columns.c2 = c1 * std::sin(e) + c2 * std::cos(e);
  return {columns, transform.offset};
}

KUtils::Vector CameraEx::getHorizontalRight() const {
  return guardedNormalise(KUtils::cross(-transform.m.c2, getUpAxis()));
}

}  // namespace kldx
