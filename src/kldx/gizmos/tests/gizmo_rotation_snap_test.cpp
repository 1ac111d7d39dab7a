/*
 * Feeds raw rotation angles to the gizmo manager's snapAngle and checks the snapped total, the
 * changed flag and the turn counter. The fixture owns one manager over a fake scene, and play runs
 * its steps in order on it, because a result depends on the angles that came before. The tables
 * are in degrees, converted to radians for the call and back for the comparison.
 */
#include <gtest/gtest.h>

#include <numbers>
#include <vector>

#include "fake_manipulated_scene.h"
#include "kldx/gizmos/gizmo_manager.h"

namespace {

constexpr float kSnapDegree = std::numbers::pi_v<float> / 180.0f;

struct RotationSnapStep {
  float rawDegrees;
  float snappedDegrees;  // the returned rotation
  bool changed;
  int32_t turns;
};

class GizmoRotationSnapTest : public ::testing::Test {
 protected:
  void enableSnapping(float stepDegrees) {
    kldx::GizmoSettings s;
    s.snapRotationEnabled = 1;
    s.snapRotationValue = stepDegrees;
    manager.setSettings(s);
  }
  void play(const std::vector<RotationSnapStep>& steps) {
    for (const RotationSnapStep& step : steps) {
      bool changed = false;
      const float result = manager.snapAngle(step.rawDegrees * kSnapDegree, changed);
      EXPECT_NEAR(result / kSnapDegree, step.snappedDegrees, 1e-3f) << step.rawDegrees;
      EXPECT_EQ(changed, step.changed) << step.rawDegrees;
      EXPECT_EQ(manager.turnCount, step.turns) << step.rawDegrees;
    }
  }

  kldx_test::FakeManipulatedScene scene;
  kldx::GizmoManager manager{scene};
};

TEST_F(GizmoRotationSnapTest, NoSnappingGivesNoAngle) {
  // Starts as true to show that the call itself resets the flag.
  bool changed = true;
  EXPECT_EQ(manager.snapAngle(1.0f, changed), 0.0f);
  EXPECT_FALSE(changed);
}

TEST_F(GizmoRotationSnapTest, EveryFifteenDegreesGiveOneStep) {
  enableSnapping(5.0f);
  // A step counts from 0.8 of 15 degrees; back through 0 the counter flips.
  play({{11.9f, 0, false, 0}, {12.1f, 5, true, 1}, {20, 5, false, 1}, {27.1f, 10, true, 1}, {-4, 0, true, -1}});
}

TEST_F(GizmoRotationSnapTest, NegativeDragsCountTheirOwnWay) {
  enableSnapping(15.0f);
  play({{-13, -15, true, -1}, {-40, -30, true, -1}, {-44, -45, true, -1}});
  EXPECT_EQ(manager.turnDirection, 0);
}

TEST_F(GizmoRotationSnapTest, ADragPastHalfATurnKeepsGrowing) {
  enableSnapping(15.0f);
  // After 180 the next step needs 180 + 0.8 * 15 = 192 degrees: -179 counts as 181 and changes
  // nothing, while -167 counts as 193 and gives 195.
  play({{170, 165, true, 1},
        {179, 180, true, 1},
        {-179, 180, false, 1},
        {-167, 195, true, 1},
        {-1, 360, true, 1},
        // Past a whole turn the counter moves on.
        {1, 360, true, 2},
        {14, 375, true, 2}});
  EXPECT_EQ(manager.turnDirection, 1);
}

}  // namespace
