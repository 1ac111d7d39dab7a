// Rotation and scale drags of the manipulator: the matrix a drag produced
// since its start, with angle and scale snapping.
#include <algorithm>
#include <cmath>
#include <numbers>
#include <optional>

#include "kldx/gizmos/gizmo_frame.h"
#include "kldx/gizmos/gizmo_manager.h"

namespace kldx {

namespace {

constexpr float kDragPi = std::numbers::pi_v<float>;
// The trackball's and the scale handles' reach in viewport pixels, and the
// mouse travel of one scale snap step.
constexpr float kDragReachPixels = 70.0f;
constexpr float kScaleStepPixels = 50.0f;

// A zero vector comes back unchanged instead of being divided by its zero length.
KUtils::Vector dragUnit(const KUtils::Vector& v) {
  const float l = KUtils::length(v);
  return l > 0.0f ? v / l : v;
}

KUtils::Matrix transposed(const KUtils::Matrix& m) {
  return {{m.c0.x, m.c1.x, m.c2.x}, {m.c0.y, m.c1.y, m.c2.y}, {m.c0.z, m.c1.z, m.c2.z}};
}

// About X, Y or Z by `phi` (the storage order the handles use).
KUtils::Matrix axisRotation(int axis, float phi) {
  // The braces list columns, so these matrices turn by -phi in the right-handed sense;
  // axisAngleRotation turns by +angle.
  const float c = std::cos(phi), s = std::sin(phi);
  switch (axis) {
    case 0:
      return {{1, 0, 0}, {0, c, -s}, {0, s, c}};
    case 1:
      return {{c, 0, s}, {0, 1, 0}, {-s, 0, c}};
    default:
      return {{c, -s, 0}, {s, c, 0}, {0, 0, 1}};
  }
}

// About unit axis `a` by `angle`.
KUtils::Matrix axisAngleRotation(const KUtils::Vector& a, float angle) {
  const float c = std::cos(angle), s = std::sin(angle), t = 1.0f - c;
  return {{t * a.x * a.x + c, t * a.x * a.y + s * a.z, t * a.x * a.z - s * a.y},
          {t * a.x * a.y - s * a.z, t * a.y * a.y + c, t * a.y * a.z + s * a.x},
          {t * a.x * a.z + s * a.y, t * a.y * a.z - s * a.x, t * a.z * a.z + c}};
}

float nearestStep(float v) { return std::round(v); }

}  // namespace

// Gives the whole turn since the drag's start, not the step since the last call. Handles 8 to 10
// turn about a start axis, 11 and 12 work in the view plane; the matrix stays the identity when
// either mouse ray misses that plane.
KUtils::Matrix GizmoManager::rotationDrag(int32_t x, int32_t y, bool& snapped) {
  KUtils::Vector n, r;
  switch (handle) {
    case 8:
      n = startAxes.c0;
      r = -startAxes.c2;
      break;
    case 9:
      n = startAxes.c1;
      r = startAxes.c0;
      break;
    case 10:
      n = startAxes.c2;
      r = startAxes.c0;
      break;
    case 11:
    case 12:
      n = cameraBack;
      r = cameraRight;
      break;
    default:
      return KUtils::Matrix::identity();
  }
  KUtils::Vector h0, h1;
  const bool startHit = intersectMouseRay(startPixel[0], startPixel[1], n, h0);
  const bool atStart = x == startPixel[0] && y == startPixel[1];
  // Only a call at the start pixel sets arcStart, which the later calls build on. acos covers half
  // a turn, so a grab on the far side of r is mirrored: pi/2 becomes 3 pi/2.
  if (startHit && atStart && handle != 12) {
    const KUtils::Vector d0 = dragUnit(h0 - origin);
    float a = std::acos(std::clamp(KUtils::dot(r, d0), -1.0f, 1.0f));
    if (KUtils::dot(d0, KUtils::cross(n, r)) < 0.0f) a = 2.0f * kDragPi - a;
    ringAngle = arcStart = a;
  }
  const KUtils::Matrix camera{cameraRight, cameraUp, cameraBack};
  KUtils::Matrix m = KUtils::Matrix::identity();
  float angle = 0.0f;
  if (startHit && intersectMouseRay(x, y, n, h1)) {
    const KUtils::Vector vs = h0 - origin, vc = h1 - origin;
    if (handle == 12) {
      const float reach = kDragReachPixels * pixelScale.c0.x;
      const auto ballPoint = [&](const KUtils::Vector& v) {
        const KUtils::Vector u = dragUnit(v);
        const float k = reach > 0.0f ? std::clamp(KUtils::length(v) / reach, 0.0f, 1.0f) : 1.0f;
        // The centre maps to (0, 0, 1), towards the camera, and the rim into the view plane. A
        // grab 35 pixels to the right has k = 0.5 and gives (0.5, 0, 0.75) before normalising.
        return dragUnit({KUtils::dot(cameraRight, u) * k, KUtils::dot(cameraUp, u) * k, 1.0f - k * k});
      };
      const KUtils::Vector p0 = ballPoint(vs), p1 = ballPoint(vc);
      const float q = KUtils::dot(p0, p1);
      // Turns under about 2.6 degrees (acos 0.999) leave the identity, which also keeps the zero
      // cross product of equal points from serving as an axis.
      if (q <= 0.999f) {
        angle = std::abs(q) < 1e-6f ? kDragPi / 2 : q < 0.0f ? kDragPi - std::acos(-q) : std::acos(q);
        // The ball points are in camera coordinates, so the turn is carried into world space by
        // the camera matrix and its transpose.
        m = camera * axisAngleRotation(dragUnit(KUtils::cross(p0, p1)), angle) * transposed(camera);
      }
    } else {
      angle = std::acos(std::clamp(KUtils::dot(dragUnit(vs), dragUnit(vc)), -1.0f, 1.0f));
      if (KUtils::dot(vc, KUtils::cross(n, vs)) < 0.0f) angle = -angle;
      const bool snapping = (snapFlags & kSnapRotate) != 0;
      // The direction is settled only within a quarter turn of the start. When the angle jumps
      // from 3.1 to -3.1 half a turn away, the sign change is therefore not taken for a reversal.
      if (!snapping && std::abs(angle) < kDragPi / 2) {
        if (angle < 0.0f && (previousAngle > 0.0f || std::abs(previousAngle) <= 1e-6f)) turnDirection = 0;
        if (angle > 0.0f && (previousAngle < 0.0f || std::abs(previousAngle) <= 1e-6f)) turnDirection = 1;
      }
      if (!snapping) previousAngle = angle;
      bool changed = false;
      const float g = snapAngle(angle, changed);
      snapped = changed;
      // Negated because axisRotation turns the opposite way to its argument.
      const float phi = -(snapping ? g : angle);
      if (phi != 0.0f) {
        m = handle == 11 ? camera * axisRotation(2, phi) * transposed(camera) : axisRotation(handle - 8, phi);
      }
    }
  }
  if (space == 1) {
    if (handle == 11 || handle == 12) {
      // The view handles' matrix is in world space and multiplies from the left; the axis handles'
      // matrix is in the frame's own coordinates and multiplies from the right.
      axes = m * startAxes;
    } else {
      axes = startAxes * m;
      ringAngle = wrapToTurn(arcStart - angle);
    }
  }
  if (handle != 12) {
    // With arcStart 1.0 and angle 0.4, an axis handle in space 1 has ringAngle 0.6 and arcEnd 1.0,
    // as its axes turned along. Where ringAngle is still arcStart, arcEnd is 1.4.
    arcEnd = wrapToTurn(angle + ringAngle);
    updateGlobals();
  }
  return m;
}

KUtils::Matrix GizmoManager::scaleDrag(int32_t x, int32_t y, bool& snapped) {
  KUtils::Vector a1, a2, n, h;
  const bool isAxis = constraintFrame(a1, a2, n);
  // Reset before the ray test, so a miss leaves no factors of an earlier step behind.
  scaleDiagonal = {1, 1, 1};
  if (!intersectMouseRay(x, y, n, h)) return KUtils::Matrix::identity();
  const float s = pixelScale.c0.x;
  float f = 1.0f, steps = 0.0f;
  int kind = 1;
  if (x == startPixel[0] && y == startPixel[1]) {
    // The later steps measure from this offset, so a drag must begin with a call at the start
    // pixel.
    grabOffset = isAxis ? a1 * KUtils::dot(h - origin, a1) : h - origin;
  } else if (handle == 19) {
    f = 1.0f + static_cast<float>(x - startPixel[0]) / kDragReachPixels;
    // 70 pixels to the left would give a factor of 0; it is held 0.001 away so the scale doesn't
    // collapse.
    if (std::abs(f) < 0.001f) f = f < 0.0f ? -0.001f : 0.001f;
    steps = nearestStep(static_cast<float>(x - startPixel[0]) / kScaleStepPixels);
    kind = 3;
  } else if (isAxis) {
    const KUtils::Vector d = a1 * KUtils::dot(h - origin, a1) - grabOffset;
    const float sign = KUtils::dot(grabOffset, d) < 0.0f ? -1.0f : 1.0f;
    // Moving 35 pixels further out than the grab gives 1.5, 35 pixels inwards 0.5.
    f = 1.0f + KUtils::length(d) * sign / (kDragReachPixels * s);
    steps = nearestStep(screenTravelAlongAxis(a1, x, y) / kScaleStepPixels);
  } else {
    const KUtils::Vector d = h - origin;
    const float sign = KUtils::dot(grabOffset, d) < 0.0f ? -1.0f : 1.0f;
    // Here the distances from the origin are compared, and crossing to its other side counts as
    // negative: grabbed at 50 pixels and pulled to 85, the factor is 1.5.
    f = 1.0f + (KUtils::length(d) * sign - KUtils::length(grabOffset)) / (kDragReachPixels * s);
    steps = nearestStep(screenTravelAlongAxis(dragUnit(a1 + a2), x, y) / kScaleStepPixels);
    kind = 2;
  }
  float m = 1.0f;
  const bool snapping = (snapFlags & kSnapScale) != 0;
  if (snapping) {
    const float step = snapScaleValue;
    // Rounds to a multiple of the step itself: step 0.3 and one step of travel give 1.3 / 0.3,
    // rounded to 4, so 1.2.
    m = step * nearestStep((steps * step + 1.0f) / step);
    // Zero is skipped for one step on the side of the last snapped scale.
    if (m == 0.0f) m = snappedScale > 0.0f ? step : -step;
    snapped = m != snappedScale;
    snappedScale = m;
    // The snapped value is the product over the scaled axes, so 4 on a plane handle means 2 per
    // axis. snappedScale is stored before the root, to be compared like with like.
    if (kind == 2) m = std::sqrt(m);
    if (kind == 3) m = std::cbrt(m);
  }
  const auto diagonal = [this](float v) -> KUtils::Vector {
    switch (handle) {
      case 13: return {v, 1, 1};
      case 14: return {1, v, 1};
      case 15: return {1, 1, v};
      case 16: return {v, v, 1};
      case 17: return {v, 1, v};
      case 18: return {1, v, v};
      case 19: return {v, v, v};
      default: return {1, 1, 1};
    }
  };
  // Keeps the unsnapped factors even while snapping; the snapped ones go only into the returned
  // matrix.
  scaleDiagonal = diagonal(f);
  const KUtils::Vector used = snapping ? diagonal(m) : scaleDiagonal;
  return {{used.x, 0, 0}, {0, used.y, 0}, {0, 0, used.z}};
}

// Signed mouse travel since the start, in viewport pixels, along the direction `v` has on screen
// from the origin. Gives 0 without a pick size, with an end behind a perspective camera, or when
// `v` points straight along the view.
float GizmoManager::screenTravelAlongAxis(const KUtils::Vector& v, int32_t x, int32_t y) const {
  if (pickWidth <= 0 || pickHeight <= 0) return 0.0f;
  const float halfWidth = static_cast<float>(pickWidth) / 2.0f, halfHeight = static_cast<float>(pickHeight) / 2.0f;
  // Render pixels of a world point, none behind a perspective camera.
  const auto project = [&](const KUtils::Vector& p) -> std::optional<std::array<float, 2>> {
    const KUtils::Vector d = p - cameraPosition;
    const float across = KUtils::dot(d, cameraRight), upwards = KUtils::dot(d, cameraUp);
    float g = 0.0f;
    if (orthographicWidth > 0.0f) {
      g = orthographicWidth / static_cast<float>(pickWidth);
    } else {
      const float depth = -KUtils::dot(d, cameraBack);
      if (depth <= 0.0f) return std::nullopt;
      g = depth * std::tan(fov / 2.0f) / halfWidth;
    }
    return std::array<float, 2>{halfWidth + across / g, halfHeight - upwards / g};
  };
  const auto a = project(origin), b = project(origin + v);
  if (!a || !b) return 0.0f;
  const float dx = ((*b)[0] - (*a)[0]) * renderScale, dy = ((*b)[1] - (*a)[1]) * renderScale;
  const float l = std::sqrt(dx * dx + dy * dy);
  if (l < 1e-6f) return 0.0f;
  // The mouse position is in pick pixels and is scaled to the viewport first: with a pick width of
  // 960 and a viewport width of 1920, 10 pixels count as 20. The sum is the dot product with the
  // unit screen direction.
  return static_cast<float>(y - startPixel[1]) / static_cast<float>(pickHeight) * static_cast<float>(viewportHeight) *
             (dy / l) +
         static_cast<float>(x - startPixel[0]) / static_cast<float>(pickWidth) * static_cast<float>(viewportWidth) *
             (dx / l);
}

}  // namespace kldx
