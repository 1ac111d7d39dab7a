// Angle snapping of rotation drags. The raw angle of a drag lies in
// [-pi, pi]; a turn counter unwraps it so a drag can go on past half a turn.
#include <cmath>
#include <numbers>

#include "kldx/gizmos/gizmo_manager.h"

namespace kldx {

namespace {

constexpr double kSnapTurn = 2.0 * std::numbers::pi;
constexpr double kSnapStepDegrees = 15.0;

double turnBase(int32_t turns) {
  if (turns > 0) return (turns - 1) * kSnapTurn;
  if (turns < 0) return (turns + 1) * kSnapTurn;
  return 0.0;
}

// A raw angle seen from the other side of the seam at half a turn.
double seamCorrection(int32_t turns, double angle) {
  if (turns < 0 && angle > 0.0) return -kSnapTurn;
  if (turns > 0 && angle < 0.0) return kSnapTurn;
  return 0.0;
}

// The unwrapped angle in whole 15-degree steps; a step counts from 0.8 of it.
float snapToSteps(double unwrapped) {
  const double degrees = unwrapped * 180.0 / std::numbers::pi;
  double k = std::trunc(degrees / kSnapStepDegrees);
  if (std::fabs(degrees - kSnapStepDegrees * k) / kSnapStepDegrees >= 0.8) k += degrees > 0.0 ? 1.0 : -1.0;
  return static_cast<float>(k * kSnapStepDegrees * std::numbers::pi / 180.0);
}

}  // namespace

float GizmoManager::snapAngle(float angle, bool& changed) {
  changed = false;
  if ((snapFlags & kSnapRotate) == 0) return 0.0f;
  const auto toStepValue = [this](float g) {
    return g / static_cast<float>(kSnapStepDegrees) * snapRotationValue;
  };
  const double x = angle;
  float g = snapToSteps(x + seamCorrection(turnCount, x) + turnBase(turnCount));
  if (g == snappedAngle) return toStepValue(g);

  changed = true;
  if (turnCount == 0) {
    turnCount = g > snappedAngle ? 1 : -1;
  } else if (std::fabs(g - snappedAngle) <= std::numbers::pi_v<float>) {
    snappedAngle = g;
    return toStepValue(g);
  } else if (snappedAngle > g) {
    turnCount = turnCount == -1 ? 1 : turnCount + 1;
  } else {
    turnCount = turnCount == 1 ? -1 : turnCount - 1;
  }
  turnDirection = turnCount < 0 ? 0 : 1;
  g = snapToSteps(x + seamCorrection(turnCount, x) + turnBase(turnCount));
  snappedAngle = g;
  return toStepValue(g);
}

}  // namespace kldx
