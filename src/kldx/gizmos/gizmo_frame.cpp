#include "kldx/gizmos/gizmo_frame.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace kldx {

namespace {

// Normalises `v` unless it is too short for its largest component to give a
// direction; false when it was left as it is.
bool normaliseFrameAxis(KUtils::Vector& v) {
  const float len = KUtils::length(v);
  const float largest = std::max({std::fabs(v.x), std::fabs(v.y), std::fabs(v.z)});
  if (!(len * 1e18f > largest)) return false;
  v = v / len;
  return true;
}

}  // namespace

KUtils::Matrix orthonormalAxes(const KUtils::Matrix& m) {
  KUtils::Matrix axes = m;
  if (normaliseFrameAxis(axes.c0)) {
    axes.c1 -= axes.c0 * KUtils::dot(axes.c1, axes.c0);
    if (normaliseFrameAxis(axes.c1)) {
      axes.c2 -= axes.c0 * KUtils::dot(axes.c2, axes.c0) + axes.c1 * KUtils::dot(axes.c2, axes.c1);
      normaliseFrameAxis(axes.c2);
    }
  }
  if (KUtils::determinant(m) < 0.0) axes.c2 = -axes.c2;
  return axes;
}

float pixelSizeAt(float depth, float fovRadians, float orthographicWidth, int viewportWidth) {
  const auto width = static_cast<float>(viewportWidth);
  if (orthographicWidth > 0.0f) return orthographicWidth / width;
  return depth * std::tan(fovRadians / 2.0f) / (width / 2.0f);
}

float wrapToTurn(float angle) {
  constexpr auto kTurn = 2.0f * std::numbers::pi_v<float>;
  // fmod rather than repeated steps: a large angle has no smaller neighbour
  // a turn away, and the steps would never end.
  if (!std::isfinite(angle)) return 0.0f;
  angle = std::fmod(angle, kTurn);
  if (angle < 0.0f) angle += kTurn;
  return angle;
}

}  // namespace kldx
