// The scale manipulator in the window on a private X display: the mouse
// finds a handle around the selected sphere, and a drag of it away from the
// centre makes the sphere larger without turning it, the sphere staying
// where it is and selected.
#include <gtest/gtest.h>

#include <algorithm>

#include "window_gizmo_fixture.h"

namespace {

const KUtils::Vector& gizmoToolColumn(const KUtils::Transform& t, int column) {
  return column == 0 ? t.m.c0 : column == 1 ? t.m.c1 : t.m.c2;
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
  float grown = 0.0f;
  float turned = 0.0f;
  for (int column = 0; column < 3; ++column) {
    const KUtils::Vector& a = gizmoToolColumn(after, column);
    const KUtils::Vector& b = gizmoToolColumn(before, column);
    grown = std::max(grown, KUtils::length(a) - KUtils::length(b));
    turned = std::max(turned, KUtils::length(a * (1.0f / KUtils::length(a)) - b * (1.0f / KUtils::length(b))));
  }
  EXPECT_GT(grown, 1e-3f) << "the drag did not make the sphere larger";
  EXPECT_LT(turned, 1e-3f) << "a scale turned the sphere";
  EXPECT_EQ(app->editing()->objects().selectedObjects(), std::vector<int32_t>{sphere});
}

}  // namespace
