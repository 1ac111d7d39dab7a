// The move gizmo in the window on a private X display: the mouse over an
// arrow of the manipulator takes that arrow, a press grabs it and a drag
// moves the selected sphere along it, which stays selected.
#include <gtest/gtest.h>

#include <QMouseEvent>

#include <cmath>
#include <optional>
#include <string>

#include "app/app_editing_session.h"
#include "app/core_viewport_rendering.h"
#include "gui/widgets/viewport_widget.h"
#include "kldx/core_editing.h"
#include "kldx/hub/tirsel_core.h"
#include "kldx/scene/scene.h"
#include "kldx/scene/scene_rendering.h"
#include "kldx/scene_editing.h"
#include "test_paths.h"
#include "window_app_fixture.h"

namespace {

class WindowGizmoTest : public WindowAppTest {
 protected:
  void sendMouse(QEvent::Type type, QPoint at, Qt::MouseButton button, Qt::MouseButtons held) {
    QWidget* view = window->viewport();
    QMouseEvent event(type, QPointF(at), QPointF(view->mapToGlobal(at)), button, held, Qt::NoModifier);
    QApplication::sendEvent(view, &event);
  }
  kldx::GizmoManager& manipulator() {
    auto* core = dynamic_cast<CoreViewportRendering*>(renderer);
    return dynamic_cast<kldx::SceneRenderingAdapter&>(*core->core().scene).scene().gizmoManager;
  }
  int32_t sphereObject() const { return sceneObjectNamed("sphere"); }
  KUtils::Vector placeOf(int32_t id) { return app->editing()->core().scene().transformTree().getTransform(id).offset; }
  // Where the manipulator's origin shows in the viewport widget.
  QPoint gizmoOriginOnScreen() {
    const kldx::GizmoManager& m = manipulator();
    const KUtils::Vector d = m.origin - m.cameraPosition;
    const float depth = -KUtils::dot(d, m.cameraBack);
    const float halfWidth = static_cast<float>(m.pickWidth / 2);
    const float g = std::tan(m.fov / 2.0f) / halfWidth;
    const float x = halfWidth + KUtils::dot(d, m.cameraRight) / (depth * g);
    const float y = static_cast<float>(m.pickHeight / 2) - KUtils::dot(d, m.cameraUp) / (depth * g);
    const QSize view = window->viewport()->size();
    return {static_cast<int>(x * static_cast<float>(view.width()) / static_cast<float>(m.pickWidth)),
            static_cast<int>(y * static_cast<float>(view.height()) / static_cast<float>(m.pickHeight))};
  }
  // A point over the X or Y arrow, which lie across the view, found by
  // hovering around the origin; none when neither came under the mouse.
  std::optional<QPoint> arrowUnderMouse(QPoint origin) {
    for (int radius = 12; radius <= 150; radius += 6)
      for (int step = 0; step < 24; ++step) {
        const double angle = step * M_PI / 12.0;
        const QPoint at = origin + QPoint(static_cast<int>(radius * std::cos(angle)),
                                          static_cast<int>(radius * std::sin(angle)));
        sendMouse(QEvent::MouseMove, at, Qt::NoButton, Qt::NoButton);
        if (manipulator().handle == 1 || manipulator().handle == 2) return at;
      }
    return std::nullopt;
  }
};

TEST_F(WindowGizmoTest, DraggingAMoveArrowMovesTheSphereWhichStaysSelected) {
  chooseFile(SAMPLE_SCENE);
  trigger("File", "Open Scene...");
  runFor(300);
  const int32_t sphere = sphereObject();
  ASSERT_GE(sphere, 0);
  clickOutlinerRow(sphere);
  ASSERT_EQ(app->editing()->objects().selectedObjects(), std::vector<int32_t>{sphere});
  QAction* move = nullptr;
  for (QAction* action : window->findChildren<QAction*>())
    if (action->text() == QStringLiteral("Move")) move = action;
  ASSERT_TRUE(move);
  move->trigger();
  // Frames with the manipulator drawn, whose handles the mouse then finds.
  runFor(400);
  const QPoint origin = gizmoOriginOnScreen();
  // The user's own click on the sphere, below the manipulator's handles,
  // selects it.
  app->deselectAllWithUndo();
  runFor(100);
  const QPoint body = origin + QPoint(0, 25);
  sendMouse(QEvent::MouseMove, body, Qt::NoButton, Qt::NoButton);
  sendMouse(QEvent::MouseButtonPress, body, Qt::LeftButton, Qt::LeftButton);
  sendMouse(QEvent::MouseButtonRelease, body, Qt::LeftButton, Qt::NoButton);
  runFor(300);
  ASSERT_EQ(app->editing()->objects().selectedObjects(), std::vector<int32_t>{sphere}) << "the click missed the sphere";
  const std::optional<QPoint> arrow = arrowUnderMouse(origin);
  ASSERT_TRUE(arrow) << "no arrow around " << origin.x() << "," << origin.y();
  const int32_t handle = manipulator().handle;
  ASSERT_TRUE(QDir().mkpath(PELLORN_SHOTS_DIR));
  runFor(200);
  window->grab().save(PELLORN_SHOTS_DIR "/window_move_gizmo_hover.png");

  const KUtils::Vector before = placeOf(sphere);
  sendMouse(QEvent::MouseButtonPress, *arrow, Qt::LeftButton, Qt::LeftButton);
  // Further out along the arrow, 60 pixels.
  const QPointF outwards = QPointF(*arrow - origin) / std::hypot((*arrow - origin).x(), (*arrow - origin).y());
  const QPoint away = *arrow + (outwards * 60.0).toPoint();
  for (int step = 1; step <= 5; ++step) {
    sendMouse(QEvent::MouseMove, *arrow + (away - *arrow) * step / 5, Qt::NoButton, Qt::LeftButton);
    runFor(20);
  }
  sendMouse(QEvent::MouseButtonRelease, away, Qt::LeftButton, Qt::NoButton);
  runFor(200);
  window->grab().save(PELLORN_SHOTS_DIR "/window_move_gizmo_dragged.png");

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
