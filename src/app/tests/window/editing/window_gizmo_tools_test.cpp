// The scale and rotate manipulators in the window on a private X display:
// the mouse finds a handle around the selected sphere; a drag of a scale
// handle away from the centre makes the sphere larger without turning it,
// a drag along a rotate ring turns it without resizing it, the sphere
// staying where it is and selected.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "window_gizmo_fixture.h"

namespace {

const KUtils::Vector& gizmoToolColumn(const KUtils::Transform& t, int column) {
  return column == 0 ? t.m.c0 : column == 1 ? t.m.c1 : t.m.c2;
}

KUtils::Vector gizmoToolDirection(const KUtils::Transform& t, int column) {
  const KUtils::Vector& c = gizmoToolColumn(t, column);
  return c * (1.0f / KUtils::length(c));
}

// How a drag changed an object's axes: the most any grew (negative when
// all shrank), the most any length changed and the most any turned.
struct GizmoToolChange {
  float grown = -1e30f;
  float resized = 0.0f;
  float turned = 0.0f;
};

GizmoToolChange gizmoToolChange(const KUtils::Transform& before, const KUtils::Transform& after) {
  GizmoToolChange change;
  for (int column = 0; column < 3; ++column) {
    const float growth = KUtils::length(gizmoToolColumn(after, column)) - KUtils::length(gizmoToolColumn(before, column));
    change.grown = std::max(change.grown, growth);
    change.resized = std::max(change.resized, std::abs(growth));
    change.turned = std::max(change.turned,
                             KUtils::length(gizmoToolDirection(after, column) - gizmoToolDirection(before, column)));
  }
  return change;
}

TEST_F(WindowGizmoTest, DraggingAScaleHandleOutwardsMakesTheSphereLargerInPlace) {
  const QPoint origin = selectSphereWithTool(QStringLiteral("Scale"));
  ASSERT_FALSE(HasFailure());
  const int32_t sphere = sphereObject();
  const std::optional<QPoint> over = handleUnderMouse(origin, [](int32_t handle) { return handle > 0; });
  ASSERT_TRUE(over) << "no handle around " << origin.x() << "," << origin.y();
  const KUtils::Transform before = transformOf(sphere);

  const QPointF outwards = QPointF(*over - origin) / std::hypot((*over - origin).x(), (*over - origin).y());
  dragHandle(*over, *over + (outwards * 60.0).toPoint());

  const KUtils::Transform after = transformOf(sphere);
  EXPECT_LT(KUtils::length(after.offset - before.offset), 1e-3f) << "the sphere left its place";
  const GizmoToolChange change = gizmoToolChange(before, after);
  EXPECT_GT(change.grown, 1e-3f) << "the drag did not make the sphere larger";
  EXPECT_LT(change.turned, 1e-3f) << "a scale turned the sphere";
  EXPECT_EQ(app->editing()->objects().selectedObjects(), std::vector<int32_t>{sphere});
}

// A press on a ring and a drag across the line to the centre, as a ring is
// followed round.
TEST_F(WindowGizmoTest, DraggingARotateRingTurnsTheSphereInPlace) {
  const QPoint origin = selectSphereWithTool(QStringLiteral("Rotate"));
  ASSERT_FALSE(HasFailure());
  const int32_t sphere = sphereObject();
  // The ring about the up axis, seen from a little above as a wide ellipse.
  const std::optional<QPoint> over = handleUnderMouse(origin, [](int32_t handle) { return handle == 9; });
  ASSERT_TRUE(over) << "no ring around " << origin.x() << "," << origin.y();
  const KUtils::Transform before = transformOf(sphere);

  const QPointF outwards = QPointF(*over - origin) / std::hypot((*over - origin).x(), (*over - origin).y());
  const QPointF across(-outwards.y(), outwards.x());
  dragHandle(*over, *over + (across * 60.0).toPoint());
  ASSERT_TRUE(QDir().mkpath(PELLORN_SHOTS_DIR));
  window->grab().save(QString(PELLORN_SHOTS_DIR) + "/window_rotate_gizmo_dragged.png");

  const KUtils::Transform after = transformOf(sphere);
  EXPECT_LT(KUtils::length(after.offset - before.offset), 1e-3f) << "the sphere left its place";
  const GizmoToolChange change = gizmoToolChange(before, after);
  EXPECT_GT(change.turned, 0.05f) << "the drag did not turn the sphere";
  // About the ring's own axis, which keeps its direction.
  EXPECT_LT(KUtils::length(gizmoToolDirection(after, 1) - gizmoToolDirection(before, 1)), 1e-3f)
      << "the sphere turned off the ring's axis";
  EXPECT_LT(change.resized, 1e-3f) << "a rotation resized the sphere";
  EXPECT_EQ(app->editing()->objects().selectedObjects(), std::vector<int32_t>{sphere});
}

}  // namespace
