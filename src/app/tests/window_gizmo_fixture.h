#pragma once
// The window on a private X display with the sample's sphere under the
// manipulator: where its origin shows, its handles found by hovering, and
// drags of them as a user's mouse makes them.

#include <gtest/gtest.h>

#include <QMouseEvent>

#include <cmath>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/editing/app_editing_session.h"
#include "app/render/viewport/core_viewport_rendering.h"
#include "gui/widgets/render/viewport_widget.h"
#include "kldx/core_editing.h"
#include "kldx/hub/core/tirsel_core.h"
#include "kldx/scene/scene.h"
#include "kldx/scene/rendering/scene_rendering.h"
#include "kldx/scene_editing.h"
#include "test_paths.h"
#include "window_app_fixture.h"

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
  KUtils::Vector placeOf(int32_t id) { return transformOf(id).offset; }
  KUtils::Transform transformOf(int32_t id) { return app->editing()->core().scene().transformTree().getTransform(id); }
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
  // A point over a handle that `wanted` takes (the X or Y arrow by
  // default, which lie across the view), found by hovering around the
  // origin; none when none came under the mouse within 10 s. The hover
  // reads the last frame's id image: a loaded machine may not have drawn
  // the manipulator in one yet, so the frames that arrive meanwhile are
  // taken in after each circle, and the search starts again from the
  // middle until the deadline.
  std::optional<QPoint> handleUnderMouse(QPoint origin, const std::function<bool(int32_t)>& wanted = [](int32_t handle) {
    return handle == 1 || handle == 2;
  }) {
    const QDeadlineTimer deadline(10000);
    do {
      for (int radius = 12; radius <= 150; radius += 6) {
        for (int step = 0; step < 24; ++step) {
          const double angle = step * M_PI / 12.0;
          const QPoint at = origin + QPoint(static_cast<int>(radius * std::cos(angle)),
                                            static_cast<int>(radius * std::sin(angle)));
          sendMouse(QEvent::MouseMove, at, Qt::NoButton, Qt::NoButton);
          if (wanted(manipulator().handle)) return at;
        }
        QCoreApplication::processEvents();
      }
    } while (!deadline.hasExpired());
    return std::nullopt;
  }
  // Whether the manipulator shows at the object `id`'s pivot, seen from
  // the scene's camera (the frame's copy of it, which the manipulator's
  // place on the screen is worked out from).
  bool manipulatorAt(int32_t id) {
    const kldx::GizmoManager& m = manipulator();
    const KUtils::Transform world = m.scene.worldTransform(id);
    const KUtils::Vector pivot = world.m * m.scene.pivotOf(id) + world.offset;
    const kldx::GizmoCameraView camera = m.scene.cameraView();
    return m.layerActive() && m.pickWidth > 0 && KUtils::length(m.origin - pivot) < 1e-3f &&
           KUtils::length(m.cameraPosition - camera.position) < 1e-4f && KUtils::length(m.cameraBack - camera.back) < 1e-4f;
  }
  // The sample opened, its sphere selected with the window's tool `tool`
  // ("Move", "Rotate", "Scale") and then by the user's own click on it,
  // below the manipulator's handles; where the manipulator's origin shows.
  QPoint selectSphereWithTool(const QString& tool) {
    chooseFile(SAMPLE_SCENE);
    trigger("File", "Open Scene...");
    runFor(300);
    const int32_t sphere = sphereObject();
    EXPECT_GE(sphere, 0);
    clickOutlinerRow(sphere);
    EXPECT_EQ(app->editing()->objects().selectedObjects(), std::vector<int32_t>{sphere});
    QAction* chosen = nullptr;
    for (QAction* action : window->findChildren<QAction*>())
      if (action->text() == tool) chosen = action;
    EXPECT_TRUE(chosen) << tool.toStdString();
    if (chosen) chosen->trigger();
    // Frames with the manipulator drawn at the sphere, where its origin
    // then shows.
    EXPECT_TRUE(QTest::qWaitFor([&] { return manipulatorAt(sphere); }, 10000)) << "no manipulator at the sphere";
    const QPoint origin = gizmoOriginOnScreen();
    app->deselectAllWithUndo();
    runFor(100);
    // The pick reads the last frame's id image, which a loaded machine may
    // draw later than usual: a click before it misses, and the user clicks
    // again.
    const QPoint body = origin + QPoint(0, 25);
    const auto selected = [&] { return app->editing()->objects().selectedObjects() == std::vector<int32_t>{sphere}; };
    const QDeadlineTimer deadline(10000);
    do {
      sendMouse(QEvent::MouseMove, body, Qt::NoButton, Qt::NoButton);
      sendMouse(QEvent::MouseButtonPress, body, Qt::LeftButton, Qt::LeftButton);
      sendMouse(QEvent::MouseButtonRelease, body, Qt::LeftButton, Qt::NoButton);
    } while (!QTest::qWaitFor(selected, 1000) && !deadline.hasExpired());
    EXPECT_TRUE(selected()) << "the click missed the sphere";
    // Frames with the manipulator drawn again, whose handles the tests then
    // find.
    EXPECT_TRUE(QTest::qWaitFor([&] { return manipulatorAt(sphere); }, 10000)) << "no manipulator at the sphere";
    return origin;
  }
  // A press at `from`, five moves to `to` and the release there.
  void dragHandle(QPoint from, QPoint to) {
    sendMouse(QEvent::MouseButtonPress, from, Qt::LeftButton, Qt::LeftButton);
    for (int step = 1; step <= 5; ++step) {
      sendMouse(QEvent::MouseMove, from + (to - from) * step / 5, Qt::NoButton, Qt::LeftButton);
      runFor(20);
    }
    sendMouse(QEvent::MouseButtonRelease, to, Qt::LeftButton, Qt::NoButton);
    runFor(200);
  }
};
