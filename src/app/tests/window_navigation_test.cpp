// Navigating the viewport in the window on a private X display: a look
// with the right mouse button held is one step of the camera history, which
// Edit > Undo Camera takes back.
#include <gtest/gtest.h>

#include <QMouseEvent>

#include <cmath>

#include "gui/widgets/viewport_widget.h"
#include "test_paths.h"
#include "window_app_fixture.h"

namespace {

class WindowNavigationTest : public WindowAppTest {
 protected:
  // Delivers one mouse event straight to the viewport widget, handled before sendEvent returns.
  // `held` is the button state after the event, as Qt defines it: a press includes its own button,
  // a release leaves it out, and a move passes NoButton with the buttons still down.
  void sendMouse(QEvent::Type type, QPoint at, Qt::MouseButton button, Qt::MouseButtons held) {
    QWidget* view = window->viewport();
    QMouseEvent event(type, QPointF(at), QPointF(view->mapToGlobal(at)), button, held, Qt::NoModifier);
    QApplication::sendEvent(view, &event);
  }
};

// Compares the three matrix columns and the offset component by component with an absolute
// tolerance of 1e-4, so float rounding in a restored pose does not count as a change.
bool sameView(const KUtils::Transform& a, const KUtils::Transform& b) {
  const auto near = [](const KUtils::Vector& u, const KUtils::Vector& v) {
    return std::abs(u.x - v.x) < 1e-4f && std::abs(u.y - v.y) < 1e-4f && std::abs(u.z - v.z) < 1e-4f;
  };
  return near(a.m.c0, b.m.c0) && near(a.m.c1, b.m.c1) && near(a.m.c2, b.m.c2) && near(a.offset, b.offset);
}

TEST_F(WindowNavigationTest, ARightMouseLookIsUndoneByUndoCamera) {
  chooseFile(SAMPLE_SCENE);
  trigger("File", "Open Scene...");
  runFor(100);
  QAction* undoCamera = menuAction("Edit", "Undo Camera");
  ASSERT_TRUE(undoCamera);
  // Nothing to undo yet, so the entry being enabled later comes from the look.
  EXPECT_FALSE(undoCamera->isEnabled());
  const KUtils::Transform start = renderer->renderCameraPose().transform;

  const QPoint centre = window->viewport()->rect().center();
  sendMouse(QEvent::MouseButtonPress, centre, Qt::RightButton, Qt::RightButton);
  // Offsets are measured from the centre, not from the last move: (12, 4), (24, 8) up to (60, 20).
  // The release repeats that last point and so adds no further movement.
  for (int step = 1; step <= 5; ++step) {
    sendMouse(QEvent::MouseMove, centre + QPoint(12 * step, 4 * step), Qt::NoButton, Qt::RightButton);
    runFor(20);
  }
  sendMouse(QEvent::MouseButtonRelease, centre + QPoint(60, 20), Qt::RightButton, Qt::NoButton);
  runFor(50);
  // Without this check the final comparison would also pass if the drag had done nothing.
  ASSERT_FALSE(sameView(renderer->renderCameraPose().transform, start)) << "the look did not turn the camera";

  EXPECT_TRUE(undoCamera->isEnabled());
  // One trigger has to take back all five moves together.
  undoCamera->trigger();
  runFor(500);
  EXPECT_TRUE(sameView(renderer->renderCameraPose().transform, start));
}

TEST_F(WindowNavigationTest, PickFocusPointPutsTheFocusOnTheSurfaceClicked) {
  chooseFile(SAMPLE_SCENE);
  trigger("File", "Open Scene...");
  runFor(300);
  QAction* pickFocus = nullptr;
  // Menu texts may carry an & that marks the shortcut letter; it is stripped from a copy before
  // comparing.
  for (QAction* action : window->findChildren<QAction*>())
    if (action->text().remove(QLatin1Char('&')) == QStringLiteral("Pick Focus Point")) pickFocus = action;
  ASSERT_TRUE(pickFocus);
  pickFocus->trigger();
  QAction* undoCamera = menuAction("Edit", "Undo Camera");
  ASSERT_TRUE(undoCamera);
  const double before = app->sceneProps().camFocusDistance();
  // The sample's floor fills the lower part of the view.
  const QPoint floor(window->viewport()->width() / 2, window->viewport()->height() * 9 / 10);
  sendMouse(QEvent::MouseButtonPress, floor, Qt::LeftButton, Qt::LeftButton);
  sendMouse(QEvent::MouseButtonRelease, floor, Qt::LeftButton, Qt::NoButton);
  runFor(50);
  const double picked = app->sceneProps().camFocusDistance();
  EXPECT_GT(picked, 0.0);
  EXPECT_NE(picked, before);
  // The pick is a step of the camera history.
  undoCamera->trigger();
  runFor(500);
  // Nearly exact, unlike sameView: the undo has to bring back the earlier distance itself.
  EXPECT_DOUBLE_EQ(app->sceneProps().camFocusDistance(), before);
}

}  // namespace
