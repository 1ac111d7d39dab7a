/*
 * Computes preview transforms for lights and decals from a surface hit, and new settings from
 * wheel turns. Both placement functions pick an axis, snap the hit point in the surface plane,
 * optionally store it as the next grid anchor, shift it along a direction and build a frame around
 * the axis. Nothing is kept between calls: the anchor belongs to the caller.
 */
#include "app/editing/placement/placement_geometry.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr float kPlacementPi = 3.1415927f;
constexpr int kWheelNotch = 120;
constexpr int kOrientModes = 5;

float snappedGridCoordinate(float c, float spacing) {
  const float f = std::fmod(c, spacing);
  if (std::fabs(f) < spacing / 2) return c - f;
  return c - f + std::copysign(spacing, f);
}

// Down and up follow the scene's up axis.
KUtils::Vector lightAimAxis(const PlacementHit& hit, const LightPlacementSettings& settings,
                            const KUtils::Vector& reflected) {
  const KUtils::Vector up = settings.zUp ? KUtils::Vector{0, 0, 1} : KUtils::Vector{0, 1, 0};
  // The result becomes the third column of the light's frame, which is why Down yields the up
  // vector and TowardSurface the normal pointing out of the surface.
  switch (settings.orientMode) {
    case LightOrientMode::Down:
      return up;
    case LightOrientMode::Up:
      return -up;
    case LightOrientMode::TowardSurface:
      return hit.normal;
    case LightOrientMode::AwayFromSurface:
      return -hit.normal;
    case LightOrientMode::TowardReflection:
      break;
  }
  return reflected;
}

}  // namespace

// Uses the larger of two squared lengths as divisor, so an axis along Y or Z does not divide by
// zero: (0,0,1) gives (-1,0,0) and (0,1,0) gives (1,0,0). The result has unit length; the axis
// itself must not be zero.
KUtils::Vector placementTangent(const KUtils::Vector& n) {
  const float xz = n.x * n.x + n.z * n.z;
  const float xy = n.x * n.x + n.y * n.y;
  if (xz > xy) return KUtils::Vector{-n.z, 0, n.x} / std::sqrt(xz);
  return KUtils::Vector{n.y, -n.x, 0} / std::sqrt(xy);
}

void snapToPlacementGrid(KUtils::Vector& point, const KUtils::Vector& anchor, const KUtils::Vector& normal, bool on,
                         float spacing) {
  if (!on || spacing <= 1e-5f) return;
  const KUtils::Vector t = placementTangent(normal);
  const KUtils::Vector b = KUtils::cross(normal, t);
  KUtils::Matrix toBasis{t, b, normal};
  // From here toBasis is the inverse and maps world offsets to grid coordinates. With spacing 10,
  // local (12, 27, 3) becomes (10, 30, 3); a basis that can't be inverted leaves the point alone.
  if (!toBasis.makeInverse()) return;
  const KUtils::Vector local = toBasis * (point - anchor);
  point = anchor + snappedGridCoordinate(local.x, spacing) * t + snappedGridCoordinate(local.y, spacing) * b +
          local.z * normal;
}

// At 90 degrees the first column is -b and the second t. The axis is not normalized here, so its
// length carries over into the second and third columns.
KUtils::Matrix placementFrame(const KUtils::Vector& axis, float degrees) {
  const KUtils::Vector t = placementTangent(axis);
  const KUtils::Vector b = KUtils::cross(axis, t);
  const float radians = degrees * kPlacementPi / 180.0f;
  const float c = std::cos(radians);
  const float s = std::sin(radians);
  return {t * c - b * s, t * s + b * c, axis};
}

KUtils::Transform placeLightAt(const PlacementHit& hit, const LightPlacementSettings& settings,
                               std::optional<float> sphereRadius, KUtils::Vector& anchor, bool commit) {
  // A ray (0,0,-1) on a normal (0,0,1) reflects to (0,0,1).
  const KUtils::Vector reflected = hit.viewRay - 2.0f * KUtils::dot(hit.viewRay, hit.normal) * hit.normal;
  const KUtils::Vector axis = lightAimAxis(hit, settings, reflected);
  const KUtils::Vector offsetDirection =
      settings.orientMode == LightOrientMode::TowardReflection ? reflected : hit.normal;

  KUtils::Vector position = hit.point;
  snapToPlacementGrid(position, anchor, hit.normal, settings.snap.on, settings.snap.spacing);
  // The anchor is taken before the distance and radius are added, otherwise the grid would drift
  // off the surface with each placement.
  if (commit) anchor = position;
  position += offsetDirection * settings.distance;
  if (sphereRadius) position += hit.normal * *sphereRadius;
  return {placementFrame(axis, settings.rotationDegrees), position};
}

KUtils::Transform placeDecalAt(const PlacementHit& hit, const DecalPlacementSettings& settings, float height,
                               KUtils::Vector& anchor, bool commit) {
  const KUtils::Vector axis = settings.screenMode ? -hit.viewRay : hit.normal;
  KUtils::Vector position = hit.point;
  // Snapping follows the surface normal even in screen mode, where the axis is the reversed view
  // ray.
  snapToPlacementGrid(position, anchor, hit.normal, settings.snap.on, settings.snap.spacing);
  if (commit) anchor = position;
  position -= axis * (height / 2);
  return {placementFrame(axis, settings.rotationDegrees), position};
}

// Integer division drops partial notches: 240 gives 2, 60 gives 0.
int wheelNotches(int horizontalDelta, int verticalDelta, bool alt) {
  return (alt ? horizontalDelta : verticalDelta) / kWheelNotch;
}

// Dividing by metersScale turns metres into scene units: at 0.01 a notch is 5 units and the
// minimum is 1.
float wheelLightDistance(float distance, int notches, float metersScale) {
  return std::max(distance + static_cast<float>(notches) * 0.05f / metersScale, 0.01f / metersScale);
}

// The sign alone counts, so three notches still move one mode, and zero steps forward. Adding the
// mode count before the modulo keeps it from going negative: 0 stepped back gives 4.
LightOrientMode wheelLightOrientMode(LightOrientMode mode, int notches) {
  const int step = notches > 0 ? -1 : 1;
  return static_cast<LightOrientMode>((static_cast<int>(mode) + step + kOrientModes) % kOrientModes);
}

float wheelLightSizeGrowth(int notches, float metersScale) {
  return 5.0f * static_cast<float>(notches) * 0.01f / metersScale;
}

// The sign survives fmod: 350 plus 15 gives 5, but 10 minus 15 gives -5, not 355.
float wheelDecalRotation(float degrees, int notches, int stepDegrees) {
  return std::fmod(degrees + static_cast<float>(notches * stepDegrees), 360.0f);
}

// With width 40, length 20 and a growth of 10 the result is 50 by 25. A growth of -40 would bring
// the longer side to zero and is refused.
std::optional<std::pair<float, float>> wheelDecalSize(float width, float length, int notches, int sizeStep) {
  const float g = static_cast<float>(sizeStep * notches);
  if (std::fabs(g) <= 1e-6f) return std::nullopt;
  if (g <= 0 && std::fabs(g) >= std::max(width, length)) return std::nullopt;
  if (width > length) return std::pair{width + g, length / width * (width + g)};
  return std::pair{width / length * (length + g), length + g};
}
