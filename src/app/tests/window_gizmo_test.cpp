// The move gizmo in the window on a private X display: the mouse over an
// arrow of the manipulator takes that arrow, a press grabs it and a drag
// moves the selected sphere along it, which stays selected.
#include <gtest/gtest.h>

#include "window_gizmo_fixture.h"

namespace {

TEST_F(WindowGizmoTest, DraggingAMoveArrowMovesTheSphereWhichStaysSelected) {
  const QPoint origin = selectSphereWithTool(QStringLiteral("Move"));
  ASSERT_FALSE(HasFailure());
  const int32_t sphere = sphereObject();
  const std::optional<QPoint> arrow = handleUnderMouse(origin);
  ASSERT_TRUE(arrow) << "no arrow around " << origin.x() << "," << origin.y();
  const int32_t handle = manipulator().handle;
  ASSERT_TRUE(QDir().mkpath(PELLORN_SHOTS_DIR));
  runFor(200);
  window->grab().save(QString(PELLORN_SHOTS_DIR) + "/window_move_gizmo_hover.png");

  const KUtils::Vector before = placeOf(sphere);
  // Further out along the arrow, 60 pixels.
  const QPointF outwards = QPointF(*arrow - origin) / std::hypot((*arrow - origin).x(), (*arrow - origin).y());
  const QPoint away = *arrow + (outwards * 60.0).toPoint();
  dragHandle(*arrow, away);
  window->grab().save(QString(PELLORN_SHOTS_DIR) + "/window_move_gizmo_dragged.png");

  const KUtils::Vector after = placeOf(sphere);
  const KUtils::Vector moved = after - before;
  EXPECT_GT(KUtils::length(moved), 1e-3f) << "the drag did not move the sphere";
  // Along the arrow's axis only.
  const float along[3] = {moved.x, moved.y, moved.z};
  for (int axis = 0; axis < 3; ++axis) {
    if (axis == handle - 1) continue;
    EXPECT_NEAR(along[axis], 0.0f, 1e-3f) << "axis " << axis << " of handle " << handle;
  }
  const std::vector<int32_t> selected = app->editing()->objects().selectedObjects();
  EXPECT_EQ(selected, std::vector<int32_t>{sphere}) << "the press deselected the sphere";
}

}  // namespace
